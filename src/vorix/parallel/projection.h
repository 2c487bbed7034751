// The bunch in the frame of a wake source for the wake kick of the parallel
// programs: each process projects its own block of the store, the rows are
// assembled in the order a walk over the whole store gives, and every
// process sorts the same rows.
#pragma once

#include <array>

#include "fortio/array.h"

namespace vorix {

// The result of particle_projection (wake/wake_kick.h) for the whole store
// on every process: rows 1..na the particles of status 0 or above in the
// wake's frame sorted by z', rows na+1..n the others untransformed in
// descending column order; charges in C, idx the columns counted from 1.
// Collective when the work is divided.
void par_particle_projection(const std::array<double, 12>& t, int n, int& na, fortio::Array<double, 2>& ypw,
                             fortio::Array<double, 1>& q, fortio::Array<int, 1>& idx);

}  // namespace vorix
