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

#include "kalindor/core/moncom.h"

namespace kalindor {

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
