// Timed driver of the finite-element cavity fields: a structured mesh over
// z = 0 to 0.1 m, r = 0 to 0.02 m of nz x nr rectangles cut into two
// triangles each, the wall row as curved elements whose sides bulge by
// 20 um.  Reports
//  - the hash build (settrihash) of the mesh, 10^5 elements by default;
//  - ns per point location (ifind_triang) for the points of a bunch in
//    storage order: Gaussian, sigma_r 1 mm about the axis, sigma_z 1 mm
//    about the middle of the mesh.
// Each figure is the minimum of several repeats.  nz and nr can be given:
// fem_field_bench 1000 50.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_bunch.h"
#include "vorix/core/alloc_values.h"
#include "vorix/core/cavity.h"
#include "vorix/core/femcavity.h"
#include "vorix/core/state.h"
#include "vorix/deck/alloc.h"
#include "vorix/fem/hash.h"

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

  std::printf("fem_field_bench: %d x %d mesh, %d triangles and %d curved elements, minimum of %d repeats\n", nz,
              nr, femcavity.ntriangle(1), femcavity.ncurvelin(1), repeats);
  std::printf("  settrihash            %8.2f ms  (%ld list entries)\n", best_build * 1e3,
              femcavity.myhash.extent(1));
  std::printf("  ifind_triang          %8.2f ns per lookup  (%d bunch points, %ld found, %ld curved)\n",
              best_find * 1e9, n_points, found, curved);
  return 0;
}
