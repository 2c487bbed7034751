#include "vorix/study/modules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/core/input.h"
#include "vorix/core/mod_para.h"
#include "vorix/core/quad.h"
#include "vorix/core/sol.h"
#include "vorix/core/stop.h"
#include "vorix/deck/defaults.h"
#include "vorix/walls/aperture.h"

namespace vorix {
namespace {

// The elements of a small beam line: apertures 1-2 (round pipes given by
// their range about "A_POS"), cavities 1-5 (field tables of two points, 0 to
// 0.2 m about "C_POS"), solenoids 1-2 (profiles of three points, -0.1 to 0.1 m
// about "S_POS") and quadrupoles 1-2.
void beam_line() {
  reset_state();
  set_defaults();
  CAperture& a = c_aperture;
  a.n_ap = 2;
  for (int j = 1; j <= 2; ++j) {
    a.file_aperture(j) = "RAD";
    a.ap_r(j) = 0.01;
    a.ap_z1_deck(j) = -0.05;
    a.ap_z2_deck(j) = 0.05;
    a.a_pos(j) = 2.0 * j;
    a.a_xoff(j) = 1e-4 * j;
  }
  Cavity& c = cavity;
  c.n_cav = 5;
  c.field_table.allocate({1, 2}, {1, 5}, {1, 5});
  for (int j = 1; j <= 5; ++j) {
    c.c_pos(j) = 1.0 + 3.0 * (j - 1);
    c.c_xoff(j) = 2e-4;
    c.c_yrot(j) = 1e-3;
    c.n_points(j) = 2;
  }
  Sol& s = sol;
  s.n_sol = 2;
  s.s_bfield.allocate({1, 3}, {1, 5}, {1, 2});
  for (int j = 1; j <= 2; ++j) {
    s.s_pos(j) = 0.5 + j;
    s.maxb(j) = 0.2;
    s.s_npts(j) = 3;
    s.s_yoff(j) = -3e-4;
  }
  Quad& q = quad;
  for (int j = 1; j <= 2; ++j) {
    q.q_pos(j) = 4.0 + j;
    q.q_grad(j) = 5.0;
    q.q_k(j) = 0.5 * j;
    q.q_xoff(j) = 1e-5;
  }
}

// What the element readers do with the deck values of the line.
void readers() {
  for (int j = 1; j <= c_aperture.n_ap; ++j) ini_aperture(j);
  for (int j = 1; j <= cavity.n_cav; ++j) {
    cavity.field_table(1, 1, j) = cavity.c_pos(j);
    cavity.field_table(2, 1, j) = cavity.c_pos(j) + 0.2;
  }
  for (int j = 1; j <= sol.n_sol; ++j)
    for (int p = 1; p <= 3; ++p) sol.s_bfield(p, 1, j) = sol.s_pos(j) + 0.1 * (p - 2);
}

// One deck read with groups: both stages about the readers.  Returns the
// screen output; *stopped tells whether the run stopped.
std::string deck_read(bool* stopped = nullptr, const std::function<void()>& again = nullptr) {
  ::testing::internal::CaptureStdout();
  bool stop = false;
  try {
    ini_mod();
    set_mod_ante();
    readers();
    set_mod_post();
    if (again) again();
  } catch (const ProgramStop&) {
    stop = true;
  }
  std::fflush(stdout);
  if (stopped) *stopped = stop;
  else EXPECT_FALSE(stop);
  return ::testing::internal::GetCapturedStdout();
}

// The values the groups may change, to compare two states of the line.
struct Snapshot {
  double v[64];
  int n = 0;
  void add(double x) { v[n++] = x; }
  static Snapshot take() {
    Snapshot s;
    const CAperture& a = c_aperture;
    const Cavity& c = cavity;
    for (int j = 1; j <= 2; ++j)
      for (double x : {a.a_xoff(j), a.a_yoff(j), a.a_pos(j), a.a_xrot(j), a.a_zrot(j), a.ap_z1(j), a.ap_z2(j)})
        s.add(x);
    for (int j = 1; j <= 2; ++j)
      for (double x : {c.c_xoff(j), c.c_yoff(j), c.c_pos(j), c.c_yrot(j), c.amp_factor(j), c.phi_offset(j),
                       c.z_shift(j)})
        s.add(x);
    for (int j = 1; j <= 2; ++j)
      for (double x : {sol.s_xoff(j), sol.s_yoff(j), sol.s_pos(j), sol.maxb(j), sol.s_xrot(j), sol.s_bfield(1, 1, j),
                       sol.s_bfield(3, 1, j)})
        s.add(x);
    for (int j = 1; j <= 2; ++j)
      for (double x : {quad.q_xoff(j), quad.q_pos(j), quad.q_grad(j), quad.q_k(j), quad.q_zrot(j)}) s.add(x);
    return s;
  }
  void expect_eq(const Snapshot& o, const char* what) const {
    ASSERT_EQ(n, o.n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(v[i], o.v[i]) << what << " value " << i;
  }
};

Snapshot without_groups() {
  beam_line();
  ::testing::internal::CaptureStdout();
  readers();
  ::testing::internal::GetCapturedStdout();
  return Snapshot::take();
}

TEST(ElementGroups, GroupAtItsDefaultsChangesNothing) {
  const Snapshot plain = without_groups();
  beam_line();
  contrl.lmodule = true;
  const char* members[] = {"APERTURE(1)", "aperture(2)", "CAVITY(1)", "CAVITY(2)", "SOLENOID(1)",
                           "SOLENOID(2)", "QUADRUPOLE(1)", "QUADRUPOLE(2)"};
  for (int k = 0; k < 8; ++k) mod_para.module(1, k + 1) = members[k];
  deck_read();
  Snapshot::take().expect_eq(plain, "defaults");
}

TEST(ElementGroups, RotatedGroupSwingsItsMembersAboutThePivot) {
  beam_line();
  ModPara& m = mod_para;
  m.module(1, 1) = "CAVITY(1)";     // table 1.0 to 1.2 m
  m.module(1, 2) = "SOLENOID(1)";   // profile 1.4 to 1.6 m
  m.module(1, 3) = "APERTURE(2)";   // range 3.95 to 4.05 m
  m.module(1, 4) = "QUADRUPOLE(1)"; // at 5 m
  m.mod_xrot(1) = 0.01;
  deck_read();
  const double cx = std::cos(0.01), sx = std::sin(0.01);
  EXPECT_NEAR(cavity.c_xoff(1), 2e-4 + 1.1 * sx, 1e-15);
  EXPECT_NEAR(cavity.z_shift(1), 1.1 * cx - 1.1, 1e-15);
  EXPECT_EQ(cavity.field_table(1, 1, 1), 1.0);  // the table stays
  EXPECT_NEAR(cavity.c_xrot(1), 0.01, 1e-18);
  EXPECT_NEAR(sol.s_xoff(1), 1.5 * sx, 1e-15);
  EXPECT_NEAR(sol.s_bfield(2, 1, 1), 1.5 * cx, 1e-14);
  EXPECT_NEAR(sol.s_bfield(3, 1, 1) - sol.s_bfield(1, 1, 1), 0.2, 1e-14);
  EXPECT_NEAR(c_aperture.a_xoff(2), 2e-4 + 4.0 * sx, 1e-15);
  EXPECT_NEAR((c_aperture.ap_z1(2) + c_aperture.ap_z2(2)) / 2, 4.0 * cx, 1e-14);
  EXPECT_NEAR(quad.q_xoff(1), 1e-5 + 5.0 * sx, 1e-15);
  EXPECT_NEAR(quad.q_pos(1), 5.0 * cx, 1e-14);
  // The pivot on a member: a quadrupole there only shifts.
  beam_line();
  m.module(1, 1) = "QUADRUPOLE(2)";
  m.mod_zpos(1) = 6.0;
  m.mod_xrot(1) = 0.02;
  m.mod_yrot(1) = -0.01;
  m.mod_xoff(1) = 1e-3;
  deck_read();
  EXPECT_EQ(quad.q_xoff(2), 1e-5 + 1e-3);
  EXPECT_EQ(quad.q_yoff(2), 0.0);
  EXPECT_EQ(quad.q_pos(2), 6.0);
}

TEST(ElementGroups, FactorsPhaseRollAndTheLaterGroup) {
  const Snapshot plain = without_groups();
  beam_line();
  ModPara& m = mod_para;
  m.module(1, 1) = "CAVITY(1)";
  m.module(1, 2) = "QUADRUPOLE(1)";
  m.module(1, 3) = "SOLENOID(2)";
  m.mod_efield(1) = 0.5;
  m.mod_phase(1) = 90;
  m.mod_bfield(1) = 2;
  m.mod_xoff(1) = 1e-3;
  m.module(2, 1) = "cavity(1)";  // the later group decides: offsets do not add
  m.mod_efield(2) = 0.8;
  m.mod_xoff(2) = 5e-4;
  m.mod_zrot(2) = 0.3;
  m.module(3, 1) = "SOLENOID(1)";  // a group that only rolls leaves a solenoid alone
  m.mod_zrot(3) = 0.3;
  deck_read();
  EXPECT_EQ(cavity.amp_factor(1), 0.8);
  EXPECT_EQ(cavity.phi_offset(1), 0.0);
  EXPECT_EQ(cavity.c_xoff(1), 2e-4 + 5e-4);
  EXPECT_EQ(cavity.c_zrot(1), 0.3);
  EXPECT_EQ(quad.q_grad(1), 10.0);
  EXPECT_EQ(quad.q_k(1), 1.0);
  EXPECT_EQ(quad.q_xoff(1), 1e-5 + 1e-3);
  EXPECT_EQ(sol.maxb(2), 0.4);
  EXPECT_EQ(sol.s_xoff(2), 1e-3);
  const Snapshot now = Snapshot::take();
  // Solenoid 1 (values 28-34) is as without groups.
  for (int i = 28; i < 35; ++i) EXPECT_EQ(now.v[i], plain.v[i]) << i;
  // The phase in radians with the program's pi.
  beam_line();
  mod_para.module(1, 1) = "CAVITY(3)";
  mod_para.mod_phase(1) = 90;
  deck_read();
  EXPECT_EQ(cavity.phi_offset(3), 90 * 3.14159265359 / 180);
}

TEST(ElementGroups, EntriesAndTheirStops) {
  struct Case {
    const char* entry;
    double xrot;
    const char* message;  // nullptr: runs
  } cases[] = {
      {"CAVITY(7)", 0.01, "          Error in Module definition: Cavity No.:    7 not found\n          Program stops"},
      {"CAVITY(7)", 0, nullptr},
      {"APERTURE(3)", 0.01, "          Error in Module definition: Aperture No.:    3 not found\n"},
      {"SOLENOID(3)", -0.01, "          Error in Module definition: Solenoid No.:    3 not found\n"},
      {"QUADRUPOLE(9)", 0.01, nullptr},
      {"CAVITY(501)", 0, "          Error in Module definition: Cavity No.:  501 not found\n"},
      {"SOLENOID(71)", 0, "          Error in Module definition: Solenoid No.:   71 not found\n"},
      {"QUADRUPOLE(0)", 0, "          Error in Module definition: Quadrupole No.:    0 not found\n"},
      {"APERTURE(-2)", 0.01, "          Error in Module definition: Aperture No.:   -2 not found\n"},
      {"CAVITY 2", 0, "          Error in Module definition: CAVITY 2\n          Program stops"},
      {"CAVITY(2", 0, "          Error in Module definition: CAVITY(2\n"},
      {"CAVITY(two)", 0, "          Error in Module definition: CAVITY(two)\n"},
      {"CAVITY()", 0.01, "          Error in Module definition: CAVITY()\n"},
  };
  for (const Case& c : cases) {
    beam_line();
    mod_para.module(1, 1) = c.entry;
    mod_para.mod_xrot(1) = c.xrot;
    bool stopped = false;
    const std::string out = deck_read(&stopped);
    EXPECT_EQ(stopped, c.message != nullptr) << c.entry << out;
    if (c.message != nullptr) { EXPECT_NE(out.find(c.message), std::string::npos) << c.entry << out; }
  }
  // Unrotated, the cavity beyond the loaded ones takes the group's values.
  beam_line();
  mod_para.module(1, 1) = "CAVITY(7)";
  mod_para.mod_xoff(1) = 1e-3;
  deck_read();
  EXPECT_EQ(cavity.c_xoff(7), 1e-3);
}

TEST(ElementGroups, UnknownTypeWordsAreSkippedWithOneWarning) {
  const Snapshot plain = without_groups();
  beam_line();
  mod_para.module(1, 1) = " CAVITY(2)";
  mod_para.module(1, 2) = "DIPOLE(1)";
  mod_para.mod_xrot(1) = 0.01;
  mod_para.mod_xoff(1) = 1e-3;
  const std::string out = deck_read(nullptr, [] {
    // A scan step repeats the stages: no further warning.
    set_mod_ante();
    readers();
    set_mod_post();
  });
  Snapshot::take().expect_eq(plain, "skipped entries");
  EXPECT_EQ(input.n_warn, 2);
  EXPECT_NE(out.find("WARNING: Module 1: unknown element type in entry  CAVITY(2) (skipped)"), std::string::npos)
      << out;
  EXPECT_NE(out.find("WARNING: Module 1: unknown element type in entry DIPOLE(1) (skipped)"), std::string::npos);
}

TEST(ElementGroups, BlankEntriesEndTheWalks) {
  const Snapshot plain = without_groups();
  beam_line();
  mod_para.module(1, 2) = "CAVITY(1)";  // group 1 begins blank: no group counts
  mod_para.module(2, 1) = "CAVITY(2)";
  mod_para.mod_xoff(1) = mod_para.mod_xoff(2) = 1e-3;
  deck_read();
  Snapshot::take().expect_eq(plain, "blank first group");
  beam_line();
  mod_para.module(1, 1) = "CAVITY(1)";
  mod_para.module(1, 3) = "CAVITY(2)";  // after the blank entry 2
  mod_para.mod_xoff(1) = 1e-3;
  deck_read();
  EXPECT_EQ(cavity.c_xoff(1), 2e-4 + 1e-3);
  EXPECT_EQ(cavity.c_xoff(2), 2e-4);
}

// A scan step repeats both stages about the readers with the same unperturbed
// values: every offset, range and table stays where one set-up left it.
TEST(ElementGroups, TwoSetUpsInARowLeaveTheLineWhereOneLeavesIt) {
  auto groups = [] {
    beam_line();
    ModPara& m = mod_para;
    m.module(1, 1) = "APERTURE(1)";
    m.module(1, 2) = "CAVITY(2)";
    m.module(1, 3) = "SOLENOID(2)";
    m.module(1, 4) = "QUADRUPOLE(2)";
    m.mod_xrot(1) = 0.003;
    m.mod_yrot(1) = -0.002;
    m.mod_zoff(1) = 0.01;
    m.mod_xoff(1) = 1e-4;
    m.mod_zpos(1) = 0.7;
  };
  groups();
  deck_read();
  const Snapshot once = Snapshot::take();
  EXPECT_NE(c_aperture.ap_z1(1), 2.0 - 0.05 + 0.01);  // moved by the swing
  groups();
  deck_read(nullptr, [] {
    set_mod_ante();
    readers();
    set_mod_post();
  });
  Snapshot::take().expect_eq(once, "second set-up");
}

}  // namespace
}  // namespace vorix
