#include "vorix/spch3d/fft.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <utility>
#include <initializer_list>

#include "vorix/core/constants.h"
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

void fft3d(int na, int nb, int nc, int isign, fortio::Array<std::complex<double>, 3>& a,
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

}  // namespace vorix
