// 3D RF field maps (six component files) and equidistant maps: reading,
// placing, normalisation, pointers and the field at a point.
#include "vorix/fields/field_map.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cavity_deck.h"
#include "map_files.h"
#include "vorix/core/cavity3d.h"
#include "vorix/core/input.h"
#include "vorix/fields/cavity.h"

namespace vorix::test {
namespace {

constexpr double clight = 299792458;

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

// A summary line: the label padded to 35, the value as G12.4 gives it, the unit.
std::string line(std::string label, const char* value, const char* unit) {
  label.resize(35, ' ');
  return "     " + label + value + unit;
}

const Fn linear = [](double x, double y, double z) { return 2 + 30 * x - 50 * y + 7 * z; };

class FieldMap : public CavityDeck {
 protected:
  // Cavity j with map entry `entry`, frequency ghz, peak maxe.
  static void entry(int j, const std::string& name, double ghz, double maxe) {
    text_file(j, name);
    cavity.nue(j) = ghz;
    cavity.maxe(j) = maxe;
  }
  // reade for cavity 1 again (a scan step), output captured.
  std::string run_again() {
    stopped = false;
    ::testing::internal::CaptureStdout();
    try {
      int j = 1;
      reade(j);
    } catch (const ProgramStop&) {
      stopped = true;
    }
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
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


// "TE_" maps take E from the cosine and B from the sine of the phase; a
// static magnetic map gives B alone, on the electric grids copied from the
// magnetic ones.
TEST_F(FieldMap, TimeFactorsOfModeAndStaticMaps) {
  six("te_3d_m", Map6{}, linear);
  entry(1, "te_3d_m", 1.3, 1);
  cavity.c_noscale(1) = true;
  ASSERT_FALSE((run(), stopped));
  const double x = 0.002, y = 0.004, z = 0.03;
  for (double psi : {0.0, 1.570796326795}) {
    const F6 f = rf(x, y, z, time_of(1, psi), 1);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(f.v[k], -std::cos(psi) * (k + 1) * linear(x, y, z), 1e-9) << psi;
    for (int k = 3; k < 6; ++k)
      EXPECT_NEAR(f.v[k], std::sin(psi) * clight * (k + 1) * linear(x, y, z), 1e-9 * clight) << psi;
  }
  EXPECT_EQ(cavity.maxe(1), 6 * linear(0, 0, 0.1));  // the Bz reference

  fresh();
  const char* ext[3] = {".bx", ".by", ".bz"};
  for (int k = 0; k < 3; ++k)
    component(std::string("3d_sol") + ext[k], {-0.02, 0.02}, {-0.01, 0.03}, {0, 0.2},
              [k](double x, double y, double z) { return (k + 1) * linear(x, y, z); });
  entry(1, "3d_sol", 0, 0.5);
  cavity.bz_stat(1) = true;
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_TRUE(contains(out, "3D magnetic field length")) << out;
  EXPECT_TRUE(contains(out, line("maximum Bz field", "  0.5000    ", " T\n"))) << out;
  EXPECT_FALSE(contains(out, "nominal phase")) << out;
  EXPECT_EQ(cavity3d.maf3eznx(1), 2);
  EXPECT_EQ(cavity3d.maf3xyzez(3, 1), -0.01);
  EXPECT_EQ(cavity3d.maf3xyzez(6, 1), 0.2);
  const double g = 0.5 / (3 * linear(0, 0, 0.2));  // "MAXE" over the Bz peak
  const F6 f = rf(0.01, 0.02, 0.1, 3.0, 1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(f.v[k], 0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(f.v[k + 3], g * clight * (k + 1) * linear(0.01, 0.02, 0.1), 1e-6);
}

// A map whose six grids are one reads its cells from the nodes interleaved
// at set-up, and gives the fields of the component arrays bit for bit: an RF
// map, a TE map and a static magnetic map on uneven nodes, at points inside,
// on nodes and beyond the z ends; a map with a grid of its own keeps none.
TEST_F(FieldMap, InterleavedNodesGiveTheFieldsOfTheComponentArrays) {
  const Map6 g{{-0.01, -0.004, 0.0, 0.003, 0.01}, {-0.01, -0.002, 0.005, 0.01}, {0, 0.02, 0.03, 0.07, 0.1}};
  const Fn wave = [](double x, double y, double z) { return std::cos(40 * z) * (1 + 300 * x * y) + 20 * x; };
  const struct {
    const char* base;
    bool te, static_b;
  } maps[] = {{"3d_rf", false, false}, {"te_3d_rf", true, false}, {"3d_sb", false, true}};
  for (const auto& mp : maps) {
    fresh();
    six(mp.base, g, wave);
    entry(1, mp.base, mp.static_b ? 0 : 1.3, 5);
    cavity.bz_stat(1) = mp.static_b;
    const std::string out = run();
    ASSERT_FALSE(stopped) << out;
    const Cavity3d& m = cavity3d;
    ASSERT_EQ(m.nodes6.size(), 1u) << mp.base;
    ASSERT_EQ(m.nodes6[0].size(), 6u * 5 * 4 * 5) << mp.base;
    const double pts[][3] = {{0.001, 0.002, 0.05}, {-0.003, 0.007, 0.021}, {0.003, 0.005, 0.03},
                             {0.0099, -0.0019, 0.099}, {-0.0099, 0.0099, 0.0}, {0.002, -0.001, 0.1}};
    std::vector<F6> fast;
    for (const auto& p : pts) fast.push_back(rf(p[0], p[1], p[2], 0.37, 1));
    std::vector<double> saved = m.nodes6[0];
    cavity3d.nodes6[0].clear();
    for (std::size_t n = 0; n < fast.size(); ++n) {
      const F6 plain = rf(pts[n][0], pts[n][1], pts[n][2], 0.37, 1);
      EXPECT_EQ(plain.j, fast[n].j) << mp.base << " " << n;
      EXPECT_EQ(std::memcmp(plain.v.data(), fast[n].v.data(), sizeof(double) * 6), 0) << mp.base << " " << n;
      EXPECT_NE(plain.v[mp.static_b ? 5 : 2], 0) << mp.base << " " << n;
    }
    cavity3d.nodes6[0] = saved;
  }
  fresh();
  six("3d_own", g, wave);
  component("3d_own.by", {-0.01, 0.01}, {-0.02, 0.02}, {0, 0.1}, wave);
  entry(1, "3d_own", 1.3, 5);
  ASSERT_FALSE((run(), stopped));
  EXPECT_TRUE(cavity3d.nodes6[0].empty());
}

// "COM_GRID" "ALL": the magnetic search starts from the electric cell and
// finds it.  A point outside the By grid alone returns all six fields 0.
TEST_F(FieldMap, SharedGridsAndAFailureOnTheByGrid) {
  six("3d_g", Map6{{-0.01, 0, 0.01}, {-0.01, 0, 0.01}, {0, 0.05, 0.1}}, linear);
  entry(1, "3d_g", 1.3, 1);
  cavity.c_noscale(1) = true;
  local_cavity.com_grid(1) = "ALL     ";
  ASSERT_FALSE((run(), stopped));
  EXPECT_TRUE(cavity.l_grid_all(1));
  const F6 f = rf(0.006, -0.003, 0.07, 0.2, 1);
  const Cavity3d& m = cavity3d;
  EXPECT_EQ(m.exi_oldx(1), 3);
  EXPECT_EQ(m.exi_oldy(1), 5);
  EXPECT_EQ(m.exi_oldz(1), 9);
  for (const auto* a : {&m.eyi_oldx, &m.bxi_oldx, &m.byi_oldx, &m.bzi_oldx}) EXPECT_EQ((*a)(1), 3);
  for (const auto* a : {&m.ezi_oldy, &m.bxi_oldy, &m.bzi_oldy}) EXPECT_EQ((*a)(1), 5);
  for (const auto* a : {&m.ezi_oldz, &m.bxi_oldz, &m.bzi_oldz}) EXPECT_EQ((*a)(1), 9);
  const double p = cavity.omega(1) * 0.2 + cavity.phi(1);
  EXPECT_NEAR(f.v[2], std::sin(p) * 3e6 * linear(0.006, -0.003, 0.07), 1e-6);
  EXPECT_NEAR(f.v[5], std::cos(p) * 1e6 * clight * 6 * linear(0.006, -0.003, 0.07), 1);

  fresh();
  six("3d_h", Map6{}, linear);
  component("3d_h.by", {-0.01, 0.01}, {-0.02, 0}, {0, 0.1}, linear);
  entry(1, "3d_h", 1.3, 1);
  cavity.c_noscale(1) = true;
  ASSERT_FALSE((run(), stopped));
  EXPECT_NE(rf(0.001, -0.001, 0.05, 0.2, 1).v[2], 0);  // inside every grid
  ::testing::internal::CaptureStdout();
  const F6 out = rf(0.001, 0.005, 0.05, 0.2, 1);
  const std::string w = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.j, 0);
  for (double v : out.v) EXPECT_EQ(v, 0);
  EXPECT_TRUE(contains(w, " Direction: transverse y")) << w;
}

// "C_NUMB" periods: the end of the first period is the map's last node,
// a little beyond it the map starts again.
TEST_F(FieldMap, PeriodsFoldIntoTheFirst) {
  six("3d_p", Map6{}, [](double, double, double z) { return 1 + 10 * z; });
  entry(1, "3d_p", 0, 1);
  cavity.c_noscale(1) = true;
  cavity.c_numb(1) = 3;
  cavity.c_pos(1) = 0.5;
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_EQ(col(1, 1), 0.5);
  EXPECT_EQ(col(2, 1), 0.6);
  EXPECT_NEAR(col(3, 1), 0.8, 1e-15);
  EXPECT_EQ(cavity.n_points(1), 3);
  EXPECT_NEAR(rf(0, 0, 0.6, 0, 1).v[2], 3e6 * 2, 1e-6);
  EXPECT_NEAR(rf(0, 0, 0.6 + 1e-6, 0, 1).v[2], 3e6 * (1 + 1e-5), 1e-3);
  EXPECT_NEAR(rf(0, 0, 0.75, 0, 1).v[2], 3e6 * 1.5, 1e-3);
}

// A field pointer reuses its target's map at its own "C_POS", rescaled by
// the ratio of the "MAXE"s; a second set-up does not compound the ratio.
TEST_F(FieldMap, PointerShiftsAndRescalesItsTargetsMap) {
  six("3d_t", Map6{}, linear);
  entry(1, "3d_t", 1.3, 20);
  entry(2, "3D_POINT@(1)", 1.3, 10);
  cavity.c_pos(2) = 1.0;
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_TRUE(contains(out, "     Field pointer to cavity no.            1\n")) << out;
  EXPECT_TRUE(contains(out, line("field scaling factor", "  0.5000    ", "\n"))) << out;
  EXPECT_EQ(cavity.time_factor(2), 0.5);
  EXPECT_EQ(col(1, 1, 2), 1.0);
  EXPECT_EQ(col(3, 1, 2), 1.1);
  for (double t : {0.1, 0.25}) {
    const F6 a = rf(0.004, 0.001, 0.03, t, 1), b = rf(0.004, 0.001, 1.03, t, 2);
    EXPECT_EQ(b.j, 2);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(b.v[k], 0.5 * a.v[k], 1e-9 * std::abs(a.v[k]) + 1e-9) << k;
  }
  ::testing::internal::CaptureStdout();
  int j = 2;
  reade(j);
  j = 1;
  reade(j);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(cavity.time_factor(2), 0.5);
  EXPECT_NEAR(rf(0, 0, 0.1, time_of(1, 1.570796326795), 1).v[2], 20e6, 1e-6);  // scaled once
}

// The normalisation: a negative peak changes the sign of the map,
// "C_NOSCALE" takes the map's own peak, "EY_STAT" scales on Ey.
TEST_F(FieldMap, NormalisationOnTheReferenceComponent) {
  struct Case {
    double sign;
    bool noscale, ey;
    int ref;  // component that peaks at +"MAXE"
    const char* label;
    const char* value;
  } cases[] = {{-1, false, false, 2, "Max E-field", "   4.000    "},
               {1, false, true, 1, "maximum Ey field", "   4.000    "},
               {1, true, false, 2, "Max E-field", "   6.000    "}};
  for (const Case& k : cases) {
    fresh();
    six("3d_n", Map6{}, [&](double, double, double z) { return k.sign * (1 + 10 * z); });
    entry(1, "3d_n", 0, 4);
    cavity.c_noscale(1) = k.noscale;
    cavity.ey_stat(1) = k.ey;
    const std::string out = run();
    ASSERT_FALSE(stopped) << out;
    EXPECT_TRUE(contains(out, line(k.label, k.value, " MV/m\n"))) << out;
    const double peak = rf(0, 0, 0.1, 0, 1).v[k.ref];
    EXPECT_NEAR(peak, k.noscale ? 6.0e6 : 4e6, 1e-6) << k.label;
    if (k.noscale) { EXPECT_EQ(cavity.maxe(1), 6.0); }
    if (k.ey) { EXPECT_TRUE(contains(out, "3D electric field length")) << out; }
  }
}

// ------------------------------------------------------- equidistant maps

struct Block {
  double lts, ltc;
};
// An equidistant map: the three axis records, the two flag records, and
// each present block with values f(part, x, y, z) per component.
void eqd(const std::string& name, std::array<double, 3> rx, std::array<double, 3> ry, std::array<double, 3> rz,
         Block e, Block b, const std::function<std::array<double, 3>(int, double, double, double)>& f,
         long stop_after = -1) {
  std::FILE* out = std::fopen(name.c_str(), "w");
  for (const auto& r : {rx, ry, rz}) std::fprintf(out, "%.17g %.17g %.17g\n", r[0], r[1], r[2]);
  std::fprintf(out, "%g %g 0\n%g %g 0\n", e.lts, e.ltc, b.lts, b.ltc);
  const int nx = int(rx[2]) + 1, ny = int(ry[2]) + 1, nz = int(rz[2]) + 1;
  const bool on[4] = {e.lts > 0, e.ltc > 0, b.lts > 0, b.ltc > 0};
  long rec = 0;
  for (int part = 0; part < 4; ++part) {
    if (!on[part]) continue;
    for (int iz = 0; iz < nz; ++iz)
      for (int iy = 0; iy < ny; ++iy)
        for (int ix = 0; ix < nx; ++ix) {
          if (rec++ == stop_after) {
            std::fclose(out);
            return;
          }
          const double x = rx[0] + ix * (rx[1] - rx[0]) / (nx - 1), y = ry[0] + iy * (ry[1] - ry[0]) / (ny - 1),
                       z = rz[0] + iz * (rz[1] - rz[0]) / (nz - 1);
          const auto v = f(part, x, y, z);
          std::fprintf(out, "%.17g %.17g %.17g\n", v[0], v[1], v[2]);
        }
  }
  std::fclose(out);
}

const auto part_linear = [](int part, double x, double y, double z) {
  const double s = part + 1;
  return std::array<double, 3>{s * linear(x, y, z), 2 * s * linear(x, y, z), 3 * s * linear(x, y, z)};
};

// Nodes from the bounds and interval counts, the map at "C_POS", "C_NUMB"
// periods; only the E sine block is read for flags 1, 0 / 0, 0; both end
// nodes are inside and reproduce the node values.
TEST_F(FieldMap, EquidistantMapNodesPeriodsAndOneBlock) {
  eqd("e3d_a", {-0.01, 0.01, 10.7}, {-0.02, 0.02, 2}, {0, 0.1, 4}, {1, 0}, {0, 0}, part_linear);
  entry(1, "e3d_a", 0, 1);
  cavity.c_noscale(1) = true;
  cavity.c_pos(1) = 1.5;
  cavity.c_numb(1) = 3;
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  const Cavity3d& m = cavity3d;
  EXPECT_EQ(m.eq3dnx(1), 11);
  EXPECT_EQ(m.eq3dny(1), 3);
  EXPECT_EQ(m.eq3dnz(1), 5);
  EXPECT_NEAR(m.eq3dxyz(2, 1) - m.eq3dxyz(1, 1), 0.002, 1e-15);
  EXPECT_EQ(m.eq3dxyz(15, 1), 1.5);
  EXPECT_TRUE(m.lesi(1));
  EXPECT_FALSE(m.leco(1) || m.lbsi(1) || m.lbco(1));
  EXPECT_TRUE(contains(out, line("3D Section starts at", "   1.500    ", " m\n"))) << out;
  EXPECT_TRUE(contains(out, line("3D Section ends at", "   1.800    ", " m\n"))) << out;
  EXPECT_TRUE(contains(out, line("3D RF-structure Length", "  0.1000    ", " m\n"))) << out;
  EXPECT_EQ(col(1, 1), 1.5);
  EXPECT_NEAR(col(3, 1), 1.8, 1e-15);
  // Static: E = time_factor times the sine part, whatever t is.
  struct P {
    double x, y, z;
  } nodes[] = {{-0.01, -0.02, 0}, {0.01, 0.02, 0.1}, {-0.01, 0.02, 0.05}, {0.004, 0, 0.025}, {0.0031, -0.007, 0.0123}};
  for (const P& p : nodes)
    for (double t : {0.0, 2.0}) {
      const F6 f = eq(p.x, p.y, 1.5 + p.z, t, 1);
      EXPECT_EQ(f.j, 1);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(f.v[k], 1e6 * (k + 1) * linear(p.x, p.y, p.z), 1e-7) << p.x << p.y << p.z;
      for (int k = 3; k < 6; ++k) EXPECT_EQ(f.v[k], 0);
    }
  EXPECT_NEAR(eq(0, 0, 1.5 + 0.1 + 0.02, 0, 1).v[2], 3e6 * linear(0, 0, 0.02), 1e-6);  // folded
}

// A cosine-only map gives +A and -A times it at phase 0 and pi; the peak of
// a static map is "MAXE"/sqrt(2) on the axis.
TEST_F(FieldMap, EquidistantTimeDependence) {
  eqd("e3d_c", {-0.01, 0.01, 2}, {-0.01, 0.01, 2}, {0, 0.1, 2}, {0, 1}, {0, 1}, part_linear);
  entry(1, "e3d_c", 1.3, 1);
  cavity.c_noscale(1) = true;
  ASSERT_FALSE((run(), stopped));
  EXPECT_NEAR(cavity.maxe(1), 3 * 2 * linear(0, 0, 0.1), 1e-12);
  for (double psi : {0.0, 3.14159265358979}) {
    const F6 f = eq(0.003, -0.002, 0.04, time_of(1, psi), 1);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(f.v[k], std::cos(psi) * 1e6 * 2 * (k + 1) * linear(0.003, -0.002, 0.04), 1e-6);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(f.v[k + 3], std::cos(psi) * 1e6 * clight * 4 * (k + 1) * linear(0.003, -0.002, 0.04), 1e2);
  }

  fresh();
  eqd("e3d_s", {-0.01, 0.01, 2}, {-0.01, 0.01, 2}, {0, 0.1, 2}, {1, 1}, {1, 1}, part_linear);
  entry(1, "e3d_s", 0, 10);
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_NEAR(eq(0, 0, 0.1, 0, 1).v[2], 10e6 / std::sqrt(2.0), 1e-6);
  EXPECT_EQ(eq(0, 0, 0.1, 0, 1).v[5], 0);
  EXPECT_TRUE(contains(out, line("Max E-field", "   10.00    ", " MV/m\n"))) << out;
}

// A point outside the transverse extent: the message unless muted, l_quit,
// zero fields, the cavity index kept.
TEST_F(FieldMap, EquidistantOutsidePointEndsTheTracking) {
  eqd("e3d_o", {-0.01, 0.01, 2}, {-0.01, 0.01, 2}, {0, 0.1, 2}, {1, 0}, {1, 0}, part_linear);
  entry(1, "e3d_o", 1.3, 1);
  ASSERT_FALSE((run(), stopped));
  for (bool mute : {false, true}) {
    contrl.l_quit = false;
    contrl.l_mesh_warned = mute;
    ::testing::internal::CaptureStdout();
    const F6 f = eq(0, 0.0101, 0.05, 0, 1);
    const std::string w = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contrl.l_quit);
    EXPECT_EQ(f.j, 1);
    for (double v : f.v) EXPECT_EQ(v, 0);
    EXPECT_EQ(contains(w, " Error: Particle outside mesh of cavity number:"), !mute) << w;
    if (!mute) { EXPECT_TRUE(contains(w, " Direction: transverse y")) << w; }
  }
  // A coordinate that is not a number is outside as well.
  contrl.l_quit = false;
  const F6 f = eq(std::nan(""), 0, 0.05, 0, 1);
  EXPECT_TRUE(contrl.l_quit);
  for (double v : f.v) EXPECT_EQ(v, 0);
}

// ---------------------------------------------------------------- errors

// Each bad file stops the set-up with its message.  `again` re-runs the
// cavity set-up after the first deck read, with the files changed.
TEST_F(FieldMap, BadFilesStopWithTheirMessages) {
  const Map6 g;
  const auto plain = [](double, double, double) { return 1.0; };
  struct Case {
    const char* name;
    std::function<void()> files;
    std::function<void()> again;  // changes before reade(1), or null
    std::vector<std::string> texts;
  } cases[] = {
      {"probe read error on .ex",
       [&] {
         six("3d_b", g, plain);
         std::ofstream("3d_b.ex") << "2 -0.01 abc\n";
       },
       nullptr,
       {"\n           Error while reading file: 3d_b.ex", "File 3d_b.ex, x grid:", "\n           Program stops\n"}},
      {"probe read error on .ey",
       [&] {
         six("3d_b", g, plain);
         std::ofstream("3d_b.ey") << "2 -0.01 0.01\nxyz\n";
       },
       nullptr,
       {"\n          Error while reading file: 3d_b.ey", "File 3d_b.ey, y grid:", "\n          Program stops\n"}},
      {"grid record ends early",
       [&] {
         six("3d_b", g, plain);
         std::ofstream("3d_b.ez") << "2 -0.01 0.01\n2 -0.01\n";
       },
       nullptr,
       {"File 3d_b.ez, y grid: the file ends inside the record"}},
      {"value rows end early",
       [&] {
         six("3d_b", g, plain);
         std::ofstream("3d_b.bz") << "2 -0.01 0.01\n2 -0.01 0.01\n2 0 0.1\n1 1\n1 1\n1 1\n1\n";
       },
       nullptr,
       {"File 3d_b.bz, values of y node 2, z node 2: the file ends inside the record"}},
      {"one node", [&] { component("3d_b.ex", {0.01}, g.y, g.z, plain); }, nullptr,
       {"File 3d_b.ex, x grid: x has 1 nodes, at least 2 are needed"}},
      {"nodes that do not ascend", [&] { six("3d_b", Map6{{-0.01, 0.01}, {0.01, -0.01}, {0, 0.1}}, plain); }, nullptr,
       {"y grid: the y nodes do not ascend at node 2"}},
      {"count over the allocation", [&] { six("3d_b", g, plain); },
       [&] { component("3d_b.ez", g.x, g.y, {0, 0.05, 0.1}, plain); },
       {"File 3d_b.ez, z grid: z has 3 nodes, the map arrays hold at most 2"}},
      {"set-up finds no file", [&] { six("3d_b", g, plain); },
       [&] { std::filesystem::remove("3d_b.by"); },
       {"\n          File not found\n          Program stops\n"}},
      {"zero peak", [&] { six("3d_b", g, [](double, double, double) { return 0.0; }); }, nullptr,
       {"Cavity 1: the 3D field map 3d_b", "has no Ez on the axis to scale to \"MAXE\""}},
  };
  for (const Case& k : cases) {
    fresh();
    for (const char* e : {".ex", ".ey", ".ez", ".bx", ".by", ".bz"}) std::filesystem::remove(std::string("3d_b") + e);
    k.files();
    entry(1, "3d_b", 1.3, 1);
    std::string out = run();
    if (k.again) {
      ASSERT_FALSE(stopped) << k.name << "\n" << out;
      k.again();
      out = run_again();
    }
    EXPECT_TRUE(stopped) << k.name;
    for (const std::string& t : k.texts) EXPECT_TRUE(contains(out, t)) << k.name << "\n" << out;
  }
}

TEST_F(FieldMap, BadEquidistantFilesAndPointersStop) {
  const auto ok = [] { eqd("e3d_b", {-0.01, 0.01, 1}, {-0.01, 0.01, 1}, {0, 0.1, 1}, {1, 0}, {0, 0}, part_linear); };
  struct Case {
    const char* name;
    std::function<void()> files;
    const char* entry2;  // a second cavity, or null
    std::vector<std::string> texts;
  } cases[] = {
      {"no file", [] {}, nullptr, {"\n          File e3d_b", " not found\n          Program stops\n"}},
      {"bad header", [] { std::ofstream("e3d_b") << "-0.01 0.01 1\nabc 0.01 1\n"; }, nullptr,
       {"\n           Error while reading file: e3d_b", "File e3d_b, header record 2:", " Program stops"}},
      {"header ends", [] { std::ofstream("e3d_b") << "-0.01 0.01 1\n-0.01 0.01 1\n0 0.1 1\n1 0 0\n"; }, nullptr,
       {"File e3d_b, header record 5: the file ends inside the record"}},
      {"data ends",
       [] { eqd("e3d_b", {-0.01, 0.01, 1}, {-0.01, 0.01, 1}, {0, 0.1, 1}, {1, 0}, {0, 0}, part_linear, 5); },
       nullptr, {"File e3d_b, record 11 (E sine block): the file ends inside the record"}},
      {"one node", [] { std::ofstream("e3d_b") << "-0.01 0.01 0.5\n-0.01 0.01 1\n0 0.1 1\n"; }, nullptr,
       {"File e3d_b, header record 1: x has 1 nodes, at least 2 are needed"}},
      {"pointer to a map of the other kind", ok, "3D_POINT@(1)", {"\n  Error in field pointer definition\n"}},
  };
  for (const Case& k : cases) {
    fresh();
    std::filesystem::remove("e3d_b");
    k.files();
    entry(1, "e3d_b", 1.3, 1);
    if (k.entry2) entry(2, k.entry2, 1.3, 1);
    const std::string out = run();
    EXPECT_TRUE(stopped) << k.name;
    for (const std::string& t : k.texts) EXPECT_TRUE(contains(out, t)) << k.name << "\n" << out;
  }
}

}  // namespace
}  // namespace vorix::test
