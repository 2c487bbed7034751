#include "kalindor/core/state.h"

#include <utility>

#include "fortio/blocks.h"

namespace kalindor {
namespace {
// Made at its first use, so that blocks of every source file can register
// during static initialisation.
fortio::BlockRegistry& blocks() {
  static fortio::BlockRegistry registry;
  return registry;
}
}  // namespace

bool register_reset(std::function<void()> reset) { return blocks().add(std::move(reset)); }

void reset_state() { blocks().reset_all(); }
}  // namespace kalindor
