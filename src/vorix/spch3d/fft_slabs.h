// The 3D transform of the FFT space-charge solver divided over the
// processes by slabs: every process makes the first two passes on its planes
// (the third index of the input), one all-to-all exchange gives every process
// all planes of its columns (the first index), and it makes the third pass on
// those, so that its slab of the output (the last index of b) is complete.
// Each line is transformed by the code and from the values of fft3d, so the
// slabs hold the values of the whole transform bit for bit.
#pragma once

#include <complex>

#include "fortio/array.h"
#include "vorix/spch3d/fft.h"

namespace vorix {

// The block lo .. hi of rank r when the items first .. last are divided over
// np processes, the first ones taking one item more (hi < lo when empty).
void slab_block(int first, int last, int np, int r, int& lo, int& hi);

// The columns of the output of fft3d_slabs that rank r holds: the block of
// 1 .. min(na, lines.out_a), the slab b(:, :, lo .. hi).
void slab_columns(int na, const FftLines& lines, int r, int& lo, int& hi);

// fft3d(na, nb, nc, isign, a, b, lines) divided over the processes: on return
// this process's slab of b is the transform's; a holds partial transforms.
// The input planes of a that the lines read must be this process's: all of
// them where the caller formed the whole input, or the slab of b that an
// earlier fft3d_slabs with na equal to this nc left (slab_columns).
void fft3d_slabs(int na, int nb, int nc, int isign, fortio::Array<std::complex<double>, 3>& a,
                 fortio::Array<std::complex<double>, 3>& b, const FftLines& lines);

}  // namespace vorix
