#include "vorix/core/random.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "fortio/format.h"
#include "fortio/list_input.h"
#include "vorix/core/constants.h"
#include "vorix/core/contrl.h"
#include "vorix/core/units.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/stop.h"

namespace vorix {
namespace {

// Values the Gaussian routines keep between calls: the second member of the
// last pair, pending while iset is 1.  gaus and r_gaus each keep their own.
struct RandomSaves {
  double gaus_gset = 0;
  int gaus_iset = 0;
  double r_gaus_gset = 0;
  int r_gaus_iset = 0;
};
VORIX_BLOCK(RandomSaves, random_saves)

constexpr int im1 = 2147483563, im2 = 2147483399;
constexpr int ia1 = 40014, ia2 = 40692;
constexpr int iq1 = 53668, iq2 = 52774;
constexpr int ir1 = 12211, ir2 = 3791;
constexpr int imm1 = im1 - 1;
constexpr int ndiv = 1 + imm1 / 32;  // 67108862
constexpr double am = 1.0 / im1;

// 32-bit two's-complement wrap of a 64-bit intermediate.
inline int wrap32(std::int64_t v) { return static_cast<int>(static_cast<std::int32_t>(v)); }

// One step of a multiplicative congruential generator by Schrage's method,
// so that a*s mod m never overflows 32 bits.
inline int lcg_step(int s, int a, int q, int r, int m) {
  const int k = s / q;
  int v = wrap32(static_cast<std::int64_t>(a) * (s - k * q) - static_cast<std::int64_t>(k) * r);
  if (v < 0) v = wrap32(static_cast<std::int64_t>(v) + m);
  return v;
}

// One uniform deviate from the given state.
inline double draw(CRUnif& g) {
  g.r_state1 = lcg_step(g.r_state1, ia1, iq1, ir1, im1);
  g.r_state2 = lcg_step(g.r_state2, ia2, iq2, ir2, im2);
  const int j = g.r_last / ndiv;
  g.r_last = g.r_table(j + 1) - g.r_state2;
  g.r_table(j + 1) = g.r_state1;
  if (g.r_last < 1) g.r_last += imm1;
  return g.r_last * am;
}

// A point drawn uniformly in the unit disc (not its centre) and the polar factor
// sqrt(-2 ln(1 - s) / s) that turns it into two independent normal deviates.
inline void normal_pair(double& p, double& q, double& f) {
  double s;
  do {
    const double u1 = draw(c_r_unif);
    const double u2 = draw(c_r_unif);
    p = 2 * u1 - 1;
    q = 2 * u2 - 1;
    s = p * p + q * q;
  } while (s >= 1 || s == 0);
  f = std::sqrt(-2 * std::log(1 - s) / s);
}

// The seed of "NORRAN": the file's first list-directed integer.  A missing
// file, an empty one or one that does not begin with an integer give 12.
int read_seed_file() {
  int seed = 12;
  std::error_code ec;
  const bool exists = std::filesystem::exists("NORRAN", ec);
  if (ec) return seed;
  if (!exists) {
    // Opening the seed file creates it when missing, as the end of the run
    // rewrites it anyway; a failure to create it is of no consequence.
    std::ofstream touch("NORRAN", std::ios::app);
    return seed;
  }
  std::ifstream in("NORRAN");
  // One list-directed read; a read error leaves the seed at 12.
  try {
    fortio::ListReader reader(in);
    reader.read(seed);
  } catch (const fortio::ReadError&) {
    seed = 12;
  }
  return seed;
}

}  // namespace

void r_unif_in(int& seed) {
  if (seed == 0) seed = 1;
  CRUnif& g = c_r_unif;
  g.r_state2 = wrap32(-static_cast<std::int64_t>(seed));
  int s = seed;
  for (int step = 1; step <= 40; ++step) {
    s = lcg_step(s, ia1, iq1, ir1, im1);
    if (step >= 9) g.r_table(41 - step) = s;  // steps 9..40 fill entries 32..1
  }
  g.r_state1 = s;
  g.r_last = g.r_table(1);
}

void ini_random() {
  // The master reads "NORRAN" (creating it when missing); every process
  // starts from its seed.
  int seed = is_master() ? read_seed_file() : 0;
  if (par_mode()) par_bcast(seed);
  if (contrl.l_log && is_master())
    if (std::FILE* log = unit_file(19)) fortio::write_list(log, "Random Seed = ", seed);
  r_unif_in(seed);
  contrl.l_random_used = true;
}

void bcast_random_state() {
  if (!par_mode()) return;
  CRUnif& g = c_r_unif;
  RandomSaves& sv = random_saves;
  bool used = contrl.l_random_used;
  par_bcast(g.r_state1, g.r_state2, g.r_last, sv.gaus_iset, sv.r_gaus_iset);
  par_bcast_array(&g.r_table(1), 32);
  par_bcast(sv.gaus_gset, sv.r_gaus_gset);
  par_bcast(used);
  contrl.l_random_used = used;
}

void r_unif(double* x, int n) {
  for (int i = 0; i < n; ++i) x[i] = draw(c_r_unif);
}

void r_unif_out(int& seed) { seed = c_r_unif.r_state1; }

void r_gaus(double* x, int n) {
  RandomSaves& sv = random_saves;
  int i = 0;
  if (n <= 0) return;
  if (sv.r_gaus_iset) {
    x[0] = sv.r_gaus_gset;
    sv.r_gaus_iset = 0;
    i = 1;
  }
  while (i < n) {
    double p, q, f;
    normal_pair(p, q, f);
    x[i++] = q * f;
    sv.r_gaus_gset = p * f;
    sv.r_gaus_iset = 1;
    if (i < n) {
      x[i++] = sv.r_gaus_gset;
      sv.r_gaus_iset = 0;
    }
  }
}

double gaus(double cut) {
  if (!(cut > 0)) {
    if (is_master())
      fortio::write(stdout,
                    "(/,10X,'Error: the cut-off of Gaussian random numbers must be positive, "
                    "cut-off =',1P,G12.4,/,10X,'Program stops',/)",
                    cut);
    exit_prog();
  }
  RandomSaves& sv = random_saves;
  if (sv.gaus_iset) {
    sv.gaus_iset = 0;
    if (std::abs(sv.gaus_gset) <= cut) return sv.gaus_gset;
  }
  for (;;) {
    double p, q, f;
    normal_pair(p, q, f);
    sv.gaus_gset = p * f;
    sv.gaus_iset = 1;
    if (std::abs(q * f) <= cut) return q * f;
    sv.gaus_iset = 0;
    if (std::abs(p * f) <= cut) return p * f;
  }
}

float gammln(float xx) {
  static constexpr double cof[6] = {76.18009172947146,     -86.50532032941678,
                                    24.01409824083091,     -1.231739572450155,
                                    0.001208650973866179,  -5.395239384953e-06};
  constexpr double stp = 2.5066282746310007;
  const double x = xx;
  double sum = 1.0;
  for (int j = 0; j < 6; ++j) sum += cof[j] / (x + (j + 1));
  return static_cast<float>(std::log(stp * sum / x) + (x + 0.5) * std::log(x + 5.5) - (x + 5.5));
}

int poidev(float xm) {
  if (xm < 12.0f) {
    // Product of uniform deviates until it falls below exp(-xm).
    const float g = std::exp(-xm);
    float em = 0;
    float t = static_cast<float>(draw(c_r_unif));
    while (t > g) {
      em += 1;
      t = static_cast<float>(t * draw(c_r_unif));
    }
    return static_cast<int>(em);
  }
  // Rejection from a Lorentzian comparison function.
  const float sq = std::sqrt(2.0f * xm);
  const float alxm = std::log(xm);
  const float g = xm * alxm - gammln(xm + 1.0f);
  double ran1 = draw(c_r_unif);
  double ran2 = draw(c_r_unif);
  for (;;) {
    float y, em;
    for (;;) {
      y = static_cast<float>(std::tan(pi_single * ran1));
      em = sq * y + xm;
      if (em >= 0) break;
      ran1 = draw(c_r_unif);
    }
    em = std::trunc(em);
    const float t = 0.9f * (1.0f + y * y) * std::exp(em * alxm - g - gammln(em + 1.0f));
    if (ran2 <= t) return static_cast<int>(em);
    ran1 = draw(c_r_unif);
    ran2 = draw(c_r_unif);
  }
}

}  // namespace vorix
