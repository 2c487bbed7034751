// Quadrupoles of &QUADRUPOLE: the set-up of each element from the deck and
// its profile file, and the field at a particle.
#include "vorix/fields/quadrupole.h"

#include <cmath>
#include <string>

#include "fortio/format.h"
#include "vorix/core/constants.h"
#include "vorix/core/field_search.h"
#include "vorix/core/input.h"
#include "vorix/core/names.h"
#include "vorix/core/numutil.h"
#include "vorix/core/push_lanes.h"
#include "vorix/core/q_overlap.h"
#include "vorix/core/quad.h"
#include "vorix/core/set_q.h"
#include "vorix/core/stop.h"
#include "vorix/core/store.h"
#include "vorix/core/temp_file.h"
#include "vorix/fields/element_index.h"
#include "vorix/fields/profile_file.h"
#include "vorix/parallel/screen.h"

namespace vorix {
namespace {



bool has(const std::string& s, const char* w) { return s.find(w) != std::string::npos; }

// Labels of the set-up line and of the strength lines, by model code.
const char* const set_up_label[4] = {"quadrupole no.:      ", "skew quadrupole no.: ",
                                     "doublet no.:         ", "triplet no.:         "};
const char* const gradient_label[5] = {"gradient of quadrupole no.: ", "gradient of skew quad. no.: ",
                                       "gradient of doublet no.:    ", "gradient of triplet no.:    ",
                                       "gradient of quadrupole no.: "};
const char* const strength_label[5] = {
    "focussing strength of quadrupole no.: ", "focussing strength of skew quad. no.: ",
    "focussing strength of doublet no.:    ", "focussing strength of triplet no.:    ",
    "focussing strength of quadrupole no.: "};

// The field regions b1..b8 of a magnet model (codes 0 to 3).
void set_bounds(Quad& q, int k) {
  const double m = 1.5 * q.q_bore(k), P = q.q_pos(k), L = q.q_length(k), D = q.q_dist(k);
  auto b = [&](int i) -> double& { return q.q_bounds(i, k); };
  switch (q.q_typ(k)) {
    case 0:
    case 1:
      b(1) = P - L / 2 - m, b(2) = P - L / 2 + m, b(7) = P + L / 2 - m, b(8) = P + L / 2 + m;
      break;
    case 2:
      b(1) = P - D / 2 - L - m, b(2) = P - D / 2 - L + m, b(3) = P - D / 2 - m;
      b(4) = P + D / 2 + m, b(7) = P + D / 2 + L - m, b(8) = P + D / 2 + L + m;
      break;
    case 3:
      b(1) = P - D - 2 * L - m, b(2) = P - D - 2 * L + m, b(3) = P - D - L - m, b(4) = P - L + m;
      b(5) = P + L - m, b(6) = P + D + L + m, b(7) = P + D + 2 * L - m, b(8) = P + D + 2 * L + m;
      break;
  }
}

// Steps 4a to 4j: the gradient profile of element k from its file.
void read_gradient_profile(Quad& q, int k) {
  say("(5X,'Reading quadrupole field data from:    ',A80)", q.q_type(k));
  if (q.q_smooth(k) > 0) say("(5X,'field smoothing is applied')");
  const std::string name = trimmed(q.q_type(k));
  const int rows = static_cast<int>(q.q_gfield.extent(1));
  double* z = &q.q_gfield(1, 1, k);
  double* g = &q.q_gfield(1, 2, k);
  double* dg = &q.q_gfield(1, 3, k);
  const int n = read_profile(name, q.q_pos(k), z, g, rows, 20, 3);
  smooth_profile(z, g, n, q.q_smooth(k), temp_file.temp_buf.data());
  double z_peak = 0;
  const double peak = profile_peak(z, g, n, z_peak, "quadrupole", k, name);
  z_peak += q.q_pos(k);
  if (q.q_noscale(k)) q.q_grad(k) = peak;
  // The profile's magnitude, normalised to its peak.  With "Q_GRAD" it takes
  // the sign and size of -c G; with "Q_K" it peaks at +c, and the first
  // field call multiplies it by the gradient -p K M / c, so that the element
  // focuses as a plain quadrupole of the same "Q_K" whatever the sign of the
  // file's values.
  const bool from_k = set_q.q_from_k(k);
  const double s = from_k ? 1 / std::fabs(peak) : -q.q_grad(k) / std::fabs(peak);
  double integral = 0;
  for (int j = 0; j < n - 1; ++j) integral += std::fabs((g[j] + g[j + 1]) * s / 2) * (z[j + 1] - z[j]);
  for (int j = 0; j < n; ++j) g[j] = std::fabs(g[j]) * s * c_light;
  q.q_length(k) = std::fabs(integral / (peak * s));
  if (from_k) {
    say("(5X,'maximum gradient at                 ',1P,G12.4,' m')", z_peak);
  } else {
    say("(5X,'maximum gradient                    ',1P,G12.4,' T/m')", peak * s);
    say("(5X,'at                                  ',1P,G12.4,' m')", z_peak);
  }
  say("(5X,'effective length                    ',1P,G12.4,' m',/)", q.q_length(k));
  // dG/dz: centred differences inside, extrapolated at the two ends.
  double d_prev = (g[1] - g[0]) / (z[1] - z[0]);
  dg[0] = d_prev;
  for (int j = 1; j < n - 1; ++j) {
    const double d = (g[j + 1] - g[j]) / (z[j + 1] - z[j]);
    dg[j] = (d_prev + d) / 2;
    if (j == 1) dg[0] = d_prev - (d - d_prev) / 2;
    if (j == n - 2) dg[n - 1] = d + (d - d_prev) / 2;
    d_prev = d;
  }
  q.q_npts(k) = n;
  shift_profile(z, n, q.q_pos(k));
  q.q_bounds(1, k) = z[0];
  q.q_bounds(8, k) = z[n - 1];
}

}  // namespace

int q_model(std::string_view q_type) {
  const std::string t = entry_file_name(q_type, 100);
  if (has(t, "TR")) return 3;
  if (has(t, "DO")) return 2;
  if (has(t, "DATA")) return 4;
  if (has(t, "SK")) return 1;
  return 0;
}

void readq(int& k) {
  Quad& q = quad;
  // 1. Tilts.
  if (q.q_xrot(k) != 0 || q.q_yrot(k) != 0 || q.q_zrot(k) != 0) {
    q.q_rot(k) = true;
    q.q_cosx(k) = std::cos(q.q_xrot(k)), q.q_msinx(k) = -std::sin(q.q_xrot(k));
    q.q_cosy(k) = std::cos(q.q_yrot(k)), q.q_msiny(k) = -std::sin(q.q_yrot(k));
    q.q_cosz(k) = std::cos(q.q_zrot(k)), q.q_msinz(k) = -std::sin(q.q_zrot(k));
  } else {
    q.q_rot(k) = false;
  }
  // 2. Strength source.
  set_q.q_from_k(k) = q.q_k(k) != 0;
  set_q.q_from_grad(k) = q.q_k(k) == 0;
  // 3, 4. Model, description and field regions.
  const int typ = q.q_typ(k) = q_model(q.q_type(k));
  if (typ == 4) {
    read_gradient_profile(q, k);
  } else {
    say("(5X,A,I3,9X,'at = ',1P,G12.4,' m')", set_up_label[typ], k, q.q_pos(k));
    set_bounds(q, k);
  }
  // 5, 6. Strength; a magnet shorter than three bore radii is renormalised so
  // that its fringe function is 1 again at its centre.
  q.q_keff(k) = q.q_k(k);
  double g1 = q.q_grad(k);
  if (typ != 4) {
    if (q.q_bore(k) <= 0) {
      say("(A)", " Error: Bore radius is zero");
      say("(A)", " Program stops");
      exit_prog();
    }
    if (q.q_length(k) / q.q_bore(k) < 3) {
      const double F = 1 + std::exp(-2 * q.q_length(k) / q.q_bore(k));
      g1 = q.q_grad(k) * F;
      q.q_keff(k) = q.q_k(k) * F;
      say("(/,5X,'WARNING: fringe fields of quadrupole no.:  ',I3,' overlap',/,5X,"
          "'peak gradient renormalized.',/)",
          k);
      const double P = q.q_pos(k), L = q.q_length(k), D = q.q_dist(k);
      auto b = [&](int i) -> double& { return q.q_bounds(i, k); };
      if (typ <= 1) {
        b(2) = b(7) = P;
      } else if (typ == 2) {
        b(2) = b(3) = P - (D + L) / 2;
        b(4) = b(7) = P + (D + L) / 2;
      } else {
        b(2) = b(3) = P - D - 1.5 * L;
        b(6) = b(7) = P + D + 1.5 * L;
      }
      input.n_warn += 1;
    }
  }
  // 7. Multipoles.
  q.q_mult(k) = false;
  for (int n = 1; n <= 6; ++n)
    if (q.q_mult_a(n, k) != 0 || q.q_mult_b(n, k) != 0) q.q_mult(k) = true;
  // 8.
  q.q_geff(k) = -c_light * g1;
  // 9. Overlaps with the elements before it.
  QOverlap& o = q_overlap;
  o.q_overlap(k) = false;
  for (int i = 1; i < k; ++i) {
    if (ranges_overlap(q.q_bounds(1, i), q.q_bounds(8, i), q.q_bounds(1, k), q.q_bounds(8, k))) {
      say("(/,10X,'quadrupoles number: ',I3,' and ',I3,' overlap',/)", i, k);
      o.q_overlap(i) = true;
    }
  }
  field_search.quad_index.stale = true;
}

namespace {

// The fringe function f of a magnet of length lm at distance u from its
// centre, and its slope term h; see quad_magnet.
struct Fringe {
  double f, h;
};
inline Fringe fringe(double u, double lm, double bore) {
  const double e = std::exp(2 * (2 * u - lm) / bore);
  return {1 / (1 + e), (4 / bore) * e / ((1 + e) * (1 + e))};
}

enum class Region { full, entrance, exit };

// Adds one magnet of a doublet or triplet (signed gradient gm, length lm,
// centre zm) in the given region; its fringe exponent is limited to +-20.
inline void add_magnet(double xp, double yp, double zp, double gm, double lm, double zm, double bore,
                       Region r, double& bx, double& by, double& bz) {
  if (r == Region::full) {
    bx += yp * gm, by += xp * gm;
    return;
  }
  const double u = std::fabs(zp - zm);
  const double arg = 2 * (2 * u - lm) / bore;
  if (arg > 20) return;
  if (arg < -20) {
    bx += yp * gm, by += xp * gm;
    return;
  }
  const Fringe fr = fringe(u, lm, bore);
  bx += yp * gm * fr.f, by += xp * gm * fr.f;
  bz += (r == Region::entrance ? 1 : -1) * xp * yp * gm * fr.h;
}

inline void add_multipoles(const Quad& q, int k, double xp, double yp, double G, double& bx, double& by) {
  const double r2 = xp * xp + yp * yp;
  if (r2 <= 0) {
    bx += -q.q_mult_a(1, k) * G;
    by += q.q_mult_b(1, k) * G;
    return;
  }
  double phi;
  if (yp > 0)
    phi = half_pi - std::atan(xp / yp);
  else if (yp < 0)
    phi = half_pi - std::atan(xp / yp) + pi;
  else
    phi = xp > 0 ? 0 : pi;
  const double r = std::sqrt(r2);
  double s1 = 0, s2 = 0, rn = 1 / r;  // r^(n-2)
  for (int n = 1; n <= 6; ++n) {
    const double a = q.q_mult_a(n, k), b = q.q_mult_b(n, k);
    const double sn = std::sin(n * phi), cn = std::cos(n * phi);
    s1 += (a * sn + b * cn) * rn;
    s2 += (b * sn - a * cn) * rn;
    rn *= r;
  }
  bx += (xp * s2 - yp * s1) * G;
  by += (xp * s1 + yp * s2) * G;
}

// Step 2: the missing half of the strength, from the particle being pushed.
void complete_strength(Quad& q, int k) {
  SetQ& sq = set_q;
  const Vector& v = vector;
  const double p2 = v.yvec(4) * v.yvec(4) + v.yvec(5) * v.yvec(5) + v.yvec(6) * v.yvec(6);
  const double M = konstanten.table(v.iyvec(2), 1);
  const int typ = q.q_typ(k);
  if (sq.q_from_k(k)) {
    const double p = srt(p2, "Quad 1");
    q.q_geff(k) = -p * q.q_keff(k) * M;
    say("(5X,A,I3,5X,'= ',1P,G12.4,' T/m')", gradient_label[typ], k, p * q.q_k(k) * M / c_light);
    if (typ == 4) {
      const double f = q.q_geff(k) / c_light;
      for (int col = 2; col <= 3; ++col)
        for (long j = 1; j <= q.q_gfield.extent(1); ++j) q.q_gfield(j, col, k) *= f;
    }
    sq.q_from_k(k) = false;
  } else if (sq.q_from_grad(k)) {
    const double p = srt(p2, "Quad 2");
    q.q_k(k) = q.q_grad(k) * c_light / (p * M);
    say("(5X,A,I3,5X,'= ',1P,G12.4,' m^-2')", strength_label[typ], k, q.q_k(k));
    sq.q_from_grad(k) = false;
  }
}

// The field of element k at (x, y, z) when it covers the point.
bool quad_field(Quad& q, int k, double x, double y, double z, double& bx, double& by, double& bz) {
  const double dx = x - q.q_xoff(k), dy = y - q.q_yoff(k);
  double xp = dx, yp = dy, zp = z;
  const bool rot = q.q_rot(k);
  double c1 = 1, s1 = 0, c2 = 1, s2 = 0, c3 = 1, s3 = 0;
  if (rot) {
    c1 = q.q_cosx(k), s1 = -q.q_msinx(k);
    c2 = q.q_cosy(k), s2 = -q.q_msiny(k);
    c3 = q.q_cosz(k), s3 = -q.q_msinz(k);
    const double w = z - q.q_pos(k);
    const double x1 = c1 * dx - s1 * w, z1 = c1 * w + s1 * dx;
    const double y1 = c2 * dy - s2 * z1;
    zp = c2 * z1 + s2 * dy + q.q_pos(k);
    xp = c3 * x1 + s3 * y1;
    yp = -s3 * x1 + c3 * y1;
  }
  if (!(q.q_bounds(1, k) <= zp && zp <= q.q_bounds(8, k))) return false;
  if (set_q.q_from_k(k) || set_q.q_from_grad(k)) complete_strength(q, k);

  const double G = q.q_geff(k), bore = q.q_bore(k), L = q.q_length(k), D = q.q_dist(k), P = q.q_pos(k);
  auto b = [&](int i) { return q.q_bounds(i, k); };
  double fx = 0, fy = 0, fz = 0;
  switch (q.q_typ(k)) {
    case 0:
    case 1: {
      if (q.q_typ(k) == 0) {
        fx = yp * G, fy = xp * G;
        if (q.q_mult(k)) add_multipoles(q, k, xp, yp, G, fx, fy);
      } else {
        fx = xp * G, fy = -yp * G;
      }
      if (zp < b(2) || zp > b(7)) {
        const Fringe fr = fringe(std::fabs(zp - P), L, bore);
        const double side = zp < b(2) ? 1 : -1;
        fx *= fr.f, fy *= fr.f;
        // The longitudinal field that keeps the field curl-free, from the
        // slope of the fringe function: x y G' for the quadrupole and
        // (x^2 - y^2) G' / 2 for the skew quadrupole.
        fz = side * (q.q_typ(k) == 0 ? xp * yp : 0.5 * (xp * xp - yp * yp)) * G * fr.h;
      }
      break;
    }
    case 2: {
      const double z1 = P - (D + L) / 2, z2 = P + (D + L) / 2;
      if (zp < b(4)) {
        const Region r = zp < b(2) ? Region::entrance : zp > b(3) ? Region::exit : Region::full;
        add_magnet(xp, yp, zp, G, L, z1, bore, r, fx, fy, fz);
        if (zp > b(3)) add_magnet(xp, yp, zp, -G, L, z2, bore, Region::entrance, fx, fy, fz);
      } else {
        add_magnet(xp, yp, zp, -G, L, z2, bore, zp > b(7) ? Region::exit : Region::full, fx, fy, fz);
      }
      break;
    }
    case 3: {
      const double z1 = P - (D + 1.5 * L), z3 = P + (D + 1.5 * L);
      if (zp < b(4)) {
        const Region r = zp < b(2) ? Region::entrance : zp > b(3) ? Region::exit : Region::full;
        add_magnet(xp, yp, zp, G, L, z1, bore, r, fx, fy, fz);
        if (zp > b(3)) add_magnet(xp, yp, zp, -G, 2 * L, P, bore, Region::entrance, fx, fy, fz);
      } else if (zp < b(6)) {
        add_magnet(xp, yp, zp, -G, 2 * L, P, bore, zp > b(5) ? Region::exit : Region::full, fx, fy, fz);
        if (zp > b(5)) add_magnet(xp, yp, zp, G, L, z3, bore, Region::entrance, fx, fy, fz);
      } else {
        add_magnet(xp, yp, zp, G, L, z3, bore, zp > b(7) ? Region::exit : Region::full, fx, fy, fz);
      }
      break;
    }
    default: {
      // The measured profile, from the interval found last.
      const long rows = q.q_gfield.extent(1);
      const double* zc = &q.q_gfield(1, 1, k);
      const int n = q.q_npts(k);
      const int j = profile_interval(zc, n, zp, field_search.q_i_old(k));
      const double t = (zp - zc[j - 1]) / (zc[j] - zc[j - 1]);
      const double* p = zc + (j - 1);
      const double g = (1 - t) * p[rows] + t * p[rows + 1];
      const double dg = (1 - t) * p[2 * rows] + t * p[2 * rows + 1];
      fx = yp * g, fy = xp * g, fz = xp * yp * dg;
      if (q.q_mult(k)) add_multipoles(q, k, xp, yp, G, fx, fy);
      break;
    }
  }
  if (rot) {
    const double bxa = c3 * fx - s3 * fy, bya = s3 * fx + c3 * fy;
    const double bz1 = c2 * fz - s2 * bya;
    fy = c2 * bya + s2 * fz;
    fx = c1 * bxa + s1 * bz1;
    fz = c1 * bz1 - s1 * bxa;
  }
  bx = fx, by = fy, bz = fz;
  return true;
}

// The z range of element k and whether it is tilted.
bool quad_range(const Quad& q, int k, double& lo, double& hi) {
  lo = q.q_bounds(1, k);
  hi = q.q_bounds(8, k);
  return q.q_rot(k);
}

ZIndex& quad_index() {
  ZIndex& ix = field_search.quad_index;
  const Quad& q = quad;
  if (ix.stale) build_z_index(ix, q.n_quad, [&](int k, double& lo, double& hi) { return quad_range(q, k, lo, hi); });
  return ix;
}

// The strength of element k is still to be completed from a particle.
bool strength_pending(int k) { return set_q.q_from_k(k) || set_q.q_from_grad(k); }

}  // namespace

void getq(double x, double y, double z, double& bx, double& by, double& bz, int& iq) {
  Quad& q = quad;
  ZIndex& ix = quad_index();
  covering_field(
      z_candidates(ix, z), [&](int k, double& fx, double& fy, double& fz) { return quad_field(q, k, x, y, z, fx, fy, fz); },
      [](int k) { return q_overlap.q_overlap(k); }, bx, by, bz, iq);
}

bool quad_pending() {
  for (int k = 1; k <= quad.n_quad; ++k)
    if (strength_pending(k)) return true;
  return false;
}

bool getq_lanes(int n, const double* x, const double* y, const double* z, double* bx, double* by, double* bz,
                int* iq) {
  Quad& q = quad;
  const ZIndex& ix = quad_index();
  const int k = n > 0 ? block_element(ix, n, z, [&](int e, double& lo, double& hi) { return quad_range(q, e, lo, hi); })
                      : 0;
  if (k == 0) {
    for (int i = 0; i < n; ++i) iq[i] = 0;
    return true;
  }
  if (k < 0 || q_overlap.q_overlap(k)) {
    // Searched point by point; a strength to complete needs the particle.
    for (int i = 0; i < n; ++i) {
      const Candidates c = z_candidates(ix, z[i]);
      for (const int* e = c.begin; e != c.end; ++e)
        if (strength_pending(*e)) return false;
    }
    for (int i = 0; i < n; ++i) getq(x[i], y[i], z[i], bx[i], by[i], bz[i], iq[i]);
    return true;
  }
  if (strength_pending(k)) return false;
  for (int i = 0; i < n; ++i) iq[i] = k;
  // One untilted element holds every point.  A plain or skew quadrupole
  // without multipoles whose points all lie between its fringe regions has
  // the linear field alone.
  const int typ = q.q_typ(k);
  bool inner = (typ == 0 && !q.q_mult(k)) || typ == 1;
  const double b2 = q.q_bounds(2, k), b7 = q.q_bounds(7, k);
  for (int i = 0; i < n && inner; ++i) inner = !(z[i] < b2 || z[i] > b7);
  if (!inner) {
    for (int i = 0; i < n; ++i) quad_field(q, k, x[i], y[i], z[i], bx[i], by[i], bz[i]);
    return true;
  }
  const double G = q.q_geff(k), xo = q.q_xoff(k), yo = q.q_yoff(k);
  on_lanes([&]() __attribute__((always_inline)) {
    constexpr int B = block_lanes;
    alignas(64) double u[B], v[B];
    const double G_ = G, xo_ = xo, yo_ = yo;
    for (int i = 0; i < n; ++i) u[i] = x[i] - xo_, v[i] = y[i] - yo_;
    if (typ == 0)
      for (int i = 0; i < n; ++i) bx[i] = v[i] * G_, by[i] = u[i] * G_, bz[i] = 0;
    else
      for (int i = 0; i < n; ++i) bx[i] = u[i] * G_, by[i] = -v[i] * G_, bz[i] = 0;
  });
  return true;
}

}  // namespace vorix
