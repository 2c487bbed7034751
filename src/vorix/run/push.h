// The fourth-order Runge-Kutta push of one particle over one time step.
#pragma once

namespace vorix {

// Advances the particle in vector.yvec / vector.iyvec from the bunch time
// vector.t_run over the step h [ns]: the six phase-space coordinates by the
// classical four-stage scheme, the particle's own time by h, gamma from the
// new momenta, and with the Larmor angle integrated ("LBFIELD" and
// contrl.l_larmor) element 10 by the mean c*Bz over the mean pz times the z
// advance.  t_run itself is not changed.
void push(double h);

// The four-stage scheme on an explicit state: replaces y[0..5] by the state
// at t + h [ns]; y[8] must hold gamma.  The other elements are left alone.
void runge4(double t, double* y, double h);

}  // namespace vorix
