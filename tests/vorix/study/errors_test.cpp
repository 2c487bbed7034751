// GCC 12 reports overlapping copies inside std::string's operator+ and
// assignment where a text literal meets a string: a known false positive of
// the inlined library code, not of this file's.
#pragma GCC diagnostic ignored "-Wrestrict"
// The error study: the random stream of the element, group and bunch errors,
// the unperturbed values and widths of the set-up, the bunch errors through
// the particle reader and the deck echo with the errors.
#include "vorix/study/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../deck/particle_files.h"
#include "vorix/core/bunch.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/constants.h"
#include "vorix/core/contrl.h"
#include "vorix/core/dipole.h"
#include "vorix/core/emitt.h"
#include "vorix/core/errpara.h"
#include "vorix/core/fnames.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/mod_para.h"
#include "vorix/core/quad.h"
#include "vorix/core/random.h"
#include "vorix/core/scanning.h"
#include "vorix/core/sol.h"
#include "vorix/core/steer.h"
#include "vorix/core/stop.h"
#include "vorix/core/store.h"
#include "vorix/core/zdump.h"
#include "vorix/core/zero_error.h"
#include "vorix/deck/defaults.h"
#include "vorix/deck/particle_file.h"

namespace vorix {
namespace {

using test::lines_of;
using test::Row;

constexpr int seed = 4711;

std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// The first n cut deviates from the seed; the generator is seeded again
// afterwards, with no deviate of a pair left over.
std::vector<double> deviates(int n) {
  int s = seed;
  r_unif_in(s);
  std::vector<double> g(static_cast<std::size_t>(n + n % 2));
  for (double& x : g) x = gaus(3.0);
  g.resize(static_cast<std::size_t>(n));
  s = seed;
  r_unif_in(s);
  return g;
}

// Deck defaults, an error study with the generator seeded, and one or two
// elements of every family with distinct values: groups 1 and 2, aperture 1,
// cavities 1 and 2, solenoid 1, quadrupoles 1 (a type) and 2 (a length
// only), dipole 1.
void study_state() {
  reset_state();
  set_defaults();
  set_constants();
  fnames.base_name = pad("er", 150);
  Contrl& c = contrl;
  c.lerror = c.lmodule = c.lapert = c.lefield = c.lbfield = c.lquad = c.ldipole = true;
  c.suppress_output = false;
  c.l_random_used = true;
  int s = seed;
  r_unif_in(s);
  for (int i = 1; i <= 2; ++i) {
    mod_para.module(i, 1) = pad("CAVITY(" + std::to_string(i) + ")", 40);
    cavity.file_efield(i) = pad("c" + std::to_string(i) + ".dat", 150);
  }
  c_aperture.file_aperture(1) = pad("RAD", 150);
  sol.file_bfield(1) = pad("s.dat", 150);
  quad.q_type(1) = pad("q.dat", 150);
  quad.q_length(2) = 0.1;
  dipole.d_type(1) = pad("h", 10);
  // Every value a family draws for: distinct and not zero.
  double v = 0.25;
  auto set = [&](double& x) { x = (v += 0.125); };
  for (int i = 1; i <= 2; ++i)
    for (auto* a : {&mod_para.mod_xoff, &mod_para.mod_yoff, &mod_para.mod_xrot, &mod_para.mod_yrot,
                    &mod_para.mod_zrot, &mod_para.mod_phase, &mod_para.mod_efield, &mod_para.mod_bfield})
      set((*a)(i));
  for (auto* a : {&c_aperture.a_xoff, &c_aperture.a_yoff, &c_aperture.a_xrot, &c_aperture.a_yrot,
                  &c_aperture.a_zrot})
    set((*a)(1));
  for (int i = 1; i <= 2; ++i) {
    for (auto* a : {&cavity.c_xoff, &cavity.c_yoff, &cavity.c_xrot, &cavity.c_yrot, &cavity.c_zrot, &cavity.maxe})
      set((*a)(i));
    set(cavity.phi(i));
  }
  for (auto* a : {&sol.s_xoff, &sol.s_yoff, &sol.s_xrot, &sol.s_yrot, &sol.maxb}) set((*a)(1));
  for (int i = 1; i <= 2; ++i)
    for (auto* a : {&quad.q_xoff, &quad.q_yoff, &quad.q_xrot, &quad.q_yrot, &quad.q_zrot, &quad.q_grad, &quad.q_k})
      set((*a)(i));
  for (auto* a : {&dipole.d_xoff, &dipole.d_yoff, &dipole.d_zoff, &dipole.d_xrot, &dipole.d_yrot, &dipole.d_zrot,
                  &dipole.d_strength, &dipole.d_radius})
    set((*a)(1));
}

// One value that an element error draws for: its width, the value, and its
// place in the random sequence of a pass.
struct Drawn {
  const char* name;
  std::function<double&()> width, value;
  int position;
};

// The values of the fixture in the drawing order of a pass: the families
// groups, apertures, cavities, solenoids, quadrupoles, dipoles, element by
// element, each element's values in its family's order.
std::vector<Drawn> drawing_order() {
  std::vector<Drawn> d;
  int p = 0;
  auto add = [&](const char* name, auto& width, auto& value, int i) {
    d.push_back({name, [&width, i]() -> double& { return width(i); }, [&value, i]() -> double& { return value(i); },
                 p++});
  };
  Errpara& e = errpara;
  for (int i = 1; i <= 2; ++i) {
    ModPara& m = mod_para;
    add("MOD_XOFF", e.err_mod_xoff, m.mod_xoff, i);
    add("MOD_YOFF", e.err_mod_yoff, m.mod_yoff, i);
    add("MOD_XROT", e.err_mod_xrot, m.mod_xrot, i);
    add("MOD_YROT", e.err_mod_yrot, m.mod_yrot, i);
    add("MOD_ZROT", e.err_mod_zrot, m.mod_zrot, i);
    add("MOD_PHASE", e.err_mod_phase, m.mod_phase, i);
    add("MOD_EFIELD", e.err_mod_efield, m.mod_efield, i);
    add("MOD_BFIELD", e.err_mod_bfield, m.mod_bfield, i);
  }
  CAperture& a = c_aperture;
  add("A_XOFF", e.err_a_xoff, a.a_xoff, 1);
  add("A_YOFF", e.err_a_yoff, a.a_yoff, 1);
  add("A_XROT", e.err_a_xrot, a.a_xrot, 1);
  add("A_YROT", e.err_a_yrot, a.a_yrot, 1);
  add("A_ZROT", e.err_a_zrot, a.a_zrot, 1);
  for (int i = 1; i <= 2; ++i) {
    Cavity& c = cavity;
    add("C_XOFF", e.err_c_xoff, c.c_xoff, i);
    add("C_YOFF", e.err_c_yoff, c.c_yoff, i);
    add("C_XROT", e.err_c_xrot, c.c_xrot, i);
    add("C_YROT", e.err_c_yrot, c.c_yrot, i);
    add("C_ZROT", e.err_c_zrot, c.c_zrot, i);
    add("PHI", e.err_phi, c.phi, i);
    add("MAXE", e.err_maxe, c.maxe, i);
  }
  Sol& s = sol;
  add("S_XOFF", e.err_s_xoff, s.s_xoff, 1);
  add("S_YOFF", e.err_s_yoff, s.s_yoff, 1);
  add("S_XROT", e.err_s_xrot, s.s_xrot, 1);
  add("S_YROT", e.err_s_yrot, s.s_yrot, 1);
  add("MAXB", e.err_maxb, s.maxb, 1);
  for (int i = 1; i <= 2; ++i) {
    Quad& q = quad;
    add("Q_XOFF", e.err_q_xoff, q.q_xoff, i);
    add("Q_YOFF", e.err_q_yoff, q.q_yoff, i);
    add("Q_XROT", e.err_q_xrot, q.q_xrot, i);
    add("Q_YROT", e.err_q_yrot, q.q_yrot, i);
    add("Q_ZROT", e.err_q_zrot, q.q_zrot, i);
    add("Q_GRAD", e.err_q_grad, q.q_grad, i);
    add("Q_K", e.err_q_k, q.q_k, i);
  }
  Dipole& dp = dipole;
  add("D_XOFF", e.err_d_xoff, dp.d_xoff, 1);
  add("D_YOFF", e.err_d_yoff, dp.d_yoff, 1);
  add("D_ZOFF", e.err_d_zoff, dp.d_zoff, 1);
  add("D_XROT", e.err_d_xrot, dp.d_xrot, 1);
  add("D_YROT", e.err_d_yrot, dp.d_yrot, 1);
  add("D_ZROT", e.err_d_zrot, dp.d_zrot, 1);
  add("D_STRENGTH", e.err_d_strength, dp.d_strength, 1);
  add("D_RADIUS", e.err_d_radius, dp.d_radius, 1);
  return d;
}

// 8 per group, 5 per aperture, 7 per cavity, 5 per solenoid, 7 per
// quadrupole and 8 per dipole.
constexpr int pass_deviates = 8 * 2 + 5 * 1 + 7 * 2 + 5 * 1 + 7 * 2 + 8 * 1;

class ErrorStudy : public test::InScratchFolder {};

// With every width 0 a pass leaves every value as it was, draws one deviate
// per value and leaves the generator where that many draws leave it; a read
// of the particle file draws 8 more.
TEST_F(ErrorStudy, ZeroWidthsLeaveTheValuesAndDrawOnePerValue) {
  study_state();
  const std::vector<Drawn> order = drawing_order();
  ASSERT_EQ(static_cast<int>(order.size()), pass_deviates);
  std::vector<double> before;
  for (const Drawn& d : order) before.push_back(d.value());
  const std::vector<double> g = deviates(pass_deviates + 8 + 2);
  ini_errors();
  set_errors();
  for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(order[k].value(), before[k]) << order[k].name;
  const double xrms = input.xrms, qbunch = input.qbunch;
  set_bunch_errors();
  EXPECT_EQ(input.xrms, xrms);
  EXPECT_EQ(input.qbunch, qbunch);
  EXPECT_EQ(gaus(3.0), g[pass_deviates + 8]);
  EXPECT_EQ(gaus(3.0), g[pass_deviates + 9]);
  // Without a table asked for, nothing is written.
  EXPECT_FALSE(std::filesystem::exists("er.Error.001"));
  EXPECT_FALSE(std::filesystem::exists("er.lab-E.001"));
}

// One width of 1 at a time: that value moves by the deviate of its place in
// the pass, its neighbours in the drawing order stay.
TEST_F(ErrorStudy, EachValueTakesTheDeviateOfItsPlace) {
  study_state();
  const std::vector<double> g = deviates(pass_deviates);
  const std::vector<Drawn> order = drawing_order();
  for (const Drawn& d : order) {
    study_state();
    std::vector<double> before;
    for (const Drawn& o : order) before.push_back(o.value());
    ini_errors();
    d.width() = 1;
    set_errors();
    const auto k = static_cast<std::size_t>(d.position);
    EXPECT_EQ(d.value(), before[k] + g[k]) << d.name << " at " << k;
    if (k > 0) {
      EXPECT_EQ(order[k - 1].value(), before[k - 1]) << d.name;
    }
    if (k + 1 < order.size()) {
      EXPECT_EQ(order[k + 1].value(), before[k + 1]) << d.name;
    }
  }
}

// Every pass draws about the values of the pass that set the study up; the
// walk of a family stops at its first element that does not exist, and a
// family whose switch is off draws nothing.
TEST_F(ErrorStudy, LaterPassesDrawAboutTheFirstPass) {
  study_state();
  ini_errors();
  const double phi0 = cavity.phi(2);
  errpara.err_phi(2) = 2;
  errpara.err_c_xoff(3) = 1;
  cavity.c_xoff(3) = 0.75;  // no file: cavity 3 does not exist
  contrl.ldipole = false;
  errpara.err_d_xoff(1) = 1;
  const double d_xoff = dipole.d_xoff(1);
  const std::vector<double> g = deviates(2 * (pass_deviates - 8));
  set_errors();
  const int place = 16 + 5 + 7 + 5;  // "PHI" of cavity 2
  EXPECT_EQ(cavity.phi(2), phi0 + 2 * g[place]);
  cavity.phi(2) = 100;  // a later pass whose deck gives another phase
  set_errors();
  EXPECT_EQ(cavity.phi(2), phi0 + 2 * g[place + pass_deviates - 8]);
  EXPECT_EQ(cavity.c_xoff(3), 0.75);
  EXPECT_EQ(dipole.d_xoff(1), d_xoff);
}

// "SUPPRESS_OUTPUT" clears the log and every output table switch of the pass,
// and with them the phase scan.
TEST_F(ErrorStudy, SuppressOutputClearsTheSixteenSwitches) {
  study_state();
  Contrl& c = contrl;
  bool* switches[] = {&c.l_log,  &c.emits,  &c.l_emit2, &c.c_emits, &c.tr_emits, &c.sigmas,
                      &c.larmors, &c.densitys, &c.landfs, &c.phases, &c.t_phases, &c.tracks,
                      &c.refs,   &c.tchecks, &c.cathodes, &c.phase_scan};
  ini_errors();
  for (bool suppress : {true, false}) {
    for (bool* s : switches) *s = true;
    c.auto_phase = true;
    c.phase_mode = 3;
    c.suppress_output = suppress;
    set_errors();
    for (bool* s : switches) EXPECT_EQ(*s, !suppress);
    EXPECT_EQ(c.phase_mode, suppress ? 1 : 3);
    EXPECT_TRUE(c.track_all);
  }
}

// The set-up keeps the round-beam size and lets "ERR_XYRMS" replace both
// transverse widths; it starts the generator when no one has.
TEST_F(ErrorStudy, SetUpKeepsTheSizesAndTheRoundBeamWidth) {
  struct Case {
    double xyrms, xrms, yrms, err_xyrms, err_xrms, err_yrms;
    double xrms0, yrms0, wx, wy;
  } cases[] = {
      {0.5, 1.0, 2.0, 0.0, 0.0, 0.0, 0.5, 0.5, 0.0, 0.0},
      {-1.0, 1.0, 2.0, 0.0, 0.5, 0.2, 1.0, 2.0, 0.5, 0.2},
      {-1.0, 1.0, 2.0, 0.1, 0.5, 0.0, 1.0, 2.0, 0.1, 0.1},
  };
  for (const Case& k : cases) {
    study_state();
    contrl.l_random_used = false;
    input.xyrms = k.xyrms;
    input.xrms = k.xrms;
    input.yrms = k.yrms;
    errpara.err_xyrms = k.err_xyrms;
    errpara.err_xrms = k.err_xrms;
    errpara.err_yrms = k.err_yrms;
    ::testing::internal::CaptureStdout();
    ini_errors();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(zero_error.xrms0, k.xrms0);
    EXPECT_EQ(zero_error.yrms0, k.yrms0);
    EXPECT_EQ(errpara.err_xrms, k.wx);
    EXPECT_EQ(errpara.err_yrms, k.wy);
    EXPECT_TRUE(contrl.l_random_used);
  }
}

// Every pass of the study draws the transverse sizes with the "ERR_XYRMS"
// width, also when its deck read gives "ERR_XRMS" and "ERR_YRMS" anew.
TEST_F(ErrorStudy, RoundBeamWidthHoldsInEveryPass) {
  study_state();
  input.xrms = 1.0;
  input.yrms = 2.0;
  Errpara& e = errpara;
  e.err_xyrms = 0.1;
  e.err_xrms = 0.5;
  e.err_yrms = 0.3;
  ini_errors();
  set_errors();
  // The next deck read: the deck gives its widths again.
  e.err_xrms = 0.5;
  e.err_yrms = 0.3;
  set_errors();
  const std::vector<double> g = deviates(8);
  set_bunch_errors();
  EXPECT_DOUBLE_EQ(input.xrms, 1.0 + 0.1 * g[4]);
  EXPECT_DOUBLE_EQ(input.yrms, 2.0 + 0.1 * g[5]);
}

// The widths marked to last from pass to pass keep their value through the
// defaults of a later deck read; the others and the cut go back.
TEST_F(ErrorStudy, DefaultsResetTheElementWidthsAndKeepTheBunchWidths) {
  Errpara& e = errpara;
  double* kept[] = {&e.err_qbunch, &e.err_xoff, &e.err_yoff, &e.err_toff, &e.err_xrms, &e.err_yrms,
                    &e.err_xyrms,  &e.err_zrms, &e.err_trms, &e.err_d_strength(4), &e.err_d_radius(4)};
  double* reset[] = {&e.err_a_xoff(1), &e.err_c_zrot(2), &e.err_phi(0),   &e.err_phi(500), &e.err_maxe(3),
                     &e.err_s_xrot(70), &e.err_maxb(1),   &e.err_q_k(5),   &e.err_d_zrot(6), &e.err_mod_bfield(50)};
  for (double* w : kept) *w = 0.25;
  for (double* w : reset) *w = 0.25;
  e.err_cutoff = 7;
  set_defaults();
  for (double* w : kept) EXPECT_EQ(*w, 0.25);
  for (double* w : reset) EXPECT_EQ(*w, 0.0);
  EXPECT_EQ(e.err_cutoff, 3.0);
}

// ---------------------------------------------------------------------------
// Bunch errors through the particle reader.

// Ten electrons about x = 0.5 mm and the reference, 0.1 nC each, 2 MeV/c.
std::vector<Row> ten() {
  std::vector<Row> rows = {{{0.5e-3, 0.0, 1.0, 0.0, 0.0, 2.0e6, 0.0, -0.1}, 1, 5}};
  for (int i = 0; i < 10; ++i)
    rows.push_back({{0.5e-3 + 2e-4 * (i - 4.5), 1e-4 * (i % 3 - 1), 1e-4 * (i - 4.5), 0, 0, 0, 0, -0.1}, 1, 5});
  return rows;
}

void read_ten() {
  const std::string name = "b.ini";
  test::write_raw(name, test::text_rows(ten()));
  fnames.distribution = pad(name, 150);
  test::bunch_reader_state();
  ::testing::internal::CaptureStdout();
  bool stopped = false;
  try {
    read_phase_space(name);
  } catch (const ProgramStop&) {
    stopped = true;
  }
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(stopped) << out;
}

struct Bunch {
  double q = 0, x = 0, sx = 0, sy = 0;
};
Bunch bunch_now() {
  Bunch b;
  double sx = 0, sxx = 0, sy = 0, syy = 0;
  for (int k = 0; k < input.n_part; ++k) {
    const double w = std::abs(vector.pvec(8, k));
    b.q += w;
    sx += w * vector.pvec(1, k);
    sxx += w * vector.pvec(1, k) * vector.pvec(1, k);
    sy += w * vector.pvec(2, k);
    syy += w * vector.pvec(2, k) * vector.pvec(2, k);
  }
  b.x = sx / b.q;
  b.sx = std::sqrt(sxx / b.q - b.x * b.x);
  b.sy = std::sqrt(syy / b.q - sy / b.q * sy / b.q);
  return b;
}

// The values the deck leaves open are taken from the bunch as read, and the
// bunch is rescaled to the drawn ones.  The eight deviates of a read are
// QBUNCH, XOFF, YOFF, TOFF, XRMS, YRMS, ZRMS, TRMS.
TEST_F(ErrorStudy, BunchErrorsAboutTheDeckOrTheDistribution) {
  study_state();
  contrl.lerror = false;
  read_ten();
  const Bunch as_read = bunch_now();
  ASSERT_NEAR(as_read.q, 1.1, 1e-12);
  struct Case {
    const char* what;
    double qbunch, err_qbunch, xrms, err_xrms, xyrms;
    std::function<double(const Bunch&, const std::vector<double>&)> q, sx, sy;  // expected [nC], [m]
  } cases[] = {
      {"charge of the file", 0, 0.01, -1, 0, -1,
       [&](const Bunch&, auto& g) { return std::abs(-as_read.q + 0.01 * g[0]); },
       [&](const Bunch&, auto&) { return as_read.sx; }, [&](const Bunch&, auto&) { return as_read.sy; }},
      {"size of the file", 0, 0, -1, 0.05, -1, [&](const Bunch&, auto&) { return as_read.q; },
       [&](const Bunch&, auto& g) { return (as_read.sx * 1e3 + 0.05 * g[4]) * 1e-3; },
       [&](const Bunch&, auto&) { return as_read.sy; }},
      {"deck size", 2.0, 0, 0.4, 0.05, -1, [&](const Bunch&, auto&) { return 2.0; },
       [&](const Bunch&, auto& g) { return (0.4 + 0.05 * g[4]) * 1e-3; },
       [&](const Bunch&, auto&) { return as_read.sy; }},
      {"round beam with a size error", 0, 0, -1, 0.05, 0.3, [&](const Bunch&, auto&) { return as_read.q; },
       [&](const Bunch&, auto& g) { return (0.3 + 0.05 * g[4]) * 1e-3; },
       [&](const Bunch&, auto&) { return 0.3e-3; }},
      {"round beam without one", 0, 0, -1, 0, 0.3, [&](const Bunch&, auto&) { return as_read.q; },
       [&](const Bunch&, auto&) { return 0.3e-3; }, [&](const Bunch&, auto&) { return 0.3e-3; }},
  };
  for (const Case& c : cases) {
    study_state();
    input.qbunch = c.qbunch;
    input.xrms = c.xrms;
    input.xyrms = c.xyrms;
    errpara.err_qbunch = c.err_qbunch;
    errpara.err_xrms = c.err_xrms;
    ini_errors();
    const std::vector<double> g = deviates(8);
    read_ten();
    const Bunch b = bunch_now();
    EXPECT_NEAR(b.q, c.q(b, g), 1e-12) << c.what;
    EXPECT_NEAR(b.sx, c.sx(b, g), 1e-12) << c.what;
    EXPECT_NEAR(b.sy, c.sy(b, g), 1e-12) << c.what;
    EXPECT_NEAR(b.x, as_read.x + input.xoff * 1e-3, 1e-12) << c.what;
  }
}

// 10^5 offsets of width 0.1 mm cut at 3: mean and rms of the cut Gaussian.
TEST_F(ErrorStudy, OffsetDrawsFollowTheCutGaussian) {
  study_state();
  input.xoff = 0.5;
  errpara.err_xoff = 0.1;
  ini_errors();
  const int n = 100000;
  double s = 0, s2 = 0;
  for (int i = 0; i < n; ++i) {
    set_bunch_errors();
    ASSERT_LE(std::abs(input.xoff - 0.5), 0.3 + 1e-12);
    s += input.xoff;
    s2 += input.xoff * input.xoff;
  }
  const double mean = s / n, rms = std::sqrt(s2 / n - mean * mean);
  const double phi = std::exp(-4.5) / std::sqrt(2 * pi), big_phi2m1 = std::erf(3 / std::sqrt(2.0));
  const double expected = 0.1 * std::sqrt(1 - 6 * phi / big_phi2m1);
  EXPECT_NEAR(mean, 0.5, 0.001);
  EXPECT_NEAR(rms, expected, 0.01 * expected);
}

// ---------------------------------------------------------------------------
// The deck echo with the errors.

// The values of a namelist item "NAME=v1,3*v2,..." and its continuation
// lines (they begin with two blanks).
std::vector<double> item_values(const std::vector<std::string>& lines, const std::string& name) {
  std::vector<double> v;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(" " + name + "=", 0) != 0) continue;
    std::string text = lines[i].substr(name.size() + 2);
    while (i + 1 < lines.size() && lines[i + 1].rfind("  ", 0) == 0) text += "," + lines[++i];
    std::istringstream in(text);
    for (std::string t; std::getline(in, t, ',');) {
      if (t.find_first_not_of(' ') == std::string::npos) continue;
      const auto star = t.find('*');
      const int count = star == std::string::npos ? 1 : std::stoi(t.substr(0, star));
      const double x = std::stod(star == std::string::npos ? t : t.substr(star + 1));
      for (int k = 0; k < count; ++k) v.push_back(x);
    }
    return v;
  }
  ADD_FAILURE() << "no item " << name;
  return v;
}

// The echo holds the eleven groups in order between its two lines, shows
// "PHI" in degree from the deck phases (the working phase of an auto-phased
// cavity is not the deck's) and the built-in aperture radii in mm, and
// leaves the stored tables as they were.
TEST_F(ErrorStudy, EchoShowsTheDeckUnitsFromCopies) {
  study_state();
  contrl.log_error = true;
  input.run = 3;
  Cavity& c = cavity;
  c.n_cav = 2;
  c.phi(0) = 4;                      // degree, added to every cavity
  c.phi_deck(1) = 10.5 * pi / 180;   // deck phase with its error
  c.phi(1) = 2.75;                   // working phase after the phasing [rad]
  c.phi_deck(2) = -30 * pi / 180;
  c.phi(2) = -0.5;
  c.phi(3) = 45;                     // no cavity: as given
  CAperture& a = c_aperture;
  a.n_ap = 2;
  a.file_aperture(2) = pad("wall.dat", 150);
  a.ap_r(1) = 0.004;  // m, from 4 mm
  a.ap_r(2) = 7;      // a table aperture keeps its deck value
  a.ap_gr(1, 2) = 0.002;
  const Cavity cav_before = c;
  const CAperture ap_before = a;
  ini_errors();
  set_bunch_errors();
  const std::vector<std::string> lines = lines_of("er_E.Log.003");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), " Echo Input deck incl. errors");
  EXPECT_EQ(lines.back(), " End of Input deck");
  std::vector<std::string> groups;
  for (const std::string& l : lines)
    if (l.rfind(" &", 0) == 0) groups.push_back(l.substr(2));
  EXPECT_EQ(groups, (std::vector<std::string>{"NEWRUN", "OUTPUT", "SCAN", "MODULES", "ERROR", "CHARGE",
                                               "APERTURE", "CAVITY", "SOLENOID", "QUADRUPOLE", "DIPOLE"}));
  const std::vector<double> phi = item_values(lines, "PHI");
  ASSERT_EQ(phi.size(), 501u);
  EXPECT_EQ(phi[0], 4);
  EXPECT_NEAR(phi[1], 10.5, 1e-12);
  EXPECT_NEAR(phi[2], -30, 1e-12);
  EXPECT_EQ(phi[3], 45);
  const std::vector<double> r = item_values(lines, "AP_R");
  ASSERT_EQ(r.size(), 500u);
  EXPECT_NEAR(r[0], 4, 1e-12);
  EXPECT_EQ(r[1], 7);
  const std::vector<double> gr = item_values(lines, "AP_GR");
  ASSERT_EQ(gr.size(), 500u * 40u);
  EXPECT_NEAR(gr[500], 2, 1e-12);  // AP_GR(1, 2)
  for (int i = 0; i <= 500; ++i) {
    EXPECT_EQ(std::memcmp(&c.phi(i), &cav_before.phi(i), sizeof(double)), 0) << i;
    EXPECT_EQ(std::memcmp(&c.phi_deck(i), &cav_before.phi_deck(i), sizeof(double)), 0) << i;
  }
  for (int i = 1; i <= 500; ++i) {
    EXPECT_EQ(std::memcmp(&a.ap_r(i), &ap_before.ap_r(i), sizeof(double)), 0) << i;
    for (int k = 1; k <= 40; ++k) EXPECT_EQ(a.ap_gr(i, k), ap_before.ap_gr(i, k));
  }
}

// The error table: one flushed row per pass with the run number, the bunch
// position and the ten figures of merit; closing names the file.
TEST_F(ErrorStudy, TableRowsAndClosing) {
  study_state();
  contrl.errors = true;
  input.run = 7;
  scanning.fom(1) = pad("hor offset", 40);
  ::testing::internal::CaptureStdout();
  ini_errors();
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(std::filesystem::exists("er.lab-E.007"));
  for (int run = 7; run <= 8; ++run) {
    input.run = run;
    emitt.zmean(1) = 0.5 * run;
    emitt.xm_mm = 0.25 * run;
    out_error();
    const std::vector<std::string> rows = lines_of("er.Error.007");
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(run - 6));
    std::istringstream in(rows.back());
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0], run);
    EXPECT_EQ(v[1], 0.5 * run);
    EXPECT_EQ(v[2], 0.25 * run);
    for (int k = 3; k < 12; ++k) EXPECT_EQ(v[k], 0.0);
  }
  ::testing::internal::CaptureStdout();
  close_error();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "     Error results saved to file            : er.Error.007                  \n");
  EXPECT_FALSE(contrl.l_quit);
}

}  // namespace
}  // namespace vorix
