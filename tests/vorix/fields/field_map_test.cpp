// 3D RF field maps (six component files) and equidistant maps: reading,
// placing, normalisation, pointers and the field at a point.
#include "vorix/fields/field_map.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cavity_deck.h"
#include "vorix/core/cavity3d.h"
#include "vorix/core/input.h"
#include "vorix/deck/element_setup.h"
#include "vorix/fields/cavity.h"

namespace vorix::test {
namespace {

using Nodes = std::vector<double>;
using Fn = std::function<double(double, double, double)>;
constexpr double clight = 299792458;

struct Map6 {
  Nodes x{-0.01, 0.01}, y{-0.01, 0.01}, z{0, 0.1};
};

// One component file: the three grid records and the value rows.
void component(const std::string& name, const Nodes& x, const Nodes& y, const Nodes& z, const Fn& f) {
  std::FILE* out = std::fopen(name.c_str(), "w");
  for (const Nodes* g : {&x, &y, &z}) {
    std::fprintf(out, "%zu", g->size());
    for (double v : *g) std::fprintf(out, " %.17g", v);
    std::fprintf(out, "\n");
  }
  for (double zz : z)
    for (double yy : y) {
      for (double xx : x) std::fprintf(out, " %.17g", f(xx, yy, zz));
      std::fprintf(out, "\n");
    }
  std::fclose(out);
}

// All six components of `base`: component k is f times (k + 1).
void six(const std::string& base, const Map6& g, const Fn& f) {
  const char* ext[6] = {".ex", ".ey", ".ez", ".bx", ".by", ".bz"};
  for (int k = 0; k < 6; ++k)
    component(base + ext[k], g.x, g.y, g.z, [&, k](double x, double y, double z) { return (k + 1) * f(x, y, z); });
}

struct F6 {
  std::array<double, 6> v{7, 7, 7, 7, 7, 7};
  int j = -1;
};

F6 rf(double x, double y, double z, double t, int ic) {
  F6 r;
  r.j = ic;
  three_dim(x, y, z, r.v[0], r.v[1], r.v[2], r.v[3], r.v[4], r.v[5], t, r.j);
  return r;
}
F6 eq(double x, double y, double z, double t, int ic) {
  F6 r;
  r.j = ic;
  ethree_dim(x, y, z, r.v[0], r.v[1], r.v[2], r.v[3], r.v[4], r.v[5], t, r.j);
  return r;
}

double time_of(int j, double psi) { return (psi - cavity.phi(j)) / cavity.omega(j); }

const Fn linear = [](double x, double y, double z) { return 2 + 30 * x - 50 * y + 7 * z; };

class FieldMap : public CavityDeck {
 protected:
  // Cavity j with map entry `entry`, frequency ghz, peak maxe.
  static void entry(int j, const std::string& name, double ghz, double maxe) {
    text_file(j, name);
    cavity.nue(j) = ghz;
    cavity.maxe(j) = maxe;
  }
};

// A static electric map taken as it stands: inside, trilinear interpolation
// reproduces a linear field exactly; the first x and y nodes are outside
// (zero field, index 0, one warning for two points), the last inside.
TEST_F(FieldMap, RfMapCellsAndInterpolation) {
  six("3d_lin", Map6{}, linear);
  entry(1, "3d_lin", 0, 1);
  cavity.c_noscale(1) = true;
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_TRUE(contains(out, "3D RF-structure length")) << out;
  struct P {
    double x, y, z;
  } inside[] = {{0, 0, 0.05}, {0.01, 0.01, 0.1}, {0.003, -0.007, 0.02}, {0.01, -0.002, 0}, {-0.0099, 0.0099, 0.07}};
  for (const P& p : inside) {
    const F6 f = rf(p.x, p.y, p.z, 0.3, 1);
    EXPECT_EQ(f.j, 1);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(f.v[k], 1e6 * (k + 1) * linear(p.x, p.y, p.z), 1e-8) << p.x << " " << p.y << " " << p.z;
    for (int k = 3; k < 6; ++k) EXPECT_EQ(f.v[k], 0);
  }
  EXPECT_EQ(cavity.maxe(1), 3 * linear(0, 0, 0.1));  // Ez's own peak on the axis
  const int warn = input.n_warn;
  ::testing::internal::CaptureStdout();
  const F6 a = rf(-0.01, 0, 0.05, 0, 1), b = rf(0, -0.01, 0.05, 0, 1);
  const std::string w = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(a.j, 0);
  EXPECT_EQ(b.j, 0);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(a.v[k] + b.v[k], 0);
  EXPECT_EQ(input.n_warn, warn + 1);
  EXPECT_TRUE(contains(w, "WARNING: Particles outside mesh of cavity number:")) << w;
  EXPECT_TRUE(contains(w, "Direction: transverse x")) << w;
  EXPECT_FALSE(contains(w, "transverse y")) << w;
}

}  // namespace
}  // namespace vorix::test
