// Division of the particle store and of grid cells over the processes.
// Every process holds the whole store and the whole grids; only the work is
// divided.  All of it is local computation without messages.
//
// The store is divided in chunks of `chunk` columns: chunk is a power of two
// that depends on the number of columns alone (2^ceil(log2(n/256)), at least
// 1), so that a bunch has 128 to 256 chunks whatever the process count, and
// sums formed chunk by chunk (parallel/chunk_sums.h) give the same bits on
// any number of processes.  Each process owns a block of whole chunks; with
// at most 256 columns a chunk is one column.
#pragma once

#include <array>

namespace vorix {

// Block partition of n items of m elements each over np parts: the first
// n mod np parts take one item more; displacements are running offsets in
// elements, 0 where a part is empty.  Nothing changes when np <= 0.
void par_partition(int* counts, int* displs, int n, int np, int m);

// Columns per chunk for a store of n columns.
int par_chunk_size(int n);

// Divides a store of n columns: the chunks over the processes, the own
// block (i_first .. i_last; 0 .. -1 when empty; column 0 is the master's)
// and every rank's columns in p_counts and p_displs.  In replicated mode
// (par_set_divided(false), the default) every process works on the whole
// store, so i_first = 0 and i_last = n - 1 everywhere.
void par_particle_slice(int n);
// Chooses divided or replicated mode for the following par_particle_slice.
void par_set_divided(bool divided);

// Block partition of the nx*ny*nz cells of a grid over the processes, in
// cells; displacements are plain running offsets (an empty part keeps it).
void par_grid_partition(int* counts, int* displs, int nx, int ny, int nz);

// Iterator over this process's block of the cells of a grid, 1-based
// indices, first index fastest: (nx, nx*ny, first, last, current).
using CellIterator = std::array<int, 5>;
void par_cell_range(CellIterator& it, int nx, int ny, int nz);
// The next cell of the block, or false (and a restart) when it has ended.
bool par_next_cell(CellIterator& it, int& i, int& j, int& k);
// 1-based (i, j, k) of the cell with 0-based number idx.
void par_cell_ijk(int idx, int& i, int& j, int& k, int nx, int nxy);

}  // namespace vorix
