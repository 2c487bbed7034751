// GCC notes that vector types wider than the instruction set pass between
// functions differently since release 4.6; the lane helpers here are always
// inlined, so no call passes one.
#pragma GCC diagnostic ignored "-Wpsabi"
#include "vorix/spch3d/fft.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <utility>
#include <initializer_list>

#include "vorix/core/constants.h"
#include "vorix/core/push_lanes.h"
#include "vorix/core/spch3d.h"

namespace vorix {

namespace {

// A value stored back from a line transform: both parts in single precision.
std::complex<double> stored(double re, double im) {
  return {static_cast<double>(static_cast<float>(re)), static_cast<double>(static_cast<float>(im))};
}

// One group of butterflies of the pass of span mmax over data(1 .. n): the
// pairs (i, i + mmax), i = m, m + 2 mmax, ..., with the twiddle (wr, wi).
inline void butterflies(double* data, int n, int m, int mmax, double wr, double wi) {
  for (int i = m; i <= n; i += 2 * mmax) {
    const int k = i + mmax;
    const double tempr = wr * data[k] - wi * data[k + 1];
    const double tempi = wr * data[k + 1] + wi * data[k];
    data[k] = data[i] - tempr;
    data[k + 1] = data[i + 1] - tempi;
    data[i] = data[i] + tempr;
    data[i + 1] = data[i + 1] + tempi;
  }
}

// The bit reversal and the Danielson-Lanczos passes of a line of nn points
// with the twiddle factors by the recurrence; `table`, when given, records
// the swaps and the factors instead of transforming.
void line_transform(double* data0, int nn, int isign, FftLineTable* table) {
  double* data = table != nullptr ? nullptr : data0 - 1;  // data(1 .. 2 nn)
  const int n = 2 * nn;
  // Bit reversal.
  int j = 1;
  for (int i = 1; i <= n - 1; i += 2) {
    if (j > i) {
      if (table != nullptr) {
        table->swaps.push_back(i);
        table->swaps.push_back(j);
      } else {
        std::swap(data[j], data[i]);
        std::swap(data[j + 1], data[i + 1]);
      }
    }
    int m = nn;
    while (m >= 2 && j > m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
  // Danielson-Lanczos passes, the twiddle factors by the recurrence.
  int mmax = 2;
  while (n > mmax) {
    const int istep = 2 * mmax;
    const double theta = two_pi_fft / (isign * mmax);
    const double s = std::sin(0.5 * theta);
    const double wpr = -2.0 * s * s;
    const double wpi = std::sin(theta);
    double wr = 1.0, wi = 0.0;
    for (int m = 1; m <= mmax - 1; m += 2) {
      if (table != nullptr) {
        table->w.push_back(wr);
        table->w.push_back(wi);
      } else {
        butterflies(data, n, m, mmax, wr, wi);
      }
      const double wtemp = wr;
      wr = wr * wpr - wi * wpi + wr;
      wi = wi * wpr + wtemp * wpi + wi;
    }
    mmax = istep;
  }
}

// The table of a line of nn points in direction isign, made on first use.
const FftLineTable& line_table(int nn, int isign) {
  auto& tables = spch3d.fft_tables;
  for (const FftLineTable& t : tables)
    if (t.nn == nn && t.isign == isign) return t;
  FftLineTable* t = &tables[0];
  for (FftLineTable& u : tables)
    if (u.nn == 0) {
      t = &u;
      break;
    }
  t->nn = nn;
  t->isign = isign;
  t->w.clear();
  t->swaps.clear();
  line_transform(nullptr, nn, isign, t);
  t->rev.resize(nn);
  for (int k = 0; k < nn; ++k) t->rev[k] = k;
  for (std::size_t p = 0; p < t->swaps.size(); p += 2) std::swap(t->rev[(t->swaps[p] - 1) / 2], t->rev[(t->swaps[p + 1] - 1) / 2]);
  return *t;
}

}  // namespace

void four1_recurrence(double* data, int nn, int isign) { line_transform(data, nn, isign, nullptr); }

void four1(double* data0, int nn, int isign) {
  const FftLineTable& t = line_table(nn, isign);
  double* data = data0 - 1;  // data(1 .. 2 nn)
  const int n = 2 * nn;
  const int* sw = t.swaps.data();
  for (std::size_t p = 0; p < t.swaps.size(); p += 2) {
    const int i = sw[p], j = sw[p + 1];
    std::swap(data[j], data[i]);
    std::swap(data[j + 1], data[i + 1]);
  }
  const double* w = t.w.data();
  for (int mmax = 2; n > mmax; mmax *= 2) {
    for (int m = 1; m <= mmax - 1; m += 2, w += 2) {
      const double wr = w[0], wi = w[1];
      butterflies(data, n, m, mmax, wr, wi);
    }
  }
}

namespace {

// Transforms the n contiguous values at p through the line buffer and
// stores them back, both parts of every value in single precision.
void transform_line(std::complex<double>* p, int n, int isign, double* line) {
  for (int k = 0; k < n; ++k) {
    line[2 * k] = p[k].real();
    line[2 * k + 1] = p[k].imag();
  }
  four1(line, n, isign);
  for (int k = 0; k < n; ++k) p[k] = stored(line[2 * k], line[2 * k + 1]);
}

}  // namespace

namespace {

// The three passes line by line through the line buffer: the plain form.
void fft3d_plain(int na, int nb, int nc, int isign, fortio::Array<std::complex<double>, 3>& a,
                 fortio::Array<std::complex<double>, 3>& b, const FftLines& lines) {
  double* line = spch3d.rtmp.data();
  const int b_lo = std::max(1, lines.b_lo), b_hi = std::min(nb, lines.b_hi);
  const int c_lo = std::max(1, lines.c_lo), c_hi = std::min(nc, lines.c_hi);
  const int out_a = std::min(na, lines.out_a), out_b = std::min(nb, lines.out_b);
  auto mirror = [](int k, int n) { return k == 1 ? 1 : n - k + 2; };
  const bool m = lines.mirrored;
  // Along the first dimension: contiguous lines; a zero line stays zero.
  for (int kc = c_lo; kc <= (m ? std::min(c_hi, nc / 2 + 1) : c_hi); ++kc)
    for (int kb = b_lo; kb <= (m ? std::min(b_hi, nb / 2 + 1) : b_hi); ++kb) {
      std::complex<double>* p = &a(1, kb, kc);
      transform_line(p, na, isign, line);
      if (m) {
        const int kb2 = mirror(kb, nb), kc2 = mirror(kc, nc);
        for (const auto& [jb, jc] : {std::pair{kb2, kc}, std::pair{kb, kc2}, std::pair{kb2, kc2}})
          if (jb != kb || jc != kc) std::copy(p, p + na, &a(1, jb, jc));
      }
    }
  // Along the second dimension, for the frequencies ka that are read; of an
  // even input the lines of kc and its mirror are the same, transformed once.
  for (int kc = c_lo; kc <= (m ? std::min(c_hi, nc / 2 + 1) : c_hi); ++kc)
    for (int ka = 1; ka <= out_a; ++ka) {
      for (int kb = 1; kb <= nb; ++kb) {
        const std::complex<double> v = a(ka, kb, kc);
        line[2 * (kb - 1)] = v.real();
        line[2 * (kb - 1) + 1] = v.imag();
      }
      four1(line, nb, isign);
      for (int kb = 1; kb <= nb; ++kb) a(ka, kb, kc) = stored(line[2 * (kb - 1)], line[2 * (kb - 1) + 1]);
      const int kc2 = m ? mirror(kc, nc) : kc;
      if (kc2 != kc)
        for (int kb = 1; kb <= nb; ++kb) a(ka, kb, kc2) = a(ka, kb, kc);
    }
  // Transposed copy (zero where the input had no lines), then along the
  // third dimension of a, the first of b.
  for (int ka = 1; ka <= out_a; ++ka)
    for (int kb = 1; kb <= out_b; ++kb) {
      std::complex<double>* p = &b(1, kb, ka);
      for (int kc = 1; kc <= nc; ++kc) p[kc - 1] = kc >= c_lo && kc <= c_hi ? a(ka, kb, kc) : std::complex<double>();
      transform_line(p, nc, isign, line);
    }
}


// The lines of a pass in lanes: W lines side by side in the lane buffer,
// the real part of point k of line l at buf[2 k W + l], its imaginary part
// at buf[(2 k + 1) W + l], so that each butterfly runs on W lines at once
// with the operations of four1 for every line, in its order.
constexpr int W = 8;

// W doubles in one register (or as many as the instruction set has).
typedef double Lane __attribute__((vector_size(W * sizeof(double))));

[[gnu::always_inline]] inline Lane lane_at(const double* p) {
  Lane v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

// One butterfly of four1 on W lines in registers: the points (pr, pi) and
// (qr, qi) with the twiddle (wr, wi).
[[gnu::always_inline]] inline void butterfly(Lane& pr, Lane& pi, Lane& qr, Lane& qi, double wr, double wi) {
  const Lane tempr = wr * qr - wi * qi;
  const Lane tempi = wr * qi + wi * qr;
  qr = pr - tempr;
  qi = pi - tempi;
  pr = pr + tempr;
  pi = pi + tempi;
}

[[gnu::always_inline]] inline void lane_store(double* p, const Lane& v) { __builtin_memcpy(p, &v, sizeof v); }

// The butterflies of four1 on the W lines of buf (bit reversed already).
// Pass by pass, the butterfly of the pass of half span h (in points) on the
// points p and p + h takes twiddle p mod h of the pass, which the table
// holds at h - 1 + p mod h.  Two passes h and 2 h are made at once on the
// groups of four points p, p + h, p + 2 h, p + 3 h that they combine, in
// registers: every butterfly the same as four1's on the same values.
[[gnu::always_inline]] inline void lane_butterflies(double* buf, const FftLineTable& t) {
  const int nn = t.nn;
  const double* w = t.w.data();
  auto row = [buf](int point) { return buf + 2 * point * W; };
  int h = 1;
  for (; 4 * h <= nn; h *= 4)
    for (int g = 0; g < nn; g += 4 * h)
      for (int o = 0; o < h; ++o) {
        double* p0 = row(g + o);
        double* p1 = row(g + o + h);
        double* p2 = row(g + o + 2 * h);
        double* p3 = row(g + o + 3 * h);
        Lane r0 = lane_at(p0), i0 = lane_at(p0 + W), r1 = lane_at(p1), i1 = lane_at(p1 + W);
        Lane r2 = lane_at(p2), i2 = lane_at(p2 + W), r3 = lane_at(p3), i3 = lane_at(p3 + W);
        const double* wa = w + 2 * (h - 1 + o);          // pass h, points p0 p1 and p2 p3
        const double* wb = w + 2 * (2 * h - 1 + o);      // pass 2 h, points p0 p2
        const double* wc = w + 2 * (2 * h - 1 + o + h);  // pass 2 h, points p1 p3
        butterfly(r0, i0, r1, i1, wa[0], wa[1]);
        butterfly(r2, i2, r3, i3, wa[0], wa[1]);
        butterfly(r0, i0, r2, i2, wb[0], wb[1]);
        butterfly(r1, i1, r3, i3, wc[0], wc[1]);
        lane_store(p0, r0), lane_store(p0 + W, i0), lane_store(p1, r1), lane_store(p1 + W, i1);
        lane_store(p2, r2), lane_store(p2 + W, i2), lane_store(p3, r3), lane_store(p3 + W, i3);
      }
  // A last pass alone.
  if (2 * h <= nn)
    for (int g = 0; g < nn; g += 2 * h)
      for (int o = 0; o < h; ++o) {
        double* p0 = row(g + o);
        double* p1 = row(g + o + h);
        Lane r0 = lane_at(p0), i0 = lane_at(p0 + W), r1 = lane_at(p1), i1 = lane_at(p1 + W);
        const double* wa = w + 2 * (h - 1 + o);
        butterfly(r0, i0, r1, i1, wa[0], wa[1]);
        lane_store(p0, r0), lane_store(p0 + W, i0), lane_store(p1, r1), lane_store(p1 + W, i1);
      }
}

// nl <= W lines of nn points in an array: point k of line l at
// base[k * es + l * ls] (complex values).
struct LaneLines {
  std::complex<double>* base;
  long es, ls;
  int nl;
};

typedef float LaneFloat __attribute__((vector_size(W * sizeof(float))));
typedef long LaneIndex __attribute__((vector_size(W * sizeof(long))));

// The real and imaginary parts of W neighbouring complex values at p, and
// back.
[[gnu::always_inline]] inline void split_lanes(const std::complex<double>* p, double* re, double* im) {
  const double* d = reinterpret_cast<const double*>(p);
  const Lane a = lane_at(d), b = lane_at(d + W);
  const Lane r = __builtin_shuffle(a, b, LaneIndex{0, 2, 4, 6, 8, 10, 12, 14});
  const Lane i = __builtin_shuffle(a, b, LaneIndex{1, 3, 5, 7, 9, 11, 13, 15});
  __builtin_memcpy(re, &r, sizeof r);
  __builtin_memcpy(im, &i, sizeof i);
}
[[gnu::always_inline]] inline void join_lanes(const double* re, const double* im, std::complex<double>* p) {
  const Lane r = lane_at(re), i = lane_at(im);
  const Lane a = __builtin_shuffle(r, i, LaneIndex{0, 8, 1, 9, 2, 10, 3, 11});
  const Lane b = __builtin_shuffle(r, i, LaneIndex{4, 12, 5, 13, 6, 14, 7, 15});
  double* d = reinterpret_cast<double*>(p);
  __builtin_memcpy(d, &a, sizeof a);
  __builtin_memcpy(d + W, &b, sizeof b);
}

// Transforms the lines of `in` and stores them at `out` (the same places or
// others), every value in single precision; points of `in` outside lo .. hi
// (0-based) count as zero.
[[gnu::always_inline]] inline void lane_transform(const LaneLines& in, const LaneLines& out, const FftLineTable& t,
                                                  double* buf, int lo, int hi) {
  const int nn = t.nn;
  const int* rev = t.rev.data();
  for (int k = 0; k < nn; ++k) {
    const int src = rev[k];
    double* re = buf + 2 * k * W;
    double* im = re + W;
    const std::complex<double>* p = in.base + src * in.es;
    if (!(src >= lo && src <= hi)) {
      for (int l = 0; l < 2 * W; ++l) re[l] = 0.0;
    } else if (in.ls == 1 && in.nl == W) {
      split_lanes(p, re, im);
    } else {
      for (int l = 0; l < W; ++l) {
        const std::complex<double> v = l < in.nl ? p[l * in.ls] : std::complex<double>();
        re[l] = v.real();
        im[l] = v.imag();
      }
    }
  }
  lane_butterflies(buf, t);
  for (int k = 0; k < nn; ++k) {
    double* re = buf + 2 * k * W;
    double* im = re + W;
    // Single precision, as `stored` rounds.
    for (double* row : {re, im})
      lane_store(row, __builtin_convertvector(__builtin_convertvector(lane_at(row), LaneFloat), Lane));
    std::complex<double>* p = out.base + k * out.es;
    if (out.ls == 1 && out.nl == W) {
      join_lanes(re, im, p);
    } else {
      for (int l = 0; l < out.nl; ++l) p[l * out.ls] = {re[l], im[l]};
    }
  }
}

int mirror(int k, int n) { return k == 1 ? 1 : n - k + 2; }

// The first two passes on the planes kc_lo .. kc_hi of a (see fft3d_planes).
[[gnu::always_inline]] inline void planes_lanes(int na, int nb, int nc, int isign,
                                                fortio::Array<std::complex<double>, 3>& a, const FftLines& lines,
                                                int kc_lo, int kc_hi) {
  double* buf = spch3d.fft_lanes.data();
  const FftLineTable& ta = line_table(na, isign);
  const FftLineTable& tb = line_table(nb, isign);
  const bool m = lines.mirrored;
  const int b_lo = std::max(1, lines.b_lo), b_hi = std::min({nb, lines.b_hi, m ? nb / 2 + 1 : nb});
  const int c_lo = std::max({1, lines.c_lo, kc_lo}), c_hi = std::min({nc, lines.c_hi, kc_hi, m ? nc / 2 + 1 : nc});
  const int out_a = std::min(na, lines.out_a);
  const long sb = na, sc = static_cast<long>(na) * nb;  // steps of kb and kc
  for (int kc = c_lo; kc <= c_hi; ++kc) {
    // Along the first dimension: contiguous lines; a zero line stays zero.
    for (int kb = b_lo; kb <= b_hi; kb += W) {
      const LaneLines l{&a(1, kb, kc), 1, sb, std::min(W, b_hi - kb + 1)};
      lane_transform(l, l, ta, buf, 0, na - 1);
      if (!m) continue;
      for (int jb = kb; jb < kb + l.nl; ++jb) {
        const std::complex<double>* p = &a(1, jb, kc);
        const int kb2 = mirror(jb, nb), kc2 = mirror(kc, nc);
        for (const auto& [ib, ic] : {std::pair{kb2, kc}, std::pair{jb, kc2}, std::pair{kb2, kc2}})
          if (ib != jb || ic != kc) std::copy(p, p + na, &a(1, ib, ic));
      }
    }
    // Along the second dimension, for the frequencies ka that are read, W
    // neighbouring ka at a time; of an even input the plane of the mirror
    // of kc is the same.
    for (int ka = 1; ka <= out_a; ka += W) {
      const LaneLines l{&a(ka, 1, kc), sb, 1, std::min(W, out_a - ka + 1)};
      lane_transform(l, l, tb, buf, 0, nb - 1);
      const int kc2 = m ? mirror(kc, nc) : kc;
      if (kc2 != kc)
        for (int kb = 1; kb <= nb; ++kb) std::copy(&a(ka, kb, kc), &a(ka, kb, kc) + l.nl, &a(ka, kb, kc2));
    }
  }
  (void)sc;
}

// The third pass for ka = ka_lo .. ka_hi (see fft3d_columns).
[[gnu::always_inline]] inline void columns_lanes(int na, int nb, int nc, int isign,
                                                 fortio::Array<std::complex<double>, 3>& a,
                                                 fortio::Array<std::complex<double>, 3>& b, const FftLines& lines,
                                                 int ka_lo, int ka_hi) {
  double* buf = spch3d.fft_lanes.data();
  const FftLineTable& tc = line_table(nc, isign);
  const int c_lo = std::max(1, lines.c_lo), c_hi = std::min(nc, lines.c_hi);
  const int a_hi = std::min({na, lines.out_a, ka_hi}), out_b = std::min(nb, lines.out_b);
  const long sc = static_cast<long>(na) * nb;  // step of kc in a
  const long sa = static_cast<long>(nc) * nb;  // step of ka in b
  for (int ka = std::max(1, ka_lo); ka <= a_hi; ka += W)
    for (int kb = 1; kb <= out_b; ++kb) {
      const int nl = std::min(W, a_hi - ka + 1);
      // Zero where the input had no lines.
      lane_transform({&a(ka, kb, 1), sc, 1, nl}, {&b(1, kb, ka), 1, sa, nl}, tc, buf, c_lo - 1, c_hi - 1);
    }
}

using Grid = fortio::Array<std::complex<double>, 3>;

// The passes compiled for each instruction set; the operations are the
// same in all of them and no fused multiply-add is formed, so the results
// do not depend on the choice.
[[gnu::target("avx512f")]] void planes_avx512(int na, int nb, int nc, int isign, Grid& a, const FftLines& l, int lo,
                                              int hi) {
  planes_lanes(na, nb, nc, isign, a, l, lo, hi);
}
[[gnu::target("avx2")]] void planes_avx2(int na, int nb, int nc, int isign, Grid& a, const FftLines& l, int lo, int hi) {
  planes_lanes(na, nb, nc, isign, a, l, lo, hi);
}
void planes_sse2(int na, int nb, int nc, int isign, Grid& a, const FftLines& l, int lo, int hi) {
  planes_lanes(na, nb, nc, isign, a, l, lo, hi);
}
[[gnu::target("avx512f")]] void columns_avx512(int na, int nb, int nc, int isign, Grid& a, Grid& b, const FftLines& l,
                                               int lo, int hi) {
  columns_lanes(na, nb, nc, isign, a, b, l, lo, hi);
}
[[gnu::target("avx2")]] void columns_avx2(int na, int nb, int nc, int isign, Grid& a, Grid& b, const FftLines& l,
                                          int lo, int hi) {
  columns_lanes(na, nb, nc, isign, a, b, l, lo, hi);
}
void columns_sse2(int na, int nb, int nc, int isign, Grid& a, Grid& b, const FftLines& l, int lo, int hi) {
  columns_lanes(na, nb, nc, isign, a, b, l, lo, hi);
}

}  // namespace

void fft3d_planes(int na, int nb, int nc, int isign, Grid& a, const FftLines& lines, int kc_lo, int kc_hi) {
  switch (push_lanes.isa) {
    case LaneIsa::avx512: planes_avx512(na, nb, nc, isign, a, lines, kc_lo, kc_hi); break;
    case LaneIsa::avx2: planes_avx2(na, nb, nc, isign, a, lines, kc_lo, kc_hi); break;
    default: planes_sse2(na, nb, nc, isign, a, lines, kc_lo, kc_hi); break;
  }
}

void fft3d_columns(int na, int nb, int nc, int isign, Grid& a, Grid& b, const FftLines& lines, int ka_lo, int ka_hi) {
  switch (push_lanes.isa) {
    case LaneIsa::avx512: columns_avx512(na, nb, nc, isign, a, b, lines, ka_lo, ka_hi); break;
    case LaneIsa::avx2: columns_avx2(na, nb, nc, isign, a, b, lines, ka_lo, ka_hi); break;
    default: columns_sse2(na, nb, nc, isign, a, b, lines, ka_lo, ka_hi); break;
  }
}

void fft3d(int na, int nb, int nc, int isign, Grid& a, Grid& b, const FftLines& lines) {
  if (push_lanes.isa == LaneIsa::none) {
    fft3d_plain(na, nb, nc, isign, a, b, lines);
    return;
  }
  fft3d_planes(na, nb, nc, isign, a, lines, 1, nc);
  fft3d_columns(na, nb, nc, isign, a, b, lines, 1, na);
}

}  // namespace vorix
