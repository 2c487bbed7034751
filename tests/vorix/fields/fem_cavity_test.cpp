#include "vorix/fields/fem_cavity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "cavity_deck.h"
#include "fortio/unformatted.h"
#include "vorix/core/cavity.h"
#include "vorix/core/femcavity.h"
#include "vorix/core/input.h"
#include "vorix/core/zdump.h"
#include "vorix/fem/fem_field.h"
#include "vorix/fields/cavity.h"

namespace vorix::test {
namespace {

constexpr double eta0 = 376.73031346;  // impedance of free space [Ohm]

// A TM010 pillbox of radius R from z = 0 to 0.15 m as a stand-in mesh
// field in solver values: Ez = E J0(k r), H_phi = E J1(k r)/eta0, with a
// small radial term so that the radial mapping shows.
class FemCavity : public CavityDeck {
 protected:
  static constexpr double radius = 0.0883, e_solver = 3, er_solver = 0.2;
  static constexpr double k_r = 2.404825557695773 / radius;

  void TearDown() override {
    fem_stand_in = {};
    CavityDeck::TearDown();
  }
  // Cavity 1: FEM.1 with a text-form solver output and the pillbox mesh.
  static void pillbox(double c_pos = 0, double maxe = 20, double zmin = 0, double zmax = 0.15) {
    std::ofstream("FEMOUT.1") << " *** eigenmode solver output\n";
    text_file(1, "FEM.1");
    cavity.nue(1) = 1;
    cavity.maxe(1) = maxe;
    cavity.c_pos(1) = c_pos;
    fem_stand_in.load = [=](int jf, int, double& freq) {
      fem_cavity.fem_zmin(jf) = zmin;
      fem_cavity.fem_zmax(jf) = zmax;
      fem_cavity.fem_rmax(jf) = radius;
      femcavity.fem_enorm(jf) = 1;
      freq = 1300;
    };
    fem_stand_in.field = [=](double r, double z, double& er, double& ez, double& bphi, bool& inside) {
      inside = r <= radius && zmin <= z && z <= zmax;
      ez = e_solver * std::cyl_bessel_j(0.0, k_r * r);
      er = er_solver * r;
      bphi = e_solver * std::cyl_bessel_j(1.0, k_r * r) / eta0;
    };
  }
  // The pillbox cavity whose mesh gives no field anywhere; `inside`: every
  // point lies in the mesh, or none does.
  static void no_field(bool inside) {
    pillbox();
    fem_stand_in.field = [=](double, double, double& er, double& ez, double& bphi, bool& in) {
      er = ez = bphi = 0;
      in = inside;
    };
  }
  static void field(double x, double y, double z, double t, double* f) {
    int j = 0;
    getem(x, y, z, f[0], f[1], f[2], f[3], f[4], f[5], t, j);
    ASSERT_EQ(j, 1);
  }
  // get_fem_size of the cavity entry "FEM.7" with standard output captured.
  std::string size(int& ntri, int& ncur, int& nmet) {
    stopped = false;
    ::testing::internal::CaptureStdout();
    try {
      get_fem_size("FEM.7" + std::string(145, ' '), ntri, ncur, nmet);
    } catch (const ProgramStop&) {
      stopped = true;
    }
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }
};

// Text output is sized by the fixed maxima, binary output by its second
// record; a binary file without it, or with an impossible count, stops.
TEST_F(FemCavity, SizeProbe) {
  struct Case {
    const char* what;
    std::function<void()> write;
    int ntri, ncur, nmet;
    const char* message;  // nullptr: sized
  };
  const auto binary = [](std::initializer_list<std::array<int, 3>> recs, bool head = true) {
    fortio::UnformattedWriter w;
    w.open("FEMOUT.7");
    if (head) w.write(1, 2);
    for (const auto& r : recs) w.write(r[0], r[1], r[2]);
    w.close();
  };
  const Case cases[] = {
      {"text", [] { std::ofstream("FEMOUT.7") << " ***** solver\n1 2 3\n"; }, 10000, 1000, 1000, nullptr},
      {"binary", [&] { binary({{7, 3, 5}}); }, 7, 3, 5, nullptr},
      {"binary cut after the first record", [&] { binary({}); }, 0, 0, 0, "Error in binary file: FEM.7"},
      {"binary with a short second record", [] {
         fortio::UnformattedWriter w;
         w.open("FEMOUT.7");
         w.write(1, 2);
         w.write(7);
         w.close();
       }, 0, 0, 0, "Error in binary file: FEM.7"},
      {"a negative count", [&] { binary({{7, -3, 5}}); }, 0, 0, 0, "Error in binary file: FEM.7"},
      {"an empty file", [] { std::ofstream("FEMOUT.7"); }, 0, 0, 0, "Error in binary file: FEM.7"},
      {"no file", [] {}, 0, 0, 0, "\n          FEM.7"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::filesystem::remove("FEMOUT.7");
    k.write();
    int a = -1, b = -1, c = -1;
    const std::string out = size(a, b, c);
    if (!k.message) {
      ASSERT_FALSE(stopped) << out;
      EXPECT_EQ(a, k.ntri);
      EXPECT_EQ(b, k.ncur);
      EXPECT_EQ(c, k.nmet);
    } else {
      EXPECT_TRUE(stopped);
      EXPECT_TRUE(contains(out, k.message)) << out;
    }
  }
  std::filesystem::remove("FEMOUT.7");
  int a, b, c;
  EXPECT_TRUE(contains(size(a, b, c), "File not found\n          Program stops\n"));
}

// The set-up: the mode frequency, the extent, the cathode at the mesh
// start moved by "C_POS", and 65 sampling intervals for 1.3 GHz over 0.15 m
// (the constant on-axis field averages to MAXE 66/65 / sqrt 2).
TEST_F(FemCavity, SetUp) {
  pillbox(0.5);
  int on_axis = 0;
  const auto mesh = fem_stand_in.field;
  fem_stand_in.field = [&](double r, double z, double& er, double& ez, double& bphi, bool& inside) {
    if (r == 0) ++on_axis;
    mesh(r, z, er, ez, bphi, inside);
  };
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_NEAR(cavity.nue(1), 1.3, 1e-15);
  EXPECT_EQ(cavity.n_points(1), 2);
  EXPECT_DOUBLE_EQ(col(1, 1), 0.5);
  EXPECT_DOUBLE_EQ(col(2, 1), 0.65);
  EXPECT_EQ(zdump.z_cathode, 0.5);
  EXPECT_EQ(input.zoff, 0.5);
  EXPECT_EQ(on_axis, 1 + 66);  // the cathode found at once, then 66 points
  EXPECT_TRUE(contains(out, "     Mode Frequency                 f =    1.300     GHz\n"
                            "     Cavity extends from            z =   0.5000     m\n"
                            "              to                    z =   0.6500     m\n"
                            "     maximum Radius is              r =   8.8300E-02 m\n"
                            "     Cathode is at                  z  =   0.5000     m\n"
                            "     maximum gradient                      20.00     MV/m\n"))
      << out;
  char avg[80];
  std::snprintf(avg, sizeof avg, "%.2f", 20.0 * 66 / 65 / 1.4142099618911743);
  EXPECT_TRUE(contains(out, std::string("     estimated average gradient            ") + avg + "     MV/m\n"))
      << out;
}

// The cathode search starts at the mesh start and steps 1 um along the
// axis to the first point inside.
TEST_F(FemCavity, CathodeInsideTheMesh) {
  pillbox(0.5);
  const auto mesh = fem_stand_in.field;
  fem_stand_in.field = [=](double r, double z, double& er, double& ez, double& bphi, bool& inside) {
    mesh(r, z, er, ez, bphi, inside);
    if (z < 0.00005) inside = false;
  };
  ASSERT_FALSE(run().empty());
  ASSERT_FALSE(stopped);
  EXPECT_NEAR(zdump.z_cathode, 0.50005, 1.1e-6);
  EXPECT_GE(zdump.z_cathode, 0.50005);
}

// The pillbox field: Ez = MAXE J0(k r) sin psi, c B_phi = MAXE J1(k r)
// cos psi; on the axis only Ez; time_factor 0.5 halves every component;
// a set-up again after the solver data are loaded afresh gives the same.
TEST_F(FemCavity, PillboxField) {
  pillbox(0.2);
  cavity.phi(1) = 30;
  run();
  ASSERT_FALSE(stopped);
  const double w = cavity.omega(1), s = 20.0 / e_solver;
  const double x = 0.01, y = -0.02, r = std::hypot(x, y), z = 0.27, t = 0.41;
  const double psi = w * t + 30 * 3.14159265359 / 180;
  double f[6];
  field(x, y, z, t, f);
  const double ez = 20e6 * std::cyl_bessel_j(0.0, k_r * r) * std::sin(psi);
  const double cb = 20e6 * std::cyl_bessel_j(1.0, k_r * r) * std::cos(psi);
  const double er = s * 1e6 * er_solver * r * std::sin(psi);
  EXPECT_NEAR(f[2], ez, 1e-6);
  EXPECT_NEAR(f[0], er * x / r, 1e-6);
  EXPECT_NEAR(f[1], er * y / r, 1e-6);
  EXPECT_NEAR(f[3], -cb * y / r, 1e-6);
  EXPECT_NEAR(f[4], cb * x / r, 1e-6);
  EXPECT_EQ(f[5], 0);
  double a[6];
  field(0, 0, z, t, a);
  EXPECT_NEAR(a[2], 20e6 * std::sin(psi), 1e-6);
  for (int c : {0, 1, 3, 4, 5}) EXPECT_EQ(a[c], 0) << c;
  // On crest the axis field is "MAXE".
  field(0, 0, z, (3.14159265359 / 2 - 30 * 3.14159265359 / 180) / w, a);
  EXPECT_NEAR(a[2], 20e6, 1e-3);

  cavity.time_factor(1) = 0.5;
  double h[6];
  field(x, y, z, t, h);
  for (int c = 0; c < 6; ++c) EXPECT_NEAR(h[c], 0.5 * f[c], 1e-9 * 20e6) << c;
  cavity.time_factor(1) = 1;
  int j = 1;
  ::testing::internal::CaptureStdout();
  reade(j);
  ::testing::internal::GetCapturedStdout();
  field(x, y, z, t, h);
  for (int c = 0; c < 6; ++c) EXPECT_DOUBLE_EQ(h[c], f[c]) << c;
  // Outside the mesh there is no field.
  field(0.09, 0, z, t, h);
  for (int c = 0; c < 6; ++c) EXPECT_EQ(h[c], 0) << c;
}

// "C_NOSCALE" takes the solver values as MV/m.
TEST_F(FemCavity, NoScale) {
  pillbox();
  cavity.c_noscale(1) = true;
  run();
  ASSERT_FALSE(stopped);
  double f[6];
  field(0, 0, 0.07, 0.5 * 3.14159265359 / cavity.omega(1), f);
  EXPECT_NEAR(f[2], e_solver * 1e6, 1e-3);
}

// Set-ups that stop, each naming what is wrong.
TEST_F(FemCavity, Refused) {
  expect_refused({
      {"the axis outside the mesh", [] { no_field(false); }, "Finite-element field 1: no point of the axis lies in the mesh\n          Program stops\n"},
      {"no field on the axis", [] { no_field(true); }, "Error: cavity 1: the field on the axis is 0, it cannot be scaled to MAXE\n"},
      {"no solver reader", [] {
         pillbox();
         fem_stand_in = {};
       }, "\n          Finite-element cavity fields of FEMOUT.1\n"
          "          finite-element cavity fields are not available in this version\n          Program stops\n"},
      {"no solver file", [] { text_file(1, "FEM.2"); }, "File not found"},
  });
}

}  // namespace
}  // namespace vorix::test
