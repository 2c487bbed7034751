#include "vorix/fem/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fem_mesh.h"
#include "fem_scratch.h"
#include "vorix/core/femcavity.h"
#include "vorix/core/hashsteps.h"
#include "vorix/core/state.h"
#include "vorix/core/stop.h"
#include "vorix/fem/dsnleq.h"
#include "vorix/fem/overlap.h"

namespace vorix::test {
namespace {

using FemHash = FemScratch;

// The element that holds (r, z) by a search over every element of data set
// jf: among several (a point on a shared side) the one with the largest area
// in the point's hash cell, the first in filling order at equal areas.
int brute_force(double r, double z, int jf) {
  const Femcavity& f = femcavity;
  const Hashsteps& h = hashsteps;
  const double z0 = fem_cavity.fem_zmin(jf);
  const int iz = hash_cell((z - z0) * h.hash_dzinv(jf), hash_nz), ir = hash_cell(r * h.hash_drinv(jf), hash_nr);
  const double z1 = z0 + (iz - 1) * h.hash_dz(jf), r1 = (ir - 1) * h.hash_dr(jf);
  const double z2 = z1 + h.hash_dz(jf), r2 = r1 + h.hash_dr(jf);
  int best = 0;
  double best_area = -1;
  const auto consider = [&](int e, double area) {
    if (area > best_area) {
      best = e;
      best_area = area;
    }
  };
  for (int n = 1; n <= f.ntriangle(jf); ++n) {
    double zt[3], rt[3];
    tri_corners(n, jf, zt, rt);
    if (z < std::min({zt[0], zt[1], zt[2]}) || z > std::max({zt[0], zt[1], zt[2]}) ||
        r < std::min({rt[0], rt[1], rt[2]}) || r > std::max({rt[0], rt[1], rt[2]}))
      continue;
    if (in_tr(z, r, zt, rt)) consider(n, cross_area(z1, z2, r1, r2, zt, rt));
  }
  for (int k = 1; k <= f.ncurvelin(jf); ++k) {
    double cz[4], cr[4], zlo, zhi, rlo, rhi;
    cur_side_cubics(k, jf, cz, cr);
    get_minmax3(zlo, zhi, cz, 0, 1);
    get_minmax3(rlo, rhi, cr, 0, 1);
    zlo = std::min(zlo, f.fit_c_zpos(k, 2, jf));
    zhi = std::max(zhi, f.fit_c_zpos(k, 2, jf));
    rlo = std::min(rlo, f.fit_c_rpos(k, 2, jf));
    rhi = std::max(rhi, f.fit_c_rpos(k, 2, jf));
    if (z < zlo || z > zhi || r < rlo || r > rhi) continue;
    if (in_curved(k, r, z, jf) > 0) consider(-k, cross_area_cur(z1, z2, r1, r2, k, jf));
  }
  return best;
}

// Points of the mesh of structured_mesh: random ones over and beyond it, and
// points on its grid lines, diagonals and nodes (shared sides).
std::vector<std::array<double, 2>> probe_points(double z0, double len, double rw, int nz, int nr, int n) {
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> u(0, 1);
  std::uniform_int_distribution<int> iz(0, nz), ir(0, nr);
  std::vector<std::array<double, 2>> p;  // (r, z)
  const auto zg = [&](int i) { return z0 + len * i / nz; };
  const auto rg = [&](int j) { return rw * j / nr; };
  for (int m = 0; m < n; ++m) {
    switch (m % 5) {
      case 0:
      case 1:
        p.push_back({u(gen) * rw * 1.08, z0 - 0.05 * len + u(gen) * 1.1 * len});
        break;
      case 2:  // on a line of constant z
        p.push_back({u(gen) * rw, zg(iz(gen))});
        break;
      case 3:  // on a line of constant r
        p.push_back({rg(ir(gen)), z0 + u(gen) * len});
        break;
      default: {  // a node, or the middle of a diagonal
        const int i = std::min(iz(gen), nz - 1), j = std::min(ir(gen), nr - 1);
        if (m % 2) p.push_back({rg(j), zg(i)});
        else p.push_back({(rg(j) + rg(j + 1)) / 2, (zg(i) + zg(i + 1)) / 2});
      }
    }
  }
  return p;
}

TEST_F(FemHash, LocationAgreesWithSearchOverAllElements) {
  const double len = 0.1, rw = 0.02;
  const int nz = 230, nr = 33;
  const FemMesh m = structured_mesh(0, len, rw, nz, nr, 8e-4);
  fem_alloc(1, static_cast<int>(m.tri.size()), static_cast<int>(m.cur.size()));
  fem_store(1, m);
  settrihash(1);
  int mismatches = 0, inside = 0, curved = 0;
  for (const auto& [r, z] : probe_points(0, len, rw, nz, nr, 10000)) {
    const int got = ifind_triang(r, z, 1), want = brute_force(r, z, 1);
    inside += want != 0;
    curved += want < 0;
    if (got != want && ++mismatches <= 5)
      ADD_FAILURE() << "r " << r << " z " << z << ": hash " << got << ", all elements " << want;
  }
  EXPECT_EQ(mismatches, 0);
  // The probe reaches the wall elements, and lies partly outside the mesh.
  EXPECT_GT(curved, 20);
  EXPECT_LT(inside, 10000);
  EXPECT_GT(inside, 8000);
}

// Two triangles sharing the side z = zs, which crosses the first hash cell
// (0 <= z <= 0.002, 0 <= r <= 1/70): a point on that side goes to the one
// with more area in the cell.  The left one, below r = z/zs, holds nearly
// zs/70 of the cell, the right one all of (0.002 - zs)/70.
TEST_F(FemHash, SharedSideGoesToLargerAreaInTheCell) {
  struct Case {
    double zs;
    int owner;
  };
  for (const Case& c : {Case{0.0013, 1}, Case{0.0007, 2}}) {
    reset_state();
    fem_alloc(1, 2, 0);
    FemMesh m;
    m.tri.push_back({{0, c.zs, c.zs}, {0, 0, 1}});
    m.tri.push_back({{c.zs, 1, c.zs}, {0, 0, 1}});
    fem_store(1, m);
    settrihash(1);
    for (int n = 0; n < 2; ++n) ASSERT_TRUE(in_tr(c.zs, 0.005, m.tri[n].z, m.tri[n].r));
    EXPECT_EQ(ifind_triang(0.005, c.zs, 1), c.owner) << "zs " << c.zs;
    EXPECT_EQ(femcavity.myhash(femcavity.mytri(1, 1, 1, 1), 1), c.owner);
  }
}

TEST_F(FemHash, OtherDataSetsKeepTheirListsWhenStorageGrows) {
  const FemMesh small = structured_mesh(0, 0.1, 0.02, 20, 4, 1e-4);
  const FemMesh large = structured_mesh(0, 0.2, 0.03, 900, 90, 1e-4);
  fem_alloc(2, static_cast<int>(large.tri.size()), static_cast<int>(large.cur.size()));
  fem_store(1, small);
  settrihash(1);
  const Femcavity& f = femcavity;
  const long rows1 = f.myhash.extent(1);
  std::vector<int> cells1, list1;
  for (int p = 1; p <= 2; ++p)
    for (int ir = 1; ir <= hash_nr; ++ir)
      for (int iz = 1; iz <= hash_nz; ++iz) cells1.push_back(f.mytri(iz, ir, p, 1));
  for (long p = 1; p <= rows1; ++p) list1.push_back(f.myhash(p, 1));
  const auto same_as_first_build = [&] {
    std::vector<int> cells, list;
    for (int p = 1; p <= 2; ++p)
      for (int ir = 1; ir <= hash_nr; ++ir)
        for (int iz = 1; iz <= hash_nz; ++iz) cells.push_back(f.mytri(iz, ir, p, 1));
    for (long p = 1; p <= rows1; ++p) list.push_back(f.myhash(p, 1));
    return cells == cells1 && list == list1;
  };

  fem_store(2, large);
  settrihash(2);
  const long rows2 = f.myhash.extent(1);
  EXPECT_GT(rows2, rows1);
  EXPECT_TRUE(same_as_first_build());
  // The lists of set 1 still locate its points.
  for (const auto& [r, z] : probe_points(0, 0.1, 0.02, 20, 4, 500))
    ASSERT_EQ(ifind_triang(r, z, 1), brute_force(r, z, 1)) << "r " << r << " z " << z;

  // Building a set again from the same mesh: the same lists, no growth.
  settrihash(1);
  EXPECT_TRUE(same_as_first_build());
  settrihash(2);
  EXPECT_EQ(f.myhash.extent(1), rows2);
}

// One cell listing n elements: a large triangle that covers the whole cell
// and n - 1 small ones inside it.
void crowded_cell(int n) {
  fem_alloc(1, n, 0);
  FemMesh m;
  m.tri.push_back({{0, 1, 0}, {0, 0, 1}});
  for (int i = 1; i < n; ++i) m.tri.push_back({{0.0005, 0.0015, 0.0005}, {0.002, 0.002, 0.012}});
  fem_store(1, m);
  settrihash(1);
}

TEST_F(FemHash, CellListLimit) {
  std::string out = captured([] { crowded_cell(999); });
  ASSERT_FALSE(stopped) << out;
  const Femcavity& f = femcavity;
  const int first = f.mytri(1, 1, 1, 1), last = f.mytri(1, 1, 2, 1);
  ASSERT_EQ(last - first + 1, 999);
  // The triangle that covers the cell leads; the equal small ones keep
  // their filling order.
  for (int p = first; p <= last; ++p) EXPECT_EQ(f.myhash(p, 1), p - first + 1);

  reset_state();
  out = captured([] { crowded_cell(1000); });
  EXPECT_TRUE(stopped);
  EXPECT_EQ(out, " Array S it too small\n");
}

// A curved side that bulges above its corners is listed in the cells of the
// bulge and holds the points there.
TEST_F(FemHash, BulgingSideListedInTheCellsOfTheBulge) {
  fem_alloc(1, 1, 1);
  FemMesh m;
  m.cur.push_back({{0, 0.5, 1}, {1, 0, 1}, {0.4, 0, 0, 0}});  // r up to 1.1 at z = 0.5
  fem_store(1, m);
  EXPECT_DOUBLE_EQ(fem_cavity.fem_rmax(1), 1.1);
  settrihash(1);
  const Femcavity& f = femcavity;
  const int iz = hash_cell(0.5 * hashsteps.hash_dzinv(1), hash_nz);
  const int ir = hash_cell(1.08 * hashsteps.hash_drinv(1), hash_nr);
  ASSERT_GE(f.mytri(iz, ir, 2, 1), f.mytri(iz, ir, 1, 1));
  EXPECT_EQ(f.myhash(f.mytri(iz, ir, 1, 1), 1), -1);
  EXPECT_EQ(ifind_triang(1.08, 0.5, 1), -1);
  EXPECT_EQ(ifind_triang(1.05, 0.1, 1), 0);  // above the side there: r(0.1) = 1.036
  EXPECT_EQ(ifind_triang(1.03, 0.1, 1), -1);
}

// A grid smaller than the mesh: points beyond it are looked up in the edge
// cells; an element wholly before the grid is in no list.
TEST_F(FemHash, PointsBeyondTheGridUseTheEdgeCells) {
  fem_alloc(1, 2, 0);
  FemMesh m;
  m.tri.push_back({{0, 1.5, 0}, {0, 0, 1.5}});
  m.tri.push_back({{-1, -0.1, -1}, {0, 0, 1}});
  fem_store(1, m);
  fem_cavity.fem_zmin(1) = 0;
  fem_cavity.fem_zmax(1) = 1;
  fem_cavity.fem_rmax(1) = 1;
  settrihash(1);
  EXPECT_EQ(ifind_triang(0.2, 1.2, 1), 1);   // z beyond the grid
  EXPECT_EQ(ifind_triang(1.2, 0.2, 1), 1);   // r beyond the grid
  EXPECT_EQ(ifind_triang(1.2, 1.2, 1), 0);   // beyond both, outside the triangle
  EXPECT_EQ(ifind_triang(0.2, -0.5, 1), 0);  // in triangle 2, which no cell lists
  EXPECT_EQ(ifind_triang(0.2, 0.001, 1), 1);
  EXPECT_EQ(ifind_triang(0.2, -0.0001, 1), 0);
  // A cell with no entries: beyond the long side, inside the grid.
  const int iz = hash_cell(0.999 * hashsteps.hash_dzinv(1), hash_nz);
  EXPECT_EQ(femcavity.mytri(iz, hash_nr, 2, 1), 0);
  EXPECT_EQ(ifind_triang(0.999, 0.999, 1), 0);
}

// The grid starts at the mesh: the same mesh at z = 0 and at z = 0.05 m
// locates the correspondingly shifted points alike.
TEST_F(FemHash, MeshStartingAwayFromZeroIsLocatedAlike) {
  const FemMesh at0 = structured_mesh(0, 0.1, 0.02, 60, 8, 3e-4);
  const FemMesh moved = structured_mesh(0.05, 0.1, 0.02, 60, 8, 3e-4);
  fem_alloc(2, static_cast<int>(at0.tri.size()), static_cast<int>(at0.cur.size()));
  fem_store(1, at0);
  fem_store(2, moved);
  settrihash(1);
  settrihash(2);
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(0, 1);
  int found = 0;
  for (int m = 0; m < 2000; ++m) {
    const double r = u(gen) * 0.0205, z = u(gen) * 0.1;
    const int e = ifind_triang(r, z, 1);
    found += e != 0;
    ASSERT_EQ(ifind_triang(r, z + 0.05, 2), e) << "r " << r << " z " << z;
  }
  EXPECT_GT(found, 1900);
  // Beyond the shifted mesh's end nothing is found, though z - fem_zmin
  // still lies within the grid's length.
  EXPECT_EQ(ifind_triang(0.01, 0.151, 2), 0);
  EXPECT_NE(ifind_triang(0.01, 0.149, 2), 0);
}

TEST_F(FemHash, MeshWithoutLengthOrRadiusStops) {
  struct Case {
    double zmin, zmax, rmax;
  };
  for (const Case& c : {Case{0.02, 0.02, 0.01}, Case{0, 0.1, 0}}) {
    reset_state();
    fem_alloc(1, 1, 0);
    fem_store(1, FemMesh{{FemTri{{c.zmin, c.zmax, c.zmin}, {0, 0, c.rmax}}}, {}});
    const std::string out = captured([] { settrihash(1); });
    EXPECT_TRUE(stopped);
    EXPECT_NE(out.find("Finite-element mesh of FEMOUT.1 has no extent:"), std::string::npos) << out;
    EXPECT_NE(out.find("Program stops"), std::string::npos) << out;
  }
  const std::string out = captured([] { settrihash(1); });
  EXPECT_NE(out.find("\n          z from   0.0000E+00 m to   1.0000E-01 m, largest radius   0.0000E+00 m\n"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace vorix::test
