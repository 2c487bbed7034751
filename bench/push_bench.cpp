// Timed driver of the Runge-Kutta push: 10^6 electrons pushed by the
// particle loop of the bunch tracking (push, status check, store with its
// moment sums), once on a drift and once in a uniform field.  Each case runs
// with the block push on the widest instruction set of the processor and
// with the push of one particle at a time, from the same start, in repeats
// of 10 time steps that alternate between the two; the report gives the
// fastest repeat of each in ns per particle-step and whether both pushes left
// the same store and moment sums, bit for bit, and the block step against
// the block push's drift step.  The particle count can be
// lowered for a quick run, and the instruction set of the block push named:
// push_bench 20000 avx2 (sse2, avx2 or avx512; at most the processor's own),
// and the cases narrowed to those whose label holds a text (and the drift):
// push_bench 20000 avx512 cavity.
//
// Then the bunch, 25 m down a beam line, is pushed through one quadrupole and
// one solenoid, through 100 quadrupoles and 20 solenoids spread along 50 m
// with the bunch in the middle ones, and through the same line searched
// element by element from the first (an index of one bin), both ways again:
// the field routines find the covering elements through their index by z,
// once per block, so the long line costs about what one element of each
// does.  Then the bunch in the middle of a nine-cell standing-wave table
// cavity, of a 3D RF field map, of a plasma cavity, in the cells of a
// travelling-wave structure, in a tapered structure and in the body of a
// dipole, and last one monopole
// wake kick of the wake benchmark on the bunch, against the drift steps.
// These cases push at most 10^5 particles.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "vorix/core/alloc_values.h"
#include "vorix/core/contrl.h"
#include "vorix/core/dipole.h"
#include "vorix/core/field_search.h"
#include "vorix/core/input.h"
#include "vorix/core/quad.h"
#include "vorix/core/set_q.h"
#include "vorix/core/sol.h"
#include "vorix/core/temp_file.h"
#include "vorix/fields/element_index.h"
#include "vorix/fields/quadrupole.h"
#include "vorix/fields/solenoid.h"
#include "vorix/deck/alloc.h"
#include "vorix/run/bunch_loop.h"
#include "vorix/run/force.h"
#include "vorix/run/push_block.h"
#include "vorix/core/constants.h"
#include "vorix/core/store.h"
#include "drift_bunch.h"
#include "cavity_bunch.h"
#include "vorix/wake/wake_kick.h"
#include "wake_bunch.h"

namespace {

using namespace vorix;

constexpr int steps = 10;
constexpr int repeats = 10;
constexpr double h = 1e-3;  // ns

double z_bunch = 0;  // centre of the bunch [m]
std::string only;    // the cases whose label holds this text (and the drift), when given
double last_single = 0;  // ns per particle-step of the last case's push of one particle at a time

void fill_store(int n) { bench::fill_drift_store(n, z_bunch); }

struct Run {
  double seconds = 1e300;     // fastest repeat
  std::vector<double> store;  // final pvec
  Summing sums;
};

// One repeat: steps time steps from the start values.
void repeat(int n, LaneIsa isa, Run& r) {
  push_lanes.isa = isa;
  input.n_part = n;  // a case may time fewer particles than the store holds
  fill_store(n);
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  double t = 0;
  for (int s = 0; s < steps; ++s) {
    summing = Summing{};
    particle_loop(t, h);
    t += h;
  }
  r.seconds = std::min(r.seconds, std::chrono::duration<double>(clock::now() - t0).count());
  const double* p = &vector.pvec(1, 0);
  r.store.assign(p, p + static_cast<long>(n) * input.n_real);
  r.sums = summing;
}

// The moment sums bit for bit.
bool same_sums(const Summing& a, const Summing& b) {
  const double x[] = {a.sum_x, a.sum_xx, a.sum_y, a.sum_yy, a.sum_z, a.sum_zz, a.sum_w, a.sum_q,
                      a.sum_px, a.sum_py, a.sum_pz, a.z_low, a.z_high};
  const double y[] = {b.sum_x, b.sum_xx, b.sum_y, b.sum_yy, b.sum_z, b.sum_zz, b.sum_w, b.sum_q,
                      b.sum_px, b.sum_py, b.sum_pz, b.z_low, b.z_high};
  return std::memcmp(x, y, sizeof x) == 0 && a.n_sum == b.n_sum;
}

bool same_results(const Run& a, const Run& b) {
  return a.store.size() == b.store.size() &&
         std::memcmp(a.store.data(), b.store.data(), sizeof(double) * a.store.size()) == 0 && same_sums(a.sums, b.sums);
}

const char* isa_name(LaneIsa isa) {
  switch (isa) {
    case LaneIsa::avx512: return "AVX-512";
    case LaneIsa::avx2: return "AVX2";
    case LaneIsa::sse2: return "SSE2";
    default: return "none";
  }
}

// ns solenoids every 2.5 m and nq quadrupoles every 0.5 m, the middle ones
// at 25 m; their set-up lines go nowhere.
void beam_line(int ns, int nq) {
  const std::string file = (std::filesystem::temp_directory_path() / "push_bench_solenoid.dat").string();
  if (std::FILE* f = std::fopen(file.c_str(), "w")) {
    for (int i = 0; i <= 200; ++i) {
      const double z = -0.1 + 0.001 * i;
      std::fprintf(f, "%.6f %.12e\n", z, std::exp(-(z / 0.03) * (z / 0.03)));
    }
    std::fclose(f);
  }
  std::fflush(stdout);
  const int saved = dup(1), null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  Sol& s = sol;
  s.n_sol = ns;
  for (int k = 1; k <= ns; ++k) {
    s.file_bfield(k) = file + std::string(150 - file.size(), ' ');
    s.s_pos(k) = 25.0 + 2.5 * (k - 1 - ns / 2);
    s.maxb(k) = 0.1;
    s.s_higher_order(k) = true;
  }
  alloc_values.n_alloc = 202;
  alloc(7);
  temp_file.temp_buf.allocate(fortio::Bounds{0, 202});
  for (int k = 1; k <= ns; ++k) readb(k);
  Quad& q = quad;
  q.n_quad = nq;
  for (int k = 1; k <= nq; ++k) {
    q.q_pos(k) = 25.0 + 0.5 * (k - 1 - nq / 2);
    q.q_length(k) = 0.2;
    q.q_grad(k) = 1;
    q.q_bore(k) = 0.02;
  }
  for (int k = 1; k <= nq; ++k) readq(k);
  set_q.q_from_grad.fill(false);  // no strength line in the timed loop
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  contrl.lbfield = contrl.lquad = true;
  field_search.sol_index.stale = field_search.quad_index.stale = true;
}

// One case: the block push on `lanes` and the push of one particle at a
// time, alternating, from the same start; the report gives both, the block
// step against the block push's drift step, and whether both left the same
// store and moment sums.  Ends the benchmark when they differ.
double compare(const char* label, int n, LaneIsa lanes, double drift) {
  if (!only.empty() && std::string(label).find(only) == std::string::npos && drift > 0) return 0;
  Run single, block;
  for (int rep = 0; rep < repeats; ++rep) {
    repeat(n, LaneIsa::none, single);
    repeat(n, lanes, block);
  }
  const double per = 1e9 / (static_cast<double>(n) * steps);
  last_single = single.seconds * per;
  const bool same = same_results(single, block);
  std::printf("  %-15s block %7.2f ns   one at a time %7.2f ns per particle-step   (x%.2f faster", label,
              block.seconds * per, single.seconds * per, single.seconds / block.seconds);
  if (drift > 0) std::printf(", x%.2f of the drift", block.seconds * per / drift);
  std::printf(")  %s\n", same ? "same results" : "RESULTS DIFFER");
  std::fflush(stdout);
  if (!same) std::exit(1);
  return block.seconds * per;
}

void beam_line_cases(int n, LaneIsa lanes, double drift) {
  test_field.on = false;
  z_bunch = 25.0;
  for (const int line : {1, 120, -120}) {
    const int ns = line == 1 ? 1 : 20, nq = line == 1 ? 1 : 100;
    beam_line(ns, nq);
    if (line < 0) {
      plain_z_index(field_search.sol_index, ns);
      plain_z_index(field_search.quad_index, nq);
    }
    compare(line == 1 ? "1 Q + 1 sol" : line > 0 ? "100 Q + 20 sol" : "same, scanned", n, lanes, drift);
  }
  contrl.lbfield = contrl.lquad = false;
}

// The deck defaults and a fresh element set-up reset the store's shape;
// it is put back for the bench's bunch.
void store_shape(int n) {
  input.n_real = 9;
  input.n_int = 5;
  input.n_part = n;
  input.z_min = -1e30;
}

// The bunch in the middle of cavity 1 that set_up gives, as the cavity
// benchmarks set it up: the nine-cell standing-wave table cavity, the 3D
// RF map or the plasma cavity.
void cavity_case(const char* label, void (*set_up)(), int n, LaneIsa lanes, double drift) {
  set_up();
  store_shape(n);
  z_bunch = 0.5;
  compare(label, n, lanes, drift);
  contrl.lefield = false;
}

// The bunch in the body of a 0.1 T dipole from 0.3 m to 0.7 m, 0.2 m wide.
void dipole_case(int n, LaneIsa lanes, double drift) {
  set_defaults();
  contrl.ldipole = true;
  Dipole& d = dipole;
  d.d_type(1) = "HOR" + std::string(7, ' ');
  d.d1(1) = {-0.1, 0.3};
  d.d2(1) = {0.1, 0.3};
  d.d3(1) = {-0.1, 0.7};
  d.d4(1) = {0.1, 0.7};
  d.d_gap(1, 1) = d.d_gap(2, 1) = 0.05;
  d.d_strength(1) = 0.1;
  cavity_bench::quiet_setup();
  store_shape(n);
  z_bunch = 0.5;
  compare("dipole", n, lanes, drift);
  contrl.ldipole = false;
}

// One monopole wake kick of the wake benchmarks on the bunch (its particles
// at distinct z), the fastest of the repeats, against the block push's and
// the one-at-a-time push's drift steps of the same bunch.
void wake_case(int n, double drift, double drift_single) {
  if (!only.empty() && std::string("wake kick").find(only) == std::string::npos) return;
  bench::monopole_wake();
  double best = 1e300;
  for (int rep = 0; rep < repeats; ++rep) {
    z_bunch = 0;
    fill_store(n);
    for (int k = 0; k < n; ++k) vector.pvec(3, k) += 1e-12 * k;
    int i = 0;
    const auto t0 = std::chrono::steady_clock::now();
    wake_kick(i);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  const double per = best * 1e9 / n;
  std::printf("  %-15s %7.2f ns per particle   (x%.2f of the block drift step, x%.2f of the one-at-a-time drift step)\n",
              "wake kick", per, per / drift, per / drift_single);
  wakefield.n_wake = 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;

  set_constants();
  input.n_real = 9;
  input.n_int = 5;
  input.n_part = n;
  input.z_min = -1e30;
  alloc_values.n_alloc = n;
  alloc(19);

  LaneIsa lanes = widest_lane_isa();
  if (argc > 2) {
    const std::string name = argv[2];
    const LaneIsa asked = name == "sse2" ? LaneIsa::sse2 : name == "avx2" ? LaneIsa::avx2 : LaneIsa::avx512;
    if (lane_isa_available(asked)) lanes = asked;
  }
  if (argc > 3) only = argv[3];
  std::printf("push_bench: %d particles x %d steps, fastest of %d repeats, block push on %s\n", n, steps,
              repeats, isa_name(lanes));
  double drift = 0, drift_single = 0;
  for (const bool field : {false, true}) {
    // A uniform accelerating field with a longitudinal magnetic field, given
    // through the uniform-field hook of the force summation.
    test_field.on = field;
    test_field.ez = -1e7;
    test_field.cbz = 0.1 * 299792458.0;
    const double t = compare(field ? "uniform field" : "drift", n, lanes, drift);
    if (!field) drift = t, drift_single = last_single;
  }
  // The element cases push at most 10^5 particles.
  const int m = std::min(n, 100000);
  if (m < n) {
    test_field.on = false;
    input.n_part = m;
    drift = compare("drift", m, lanes, 0);
    drift_single = last_single;
  }
  beam_line_cases(m, lanes, drift);
  cavity_case("SW table cavity", cavity_bench::set_up_table_cavity, m, lanes, drift);
  cavity_case("3D field map", cavity_bench::set_up_map_cavity, m, lanes, drift);
  cavity_case("plasma cavity", cavity_bench::set_up_plasma_cavity, m, lanes, drift);
  cavity_case("TW structure", [] { cavity_bench::set_up_tws_structure(); }, m, lanes, drift);
  cavity_case("taper", cavity_bench::set_up_taper, m, lanes, drift);
  dipole_case(m, lanes, drift);
  wake_case(m, drift, drift_single);
  return 0;
}
