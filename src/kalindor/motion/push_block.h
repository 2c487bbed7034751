// The bunch push with self-forces in blocks of particles.  A block's
// advances (up to the end of the step or to the boundary ahead) are begun
// particle by particle, their Runge-Kutta sub-steps run on lanes of
// particles with the operations of the push of one particle in the same
// order, and they are ended particle by particle; the particles that cross a
// boundary go on in a further round of advances on the lanes, as long as
// enough of the block does.  The rest, and every particle in a region whose
// selection writes a message, is pushed alone from where it stands.  So
// every particle ends with the values the push of one particle gives it, bit
// for bit, and writes its messages in its turn.
//
// The lanes run on the instruction set of block push_lanes
// (core/push_lanes.h).
#pragma once

#include "fortio/array.h"
#include "kalindor/core/push_lanes.h"

namespace kalindor {

inline constexpr int push_block_size = 16;

// trkbch with use_force on, for ct_target > ct_now.  Given xph0 and iph0,
// each block of particles is first copied from them into xph and iph.
void push_blocks(int npart, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double ct_now,
                 double ct_target, double t_a, double t_b, const fortio::Array<double, 2>& fa,
                 const fortio::Array<double, 2>& fb, const fortio::Array<double, 2>* xph0 = nullptr,
                 const fortio::Array<int, 2>* iph0 = nullptr);

}  // namespace kalindor
