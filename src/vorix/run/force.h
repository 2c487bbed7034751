// Right-hand side of the equations of motion: velocity and rate of change of
// the momentum of one particle under the switched-on external fields and the
// bunch's own space-charge field.
//
// Field convention of every field routine: E in V/m, magnetic fields as c*B
// in V/m (B [T] times 299792458 m/s), so that the force per unit charge is
// E + beta x (c*B).  With p = beta*gamma (momentum over m c of the species)
// and m the signed rest energy [eV]:
//   dx/dt  = 0.299792458 beta                      [m/ns]
//   dp/dt  = (0.299792458 / m) (E + beta x cB)     [1/ns]
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

// Positions of the bunch-centre pseudo-particle (particle number -1) at the
// four Runge-Kutta stages of the current step, and the per-stage centres of
// the space-charge grid that the force summation reads.
struct RelDist {
  using Table = fortio::FixedArray<double, 1, 3, 1, 4>;  // (x y z, stage)
  Table step_dist;               // written by sum_force for particle -1
  const Table* dist = nullptr;   // grid centre per stage; nullptr reads step_dist
  const Table& centres() const { return dist ? *dist : step_dist; }
};
VORIX_BLOCK(RelDist, rel_dist)

// Test hook: a uniform field (E [V/m], c*B [V/m]) added by sum_force to the
// field of every particle when `on` is set, and whose c*Bz joins the solenoid
// field of the Larmor-angle integration of the push when "LBFIELD" is set.
// Only tests switch it on; unused it costs one test of `on` per stage.
struct TestField {
  bool on = false;
  double ex = 0, ey = 0, ez = 0;
  double cbx = 0, cby = 0, cbz = 0;
};
VORIX_BLOCK(TestField, test_field)

// Derivative of the state y at time t [ns] for Runge-Kutta stage istage (1 to
// 4).  y points at the state in the row order of the store (y[0..2] x, y, z
// [m]; y[3..5] px, py, pz; y[8] gamma, read at stage 1 only); dydt receives
// dx/dt, dy/dt, dz/dt [m/ns] and dpx/dt, dpy/dt, dpz/dt [1/ns].  The particle
// number, species and status are read from vector.iyvec, which must hold the
// particle even when y is a trial state.  At stage 1 a probe particle gets
// its ".track." row.
void sum_force(double t, const double* y, double* dydt, int istage);

}  // namespace vorix
