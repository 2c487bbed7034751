// The one pseudo-random generator of the tracker: two combined linear
// congruential generators (multipliers 40014 and 40692) with a 32-entry
// shuffle table.  Uniform, Gaussian and Poisson deviates all draw from the
// same state, so one seed fixes every random number of a run.  The seed comes
// from the file "NORRAN" of the working directory; the driver writes the
// advanced state back there at the end of a run that started the generator.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct CRUnif {
  int r_state1 = 0;  // first generator (mod 2147483563); handed out as the seed
  int r_state2 = 0;  // second generator (mod 2147483399)
  int r_last = 0;    // last combined output; selects the next table entry
  fortio::FixedArray<int, 1, 32> r_table;  // shuffle table
};
VORIX_BLOCK(CRUnif, c_r_unif)

// Seeds the generator from "NORRAN" (12 when the file is missing or holds no
// integer), writes "Random Seed = " to the log and sets l_random_used.
void ini_random();

// The generator's whole state from the master to every process: the two
// generators, the shuffle table, the Gaussian deviates kept for the next
// call and whether the generator was started.  After it every process draws
// the master's numbers.  Only in parallel mode.
void bcast_random_state();

// Seeds the generator from seed; a seed of 0 becomes 1, also in the caller's variable.
void r_unif_in(int& seed);

// x[0..n-1] = the next n uniform deviates in (0, 1); nothing for n <= 0.
void r_unif(double* x, int n);

// seed = the state of the first generator.
void r_unif_out(int& seed);

// x[0..n-1] = the next n standard normal deviates (polar method, pairs kept).
void r_gaus(double* x, int n);

// One standard normal deviate with magnitude <= cut.  A cut that is not
// positive admits no deviate at all: the run stops with a message.
double gaus(double cut);

// A Poisson deviate of mean xm (single precision, as the secondary emission uses it).
int poidev(float xm);

// ln Gamma(xx) for xx > 0.
float gammln(float xx);

}  // namespace vorix
