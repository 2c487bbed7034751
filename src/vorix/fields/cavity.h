// RF cavities, travelling-wave structures, field maps, plasma and static
// fields of &CAVITY: the set-up of each entry and the field at a point.
#pragma once

#include <cmath>

#include "vorix/core/cavity.h"

namespace vorix {

// Sets up cavity j of the table: its phase, frequency, coupler kick,
// rotation and time dependence, then the field of its kind; afterwards its
// extent raises the last cavity end and lowers an automatic "Z_MIN", and an
// overlap with an earlier cavity is reported.  Running it again for the same
// entry (a scan step) gives the same table.
void reade(int& j);

// Field of the cavity table at (x, y, z) [m] and time t [ns]: E [V/m] and
// c*B [V/m].  j is the cavity evaluated last, 0 when no cavity region holds
// the point; the six outputs are written only when j > 0.  istage is the
// Runge-Kutta stage 1 to 4, handed on to the plasma field, whose slippage
// bookkeeping advances at stage 1 only; callers outside the integrator (the
// cathode field, emission, secondary emission) leave it at 0.
void getem(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
           double& by, double& bz, double t, int& j, int istage = 0);

// getem at the n points (x[i], y[i], z[i]), n at most block_lanes, at one
// time and stage, lane by lane the values getem gives: a table cavity's
// interval searches run from point to point and its phase is formed once.
// False, with nothing evaluated, when the stand-in field is installed or a
// plasma cavity's wake phase is to start from the particle being pushed:
// the points are then to be evaluated one by one by getem, each particle in
// the work vectors.
bool getem_lanes(int n, const double* x, const double* y, const double* z, double t, int istage, double* ex,
                 double* ey, double* ez, double* bx, double* by, double* bz, int* j);

// Turns a field vector (vx, vy, vz) computed in the frame of the rotated
// cavity j back into the beam-line frame: the inverse of the turn getem
// applies to the point.
void rotate_back(int j, double& vx, double& vy, double& vz);

// sin and cos of the RF phase omega t + phi of cavity i at time t [ns],
// kept for the last four times and phases (the stage times of a step).
// Inline: it runs for every particle at every stage.
inline void rf_phase(int i, double t, double& sn, double& cs) {
  Cavity& c = cavity;
  // The particles of one step share its stage times: the sine and cosine
  // are formed once per cavity, time and phase.
  int slot = 1;
  while (slot <= 4 && !(t == c.psi_t(slot, i) && c.phi(i) == c.psi_phi(slot, i))) ++slot;
  if (slot > 4) {
    slot = c.psi_next(i);
    c.psi_next(i) = slot % 4 + 1;
    const double psi = t * c.omega(i) + c.phi(i);
    c.sin_psi(slot, i) = std::sin(psi);
    c.cos_psi(slot, i) = std::cos(psi);
    c.psi_t(slot, i) = t;
    c.psi_phi(slot, i) = c.phi(i);
  }
  sn = c.sin_psi(slot, i);
  cs = c.cos_psi(slot, i);
}

// A cavity kind whose set-up is not built in this version: prints the
// framed message naming cavity j and the kind, then stops.
[[noreturn]] void cavity_kind_not_available(const char* kind, int j);

}  // namespace vorix
