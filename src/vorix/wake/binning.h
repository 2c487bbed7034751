// Longitudinal binning of the bunch along a wake's axis: the projected
// particles are sorted by z', divided into main bins (and, with "WK_SUB"
// above 1, bins shifted by fractions of a main bin), and spread with the bin
// shape of "WK_IP_METHOD" (0 box, 1 triangle, 2 Gaussian) over an equidistant
// grid, giving six line-density columns: charge, charge x', charge y',
// charge x'^2, charge x'y', charge y'^2 per metre.
//
// Particle rows: ypw(1:ld, 1:3) holds x', y', z' [m], q(1:ld) the charges [C],
// idx(1:ld) the particle numbers; rows 1..n take part.
#pragma once

#include "fortio/array.h"

namespace vorix {

// Heap sort of rows 1..n by ra(., 3), moving ra(., 1:3), q and idx with their
// row; n < 2 leaves them as they are.  Rows of equal key end in the order of
// the heap sort's steps.
void hpsort(int n, int ld, fortio::Array<double, 2>& ra, fortio::Array<double, 1>& q,
            fortio::Array<int, 1>& idx);

// The same order as hpsort, found faster: the rows are sorted by their key
// with the row number as the second key; when two keys are equal the heap
// sort itself is run, since its order of equal keys is not a sort order.
void sort_rows(int n, int ld, fortio::Array<double, 2>& ra, fortio::Array<double, 1>& q,
               fortio::Array<int, 1>& idx);

// Bins of the sorted rows 1..n: wb(1:ibin, 1:2) the lower and upper edge
// [m], qb(1:ibin, 1:6) the sums of w, w x', w y', w x'^2, w x'y', w y'^2 with
// w = q / nsub.  g weighs bins of equal charge (0) against bins of equal
// length (1).  Needs n >= 2, nbin >= 1, nsub >= 1, z'_1 < z'_n and charges of
// one sign, not all zero (wake_kick tests these first).
void binning(const fortio::Array<double, 2>& ypw, const fortio::Array<double, 1>& q, double g, int n,
             int nbin, int nsub, int ibin, fortio::Array<double, 2>& wb, fortio::Array<double, 2>& qb,
             int ld);

// Range lo..hi and number of points np of the grid for the bin shape method;
// for Gaussian bins sig(1:n) gets each bin's width max(f W, smin).  The step
// is half the narrowest bin (or Gaussian width) adjusted to a whole number of
// steps.  n_grid receives the count before it is stored as an integer: when
// it is not finite (a zero width) or above max_grid_points, np is 0.
int interval(int n, const fortio::Array<double, 2>& wb, int method, double f, double smin, double& lo,
             double& hi, fortio::Array<double, 1>& sig, int& np, double& n_grid);

inline constexpr double max_grid_points = 1.0e6;

// Spreads every bin over the grid lo..hi of np points with its shape:
// lambda(1:np, 1:6) is overwritten.  A shape other than 0, 1 or 2 stops the
// run.
void smooth_equi(int n, const fortio::Array<double, 2>& wb, const fortio::Array<double, 2>& qb, int method,
                 double lo, double hi, const fortio::Array<double, 1>& sig, fortio::Array<double, 2>& lambda,
                 int np);

// Normalised Gaussian of width sigma about x0, cut to 0 at |x - x0| >= cut.
double gauss(double x, double x0, double cut, double sigma);

}  // namespace vorix
