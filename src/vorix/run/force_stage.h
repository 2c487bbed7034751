// The force summation of one Runge-Kutta stage, written inline so that the
// four stages of the integrator compile into one routine with the state in
// registers.  sum_force (force.h) is its out-of-line form for every other
// caller; both give the same values bit for bit.
//
// The sources that are switched off cost one test each: the external field
// routines, the space-charge field and the probe row are reached through
// out-of-line helpers, so that the inlined stage stays small.
#pragma once

#include <cmath>

#include "vorix/core/contrl.h"
#include "vorix/run/force.h"
#include "vorix/core/constants.h"
#include "vorix/core/store.h"
#include "vorix/spch/space_charge.h"
#include "vorix/spch3d/interpolate.h"

namespace vorix::force_detail {


// The arithmetic of the scheme, written once for the push of one particle
// and for the lanes of the block push (push_block.h): both run these
// operations in this order, so that they give the same values bit for bit.
[[gnu::always_inline]] inline double gamma_of(double px, double py, double pz) {
  return std::sqrt(1.0 + px * px + py * py + pz * pz);
}
// A coordinate of the trial state of stages 2 to 4: y + a K.
[[gnu::always_inline]] inline double trial(double y, double a, double k) { return y + a * k; }
// A coordinate after the step, from its four stage derivatives.
[[gnu::always_inline]] inline double rk4_step(double y, double h, double k1, double k2, double k3, double k4) {
  return y + (h / 6) * (k1 + k4) + (h / 3) * (k2 + k3);
}
// The advance of the Larmor angle over a step: the mean c*Bz over the mean
// pz times the z advance, times 0.5/m (half_m).
[[gnu::always_inline]] inline double larmor_advance(double bz0, double bz, double half_m, double pz0, double pz,
                                                    double z0, double z) {
  return (bz + bz0) * half_m / (pz0 + pz) * (z - z0);
}

// Particle number taken at stage 1, kept for the stages 2 to 4.
inline int stage_particle = 0;

// Adds E + beta x cB to f.
inline void add_lorentz(double* f, const double* beta, double ex, double ey, double ez, double bx,
                        double by, double bz) {
  f[0] += ex + beta[1] * bz - beta[2] * by;
  f[1] += ey + beta[2] * bx - beta[0] * bz;
  f[2] += ez + beta[0] * by - beta[1] * bx;
}

// Values of the ".track." row of a probe particle at stage 1.
struct ProbeRow {
  bool sc3d = false;      // the 3D space-charge field was used
  double f1 = 0, f2 = 0;  // Ez and Ex (3D) or EZ and ER (cylindrical)
  double f3 = 0;          // Ey (3D) or 0
};

// Adds the fields of the switched-on element routines ("LEFIELD", "LLASER",
// "LBFIELD", "LQUAD", "LDIPOLE", in this order) at (X, Y, Z) and time t.
void add_external(double* f, const double* beta, double X, double Y, double Z, double t, int istage);

// Adds the space-charge field of this stage's grid centre and fills the
// probe row's field values.
void add_space_charge(double* f, const double* beta, double X, double Y, double Z, int istage,
                      ProbeRow& row);

// The ".track." row of a probe particle at stage 1 (counts probe_index down).
void probe_row(const double* y, const double* beta, double t, const ProbeRow& row);

// Adds E + beta x cB of the uniform test field to (fx, fy, fz).
[[gnu::always_inline]] inline void add_uniform(const TestField& u, double bx, double by, double bz, double& fx,
                                               double& fy, double& fz) {
  fx += u.ex + by * u.cbz - bz * u.cby;
  fy += u.ey + bz * u.cbx - bx * u.cbz;
  fz += u.ez + bx * u.cby - by * u.cbx;
}

// Whether a stage needs more than the test hook's uniform field: an element
// field routine, the space-charge field or the probe rows is switched on.
inline bool sources_on() {
  const Contrl& c = contrl;
  return c.lefield || c.llaser || c.lbfield || c.lquad || c.ldipole || c.l_spch_on || c.tracks;
}

// Adds E + beta x cB of the uniform test field to f when it is on.
[[gnu::always_inline]] inline void add_test_field(double* f, const double* beta) {
  if (test_field.on) {
    const TestField& u = test_field;
    add_lorentz(f, beta, u.ex, u.ey, u.ez, u.cbx, u.cby, u.cbz);
  }
}

// Adds to f the fields of the switched-on element routines and the uniform
// test field at (X, Y, Z) and time t.
[[gnu::always_inline]] inline void add_element_fields(double* f, const double* beta, double X, double Y, double Z,
                                                      double t, int istage) {
  const Contrl& c = contrl;
  // External fields; a routine's field counts only inside one of its elements.
  if (c.lefield || c.llaser || c.lbfield || c.lquad || c.ldipole) add_external(f, beta, X, Y, Z, t, istage);
  add_test_field(f, beta);
}
// Adds to f the fields of every switched-on source at (X, Y, Z) and time t:
// the element routines, the uniform test field and the space-charge field of
// this stage's grid centre, whose values the probe row takes.
[[gnu::always_inline]] inline void add_fields(double* f, const double* beta, double X, double Y, double Z,
                                              double t, int istage, ProbeRow& row) {
  add_element_fields(f, beta, X, Y, Z, t, istage);
  // Space charge: each particle gets either the 3D or the cylindrical field.
  if (contrl.l_spch_on) add_space_charge(f, beta, X, Y, Z, istage, row);
}

// The sources after the element routines (the uniform test field and the
// space-charge field), out of line, for the block push, which adds the
// element fields of its particles itself (block_fields.h) and calls this
// particle by particle with the particle in the work vectors.
void stage_beam_fields(double* f, const double* beta, double X, double Y, double Z, int istage);

// The space-charge fields of the n points (X[j], Y[j], Z[j]) of a block at
// stage istage, when every particle gets the 3D grid field: the points
// relative to the stage's grid centre, interpolated as one block.  Returns
// false, with nothing computed, when the particles get their space-charge
// field one by one.
bool space_charge_block(int n, const double* X, const double* Y, const double* Z, int istage, GridBlockField& sc);

// The same for the ring-grid field, when every particle gets it: the points'
// radial unit vectors and their fields, the search starts of the ring grid
// taken from and written back to the block's integer records iy (rows 3 to
// 5 of each particle's record at iy[j][2..4]).
struct RingSpaceCharge {
  RingBlockField field;
  alignas(64) double cs[ring_block], sn[ring_block];
};
bool ring_space_charge_block(int n, const double* X, const double* Y, const double* Z, int istage, int (*iy)[6],
                             RingSpaceCharge& sc);

// Adds the ring-grid field of lane j of a block as the force of the particle
// with velocity beta, as the field of getsp_ch is added particle by particle.
void add_ring_space_charge(double* f, const double* beta, const RingSpaceCharge& sc, int j);

// c*Bz of the solenoids at a point, 0 outside them (plus the uniform test
// field): the field of the Larmor-angle integration.
double solenoid_bz(double x, double y, double z);

// One stage.  With Plain the caller has found sources_on() false for the
// whole step (nothing inside the step can switch a source on), so the stage
// skips the tests; otherwise it tests every switch itself.
template <bool Plain = false>
[[gnu::always_inline]] inline void stage(double t, const double* y, double* dydt, int istage) {
  const double X = y[0], Y = y[1], Z = y[2];

  double gamma;
  if (istage == 1) {
    gamma = y[8];
    stage_particle = vector.iyvec(1);
  } else {
    gamma = gamma_of(y[3], y[4], y[5]);
  }
  // beta and the force are kept as scalars, in registers, and put into
  // arrays only for the out-of-line sources.
  const double bx = y[3] / gamma, by = y[4] / gamma, bz = y[5] / gamma;
  dydt[0] = c_light_ns * bx;
  dydt[1] = c_light_ns * by;
  dydt[2] = c_light_ns * bz;
  double fx = 0.0, fy = 0.0, fz = 0.0;  // E + beta x cB summed over the sources [V/m]

  if (stage_particle == -1) {
    rel_dist.step_dist(1, istage) = X;
    rel_dist.step_dist(2, istage) = Y;
    rel_dist.step_dist(3, istage) = Z;
  }

  if (!Plain && sources_on()) {
    const double beta[3] = {bx, by, bz};
    double f[3] = {fx, fy, fz};
    ProbeRow row;
    add_fields(f, beta, X, Y, Z, t, istage, row);
    if (contrl.tracks && istage == 1) probe_row(y, beta, t, row);
    fx = f[0], fy = f[1], fz = f[2];
  } else if (test_field.on) {
    add_uniform(test_field, bx, by, bz, fx, fy, fz);
  }

  const double factor = konstanten.table(vector.iyvec(2), 5);  // 0.299792458 / m
  dydt[3] = factor * fx;
  dydt[4] = factor * fy;
  dydt[5] = factor * fz;
}

}  // namespace vorix::force_detail
