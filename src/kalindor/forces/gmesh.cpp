#include "kalindor/forces/gmesh.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "kalindor/comm/comm.h"
#include "fortio/format.h"
#include "kalindor/core/explog.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/moncom.h"
#include "kalindor/forces/forces.h"
#include "kalindor/fieldlib/path.h"
#include "kalindor/forces/sort2.h"
#include "kalindor/forces/subbunch.h"

namespace kalindor {

namespace {

[[noreturn]] void stop_line(const char* text) {
  std::printf(" %s\n", text);
  std::fflush(stdout);
  throw ProgramStop{1};
}

// The value arrays at the capacity of this build, allocated on first use.
void grnres() {
  auto& g = grncom;
  if (g.xlist.allocated()) return;
  const int cap = maxgre();
  g.xlist.allocate(fortio::Bounds{1, cap});
  g.values.allocate({1, 3}, {1, cap});
  g.computed.allocate(fortio::Bounds{1, cap});
  g.cs.allocate(fortio::Bounds{1, cap / 3 + 1});
  g.colv.allocate({1, 4}, {1, cap / 3});
  g.colp.allocate({1, 4}, {1, cap / 3});
}

double clamp_u(double x, double xmin, double xmax) { return std::min(std::max(x, xmin), xmax); }

// Points of the sub-ranges of core column k (intervals N_1..N_3) from its
// bounds and steps.
double intervals(double length, double step) { return length > 0 ? std::floor(length / step) + 1 : 0; }

// The v of the point `index` (0 = lowest) of column j.
double column_v(int j, int index) {
  const auto& g = grncom;
  int rel = index;
  for (int m = 1; m <= 3; ++m) {
    const int n = g.colp(m + 1, j) - g.colp(m, j);
    if (rel <= n && n > 0) {
      if (rel == n) return g.colv(m + 1, j);
      return g.colv(m, j) + rel * (g.colv(m + 1, j) - g.colv(m, j)) / n;
    }
    rel -= n;
  }
  return g.colv(4, j);
}

// The lower of the two points of column j around v (global number) and the
// weight tau of the upper one: in the sub-range below the second bound, at
// or above the third, else between them, stepping down over empty ones.
void column_locate(int j, double v, int& point, double& tau) {
  const auto& g = grncom;
  const double* b = &g.colv(1, j);
  const int* p = &g.colp(1, j);
  int m = v < b[1] ? 0 : (v >= b[2] ? 2 : 1);
  while (m > 0 && p[m + 1] == p[m]) --m;
  const double b0 = b[m], b1 = b[m + 1];
  const int p0 = p[m], n = p[m + 1] - p0;
  const double t = b1 > b0 ? (v - b0) * n / (b1 - b0) : 0;
  int i = static_cast<int>(std::floor(t));
  tau = t - i;
  if (i < 0) i = 0, tau = 0;
  if (i >= n) i = n - 1, tau = 1;
  point = p0 + i;
}

// The interval j of the abscissae holding u; false when u lies outside the
// mesh.  Lookups in ascending u mostly stay in the last interval or move to
// the next, which are tried before the bucket search: x_j <= u < x_{j+1}
// picks the one interval the search would find.
bool locate(double u, int& j) {
  auto& g = grncom;
  const double* x = &g.xlist(1);
  for (int k = g.jlast; k >= 1 && k <= g.jlast + 1 && k < g.nx; ++k)
    if (x[k - 1] <= u && u < x[k]) {
      j = g.jlast = k;
      return true;
    }
  bool found = false;
  fmesh2(x, g.nx, &g.bucket(1), nbuckt, u, j, found);
  if (found) g.jlast = j;
  return found;
}

bool in_slice(int j) { return j >= grncom.first && j + 1 <= grncom.last; }

}  // namespace

void grnini() {
  grncom.valid = false;
  grncom.time = 0;
}

void mshovf() {
  fimsg("error exit: meshing of green's function");
  fimsg("array size 'maxgre' not sufficient");
  std::fflush(nullptr);
  throw ProgramStop{1};
}

void fmshin(const double* x, int n, int* table, int nb) {
  for (int e = 0; e < nb; ++e) table[e] = 1;
  const double span = x[n - 1] - x[0];
  for (int i = 2; i <= n; ++i) {
    const int e = static_cast<int>(std::floor((nb - 1) * (x[i - 2] - x[0]) / span)) + 2;
    if (e >= 1 && e <= nb) table[e - 1] = i;
  }
  for (int e = 1; e < nb - 1; ++e) table[e] = std::max(table[e], table[e - 1]);
  table[nb - 1] = n;
}

void fmesh2(const double* x, int n, const int* table, int nb, double xq, int& i, bool& found) {
  found = false;
  if (!(xq >= x[0] && xq <= x[n - 1])) return;
  found = true;
  if (xq == x[n - 1]) {
    i = n - 1;
    return;
  }
  int e = static_cast<int>(std::floor((nb - 1) * (xq - x[0]) / (x[n - 1] - x[0]))) + 1;
  e = std::min(std::max(e, 1), nb);
  int k = table[e - 1];
  if (k > n) k = n;
  // Back to a point at or below xq, then forward to the first above it.
  while (k > 1 && x[k - 1] > xq) --k;
  while (k <= n && x[k - 1] <= xq) ++k;
  i = k - 1;
  if (!(i >= 1 && i < n && x[i - 1] <= xq && xq <= x[i])) stop_line("fmesh2: there is something wrong");
}

void polrng(double x1, double x2, double& vlow, double& vhigh) {
  // Over a convex polygon the extremes of v between two abscissae lie on the
  // boundary at x1 or x2 or at a vertex between them.
  const auto& p = grncom.poly;
  vlow = 7.777e300;
  vhigh = -7.777e300;
  auto take = [&](double v) {
    vlow = std::min(vlow, v);
    vhigh = std::max(vhigh, v);
  };
  for (int k = 1; k <= 20; ++k) {
    const int k0 = k == 1 ? 20 : k - 1;
    const double ua = p(1, k0), va = p(2, k0), ub = p(1, k), vb = p(2, k);
    if (ub >= x1 && ub <= x2) take(vb);
    if (ub == ua) continue;
    for (double x : {x1, x2}) {
      const double t = (x - ua) / (ub - ua);
      if (t >= 0 && t <= 1) take(va + t * (vb - va));
    }
  }
}

void mshext(fortio::Array<double, 1>& x, int& n, int nmax, double xend, double h0, double hmax, double ratio,
            bool fine_start, bool fine_end, bool& overflow) {
  overflow = false;
  const double c = x(n), e = xend;
  // Point counts are compared with the capacity as doubles: a gap of more
  // steps than an int holds (a tiny sigma_long) is an overflow, not a wrapped
  // count.
  if (!fine_start && !fine_end) {
    const double steps = std::floor((e - c) / hmax + 1);
    if (!(n + steps <= nmax)) {
      overflow = true;
      return;
    }
    const int k = static_cast<int>(steps);
    for (int i = 1; i <= k; ++i) x(n + i) = i == k ? e : c + i * (e - c) / k;
    n += k;
    return;
  }
  const bool both = fine_start && fine_end;
  const double f = both ? 0.5 * (e - c) : e - c;
  const double q = ratio;
  const int m = static_cast<int>(std::floor(explog::log(hmax / h0) / explog::log(q)));
  const double total = h0 * (explog::pow(q, m + 1) - 1) / (q - 1);
  // The growing steps of one side: first, ratio, cap and count.
  double w, cap;
  int count;
  if (f < total) {
    const int j = static_cast<int>(std::floor(explog::log(f * (q - 1) / h0 + 1) / explog::log(q)));
    w = f * (q - 1) / (explog::pow(q, j + 1) - 1);
    cap = 1e300;
    count = j + 1;
  } else {
    const double wide = std::floor((f - total) / hmax + 1);
    if (!(n + (both ? 2 : 1) * (m + wide + 1) <= nmax)) {
      overflow = true;
      return;
    }
    const int u = static_cast<int>(wide);
    const double tp = u * hmax + total;
    w = h0 * f / tp;
    cap = hmax * f / tp;
    count = m + u + 1;
  }
  const int added = both ? 2 * count : count;
  if (n + added > nmax) {
    overflow = true;
    return;
  }
  // The points after 1..count steps from the fine end, at distances d_i
  // (d_count = f exactly), placed from c upwards or from e downwards.
  auto place = [&](double from, double dir, int base, bool ascending) {
    double d = 0, step = w;
    for (int i = 1; i <= count; ++i) {
      d += std::min(step, cap);
      step *= q;
      if (ascending)
        x(base + i) = i == count ? from + dir * f : from + dir * d;
      else if (i < count)
        x(base + count - i) = from + dir * d;
    }
  };
  if (fine_start && !fine_end) {
    place(c, 1, n, true);
    x(n + count) = e;
  } else if (fine_end && !fine_start) {
    place(e, -1, n, false);
    x(n + count) = e;
  } else {
    place(c, 1, n, true);
    x(n + count) = 0.5 * (c + e);
    place(e, -1, n + count, false);
    x(n + 2 * count) = e;
  }
  n += added;
}

void grnmon(const GreenPolygon& polygon, int nv, const PathPoints& list, int count, int& err) {
  err = 0;
  auto& m = moncom;
  for (int j = 1; j <= maxmon; ++j) {
    if (!m.monact(j) || m.montyp(j) != mon_green || m.monfmt(j) != 1 || m.monunt(j) == 0) continue;
    std::FILE* f = fifile(m.monunt(j));
    // Back to the start, and the earlier set-up of this step dropped.
    if (!f || std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0 || ftruncate(fileno(f), 0) != 0) {
      m.monact(j) = false;
      continue;
    }
    bool ok = true;
    auto put = [&](const std::string& record) {
      ok = ok && std::fwrite(record.data(), 1, record.size(), f) == record.size() && std::fputc('\n', f) != EOF;
    };
    for (int c = 1; c <= 2; ++c) {
      put(fortio::list(nv));
      for (int k = 1; k <= nv; ++k) put(fortio::list(polygon(c, k)));
    }
    for (int c = 1; c <= 4; ++c) {
      put(fortio::list(count));
      for (int k = 1; k <= count; ++k) put(fortio::list(list(c, k)));
    }
    if (!(ok && std::fflush(f) == 0)) {
      fimsg("error in execution of monitor");
      err = 1;
    }
  }
}

void mshcrd(double size, double* zlo, double* zhi, double* zstep, int& nz, double shield, bool& err) {
  auto& g = grncom;
  err = false;
  const double h0 = 0.2 * size, q = 1.5, R = 5 * size;
  const double hc = shield != 0 ? 0.5 * size : 5 * size;
  double xmin = g.poly(1, 1), xmax = g.poly(1, 1);
  for (int k = 2; k <= 20; ++k) {
    xmin = std::min(xmin, g.poly(1, k));
    xmax = std::max(xmax, g.poly(1, k));
  }
  nz = 0;
  auto add_zone = [&](double a, double b, double step) {
    a = clamp_u(a, xmin, xmax);
    b = clamp_u(b, xmin, xmax);
    if (a < b && nz < maxzon) {
      zlo[nz] = a, zhi[nz] = b, zstep[nz] = step;
      ++nz;
    }
  };
  add_zone(-R, R, hc);

  PathPoints pts;
  int npts = 0;
  pthpts(pts, npts);
  int merr = 0;
  grnmon(g.poly, 20, pts, npts, merr);
  auto inside = [&](double x, double y) {
    if (!(xmin < x && x < xmax)) return false;
    for (int k = 1; k <= 20; ++k) {
      const int k1 = k % 20 + 1;
      const double ex = g.poly(1, k1) - g.poly(1, k), ey = g.poly(2, k1) - g.poly(2, k);
      if (ex * (y - g.poly(2, k)) - ey * (x - g.poly(1, k)) < 0) return false;
    }
    return true;
  };
  for (int i = 1; i <= npts; ++i) {
    if (!(pts(1, i) < 0)) continue;
    const double r = -pts(1, i), cx = pts(2, i), cy = pts(3, i);
    const bool left_in = inside(cx - r, cy), right_in = inside(cx + r, cy);
    double ulo = 1e300, uhi = -1e300, w = 1e300;
    bool crossed = false;
    for (int k = 1; k <= 20; ++k) {
      const int k1 = k % 20 + 1;
      const double px = g.poly(1, k), py = g.poly(2, k);
      const double ex = g.poly(1, k1) - px, ey = g.poly(2, k1) - py;
      const double len = explog::hypot(ex, ey);
      if (len == 0) continue;
      const double dx = ex / len, dy = ey / len;
      // |P + t d - C| = r
      const double ox = px - cx, oy = py - cy;
      const double b = ox * dx + oy * dy, cc = ox * ox + oy * oy - r * r;
      const double disc = b * b - cc;
      if (disc < 0) continue;
      const double sq = std::sqrt(disc);
      for (double t : {-b - sq, -b + sq}) {
        if (!(t >= 0 && t <= len)) continue;
        const double xc = px + t * dx, yc = py + t * dy;
        const double ddx = xc - cx, ddy = yc - cy;
        const double wc =
            std::sqrt((std::fabs(ddx) + h0) * (std::fabs(ddx) + h0) + ddy * ddy - ddx * ddx) - std::fabs(ddy);
        crossed = true;
        ulo = std::min(ulo, xc);
        uhi = std::max(uhi, xc);
        w = std::min(w, wc);
      }
    }
    if (crossed) {
      if (left_in) ulo = std::min(ulo, cx - r);
      if (right_in) uhi = std::max(uhi, cx + r);
      w = std::max(w, h0);
    } else {
      if (!left_in && !right_in) continue;
      ulo = left_in ? cx - r : cx + r;
      uhi = right_in ? cx + r : cx - r;
      w = h0;
    }
    add_zone(ulo - R, uhi + R, std::min(w, hc));
  }

  // Sorted by their start.
  if (nz > 1) {
    double keys[maxzon];
    int order[maxzon];
    for (int i = 0; i < nz; ++i) keys[i] = zlo[i], order[i] = i;
    sort2(nz, keys, order);
    double h[maxzon], s[maxzon];
    for (int i = 0; i < nz; ++i) h[i] = zhi[order[i]], s[i] = zstep[order[i]];
    for (int i = 0; i < nz; ++i) zlo[i] = keys[i], zhi[i] = h[i], zstep[i] = s[i];
  }

  // The fine stretches of the abscissae: the union of the zones, with gaps of
  // at most h0 closed.
  double mlo[maxzon], mhi[maxzon];
  int nm = 0;
  for (int i = 0; i < nz; ++i) {
    if (nm > 0 && zlo[i] <= mhi[nm - 1] + h0) {
      mhi[nm - 1] = std::max(mhi[nm - 1], zhi[i]);
    } else {
      mlo[nm] = zlo[i], mhi[nm] = zhi[i];
      ++nm;
    }
  }
  if (nm > 0) {
    if (mlo[0] - xmin <= h0) mlo[0] = xmin;
    if (xmax - mhi[nm - 1] <= h0) mhi[nm - 1] = xmax;
  }

  grnres();
  const int cap = maxgre() / 3;
  auto& x = g.xlist;
  int n = 1;
  x(1) = xmin;
  bool ovf = false;
  auto ext = [&](double xend, double step0, double hmax, bool fs, bool fe) {
    if (!ovf) mshext(x, n, cap, xend, step0, hmax, q, fs, fe, ovf);
  };
  if (nm == 0) {
    ext(xmax, hc, hc, false, false);
  } else {
    if (mlo[0] > xmin) ext(mlo[0], 1.5 * h0, hc, false, true);
    for (int i = 0; i < nm; ++i) {
      ext(mhi[i], h0, h0, false, false);
      if (i + 1 < nm) ext(mlo[i + 1], 1.5 * h0, hc, true, true);
    }
    if (mhi[nm - 1] < xmax) ext(xmax, 1.5 * h0, hc, true, false);
  }
  err = ovf;
  g.nx = n;
}

void gmesh0(bool first, bool& again) {
  auto& g = grncom;
  if (first) {
    bool err = false;
    const double sl = frccom.sigma_long, sr = frccom.sigma_rad;
    mshcrd(sl, g.zlo, g.zhi, g.zstep, g.nzone, frccom.shield, err);
    if (err) mshovf();
    const int nx = g.nx;
    if (3 * nx > maxgre() || nx < 2) mshovf();
    g.off_lo = nx;
    g.off_hi = 2 * nx;
    auto& x = g.xlist;
    // Core columns: from the last at or below -5 sigma_long (else the first)
    // to one past the last below 5 sigma_long (at most the last).
    g.jlo = 1;
    for (int j = 1; j <= nx; ++j)
      if (x(j) <= -5 * sl) g.jlo = j;
    int below = 0;
    for (int j = 1; j <= nx; ++j)
      if (x(j) < 5 * sl) below = j;
    g.jhi = std::min(below + 1, nx);
    fmshin(&x(1), nx, &g.bucket(1), nbuckt);
    // Column bounds from the polygon over the intervals on both sides.
    double plo = 0, phi = 0;
    for (int j = 1; j < nx; ++j) {
      double lo, hi;
      polrng(x(j), x(j + 1), lo, hi);
      if (j == 1) {
        x(nx + 1) = lo, x(2 * nx + 1) = hi;
      } else {
        x(nx + j) = std::min(plo, lo), x(2 * nx + j) = std::max(phi, hi);
      }
      plo = lo, phi = hi;
    }
    x(2 * nx) = plo, x(3 * nx) = phi;
    // Points per column.
    g.cs(1) = 0;
    const double band = 10 * sr;
    for (int j = 1; j <= nx; ++j) {
      double step = 5 * sl;
      for (int z = 0; z < g.nzone; ++z)
        if (g.zlo[z] <= x(j) && x(j) <= g.zhi[z]) step = std::min(step, g.zstep[z]);
      const double vlo = x(nx + j), vhi = x(2 * nx + j);
      // Counted as doubles: a column that no slice can hold beside its left
      // neighbour (every slice after the first starts with the last column
      // of the one before), or a mesh of more points than an int numbers,
      // is the overflow stop here, before any point is placed.
      double points;
      const auto fits = [&](double n) {
        const double pair = n + (j > 1 ? g.cs(j) - g.cs(j - 1) : 0);
        if (!(pair <= maxgre() - 1) || !(g.cs(j) + n <= INT_MAX)) mshovf();
      };
      if (j >= g.jlo && j <= g.jhi) {
        const int k = j - g.jlo + 1;
        if (k > maxhlp) stop_line("error in gmesh0: k.gt.maxhlp");
        const double fine = std::min(step, 0.2 * sr);
        // Bounds b1..b4 and the steps of the three sub-ranges.
        double b[5], h[4];
        if (vlo < -band && vhi > band) {
          b[1] = vlo, b[2] = -band, b[3] = band, b[4] = vhi;
          h[1] = step, h[2] = fine, h[3] = step;
        } else if (vlo < -band && vhi > -band) {
          b[1] = vlo, b[2] = -band, b[3] = vhi, b[4] = vhi;
          h[1] = step, h[2] = fine, h[3] = step;
        } else if (vlo >= -band && vlo < band && vhi > band) {
          b[1] = vlo, b[2] = vlo, b[3] = band, b[4] = vhi;
          h[1] = step, h[2] = fine, h[3] = step;
        } else if (vlo > -band && vhi < band) {
          b[1] = vlo, b[2] = vlo, b[3] = vhi, b[4] = vhi;
          h[1] = step, h[2] = fine, h[3] = step;
        } else {
          b[1] = vlo, b[2] = vlo, b[3] = vhi, b[4] = vhi;
          h[1] = step, h[2] = step, h[3] = step;
        }
        double n[4];
        for (int m = 1; m <= 3; ++m) n[m] = intervals(b[m + 1] - b[m], h[m]);
        points = n[1] + n[2] + n[3] + 1;
        fits(points);
        g.core_p(1, k) = g.cs(j) + 1;
        for (int m = 1; m <= 4; ++m) g.core_v(m, k) = b[m];
        for (int m = 1; m <= 3; ++m) g.core_p(m + 1, k) = g.core_p(m, k) + static_cast<int>(n[m]);
      } else {
        points = std::floor((vhi - vlo) / step) + 2;
        fits(points);
      }
      g.cs(j + 1) = g.cs(j) + static_cast<int>(points);
      // The column's sub-ranges: the core ones, or its single range.
      for (int m = 1; m <= 4; ++m) {
        const bool core = j >= g.jlo && j <= g.jhi;
        g.colv(m, j) = core ? g.core_v(m, j - g.jlo + 1) : m == 1 ? vlo : vhi;
        g.colp(m, j) = core ? g.core_p(m, j - g.jlo + 1) : m == 1 ? g.cs(j) + 1 : g.cs(j + 1);
      }
    }
    g.nmesh = g.cs(nx + 1);
    g.first = 1;
    g.jlast = 0;
  } else {
    g.first = g.last;
  }
  // The slice: whole columns from first whose points fit the value table.
  const int cap = maxgre() - 1;
  int last = g.first;
  while (last < g.nx && g.cs(last + 2) - g.cs(g.first) <= cap) ++last;
  if (last - g.first + 1 < 2) mshovf();
  g.last = last;
  g.offset = g.cs(g.first);
  g.lo = 1;
  g.hi = g.cs(last + 1) - g.offset;
  for (int j = g.first; j <= last; ++j) {
    const int np = g.cs(j + 1) - g.cs(j);
    for (int i = 0; i < np; ++i) {
      const int p = g.cs(j) + i + 1 - g.offset;
      g.values(1, p) = g.xlist(j);
      g.values(2, p) = column_v(j, i);
      g.values(3, p) = 0;
      g.computed(p) = 0;
    }
  }
  again = last < g.nx;
}

namespace {

// The four points (slice numbering) around (u, v): the lower and upper point
// of column j and of column j + 1, with the weight a of column j and the
// weights t0, t1 of the upper points; false with outside set as the
// interpolation decides.
struct Corners {
  int p[4];
  double a, t0, t1;
};
bool corners(const double point[2], Corners& c, bool& outside) {
  const auto& g = grncom;
  const double u = point[0], v = point[1];
  // A u inside the mesh but outside the slice's columns belongs to another
  // slice, without a search: the slice's intervals hold x_first <= u <
  // x_last (and u = x_nx when the slice ends the mesh).
  const double* x = &g.xlist(1);
  const int nx = g.nx;
  if (u >= x[0] && u <= x[nx - 1] &&
      !(u >= x[g.first - 1] && (u < x[g.last - 1] || (g.last == nx && u == x[nx - 1])))) {
    outside = false;
    return false;
  }
  int j = 0;
  if (!locate(u, j)) {
    outside = true;
    return false;
  }
  if (!in_slice(j)) {
    outside = false;
    return false;
  }
  const double vlo = std::max(g.xlist(nx + j), g.xlist(nx + j + 1));
  const double vhi = std::min(g.xlist(2 * nx + j), g.xlist(2 * nx + j + 1));
  if (!(v >= vlo && v <= vhi)) {
    outside = true;
    return false;
  }
  outside = false;
  c.a = (g.xlist(j + 1) - u) / (g.xlist(j + 1) - g.xlist(j));
  int q0, q1;
  column_locate(j, v, q0, c.t0);
  column_locate(j + 1, v, q1, c.t1);
  c.p[0] = q0 - g.offset, c.p[1] = q0 + 1 - g.offset, c.p[2] = q1 - g.offset, c.p[3] = q1 + 1 - g.offset;
  return true;
}

}  // namespace

void gmesh1(const double point[2], bool& outside) {
  auto& g = grncom;
  Corners c;
  const bool found = corners(point, c, outside);
  if (g.first != 1) outside = false;
  if (!found) return;
  for (int k = 0; k < 4; ++k) g.computed(c.p[k]) = 1;
}

void gmesh2(const double point[2], bool& found, bool& outside, double field[2], double& bz) {
  auto& g = grncom;
  Corners c;
  found = corners(point, c, outside);
  if (!found) return;
  for (int q : c.p) {
    if (g.computed(q)) continue;
    const double at[2] = {g.values(1, q), g.values(2, q)};
    double f[2], b;
    grnpnt(at, f, b);
    g.values(1, q) = f[0];
    g.values(2, q) = f[1];
    g.values(3, q) = b;
    g.computed(q) = 1;
  }
  double out[3];
  for (int m = 1; m <= 3; ++m) {
    const double vj = (1 - c.t0) * g.values(m, c.p[0]) + c.t0 * g.values(m, c.p[1]);
    const double vj1 = (1 - c.t1) * g.values(m, c.p[2]) + c.t1 * g.values(m, c.p[3]);
    out[m - 1] = c.a * vj + (1 - c.a) * vj1;
  }
  field[0] = out[0];
  field[1] = out[1];
  bz = out[2];
}

}  // namespace kalindor
