// Timed driver: whole bunch steps with space charge.  A Gaussian bunch
// (sigma 1 mm transverse, 2 mm long, beta*gamma = 5, 1 nC) drifts for about
// 50 steps with its own field, the reuse rule at its defaults deciding when
// the field is computed anew: on the ring grid (NRAD 16, NLONG_IN 32), on the
// 3D FFT grid and on the 3D multigrid grid (32^3, "SOLVER" at its default),
// and without space charge for comparison.  The whole
// program runs in a scratch folder; the figure is the mean time per step,
// with the count of field computations from the ".tcheck." rows.
//   spch_step_bench [particles]   (default 100000)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_bunch.h"
#include "vorix/core/input.h"
#include "vorix/core/state.h"
#include "vorix/run/driver.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  double seconds;
  int steps, fields;
};

Result run_deck(const fs::path& dir, const std::string& charge) {
  std::ofstream(dir / "step.in") << "&NEWRUN\n  RUN=1\n  Distribution='step.ini'\n  Auto_Phase=F\n"
                                    "  H_max=0.001, H_min=0.0001\n  Max_step=100000\n/\n"
                                    "&OUTPUT\n  ZSTART=0.0, ZSTOP=0.0147, Zemit=1\n  EmitS=F, TcheckS=T\n/\n"
                                    "&CHARGE\n" << charge << "/\n";
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  // The program's screen goes to a file of its own.
  std::fflush(stdout);
  const int saved = dup(1);
  const int out = open("screen.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(out, 1);
  vorix::reset_state();
  char a0[] = "vorix", a1[] = "step";
  char* argv[] = {a0, a1, nullptr};
  const auto t0 = std::chrono::steady_clock::now();
  vorix::main_program(2, argv);
  const double s = bench::seconds_since(t0);
  std::fflush(stdout);
  dup2(saved, 1);
  close(out);
  close(saved);
  const int steps = vorix::input.n_step;
  int fields = 0;
  std::ifstream tcheck("step.tcheck.001");
  for (std::string l; std::getline(tcheck, l);) fields += !l.empty();
  fs::current_path(home);
  return {s, steps, fields};
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  const fs::path dir = fs::temp_directory_path() / ("spch_step_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    std::ofstream f(dir / "step.ini");
    bench::Gauss g;
    char line[256];
    const double pz = 5 * 511003.0, q = -1.0 / n;
    for (int k = 0; k < n; ++k) {
      const double x = k ? 1e-3 * g.next() : 0, y = k ? 1e-3 * g.next() : 0, z = k ? 2e-3 * g.next() : 0;
      const double dp = k ? 1e3 * g.next() : 0;
      std::snprintf(line, sizeof line, "%.8e %.8e %.8e 0 0 %.8e 0 %.6e 1 5\n", x, y, z, k ? dp : pz, q);
      f << line;
    }
  }
  struct Case {
    const char* name;
    const char* charge;
  };
  const Case cases[] = {{"no space charge", "  LSPCH=F\n"},
                        {"ring grid 16 x 32", "  LSPCH=T, NRAD=16, NLONG_IN=32\n"},
                        {"3D FFT grid 32^3", "  LSPCH=T, LSPCH3D=T, NXF=32, NYF=32, NZF=32\n"},
                        {"3D multigrid 32^3", "  LSPCH=T, LSPCH3DMG=T, NXF=32, NYF=32, NZF=32\n"}};
  for (const Case& c : cases) {
    const Result r = run_deck(dir, c.charge);
    std::printf("%-20s %8d particles: %4d steps, %3d field computations, %8.2f ms per step (%.2f s in all)\n", c.name,
                n, r.steps, r.fields, 1e3 * r.seconds / std::max(1, r.steps), r.seconds);
  }
  fs::remove_all(dir);
  return 0;
}
