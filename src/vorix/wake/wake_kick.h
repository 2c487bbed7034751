// Wake kicks applied to the bunch at the wake checkpoints.
#pragma once

#include <array>
#include <string>

#include "fortio/array.h"

namespace vorix {

// Applies, by increasing number, every wake whose checkpoint is the one being
// approached (zdump.z_check, matched against wakefield.wk_check_z) and
// returns the highest number applied in i (0 when none: "Error: No wake
// found").  A kick that cannot be formed (fewer than two particles in the
// bunch, all at one z', no charge or charges of both signs, a bin of zero
// width) is skipped with a warning.
void wake_kick(int& i);

// The kick of wake iw to the bunch: frame, projection, sort, binning, grid,
// the method routine of "WK_TYPE", back to the laboratory frame and onto the
// momenta.
void apply_wake(int iw);

// Rows of the particles in the wake's frame: the particles of status 0 or
// above from the front (x', y', z' = t applied to x, y, z), the others from
// the back untransformed; q the charges [C], idx the particle numbers
// (counted from 1).  na: the rows filled from the front, sorted by z'.
void particle_projection(const std::array<double, 12>& t, int n, int& na, fortio::Array<double, 2>& ypw,
                         fortio::Array<double, 1>& q, fortio::Array<int, 1>& idx);

// The rows of store columns c_first..c_last: those of status 0 or above at
// rows front, front + 1, ... (0-based), the others at back - 1, back - 2, ...
// The rows and charges of particle_projection, unsorted.
void project_columns(const std::array<double, 12>& t, int c_first, int c_last, int front, int back,
                     fortio::Array<double, 2>& ypw, fortio::Array<double, 1>& q, fortio::Array<int, 1>& idx);

// v(j, .) = m(1:3) v(j, 1) + m(4:6) v(j, 2) + m(7:9) v(j, 3), j = 1..n.
void inv_tran(fortio::Array<double, 2>& v, const std::array<double, 9>& m, int n);

// Adds kick w(j, .) [V] times s and the charge's sign (+ for q >= 0) over the
// species' rest energy to the momentum of particle idx(j) and recomputes its
// gamma; rows of negative status are skipped.  l_along: the kick is turned
// along the particle's momentum with its length kept (a particle at rest is
// not kicked).
void update(fortio::Array<double, 2>& w, const fortio::Array<int, 1>& idx, int n, const fortio::Array<double, 1>& q,
            double s, bool l_along);

}  // namespace vorix
