// The fourth-order Runge-Kutta push of one particle over one time step.  The
// bunch loop pushes its active particles in blocks with the same arithmetic
// (push_block.h); this push serves the reference particle, the phasing, the
// bunch-centre pseudo-particle and the particles that the block leaves out.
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

// Tracks the particle in vector.yvec / vector.iyvec (the reference particle)
// from vector.t_run until a return code is set, one push a step, advancing
// t_run.  The step is "H_MAX" of the step zone the particle is in, cut to
// land on zend [m], while beta_z is above 0.02; "H_MAX" otherwise.  iret:
//   1 z reached zend            2 hit an aperture ("LAPERT")
//   3 z below "Z_MIN"            4 started at or beyond zend (no step), or
//                                  pz < 0 with "L_RM_BACK"
//   5 more than "MAX_STEP" steps 6 contrl.l_quit was set
// Later tests of a step overwrite earlier codes, except that a step that
// reaches zend keeps code 1 on the last allowed step.  With lref one ".ref." row
// (unit 13) per step, and with "PHIS" one phase row (unit 56).  The bunch
// head and tail positions are put back as they were.
void push_single(bool lref, int& iret, double zend);

}  // namespace vorix
