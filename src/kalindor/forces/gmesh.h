// Green's-function meshes: the field of the centre sub-bunch tabulated over
// the relative positions (u along the source's direction, v across it) of
// all (source, observation point) pairs, fine near the sub-bunch centre and
// near the wavefronts of radiation emitted where the path's curvature
// changes, coarse elsewhere.
//
// Columns at abscissae x_1 < ... < x_nx (u values, m) each carry their own v
// bounds and points; points are numbered 1..nmesh column by column.  Core
// columns (from the last at or below -5 sigma_long to one past the last below
// 5 sigma_long) split their v range into up to three sub-ranges, fine within
// +-10 sigma_rad.  A mesh larger than the value table is handled in slices of
// whole columns; consecutive slices share one column.
#pragma once

#include "fortio/array.h"
#include "fortio/fixed_array.h"
#include "kalindor/core/state.h"
#include "kalindor/fieldlib/path.h"

namespace kalindor {

inline constexpr int maxhlp = 100;   // core columns
inline constexpr int nbuckt = 1000;  // buckets of the abscissa search
inline constexpr int maxzon = 110;   // refinement zones: the core and one per path point

// The green polygon: 20 vertices (u, v), counter-clockwise, poly(1:2, 1:20).
using GreenPolygon = fortio::FixedArray<double, 1, 2, 1, 20>;

struct Grncom {
  int nx = 0;                 // number of columns
  int off_lo = 0, off_hi = 0; // where the lower and upper bounds start in xlist (nx, 2 nx)
  int first = 0, last = 0;    // columns of the current slice
  int offset = 0;             // mesh points before the slice
  fortio::FixedArray<int, 1, nbuckt> bucket{};  // start indices of the abscissa search
  GreenPolygon poly{};        // convex polygon around all relative positions
  double ctime = 0;           // centre sub-bunch: time in its path frame [s]
  double cbeta = 0;           // its velocity factor
  double cgamma = 0;          // its Lorentz factor
  double cdir[3] = {0, 0, 0}; // its direction in its path frame
  fortio::Array<double, 2> values;  // values(1:3, 1:maxgre): (u, v, 0), then F1, F2, cB_z
  fortio::Array<double, 1> xlist;   // xlist(1:maxgre): x_1..x_nx, vlo_1..vlo_nx, vhi_1..vhi_nx
  fortio::FixedArray<double, 1, 4, 1, maxhlp> core_v{};  // v bounds of the core sub-ranges
  int lo = 0, hi = 0;         // first and last point of the slice (slice numbering)
  fortio::Array<int, 1> cs;   // cs(1:nx+1): points before column j
  int nmesh = 0;              // mesh points
  int jlo = 0, jhi = 0;       // first and last core column
  fortio::FixedArray<int, 1, 4, 1, maxhlp> core_p{};  // global numbers of the points on core_v
  fortio::Array<int, 1> computed;  // computed(1:maxgre): the value is computed, or required
  bool valid = false;         // the stored meshes are valid for c*t `time`
  // Per column j its sub-range bounds colv(1:4, j) and the global numbers of
  // the points on them colp(1:4, j): a core column's core_v and core_p, any
  // other's range (vlo, vhi, vhi, vhi) with its first and last point.
  fortio::Array<double, 2> colv;
  fortio::Array<int, 2> colp;
  int jlast = 0;              // interval of the last lookup (0: none): where the next one looks first
  double time = 0;            // c*t of the stored meshes (m)
  // The refinement zones of the last mesh: [zlo, zhi] with v step zstep.
  int nzone = 0;
  double zlo[maxzon] = {}, zhi[maxzon] = {}, zstep[maxzon] = {};
};
KALINDOR_BLOCK(Grncom, grncom)

// The stored Green's functions become invalid.
void grnini();

// Builds the mesh and takes its first slice (first set), or takes the next
// slice; again is set when columns remain after this one.
void gmesh0(bool first, bool& again);
// Marks as required the four points the interpolation at point = (u, v)
// needs (those in the current slice); outside: the point lies outside the
// mesh (decided on the first slice only).
void gmesh1(const double point[2], bool& outside);
// The interpolated field at point = (u, v): found when the slice holds it,
// outside when it lies outside the mesh; missing values are computed.
void gmesh2(const double point[2], bool& found, bool& outside, double field[2], double& bz);

// The abscissae from sigma_long (size) and the shield setting, with the
// refinement zones (lo, hi, step; nz of them, sorted by lo).  err is set
// when the list overflows.
void mshcrd(double size, double* lo, double* hi, double* step, int& nz, double shield, bool& err);
// Appends points to x(1..n) up to xend: equal steps of at most hmax, or steps
// growing from h0 by ratio up to hmax away from the fine end(s); the last
// point is xend.  overflow (nothing appended) when more than nmax would be held.
void mshext(fortio::Array<double, 1>& x, int& n, int nmax, double xend, double h0, double hmax, double ratio,
            bool fine_start, bool fine_end, bool& overflow);
// Lowest and highest v of the green polygon over u in [x1, x2].
void polrng(double x1, double x2, double& vlow, double& vhigh);
// Bucket table of nb entries for the ascending x(1..n); fmesh2 finds i with
// x(i) <= xq <= x(i+1) when x(1) <= xq <= x(n) (found), the last interval at
// x(n).
void fmshin(const double* x, int n, int* table, int nb);
void fmesh2(const double* x, int n, const int* table, int nb, double xq, int& i, bool& found);

// Writes the green polygon (nv vertices) and the path points list(1:4,
// 1:count) into every active green-type online monitor of format fmt1 with
// an open file, replacing what the file held: each value one free-format
// record (nv, the u values, nv, the v values, count and the c*t, x, y and
// curvature lists).  A file that cannot be rewound deactivates its monitor;
// a failed write prints "error in execution of monitor" and sets err.
void grnmon(const GreenPolygon& polygon, int nv, const PathPoints& list, int count, int& err);

// Stop: the mesh does not fit its arrays.
[[noreturn]] void mshovf();

}  // namespace kalindor
