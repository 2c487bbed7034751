/*
 * Builds the field boundaries of the reference path in latcom and finds where and when particles
 * meet them. After latini empties the lattice, position appends boundaries one by one, each placed
 * from the record before it; inila2 then checks their order, assigns particle regions where needed
 * and fills the segment table and the first particle's crossing times. Region r ends at boundary
 * r, so a particle past the last boundary has region nfb + 1. The duty functions use these regions
 * to find the next flagged boundary ahead of the bunch and the span of arrival times there.
 */
#include "kalindor/motion/geometry.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "fortio/format.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/invtrig.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/core/trig.h"
#include "kalindor/motion/push.h"

namespace kalindor {

namespace {

// Zero counts as given; only the exact marker undefined_real means absent.
bool given(double v) { return v != undefined_real; }

struct Vec {
  double x, y;
};
Vec turned(Vec v, double a) {
  return {trig::cos(a) * v.x - trig::sin(a) * v.y, trig::sin(a) * v.x + trig::cos(a) * v.y};
}
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

// The radius r belongs to the region that ends at boundary k, 0 when it is straight. The path
// tangent t and the line's normal n differ when the boundary is tilted.
void set_record(int k, Vec p, Vec t, Vec n, double s, double r) {
  auto& b = latcom.fbd;
  b(1, k) = p.x;
  b(2, k) = p.y;
  b(3, k) = t.x;
  b(4, k) = t.y;
  b(5, k) = n.x;
  b(6, k) = n.y;
  b(7, k) = s;
  b(8, k) = r;
}

// Path length along the circle of radius r from p with tangent t to the
// first point where it meets the line q . n = rho; NaN when it never does.
double arc_to_line(Vec p, Vec t, double r, Vec n, double rho) {
  const double e = dot(p, n) - rho;
  // Sine of the angle from n to the path tangent where the circle meets the line; beyond 1 in size
  // the line misses the circle.
  const double sig = e / r + (n.x * t.y - n.y * t.x);
  if (!(sig * sig <= 1)) return std::numeric_limits<double>::quiet_NaN();
  const double q = std::sqrt(1 - sig * sig);
  double best = std::numeric_limits<double>::infinity();
  // The two tangents with that sine are the two crossings. Each turn from t becomes a forward
  // length, with a whole circumference added when it is negative, and the shorter one wins.
  for (double sgn : {1.0, -1.0}) {
    const Vec d{sgn * q * n.x - sig * n.y, sgn * q * n.y + sig * n.x};
    const double a = trig::atan2(t.x * d.y - t.y * d.x, dot(t, d));
    double len = -a * r;
    if (len < 0) len += 2 * pi * std::fabs(r);
    if (len < best) best = len;
  }
  return best;
}

[[noreturn]] void search_failed(const char* which, int number, int k) {
  std::printf(" %s\n", which);
  fortio::write(stdout, "(' particle',I9,' does not reach field boundary',I4,2X,A)", number, k,
                marker_name(k));
  std::fflush(stdout);
  throw ProgramStop{1};
}

}  // namespace

std::string marker_name(int k) {
  const std::string& m = latnam.marker[k];
  return m.substr(0, m.find(' '));
}

// Only the counts and the flag are reset; a false lvalid makes the next inila2 assign every
// particle's region afresh.
void latini(int& error) {
  latcom.nfb = 0;
  latcom.nila = 0;
  latcom.nrla = 0;
  latcom.lvalid = false;
  error = 0;
}

void position(double r, const std::array<double, 4>& values, const std::string& marker, bool duty,
              int& error) {
  error = 0;
  if (latcom.nfb >= maxlat) {
    fimsg("error in position: increase maxlat (latcom)");
    error = 1;
    return;
  }
  const int k = ++latcom.nfb;
  latnam.marker[k] = marker;
  latcom.duty[k] = duty;
  const double rho = values[0], psi = values[1], ds = values[2], dpsi = values[3];
  if (!given(rho) && !given(ds)) {
    fimsg(k == 1 ? "error in position: first field boundary" : "error in position");
    inperr("a position needs rho or delta_s, before");
    error = 1;
    return;
  }
  if (k == 1) {
    const Vec n = given(psi)    ? Vec{trig::cos(psi), trig::sin(psi)}
                  : given(dpsi) ? Vec{trig::cos(dpsi), trig::sin(dpsi)}
                                : Vec{1, 0};
    // The path starts along the x axis, where the line q . n = rho is crossed at x = rho / n.x:
    // rho 0.5 with psi at 60 degrees gives 1. That x is also the path length.
    const double s1 = given(ds) ? ds : rho / n.x;
    set_record(k, {s1, 0}, {1, 0}, n, s1, r);
    return;
  }
  const auto& b = latcom.fbd;
  const Vec p{b(1, k - 1), b(2, k - 1)};
  const Vec t{b(3, k - 1), b(4, k - 1)};
  const double s = b(7, k - 1);
  // The boundary's normal: absolute, or the tangent turned by delta_psi.
  auto normal = [&](Vec tangent) {
    return given(psi) ? Vec{trig::cos(psi), trig::sin(psi)} : given(dpsi) ? turned(tangent, dpsi) : tangent;
  };
  if (r == 0) {
    const Vec n = normal(t);
    // On a straight, delta_s takes precedence over rho. A step that is zero or negative is
    // accepted here and rejected later by inila2.
    const double step = given(ds) ? ds : (rho - dot(p, n)) / dot(t, n);
    set_record(k, {p.x + step * t.x, p.y + step * t.y}, t, n, s + step, 0);
    return;
  }
  double step;
  // In a bend, rho and psi together take precedence over delta_s; with either one absent the arc
  // length must come from delta_s.
  if (!given(rho) || !given(psi)) {
    if (!given(ds)) {
      fimsg("error in position, arc definition");
      inperr("the exit of a bend needs delta_s, or rho and psi, before");
      error = 1;
      return;
    }
    if (ds < 0) {
      fimsg("error in position, relative arc definition");
      badkey("delta_s");
      error = 1;
      return;
    }
    step = ds;
  } else {
    step = arc_to_line(p, t, r, {trig::cos(psi), trig::sin(psi)}, rho);
    if (std::isnan(step)) {
      fimsg("error in position, absolute arc definition");
      inperr("the bend's arc never meets the line of rho and psi given before");
      error = 1;
      return;
    }
  }
  const double a = -step / r;  // turning angle, clockwise for r > 0
  const Vec tn = turned(t, a);
  // Positive for either sign of r. With r = 1 and step = pi/2, a is -pi/2 and the chord 1.414
  // points 45 degrees to the right of t, ending 1 ahead and 1 to the right.
  const double chord = -2 * r * trig::sin(a / 2);
  const Vec cd = turned(t, a / 2);
  set_record(k, {p.x + chord * cd.x, p.y + chord * cd.y}, tn, normal(tn), s + step, r);
}

void inila2(int& error) {
  error = 0;
  auto& b = latcom.fbd;
  const int n = latcom.nfb;
  for (int k = 2; k <= n; ++k) {
    if (b(7, k) <= b(7, k - 1)) {
      fimsg("error in inila2: non positive distance between fbs");
      finote("boundary " + std::to_string(k) + " of the lattice is not ahead of the one before it; last word read",
             lastpl());
      error = 1;
      return;
    }
  }
  // Regions already assigned for a valid lattice are kept, since tracking carries them along with
  // the turns.
  if (!ptccom.regions_assigned || !latcom.lvalid) {
    for (int i = 1; i <= ptccom.npart; ++i) {
      const double* y = &ptccom.xph(1, i);
      // Counts the boundaries passed in order and stops at the first one still ahead, so a
      // particle ahead of boundary 1 gets region 1.
      int region = 1;
      for (int k = 1; k <= n; ++k) {
        // The exit line of a bend of more than half a turn also crosses its
        // first part: a particle there has not passed the exit.
        if ((b(1, k) - y[0]) * b(5, k) + (b(2, k) - y[1]) * b(6, k) > 0 || placed_short_of_exit(k, y)) break;
        ++region;
      }
      ptccom.iph(1, i) = region;
      ptccom.iph(2, i) = placed_turns(region, y);
    }
    ptccom.regions_assigned = true;
    latcom.lvalid = true;
  }

  // Segment table: the boundary records where the curvature of the path changes.
  auto add_segment = [&](int m, int k) {
    for (int j = 1; j <= 8; ++j) latcom.fbs(j, m) = b(j, k);
  };
  // The table opens with the entrance and exit of the first bend; later boundaries enter only
  // where the radius changes, or at the end if the last region is a bend. With radii 0, 5, 0, 0 at
  // boundaries 2 to 5 it holds boundaries 2 and 3.
  int m = 0;
  for (int k = 2; k <= n; ++k) {
    if (m == 0) {
      if (b(8, k) != 0) {
        add_segment(++m, k - 1);
        add_segment(++m, k);
      }
    } else if (k < n ? b(8, k) != b(8, k + 1) : b(8, k) != 0) {
      add_segment(++m, k);
    }
  }
  if (m == 0) add_segment(++m, 1);
  latcom.nseg = m;
  for (int j = 1; j < m; ++j) {
    latcom.crv(1, j) = latcom.fbs(7, j);
    // A record carries the radius of the stretch before it, so the radius that applies from
    // segment point j onward is read from j + 1. After the last point the path is straight.
    latcom.crv(2, j) = latcom.fbs(8, j + 1);
  }
  latcom.crv(1, m) = latcom.fbs(7, m);
  latcom.crv(2, m) = 0;

  pshcom.warned_free = false;
  if (ptccom.npart < 1) return;
  fortio::Array<double, 2> points({1, 7}, {1, maxlat});
  fbpts(&ptccom.xph(1, 1), &ptccom.iph(1, 1), ptccom.ctptcl, points, 1);
  for (int k = 1; k <= n; ++k) latcom.ctfb(k) = points(7, k);
}

// Starting in region 3 of a lattice with 5 boundaries, the forward pass fills points 3, 4, 5 and
// the backward pass 2, 1. Both start from the same particle state, and a boundary that cannot be
// reached stops the program.
void fbpts(const double* particle, const int* iparticle, double ct, fortio::Array<double, 2>& points,
           int number) {
  const int n = latcom.nfb;
  const int f = iparticle[0];
  int turns = iparticle[1];
  double y[6];
  auto store = [&](int k, double t) {
    for (int j = 0; j < 6; ++j) points(j + 1, k) = y[j];
    points(7, k) = t;
  };
  // Forward across every boundary from the particle's region on ...
  for (int j = 0; j < 6; ++j) y[j] = particle[j];
  int r = f;
  double t = ct;
  bool crossed = false;
  while (r <= n) {
    const int r0 = r;
    if (trkone_search(y, r, turns, crossed, t, t + 1e300) == Advance::unreachable)
      search_failed("error in fbpts (1)", number, r0);
    if (r != r0 + 1) search_failed("error in fbpts (1)", number, r0);
    store(r0, t);
  }
  // ... and backward across every boundary below it.
  for (int j = 0; j < 6; ++j) y[j] = particle[j];
  r = f;
  turns = iparticle[1];
  t = ct;
  crossed = false;
  while (r > 1) {
    const int r0 = r;
    if (trkone_search(y, r, turns, crossed, t, t - 1e300) == Advance::unreachable)
      search_failed("error in fbpts (2)", number, r0 - 1);
    if (r != r0 - 1) search_failed("error in fbpts (2)", number, r0 - 1);
    store(r0 - 1, t);
  }
  // Replaces the momentum by the signed bend radius at that momentum: 10 at 1.01 times pref
  // becomes 10.1, and a straight gives 0.
  for (int k = 1; k <= n; ++k) points(4, k) = latcom.fbd(8, k) * points(4, k) / ptccom.pref;
}

void thnmap(int k, int& found, double* matrix, double* geometry) {
  found = 0;
  if (k < 1 || k > latcom.nfb) return;
  if (latcom.elm(1, k) != 0 || latcom.elm(2, k) != 1) return;
  // elm(4, k) is where element k's reals end in rla, so they start just after the end of element k
  // - 1. Ends of 20 and 36 leave exactly 16, rla(21) to rla(36).
  const int start = k == 1 ? 0 : latcom.elm(4, k - 1);
  // An element with fewer than 16 private reals carries no matrix.
  if (start < 0 || latcom.elm(4, k) - start < 16 || start + 16 > rlalen) return;
  found = 1;
  for (int j = 0; j < 4; ++j) geometry[j] = latcom.fbd(j + 1, k);
  for (int j = 0; j < 16; ++j) matrix[j] = latcom.rla(start + 1 + j);
}

// Scanning downward lets each entry inherit the nearest flagged boundary at or after it. With
// flags at 2 and 5, next is 2 for regions 1 and 2 and 5 for regions 3 to 5, and last is 5.
DutyTable duty_table() {
  DutyTable d;
  for (int j = latcom.nfb; j >= 1; --j) {
    d.next[j] = latcom.duty[j] ? j : d.next[j + 1];
    if (latcom.duty[j] && d.last == 0) d.last = j;
  }
  return d;
}

// Both results accumulate, so the caller sets them to 0 first; next stays 0 when no particle has a
// flagged boundary ahead.
void duty_first(const DutyTable& d, const fortio::Array<int, 2>& iph, int n, int& highest, int& next) {
  for (int i = 1; i <= n; ++i) {
    const int r = iph(1, i);
    if (r > highest) highest = r;
    if (r >= 1 && r <= d.last && (next == 0 || d.next[r] < next)) next = d.next[r];
  }
}

// Only particles whose next flagged boundary is the chosen one count. A failed arrival sets error
// but the others are still timed, and t1 and t2 only widen.
void duty_times(const DutyTable& d, const fortio::Array<double, 2>& xph, const fortio::Array<int, 2>& iph, double ct,
                int n, int next, bool report, double& t1, double& t2, int& error) {
  for (int i = 1; i <= n; ++i) {
    const int r = iph(1, i);
    if (r < 1 || r > d.last || d.next[r] != next) continue;
    double ta = 0;
    int f = 0;
    dutarr(xph, iph, ct, i, next, ta, f, report);
    if (f != 1) {
      error = 1;
      continue;
    }
    if (ta < t1) t1 = ta;
    if (ta > t2) t2 = ta;
  }
}

void dutfnd(int& next, int& found, double& ct_first, double& ct_last, int& highest, int& error) {
  error = 0;
  found = 0;
  const DutyTable d = duty_table();
  if (d.last == 0) return;
  int e = 0, m = 0;
  duty_first(d, ptccom.iph, ptccom.npart, m, e);
  if (e == 0) return;
  // The inverted infinite range is replaced by the first arrival; if it survives, duty_found sees
  // t1 > t2 and leaves its outputs as they were.
  double t1 = std::numeric_limits<double>::infinity(), t2 = -t1;
  duty_times(d, ptccom.xph, ptccom.iph, ptccom.ctptcl, ptccom.npart, e, true, t1, t2, error);
  duty_found(e, m, t1, t2, next, found, ct_first, ct_last, highest);
}

void duty_found(int e, int m, double t1, double t2, int& next, int& found, double& ct_first, double& ct_last,
                int& highest) {
  if (t1 > t2) return;  // no particle reaches it
  found = 1;
  next = e;
  // Never below the boundary itself: with the foremost particle in region 3 and the flagged
  // boundary 5, highest is 5.
  highest = m > e ? m : e;
  ct_first = t1;
  ct_last = t2;
}

}  // namespace kalindor
