// Block `updatescan`: the figure-of-merit values kept at the best emittance
// checkpoint of a position window, and the state of the scan's search.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Updatescan {
  double z_best = 0;                          // bunch position of the kept values [m]
  fortio::FixedArray<double, 1, 10> fom_best; // kept values of figures of merit 1 to 10
  int n_pass_points = 0;                      // scan values of one pass ("S_NUMB" of the deck)
  bool l_new_run = false;                     // the next update takes the values whatever they are
  bool l_opti_start = false;                  // the next optimisation step starts a new optimum
  bool l_refining = false;                    // the scan refines the value near an optimum
};
VORIX_BLOCK(Updatescan, updatescan)

}  // namespace vorix
