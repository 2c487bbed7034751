// The "monitor" and "online_monitor" layers.
#pragma once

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

}  // namespace kalindor
