#include "kalindor/driver/monfmt.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <cstdio>

#include "fortio/format.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/invtrig.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/core/trig.h"
#include "kalindor/driver/trkstp.h"
#include "kalindor/forces/forces.h"
#include "kalindor/motion/arcplace.h"

namespace kalindor {

namespace {

// Appends one record; false when the write failed.
bool put(std::FILE* f, const std::string& record) {
  if (!f) return false;
  const bool ok = std::fwrite(record.data(), 1, record.size(), f) == record.size() && std::fputc('\n', f) != EOF;
  return ok && !std::ferror(f);
}

const fortio::Format& fmt_values(int n) {
  static const fortio::Format f6("(6(1x,e22.14))"), f7("(7(1x,e22.14))"), f8("(8(1x,e22.14))");
  return n <= 6 ? f6 : n == 7 ? f7 : f8;
}
const fortio::Format& fmt_path(bool ctcol) {
  static const fortio::Format f10("(10(1x,e22.14),2(1x,i1))"), f11("(11(1x,e22.14),2(1x,i1))");
  return ctcol ? f11 : f10;
}

// Momentum vector (eV/c) of a particle in the tracker's frame.
void momentum(const double* y, double p[3]) {
  const double m = mec2_ev * y[3];
  p[0] = m * trig::cos(y[5]) * trig::cos(y[4]);
  p[1] = m * trig::cos(y[5]) * trig::sin(y[4]);
  p[2] = m * trig::sin(y[5]);
}

}  // namespace

// Coordinates along the reference path of a point (x, y) in field region r
// of a particle with direction dir and whole turns `turns` in its bend:
// path coordinate s, transverse offset u (to the left) and the angle of the
// local path tangent.
void path_coordinates(double x, double y, double dir, int r, int turns, double& s, double& u, double& phi) {
  const auto& b = latcom.fbd;
  const int n = latcom.nfb;
  if (n < 1) {
    // No boundary: the path is the X axis from the origin.
    s = x;
    u = y;
    phi = 0;
    return;
  }
  // B_k > 0: the point lies before boundary k along the path tangent there.
  auto before = [&](int k) { return (b(1, k) - x) * b(3, k) + (b(2, k) - y) * b(4, k); };
  auto offset = [&](int k) { return (b(1, k) - x) * b(4, k) - (b(2, k) - y) * b(3, k); };
  // The last boundary passed (0: none).
  int k = std::min(std::max(r, 1), n);
  if (before(k) <= 0) {
    while (k < n && before(k + 1) <= 0) ++k;
  } else {
    while (k >= 1 && before(k) > 0) --k;
  }
  // The boundary lines of a bend of more than a quarter turn cross its arc
  // again, so they cannot place a particle in it: its region does.
  if (k != r - 1 && bend_turn(r) > half_pi) k = r - 1;
  if (k == 0 || k == n) {
    const int e = k == 0 ? 1 : n;
    s = b(7, e) - before(e);
    u = offset(e);
    phi = trig::atan2(b(4, e), b(3, e));
    return;
  }
  const double radius = b(8, k + 1);  // radius of the region between k and k + 1
  const double bk = before(k);
  u = offset(k);
  phi = trig::atan2(b(4, k), b(3, k));
  if (radius != 0) {
    double alpha = 0;
    arc_place(bk, u + radius, radius, arc_expected(k + 1, turns, dir), alpha, u);
    s = b(7, k) - radius * alpha;
    phi += alpha;
  } else {
    s = b(7, k) - bk;
  }
}

void monrec(int unit, int first, int last, int fmt, bool ctcol, int& err) {
  err = 0;
  std::FILE* f = fifile(unit);
  const auto& p = ptccom;
  const double ct = p.ctptcl;
  const double qs = p.qsign;
  bool ok = f != nullptr;
  double v[13];
  const int c0 = ctcol ? 1 : 0;
  if (ctcol) v[0] = ct;

  if (ok && fmt == 0) {
    const auto& w = fmt_values(6 + c0);
    for (int j = first; j <= last && ok; ++j) {
      for (int m = 0; m < 6; ++m) v[c0 + m] = p.xph(m + 1, j);
      ok = put(f, w(std::span<const double>(v, 6 + c0)));
    }
  } else if (ok && (fmt == 1 || fmt == 2)) {
    const auto& w = fmt_values(7 + c0);
    const double* y1 = &p.xph(1, 1);
    double p1[3];
    momentum(y1, p1);
    const double phi = p.reference_point_phi;
    const double c = trig::cos(phi), s = trig::sin(phi);
    if (first < 2) {
      v[c0 + 0] = y1[0] * c - y1[1] * s + p.reference_point_x;
      v[c0 + 1] = y1[0] * s + y1[1] * c + p.reference_point_y;
      v[c0 + 2] = y1[2];
      v[c0 + 3] = p1[0] * c - p1[1] * s;
      v[c0 + 4] = p1[0] * s + p1[1] * c;
      v[c0 + 5] = p1[2];
      v[c0 + 6] = y1[6] * qs;
      ok = put(f, w(std::span<const double>(v, 7 + c0)));
    }
    // The frame of the relative rows.
    double e[3][3];
    if (fmt == 1) {
      const double m[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) e[a][b] = m[a][b];
    } else {
      const double sp = trig::sin(y1[5]);
      const double d[3] = {trig::cos(y1[5]) * trig::cos(y1[4]), trig::cos(y1[5]) * trig::sin(y1[4]), sp};
      const double nn = std::sqrt(d[0] * d[0] + d[1] * d[1]);
      const double m[3][3] = {{d[0], d[1], d[2]}, {-d[1] / nn, d[0] / nn, 0}, {-d[0] * sp / nn, -d[1] * sp / nn, nn}};
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) e[a][b] = m[a][b];
    }
    for (int j = std::max(first, 2); j <= last && ok; ++j) {
      const double* y = &p.xph(1, j);
      double pj[3];
      momentum(y, pj);
      const double dx[3] = {y[0] - y1[0], y[1] - y1[1], y[2] - y1[2]};
      const double dp[3] = {pj[0] - p1[0], pj[1] - p1[1], pj[2] - p1[2]};
      for (int a = 0; a < 3; ++a) {
        v[c0 + a] = e[a][0] * dx[0] + e[a][1] * dx[1] + e[a][2] * dx[2];
        v[c0 + 3 + a] = e[a][0] * dp[0] + e[a][1] * dp[1] + e[a][2] * dp[2];
      }
      v[c0 + 6] = y[6] * qs;
      ok = put(f, w(std::span<const double>(v, 7 + c0)));
    }
  } else if (ok && fmt == 3) {
    const auto& w = fmt_path(ctcol);
    const double gref = std::sqrt(p.pref * p.pref + 1);
    const bool forces = frcbuf.tmeth == ct && frcbuf.fmeth.allocated();
    double s1 = 0, u = 0, phi = 0;
    path_coordinates(p.xph(1, 1), p.xph(2, 1), p.xph(5, 1), p.iph(1, 1), p.iph(2, 1), s1, u, phi);
    for (int j = first; j <= last && ok; ++j) {
      const double* y = &p.xph(1, j);
      double s = 0;
      path_coordinates(y[0], y[1], y[4], p.iph(1, j), p.iph(2, j), s, u, phi);
      v[c0 + 0] = u;
      v[c0 + 1] = trig::tan(y[4] - phi);
      v[c0 + 2] = y[2];
      v[c0 + 3] = trig::tan(y[5]) / trig::cos(y[4] - phi);
      v[c0 + 4] = s - s1;
      v[c0 + 5] = std::sqrt(y[3] * y[3] + 1) / gref - 1;
      v[c0 + 6] = y[6] * qs;
      for (int m = 0; m < 3; ++m) v[c0 + 7 + m] = forces ? frcbuf.fmeth(m + 1, j) * mec2_ev : 0;
      ok = put(f, w(std::span<const double>(v, 10 + c0), p.source(j) ? 1 : 0, p.active(j) ? 1 : 0));
    }
  }
  if (!ok) {
    err = 1;
    fimsg("error in execution of monitor");
  }
}

void monexe(const std::string& name, int fmt, int& err) {
  err = 0;
  const auto& p = ptccom;
  std::string shown = name.substr(0, 20);
  shown.resize(20, ' ');
  fimsg("monitor=" + shown + "  ctptcl=" + fortio::list(p.ctptcl));
  int unit = 0;
  if (p.npart < 1) {
    err = 1;
  } else {
    fiopou(name, unit, err, true);
    if (err != 0 && unit != 0) {
      int e = 0;
      ficlos(unit, e);  // the unit is free again
    }
  }
  if (err == 0) {
    std::FILE* f = fifile(unit);
    bool ok = true;
    if (fmt == 1 || fmt == 2) {
      ok = put(f, fmt_values(7)(p.ctptcl, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0));
    } else if (fmt == 3) {
      const bool dims = frcbuf.tmeth == p.ctptcl;
      const double gref = std::sqrt(p.pref * p.pref + 1);
      ok = put(f, fmt_path(false)(p.ctptcl, gref, 0.0, 0.0, 0.0, 0.0, 0.0, dims ? frccom.sigma_long : 0.0,
                                  dims ? frccom.sigma_rad : 0.0, dims ? frccom.sigma_vert : 0.0, 0, 0));
    }
    if (!ok) fimsg("error in execution of monitor");
    if (ok) monrec(unit, 1, p.npart, fmt, false, err);
    if (!ok) err = 1;
    int cerr = 0;
    ficlos(unit, cerr);
    if (err == 0) err = cerr;
  }
  if (err != 0) fimsg("error in execution of monitor");
}

}  // namespace kalindor
