#include "kalindor/core/state.h"

#include <vector>

namespace kalindor {
namespace {
std::vector<std::function<void()>>& resets() {
  static std::vector<std::function<void()>> list;
  return list;
}
}  // namespace

bool register_reset(std::function<void()> reset) {
  resets().push_back(std::move(reset));
  return true;
}

void reset_state() {
  for (auto& r : resets()) r();
}
}  // namespace kalindor
