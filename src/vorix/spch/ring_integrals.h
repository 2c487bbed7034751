// Field of a ring cell: the annulus r1 <= r' <= r2, z1 <= z' <= z2 filled with
// charge of uniform density, carrying the total charge of one ring of
// ring_green.h, observed at a point (r, z).  The result is the ring field
// averaged over the cell's charge, without prefactor (callers multiply by
// 5.72165317 times the cell charge in nC for V/m).
//
// Far thin cells act as one equivalent ring, moderately distant cells through
// a product Gauss-Legendre rule, and cells close to the point through the
// adaptive cubature ubf_int, whose convergence test remembers the relative
// errors of earlier calls (block ring_cubature).
#pragma once

#include "vorix/core/state.h"

namespace vorix {

// Field (er, ez) at (r, z) of the cell r1..r2, z1..z2 [m].  Points in the
// cell's own midplane get ez = 0 and a radial field formed for that plane;
// every other point goes to int_ring_out.
void int_ring(double r1, double r2, double z1, double z2, double r, double z, double& er,
              double& ez);

// The same field for any point.
void int_ring_out(double r1, double r2, double z1, double z2, double r, double z, double& er,
                  double& ez);

// Adaptive cubature (the degree-7 rule with its embedded degree-5 rule,
// 17 points per rectangle) over r1..r2, z1..z2 of the ring integrand of
// greensfctn for flag 1 (radial) or 2 (longitudinal) at the point (r, z).
// result is the plain integral; the cell field is 2 / ((r2^2 - r1^2)(z2 - z1))
// times it.
void ubf_int(int flag, double r, double z, double r1, double r2, double z1, double z2,
             double& result);

// How the cell integrals were taken since the last reset_state(): calls of
// int_ring_out per method, the midplane forms of int_ring, cubature calls,
// integrand evaluations of the cubature and cubature calls that ended at the
// evaluation or work-store limit instead of converging.  For the benchmarks
// and the tests of the method choice; counting costs an increment per call.
struct RingIntegralCounts {
  long far_ring = 0;        // far thin cell: one equivalent ring
  long gauss_legendre = 0;  // product Gauss-Legendre rule
  long adaptive_a = 0;      // adaptive, flat cell near the point
  long adaptive_b = 0;      // adaptive, point beside the cell
  long adaptive_c = 0;      // adaptive, point above the lower face
  long midplane_hole = 0;   // midplane point inside the ring's hole
  long midplane_long = 0;   // midplane point of a long cell, split in three slices
  long cubatures = 0;       // ubf_int calls
  long evaluations = 0;     // integrand evaluations of ubf_int
  long limit_stops = 0;     // ubf_int calls ended by a limit
};
VORIX_BLOCK(RingIntegralCounts, ring_integral_counts)

}  // namespace vorix
