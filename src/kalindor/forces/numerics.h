// Numerical routines of the force solvers: the natural cubic spline on a
// uniform grid, the direct discrete convolution with output stride, and the
// radix-2 fast Fourier transforms.  Arrays are passed as pointers to their
// first element and indexed from 1 as the routines describe them (y(1) is
// y[0]); nothing allocates or reports errors.
#pragma once

namespace kalindor {

// Second derivatives y2(1..n) of the natural cubic spline through y(1..n) at
// unit spacing; u(1..n) is scratch space.
void splini(const double* y, double* y2, double* u, int n);
// The spline at the fractional index x: y(1) below 1, y(n) from n on.
void splval(const double* y, const double* y2, int n, double x, double& value);

// c(i), i = c1..c2 (at c[i - c1]), = scale * sum over j of a(stride i - j) b(j),
// a held for a1..a2 (a[k - a1]), b for b1..b2 (b[j - b1]); the terms are added
// in the order of increasing index of a; an empty range gives 0.
void cnvdir(const double* a, int a1, int a2, const double* b, int b1, int b2, double* c, int c1, int c2,
            int stride, double scale);

// In-place transform of n complex values (2n doubles, real and imaginary
// parts), X(k) = sum_j x(j) exp(2 pi i isign j k / n), unnormalised; n a
// power of 2.
void fftcpx(double* data, int n, int isign);
// Transforms of two real arrays of n values into n complex values each.
void fft2re(const double* data1, const double* data2, double* fft1, double* fft2, int n);
// In-place transform of n real values (n a power of 2, at least 4) through
// an n/2-point complex transform; the inverse of a forward transform gives
// the input times n/2.
void fftrea(double* data, int n, int isign);

}  // namespace kalindor
