// Timed driver: whole bunch steps with space charge.  A Gaussian bunch
// (sigma 1 mm transverse, 2 mm long, beta*gamma = 5, 1 nC) drifts for about
// 50 steps with its own field, the reuse rule at its defaults deciding when
// the field is computed anew: on the ring grid (NRAD 16, NLONG_IN 32), on the
// 3D FFT grid and on the 3D multigrid grid (32^3, "SOLVER" at its default),
// and without space charge for comparison.  The whole
// program runs in a scratch folder; the figure is the mean time per step,
// with the count of field computations from the ".tcheck." rows.  Then the
// same cases with the field computed at every step ("MAX_COUNT" = 0): the
// time per step from runs of two step counts (best of three each), and the
// split of the 3D steps into the field computation's phases (the FFT's), the
// push (the step without space charge) and the interpolation passes (the
// rest over four).
//   spch_step_bench [particles [nodes [case]]]   (default 100000, 32 and every
//   case; a case is named by a part of its name: "FFT", "ring", "multigrid")
// With SPCH_STEP_PROGRAM set to a command line (the parallel programs under
// their launcher, for example "mpirun.mpich -n 4 build/vorix_mpi"), that
// program runs the decks instead; its start-up and the reading of the bunch
// are then taken out by timing runs of two step counts for the reuse rule
// too, and the FFT's split (kept in the benchmark's own process) is not
// given.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_bunch.h"
#include "vorix/core/input.h"
#include "vorix/core/state.h"
#include "vorix/run/driver.h"
#include "vorix/spch3d/fft_field.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  double seconds;
  int steps, fields;
};

// The command line of SPCH_STEP_PROGRAM split at blanks; empty when unset.
std::vector<std::string> external_program() {
  std::vector<std::string> words;
  const char* e = std::getenv("SPCH_STEP_PROGRAM");
  std::istringstream in(e ? e : "");
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Runs the external program on the deck "step" in the current folder, its
// screen into screen.txt; the number of steps from its summary line.
int run_external(const std::vector<std::string>& words) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open("screen.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(const_cast<char*>("step"));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream screen("screen.txt");
  const std::string key = "total number of iteration steps:";
  for (std::string l; std::getline(screen, l);)
    if (const std::size_t at = l.find(key); at != std::string::npos) return std::atoi(l.c_str() + at + key.size());
  return 0;
}

// The bunch drifts from z = 0 to z_stop [m] (0.294 mm per step).
Result run_deck(const fs::path& dir, const std::string& charge, double z_stop = 0.0147) {
  char output[160];
  std::snprintf(output, sizeof output, "&OUTPUT\n  ZSTART=0.0, ZSTOP=%.6f, Zemit=1\n  EmitS=F, TcheckS=T\n/\n", z_stop);
  std::ofstream(dir / "step.in") << "&NEWRUN\n  RUN=1\n  Distribution='step.ini'\n  Auto_Phase=F\n"
                                    "  H_max=0.001, H_min=0.0001\n  Max_step=100000\n/\n"
                                 << output << "&CHARGE\n" << charge << "/\n";
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  if (const std::vector<std::string> words = external_program(); !words.empty()) {
    const auto t0 = std::chrono::steady_clock::now();
    const int steps = run_external(words);
    const double s = bench::seconds_since(t0);
    int fields = 0;
    std::ifstream tcheck("step.tcheck.001");
    for (std::string l; std::getline(tcheck, l);) fields += !l.empty();
    fs::current_path(home);
    return {s, steps, fields};
  }
  // The program's screen goes to a file of its own.
  std::fflush(stdout);
  const int saved = dup(1);
  const int out = open("screen.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(out, 1);
  vorix::reset_state();
  vorix::fft_field_split.on = true;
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

// Time per step with the field computed at every step, from runs of two
// step counts; the FFT split is that of the longer runs, per step.
struct EveryStep {
  double ms_per_step;
  vorix::FftFieldSplit split;  // per field computation [s]
};

EveryStep every_step(const fs::path& dir, const std::string& charge) {
  const double dz = 0.000294;  // m per step
  const int short_steps = 5, long_steps = 20;
  double best[2] = {1e30, 1e30};
  int steps[2] = {0, 0}, computations = 1;
  vorix::FftFieldSplit split;
  for (int rep = 0; rep < 3; ++rep)
    for (int c = 0; c < 2; ++c) {
      const Result r = run_deck(dir, charge + "  MAX_COUNT=0\n", (c ? long_steps : short_steps) * dz);
      steps[c] = r.steps;
      if (r.seconds < best[c]) {
        best[c] = r.seconds;
        if (c == 1) split = vorix::fft_field_split, computations = std::max(1, r.fields);
      }
    }
  EveryStep e;
  e.ms_per_step = 1e3 * (best[1] - best[0]) / std::max(1, steps[1] - steps[0]);
  for (double vorix::FftFieldSplit::*p : {&vorix::FftFieldSplit::rest_frame, &vorix::FftFieldSplit::deposit,
                                          &vorix::FftFieldSplit::green, &vorix::FftFieldSplit::transforms,
                                          &vorix::FftFieldSplit::fields})
    e.split.*p = split.*p / computations;
  return e;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int nf = argc > 2 ? std::atoi(argv[2]) : 32;
  const std::string only = argc > 3 ? argv[3] : "";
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
    std::string name;
    std::string charge;
  };
  const std::string nodes = std::to_string(nf);
  const std::string grid3d = ", NXF=" + nodes + ", NYF=" + nodes + ", NZF=" + nodes + "\n";
  const Case cases[] = {{"no space charge", "  LSPCH=F\n"},
                        {"ring grid 16 x 32", "  LSPCH=T, NRAD=16, NLONG_IN=32\n"},
                        {"3D FFT grid " + nodes + "^3", "  LSPCH=T, LSPCH3D=T" + grid3d},
                        {"3D multigrid " + nodes + "^3", "  LSPCH=T, LSPCH3DMG=T" + grid3d}};
  std::printf("With the reuse rule at its defaults:\n");
  for (const Case& c : cases) {
    if (c.name.find(only) == std::string::npos) continue;
    Result r = run_deck(dir, c.charge);
    double ms = 1e3 * r.seconds / std::max(1, r.steps);
    if (!external_program().empty()) {
      // Best of three of a run five times as long and of a run of one step.
      double best[2] = {1e30, 1e30};
      int steps[2] = {0, 0};
      for (int rep = 0; rep < 3; ++rep)
        for (int k = 0; k < 2; ++k) {
          const Result q = run_deck(dir, c.charge, k == 0 ? 5 * 0.0147 : 0.000294);
          steps[k] = q.steps;
          best[k] = std::min(best[k], q.seconds);
        }
      ms = 1e3 * (best[0] - best[1]) / std::max(1, steps[0] - steps[1]);
      std::printf("%-20s %8d particles: %4d steps of the longer run\n", c.name.c_str(), n, steps[0]);
    }
    std::printf("%-20s %8d particles: %4d steps, %3d field computations, %8.2f ms per step (%.2f s in all)\n",
                c.name.c_str(), n, r.steps, r.fields, ms, r.seconds);
  }
  std::printf("With the field computed at every step (MAX_COUNT = 0):\n");
  // The push and the step's bookkeeping alone: the step without space charge.
  const double push = every_step(dir, cases[0].charge).ms_per_step;
  for (const Case& c : cases) {
    if (c.name.find(only) == std::string::npos) continue;
    const EveryStep e = c.name == cases[0].name ? EveryStep{push, {}} : every_step(dir, c.charge);
    std::printf("%-20s %8d particles: %8.2f ms per step\n", c.name.c_str(), n, e.ms_per_step);
    if (c.charge.find("LSPCH3D=T") == std::string::npos || !external_program().empty()) continue;
    const vorix::FftFieldSplit& b = e.split;
    const double field = 1e3 * (b.rest_frame + b.deposit + b.green + b.transforms + b.fields);
    const double rest = e.ms_per_step - field;
    std::printf("    field %.2f ms: rest frame and grid %.2f, deposit %.2f, Green's function %.2f, transforms and "
                "product %.2f, fields and map %.2f\n",
                field, 1e3 * b.rest_frame, 1e3 * b.deposit, 1e3 * b.green, 1e3 * b.transforms, 1e3 * b.fields);
    std::printf("    the rest %.2f ms: push and bookkeeping %.2f (the step without space charge), so %.2f ms per "
                "interpolation pass (four a step)\n",
                rest, push, (rest - push) / 4);
  }
  fs::remove_all(dir);
  return 0;
}
