// Block `push_lanes`: the instruction set on which the bunch loop's block
// push (run/push_block.h) runs its lanes, chosen at program start as the
// widest this processor has: AVX-512, AVX2, or SSE2, which every x86-64
// processor has.  Tests and the benchmark set it to compare the block push
// with the push of one particle at a time (none).
#pragma once

#include "vorix/core/state.h"

namespace vorix {

enum class LaneIsa { none, sse2, avx2, avx512 };

// Particles in one block of the block push; the block forms of the field
// routines take up to this many points.
inline constexpr int block_lanes = 16;

// The widest instruction set of this processor.
inline LaneIsa widest_lane_isa() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return LaneIsa::avx512;
  if (__builtin_cpu_supports("avx2")) return LaneIsa::avx2;
  return LaneIsa::sse2;
}

// Whether this processor runs lanes of isa (none and sse2 always).
inline bool lane_isa_available(LaneIsa isa) {
  switch (isa) {
    case LaneIsa::avx512: return widest_lane_isa() == LaneIsa::avx512;
    case LaneIsa::avx2: return widest_lane_isa() != LaneIsa::sse2;
    default: return true;
  }
}

struct PushLanes {
  LaneIsa isa = widest_lane_isa();
};
VORIX_BLOCK(PushLanes, push_lanes)

// Runs the lane loop f, a lambda declared __attribute__((always_inline)),
// compiled for the instruction set of push_lanes (SSE2 for none): the field
// routines' loops over a block's points run in vector registers of the
// width the block push uses.  The operations are the same on every set, so
// the results do not depend on the choice.
template <class F>
[[gnu::target("avx512f")]] void lanes_avx512(F& f) {
  f();
}
template <class F>
[[gnu::target("avx2")]] void lanes_avx2(F& f) {
  f();
}
template <class F>
void lanes_sse2(F& f) {
  f();
}
template <class F>
inline void on_lanes(F&& f) {
  switch (push_lanes.isa) {
    case LaneIsa::avx512: lanes_avx512(f); return;
    case LaneIsa::avx2: lanes_avx2(f); return;
    default: lanes_sse2(f); return;
  }
}

}  // namespace vorix
