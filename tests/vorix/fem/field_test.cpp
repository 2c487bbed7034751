#include "vorix/fem/field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "fem_mesh.h"
#include "fem_scratch.h"
#include "vorix/core/act_par.h"
#include "vorix/core/femcavity.h"
#include "vorix/core/fitpar.h"
#include "vorix/core/hashsteps.h"
#include "vorix/fem/dsnleq.h"
#include "vorix/fem/hash.h"
#include "vorix/fem/overlap.h"
#include "vorix/fem/reader.h"

namespace vorix::test {
namespace {

constexpr double enorm = 0.5, bnorm = 3;

// The mode w = r^2 z on a mesh over z0 to z0 + 0.1 m, r to 0.02 m, with the
// wall row curved (zero side coefficients), read back from its text files
// into data set jf.  `cubic_z0`: the z from which the cubics are taken, so
// that a moved mesh can carry the same mode.
class FemField : public FemScratch {
 protected:
  void load(int jf, double z0, double cubic_z0) {
    FemSolverFiles s;
    s.mesh = structured_mesh(z0, 0.1, 0.02, 40, 6, 0);
    const FemMesh ref = structured_mesh(cubic_z0, 0.1, 0.02, 40, 6, 0);
    s.cubic = [ref](int e, int) {
      return e > 0 ? r2z_cubic(ref.tri[e - 1].r, ref.tri[e - 1].z) : r2z_cubic(ref.cur[-e - 1].r, ref.cur[-e - 1].z);
    };
    s.enorm = {enorm};
    const std::string suffix = std::to_string(jf);
    write_fem_files(suffix, s, false);
    double freq;
    std::string num = suffix;
    const std::string out = captured([&] { read_fem(num, 1, jf, freq); });
    ASSERT_FALSE(stopped) << out;
    femcavity.fem_bnorm(jf) = bnorm;
  }
};

TEST_F(FemField, ModeOnStraightAndCurvedElements) {
  fem_alloc(2, 440, 40);
  load(1, 0, 0);
  load(2, 0.05, 0);
  std::mt19937_64 gen(3);
  std::uniform_real_distribution<double> u(0, 1);
  int curved = 0;
  for (int m = 0; m < 3000; ++m) {
    const double r = 1e-4 + u(gen) * 0.0199, z = u(gen) * 0.1;
    double er, ez, bphi;
    bool inside = false;
    fem_field_rz(r, z, er, ez, bphi, 1, inside);
    ASSERT_TRUE(inside) << r << " " << z;
    const bool on_curved = ifind_triang(r, z, 1) < 0;
    curved += on_curved;
    const double tol = on_curved ? 1e-6 : 1e-12;
    EXPECT_NEAR(er, -r / enorm, tol * r / enorm) << r << " " << z;
    EXPECT_NEAR(ez, 2 * z / enorm, tol * 2 * 0.1 / enorm) << r << " " << z;
    EXPECT_NEAR(bphi, bnorm * r * z, tol * bnorm * r * 0.1) << r << " " << z;
    // The moved mesh carries the same mode, moved.
    double er2, ez2, bphi2;
    fem_field_rz(r, z + 0.05, er2, ez2, bphi2, 2, inside);
    ASSERT_TRUE(inside);
    EXPECT_NEAR(ez2, ez, 1e-9 * 2 * 0.1 / enorm);
    EXPECT_NEAR(er2, er, 1e-9 * r / enorm);
  }
  EXPECT_GT(curved, 50);
  // On the axis: Ez of r = 1e-05 m, no Er and no Bphi.
  for (double z : {0.0, 0.0312, 0.1}) {
    double er = 1, ez, bphi = 1;
    bool inside = false;
    fem_field_rz(0, z, er, ez, bphi, 1, inside);
    EXPECT_TRUE(inside);
    EXPECT_NEAR(ez, 2 * z / enorm, 1e-12);
    EXPECT_EQ(er, 0);
    EXPECT_EQ(bphi, 0);
  }
  // Outside the mesh: nothing, whatever the cell.
  for (auto [r, z] : {std::pair{0.0201, 0.05}, std::pair{0.01, 0.1001}, std::pair{0.01, -0.001}, std::pair{0.03, 0.2}}) {
    double er = 1, ez = 1, bphi = 1;
    bool inside = true;
    fem_field_rz(r, z, er, ez, bphi, 1, inside);
    EXPECT_FALSE(inside) << r << " " << z;
    EXPECT_EQ(er, 0);
    EXPECT_EQ(ez, 0);
    EXPECT_EQ(bphi, 0);
  }
}

// The element of data set jf that holds (r, z) by testing the candidates of
// its hash cell in list order with the corners of the element tables, and
// the field on it by tri_fields_fit and cur_fields_fit.
int in_order_field(double r, double z, int jf, double& er, double& ez, double& bphi) {
  const Femcavity& f = femcavity;
  const double rp = r == 0 ? 1e-05 : r;
  const int iz = hash_cell((z - fem_cavity.fem_zmin(jf)) * hashsteps.hash_dzinv(jf), hash_nz);
  const int ir = hash_cell(rp * hashsteps.hash_drinv(jf), hash_nr);
  int e = 0;
  for (int p = f.mytri(iz, ir, 1, jf); e == 0 && f.mytri(iz, ir, 2, jf) > 0 && p <= f.mytri(iz, ir, 2, jf); ++p) {
    const int m = f.myhash(p, jf);
    double zt[3], rt[3];
    if (m > 0) tri_corners(m, jf, zt, rt);
    if ((m > 0 && in_tr(z, rp, zt, rt)) || (m < 0 && in_curved(-m, rp, z, jf) > 0)) e = m;
  }
  er = ez = bphi = 0;
  if (e > 0) tri_fields_fit(e, jf, rp, z, er, ez, bphi);
  if (e < 0) cur_fields_fit(-e, jf, rp, er, ez, bphi);
  if (r == 0) er = bphi = 0;
  return e;
}

// The field evaluation locates the same element and gives the same field,
// bit for bit, as the search through the element tables, for random points
// over and beyond two data sets of different meshes (the second built after
// the first) and for points on their grid lines and the axis.
TEST_F(FemField, LocatedElementAndFieldAgreeWithTheElementTables) {
  const FemMesh meshes[2] = {structured_mesh(0, 0.1, 0.02, 57, 9, 6e-4), structured_mesh(-0.03, 0.07, 0.015, 23, 5, 0)};
  fem_alloc(2, 57 * 17, 57);
  for (int jf = 1; jf <= 2; ++jf) {
    const FemMesh& m = meshes[jf - 1];
    fem_store(jf, m);
    Femcavity& f = femcavity;
    for (std::size_t n = 0; n < m.tri.size(); ++n) {
      const FemCubic c = r2z_cubic(m.tri[n].r, m.tri[n].z);
      for (int i = 0; i < 10; ++i) f.fit_triang(n + 1, i + 1, jf) = c[i];
    }
    for (std::size_t k = 0; k < m.cur.size(); ++k) {
      const FemCubic c = r2z_cubic(m.cur[k].r, m.cur[k].z);
      for (int i = 0; i < 10; ++i) f.fit_curves(k + 1, i + 1, jf) = c[i] * (1 + 0.1 * i);
    }
    f.fem_enorm(jf) = enorm * jf;
    f.fem_bnorm(jf) = bnorm;
    settrihash(jf);
  }
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(0, 1);
  std::uniform_int_distribution<int> node(0, 57);
  int found[2] = {0, 0}, curved = 0;
  for (int n = 0; n < 40000; ++n) {
    const int jf = 1 + n % 2;
    const double z0 = jf == 1 ? 0 : -0.03, len = jf == 1 ? 0.1 : 0.07, rw = jf == 1 ? 0.02 : 0.015;
    double r = u(gen) * rw * 1.05, z = z0 - 0.02 * len + u(gen) * 1.04 * len;
    if (n % 7 == 3) z = z0 + len * node(gen) / 57;  // on a line of constant z of the first mesh
    if (n % 7 == 5) r = rw * (node(gen) % 10) / 9;  // on a line of constant r, or the axis
    double er, ez, bphi, er0, ez0, bphi0;
    bool inside;
    fem_field_rz(r, z, er, ez, bphi, jf, inside);
    const int want = in_order_field(r, z, jf, er0, ez0, bphi0);
    found[jf - 1] += want != 0;
    curved += want < 0;
    ASSERT_EQ(inside, want != 0) << "data set " << jf << " r " << r << " z " << z;
    ASSERT_EQ(ifind_triang(r == 0 ? 1e-05 : r, z, jf), want) << "data set " << jf << " r " << r << " z " << z;
    EXPECT_EQ(er, er0) << "data set " << jf << " r " << r << " z " << z;
    EXPECT_EQ(ez, ez0) << "data set " << jf << " r " << r << " z " << z;
    EXPECT_EQ(bphi, bphi0) << "data set " << jf << " r " << r << " z " << z;
  }
  EXPECT_GT(found[0], 15000);
  EXPECT_GT(found[1], 15000);
  EXPECT_GT(curved, 200);
}

// A curved element with a bulging side and a general cubic: its field is
// the derivative of w through the inverse map, by central differences.
TEST_F(FemField, CurvedFieldIsTheDerivativeThroughTheInverseMap) {
  fem_alloc(1, 1, 1);
  FemMesh m;
  m.cur.push_back({{0, 0.01, 0.02}, {0.02, 0.01, 0.021}, {3e-3, 1e-3, 1e-3, -5e-4}});
  fem_store(1, m);
  const FemCubic c = {0.3, -1.2, 0.7, 2.1, -0.4, 1.3, 0.5, -0.8, 0.9, -1.1};
  for (int i = 1; i <= 10; ++i) femcavity.fit_curves(1, i, 1) = c[i - 1];
  femcavity.fem_enorm(1) = enorm;
  femcavity.fem_bnorm(1) = bnorm;
  const auto w_at = [&](double r, double z) {
    EXPECT_EQ(in_curved(1, r, z, 1), 1) << r << " " << z;
    for (int i = 1; i <= 10; ++i) fitpar.fit_coef(i) = c[i - 1];
    double w, wx, wy;
    get_wurzel(w, wx, wy, act_par.xsi, act_par.eta);
    return w;
  };
  // Points between the chord (r from 0.02 to 0.021) and the arc, and inside.
  for (auto [r, z] : {std::pair{0.0212, 0.01}, std::pair{0.0206, 0.004}, std::pair{0.0165, 0.009}}) {
    ASSERT_EQ(in_curved(1, r, z, 1), 1);
    double er, ez, bphi;
    cur_fields_fit(1, 1, r, er, ez, bphi);
    const double h = 1e-6;
    const double dwdz = (w_at(r, z + h) - w_at(r, z - h)) / (2 * h);
    const double dwdr = (w_at(r + h, z) - w_at(r - h, z)) / (2 * h);
    const double w = w_at(r, z);
    const double scale = std::abs(dwdz) + std::abs(dwdr);
    EXPECT_NEAR(er, -dwdz / (enorm * r), 1e-6 * scale / (enorm * r)) << r << " " << z;
    EXPECT_NEAR(ez, dwdr / (enorm * r), 1e-6 * scale / (enorm * r)) << r << " " << z;
    EXPECT_NEAR(bphi, bnorm * w / r, 1e-12 * std::abs(bnorm * w / r));
  }
}

// Degenerate elements give no field: a straight triangle of zero area, a
// curved map whose Jacobian vanishes at the point.
TEST_F(FemField, DegenerateElementsGiveNoField) {
  fem_alloc(1, 1, 1);
  FemMesh m;
  m.tri.push_back({{0, 0.01, 0.02}, {0, 0.01, 0.02}});
  m.cur.push_back({{0, 0.01, 0.02}, {0, 0.01, 0.02}, {0, 0, 0, 0}});
  fem_store(1, m);
  for (int i = 1; i <= 10; ++i) femcavity.fit_triang(1, i, 1) = femcavity.fit_curves(1, i, 1) = 1;
  femcavity.fem_enorm(1) = 1;
  femcavity.fem_bnorm(1) = 1;
  double er = 1, ez = 1, bphi = 1;
  tri_fields_fit(1, 1, 0.01, 0.01, er, ez, bphi);
  EXPECT_EQ(er, 0);
  EXPECT_EQ(ez, 0);
  EXPECT_EQ(bphi, 0);
  ActPar& a = act_par;
  for (int c = 1; c <= 3; ++c) a.act_r(c) = a.act_z(c) = 0.01 * (c - 1);
  for (int c = 1; c <= 4; ++c) a.act_cb(c) = 0;
  a.xsi = a.eta = 0.3;
  er = ez = bphi = 1;
  cur_fields_fit(1, 1, 0.01, er, ez, bphi);
  EXPECT_EQ(er, 0);
  EXPECT_EQ(ez, 0);
  EXPECT_EQ(bphi, 0);
}

// The map derivatives of a curved element against central differences of
// its map.
TEST(FemMap, DerivativesOfTheCurvedMap) {
  ActPar& a = act_par;
  const double r[3] = {0.02, 0.01, 0.021}, z[3] = {0, 0.01, 0.02}, cb[4] = {3e-3, 1e-3, 1e-3, -5e-4};
  for (int c = 1; c <= 3; ++c) {
    a.act_r(c) = r[c - 1];
    a.act_z(c) = z[c - 1];
  }
  for (int c = 1; c <= 4; ++c) a.act_cb(c) = cb[c - 1];
  const auto map = [&](double xi, double eta, double& rr, double& zz) {
    const double b = eta * (1 - xi - eta);
    rr = r[0] + (r[1] - r[0]) * xi + (r[2] - r[0]) * eta + b * (cb[0] + cb[1] * eta);
    zz = z[0] + (z[1] - z[0]) * xi + (z[2] - z[0]) * eta + b * (cb[2] + cb[3] * eta);
  };
  a.xsi = 0.2;
  a.eta = 0.45;
  double dzeta, dzxsi, dreta, drxsi;
  get_dzeta(dzeta, dzxsi, dreta, drxsi);
  const double h = 1e-6;
  double rp, zp, rm, zm;
  map(0.2 + h, 0.45, rp, zp);
  map(0.2 - h, 0.45, rm, zm);
  EXPECT_NEAR(drxsi, (rp - rm) / (2 * h), 1e-9);
  EXPECT_NEAR(dzxsi, (zp - zm) / (2 * h), 1e-9);
  map(0.2, 0.45 + h, rp, zp);
  map(0.2, 0.45 - h, rm, zm);
  EXPECT_NEAR(dreta, (rp - rm) / (2 * h), 1e-9);
  EXPECT_NEAR(dzeta, (zp - zm) / (2 * h), 1e-9);
  reset_state();
}

}  // namespace
}  // namespace vorix::test
