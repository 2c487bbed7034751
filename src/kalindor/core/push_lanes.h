// Block `push_lanes`: the instruction set on which the bunch push with
// self-forces (motion/push_block.h) runs its lanes, chosen at program start
// as the widest this processor has: AVX-512, AVX2, or SSE2, which every
// x86-64 processor and the 32-bit Windows build have.  Tests and the
// benchmarks set it to compare the block push with the push of one particle
// at a time (none).
#pragma once

#include "kalindor/core/state.h"

namespace kalindor {

enum class LaneIsa { none, sse2, avx2, avx512 };

// The widest instruction set of this processor.
inline LaneIsa widest_lane_isa() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return LaneIsa::avx512;
  if (__builtin_cpu_supports("avx2")) return LaneIsa::avx2;
  return LaneIsa::sse2;
}

struct PushLanes {
  LaneIsa isa = widest_lane_isa();
};
KALINDOR_BLOCK(PushLanes, push_lanes)

}  // namespace kalindor
