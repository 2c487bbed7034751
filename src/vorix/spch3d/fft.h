// Complex discrete Fourier transforms of the FFT space-charge solver: the
// radix-2 line transform and the three-dimensional transform built from it.
#pragma once

#include <complex>

#include "fortio/array.h"

namespace vorix {

// In-place transform of nn complex values (a power of two) stored as 2 nn
// reals, real and imaginary parts interleaved: value k becomes the sum over
// j of value j times exp(isign 2 pi i j k / nn), not normalised.
void four1(double* data, int nn, int isign);

// Three-dimensional transform of a (na, nb, nc) into b (nc, nb, na), the
// output with its dimensions reversed; a holds partial transforms on return.
// Every transformed line is stored rounded to single precision.  Uses the
// line buffer rtmp of module spch3d, which must hold 2 max(na, nb, nc) reals.
void fft3d(int na, int nb, int nc, int isign, fortio::Array<std::complex<double>, 3>& a,
           fortio::Array<std::complex<double>, 3>& b);

}  // namespace vorix
