// Time-step control of the bunch tracking: the step limits "H_MIN" and
// "H_MAX" (with the laser step zones), the smallest longitudinal grid cell
// "MIN_GRID" derived from the cathode field, and the step of a time step cut
// so that the bunch lands on the checkpoint being approached.
#pragma once

namespace vorix {

// Puts the step limits of the laser step zone that holds the whole bunch
// (from its tail z_tail to its head z_head) into "H_MAX" and "H_MIN", the
// saved deck limits once the bunch has left the zones; without zones, or
// before the head has reached the first zone, the limits are not touched.
void set_h();

// Start-up of the step limits at the beginning of the bunch tracking:
// derives "H_MIN" from the emission span (or "H_MAX"/100) when the deck left
// it 0, "MIN_GRID" from the cathode field cacc [V/m] when it is 0 (the
// distance a particle of rest energy rest_mass [eV] starting at rest covers in
// "H_MIN"), saves "H_MIN" for the zones and calls set_h.  With space charge
// and both "H_MIN" and "N_MIN" 0 the run stops.
void init_step_limits(double cacc, double rest_mass);

// The step [ns] of a time step: the proposed step h_step, cut to the time the
// bunch centre (with "LOCAL_EMIT" the bunch tail) needs to reach the
// checkpoint at z_check when the bunch moves forward with beta_mean above
// 0.02.  With "LOCAL_EMIT" the checkpoint does not cut the step while
// particles wait at the cathode (waiting) or when it is a tilted screen.
double checkpoint_step(double h_step, double z_check, double zmean, double z_tail,
                       double beta_mean, bool local_emit, bool waiting, int i_check_screen);

}  // namespace vorix
