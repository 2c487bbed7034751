// The program-start state of a program's global data blocks (what a Fortran
// program keeps in COMMON blocks and SAVE values): each block registers how
// it is put back, and one call puts every registered block back, in the
// order of registration.  Each program keeps one registry of its own.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace fortio {

class BlockRegistry {
 public:
  // Adds a reset action; returns true so that it can initialise an inline
  // flag next to the block.
  bool add(std::function<void()> reset) {
    resets_.push_back(std::move(reset));
    return true;
  }
  void reset_all() const {
    for (const auto& r : resets_) r();
  }

 private:
  std::vector<std::function<void()>> resets_;
};

}  // namespace fortio
