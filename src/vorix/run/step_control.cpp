#include "vorix/core/constants.h"
#include "vorix/run/step_control.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fortio/format.h"
#include "vorix/core/bunch.h"
#include "vorix/core/contrl.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/screen.h"
#include "vorix/core/stop.h"

namespace vorix {
namespace {


}  // namespace

void set_h() {
  Input& in = input;
  if (in.n_h_zone < 2) return;
  int last_started = 0;  // the last zone whose start the head has reached
  int first_open = 0;    // the first zone whose end the tail has not passed
  for (int j = 1; j <= in.n_h_zone - 1; ++j) {
    if (in.h_zone(1, j) <= bunch.z_head) last_started = j;
    if (first_open == 0 && in.h_zone(2, j) >= bunch.z_tail) first_open = j;
  }
  if (last_started == 0) return;
  if (first_open == last_started) {
    in.h_max = in.h_zone(3, last_started);
    in.h_min = std::min(in.h_zone(3, last_started), in.h_min_save);
  } else {
    in.h_max = in.h_max_save;
    in.h_min = in.h_min_save;
  }
}

void init_step_limits(double cacc, double rest_mass) {
  Input& in = input;
  if (in.h_min == 0) {
    if (grid.n_min == 0 && contrl.l_spch_on) {
      say("(/,10X,'Either N_min or H_min have to be non zero',/,10X,'Program stops')");
      exit_prog();
    }
    const double span = bunch.t_emit_last - bunch.t_emit_first;
    if (span > 0)
      in.h_min = grid.n_min * span / in.n_part;
    else
      in.h_min = in.h_max / 100;
    if (in.h_min >= in.h_max) {
      in.n_warn += 1;
      say("(/,5X,'WARNING: Calculated H_min is larger than H_max,',/,5X,'H_min is set to H_max',/)");
      in.h_min = in.h_max;
    }
  }
  // 0.04494 m^2/ns^2 is c^2/2: the path of a particle starting at rest under
  // the cathode field during one smallest step.
  if (grid.min_grid == 0) grid.min_grid = 0.04494 / rest_mass * std::abs(cacc) * in.h_min * in.h_min;
  in.h_min_save = in.h_min;
  set_h();
}

double checkpoint_step(double h_step, double z_check, double zmean, double z_tail,
                       double beta_mean, bool local_emit, bool waiting, int i_check_screen) {
  if (!(beta_mean > static_cast<double>(0.02f))) return h_step;
  double a;
  if (!local_emit)
    a = (z_check - zmean) / (beta_mean * c_light_ns);
  else if (waiting || i_check_screen != 0)
    a = h_step;
  else
    a = (z_check + 1e-10 - z_tail) / (beta_mean * c_light_ns);
  return a < h_step ? a : h_step;  // a step that is not a number stays h_step
}

}  // namespace vorix
