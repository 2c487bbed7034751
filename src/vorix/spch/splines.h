// The splines of the ring-grid field: cubic pieces along z fitted once per
// field computation on every ring, the cubic Hermite interpolation across the
// rings at a particle, and the linear or hyperbolic extrapolation beyond the
// last node.  The pieces are polynomials in absolute coordinates, so that
// the stretching of a reused field rescales their coefficients alone.
//
// Node geometry (spch): r_binc(1..6, j) holds r_j, h_j = r_(j+1) - r_j,
// r_j + r_(j+1), -h_j^3/2, r_j^2, r_j^3; z_binc(1..6, j) holds z_j, h_j,
// z_j + z_(j+1), z_j^2, z_j^3, -h_j^3/2.
#pragma once

#include <cmath>

#include "fortio/array.h"
#include "vorix/core/grid.h"
#include "vorix/core/spch.h"

namespace vorix {

// c(1,i,j) + c(2,i,j) x + c(3,i,j) x^2 + c(4,i,j) x^3 of the piece of ring i
// on interval j; 0 for the ring NRAD + 3 beyond the grid.
inline double poly(const fortio::Array<double, 3>& c, int i, int j, double x) {
  if (i == grid.nrad + 3) return 0;
  const double* p = &c(1, i, j);
  return p[0] + (p[1] + (p[2] + p[3] * x) * x) * x;
}

// Value at distance x from a node of value f1, given f2 at distance dr:
// linear, or the hyperbola f1 a / (a + x), a = dr f2 / (f1 - f2), which
// decays like 1/distance.  Interval index l >= 1 (radially beyond the grid,
// or the upper guard interval) takes the hyperbola where the magnitude falls
// from the first node to the second, l < 1 (the lower guard interval) where
// it rises.
inline double radial(double f1, double f2, double dr, double x, int l) {
  if ((l >= 1 && std::abs(f1) <= std::abs(f2)) || (l < 1 && std::abs(f2) <= std::abs(f1)))
    return f1 - x * (f1 - f2) / dr;
  const double a = dr * f2 / (f1 - f2);
  return f1 * a / (a + x);
}

// Quadratic on radial interval j through f1 at r_j with the mean secant
// slope of the intervals jm and j, and through f2 at r_(j+1).
inline void r_qspline(double& f, double f0, double f1, double f2, int jm, int j, double x) {
  const auto& rb = spch.r_binc;
  const double hm = rb(2, jm), h = rb(2, j), rj = rb(1, j);
  const double u = ((f1 - f0) / hm + (f2 - f1) / h) / 2;
  const double c3 = (f2 - f1 - h * u) / (h * h);
  const double c2 = u - 2 * c3 * rj;
  f = f1 - u * rj + c3 * rj * rj + (c2 + c3 * x) * x;
}

// Cubic Hermite interpolant at x on radial interval j from the values f0..f3
// at the nodes j - 1 .. j + 2: the slopes at r_j and r_(j+1) are the means of
// the adjacent secant slopes over the intervals jm, j and jp.
inline void r_spline(double& f, double f0, double f1, double f2, double f3, int jm, int j, int jp,
                     double x) {
  if (j == grid.nrad + 1) {
    r_qspline(f, f0, f1, f2, jm, j, x);
    return;
  }
  const double* g = &spch.r_binc(1, j);
  const double hm = spch.r_binc(2, jm), h = g[1], hp = spch.r_binc(2, jp);
  const double s = (f2 - f1) / h;
  const double u = ((f1 - f0) / hm + s) / 2;
  const double v = (s + (f3 - f2) / hp) / 2;
  const double c4 = (f2 - f1 - (u + v) * h / 2) / g[3];
  const double c3 = (v - u) / (2 * h) - 1.5 * c4 * g[2];
  const double c2 = u - 2 * c3 * g[0] - 3 * c4 * g[4];
  const double c1 = f1 - u * g[0] + c3 * g[4] + 2 * c4 * g[5];
  f = c1 + (c2 + (c3 + c4 * x) * x) * x;
}

// The cubic piece c(1:4, i, j) of ring i on interval j along z from the
// values f0..f3 at the planes j - 1 .. j + 2.
inline void z_spline(fortio::Array<double, 3>& c, double f0, double f1, double f2, double f3, int i,
                     int j) {
  const auto& zb = spch.z_binc;
  const double hm = zb(2, j - 1), h = zb(2, j), hp = zb(2, j + 1), zj = zb(1, j);
  const double s = (f2 - f1) / h;
  const double u = ((f1 - f0) / hm + s) / 2;
  const double v = (s + (f3 - f2) / hp) / 2;
  double* p = &c(1, i, j);
  p[3] = (f2 - f1 - (u + v) * h / 2) / zb(6, j);
  p[2] = (v - u) / (2 * h) - 1.5 * p[3] * zb(3, j);
  p[1] = u - 2 * p[2] * zj - 3 * p[3] * zb(4, j);
  p[0] = f1 - u * zj + p[2] * zb(4, j) + 2 * p[3] * zb(5, j);
}

// The quadratic piece (c(4) = 0) of an end interval from three consecutive
// planes: for j other than -2 the planes j - 1, j, j + 1, anchored at fb on
// z_j; for j = -2 the planes -2, -1, 0, anchored at fb on z_(-1).
inline void z_qspline(fortio::Array<double, 3>& c, double fa, double fb, double fc, int i, int j) {
  const auto& zb = spch.z_binc;
  double* p = &c(1, i, j);
  p[3] = 0;
  if (j != -2) {
    const double hm = zb(2, j - 1), h = zb(2, j), zj = zb(1, j);
    const double s = ((fb - fa) / hm + (fc - fb) / h) / 2;
    p[2] = (fc - fb - h * s) / (h * h);
    p[1] = s - 2 * p[2] * zj;
    p[0] = fb - s * zj + p[2] * zj * zj;
  } else {
    const double h2 = zb(2, -2), h1 = zb(2, -1), z1 = zb(1, -1);
    const double w = ((fc - fb) / h1 + (fb - fa) / h2) / 2;
    p[2] = (fa - fb + h2 * w) / (h2 * h2);
    p[1] = w - 2 * p[2] * z1;
    p[0] = fb - w * z1 + p[2] * z1 * z1;
  }
}

}  // namespace vorix
