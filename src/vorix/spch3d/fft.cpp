#include "vorix/spch3d/fft.h"

#include <cmath>
#include <utility>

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
           fortio::Array<std::complex<double>, 3>& b) {
  double* line = spch3d.rtmp.data();
  // Along the first dimension: contiguous lines.
  for (int kc = 1; kc <= nc; ++kc)
    for (int kb = 1; kb <= nb; ++kb) {
      std::complex<double>* p = &a(1, kb, kc);
      for (int ka = 0; ka < na; ++ka) {
        line[2 * ka] = p[ka].real();
        line[2 * ka + 1] = p[ka].imag();
      }
      four1(line, na, isign);
      for (int ka = 0; ka < na; ++ka) p[ka] = stored(line[2 * ka], line[2 * ka + 1]);
    }
  // Along the second dimension.
  for (int kc = 1; kc <= nc; ++kc)
    for (int ka = 1; ka <= na; ++ka) {
      for (int kb = 1; kb <= nb; ++kb) {
        const std::complex<double> v = a(ka, kb, kc);
        line[2 * (kb - 1)] = v.real();
        line[2 * (kb - 1) + 1] = v.imag();
      }
      four1(line, nb, isign);
      for (int kb = 1; kb <= nb; ++kb) a(ka, kb, kc) = stored(line[2 * (kb - 1)], line[2 * (kb - 1) + 1]);
    }
  // Transposed copy, then along the third dimension of a (the first of b).
  for (int kc = 1; kc <= nc; ++kc)
    for (int kb = 1; kb <= nb; ++kb)
      for (int ka = 1; ka <= na; ++ka) b(kc, kb, ka) = a(ka, kb, kc);
  for (int ka = 1; ka <= na; ++ka)
    for (int kb = 1; kb <= nb; ++kb) {
      std::complex<double>* p = &b(1, kb, ka);
      for (int kc = 0; kc < nc; ++kc) {
        line[2 * kc] = p[kc].real();
        line[2 * kc + 1] = p[kc].imag();
      }
      four1(line, nc, isign);
      for (int kc = 0; kc < nc; ++kc) p[kc] = stored(line[2 * kc], line[2 * kc + 1]);
    }
}

}  // namespace vorix
