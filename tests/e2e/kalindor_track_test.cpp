// Whole runs of the CSR tracker that track a bunch: the optics of a sector
// dipole against its closed form.  (An input with CRLF line ends runs on
// every build in kalindor_builds_test.cpp.)
#include <gtest/gtest.h>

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

}  // namespace
