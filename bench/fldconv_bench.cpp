// Timed driver of the field library's transverse kernels.
//
//   fldconv_bench [calls]
//
// One kernel evaluation is made per observation point of a sub-bunch force
// method.  Timed per call, the best of 5 runs of `calls` calls (default
// 20000) at observation points spread over +-4 sigma around the line:
// the radial factors fzaux1..3 together, the thin line (method 0), the
// directed smear along the vertical (method 1), the round Gaussian (method 2)
// and the two-size Gaussian (method 3) with a flat (sigmar = 0.2 sigmaz) and
// a nearly round (sigmar = 0.8 sigmaz) profile.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kalindor/core/state.h"
#include "kalindor/fieldlib/fldcom.h"
#include "kalindor/fieldlib/fldconv.h"

namespace {

using namespace kalindor;
using clock_type = std::chrono::steady_clock;

constexpr double sigma = 1e-4;

// The expansion values of observation point i of n.
void set_point(int i, int n) {
  auto& f = fldcom;
  const double a = 2 * 3.141592653589793 * i / n;
  const double r = 4 * sigma * (i + 0.5) / n;
  f.coef(11) = -2e-9;
  f.coef(12) = 3e-3;
  f.coef(13) = 5e-6;
  f.coef(17) = 1;
  f.coef(21) = 1, f.coef(22) = 0, f.coef(23) = 0;
  f.coef(24) = 0, f.coef(25) = -2, f.coef(26) = 0;
  f.coef(27) = 0, f.coef(28) = r * std::cos(a), f.coef(29) = r * std::sin(a);
  f.ev_gamma = 1000;
}

template <class F>
double best_ns(int calls, F body) {
  double best = 1e300, sink = 0;
  for (int run = 0; run < 5; ++run) {
    const auto t0 = clock_type::now();
    for (int i = 0; i < calls; ++i) sink += body(i, calls);
    const double s = std::chrono::duration<double>(clock_type::now() - t0).count();
    best = std::min(best, s);
  }
  if (sink == 12345.678) std::puts("");
  return best / calls * 1e9;
}

double kernel_call(void (*k)(Fld15&), int i, int n) {
  set_point(i, n);
  Fld15 q;
  k(q);
  return q[0] + q[4] + q[6];
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 20000;
  reset_state();
  const double aux = best_ns(calls, [](int i, int n) {
    const double x = 7.0 * (i + 0.5) / n;
    return fzaux1(x) + fzaux2(x) + fzaux3(x);
  });
  std::printf("fzaux1+fzaux2+fzaux3 over [0, 7]: %10.1f ns per call\n", aux);
  std::printf("method 0 (thin line):             %10.1f ns per call\n",
              best_ns(calls, [](int i, int n) { return kernel_call(fzSP0, i, n); }));
  fcoini("method", 1);
  fcoini("sigmaz", sigma);
  fcoini("ex", 0);
  fcoini("ey", 0);
  fcoini("ez", 1);
  std::printf("method 1 (directed smear):        %10.1f ns per call\n",
              best_ns(calls, [](int i, int n) { return kernel_call(fzSP1, i, n); }));
  fcoini("method", 2);
  std::printf("method 2 (round Gaussian):        %10.1f ns per call\n",
              best_ns(calls, [](int i, int n) { return kernel_call(fzSP2, i, n); }));
  fcoini("method", 3);
  fcoini("sigmar", 0.2 * sigma);
  std::printf("method 3, sigmar = 0.2 sigmaz:    %10.1f ns per call\n",
              best_ns(calls, [](int i, int n) { return kernel_call(fzSP3, i, n); }));
  fcoini("sigmar", 0.8 * sigma);
  std::printf("method 3, sigmar = 0.8 sigmaz:    %10.1f ns per call\n",
              best_ns(calls, [](int i, int n) { return kernel_call(fzSP3, i, n); }));
  return 0;
}
