// The blocks of the step control and of the end of a run, which the driver
// sets from the "track_step" and "tracker" layers and the forces and the
// state census read.
#pragma once

#include <string>

#include "fortio/fixed_array.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/state.h"

namespace kalindor {

inline constexpr int matist = 2000;  // time-grid and sigma-file rows (at most matist - 1 are read)

struct Stpcom {
  double error_per_ct = 0.001;          // largest relative step error per unit c*t of the step
  double error_weight_momentum = 1.0;   // weight of the momentum error in the step error
  double ct_step_max = 0.1;             // largest step
  double ct_step_min = 0.01;            // smallest step (except a landing on a target)
  double ct_step_first = 0.1;           // first step of a run
  double increase_factor = 2.0;         // largest growth of the step from one step to the next
  double arc_factor = 0.5;              // factor of the step limit in bends
  double steps_tolerance = 0.00001;     // smallest advance on the time grid
  fortio::FixedArray<double, 1, matist> ctgrid{};  // the time grid (absolute c*t)
  double errsum = 0;                    // integrated step error (driver)
  int maxit = 3;                        // step-error comparisons per step ("iterative")
  int ngrid = 0;                        // values in ctgrid
  bool lprec = true;                    // pre-conditioning ("precondition")
  bool lduty = true;                    // steps synchronised with duty boundaries ("duty_steps")
  bool dutflg = false;                  // the step now taken starts at a duty target
  bool lgrid = false;                   // the last "track_step" layer read a time_grid_file
};
KALINDOR_BLOCK(Stpcom, stpcom)

// End of a run; sent to the slaves with the rest of the state.
struct Trkcom {
  double delta_time_c0 = undefined_real;
  double end_time_c0 = undefined_real;
  double end_time_shift_c0 = undefined_real;
};
KALINDOR_BLOCK(Trkcom, trkcom)

// The master's marker of the end of a run ("undefined" when not given).
struct Trknam {
  std::string end_time_marker = std::string(undefined_text);
};
KALINDOR_BLOCK(Trknam, trknam)

}  // namespace kalindor
