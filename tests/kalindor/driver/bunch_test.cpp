// The bunch set-up: the three row formats describe the same particles, the
// reference frame, charge normalisation and reference momentum.
#include "kalindor/driver/bunch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "bunch_values.h"
#include "fortio/number.h"
#include "../core/input_fixture.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/core/state.h"

namespace kalindor {
namespace {

constexpr double pi = 3.141592653589793;

using testing::expect_same;
using testing::snapshot;

using Rows = std::vector<std::vector<double>>;

void load(const Rows& rows) {
  int err = 0;
  for (const auto& r : rows) {
    ptcrow(r.data(), err);
    ASSERT_EQ(err, 0);
  }
}

std::string set_up(int format, int mode) {
  int err = 0;
  ::testing::internal::CaptureStdout();
  ptcset(format, mode, err);
  EXPECT_EQ(err, 0);
  return ::testing::internal::GetCapturedStdout();
}

// Reference along X without vertical momentum: fmt2's axes coincide with
// the lattice axes, so both formats give one bunch.
const Rows fmt_rows = {{0.3, -0.01, 0.002, 50e6, 0, 0, -1e-12},
                       {1e-3, 2e-4, -3e-4, 1e5, 2e3, -4e3, -2e-12},
                       {-2e-3, -1e-4, 5e-4, -3e4, -1e3, 1e3, 0}};

TEST(Ptcset, Fmt1AndFmt2DescribeTheSameBunch) {
  load(fmt_rows);
  set_up(ptc_fmt1, ref_particle);
  const auto a = snapshot();
  reset_state();
  load(fmt_rows);
  set_up(ptc_fmt2, ref_particle);
  expect_same(a, snapshot());
  // Particle 2 is particle 1 plus its relative row.
  EXPECT_NEAR(ptccom.xph(1, 2), 0.301, 1e-15);
  const double px = 50e6 + 1e5, py = 2e3, pv = -4e3, pa = std::sqrt(px * px + py * py + pv * pv);
  EXPECT_NEAR(ptccom.xph(4, 2), pa * ev_to_mec, 1e-12);
  EXPECT_NEAR(ptccom.xph(5, 2), std::atan2(py, px), 1e-15);
  EXPECT_NEAR(ptccom.xph(6, 2), std::asin(pv / pa), 1e-15);
  EXPECT_EQ(ptccom.source(3), 0);  // zero charge
}

TEST(Ptcset, Fmt1RotatesIntoTheReferenceFrame) {
  load({{1, 0, 0, 1e6, 0, 0, 1e-12}, {0.1, 0, 0, 0, 0, 0, 1e-12}});
  ptccom.reference_point_phi = 90.0 / 180 * pi;
  set_up(ptc_fmt1, ref_particle);
  EXPECT_NEAR(ptccom.xph(1, 1), 0.0, 1e-15);
  EXPECT_NEAR(ptccom.xph(2, 1), -1.0, 1e-15);
  EXPECT_NEAR(ptccom.xph(5, 1), -pi / 2, 1e-15);
  // The relative row turns with the frame.
  EXPECT_NEAR(ptccom.xph(2, 2), -1.1, 1e-15);
}

// fmt2 takes the relative rows along particle 1's momentum, ahead, across
// and vertically; in a frame turned by phi they turn with particle 1, whose
// direction in the lattice is then a - phi.
TEST(Ptcset, Fmt2AxesFollowTheReferenceMomentum) {
  const double a = 0.3, p = 2e6;
  for (const double phi : {0.0, 1.0}) {
    reset_state();
    load({{0, 0, 0, p * std::cos(a), p * std::sin(a), 0, 1e-12},
          {0.01, 0, 0, 0, 0, 0, 1e-12},
          {0, 0.02, 0, 0, 0, 0, 1e-12},
          {0, 0, 0.03, 0, 0, 0, 1e-12}});
    ptccom.reference_point_phi = phi;
    set_up(ptc_fmt2, ref_particle);
    const double b = a - phi;
    EXPECT_NEAR(ptccom.xph(5, 1), b, 1e-15) << phi;
    EXPECT_NEAR(ptccom.xph(1, 2), 0.01 * std::cos(b), 1e-15) << phi;
    EXPECT_NEAR(ptccom.xph(2, 2), 0.01 * std::sin(b), 1e-15) << phi;
    EXPECT_NEAR(ptccom.xph(1, 3), -0.02 * std::sin(b), 1e-15) << phi;
    EXPECT_NEAR(ptccom.xph(2, 3), 0.02 * std::cos(b), 1e-15) << phi;
    EXPECT_NEAR(ptccom.xph(3, 4), 0.03, 1e-15) << phi;
  }
}

// A small snapshot of the space-charge tracker in its text form, with an
// off-axis reference particle: x, y, px, py absolute, z, pz, t relative.
const char* vorix_text =
    "  1.0000E-03 -2.0000E-03  5.0000E-01  1.0000E+03 -2.0000E+03  5.0000E+06  1.0000E+00 -1.0000E-03   1   "
    "5\n"
    "  2.0000E-03  0.0000E+00  1.0000E-04  3.0000E+03  0.0000E+00  1.0000E+04  1.0000E-03 -1.0000E-03   1   "
    "3\n"
    "  0.0000E+00  1.0000E-03 -2.0000E-04  0.0000E+00  5.0000E+02 -2.0000E+04 -2.0000E-03 -1.0000E-03   1   "
    "1\n";

TEST(Ptcset, VorixRowsReadIntoTheSameBunch) {
  std::istringstream in(vorix_text);
  std::string line;
  int err = 0;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string tok;
    double v[8];
    for (double& x : v) {
      ls >> tok;
      ASSERT_TRUE(fortio::parse_real(tok, x));
    }
    int species = 0, status = 0;
    ls >> species >> status;
    ptcvrw(v, status, err);
    ASSERT_EQ(err, 0);
  }
  const std::string out = set_up(ptc_vorix, ref_particle);
  const auto a = snapshot();
  const double ct = ptccom.ctptcl;
  EXPECT_NEAR(ct, 1e-9 * 299792458, 1e-15);
  // Field sources: status 3 or 5 with a charge.
  EXPECT_EQ(ptccom.source(1), 1);
  EXPECT_EQ(ptccom.source(2), 1);
  EXPECT_EQ(ptccom.source(3), 0);
  // The off-axis reference does not shift the others: particle 2 keeps x = 2 mm.
  EXPECT_NEAR(ptccom.xph(2, 2), 2e-3, 1e-15);
  EXPECT_NEAR(ptccom.xph(3, 3), 1e-3, 1e-15);
  EXPECT_NEAR(ptccom.xph(1, 2), 0.5001, 1e-15);

  // The same bunch as fmt1 rows, everything relative to particle 1.
  reset_state();
  load({{0.5, 1e-3, -2e-3, 5e6, 1e3, -2e3, -1e-12},
        {1e-4, 1e-3, 2e-3, 1e4, 2e3, 2e3, -1e-12},
        {-2e-4, -1e-3, 3e-3, -2e4, -1e3, 2.5e3, -1e-12}});
  set_up(ptc_fmt1, ref_particle);
  expect_same(a, snapshot());
  EXPECT_NE(out.find("total charge / C               ="), std::string::npos);
}

TEST(Ptcset, VorixReferenceOnAxisIsFullyRelative) {
  int err = 0;
  const double ref[8] = {0, 0, 1.0, 0, 0, 1e7, 0, 1e-3};
  const double row[8] = {1e-3, -1e-3, 2e-4, 1e3, -1e3, 1e4, 0, 1e-3};
  ptcvrw(ref, 5, err);
  ptcvrw(row, 5, err);
  set_up(ptc_vorix, ref_particle);
  EXPECT_DOUBLE_EQ(ptccom.xph(1, 2), 1.0002);
  EXPECT_DOUBLE_EQ(ptccom.xph(2, 2), 1e-3);
  EXPECT_DOUBLE_EQ(ptccom.xph(3, 2), -1e-3);
}

TEST(Ptcset, NegativeBunchIsHeldPositive) {
  load({{0, 0, 0, 1e6, 0, 0, -1e-12}, {0, 0, 0, 0, 0, 0, -3e-12}, {0, 0, 0, 0, 0, 0, 0}});
  const std::string out = set_up(ptc_fmt1, ref_particle);
  EXPECT_EQ(ptccom.qsign, -1);
  EXPECT_NEAR(ptccom.qtot, 4e-12, 1e-27);
  EXPECT_NEAR(ptccom.xph(7, 1), 1e-12, 1e-27);
  EXPECT_NEAR(ptccom.xph(7, 2), 3e-12, 1e-27);
  const auto pos = out.find("total charge / C               =");
  ASSERT_NE(pos, std::string::npos);
  double q = 0;
  ASSERT_TRUE(fortio::parse_real(out.substr(pos + 32, out.find('\n', pos) - pos - 32), q));
  EXPECT_NEAR(q, -4e-12, 1e-27);
}

TEST(Ptcset, ReferenceMomentumModes) {
  const Rows rows = {{0, 0, 0, 1e6, 0, 0, 1e-12}, {0, 0, 0, 2e5, 0, 0, 1e-12}, {0, 0, 0, -2e5, 0, 0, 1e-12}};
  load(rows);
  set_up(ptc_fmt1, ref_average);
  EXPECT_NEAR(ptccom.pref, ev_to_mec * (1e6 + 1.2e6 + 0.8e6) / 3, 1e-12);
  reset_state();
  load(rows);
  set_up(ptc_fmt1, ref_particle);
  EXPECT_NEAR(ptccom.pref, 1e6 * ev_to_mec, 1e-12);
}

TEST(Ptcrow, CapacityIsMaxprt) {
  const double row[7] = {0, 0, 0, 1, 0, 0, 1e-15};
  int err = 0;
  for (int i = 0; i < maxprt() && err == 0; ++i) ptcrow(row, err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(ptccom.npart, maxprt());
  ::testing::internal::CaptureStdout();
  ptcrow(row, err);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), kalindor_test::msg_line("npart.ge.maxprt"));
  EXPECT_EQ(err, 1);
  EXPECT_EQ(ptccom.npart, maxprt());
  reset_state();
}

}  // namespace
}  // namespace kalindor
