// The bunch push divided over the processes of the parallel build: the
// master keeps the first block of particles and sends every slave its own
// contiguous block (with the forces at both ends of the step), each process
// pushes its block as trkbch does, and the slaves send their blocks back.
// Every particle is pushed by the same code as on one process, so the
// results are the same bits.  With one process, or where a region of the
// lattice writes a message on every advance (they would reach the screen in
// another order), the master pushes the whole bunch.
#pragma once

#include "fortio/array.h"
#include "kalindor/core/state.h"

namespace kalindor {

// On the master of several processes: the push of trkbch divided; false
// (nothing done) where the master pushes alone.
bool push_shared(int npart, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double ct_now,
                 double ct_target, double t_a, double t_b, const fortio::Array<double, 2>& fa,
                 const fortio::Array<double, 2>& fb, bool use_force);

// Whether push_shared divides the push of a bunch of npart particles.
bool push_divided(int npart);

// On a slave, after the command "parallel push": receives its block, pushes
// it and sends it back.
void push_share_slave();

// The particles of processor p (1..nproc) of a bunch of n: contiguous
// blocks in processor order, the first n mod nproc one particle longer.
void push_share_block(int n, int nproc, int p, int& first, int& count);

// This process's own push of a copy of n particles with a self-force, as
// trkbch_copy pushes them on one process: (x0, i0) copied into (x, ix) and
// pushed there from ct_now to ct_target with the forces fa at ct_now and fb
// at ct_target.
void push_share_pass(int n, const fortio::Array<double, 2>& x0, const fortio::Array<int, 2>& i0,
                     fortio::Array<double, 2>& x, fortio::Array<int, 2>& ix, double ct_now, double ct_target,
                     const fortio::Array<double, 2>& fa, const fortio::Array<double, 2>& fb);

// Whether a region of the lattice writes a message on the screen when a
// particle advances through it (the master then pushes alone).
bool push_share_writes();

// A slave's copy of its block, kept between pushes and grown with it.
struct PushShare {
  fortio::Array<double, 2> xph, fa, fb;
  fortio::Array<int, 2> iph;
};
KALINDOR_BLOCK(PushShare, push_share)

}  // namespace kalindor
