// The element fields of the particles of a block of the block push at one
// Runge-Kutta stage: each switched-on field routine evaluates the block's
// points in one call, and the fields are added to each particle's force in
// the order and with the operations of force_detail::add_external.
#pragma once

#include "vorix/core/push_lanes.h"

namespace vorix {

struct PushBlock;

// Adds E + beta x cB of the switched-on element routines ("LEFIELD",
// "LLASER", "LBFIELD", "LQUAD", "LDIPOLE", in this order) at the points
// (y[0][j], y[1][j], y[2][j]) of the block's particles j at time t to
// (fx[j], fy[j], fz[j]), beta the lanes' velocities over c.  A routine that
// needs the particle being pushed (a strength still to derive from its
// momentum) is called particle by particle with the particle in the work
// vectors, as the push of one particle calls it.
void add_external_lanes(const PushBlock& b, double t, const double (&y)[6][block_lanes], const double* bx,
                        const double* by, const double* bz, int istage, double* fx, double* fy, double* fz);

}  // namespace vorix
