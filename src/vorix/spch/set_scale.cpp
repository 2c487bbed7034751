// For now the space-charge field is not set up: set_scale prepares no field
// and proposes the largest step.
#include "vorix/spch/set_scale.h"

#include <cstdio>

#include "fortio/format.h"
#include "vorix/core/csr.h"
#include "vorix/core/contrl.h"
#include "vorix/core/input.h"
#include "vorix/core/spch.h"
#include "vorix/core/store.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/stop.h"

namespace vorix {

void ini_set_scale() { input.h_step = input.h_min; }

void set_scale() { input.h_step = input.h_max; }

// For now only the scale factors restart; the reference values and the
// exponent fit come with the reuse.
void scaling_reference() {
  spch.er_scale = 1;
  spch.ez_scale = 1;
  spch.scale_time = vector.t_run;
}

void require_space_charge() {
  if (!contrl.lspch) return;
  if (is_master())
    fortio::write(stdout, "(/,10X,A,/,10X,'Program stops',/)",
                  "Space charge (LSPCH) is not available in this version");
  exit_prog();
}

}  // namespace vorix
