// The "monitor" and "online_monitor" layers and the schedule of the online
// monitors.
//
//   monitor { name = bunch.dat  format = fmt3 }
//   online_monitor { name = phase.dat  type = phase  format = fmt1
//                    start_time_c0 = now  end_time_marker = screen  time_step_c0 = 0.5 }
//
// A "monitor" layer writes the bunch once, at once.  An online monitor (at
// most 10) writes during tracking at the c*t values start, start + step, ...
// up to its end: the bunch into numbered files (phase.dat gives
// phase_0001.dat, phase_0002.dat, ...), or one particle, the step-control
// quantities (type steps) or the sub-bunch dimensions (type subbunch) as one
// record per output appended to one file; type green opens a numbered file
// before each step due, into which the force evaluation writes its meshes.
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

// All ten online monitors inactive.
void onlini(int& err);
// Reader of the layer "monitor"; writes the bunch at once.
void monitor(int& err);
// Reader of the layer "online_monitor".
void onlmon(int& err);
// Arms the online monitors against the lattice markers before a run.
void onlchk(int& err);
// Opens the output of the green-type online monitors due at ct.
void onlgrn(double ct, int& err);
// Serves the online monitors due at the bunch's c*t after a step.
void onlexe(int& err);
// Closes online monitor j (1..10), or all ten when j = 0.
void onlclo(int j, int& err);

// The numbered file name of the count-th output of a monitor named name:
// "_0001" .. "_9999", then "_" and all digits of the count, before the
// name's first "." (or at its end).
std::string monnum(const std::string& name, int count);

}  // namespace kalindor
