// The Runge-Kutta push of a block of particles of one time step.  The
// block's values are gathered from the store into one lane per particle and
// quantity, the four stages run on the lanes with the operations of `push`
// in the same order, so that every particle ends with the values the push
// alone gives it, bit for bit.  The element field routines evaluate the
// block's points in one call each (block_fields.h), and so does the 3D
// space-charge field; the other sources are called particle by particle
// with the particle in the work vectors, as the push calls them.
//
// The lanes run on the instruction set of block push_lanes (core/push_lanes.h),
// the widest of the processor unless a test or the benchmark chose another.
#pragma once

#include "vorix/core/push_lanes.h"

namespace vorix {

inline constexpr int push_block_size = block_lanes;

// One block: the store columns, each particle's integer record as the work
// vector iyvec holds it, and its values in lanes.
struct PushBlock {
  static constexpr int B = push_block_size;
  int n = 0;          // particles in the block
  bool fields = false;  // the field routines were called (they may change the integer records)
  int k[B];           // store columns
  int iy[B][6];       // particle number, species, status, cells, local-plane flag
  alignas(64) double y[6][B];   // x, y, z, px, py, pz
  alignas(64) double g[B];      // gamma
  alignas(64) double fac[B];    // 0.299792458 / m of the species
  double bz0[B];                // c*Bz at the start (Larmor angle)
};

// Whether store column k can be pushed within a block: an active particle
// (not waiting, not lost) that writes no probe row.
bool in_block(int k);

// Fills the block with the store columns of the loop positions c, c - 1, ...
// (column ivec(1, position)) from the store's current values, up to the
// block size, position 0 or the first column that is not in_block.
void block_gather(PushBlock& b, int c);

// The particle of lane j in the work vectors, as the field routines expect
// it while its push runs: the values at the start of the step in yvec, its
// integer record in iyvec.
void block_to_work_vectors(const PushBlock& b, int j);

// Pushes every particle of the block over h [ns] from the bunch time t: the
// four stages, the own time and gamma, and the Larmor angle as `push` does.
void push_block(PushBlock& b, double t, double h);

// Puts particle j of a pushed block into the work vectors yvec and iyvec,
// holding what `push` leaves there for it.
void block_result(const PushBlock& b, int j, double h);

// Stores the particles of a pushed block from lane j on into their columns,
// with their moment sums, as put_data stores the work vectors that
// block_result fills, while the store has nothing else to do (no crossover
// bookkeeping, no local-emittance plane, no stack cleaning) and the status
// check nothing to change: up to the first particle below "Z_MIN".  Returns
// the first lane not stored.  When the last lane is stored, the work
// vectors hold it as block_result gives it.
int block_store(const PushBlock& b, int j, double h);

}  // namespace vorix
