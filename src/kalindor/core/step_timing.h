// Benchmark-only timing of the tracking step outside the push (the push has
// its own, push_timing in motion/push.h): when on, the wall time of each part
// adds up here.  Off, a part costs one flag test.
#pragma once

#include <array>
#include <chrono>

#include "kalindor/core/state.h"

namespace kalindor {

struct StepTiming {
  enum Part {
    copies,         // the step's copies of the bunch and of the forces
    evaluation,     // whole force evaluations (holding the five parts below)
    positions,      // projected force: path position, c*t coordinates, smoothing, grid
    line_density,   // projected force: the line density on the grid
    kernel,         // projected force: the kernel at particle 1
    field,          // projected force: combined kernel and its convolution with the density
    interpolation,  // projected force: the force at every particle
    step_error,     // the comparison of two passes
    finite,         // the check of the bunch and forces for numbers
    nparts
  };
  bool on = false;
  std::array<double, nparts> seconds{};
};
KALINDOR_BLOCK(StepTiming, step_timing)

// A clock whose laps add to the parts of step_timing: lap(part) adds the time
// since the clock started or since the last lap.
class StepLap {
 public:
  StepLap() {
    if (step_timing.on) t_ = std::chrono::steady_clock::now();
  }
  void lap(StepTiming::Part part) {
    if (!step_timing.on) return;
    const auto t = std::chrono::steady_clock::now();
    step_timing.seconds[part] += std::chrono::duration<double>(t - t_).count();
    t_ = t;
  }

 private:
  std::chrono::steady_clock::time_point t_{};
};

// Runs f, its wall time added to part.
template <class F>
void step_timed(StepTiming::Part part, F&& f) {
  StepLap clock;
  f();
  clock.lap(part);
}

}  // namespace kalindor
