// Slab division of the 3D transform: the planes of the first two passes,
// the all-to-all exchange of the partial transforms and the columns of the
// third pass.
#include "vorix/spch3d/fft_slabs.h"

#include <algorithm>
#include <vector>

#include "vorix/core/state.h"
#include "vorix/parallel/parallel.h"

namespace vorix {

namespace {

// The exchange buffers, kept from one transform to the next: one equal
// block for every pair of processes.
struct FftSlabBuffers {
  std::vector<std::complex<double>> send, recv;
};
VORIX_BLOCK(FftSlabBuffers, fft_slab_buffers)

// The planes rank r transforms in its first two passes: the block of the
// planes that hold input, with an even input (mirrored) the block of the
// lower half and, as a second range, the mirrors of those planes that the
// passes fill by copies.
struct Planes {
  int lo[2], hi[2];
  int count() const { return std::max(0, hi[0] - lo[0] + 1) + std::max(0, hi[1] - lo[1] + 1); }
};
Planes planes_of(int nc, const FftLines& lines, int np, int r) {
  const bool m = lines.mirrored;
  const int c1 = std::max(1, lines.c_lo);
  const int c2 = std::min({nc, lines.c_hi, m ? nc / 2 + 1 : nc});
  Planes p{{1, 1}, {0, 0}};
  slab_block(c1, c2, np, r, p.lo[0], p.hi[0]);
  if (m) {
    // Plane kc >= 2 has its mirror nc - kc + 2; plane nc/2 + 1 is its own.
    const int a = std::max(p.lo[0], 2), b = std::min(p.hi[0], nc / 2);
    if (a <= b) p.lo[1] = nc - b + 2, p.hi[1] = nc - a + 2;
  }
  return p;
}

}  // namespace

void slab_block(int first, int last, int np, int r, int& lo, int& hi) {
  const int n = std::max(0, last - first + 1);
  const int q = n / np, rem = n % np;
  lo = first + r * q + std::min(r, rem);
  hi = lo + q + (r < rem ? 1 : 0) - 1;
}

void slab_columns(int na, const FftLines& lines, int r, int& lo, int& hi) {
  slab_block(1, std::min(na, lines.out_a), n_procs(), r, lo, hi);
}

void fft3d_slabs(int na, int nb, int nc, int isign, fortio::Array<std::complex<double>, 3>& a,
                 fortio::Array<std::complex<double>, 3>& b, const FftLines& lines) {
  const int np = n_procs(), me = my_rank();
  const Planes mine = planes_of(nc, lines, np, me);
  for (int t = 0; t < 2; ++t)
    if (mine.lo[t] <= mine.hi[t]) fft3d_planes(na, nb, nc, isign, a, lines, mine.lo[t], mine.hi[t]);
  // Each process sends every other the lines of that one's columns on its
  // own planes; the blocks are as long as the longest pair needs.
  const int out_b = std::min(nb, lines.out_b);
  int max_planes = 0, max_cols = 0;
  for (int r = 0; r < np; ++r) {
    int lo, hi;
    slab_columns(na, lines, r, lo, hi);
    max_cols = std::max(max_cols, hi - lo + 1);
    max_planes = std::max(max_planes, planes_of(nc, lines, np, r).count());
  }
  const std::size_t block = static_cast<std::size_t>(max_planes) * out_b * max_cols;
  FftSlabBuffers& buf = fft_slab_buffers;
  if (buf.send.size() < block * np) buf.send.resize(block * np);
  if (buf.recv.size() < block * np) buf.recv.resize(block * np);
  // The lines of planes p (kc), kb = 1 .. out_b and columns lo .. hi (ka),
  // to or from a block.
  auto walk = [&](const Planes& p, int lo, int hi, std::complex<double>* blk, bool pack) {
    if (hi < lo) return;
    const std::size_t len = static_cast<std::size_t>(hi - lo + 1);
    for (int t = 0; t < 2; ++t)
      for (int kc = p.lo[t]; kc <= p.hi[t]; ++kc)
        for (int kb = 1; kb <= out_b; ++kb, blk += len) {
          std::complex<double>* line = &a(lo, kb, kc);
          if (pack)
            std::copy(line, line + len, blk);
          else
            std::copy(blk, blk + len, line);
        }
  };
  for (int r = 0; r < np; ++r) {
    int lo, hi;
    slab_columns(na, lines, r, lo, hi);
    if (r != me) walk(mine, lo, hi, buf.send.data() + block * r, true);
  }
  par_alltoall_buf(ParType::c16, buf.send.data(), static_cast<int>(block), buf.recv.data());
  int lo, hi;
  slab_columns(na, lines, me, lo, hi);
  for (int r = 0; r < np; ++r)
    if (r != me) walk(planes_of(nc, lines, np, r), lo, hi, buf.recv.data() + block * r, false);
  if (lo <= hi) fft3d_columns(na, nb, nc, isign, a, b, lines, lo, hi);
}

}  // namespace vorix
