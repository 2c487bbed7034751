// The per-step decision of a space-charge reuse rule as one table of cases,
// run for the ring grid and for the 3D FFT grid: what each step computes,
// the step it leaves, the reuse count with its limit, and the ".tcheck."
// rows as text.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "../deck/particle_files.h"
#include "../diag/store_fixture.h"
#include "fortio/format.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/fnames.h"
#include "vorix/core/scalefac.h"
#include "vorix/core/store.h"
#include "vorix/core/units.h"
#include "vorix/diag/output_files.h"
#include "vorix/spch/set_scale.h"

namespace vorix::test {

// What one solver's rule needs from the test: its grid, its saved state and
// the time of its last computation.
struct ScaleSolver {
  const char* name;
  void (*make_grid)();        // switches and work arrays of the solver
  const char* row_format;     // the ".tcheck." row
  const char* first_row;      // the row of the first decision at zmean 2 mm, t_run 1.001 ns
  int* (*s_count)();          // reuses since the last computation
  int* (*max_count)();        // their current limit
  double* (*scale_time)();    // time of the last computation
  double (*sigr0)();          // the transverse reference size of the factors
};

// One time step of a case: its length [ns], the growth of the bunch sizes
// in the step, and what the step asks of the rule.
struct ScaleStep {
  double dt = 0.001;
  double growth = 1;
  enum Ask { none = 0, few = 1, emission = 2, new_field = 4, no_charge = 8, wide_step = 16 };
  int ask = none;
};

// What each step of a case does, one letter a step:
//   Z  computes after a row of zeros      O  computes after a row of ones
//   F  computes after a row of factors    N  a row of zeros, no field
//   R  reuses the field, no row           f  a row of factors (a step of
//                                            length 0, where a computation
//                                            cannot be told from a reuse)
struct ScaleCase {
  const char* name;
  std::vector<ScaleStep> steps;
  const char* pattern;
  const char* step_left;                            // what the step left must be
  std::function<bool(double h, double dt)> step_ok;  // dt: the last step's length
  int s_count;
  int max_count;
};

// Space charge on with "H_MIN" 1e-4, "H_MAX" 1e-2, an expansion bound of
// 5e-3, "MAX_SCALE" 0.05 and "MAX_COUNT" 3; the bunch's rms sizes 0.2 mm
// across and 1.3 mm long at gamma = sqrt(5); the time 1 ns.
inline void scale_test_inputs() {
  contrl.lspch = contrl.l_spch_on = true;
  Input& in = input;
  in.h_min = 1e-4;
  in.h_max = 1e-2;
  in.h_limit = 5e-3;
  grid.max_scale = 0.05;
  grid.max_count = 3;
  emitt.sigr = emitt.sigx(0) = emitt.sigy(0) = 0.2e-3;
  emitt.sigz(0) = 1.3e-3;
  emitt.gam_mean = std::sqrt(5.0);
  vector.t_run = 1.0;
}

// The bunch of nine particles 0.5 mm apart in z about zmean = 2 mm, a few
// 0.1 mm across, at beta*gamma = 2 along z, -0.1 nC each.
class ScaleDecisions : public InScratchFolder, public ::testing::WithParamInterface<ScaleCase> {
 protected:
  void start(const ScaleSolver& s) {
    solver_ = &s;
    std::vector<StoreParticle> ps;
    for (int k = 0; k < 9; ++k)
      ps.push_back({0.1e-3 * (k % 3 + 1), 0.1e-3 * (k / 3 % 3), 0.5e-3 * k, 0, 0, 2, 0, -0.1});
    fill_store(ps);
    emitt.xmean(0) = 0.2e-3;
    emitt.ymean(0) = 0.1e-3;
    emitt.zmean(0) = 2e-3;
    vector.iyvec.allocate(fortio::Bounds{1, 5});
    vector.iyvec(3) = 5;
    s.make_grid();
    scale_test_inputs();
    contrl.tchecks = true;
    fnames.base_name = "decide";
    fnames.base_name.resize(150, ' ');
    open_sav_file();
    ini_set_scale();
  }

  // One decision; its letter of the pattern, and the row it should write
  // appended to `rows_`.
  char decide(const ScaleStep& st) {
    Contrl& c = contrl;
    vector.t_run += st.dt;
    for (double* v : {&emitt.sigr, &emitt.sigx(0), &emitt.sigy(0), &emitt.sigz(0)}) *v *= st.growth;
    c.l_few_part = st.ask & ScaleStep::few;
    c.l_emission = st.ask & ScaleStep::emission;
    if (st.ask & ScaleStep::new_field) c.l_new_field = true;
    if (st.ask & ScaleStep::no_charge) scalefac.q0 = 0;
    if (st.ask & ScaleStep::wide_step) input.h_step = 7e-3;
    // The row each kind of decision writes, from the state before it.
    const Scalefac& s = scalefac;
    const double zm = emitt.zmean(0), t = vector.t_run;
    const double rr = solver_->sigr0() / emitt.sigr, rz = s.sigz0 / emitt.sigz(0), rg = emitt.gam_mean / s.gam0;
    const double nzz = s.a_ratio < static_cast<double>(0.3f) ? s.a_ratio : s.nz_gamz;
    const int count = *solver_->s_count();
    const std::string zeros = fortio::format(solver_->row_format, zm, t, 0.0, 0.0, 0.0, 0.0, 0.0, 0);
    const std::string ones = fortio::format(solver_->row_format, zm, t, 1.0, 1.0, 1.0, 1.0, 1.0, 0);
    const std::string factors =
        s.gam0 == 0 ? std::string()
                    : fortio::format(solver_->row_format, zm, t, std::pow(rr, s.nr_r), std::pow(rz, s.nr_z),
                                     std::pow(rg, s.nr_gam), std::pow(rr, s.nz_r), std::pow(rz / rg, nzz), count);
    const bool no_reference = s.gam0 == 0;
    const double before = *solver_->scale_time();
    const int written = line_count();
    set_scale();
    const bool computed = *solver_->scale_time() != before;
    if (line_count() == written) return computed ? '?' : 'R';
    const bool emission = st.ask & ScaleStep::emission;
    const char letter = st.dt == 0 ? 'f' : !computed ? 'N' : no_reference ? 'Z' : emission ? 'O' : 'F';
    rows_.push_back(letter == 'N' || letter == 'Z' ? zeros : letter == 'O' ? ones : factors);
    return letter;
  }

  void run(const ScaleCase& c) {
    std::string pattern;
    for (const ScaleStep& st : c.steps) pattern += decide(st);
    EXPECT_EQ(pattern, c.pattern);
    EXPECT_TRUE(c.step_ok(input.h_step, c.steps.back().dt)) << "h_step " << input.h_step << ", " << c.step_left;
    EXPECT_EQ(*solver_->s_count(), c.s_count);
    EXPECT_EQ(*solver_->max_count(), c.max_count);
    EXPECT_FALSE(contrl.l_new_field);
    close_all_units();
    const std::vector<std::string> text = lines();
    EXPECT_EQ(text, rows_);
    // Every case starts with a row of zeros at 2 mm and 1.001 ns.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.front(), solver_->first_row);
  }

  // A decision that would compute after the first one, with the table on a
  // full device: the framed message with the file name, lines indented by
  // `indent` blanks; the quit flag; no field computed; and the step the rule
  // had set, 0 for a bunch that did not change, becomes "H_MIN".
  void unwritable_row(int indent) {
    decide(ScaleStep{});
    const double computed_at = *solver_->scale_time();
    close_all_units();
    ASSERT_TRUE(open_output(unit_tcheck, "/dev/full", "w"));
    filenames.tcheck_file = "/dev/full";
    filenames.tcheck_file.resize(80, ' ');
    vector.t_run += 1e-6;
    ::testing::internal::CaptureStdout();
    set_scale();
    const std::string b(indent, ' ');
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\n" + b + "Error writing tcheck data\n" + b + "/dev/full\n" + b + "Program stops\n\n");
    EXPECT_TRUE(contrl.l_quit);
    EXPECT_EQ(*solver_->scale_time(), computed_at);
    EXPECT_EQ(input.h_step, input.h_min);
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream in("decide.tcheck.000");
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  int line_count() const {
    std::FILE* f = unit_file(unit_tcheck);
    if (f != nullptr) std::fflush(f);
    return static_cast<int>(lines().size());
  }

  const ScaleSolver* solver_ = nullptr;
  std::vector<std::string> rows_;
};

// The cases, with "H_MIN" 1e-4, "H_MAX" 1e-2 and the expansion bound 5e-3.
inline std::vector<ScaleCase> scale_cases() {
  using S = ScaleStep;
  const S grow{0.001, 1.0001};  // a bunch growing slowly: the factors drift by 1e-4 a step
  auto h_min = [](double h, double) { return h == 1e-4; };
  auto positive = [](double h, double) { return h > 0 && h <= 5e-3; };
  std::vector<S> ramp = {S{}, S{0.001, 1.001, S::emission}};
  for (int k = 0; k < 14; ++k) ramp.push_back(grow);
  return {
      {"first decision", {S{0.001, 1, S::wide_step}}, "Z", "unchanged", [](double h, double) { return h == 7e-3; }, 0,
       3},
      {"too few particles", {S{0.001, 1, S::few}, S{0.001, 1, S::few}}, "NN", "H_MIN", h_min, 0, 0},
      {"emission", {S{}, S{0.001, 1.001, S::emission | S::wide_step}}, "ZO", "H_MIN", h_min, 0, 0},
      {"reuses ramp up after emission", ramp, "ZOFRFRRFRRRFRRRF", "positive", positive, 0, 3},
      {"requested field", {S{}, grow, S{0.001, 1.0001, S::new_field}}, "ZRF", "min(H_MIN, bound)", h_min, 0, 3},
      {"no charge reference", {S{}, S{0.001, 1.0001, S::no_charge}, S{0.001, 1.0001, S::no_charge}}, "ZFF",
       "min(H_MIN, bound)", h_min, 0, 3},
      {"reuse count limit", {S{}, grow, grow, grow, grow}, "ZRRRF", "positive", positive, 0, 3},
      // Sizes 20 % up in one step: a factor is out of its band already, the
      // bound is negative, and the step left is dt MAX_SCALE / |1 - factor|.
      {"drift bound", {S{}, grow, S{0.001, 1.2}}, "ZRF", "between 0 and dt",
       [](double h, double dt) { return h > 0 && h < dt; }, 0, 3},
      // Factors of exactly 1 keep their bounds at 0: every decision computes,
      // the step left is the time since the last computation, and at that
      // very time H_MIN instead of 0.
      {"static bunch",
       {S{}, S{1e-6}, S{1e-6}, S{1e-6}, S{0.0}},
       "ZFFFf",
       "H_MIN",
       h_min,
       0,
       3},
  };
}

inline void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

// The test name of a case: its words joined by underscores.
inline std::string scale_case_name(const ::testing::TestParamInfo<ScaleCase>& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

}  // namespace vorix::test
