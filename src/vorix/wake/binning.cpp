#include "vorix/wake/binning.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "fortio/format.h"
#include "vorix/core/state.h"
#include "vorix/core/stop.h"
#include "vorix/parallel/screen.h"

namespace vorix {
namespace {

using Array1 = fortio::Array<double, 1>;
using Array2 = fortio::Array<double, 2>;

// Nearest integer, halves away from zero.
double nint(double x) { return std::round(x); }

// Cell of the grid lo + (k - 1) dx that holds u (a point on a cell boundary
// belongs to the lower cell).
int cell(double u, double lo, double dx) {
  int k = static_cast<int>((u - lo) / dx) + 1;
  if (u > lo + (k - 0.5) * dx) ++k;
  return k;
}

}  // namespace

void hpsort(int n, int /*ld*/, Array2& ra, Array1& q, fortio::Array<int, 1>& idx) {
  if (n < 2) return;
  struct Row {
    double x, y, z, q;
    int idx;
  };
  const auto take = [&](int i) { return Row{ra(i, 1), ra(i, 2), ra(i, 3), q(i), idx(i)}; };
  const auto put = [&](int i, const Row& r) {
    ra(i, 1) = r.x;
    ra(i, 2) = r.y;
    ra(i, 3) = r.z;
    q(i) = r.q;
    idx(i) = r.idx;
  };
  int l = n / 2 + 1;
  int ir = n;
  for (;;) {
    Row r;
    if (l > 1) {
      --l;
      r = take(l);
    } else {
      r = take(ir);
      put(ir, take(1));
      if (--ir == 1) {
        put(1, r);
        return;
      }
    }
    int i = l;
    int j = 2 * l;
    while (j <= ir) {
      if (j < ir && ra(j, 3) < ra(j + 1, 3)) ++j;
      if (r.z < ra(j, 3)) {
        put(i, take(j));
        i = j;
        j *= 2;
      } else {
        j = ir + 1;
      }
    }
    put(i, r);
  }
}

namespace {

// The bits of a double as an unsigned key of the same order (for numbers
// that are not NaN; -0 and +0 get different keys but compare equal, which
// the tie test after the sort catches).
std::uint64_t order_key(double z) {
  std::uint64_t u;
  std::memcpy(&u, &z, sizeof u);
  return (u >> 63) != 0 ? ~u : u | (std::uint64_t{1} << 63);
}

}  // namespace

// The sort's work arrays, kept from kick to kick: they grow with the bunch
// and are never given back while the run lasts.
struct SortKey {
  std::uint64_t key;
  int row;  // counted from 0
};
struct WakeSortWork {
  std::vector<SortKey> a, b;
  std::vector<double> col;
  std::vector<int> icol;
};
VORIX_BLOCK(WakeSortWork, wake_sort_work)

void sort_rows(int n, int ld, Array2& ra, Array1& q, fortio::Array<int, 1>& idx) {
  if (n < 2) return;
  const std::size_t m = static_cast<std::size_t>(n);
  WakeSortWork& w = wake_sort_work;
  if (w.a.size() < m) {
    w.a.resize(m);
    w.b.resize(m);
    w.col.resize(m);
    w.icol.resize(m);
  }
  SortKey* a = w.a.data();
  SortKey* b = w.b.data();
  const double* z = &ra(1, 3);
  // The keys and, in the same pass, the counts of each of their eight bytes.
  std::size_t count[8][256] = {};
  for (std::size_t i = 0; i < m; ++i) {
    if (std::isnan(z[i])) {  // no order at all: the heap sort's steps decide
      hpsort(n, ld, ra, q, idx);
      return;
    }
    const std::uint64_t k = order_key(z[i]);
    a[i] = {k, static_cast<int>(i)};
    for (int d = 0; d < 8; ++d) ++count[d][(k >> (8 * d)) & 0xff];
  }
  // Radix sort on the bytes, least significant first (stable passes); a
  // byte that all keys share leaves the order as it is and is passed over.
  for (int d = 0; d < 8; ++d) {
    std::size_t* c = count[d];
    bool one = false;
    for (int v = 0; v < 256; ++v) one = one || c[v] == m;
    if (one) continue;
    std::size_t sum = 0;
    for (int v = 0; v < 256; ++v) {
      const std::size_t t = c[v];
      c[v] = sum;
      sum += t;
    }
    const int shift = 8 * d;
    for (std::size_t i = 0; i < m; ++i) b[c[(a[i].key >> shift) & 0xff]++] = a[i];
    std::swap(a, b);
  }
  // Equal z are equal keys, or -0 and +0, whose keys are neighbours.
  const std::uint64_t minus_zero = order_key(-0.0), plus_zero = order_key(0.0);
  for (std::size_t i = 1; i < m; ++i) {
    const std::uint64_t k0 = a[i - 1].key, k1 = a[i].key;
    if (k1 == k0 || (k0 == minus_zero && k1 == plus_zero)) {  // equal z: their order is the heap sort's
      hpsort(n, ld, ra, q, idx);
      return;
    }
  }
  // Distinct keys have one sorted order: move the rows into it.
  double* col = w.col.data();
  for (int c = 1; c <= 3; ++c) {
    double* v = &ra(1, c);
    for (std::size_t i = 0; i < m; ++i) col[i] = v[a[i].row];
    std::copy(col, col + m, v);
  }
  double* qv = &q(1);
  for (std::size_t i = 0; i < m; ++i) col[i] = qv[a[i].row];
  std::copy(col, col + m, qv);
  int* iv = &idx(1);
  int* icol = w.icol.data();
  for (std::size_t i = 0; i < m; ++i) icol[i] = iv[a[i].row];
  std::copy(icol, icol + m, iv);
}

// The binning's work arrays over the particles and the sub-bins.
struct WakeBinWork {
  Array1 aa, bb, cc;
  Array2 qs;
  fortio::Array<int, 1> qind;
};
VORIX_BLOCK(WakeBinWork, wake_bin_work)

void binning(const Array2& ypw, const Array1& q, double g, int n, int nbin, int nsub, int ibin, Array2& wb,
             Array2& qb, int /*ld*/) {
  const int m_sub = nbin * nsub;
  // Work arrays kept from kick to kick, allocated again only when the bunch
  // or the bins change; every value used is written below.
  WakeBinWork& wk = wake_bin_work;
  Array1 &aa = wk.aa, &bb = wk.bb, &cc = wk.cc;
  Array2& qs = wk.qs;
  fortio::Array<int, 1>& qind = wk.qind;
  try {
    if (!aa.allocated() || aa.extent(1) != n) {
      aa.allocate(fortio::Bounds{1, n});
      bb.allocate(fortio::Bounds{1, n});
      cc.allocate(fortio::Bounds{1, n});
    }
    if (!qs.allocated() || qs.extent(1) != m_sub) {
      qs.allocate(fortio::Bounds{1, m_sub}, fortio::Bounds{1, 6});
      qind.allocate(fortio::Bounds{1, m_sub});
    }
  } catch (const std::bad_alloc&) {
    say_list("Not enough memory!");
    exit_prog();
  }
  const auto z = [&](int l) { return ypw(l, 3); };

  // Cumulative charge at each particle's centre.
  aa(1) = q(1) / 2;
  for (int l = 2; l <= n; ++l) aa(l) = aa(l - 1) + (q(l - 1) + q(l)) / 2;
  // Normalised position and charge, taken in order along the bunch (the
  // first particle's value is 0 once it is normalised).
  for (int l = 1; l <= n; ++l) {
    bb(l) = (z(l) - z(1)) / (z(n) - z(1));
    aa(l) = (aa(l) - aa(1)) / (aa(n) - aa(1));
    cc(l) = aa(l) * (1 - g) + bb(l) * g;
  }
  if (cc(1) != 0) cc(1) = 0;
  if (cc(n) != 1) cc(n) = 1;

  qb.fill(0.0);
  wb(1, 1) = z(1);

  // Main bins, with the running sums at the end of every sub-bin.
  int l = 1;
  int j = 1;
  int kb = nsub;
  for (int k = 1; k <= m_sub; ++k) {
    const double edge = static_cast<double>(k) / m_sub;
    while (l <= n && cc(l) <= edge) {
      const double w = q(l) / nsub;
      const double x = ypw(l, 1);
      const double y = ypw(l, 2);
      qb(j, 1) += w;
      qb(j, 2) += x * w;
      qb(j, 3) += y * w;
      qb(j, 4) += x * x * w;
      qb(j, 5) += x * y * w;
      qb(j, 6) += y * y * w;
      ++l;
    }
    for (int c = 1; c <= 6; ++c) qs(k, c) = qb(j, c);
    qind(k) = l - 1;
    if (l > n) l = n;
    if (k == kb) {
      const double zb = (j * (z(l - 1) - z(l)) / nbin + z(l) * cc(l - 1) - z(l - 1) * cc(l)) /
                        (cc(l - 1) - cc(l));
      wb(j, 2) = zb;
      if (j < nbin) wb(j + 1, 1) = zb;
      ++j;
      kb += nsub;
    }
  }
  wb(nbin, 2) = z(n);

  // Bins shifted by s sub-bins: sub-bins (t - 1) nsub + s + 1 .. t nsub + s.
  if (nsub > 1 && nbin > 1) {
    const auto e = [&](int k) {
      const int m = qind(k);
      return ((z(m) - z(m + 1)) * k / m_sub + z(m + 1) * cc(m) - z(m) * cc(m + 1)) / (cc(m) - cc(m + 1));
    };
    for (int s = 1; s <= nsub - 1; ++s) {
      for (int t = 1; t <= nbin - 1; ++t) {
        const int b = nbin + (s - 1) * (nbin - 1) + t;
        wb(b, 1) = t == 1 ? e(s) : wb(b - 1, 2);
        wb(b, 2) = e(t * nsub + s);
        for (int c = 1; c <= 6; ++c) qb(b, c) = qb(t, c) - qs((t - 1) * nsub + s, c) + qs(t * nsub + s, c);
      }
    }
  }
  (void)ibin;
}

int interval(int n, const Array2& wb, int method, double f, double smin, double& lo, double& hi, Array1& sig,
             int& np, double& n_grid) {
  double d = 0;
  for (int i = 1; i <= n; ++i) {
    const double a = wb(i, 1);
    const double b = wb(i, 2);
    const double w = b - a;
    const double m = (a + b) / 2;
    double l_i = a, h_i = b, d_i = w;
    if (method == 1) {
      l_i = m - w;
      h_i = m + w;
    } else if (method == 2) {
      const double s = std::max(f * w, smin);
      sig(i) = s;
      l_i = m - 5 * s;
      h_i = m + 5 * s;
      d_i = s;
    }
    if (i == 1) {
      lo = method == 0 ? a : l_i;
      hi = h_i;
      d = d_i;
    } else {
      if (method != 0) lo = std::min(lo, l_i);
      hi = std::max(hi, h_i);
      d = std::min(d, d_i);
    }
  }
  if (method < 0 || method > 2) {
    // smooth_equi refuses the shape; the grid is never used.
    lo = 0;
    hi = 1;
    n_grid = np = 2;
    return np;
  }
  n_grid = nint((hi - lo) / (d / 2)) + 1;
  np = std::isfinite(n_grid) && n_grid >= 2 && n_grid <= max_grid_points ? static_cast<int>(n_grid) : 0;
  return np;
}

void smooth_equi(int n, const Array2& wb, const Array2& qb, int method, double lo, double hi, const Array1& sig,
                 Array2& lambda, int np) {
  lambda.fill(0.0);
  const double dx = (hi - lo) / (np - 1);
  const auto add = [&](int k, int i, double weight) {
    for (int c = 1; c <= 6; ++c) lambda(k, c) += weight * qb(i, c);
  };
  switch (method) {
    case 0:
      for (int i = 1; i <= n; ++i) {
        const double a = wb(i, 1);
        const double b = wb(i, 2);
        const double w = b - a;
        const int k1 = cell(a, lo, dx);
        const int k2 = cell(b, lo, dx);
        for (int k = k1; k <= k2; ++k) {
          double weight = 1 / w;
          if (k == k1)
            weight = ((k - 0.5) + (lo - a) / dx) / w;
          else if (k == k2)
            weight = ((b - lo) / dx + 1.5 - k) / w;
          add(k, i, weight);
        }
      }
      break;
    case 1:
      for (int i = 1; i <= n; ++i) {
        const double w = wb(i, 2) - wb(i, 1);
        const double m = (wb(i, 1) + wb(i, 2)) / 2;
        const double w2 = w * w;
        const auto F = [&](double u) {
          return u <= m ? (u * u / 2 - (m - w) * u) / w2 : ((m + w) * u - u * u / 2) / w2 - m * m / w2;
        };
        const int k1 = cell(m - w, lo, dx);
        const int k2 = cell(m + w, lo, dx);
        for (int k = k1; k <= k2; ++k) {
          const double lb = k == k1 ? m - w : lo + (k - 1.5) * dx;
          const double rb = k == k2 ? m + w : lo + (k - 0.5) * dx;
          add(k, i, (F(rb) - F(lb)) / dx);
        }
      }
      break;
    case 2:
      for (int i = 1; i <= n; ++i) {
        const double s = sig(i);
        const double m = (wb(i, 1) + wb(i, 2)) / 2;
        const int k1 = static_cast<int>((m - lo - 5 * s) / dx) + 1;
        const int k2 = static_cast<int>((m - lo + 5 * s) / dx) + 1;
        for (int k = k1; k <= k2; ++k) add(k, i, gauss(lo + (k - 1) * dx, m, 5 * s, s));
      }
      break;
    default:
      say_list("Binning-parameter must be 0,1 or 2!");
      exit_prog();
  }
}

double gauss(double x, double x0, double cut, double sigma) {
  if (std::abs(x - x0) >= cut) return 0;
  const double u = (x - x0) / sigma;
  return std::exp(-u * u / 2) / (sigma * 2.5066282746310002);
}

}  // namespace vorix
