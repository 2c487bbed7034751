// The "forces" layer and the force dispatch.
#pragma once

#include "fortio/array.h"

namespace kalindor {

// Force method none, force counters cleared.
void frcini(int& err);
// Reader of the layer "forces".
void force(int& err);
// One process's share of a force evaluation; every process enters it in
// lockstep (the slaves from their loop on "parallel forces").
void frcims(int& method, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double& time,
            fortio::Array<double, 2>& forces, int& err);

}  // namespace kalindor
