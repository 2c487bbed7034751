// Solenoids of &SOLENOID: the on-axis field profile of each solenoid, read
// from its file, scaled and differentiated three times at set-up, and the
// paraxial field expanded to third order in r at a particle.
#include "vorix/core/constants.h"
#include "vorix/fields/solenoid.h"

#include <cmath>
#include <string>

#include "fortio/format.h"
#include "vorix/core/field_search.h"
#include "vorix/core/names.h"
#include "vorix/core/push_lanes.h"
#include "vorix/core/s_overlap.h"
#include "vorix/core/sol.h"
#include "vorix/core/stop.h"
#include "vorix/core/temp_file.h"
#include "vorix/fields/element_index.h"
#include "vorix/fields/profile_file.h"
#include "vorix/parallel/screen.h"

namespace vorix {
namespace {



// The values of a least-squares parabola through the four points (u[i], d[i])
// at u0.  The abscissae are counted from the first point, so that the normal
// equations stay well conditioned for a profile far from z = 0.
double parabola_at(const double* m, const double* d, double m0) {
  double s0 = 4, s1 = 0, s2 = 0, s3 = 0, s4 = 0, t0 = 0, t1 = 0, t2 = 0;
  for (int i = 0; i < 4; ++i) {
    const double u = m[i] - m[0], u2 = u * u;
    s1 += u;
    s2 += u2;
    s3 += u2 * u;
    s4 += u2 * u2;
    t0 += d[i];
    t1 += d[i] * u;
    t2 += d[i] * u2;
  }
  // a u^2 + b u + c from [s4 s3 s2; s3 s2 s1; s2 s1 s0] (a b c) = (t2 t1 t0),
  // by Cramer's rule.
  auto det3 = [](double a11, double a12, double a13, double a21, double a22, double a23, double a31,
                 double a32, double a33) {
    return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) + a13 * (a21 * a32 - a22 * a31);
  };
  const double det = det3(s4, s3, s2, s3, s2, s1, s2, s1, s0);
  const double a = det3(t2, s3, s2, t1, s2, s1, t0, s1, s0) / det;
  const double b = det3(s4, t2, s2, s3, t1, s1, s2, t0, s0) / det;
  const double c = det3(s4, s3, t2, s3, s2, t1, s2, s1, t0) / det;
  const double u0 = m0 - m[0];
  return (a * u0 + b) * u0 + c;
}

// The derivative of g at the n points z: the mean of the divided differences
// of the two intervals beside each point, with one more difference beyond
// each end taken from the parabola through the four differences nearest it.
// d holds d(0)..d(n).
void derivative(const double* z, const double* g, double* out, int n, double* d) {
  double m[4], dd[4];
  for (int j = 1; j <= n - 1; ++j) d[j] = (g[j] - g[j - 1]) / (z[j] - z[j - 1]);
  for (int i = 0; i < 4; ++i) {
    m[i] = (z[i] + z[i + 1]) / 2;
    dd[i] = d[i + 1];
  }
  d[0] = parabola_at(m, dd, z[0] - (z[1] - z[0]) / 2);
  for (int i = 0; i < 4; ++i) {
    const int j = n - 4 + i;  // interval j between points j and j + 1 (1-based)
    m[i] = (z[j - 1] + z[j]) / 2;
    dd[i] = d[j];
  }
  d[n] = parabola_at(m, dd, z[n - 1] + (z[n - 1] - z[n - 2]) / 2);
  for (int j = 1; j <= n; ++j) out[j - 1] = (d[j - 1] + d[j]) / 2;
}

}  // namespace

void readb(int& k) {
  Sol& s = sol;
  // 1. Tilt.
  if (s.s_xrot(k) != 0 || s.s_yrot(k) != 0) {
    s.s_rot(k) = true;
    s.s_cosx(k) = std::cos(s.s_xrot(k));
    s.s_msinx(k) = -std::sin(s.s_xrot(k));
    s.s_cosy(k) = std::cos(s.s_yrot(k));
    s.s_msiny(k) = -std::sin(s.s_yrot(k));
  } else {
    s.s_rot(k) = false;
  }
  // 2. Report.
  say("(5X,'Reading solenoid field data from:    ',A80)", s.file_bfield(k));
  if (s.s_smooth(k) > 0) say("(5X,'field smoothing is applied')");
  // 3. The points.
  const int rows = static_cast<int>(s.s_bfield.extent(1));
  double* z = &s.s_bfield(1, 1, k);
  double* f = &s.s_bfield(1, 2, k);
  const std::string name = trimmed(s.file_bfield(k));
  const int n = read_profile(name, s.s_pos(k), z, f, rows, 80, 5);
  // 5. Smoothing.
  double* scratch = temp_file.temp_buf.data();
  smooth_profile(z, f, n, s.s_smooth(k), scratch);
  // 6, 7. Peak and scale.
  double z_peak = 0;
  const double peak = profile_peak(z, f, n, z_peak, "solenoid", k, name);
  z_peak += s.s_pos(k);
  if (s.s_noscale(k)) s.maxb(k) = peak;
  const double scale = s.maxb(k) / peak;
  // 8. Integral of Bz squared, then c times the scaled field.
  double integral = 0;
  for (int j = 0; j < n - 1; ++j)
    integral += (f[j] * f[j] + f[j + 1] * f[j + 1]) / 2 * scale * scale * (z[j + 1] - z[j]);
  for (int j = 0; j < n; ++j) f[j] = f[j] * scale * c_light;
  // 9. Report.
  say("(5X,'maximum |Bz| field                  ',1P,G12.4,' T')", peak * scale);
  say("(5X,'at                                  ',1P,G12.4,' m')", z_peak);
  say("(5X,'integral Bz squared                 ',1P,G12.4,' T^2m',/)", integral);
  // 10. B0', B0'' and B0''' in columns 3 to 5.
  for (int col = 3; col <= 5; ++col)
    derivative(z, &s.s_bfield(1, col - 1, k), &s.s_bfield(1, col, k), n, scratch);
  // 11. The expansion coefficients.
  s.s_npts(k) = n;
  shift_profile(z, n, s.s_pos(k));
  for (int j = 1; j <= n; ++j) {
    s.s_bfield(j, 3, k) *= -0.5;
    if (s.s_higher_order(k)) {
      s.s_bfield(j, 4, k) *= -0.25;
      s.s_bfield(j, 5, k) *= 0.0625;
    } else {
      s.s_bfield(j, 4, k) = 0;
      s.s_bfield(j, 5, k) = 0;
    }
  }
  // 12. Overlaps with the solenoids before it.
  SOverlap& o = s_overlap;
  o.s_overlap(k) = false;
  const double c = s.s_bfield(1, 1, k), d = s.s_bfield(n, 1, k);
  for (int i = 1; i < k; ++i) {
    const double a = s.s_bfield(1, 1, i), b = s.s_bfield(s.s_npts(i), 1, i);
    if (ranges_overlap(a, b, c, d)) {
      say("(5X,'solenoids number: ',I3,' and ',I3,' overlap')", i, k);
      o.s_overlap(i) = true;
    }
  }
  field_search.sol_index.stale = true;
}

namespace {

// The third-order expansion at the point (xp, yp, zp) of the solenoid's
// frame in the profile interval from z0 to z1, whose rows hold the columns
// a[0..3] and b[0..3] (stride apart).
[[gnu::always_inline]] inline void expansion_at(double xp, double yp, double zp, double z0, double z1,
                                                const double* a, const double* b, long stride, double& bx,
                                                double& by, double& bz) {
  const double t = (zp - z0) / (z1 - z0);
  const double p2 = (1 - t) * a[0] + t * b[0];
  const double p3 = (1 - t) * a[stride] + t * b[stride];
  const double p4 = (1 - t) * a[2 * stride] + t * b[2 * stride];
  const double p5 = (1 - t) * a[3 * stride] + t * b[3 * stride];
  const double r2 = xp * xp + yp * yp;
  const double br = p3 + p5 * r2;
  bx = xp * br;
  by = yp * br;
  bz = p2 + p4 * r2;
}

// The same in interval j of a profile (z column zc, columns col apart).
[[gnu::always_inline]] inline void expansion(const double* zc, long col, int j, double xp, double yp, double zp,
                                             double& bx, double& by, double& bz) {
  const double* p = zc + (j - 1);
  expansion_at(xp, yp, zp, p[0], p[1], p + col, p + col + 1, col, bx, by, bz);
}

// The field of solenoid k at (x, y, z) when it covers the point.
inline bool solenoid_field(const Sol& s, int k, double x, double y, double z, double& bx, double& by,
                           double& bz) {
  const int n = s.s_npts(k);
  const double* zc = &s.s_bfield(1, 1, k);
  const long col = s.s_bfield.extent(1);
  double xp = x - s.s_xoff(k), yp = y - s.s_yoff(k), zp = z;
  double cx = 1, sx = 0, cy = 1, sy = 0;
  const bool rot = s.s_rot(k);
  if (rot) {
    const double zm = (zc[0] + zc[n - 1]) / 2, w = z - zm;
    cx = s.s_cosx(k), sx = -s.s_msinx(k), cy = s.s_cosy(k), sy = -s.s_msiny(k);
    const double dx = xp, dy = yp;
    xp = cx * dx - sx * w;
    const double z1 = cx * w + sx * dx;
    yp = cy * dy - sy * z1;
    zp = cy * z1 + sy * dy + zm;
  }
  if (!(zc[0] <= zp && zp <= zc[n - 1])) return false;
  // The interval, from the one found last; a shorter profile read since
  // may have left it beyond the end.
  const int j = profile_interval(zc, n, zp, field_search.s_i_old(k));
  expansion(zc, col, j, xp, yp, zp, bx, by, bz);
  if (rot) {
    const double bz1 = cy * bz - sy * by;
    by = cy * by + sy * bz;
    const double bx0 = bx;
    bx = cx * bx0 + sx * bz1;
    bz = cx * bz1 - sx * bx0;
  }
  return true;
}

}  // namespace

namespace {

// The z range of solenoid k and whether it is tilted.
bool sol_range(const Sol& s, int k, double& lo, double& hi) {
  lo = s.s_bfield(1, 1, k);
  hi = s.s_bfield(s.s_npts(k), 1, k);
  return s.s_rot(k);
}

ZIndex& sol_index() {
  ZIndex& ix = field_search.sol_index;
  const Sol& s = sol;
  if (ix.stale) build_z_index(ix, s.n_sol, [&](int k, double& lo, double& hi) { return sol_range(s, k, lo, hi); });
  return ix;
}

}  // namespace

void getb(double x, double y, double z, double& bx, double& by, double& bz, int& isol) {
  const Sol& s = sol;
  ZIndex& ix = sol_index();
  covering_field(
      z_candidates(ix, z), [&](int k, double& fx, double& fy, double& fz) { return solenoid_field(s, k, x, y, z, fx, fy, fz); },
      [](int k) { return s_overlap.s_overlap(k); }, bx, by, bz, isol);
}

void getb_lanes(int n, const double* x, const double* y, const double* z, double* bx, double* by, double* bz,
                int* isol) {
  const Sol& s = sol;
  const ZIndex& ix = sol_index();
  const int k = n > 0 ? block_element(ix, n, z, [&](int e, double& lo, double& hi) { return sol_range(s, e, lo, hi); })
                      : 0;
  if (k == 0) {
    for (int i = 0; i < n; ++i) isol[i] = 0;
    return;
  }
  if (k < 0 || s_overlap.s_overlap(k)) {
    for (int i = 0; i < n; ++i) getb(x[i], y[i], z[i], bx[i], by[i], bz[i], isol[i]);
    return;
  }
  // One untilted solenoid holds every point: the intervals, each searched
  // from the one before, then the expansion at every point.
  const double* zc = &s.s_bfield(1, 1, k);
  const int np = s.s_npts(k);
  const long col = s.s_bfield.extent(1);
  constexpr int B = block_lanes;
  int& i_old = field_search.s_i_old(k);
  alignas(64) double z0[B], z1[B], a[4][B], b[4][B];
  for (int i = 0; i < n; ++i) {
    const double* p = zc + (profile_interval(zc, np, z[i], i_old) - 1);
    z0[i] = p[0];
    z1[i] = p[1];
    for (int c = 0; c < 4; ++c) {
      a[c][i] = p[col * (c + 1)];
      b[c][i] = p[col * (c + 1) + 1];
    }
    isol[i] = k;
  }
  const double xo = s.s_xoff(k), yo = s.s_yoff(k);
  on_lanes([&]() __attribute__((always_inline)) {
    // Local copies, which nothing else writes, so that the loop runs on
    // vector registers.
    alignas(64) double u[B], v[B], w[B], o[3][B];
    const double xo_ = xo, yo_ = yo;
    for (int i = 0; i < n; ++i) u[i] = x[i] - xo_, v[i] = y[i] - yo_, w[i] = z[i];
    for (int i = 0; i < n; ++i) expansion_at(u[i], v[i], w[i], z0[i], z1[i], &a[0][i], &b[0][i], B, o[0][i], o[1][i], o[2][i]);
    for (int i = 0; i < n; ++i) bx[i] = o[0][i], by[i] = o[1][i], bz[i] = o[2][i];
  });
}

}  // namespace vorix
