// Timed driver of the finite-element cavity fields: structured meshes over
// z = 0 to 0.1 m, r = 0 to 0.02 m of nz x nr rectangles cut into two
// triangles each, the wall row as curved elements whose sides bulge by
// 20 um.  Reports
//  - the hash build (settrihash) of a mesh of 10^5 elements (nz x nr
//    1000 x 50 by default);
//  - ns per point location (ifind_triang) for the points of a bunch in
//    storage order: Gaussian, sigma_r 1 mm about the axis, sigma_z 1 mm
//    about the middle of the mesh;
//  - a FEM cavity of 2 10^4 elements (400 x 25, the mode r^2 z from its
//    solver files in binary form (the text form holds at most 10^4
//    triangles), 1.3 GHz, at C_POS 0.45 m): ns per getem
//    call for the bunch of cavity_bench (1 mm off axis, spreads 1 mm and
//    1 cm around z = 0.5 m), beside the table cavity of cavity_bench in the
//    same run; ns per fem_field_rz call for the same points; the share of
//    points whose cell search reaches a curved element before the element
//    that holds them (the most that can go to a curved element's solve).
// Each figure is the minimum of several repeats.  nz and nr of the hash
// mesh can be given: fem_field_bench 1000 50.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../tests/vorix/fem/fem_files.h"
#include "bench_bunch.h"
#include "cavity_bunch.h"
#include "vorix/core/alloc_values.h"
#include "vorix/core/cavity.h"
#include "vorix/core/femcavity.h"
#include "vorix/core/state.h"
#include "vorix/deck/alloc.h"
#include "vorix/fem/field.h"
#include "vorix/fem/hash.h"
#include "vorix/fem/solver_files.h"

namespace {

// Data set 1: the structured mesh with its extent.
void build_mesh(int nz, int nr) {
  using namespace vorix;
  const double len = 0.1, rw = 0.02, bulge = 2e-5;
  const int ntri = nz * (2 * nr - 1), ncur = nz;
  cavity.n_fem = 1;
  cavity.l_fem(1) = true;
  cavity.fem_index(1) = 1;
  alloc_values.n_tri = ntri;
  alloc_values.n_cur = ncur;
  alloc(5);
  Femcavity& f = femcavity;
  int n = 0, k = 0;
  const auto tri = [&](double z1, double r1, double z2, double r2, double z3, double r3) {
    ++n;
    f.fit_t_zpos(n, 1, 1) = z1, f.fit_t_zpos(n, 2, 1) = z2, f.fit_t_zpos(n, 3, 1) = z3;
    f.fit_t_rpos(n, 1, 1) = r1, f.fit_t_rpos(n, 2, 1) = r2, f.fit_t_rpos(n, 3, 1) = r3;
  };
  for (int i = 0; i < nz; ++i)
    for (int j = 0; j < nr; ++j) {
      const double za = len * i / nz, zb = len * (i + 1) / nz, ra = rw * j / nr, rb = rw * (j + 1) / nr;
      tri(za, ra, zb, ra, zb, rb);
      if (j < nr - 1) {
        tri(za, ra, zb, rb, za, rb);
      } else {
        ++k;  // corners 1 and 3 on the wall, apex inside
        f.fit_c_zpos(k, 1, 1) = za, f.fit_c_zpos(k, 2, 1) = za, f.fit_c_zpos(k, 3, 1) = zb;
        f.fit_c_rpos(k, 1, 1) = rb, f.fit_c_rpos(k, 2, 1) = ra, f.fit_c_rpos(k, 3, 1) = rb;
        f.curvboun(k, 1, 1) = bulge;
      }
    }
  f.ntriangle(1) = n;
  f.ncurvelin(1) = k;
  fem_cavity.fem_zmin(1) = 0;
  fem_cavity.fem_zmax(1) = len;
  fem_cavity.fem_rmax(1) = rw + bulge / 4;
}

// Cavity 1 as a FEM cavity of the r^2 z mode on an nz x nr mesh with a
// bulging wall row, from its binary solver files.
void set_up_fem_cavity(int nz, int nr) {
  using namespace vorix;
  test::FemSolverFiles s;
  s.mesh = test::structured_mesh(0, 0.1, 0.02, nz, nr, 2e-5);
  s.cubic = [&m = s.mesh](int e, int) {
    return e > 0 ? test::r2z_cubic(m.tri[e - 1].r, m.tri[e - 1].z)
                 : test::r2z_cubic(m.cur[-e - 1].r, m.cur[-e - 1].z);
  };
  test::write_fem_files("bench", s, true);
  set_defaults();
  contrl.lefield = true;
  const std::string name = "FEM.bench";
  cavity.file_efield(1) = name + std::string(150 - name.size(), ' ');
  cavity.mode(1) = 1;
  cavity.maxe(1) = 30;
  cavity.phi(1) = 60;
  cavity.c_pos(1) = 0.45;
  cavity_bench::quiet_setup();
  std::remove("FEMOUT.bench");
  std::remove("COEFDAT.bench");
}

// Whether the cell search of (r, z) in data set jf meets a curved element
// before the element that holds the point.
bool meets_curved(double r, double z, int jf) {
  using namespace vorix;
  const Femcavity& f = femcavity;
  const int iz = hash_cell((z - fem_cavity.fem_zmin(jf)) * hashsteps.hash_dzinv(jf), hash_nz);
  const int ir = hash_cell(r * hashsteps.hash_drinv(jf), hash_nr);
  const int found = ifind_triang(r, z, jf);
  for (int p = f.mytri(iz, ir, 1, jf); p <= f.mytri(iz, ir, 2, jf) && f.mytri(iz, ir, 2, jf) > 0; ++p) {
    if (f.myhash(p, jf) < 0) return true;
    if (f.myhash(p, jf) == found) return false;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vorix;
  const int nz = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const int nr = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  const int repeats = 5, n_points = 200000;

  reset_state();
  build_mesh(nz, nr);
  double best_build = 1e30;
  for (int r = 0; r < repeats; ++r) {
    femcavity.myhash.deallocate();  // every build starts without list storage
    const auto t0 = std::chrono::steady_clock::now();
    settrihash(1);
    best_build = std::min(best_build, bench::seconds_since(t0));
  }

  const int n_tri = femcavity.ntriangle(1), n_cur = femcavity.ncurvelin(1);
  const long entries = femcavity.myhash.extent(1);
  bench::Gauss g;
  std::vector<double> pr(n_points), pz(n_points);
  for (int k = 0; k < n_points; ++k) {
    const double x = 1e-3 * g.next(), y = 1e-3 * g.next();
    pr[k] = std::sqrt(x * x + y * y);
    pz[k] = 0.05 + 1e-3 * g.next();
  }
  double best_find = 1e30;
  long found = 0, curved = 0;
  for (int r = 0; r < repeats; ++r) {
    found = curved = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < n_points; ++k) {
      const int e = ifind_triang(pr[k], pz[k], 1);
      found += e != 0;
      curved += e < 0;
    }
    best_find = std::min(best_find, bench::seconds_since(t0) / n_points);
  }

  // The FEM cavity beside the table cavity, for the bunch of cavity_bench.
  const int n = 100000, steps = 10;
  const double h = 1e-3;  // ns
  double check = 0, fem_getem = 1e30, table_getem = 1e30, fem_rz = 1e30;
  set_up_fem_cavity(400, 25);
  cavity_bench::make_bunch(n);
  const int tri20k = femcavity.ntriangle(1), cur20k = femcavity.ncurvelin(1);
  for (int r = 0; r < repeats; ++r) fem_getem = std::min(fem_getem, cavity_bench::getem_call(n, steps, h, check));
  long curved_first = 0;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < n; ++k) {
      const double x = vector.pvec(1, k), y = vector.pvec(2, k), rr = std::sqrt(x * x + y * y);
      double er, ez, bphi;
      bool inside;
      fem_field_rz(rr, vector.pvec(3, k) - 0.45, er, ez, bphi, 1, inside);
      check += er + ez + bphi;
    }
    fem_rz = std::min(fem_rz, bench::seconds_since(t0) / n);
  }
  for (int k = 0; k < n; ++k) {
    const double x = vector.pvec(1, k), y = vector.pvec(2, k);
    curved_first += meets_curved(std::sqrt(x * x + y * y), vector.pvec(3, k) - 0.45, 1);
  }
  cavity_bench::set_up_table_cavity();
  cavity_bench::fill_bunch(n);
  for (int r = 0; r < repeats; ++r)
    table_getem = std::min(table_getem, cavity_bench::getem_call(n, steps, h, check));

  std::printf("fem_field_bench: %d x %d mesh, %d triangles and %d curved elements, minimum of %d repeats\n", nz,
              nr, n_tri, n_cur, repeats);
  std::printf("  settrihash            %8.2f ms  (%ld list entries)\n", best_build * 1e3, entries);
  std::printf("  ifind_triang          %8.2f ns per lookup  (%d bunch points, %ld found, %ld curved)\n",
              best_find * 1e9, n_points, found, curved);
  std::printf("FEM cavity of %d triangles and %d curved elements, %d particles x %d steps x 4 stages:\n", tri20k,
              cur20k, n, steps);
  std::printf("  getem, FEM cavity     %8.2f ns per call\n", fem_getem * 1e9);
  std::printf("  getem, table cavity   %8.2f ns per call  (ratio %.2f)\n", table_getem * 1e9,
              fem_getem / table_getem);
  std::printf("  fem_field_rz          %8.2f ns per call\n", fem_rz * 1e9);
  std::printf("  points meeting a curved element first: %.4f %%  (check %g)\n", 100.0 * curved_first / n, check);
  return 0;
}
