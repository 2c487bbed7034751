// Rays through a solenoid and a quadrupole, pushed by the reference push,
// against the thick-lens closed forms: the Larmor rotation and focal length
// of a flat-top solenoid, the focal lengths of a quadrupole in both planes,
// and the same rays from "Q_K" as from "Q_GRAD".
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../run/particle_fixture.h"
#include "fields_fixture.h"
#include "vorix/core/constants.h"
#include "vorix/core/quad.h"
#include "vorix/core/sol.h"
#include "vorix/fields/quadrupole.h"
#include "vorix/fields/solenoid.h"
#include "vorix/run/push.h"

namespace vorix {
namespace {

using testing::contains;
using testing::padded;

constexpr double c_light = 299792458.0;
constexpr double bg = 10;  // beta*gamma of the rays

class Focusing : public testing::FieldFiles {
 protected:
  // An electron ray at (x, y, z0) parallel to the axis, pushed to z1.
  void ray(double x, double y, double z0, double z1) {
    testing::set_particle(0, 5, x, y, z0, 0, 0, bg);
    vector.t_run = 0;
    int iret = 0;
    output = run([&] { push_single(false, iret, z1); });
    ASSERT_FALSE(stopped) << output;
    ASSERT_EQ(iret, 1) << output;
  }
  static void store() {
    testing::make_store(1);
    input.h_max = input.h_max_save = 2e-4;  // [ns], 0.06 mm
    input.z_min = -1;
    input.max_step = 100000;
  }
  // Brho [T m] of the rays, from the program's electron mass.
  static double brho() { return bg * konstanten.table(1, 1) / c_light; }
  std::string output;
};

// Flat top of B0 = 0.1 T over L = 0.1 m with tanh ramps of 1 mm: the exit
// azimuth of an off-axis ray is the Larmor angle, the integral of B over
// 2 Brho, and 1/f = k sin kL with k = B0 / (2 Brho).
TEST_F(Focusing, FlatTopSolenoid) {
  store();
  const double B0 = 0.1, L = 0.1, w = 0.001;
  write_profile("flat.dat", -0.1, 0.1, 801,
                [&](double z) { return 0.5 * (std::tanh((z + L / 2) / w) - std::tanh((z - L / 2) / w)); });
  sol.n_sol = 1;
  sol.file_bfield(1) = padded("flat.dat");
  sol.maxb(1) = B0;
  sol.s_higher_order(1) = true;
  tables(7, 900, 0);
  int k = 1;
  run([&] { readb(k); });
  ASSERT_FALSE(stopped);
  contrl.lbfield = true;
  const double x0 = 0.001;
  ray(x0, 0, -0.12, 0.12);
  const double x = vector.yvec(1), y = vector.yvec(2);
  const double px = vector.yvec(4), py = vector.yvec(5), pz = vector.yvec(6);
  EXPECT_NEAR(std::fabs(std::atan2(y, x)), B0 * L / (2 * brho()), 1e-3 * B0 * L / (2 * brho()));
  const double r = std::hypot(x, y), slope = (x * px + y * py) / (r * pz);
  const double kk = B0 / (2 * brho()), f = 1 / (kk * std::sin(kk * L));
  EXPECT_NEAR(f, 1.17898, 2e-5);
  // Outside the field the ray is radial again (Busch): no azimuthal motion.
  EXPECT_NEAR((x * py - y * px) / (r * pz), 0, 1e-4 * std::fabs(slope));
  // The exit slope of a ray from x0 seen from the solenoid's thick-lens
  // transfer: r' = -x0 k sin kL at r = x0 cos kL.
  EXPECT_NEAR(-x0 / slope, f, 0.01 * f);
}

// G = 1 T/m over L = 0.1 m (bore 10 mm): 1/f = k sin kL in x, -k sinh kL in
// y, k = sqrt(G / Brho); a positive "Q_GRAD" focuses electrons in x.
TEST_F(Focusing, QuadrupoleFocalLengths) {
  store();
  quad.n_quad = 1;
  quad.q_length(1) = 0.1, quad.q_bore(1) = 0.01, quad.q_grad(1) = 1;
  tables(6, 1, 1);
  int k = 1;
  run([&] { readq(k); });
  ASSERT_FALSE(stopped);
  contrl.lquad = true;
  const double kk = std::sqrt(1 / brho()), L = 0.1;
  const double fx = 1 / (kk * std::sin(kk * L)), fy = -1 / (kk * std::sinh(kk * L));
  EXPECT_NEAR(fx, 0.18833, 1e-4);
  EXPECT_NEAR(fy, -0.15486, 1e-4);
  ray(0.001, 0, -0.2, 0.2);
  EXPECT_NEAR(-0.001 / (vector.yvec(4) / vector.yvec(6)), fx, 0.02 * fx);
  EXPECT_TRUE(contains(output, "focussing strength of quadrupole no.:   1     =    58.67     m^-2")) << output;
  const double x_exit = vector.yvec(1), px_exit = vector.yvec(4);
  ray(0, 0.001, -0.2, 0.2);
  EXPECT_NEAR(-0.001 / (vector.yvec(5) / vector.yvec(6)), fy, 0.02 * std::fabs(fy));
  EXPECT_EQ(output.find("focussing"), std::string::npos) << output;

  // The same strength as "Q_K": the same ray, the gradient printed once.
  quad.q_k(1) = 58.6679;
  run([&] { readq(k); });
  std::string all;
  ray(0.001, 0, -0.2, 0.2);
  all += output;
  EXPECT_NEAR(vector.yvec(1), x_exit, 1e-5 * 0.001);
  EXPECT_NEAR(vector.yvec(4), px_exit, 1e-5 * std::fabs(px_exit));
  ray(0, 0.001, -0.2, 0.2);
  all += output;
  const auto first = all.find("gradient of quadrupole no.:   1");
  ASSERT_NE(first, std::string::npos) << all;
  EXPECT_EQ(all.find("gradient of quadrupole no.:", first + 1), std::string::npos) << all;
  EXPECT_TRUE(contains(all, "=    1.000     T/m")) << all;
}

}  // namespace
}  // namespace vorix
