// Timed driver: the aperture test of the bunch tracking for 10^6 particle
// positions spread over a beam line of five apertures (a pipe, a tilted pipe
// with an offset, a slit collimator, a ring set and a tabulated profile of
// 200 rows), 20 times over.  Reports tests per second.  The particle count can
// be lowered for a quick run: aperture_bench 20000.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vorix/core/alloc_values.h"
#include "vorix/core/c_aperture.h"
#include "vorix/deck/alloc.h"
#include "vorix/walls/aperture.h"

int main(int argc, char** argv) {
  using namespace vorix;
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
  const int rounds = 20;
  const int rows = 200;

  CAperture& a = c_aperture;
  a.n_ap = 5;
  alloc_values.n_alloc = rows + 1;
  alloc(2);
  auto builtin = [&](int i, const char* entry, double r, double z1, double z2) {
    a.file_aperture(i) = entry;
    a.ap_r(i) = r;
    a.ap_z1_deck(i) = z1;
    a.ap_z2_deck(i) = z2;
    ini_aperture(i);
  };
  builtin(1, "RAD", 0.02, 0.0, 1.0);
  a.a_xoff(2) = 1e-3;
  a.a_xrot(2) = 0.01;
  builtin(2, "RAD", 0.015, 1.0, 2.0);
  builtin(3, "COL_Y", 0.004, 2.0, 2.1);
  a.ap_gr(4, 1) = 0.003;
  a.ap_gr(4, 2) = 0.004;
  a.ap_gr(4, 3) = 0.008;
  a.ap_gr(4, 4) = 0.012;
  builtin(4, "CIR", 0, 2.2, 2.3);
  // A corrugated pipe of 200 rows from z = 2.5 to 4.5 m, set up as a table
  // file would leave it.
  for (int j = 1; j <= rows; ++j) {
    a.ap_tab(j, 1, 5) = 2.5 + 2.0 * (j - 1) / (rows - 1);
    a.ap_tab(j, 2, 5) = 0.01 + 0.002 * std::sin(0.3 * j);
  }
  a.ap_n_rows(5) = rows;
  a.ap_z1(5) = a.ap_tab(1, 1, 5);
  a.ap_z2(5) = a.ap_tab(rows, 1, 5);

  using clock = std::chrono::steady_clock;
  long lost = 0;
  const auto t0 = clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < n; ++k) {
      const double f = (k % 1009) / 1009.0;
      double x = 0.014 * std::cos(6.283 * f) * f, y = 0.014 * std::sin(6.283 * f) * f;
      double z = 4.6 * (static_cast<double>(k) / n) + 1e-4 * r;
      int istat = 0;
      aperture(x, y, z, istat);
      lost += istat == 2;
    }
  }
  const double dt = std::chrono::duration<double>(clock::now() - t0).count();
  const double rate = static_cast<double>(n) * rounds / dt;
  std::printf("aperture_bench: %d positions x %d rounds in %.3f s: %.4g tests/s\n", n, rounds, dt, rate);
  std::printf("  positions in a wall: %ld\n", lost);
  return 0;
}
