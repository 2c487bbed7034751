// Whole runs of the CSR tracker that track a bunch: the optics of a sector
// dipole against its closed form.  (An input with CRLF line ends runs on
// every build in kalindor_builds_test.cpp.)
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kalindor_builds.h"
#include "kalindor_cases.h"
#include "number_rows.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

struct Expected {
  double u, ds, slope;
};

// Particle 2 (momentum 1.01 P) starts with particle 1 (on the path) at the
// same point and direction; both drift 1 m to the bend, which the path
// leaves after an arc of 3 m at R = 10 m, and the screen is 2 m on.  Its
// circle has the radius 1.01 R and touches the path's at the entrance.
// Returned: its offset u from the path, its path coordinate less particle
// 1's and its slope, when particle 1 is at the path length s1 (4 or 6 m).
Expected closed_form(double s1) {
  const double mec = 1.957047868709806e-6;
  const double p1 = 5e9 * mec, p2 = 5.05e9 * mec;
  const double b1 = p1 / std::sqrt(1 + p1 * p1), b2 = p2 / std::sqrt(1 + p2 * p2);
  const double r = 10, rho = 10 * p2 / p1, theta = 0.3;
  const double length = b2 / b1 * s1;  // path length of particle 2 when particle 1 is at s1
  // Centres: the path's (1, -R), particle 2's (1, -rho); the path turns clockwise.
  const double px = 1 + r * std::sin(theta), py = -r + r * std::cos(theta);  // exit point
  const double tx = std::cos(theta), ty = -std::sin(theta);                  // path tangent there
  // Where particle 2 meets the exit line (q - P) . t = 0: rho sin(phi - theta) = -(C2 - P) . t.
  const double c2t = (1 - px) * tx + (-rho - py) * ty;
  const double phi_exit = theta + std::asin(-c2t / rho);
  const double arc = length - 1;
  Expected e{};
  if (arc <= rho * phi_exit) {
    // In the bend: polar coordinates about the path's centre.
    const double phi = arc / rho;
    const double qx = 1 + rho * std::sin(phi), qy = -rho + rho * std::cos(phi);
    const double dx = qx - 1, dy = qy + r;
    const double psi = std::atan2(dx, dy);  // angle turned by the path to the particle's radial line
    e.u = std::hypot(dx, dy) - r;           // to the left of the path, outwards
    e.ds = 1 + r * psi - s1;
    e.slope = std::tan(psi - phi);  // direction -phi against the local tangent -psi
  } else {
    const double qx0 = 1 + rho * std::sin(phi_exit), qy0 = -rho + rho * std::cos(phi_exit);
    const double d = arc - rho * phi_exit;
    const double qx = qx0 + d * std::cos(phi_exit), qy = qy0 - d * std::sin(phi_exit);
    const double along = (qx - px) * tx + (qy - py) * ty;
    e.u = (qx - px) * std::sin(theta) + (qy - py) * std::cos(theta);
    e.ds = 4 + along - s1;
    e.slope = std::tan(theta - phi_exit);
  }
  return e;
}

TEST(KalindorTracking, SectorDipoleOpticsAgainstTheClosedForm) {
  const fs::path dir = e2e::scratch_dir("kalindor_track_sector_dipole");
  e2e::write_file(dir / "kalndr.in", e2e::kalindor_sector_dipole);
  const e2e::Result r = e2e::run_kalindor_serial(dir);
  ASSERT_EQ(r.status, 0) << r.output;
  struct At {
    const char* file;
    double s1;
    Expected issue;  // the values quoted for this beam line (mm, mm, mrad)
  };
  const double gamma_ratio = std::sqrt(std::pow(5.05e9 * 1.957047868709806e-6, 2) + 1) /
                                 std::sqrt(std::pow(5e9 * 1.957047868709806e-6, 2) + 1) -
                             1;
  for (const At& at : {At{"exit.dat", 4, {4.4218, -0.4477, 2.9255}}, At{"screen.dat", 6, {10.2737, -0.4565, 2.9260}}}) {
    const auto rows = e2e::number_rows(dir / at.file);
    ASSERT_EQ(rows.size(), 4u) << at.file;
    const std::vector<double>& p2 = rows[2];
    ASSERT_EQ(p2.size(), 12u);
    const Expected e = closed_form(at.s1);
    EXPECT_NEAR(p2[0], e.u, 0.2e-6) << at.file;
    EXPECT_NEAR(p2[4], e.ds, 0.2e-6) << at.file;
    EXPECT_NEAR(p2[1], e.slope, 1e-7) << at.file;
    EXPECT_NEAR(std::fabs(e.u) * 1e3, at.issue.u, 1e-4);
    EXPECT_NEAR(e.ds * 1e3, at.issue.ds, 1e-4);
    EXPECT_NEAR(std::fabs(e.slope) * 1e3, at.issue.slope, 1e-4);
    EXPECT_NEAR(p2[5], gamma_ratio, 1e-12) << at.file;  // no field changes the momentum
    const std::vector<double>& p1 = rows[1];
    for (int j : {0, 1, 2, 3, 4}) EXPECT_NEAR(p1[j], 0, 1e-12) << at.file << " " << j;
    EXPECT_EQ(p1[6], -1e-12);  // the electron's charge, with its sign
  }
}

// Single bends of R = 1 m of more than half a turn, a whole turn and beyond,
// one run with a lattice, a bunch and a tracker each: particle 1 (500 MeV/c)
// on the design orbit and particle 2 (1 % more momentum) start together
// 0.5 m before the bend and are tracked until particle 1 is 0.5 m beyond
// its end.  Particle 1 leaves the bend at its end heading -a; particle 2
// follows its circle of radius R p2/p1 to where it meets the exit line,
// after a turn of a + asin((R - rho) sin a / rho), and drifts on.
const std::vector<double> long_bend_turns{3.0, 4.5, 5.0, 2 * M_PI, 2 * M_PI + 3};

// Position and momentum (eV/c) of a particle of momentum p (eV/c) whose
// circle has radius rho, at c*t ct.
std::array<double, 4> long_bend_particle(double p, double rho, double a, double ct) {
  const double mec = p * 1.957047868709806e-6;
  const double beta = mec / std::sqrt(1 + mec * mec);
  const double turn = a + std::asin((1 - rho) * std::sin(a) / rho);
  const double d = beta * ct - 0.5 - rho * turn;  // drift beyond the exit line
  return {0.5 + rho * std::sin(turn) + d * std::cos(turn), -rho + rho * std::cos(turn) - d * std::sin(turn),
          p * std::cos(turn), -p * std::sin(turn)};
}

class KalindorLongBends : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KalindorLongBends, AreLeftAtTheirEndOnEveryBuild) {
  const std::vector<e2e::KalindorBuild> builds = e2e::kalindor_builds();
  const e2e::KalindorBuild& b = builds[GetParam()];
  if (b.skip) GTEST_SKIP() << "NO_WINE=1: kalindor_win32.exe is not run under wine";
  ASSERT_EQ(b.ready, "");
  const fs::path dir = e2e::scratch_dir("kalindor_long_bends_" + b.name);
  e2e::write_file(dir / "kalndr.in", e2e::kalindor_long_bends(long_bend_turns, " 0 0 0 5e8 0 0 -1e-18\n 0 0 0 5e6 0 0 -1e-18"));
  const e2e::Result r = b.run(dir);
  ASSERT_EQ(r.status, 0) << r.output;
  for (std::size_t i = 0; i < long_bend_turns.size(); ++i) {
    const double a = long_bend_turns[i];
    const std::string file = "bend" + std::to_string(i) + ".dat";
    const auto rows = e2e::number_rows(dir / file);
    ASSERT_EQ(rows.size(), 3u) << file;
    const auto p1 = long_bend_particle(5e8, 1, a, 1 + a), p2 = long_bend_particle(5.05e8, 1.01, a, 1 + a);
    // Particle 1 absolutely, particle 2 relative to it (m, eV/c).
    for (int j = 0; j < 2; ++j) {
      EXPECT_NEAR(rows[1][j], p1[j], 1e-9) << file << " " << j;
      EXPECT_NEAR(rows[1][3 + j], p1[2 + j], 1e-3) << file << " " << j;
      EXPECT_NEAR(rows[2][j], p2[j] - p1[j], 1e-9) << file << " " << j;
      EXPECT_NEAR(rows[2][3 + j], p2[2 + j] - p1[2 + j], 1e-3) << file << " " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryBuild, KalindorLongBends,
                         ::testing::Range<std::size_t>(0, e2e::kalindor_builds().size()),
                         [](const auto& info) { return e2e::kalindor_builds()[info.param].name; });

}  // namespace
