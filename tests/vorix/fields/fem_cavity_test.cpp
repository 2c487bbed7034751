#include "vorix/fields/fem_cavity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "../fem/fem_files.h"
#include "cavity_deck.h"
#include "fortio/unformatted.h"
#include "vorix/core/cavity.h"
#include "vorix/core/femcavity.h"
#include "vorix/core/input.h"
#include "vorix/core/zdump.h"
#include "vorix/fem/solver_files.h"
#include "vorix/fields/cavity.h"

namespace vorix::test {
namespace {

constexpr double eta0 = 376.73031346;  // impedance of free space [Ohm]

// A finite-element mesh from zmin to zmax, r from 0 to 0.02 m, whose mode
// is w = r^2 z on every element: solver fields Er = -r, Ez = 2 z (the
// normalisation 1 comes with the curved wall row), at 1300 MHz.  Written as
// the solver's text files with suffix `suffix`; cavity 1 names them.
class FemCavity : public CavityDeck {
 protected:
  static constexpr double rw = 0.02;

  static void synthetic(double c_pos = 0, double maxe = 20, double zmin = 0, double zmax = 0.15,
                        const std::string& name = "FEM.1", int axis = 0, double scale = 1) {
    FemSolverFiles s;
    s.mesh = structured_mesh(zmin, zmax - zmin, rw, 30, 4, 0);
    // axis 1: no element touches the axis before z = zmin + 5 mm; 2: none at all.
    std::erase_if(s.mesh.tri, [&](const FemTri& t) { return t.r[0] == 0 && (axis == 2 || (axis == 1 && t.z[0] == zmin)); });
    s.cubic = [&m = s.mesh, scale](int e, int) {
      FemCubic c = e > 0 ? r2z_cubic(m.tri[e - 1].r, m.tri[e - 1].z) : r2z_cubic(m.cur[-e - 1].r, m.cur[-e - 1].z);
      for (double& v : c) v *= scale;
      return c;
    };
    write_fem_files(fem_suffix(name), s, false);
    text_file(1, name);
    cavity.mode(1) = 1;
    cavity.maxe(1) = maxe;
    cavity.c_pos(1) = c_pos;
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
      {"no file", [] {}, 0, 0, 0, "\n          FEMOUT.7\n          File not found\n"},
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
// start moved by "C_POS", and 65 sampling intervals for 1.3 GHz over 0.15 m:
// the on-axis field 2 z sums to L^2 (M + 1)/M, which scaled to a peak of
// MAXE averages to MAXE/2 66/65 / sqrt 2.  "fem.12" names FEMOUT.12 and
// COEFDAT.12.
TEST_F(FemCavity, SetUp) {
  synthetic(0.5, 20, 0, 0.15, "fem.12");
  ASSERT_TRUE(std::filesystem::exists("FEMOUT.12") && std::filesystem::exists("COEFDAT.12"));
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_NEAR(cavity.nue(1), 1.3, 1e-15);
  EXPECT_EQ(cavity.n_points(1), 2);
  EXPECT_DOUBLE_EQ(col(1, 1), 0.5);
  EXPECT_DOUBLE_EQ(col(2, 1), 0.65);
  EXPECT_EQ(zdump.z_cathode, 0.5);
  EXPECT_EQ(input.zoff, 0.5);
  EXPECT_TRUE(contains(out, "     Mode Frequency                 f =    1.300     GHz\n"
                            "     Cavity extends from            z =   0.5000     m\n"
                            "              to                    z =   0.6500     m\n"
                            "     maximum Radius is              r =   2.0000E-02 m\n"
                            "     Cathode is at                  z  =   0.5000     m\n"
                            "     maximum gradient                      20.00     MV/m\n"
                            "     at                                   0.1500     m\n"))
      << out;
  char avg[80];
  std::snprintf(avg, sizeof avg, "%.3f", 10.0 * 66 / 65 / 1.4142099618911743);
  EXPECT_TRUE(contains(out, std::string("     estimated average gradient            ") + avg + "     MV/m\n"))
      << out;
}

// The cathode search starts at the mesh start and steps 1 um along the
// axis to the first point inside: the mesh reaches the axis from z = 5 mm.
TEST_F(FemCavity, CathodeInsideTheMesh) {
  synthetic(0.5, 20, 0, 0.15, "FEM.1", 1);
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_GE(zdump.z_cathode - 0.5, 0.005 - 1e-12);
  EXPECT_LE(zdump.z_cathode - 0.5, 0.005 + 1.1e-6);
}

// The field at a particle: Ez = s 2 z sin psi, Er = -s r sin psi,
// B_phi = s 376.73 r z cos psi with s = MAXE/(2 zmax) 1e6, z in the
// cavity's frame; on the axis only Ez; time_factor 0.5 halves every
// component; a set-up again from the files gives the same field.
TEST_F(FemCavity, SyntheticField) {
  synthetic(0.2);
  cavity.phi(1) = 30;
  run();
  ASSERT_FALSE(stopped);
  const double w = cavity.omega(1), s = 20 / (2 * 0.15) * 1e6;
  const double x = 0.01, y = -0.005, r = std::hypot(x, y), z = 0.27, t = 0.41;
  const double psi = w * t + 30 * 3.14159265359 / 180;
  double f[6];
  field(x, y, z, t, f);
  const double ez = s * 2 * (z - 0.2) * std::sin(psi), er = -s * r * std::sin(psi);
  const double cb = s * eta0 * r * (z - 0.2) * std::cos(psi);
  EXPECT_NEAR(f[2], ez, 1e-12 * std::abs(ez));
  EXPECT_NEAR(f[0], er * x / r, 1e-12 * std::abs(er));
  EXPECT_NEAR(f[1], er * y / r, 1e-12 * std::abs(er));
  EXPECT_NEAR(f[3], -cb * y / r, 1e-12 * std::abs(cb));
  EXPECT_NEAR(f[4], cb * x / r, 1e-12 * std::abs(cb));
  EXPECT_EQ(f[5], 0);
  double a[6];
  field(0, 0, z, t, a);
  EXPECT_NEAR(a[2], s * 2 * (z - 0.2) * std::sin(psi), 1e-6);
  for (int c : {0, 1, 3, 4, 5}) EXPECT_EQ(a[c], 0) << c;
  // On crest at the end of the mesh the axis field is "MAXE".
  field(0, 0, 0.35, (3.14159265359 / 2 - 30 * 3.14159265359 / 180) / w, a);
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
  field(0.025, 0, z, t, h);
  for (int c = 0; c < 6; ++c) EXPECT_EQ(h[c], 0) << c;
}

// "C_NOSCALE" takes the solver values as MV/m.
TEST_F(FemCavity, NoScale) {
  synthetic();
  cavity.c_noscale(1) = true;
  run();
  ASSERT_FALSE(stopped);
  double f[6];
  field(0, 0, 0.07, 0.5 * 3.14159265359 / cavity.omega(1), f);
  EXPECT_NEAR(f[2], 2 * 0.07 * 1e6, 1e-6);
}

// Set-ups that stop, each naming what is wrong.
TEST_F(FemCavity, Refused) {
  expect_refused({
      {"the axis outside the mesh", [] { synthetic(0, 20, 0, 0.15, "FEM.1", 2); },
       "Finite-element field 1: no point of the axis lies in the mesh\n          Program stops\n"},
      {"no field on the axis", [] { synthetic(0, 20, 0, 0.15, "FEM.1", 0, 0); },
       "Error: cavity 1: the field on the axis is 0, it cannot be scaled to MAXE\n"},
      {"no solver file", [] { text_file(1, "FEM.2"); }, "File not found"},
  });
}

}  // namespace
}  // namespace vorix::test
