// Element-cell overlap tests and overlap areas for building the spatial hash
// of a finite-element data set, and the point-in-triangle test of the point
// location.  Pure functions of their arguments and the element tables.
#include "vorix/fem/overlap.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "vorix/core/femcavity.h"

namespace vorix {
namespace {

// Curved element k of data set jf: apex (corner 2) and the points of its
// curved side at t = 0, 0.1, ..., 1 (t grown by 0.1 ten times; the point at
// t = 0 is corner 1).
struct CurvedFan {
  double apex_z, apex_r;
  double z[11], r[11];
};

CurvedFan curved_fan(int k, int jf) {
  const Femcavity& f = femcavity;
  CurvedFan p;
  const double z1 = f.fit_c_zpos(k, 1, jf), z3 = f.fit_c_zpos(k, 3, jf);
  const double r1 = f.fit_c_rpos(k, 1, jf), r3 = f.fit_c_rpos(k, 3, jf);
  const double b1 = f.curvboun(k, 1, jf), b2 = f.curvboun(k, 2, jf);
  const double b3 = f.curvboun(k, 3, jf), b4 = f.curvboun(k, 4, jf);
  p.apex_z = f.fit_c_zpos(k, 2, jf);
  p.apex_r = f.fit_c_rpos(k, 2, jf);
  p.z[0] = z1;
  p.r[0] = r1;
  double t = 0;
  for (int i = 1; i <= 10; ++i) {
    t += 0.1;
    p.r[i] = r1 + (r3 - r1) * t + t * (1 - t) * (b1 + b2 * t);
    p.z[i] = z1 + (z3 - z1) * t + t * (1 - t) * (b3 + b4 * t);
  }
  return p;
}

}  // namespace

bool is_cross(double z1, double z2, double r1, double r2, const double* zt, const double* rt) {
  if (in_tr(z1, r1, zt, rt) && in_tr(z2, r1, zt, rt) && in_tr(z1, r2, zt, rt) && in_tr(z2, r2, zt, rt))
    return true;
  const double kz = 1e-05 * (z2 - z1), lr = 1e-05 * (r2 - r1);
  if (std::max({rt[0], rt[1], rt[2]}) <= r2 + lr && std::min({rt[0], rt[1], rt[2]}) >= r1 - lr &&
      std::max({zt[0], zt[1], zt[2]}) <= z2 + kz && std::min({zt[0], zt[1], zt[2]}) >= z1 - kz)
    return true;
  // Edges 1-2, 2-3, 3-1, each taken from its end of smaller z and clipped to
  // the cell's z range.
  for (int e = 0; e < 3; ++e) {
    const int b = (e + 1) % 3;
    double za = zt[e], ra = rt[e], zb = zt[b], rb = rt[b];
    if (za > zb) {
      std::swap(za, zb);
      std::swap(ra, rb);
    }
    if (!(z2 > za && zb > z1 && r2 > std::min(ra, rb) && std::max(ra, rb) > r1)) continue;
    if (zb - za < kz) return true;  // a near-vertical edge within the cell's r range
    if (z1 > za) {
      ra = ra + (rb - ra) * (z1 - za) / (zb - za);
      za = z1;
      if (zb - z1 < kz) return true;
    }
    if (zb > z2) rb = ra + (rb - ra) * (z2 - za) / (zb - za);
    if (r2 > std::min(ra, rb) && std::max(ra, rb) > r1) return true;
  }
  return false;
}

bool is_cross_cur(double z1, double z2, double r1, double r2, int k, int jf) {
  const CurvedFan p = curved_fan(k, jf);
  // Side points moved away from the apex by 0.2 of their distance, so that
  // the fan covers the curved side between its points.
  double zo = p.z[0] + 0.2 * (p.z[0] - p.apex_z), ro = p.r[0] + 0.2 * (p.r[0] - p.apex_r);
  for (int i = 1; i <= 10; ++i) {
    const double zn = p.z[i] + 0.2 * (p.z[i] - p.apex_z), rn = p.r[i] + 0.2 * (p.r[i] - p.apex_r);
    const double zt[3] = {zo, p.apex_z, zn}, rt[3] = {ro, p.apex_r, rn};
    if (is_cross(z1, z2, r1, r2, zt, rt)) return true;
    zo = zn;
    ro = rn;
  }
  return false;
}

double under_area(double x1, double x2, double y1, double y2) {
  constexpr double eps = 1e-05;
  if (x1 >= 1 || x2 <= 0) return 0;
  const double xa = std::max(0.0, x1), xc = std::min(1.0, x2);
  if (xc - xa <= eps) return 0;  // vertical or nearly vertical: no strip
  const double s = (y2 - y1) / (x2 - x1), f = y1 - s * x1;
  double ya = s * xa + f, yc = s * xc + f;
  if (ya >= 1 - eps && yc >= 1 - eps) return xc - xa;
  if (ya <= eps && yc <= eps) return 0;
  // Clip to 0 <= y <= 1; the part above the square counts at full height.
  double left = xa, right = xc, full = 0;
  if (ya < 0) {
    left = -f / s;
    ya = 0;
  } else if (ya > 1) {
    const double m = (1 - f) / s;
    full = m - xa;
    left = m;
    ya = 1;
  }
  if (yc < 0) {
    right = -f / s;
    yc = 0;
  } else if (yc > 1) {
    const double m = (1 - f) / s;
    full = xc - m;
    right = m;
    yc = 1;
  }
  return full + (ya + yc) / 2 * (right - left);
}

double cross_area(double z1, double z2, double r1, double r2, const double* zt, const double* rt) {
  double u[3], v[3];
  for (int i = 0; i < 3; ++i) {
    u[i] = (zt[i] - z1) / (z2 - z1);
    v[i] = (rt[i] - r1) / (r2 - r1);
  }
  // Corners in order of u: p, q, s.
  int p = 0, q = 1, s = 2;
  if (u[q] < u[p]) std::swap(p, q);
  if (u[s] < u[q]) std::swap(q, s);
  if (u[q] < u[p]) std::swap(p, q);
  const double a_ps = under_area(u[p], u[s], v[p], v[s]);
  const double a_qs = under_area(u[q], u[s], v[q], v[s]);
  const double a_pq = under_area(u[p], u[q], v[p], v[q]);
  return (z2 - z1) * (r2 - r1) * std::abs(a_ps - a_qs - a_pq);
}

double cross_area_cur(double z1, double z2, double r1, double r2, int k, int jf) {
  const CurvedFan p = curved_fan(k, jf);
  double area = 0;
  for (int i = 1; i <= 10; ++i) {
    const double zt[3] = {p.z[i - 1], p.apex_z, p.z[i]}, rt[3] = {p.r[i - 1], p.apex_r, p.r[i]};
    area += cross_area(z1, z2, r1, r2, zt, rt);
  }
  return area;
}

void get_minmax3(double& fmin, double& fmax, const double* c, double t0, double t1) {
  const auto f = [c](double t) { return ((c[3] * t + c[2]) * t + c[1]) * t + c[0]; };
  const double f0 = f(t0), f1 = f(t1);
  fmin = std::min(f0, f1);
  fmax = std::max(f0, f1);
  const auto add = [&](double t) {
    if (t > t0 && t < t1) {
      fmin = std::min(fmin, f(t));
      fmax = std::max(fmax, f(t));
    }
  };
  if (c[3] != 0) {
    // Stationary points of the cubic: roots of c2 + 2 c3 t + 3 c4 t^2, the
    // second from the product of the roots (no cancellation).
    const double d = c[2] * c[2] - 3 * c[1] * c[3];
    if (d >= 0) {
      const double sd = std::sqrt(d);
      const double q = c[2] >= 0 ? -(c[2] + sd) : sd - c[2];
      const double ta = q / (3 * c[3]);
      const double tb = d == 0 ? ta : c[1] / q;
      add(ta);
      add(tb);
    }
  } else if (c[2] != 0) {
    add(-(c[1] / 2) / c[2]);
  }
}

void cur_side_cubics(int k, int jf, double* cz, double* cr) {
  const Femcavity& f = femcavity;
  const double b1 = f.curvboun(k, 1, jf), b2 = f.curvboun(k, 2, jf);
  const double b3 = f.curvboun(k, 3, jf), b4 = f.curvboun(k, 4, jf);
  const double z1 = f.fit_c_zpos(k, 1, jf), z3 = f.fit_c_zpos(k, 3, jf);
  const double r1 = f.fit_c_rpos(k, 1, jf), r3 = f.fit_c_rpos(k, 3, jf);
  cz[0] = z1;
  cz[1] = z3 - z1 + b3;
  cz[2] = b4 - b3;
  cz[3] = -b4;
  cr[0] = r1;
  cr[1] = r3 - r1 + b1;
  cr[2] = b2 - b1;
  cr[3] = -b2;
}

}  // namespace vorix
