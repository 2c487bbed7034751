// Quadrupoles of &QUADRUPOLE: plain and skew quadrupoles, doublets and
// triplets with a fringe function whose scale is the bore radius, and
// quadrupoles whose gradient profile along z is read from a file; optional
// multipoles, offsets and tilts.
#pragma once

#include <string_view>

namespace vorix {

// The model code of a "Q_TYPE" entry: 3 triplet ("TR"), 2 doublet ("DO"),
// 4 gradient profile file ("DATA"), 1 skew ("SK"), 0 plain, tested in this
// order on the entry's own file name (without its directory part, upper
// case, at most 100 characters): "doublet.data" is a doublet.  The deck
// reader sizes the profiles by the same test.
int q_model(std::string_view q_type);

// Sets up quadrupole j of &QUADRUPOLE: model, field regions, profile file,
// short-element renormalisation, multipole and overlap flags.  Called for
// j = 1..n_quad in order (the overlap flags rely on it).
void readq(int& j);

// Quadrupole field c*B [V/m] at (x, y, z) [m], summed over overlapping
// quadrupoles; j the (last) quadrupole that contributed, 0 when the point
// lies in none (bx, by, bz then left as they are).  The first call that
// reaches an element after its set-up completes its strength with the
// momentum and species of the particle being pushed (the store's work
// vectors) and prints it.
void getq(double x, double y, double z, double& bx, double& by, double& bz, int& j);

// getq at the n points (x[i], y[i], z[i]), n at most block_lanes, lane by
// lane the values getq gives: the covering element is searched once for the
// block when one element holds every point.  False, with nothing evaluated,
// when an element that may hold a point has its strength still to complete
// from the particle being pushed: the points are then to be evaluated one
// by one by getq, each particle in the work vectors.
bool getq_lanes(int n, const double* x, const double* y, const double* z, double* bx, double* by, double* bz,
                int* j);

// Whether a quadrupole still waits for the first particle inside it to
// complete its strength.
bool quad_pending();

}  // namespace vorix
