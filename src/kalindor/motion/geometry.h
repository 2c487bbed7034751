// Geometry of the reference path along the field boundaries, and the field
// regions the particles are in.
//
// The path starts at the origin heading along +X.  Each boundary is added in
// turn (position); before monitoring or tracking, inila2 checks the order of
// the boundaries, places every particle in its region, builds the curvature
// table and times particle 1 across every boundary (fbpts).
#pragma once

#include <array>
#include <string>

#include "fortio/array.h"
#include "kalindor/core/latcom.h"

namespace kalindor {

// Empties the lattice: no boundaries, no private data in use, regions invalid.
void latini(int& error);

// Adds one boundary.  r is the radius of the region that ends at it (0 for
// straight regions); values are rho (m), psi (rad), delta_s (m) and
// delta_psi (rad), each undefined_real when not given.
void position(double r, const std::array<double, 4>& values, const std::string& marker, bool duty,
              int& error);

// Prepares the field regions: boundary order, particles placed in their
// regions, segment and curvature tables, crossing times of particle 1.
void inila2(int& error);

// For one particle (its 7 reals and 2 integers) at c*t ct, the point where
// it crosses each boundary: points(1:6, k) its state, points(7, k) the c*t;
// points(4, k) is then replaced by the particle's bending radius there.
// number names the particle in the message of a failed search.
void fbpts(const double* particle, const int* iparticle, double ct, fortio::Array<double, 2>& points,
           int number = 1);

// Thin-element look-up: found = 1 for a boundary k carrying a transfer
// matrix (16 values, element (i, j) at i + 4 (j - 1)) with its path point and
// tangent in geometry(4); else found = 0.
void thnmap(int k, int& found, double* matrix, double* geometry);

// Duty look-ahead over the bunch: the next duty boundary of the rearmost
// particles, the earliest and latest c*t at which they reach it and the
// highest region index of the bunch (raised to that boundary).
void dutfnd(int& next, int& found, double& ct_first, double& ct_last, int& highest, int& error);

// The steps of dutfnd, for a bunch whose particles are spread over
// processes.  The first duty boundary at or after each boundary index (0:
// none) and the last duty boundary (0: none).
struct DutyTable {
  std::array<int, maxlat + 2> next{};
  int last = 0;
};
DutyTable duty_table();
// Over particles 1..n of iph: the highest region and the first duty
// boundary ahead of any of them (0: none), taken onto highest and next.
void duty_first(const DutyTable& d, const fortio::Array<int, 2>& iph, int n, int& highest, int& next);
// Over the particles 1..n at c*t ct whose next duty boundary is `next`: the
// earliest and latest c*t at which they reach it, taken onto t1 and t2 in
// particle order; error 1 where one never does (with dutarr's message when
// report).
void duty_times(const DutyTable& d, const fortio::Array<double, 2>& xph, const fortio::Array<int, 2>& iph, double ct,
                int n, int next, bool report, double& t1, double& t2, int& error);
// dutfnd's results from the boundary e, the highest region m and t1, t2.
void duty_found(int e, int m, double t1, double t2, int& next, int& found, double& ct_first, double& ct_last,
                int& highest);

// The marker name of boundary k up to its first blank.
std::string marker_name(int k);

}  // namespace kalindor
