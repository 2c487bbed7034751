/*
 * Solves and evaluates natural cubic splines, sums convolutions directly, and runs Fourier
 * transforms that all rest on fftcpx. splini has to run before splval, which reads the second
 * derivatives it leaves in y2. fft2re packs two real arrays into one complex transform and
 * separates them afterwards, while fftrea treats one real array as half as many complex values. No
 * state is kept between calls, so the caller supplies every array.
 */
#include "kalindor/forces/numerics.h"
#include "kalindor/core/constants.h"
#include "kalindor/core/trig.h"

#include <cmath>
#include <utility>

namespace kalindor {

namespace {
}

void splini(const double* y, double* y2, double* u, int n) {
  // y(i), y2(i), u(i) with i from 1.
  auto Y = [y](int i) { return y[i - 1]; };
  // The zeros stay as the natural end conditions, and for n up to 2 they are the whole result,
  // giving linear interpolation.
  for (int i = 1; i <= n; ++i) y2[i - 1] = 0;
  if (n <= 2) return;
  auto rhs = [&](int i) { return Y(i + 1) - 2 * Y(i) + Y(i - 1); };
  // Forward elimination of (1/6) y2(i-1) + (2/3) y2(i) + (1/6) y2(i+1) = rhs(i).
  double c = 2.0 / 3.0;
  y2[1] = rhs(2) / c;
  for (int i = 3; i <= n - 1; ++i) {
    const double g = (1.0 / 6.0) / c;
    c = 2.0 / 3.0 - g / 6.0;
    // The ratio is kept for the back substitution, where point i uses the ratio stored for point i
    // + 1. With y = 0, 1, 0 there is no elimination step and y2(2) = -2 / (2/3) = -3.
    u[i - 1] = g;
    y2[i - 1] = (rhs(i) - y2[i - 2] / 6.0) / c;
  }
  for (int i = n - 2; i >= 2; --i) y2[i - 1] = y2[i - 1] - u[i] * y2[i];
}

void splval(const double* y, const double* y2, int n, double x, double& value) {
  // The integer part of x; below 1 the first value, from n on the last.
  if (!(x >= 1)) {
    // The negated test also brings a NaN here, so it never reaches the integer cast.
    value = y[0];
    return;
  }
  if (x >= n) {
    value = y[n - 1];
    return;
  }
  // Here 1 <= x < n, so k is at most n - 1 and y[k] stays inside the table.
  const int k = static_cast<int>(x);
  const double a = x - k, b = 1 - a;
  value = b * y[k - 1] + a * y[k] + ((b * b * b - b) / 6.0) * y2[k - 1] + ((a * a * a - a) / 6.0) * y2[k];
}

void cnvdir(const double* a, int a1, int a2, const double* b, int b1, int b2, double* c, int c1, int c2,
            int stride, double scale) {
  for (int i = c1; i <= c2; ++i) {
    const int p = stride * i;
    // These bounds keep p - j within a1..a2 as well as j within b1..b2. With p = 6, a over 0..2
    // and b over 1..5, j runs from 5 down to 4.
    const int jlo = std::max(b1, p - a2), jhi = std::min(b2, p - a1);
    double sum = 0;
    // Increasing index of a is decreasing j.
    for (int j = jhi; j >= jlo; --j) sum += a[p - j - a1] * b[j - b1];
    c[i - c1] = scale * sum;
  }
}

void fftcpx(double* data, int n, int isign) {
  // d(i) with i from 1 over the 2n doubles.
  double* d = data - 1;
  const int nn = 2 * n;
  int j = 1;
  for (int i = 1; i < nn; i += 2) {
    // j is the bit-reversed partner of i, and the test swaps each pair once only. For n = 4 only
    // the second and third complex values change places.
    if (j > i) {
      std::swap(d[j], d[i]);
      std::swap(d[j + 1], d[i + 1]);
    }
    int m = n;
    while (m >= 2 && j > m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
  int mmax = 2;
  while (nn > mmax) {
    const int step = 2 * mmax;
    const double theta = 2 * pi / (isign * mmax);
    const double sh = trig::sin(0.5 * theta);
    // wpr is cos(theta) - 1 in half-angle form, which avoids cancellation at small angles.
    const double wpr = -2.0 * sh * sh, wpi = trig::sin(theta);
    double wr = 1, wi = 0;
    for (int m = 1; m < mmax; m += 2) {
      for (int i = m; i <= nn; i += step) {
        const int k = i + mmax;
        const double tr = wr * d[k] - wi * d[k + 1];
        const double ti = wr * d[k + 1] + wi * d[k];
        d[k] = d[i] - tr;
        d[k + 1] = d[i + 1] - ti;
        d[i] += tr;
        d[i + 1] += ti;
      }
      const double wt = wr;
      wr = wr + (wr * wpr - wi * wpi);
      wi = wi + (wi * wpr + wt * wpi);
    }
    mmax = step;
  }
}

void fft2re(const double* data1, const double* data2, double* fft1, double* fft2, int n) {
  for (int j = 0; j < n; ++j) {
    fft1[2 * j] = data1[j];
    fft1[2 * j + 1] = data2[j];
  }
  fftcpx(fft1, n, 1);
  // Complex value j (from 1) at f[2(j-1)], f[2(j-1)+1].
  auto re = [](double* f, int j) -> double& { return f[2 * (j - 1)]; };
  auto im = [](double* f, int j) -> double& { return f[2 * (j - 1) + 1]; };
  re(fft2, 1) = im(fft1, 1);
  im(fft2, 1) = 0;
  im(fft1, 1) = 0;
  // Value 1 is its own partner and was handled above, as k would be n + 1. Both partners are read
  // before either is overwritten, and at j = n/2 + 1 they coincide.
  for (int j = 2; j <= n / 2 + 1; ++j) {
    const int k = n + 2 - j;
    const double rep = 0.5 * (re(fft1, j) + re(fft1, k));
    const double rem = 0.5 * (re(fft1, j) - re(fft1, k));
    const double aip = 0.5 * (im(fft1, j) + im(fft1, k));
    const double aim = 0.5 * (im(fft1, j) - im(fft1, k));
    re(fft1, j) = rep;
    im(fft1, j) = aim;
    re(fft1, k) = rep;
    im(fft1, k) = -aim;
    re(fft2, j) = aip;
    im(fft2, j) = -rem;
    re(fft2, k) = aip;
    im(fft2, k) = rem;
  }
}

void fftrea(double* data, int n, int isign) {
  double* d = data - 1;
  double theta = pi / (n / 2);
  const double c1 = 0.5;
  double c2;
  if (isign == 1) {
    c2 = -0.5;
    fftcpx(data, n / 2, 1);
  } else {
    c2 = 0.5;
    theta = -theta;
  }
  const double sh = trig::sin(0.5 * theta);
  const double wpr = -2.0 * sh * sh, wpi = trig::sin(theta);
  double wr = 1.0 + wpr, wi = wpi;
  // Value n/4 + 1 is its own mirror and would come out unchanged, so the loop stops before it. For
  // n = 8 the single pass pairs d[3], d[4] with d[7], d[8].
  for (int i = 2; i <= n / 4; ++i) {
    const int i1 = 2 * i - 1, i2 = i1 + 1, i3 = n + 3 - i2, i4 = i3 + 1;
    const double h1r = c1 * (d[i1] + d[i3]);
    const double h1i = c1 * (d[i2] - d[i4]);
    const double h2r = -c2 * (d[i2] + d[i4]);
    const double h2i = c2 * (d[i1] - d[i3]);
    d[i1] = h1r + wr * h2r - wi * h2i;
    d[i2] = h1i + wr * h2i + wi * h2r;
    d[i3] = h1r - wr * h2r + wi * h2i;
    d[i4] = -h1i + wr * h2i + wi * h2r;
    const double wt = wr;
    wr = wr + (wr * wpr - wi * wpi);
    wi = wi + (wi * wpr + wt * wpi);
  }
  if (isign == 1) {
    const double h1r = d[1];
    // The zero and highest frequency terms are both real, so they share the first complex slot.
    d[1] = h1r + d[2];
    d[2] = h1r - d[2];
  } else {
    const double h1r = d[1];
    // Halving the sum and difference undoes the forward packing before the half-length transform
    // runs back.
    d[1] = c1 * (h1r + d[2]);
    d[2] = c1 * (h1r - d[2]);
    fftcpx(data, n / 2, -1);
  }
}

}  // namespace kalindor
