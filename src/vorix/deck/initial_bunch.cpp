// Stand-ins until the preparation of the initial bunch is built: the bunch is
// left as read, and the switches the reading turned off are given back.
#include "vorix/deck/initial_bunch.h"

#include "vorix/core/c_aperture.h"
#include "vorix/core/contrl.h"
#include "vorix/core/coreemit.h"
#include "vorix/deck/particle_file.h"

namespace vorix {

void prepare_initial_bunch() {}

void check_initial_bunch() {
  auto& rd = phase_space_read;
  contrl.local_emit = rd.save_local_emit;
  contrl.c_emits = rd.save_c_emits;
  contrl.l_core_emit = rd.save_l_core_emit;
  contrl.l_cross = rd.save_l_cross;
  contrl.lsub_cor = rd.save_lsub_cor;
  for (int i = 1; i <= 500; ++i) c_aperture.se_switch(i) = rd.swap_sec[i - 1];
  rd.em_time.deallocate();
  if (rd.own_i_arrx) coreemit.i_arrx.deallocate();
  rd.own_i_arrx = false;
  contrl.l_spch_on = false;  // the driver switches space charge on for the tracking
}

}  // namespace vorix
