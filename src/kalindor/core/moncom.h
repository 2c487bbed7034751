// The block of the online monitors, which the "online_monitor" layer fills
// and the driver and the force evaluation (type green) serve.
#pragma once

#include <string>

#include "fortio/fixed_array.h"
#include "kalindor/core/state.h"

namespace kalindor {

inline constexpr int maxmon = 10;  // online monitors

// Types of online monitors.
enum MonType : int { mon_phase = 0, mon_steps = 1, mon_subbunch = 2, mon_green = 3 };

struct Moncom {
  fortio::FixedArray<std::string, 1, maxmon> monnam;  // file name (stem of numbered names)
  fortio::FixedArray<int, 1, maxmon> montyp{};        // MonType
  fortio::FixedArray<int, 1, maxmon> monfmt{};        // record format code
  fortio::FixedArray<int, 1, maxmon> monprt{};        // particle number, 0 for all
  fortio::FixedArray<double, 1, maxmon> monsta{};     // start c*t (the shift until the marker is resolved)
  fortio::FixedArray<double, 1, maxmon> monend{};     // end c*t (likewise)
  fortio::FixedArray<double, 1, maxmon> monstp{};     // output interval (0: every step)
  fortio::FixedArray<std::string, 1, maxmon> monsmk;  // start marker ("now")
  fortio::FixedArray<std::string, 1, maxmon> monemk;  // end marker
  fortio::FixedArray<bool, 1, maxmon> monsgv{};       // start c*t known
  fortio::FixedArray<bool, 1, maxmon> monegv{};       // end c*t known
  fortio::FixedArray<bool, 1, maxmon> monigv{};       // time_step_c0 given
  fortio::FixedArray<int, 1, maxmon> monunt{};        // unit of the open file, 0 when none
  fortio::FixedArray<int, 1, maxmon> moncnt{};        // outputs since the monitor was armed
  fortio::FixedArray<bool, 1, maxmon> monact{};       // defined and not closed
  fortio::FixedArray<bool, 1, maxmon> monrun{};       // armed for tracking
  std::string mlynam;                                 // "monitor" layer: file name
  int mlyfmt = 1;                                     // "monitor" layer: format code
};
KALINDOR_BLOCK(Moncom, moncom)

}  // namespace kalindor
