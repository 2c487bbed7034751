// Complex discrete Fourier transforms of the FFT space-charge solver: the
// radix-2 line transform and the three-dimensional transform built from it.
#pragma once

#include <complex>

#include "fortio/array.h"

namespace vorix {

// In-place transform of nn complex values (a power of two) stored as 2 nn
// reals, real and imaginary parts interleaved: value k becomes the sum over
// j of value j times exp(isign 2 pi i j k / nn), not normalised.
// The twiddle factors and the bit reversal come from tables of module
// spch3d made by the recurrence of four1_recurrence, so that both give the
// same values bit for bit.
void four1(double* data, int nn, int isign);

// The same transform with the twiddle factors formed by the trigonometric
// recurrence as it goes and the bit reversal by counting: the plain form.
void four1_recurrence(double* data, int nn, int isign);

// Three-dimensional transform of a (na, nb, nc) into b (nc, nb, na), the
// output with its dimensions reversed; a holds partial transforms on return.
// Every transformed line is stored rounded to single precision.  It is made
// of three passes of line transforms: along the first dimension of a, then
// the second, then the third into b.  On the instruction sets of block
// push_lanes the passes transform eight lines at a time in the lane buffer
// fft_lanes of module spch3d (16 max(na, nb, nc) reals), with the operations
// of four1 for every line; with LaneIsa::none they go line by line through
// the line buffer rtmp (2 max(na, nb, nc) reals).  Both give the same values
// bit for bit.
// What a caller knows of a transform's lines, so that lines that are zero or
// never read are not transformed: the input is zero outside kb in
// [b_lo, b_hi] and kc in [c_lo, c_hi]; of the output only b(:, kb, ka) with
// kb <= out_b and ka <= out_a is read.  The lines that are transformed give
// the values of the full transform bit for bit.
// With `mirrored` the input is even in kb and kc (line (kb, kc) equals the
// lines of kb' = nb - kb + 2 and kc' = nc - kc + 2): the identical lines of
// the first pass are transformed once and copied.
struct FftLines {
  int b_lo = 1, b_hi = 1 << 30, c_lo = 1, c_hi = 1 << 30;
  int out_a = 1 << 30, out_b = 1 << 30;
  bool mirrored = false;
};

void fft3d(int na, int nb, int nc, int isign, fortio::Array<std::complex<double>, 3>& a,
           fortio::Array<std::complex<double>, 3>& b, const FftLines& lines = {});

// The passes of fft3d in parts, in lanes, for a division of the grid by
// slabs: fft3d_planes runs the first two passes on the planes kc = kc_lo ..
// kc_hi of a, fft3d_columns the third pass for ka = ka_lo .. ka_hi (it needs
// the planes of all kc done).  Each line is transformed as fft3d transforms
// it, so any division gives its values bit for bit.  With `mirrored`, the
// planes above nc/2 + 1 are copied from their mirrors, which must lie in the
// same call.
void fft3d_planes(int na, int nb, int nc, int isign, fortio::Array<std::complex<double>, 3>& a,
                  const FftLines& lines, int kc_lo, int kc_hi);
void fft3d_columns(int na, int nb, int nc, int isign, fortio::Array<std::complex<double>, 3>& a,
                   fortio::Array<std::complex<double>, 3>& b, const FftLines& lines, int ka_lo, int ka_hi);

}  // namespace vorix
