// The slaves' share of a run: the state census that gives every slave the
// master's force settings, lattice, bunch and end times, and the bunch sent
// before each parallel force evaluation.  With one process the census and
// the bunch messages do nothing.  The loop in which a slave serves the
// master's commands is the driver's (driver/slave_loop.h).
#pragma once

#include "fortio/array.h"

namespace kalindor {

// Copies the master's state to every slave at the start of a run (the slave
// receives it): sencm1 for every slave in increasing order; a slave calls it
// once with partner 1.  With one process nothing happens.
void sencom();
// The 25 messages of the state with one partner: the force settings of
// frccom, the validity of the stored Green's functions, the lattice of
// latcom, the bunch of ptccom (maxprt() records, zero past npart) and the end
// times of trkcom.  The master sends, a slave receives.
void sencm1(int partner);
// The bunch before a parallel force evaluation: the master sends npart, the
// time, the first 7 npart reals and 2 npart integers to every slave; a slave
// receives them into its arguments (records past npart unchanged).
void senxph(int& npart, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double& time);

}  // namespace kalindor
