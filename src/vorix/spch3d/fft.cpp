#include "vorix/spch3d/fft.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <initializer_list>

#include "vorix/core/spch3d.h"

namespace vorix {

namespace {

// A value stored back from a line transform: both parts in single precision.
std::complex<double> stored(double re, double im) {
  return {static_cast<double>(static_cast<float>(re)), static_cast<double>(static_cast<float>(im))};
}

}  // namespace

void four1(double* data0, int nn, int isign) {
  double* data = data0 - 1;  // data(1 .. 2 nn)
  const int n = 2 * nn;
  // Bit reversal.
  int j = 1;
  for (int i = 1; i <= n - 1; i += 2) {
    if (j > i) {
      std::swap(data[j], data[i]);
      std::swap(data[j + 1], data[i + 1]);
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
    const double theta = 6.28318530717959 / (isign * mmax);
    const double s = std::sin(0.5 * theta);
    const double wpr = -2.0 * s * s;
    const double wpi = std::sin(theta);
    double wr = 1.0, wi = 0.0;
    for (int m = 1; m <= mmax - 1; m += 2) {
      for (int i = m; i <= n; i += istep) {
        const int k = i + mmax;
        const double tempr = wr * data[k] - wi * data[k + 1];
        const double tempi = wr * data[k + 1] + wi * data[k];
        data[k] = data[i] - tempr;
        data[k + 1] = data[i + 1] - tempi;
        data[i] = data[i] + tempr;
        data[i + 1] = data[i + 1] + tempi;
      }
      const double wtemp = wr;
      wr = wr * wpr - wi * wpi + wr;
      wi = wi * wpr + wtemp * wpi + wi;
    }
    mmax = istep;
  }
}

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
      for (int ka = 0; ka < na; ++ka) {
        line[2 * ka] = p[ka].real();
        line[2 * ka + 1] = p[ka].imag();
      }
      four1(line, na, isign);
      for (int ka = 0; ka < na; ++ka) p[ka] = stored(line[2 * ka], line[2 * ka + 1]);
      if (m) {
        const int kb2 = mirror(kb, nb), kc2 = mirror(kc, nc);
        for (const auto& [jb, jc] : {std::pair{kb2, kc}, std::pair{kb, kc2}, std::pair{kb2, kc2}})
          if (jb != kb || jc != kc) std::copy(p, p + na, &a(1, jb, jc));
      }
    }
  // Along the second dimension, for the frequencies ka that are read.
  for (int kc = c_lo; kc <= c_hi; ++kc)
    for (int ka = 1; ka <= out_a; ++ka) {
      for (int kb = 1; kb <= nb; ++kb) {
        const std::complex<double> v = a(ka, kb, kc);
        line[2 * (kb - 1)] = v.real();
        line[2 * (kb - 1) + 1] = v.imag();
      }
      four1(line, nb, isign);
      for (int kb = 1; kb <= nb; ++kb) a(ka, kb, kc) = stored(line[2 * (kb - 1)], line[2 * (kb - 1) + 1]);
    }
  // Transposed copy (zero where the input had no lines), then along the
  // third dimension of a, the first of b.
  for (int ka = 1; ka <= out_a; ++ka)
    for (int kb = 1; kb <= out_b; ++kb) {
      std::complex<double>* p = &b(1, kb, ka);
      for (int kc = 1; kc <= nc; ++kc) p[kc - 1] = kc >= c_lo && kc <= c_hi ? a(ka, kb, kc) : std::complex<double>();
      for (int kc = 0; kc < nc; ++kc) {
        line[2 * kc] = p[kc].real();
        line[2 * kc + 1] = p[kc].imag();
      }
      four1(line, nc, isign);
      for (int kc = 0; kc < nc; ++kc) p[kc] = stored(line[2 * kc], line[2 * kc + 1]);
    }
}

}  // namespace vorix
