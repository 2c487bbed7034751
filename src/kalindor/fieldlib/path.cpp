#include "kalindor/fieldlib/path.h"

#include <cmath>
#include <cstdio>

#include "fortio/array.h"
#include "kalindor/core/constants.h"
#include "kalindor/core/trig.h"
#include "kalindor/motion/geometry.h"
#include "kalindor/motion/push.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/fieldlib/fldlib.h"

namespace kalindor {
namespace {

// Turns below this angle take the small-angle coefficients (rad).
constexpr double small_turn = 2.45e-8;
// A reference particle this close to a boundary (m of path) stands on it.
constexpr double on_boundary = 1e-9;

// The boundary points of the reference particle as fbpts returns them, with
// room for the particle's own point among them; the table is made once and
// reused by every path.
fortio::Array<double, 2>& boundary_points() {
  static fortio::Array<double, 2> points;
  if (!points.allocated()) points.allocate({1, 7}, {1, maxpth});
  return points;
}

[[noreturn]] void path_failed() {
  std::printf(" path: there is something wrong\n");
  std::fflush(stdout);
  throw ProgramStop{1};
}

// The segment table's values of segment i as pthseg takes them.
void coefficients(int i, double s, double* c) {
  const auto& p = pthcom;
  const double segment[4] = {p.seg(1, i), p.seg(2, i), p.seg(3, i), p.seg(4, i)};
  pthseg(s, segment, c, p.straight(i), p.small(i));
}

// Divides every segment between the n points (direction angles phi) that
// turns by more than three quarters of a turn, or within a milliradian of
// half a turn, into equal pieces of at most a quarter turn, as far as the tables have room; k, the reference
// particle's point, keeps its place.  The pieces' positions follow from the
// segment geometry as every other point's.  first(i) and last(i) are the
// points that bound the arc of which segment i is a piece (i and i + 1 for a
// segment not divided), so that its pieces take one curvature.
void divide_long_arcs(fortio::FixedArray<double, 1, maxpts>& phi, int& k, int& n,
                      fortio::FixedArray<int, 1, maxpts>& first, fortio::FixedArray<int, 1, maxpts>& last) {
  auto& p = pthcom;
  int pieces[maxpts] = {};
  int room = maxpts - n, added = 0;
  for (int i = 1; i < n; ++i) {
    const double turn = std::fabs(phi(i + 1) - phi(i));
    pieces[i] = 1;
    // An arc of half a turn has opposite tangents at its ends, so that the
    // chord between them (across both) is no sum of the two: the segment
    // geometry divides by the sine of its turn.  Near half a turn it is
    // divided as well.
    if (!(turn > 3 * half_pi) && !(std::fabs(turn - pi) < 1e-3)) continue;
    const int want = static_cast<int>(std::fmin(std::ceil(turn / half_pi), 1.0 + room));
    pieces[i] = want;
    room -= want - 1;
    added += want - 1;
  }
  for (int i = 1; i < n + added; ++i) {
    first(i) = i;
    last(i) = i + 1;
  }
  if (added == 0) return;
  // From the last point backwards, so that no point is overwritten before
  // it is moved.
  int to = n + added;
  double s_b = 0, phi_b = 0;  // point i+1 as it was before it moved
  for (int i = n; i >= 1; --i) {
    const double s_a = p.s(i), phi_a = phi(i);
    if (i < n && pieces[i] > 1) {
      const int m = pieces[i];
      // Segments to - m + 1 .. to, from point i's new place to point i + 1's.
      for (int j = to - m + 1; j <= to; ++j) {
        first(j) = to - m + 1;
        last(j) = to + 1;
      }
      for (int j = m - 1; j >= 1; --j, --to) {
        p.s(to) = s_a + (s_b - s_a) * j / m;
        phi(to) = phi_a + (phi_b - phi_a) * j / m;
        p.tng(1, to) = trig::cos(phi(to));
        p.tng(2, to) = trig::sin(phi(to));
      }
    }
    p.s(to) = p.s(i);
    phi(to) = phi(i);
    for (int j = 1; j <= 2; ++j) {
      p.tng(j, to) = p.tng(j, i);
      p.pos(j, to) = p.pos(j, i);
    }
    if (i == k) k = to;
    --to;
    s_b = s_a;
    phi_b = phi_a;
  }
  n += added;
}

}  // namespace

void setpth(const double* particle, int region, int nb, double ct) {
  const int iparticle[2] = {region, placed_turns(region, particle)};
  setpth(particle, iparticle, nb, ct);
}

void setpth(const double* particle, const int* iparticle, int nb, double ct) {
  auto& p = pthcom;
  // 1. Origin, frame and the reference particle's motion.
  p.x0 = particle[0];
  p.y0 = particle[1];
  p.phi0 = particle[4];
  const double c = trig::cos(p.phi0), sn = trig::sin(p.phi0);
  p.rot = {c, -sn, sn, c};
  const double mom = particle[3];
  p.gamma = std::sqrt(mom * mom + 1);
  const double beta = mom / p.gamma;
  p.betac = beta * clight;
  p.t0 = ct / clight;
  p.s0 = 0;
  p.frame = true;

  // 2. The reference state tracked to every field boundary.
  const double ref[7] = {p.x0, p.y0, 0, mom, p.phi0, 0, particle[6]};
  const int iref[2] = {iparticle[0], iparticle[1]};
  auto& pts = boundary_points();
  int n = nb;
  if (n > 0) fbpts(ref, iref, ct, pts, 1);

  // 3. The nearest boundary and the shortest distance between boundaries.
  int k = 0;
  double best = 0;
  for (int i = 1; i <= n; ++i) {
    const double d = std::fabs(ct - pts(7, i));
    if (k == 0 || d < best) {
      k = i;
      best = d;
    }
  }
  // Boundaries that the reference particle crosses at one time (far from
  // the path, where the boundary lines of a bend meet) are one place of the
  // path: the shortest distance is taken between distinct places.
  double sstpma = 1e300;
  for (int i = 1; i < n; ++i) {
    const double d = beta * (pts(7, i + 1) - pts(7, i));
    if (d > 0) sstpma = std::fmin(sstpma, d);
  }

  // 4. The reference particle becomes a point of its own unless it stands on
  // a boundary: behind the last point passed at or before ct.
  if (k == 0 || beta * best >= on_boundary) {
    int at = 1;
    for (int i = 1; i <= n; ++i)
      if (pts(7, i) <= ct) at = i + 1;
    for (int i = n; i >= at; --i)
      for (int j = 1; j <= 7; ++j) pts(j, i + 1) = pts(j, i);
    for (int j = 0; j < 6; ++j) pts(j + 1, at) = ref[j];
    pts(7, at) = ct;
    k = at;
    ++n;
  }

  // 5. Every point in the path frame; angles stay continuous, so the
  // differences of step 6 are the true turns.
  fortio::FixedArray<double, 1, maxpts> phi{};
  for (int i = 1; i <= n; ++i) {
    const double dx = pts(1, i) - p.x0, dy = pts(2, i) - p.y0;
    p.pos(1, i) = p.rot[0] * dx + p.rot[2] * dy;
    p.pos(2, i) = p.rot[1] * dx + p.rot[3] * dy;
    phi(i) = pts(5, i) - p.phi0;
    p.s(i) = beta * pts(7, i) - beta * ct;
    p.tng(1, i) = trig::cos(phi(i));
    p.tng(2, i) = trig::sin(phi(i));
  }
  // Points at one path coordinate are merged into the last of them, the
  // state after every crossing there: no segment has zero length.
  int m = 1, km = 1;
  for (int i = 2; i <= n; ++i) {
    if (p.s(i) > p.s(m)) ++m;
    if (i == k) km = m;
    if (m == i) continue;
    p.s(m) = p.s(i);
    phi(m) = phi(i);
    for (int j = 1; j <= 2; ++j) {
      p.tng(j, m) = p.tng(j, i);
      p.pos(j, m) = p.pos(j, i);
    }
  }
  k = km;
  n = m;
  fortio::FixedArray<int, 1, maxpts> first{}, last{};
  divide_long_arcs(phi, k, n, first, last);
  p.k = k;
  p.n = n;

  // 6. Segments: straight, small-angle or circular arcs.
  for (int i = 1; i < n; ++i) {
    const double len = p.s(i + 1) - p.s(i);
    const int a = first(i), b = last(i);
    const double kappa = std::fabs(phi(b) - phi(a)) / (p.s(b) - p.s(a));
    p.seg(1, i) = p.s(i);
    p.seg(2, i) = p.s(i + 1);
    p.seg(3, i) = kappa;
    p.seg(4, i) = 0;
    p.straight(i) = kappa == 0;
    p.small(i) = false;
    if (!p.straight(i)) {
      p.small(i) = kappa * len < small_turn;
      if (!p.small(i)) p.seg(4, i) = 1 / trig::sin(kappa * len);
    }
  }

  // 7. Positions from the segment geometry outwards from point k, so that
  // the path is continuous.
  double cf[8];
  for (int i = k + 1; i <= n; ++i) {
    coefficients(i - 1, p.s(i), cf);
    for (int j = 1; j <= 2; ++j) p.pos(j, i) = p.pos(j, i - 1) + cf[0] * p.tng(j, i - 1) + cf[1] * p.tng(j, i);
  }
  for (int i = k - 1; i >= 1; --i) {
    coefficients(i, p.s(i), cf);
    for (int j = 1; j <= 2; ++j) p.pos(j, i) = p.pos(j, i + 1) + cf[2] * p.tng(j, i) + cf[3] * p.tng(j, i + 1);
  }

  // 8. Search table over 99 equal slices of [s_1, s_n].
  for (int j = 1; j <= maxlat; ++j) p.start(j) = 1;
  p.start(maxlat) = n;
  if (n > 1) {
    const double span = p.s(n) - p.s(1);
    // The slice of a predecessor within rounding of s_n is the last one.
    for (int i = 2; i <= n; ++i) {
      const double slice = std::fmin(98, std::floor(99 * (p.s(i - 1) - p.s(1)) / span));
      p.start(static_cast<int>(slice) + 2) = i;
    }
    for (int j = 2; j <= 99; ++j) p.start(j) = std::max(p.start(j), p.start(j - 1));
  }

  // 9. The path's extent for the field library.
  finit("Slow", std::fmin(p.s(1), p.s(k)) - 1);
  finit("Shigh", p.s(k) + 1);
  finit("sstpma", sstpma);
  finit("Rintma", (p.s(n) - p.s(1)) * 0.5);
}

void pthseg(double s, const double* segment, double* c, bool straight, bool small) {
  const double u = s - segment[0], w = segment[1] - s, len = segment[1] - segment[0];
  if (straight) {
    const double v[8] = {u, 0, 0, -w, 1, 0, 0, 0};
    for (int j = 0; j < 8; ++j) c[j] = v[j];
  } else if (small) {
    const double a = u * u / (2 * len), b = w * w / (2 * len);
    const double v[8] = {u - a, a, -b, -w + b, 1 - u / len, u / len, -1 / len, 1 / len};
    for (int j = 0; j < 8; ++j) c[j] = v[j];
  } else {
    const double kappa = segment[2], sinv = segment[3];
    const double f = 2 * sinv / kappa;
    const double hu = trig::sin(kappa * u / 2), hw = trig::sin(kappa * w / 2);
    c[0] = f * hu * trig::sin(kappa * (len - u / 2));
    c[1] = f * hu * hu;
    c[2] = -f * hw * hw;
    c[3] = -f * hw * trig::sin(kappa * (len - w / 2));
    const trig::SinCos tw = trig::sincos(kappa * w), tu = trig::sincos(kappa * u);
    c[4] = sinv * tw.s;
    c[5] = sinv * tu.s;
    c[6] = -kappa * sinv * tw.c;
    c[7] = kappa * sinv * tu.c;
  }
}

void path(double s, int /*level*/, PathRecord& record) {
  const auto& p = pthcom;
  record.fill(0);
  record[0] = (s - p.s0) / p.betac + (p.frame ? 0 : p.t0);
  record[1] = p.gamma;
  const int n = p.n;
  if (s <= p.s(1)) {
    // Straight continuation behind the first point.
    for (int j = 0; j < 2; ++j) {
      record[2 + j] = p.pos(j + 1, 1) + (s - p.s(1)) * p.tng(j + 1, 1);
      record[5 + j] = p.tng(j + 1, 1);
    }
    return;
  }
  if (s >= p.s(n)) {
    for (int j = 0; j < 2; ++j) {
      record[2 + j] = p.pos(j + 1, n) + (s - p.s(n)) * p.tng(j + 1, n);
      record[5 + j] = p.tng(j + 1, n);
    }
    return;
  }
  // Only a number inside (s_1, s_n) comes here; anything else is a fault of
  // the caller's table.
  if (!(s > p.s(1) && s < p.s(n))) path_failed();
  int j = p.start(static_cast<int>(std::floor(99 * (s - p.s(1)) / (p.s(n) - p.s(1)))) + 1);
  while (j < n && p.s(j) <= s) ++j;
  const int i = j - 1;
  if (i < 1 || !(p.s(i) <= s && s <= p.s(i + 1))) path_failed();
  // Segments behind the reference point are laid out from their end point.
  const bool from_end = i < p.k;
  const int at = from_end ? i + 1 : i;
  if (p.straight(i)) {
    for (int m = 0; m < 2; ++m) {
      record[2 + m] = p.pos(m + 1, at) + (s - p.s(at)) * p.tng(m + 1, i);
      record[5 + m] = p.tng(m + 1, i);
    }
    return;
  }
  double cf[8];
  coefficients(i, s, cf);
  const double ca = from_end ? cf[2] : cf[0], cb = from_end ? cf[3] : cf[1];
  for (int m = 0; m < 2; ++m) {
    const double ta = p.tng(m + 1, i), tb = p.tng(m + 1, i + 1);
    record[2 + m] = p.pos(m + 1, at) + ca * ta + cb * tb;
    record[5 + m] = cf[4] * ta + cf[5] * tb;
    record[8 + m] = cf[6] * ta + cf[7] * tb;
  }
}

void pthptc(double x, double y, double z, double phi, double theta, double ct, double* r, double* n,
            double& t) {
  const auto& p = pthcom;
  double angle = phi;
  if (p.frame) {
    const double dx = x - p.x0, dy = y - p.y0;
    r[0] = p.rot[0] * dx + p.rot[2] * dy;
    r[1] = p.rot[1] * dx + p.rot[3] * dy;
    angle = phi - p.phi0;
    t = ct / clight - p.t0;
  } else {
    r[0] = x;
    r[1] = y;
    t = ct / clight;
  }
  r[2] = z;
  if (theta != 0) {
    n[0] = trig::cos(angle) * trig::cos(theta);
    n[1] = trig::sin(angle) * trig::cos(theta);
    n[2] = trig::sin(theta);
  } else {
    n[0] = trig::cos(angle);
    n[1] = trig::sin(angle);
    n[2] = 0;
  }
}

void pthrot(double* v) {
  const auto& p = pthcom;
  if (!p.frame) return;
  const double c = trig::cos(p.phi0), sn = trig::sin(p.phi0);
  const double a = v[0], b = v[1];
  v[0] = c * a - sn * b;
  v[1] = sn * a + c * b;
}

void pthpts(PathPoints& list, int& count) {
  const auto& p = pthcom;
  const auto tau = [&](double s) { return clight * ((s - p.s0) / p.betac + (p.frame ? 0 : p.t0)); };
  const auto put = [&](int r, double s, double x, double y, double kappa) {
    list(1, r) = tau(s);
    list(2, r) = x;
    list(3, r) = y;
    list(4, r) = kappa;
  };
  count = 0;
  if (p.n < 1) return;
  if (p.s(1) < p.s0)
    put(++count, p.s(1) - 10, p.pos(1, 1) - 10 * p.tng(1, 1), p.pos(2, 1) - 10 * p.tng(2, 1), 0);
  put(++count, p.s(1), p.pos(1, 1), p.pos(2, 1), 0);
  double current = 0;
  for (int i = 1; i < p.n; ++i) {
    const double kappa = p.seg(3, i);
    if (std::fabs(kappa - current) > 1e-12 * std::fmax(kappa, current)) {
      list(4, count) = kappa;
      put(++count, p.s(i + 1), p.pos(1, i + 1), p.pos(2, i + 1), 0);
      current = kappa;
    } else {
      put(count, p.s(i + 1), p.pos(1, i + 1), p.pos(2, i + 1), list(4, count));
    }
  }
  if (current == 0) --count;
  if (count > 0) list(4, count) = 0;
}

}  // namespace kalindor
