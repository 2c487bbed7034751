// The field of a ring cell by adaptive cubature alone: the same quantity as
// int_ring (ring_integrals.h), taken over the whole cell with the longer
// approximations of K and E, as a reference for the method choice there.
// Nothing in the tracker calls it.
#pragma once

namespace vorix {

// Field (er, ez) at (r, z) of the uniformly charged ring cell r1..r2, z1..z2
// [m] of unit charge, without prefactor: the cubature of green2 and green1
// over the cell to a relative accuracy of 1e-9 (at most 500000 evaluations).
// A point in the cell's midplane has ez = 0; a point at r >= r1 from 1 % of
// the cell length below its lower face on gets ez by linear extrapolation
// from 0.02 and 0.01 cell lengths below it.
void int_ring_com(double r1, double r2, double z1, double z2, double r, double z, double& er,
                  double& ez);

// Adaptive cubature of f over the box a..b (the degree-7 rule with its
// embedded degree-5 rule, boxes halved along the axis of the largest fourth
// difference) until the estimated relative error is below eps with at least
// mincls evaluations, or maxcls evaluations or the work store wk(lenwrk)
// would be passed.  Only the dimension n = 2 is served.  ifail: 0 accuracy
// reached, 1 maxcls reached first, 2 work store full, 3 invalid arguments
// (n other than 2, maxcls below mincls or below the 17 evaluations of one
// rule), with result 0 and no evaluation.
using CubatureIntegrand = double (*)(int n, const double* x);
void radmul_old(CubatureIntegrand f, int n, const double* a, const double* b, int mincls, int maxcls,
                double eps, double* wk, int lenwrk, double& result, double& relest, int& nfun,
                int& ifail);

// Longitudinal (green1) and radial (green2) field of a thin ring of radius
// x[0] at z = x[1] at the point of block `integrate`, times the ring radius;
// n is not used.
double green1(int n, const double* x);
double green2(int n, const double* x);

}  // namespace vorix
