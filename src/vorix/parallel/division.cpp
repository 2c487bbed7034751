/*
 * Splits the columns of the particle store and the cells of a grid into one contiguous block per
 * rank, by arithmetic alone. The store path runs through x_parallel: par_set_divided picks the
 * mode, then par_particle_slice sizes the chunks, has par_partition share them out and converts
 * the chunk blocks to column blocks, so the mode must be set first. For grids, par_cell_range
 * fills an iterator that par_next_cell walks, and the position is kept in the iterator itself.
 */
#include "vorix/parallel/division.h"

#include <algorithm>

#include "vorix/parallel/parallel.h"

namespace vorix {

void par_partition(int* counts, int* displs, int n, int np, int m) {
  if (np <= 0) return;
  const int q = n / np;
  const int r = n % np;
  int offset = 0;
  for (int p = 0; p < np; ++p) {
    counts[p] = m * (q + (p < r ? 1 : 0));
    displs[p] = counts[p] == 0 ? 0 : offset;
    offset += counts[p];
  }
}

// For n = 1000, c goes 1, 2, 4 and stops because 4 * 256 = 1024 covers n, which gives 250 chunks.
int par_chunk_size(int n) {
  int c = 1;
  while (static_cast<long>(c) * 256 < n) c *= 2;
  return c;
}

void par_set_divided(bool divided) { x_parallel.divided = divided; }

void par_particle_slice(int n) {
  XParallel& x = x_parallel;
  const int np = std::max(x.n_procs, 1);
  x.n_part = std::max(n, 0);
  x.chunk = par_chunk_size(x.n_part);
  x.chunk_shift = 0;
  while ((1 << x.chunk_shift) < x.chunk) ++x.chunk_shift;
  x.n_chunks = (x.n_part + x.chunk - 1) / x.chunk;
  x.c_counts.assign(static_cast<std::size_t>(np), 0);
  x.c_displs.assign(static_cast<std::size_t>(np), 0);
  x.p_counts.resize(static_cast<std::size_t>(np));
  x.p_displs.resize(static_cast<std::size_t>(np));
  par_partition(x.c_counts.data(), x.c_displs.data(), x.n_chunks, np, 1);
  for (int p = 0; p < np; ++p) {
    const std::size_t s = static_cast<std::size_t>(p);
    const int first = x.c_displs[s] * x.chunk;
    // The last chunk may be short, so the end is clamped to the store. With 1001 columns, chunks
    // of 4 and 3 ranks, the 251 chunks split 84, 84, 83 and the columns 336, 336, 329.
    const int end = std::min((x.c_displs[s] + x.c_counts[s]) * x.chunk, x.n_part);
    x.p_counts[s] = x.c_counts[s] == 0 ? 0 : end - first;
    x.p_displs[s] = x.c_counts[s] == 0 ? 0 : first;
  }
  if (par_divided()) {
    const std::size_t me = static_cast<std::size_t>(x.my_rank);
    x.chunk_first = x.c_displs[me];
    x.chunk_end = x.chunk_first + x.c_counts[me];
    x.i_first = x.p_displs[me];
    x.i_last = x.i_first + x.p_counts[me] - 1;
    if (x.p_counts[me] == 0) {
      x.chunk_first = x.chunk_end = 0;
      x.i_first = 0;
      x.i_last = -1;
    }
  } else {
    x.chunk_first = 0;
    x.chunk_end = x.n_chunks;
    x.i_first = 0;
    x.i_last = x.n_part - 1;
  }
}

void par_grid_partition(int* counts, int* displs, int nx, int ny, int nz) {
  const int np = std::max(x_parallel.n_procs, 1);
  const int total = nx * ny * nz;
  const int q = total / np;
  const int r = total % np;
  std::fill(counts, counts + np, 0);
  std::fill(displs, displs + np, 0);
  for (int p = 0; p < np; ++p) {
    counts[p] = q + (p < r ? 1 : 0);
    if (p > 0) displs[p] = displs[p - 1] + counts[p - 1];
  }
}

void par_cell_range(CellIterator& it, int nx, int ny, int nz) {
  const int np = std::max(x_parallel.n_procs, 1);
  const int me = x_parallel.my_rank;
  const int total = nx * ny * nz;
  const int q = total / np;
  const int r = total % np;
  it = {nx, nx * ny, 0, 0, 0};
  // A rank beyond the last cell keeps first = last = 0, which par_next_cell takes as an empty
  // block.
  if (me >= total) return;
  // With 10 cells on 4 ranks, rank 1 gets cells 4 to 6 and rank 2 gets 7 to 8.
  it[2] = me * q + std::min(me, r) + 1;
  it[3] = (me + 1) * q + std::min(me + 1, r);
}

void par_cell_ijk(int idx, int& i, int& j, int& k, int nx, int nxy) {
  k = idx / nxy + 1;
  const int s = idx % nxy;
  j = s / nx + 1;
  i = s % nx + 1;
}

bool par_next_cell(CellIterator& it, int& i, int& j, int& k) {
  const int first = it[2];
  const int last = it[3];
  int& current = it[4];
  if (first == 0 && last == 0) return false;
  int next = 0;
  if (current < first) {
    next = first;
  } else if (current == last) {
    // Back to 0, below first, so the next call starts the block again.
    current = 0;
    return false;
  } else {
    next = current + 1;
  }
  par_cell_ijk(next - 1, i, j, k, it[0], it[1]);
  current = next;
  return true;
}

}  // namespace vorix
