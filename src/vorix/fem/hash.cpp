// Spatial hash of a finite-element data set: each cell of a 500 x 70 grid
// over the mesh lists the elements overlapping it, ordered by their area in
// the cell, so that a point is located by testing the few candidates of its
// own cell, the likeliest first.
#include "vorix/fem/hash.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "fortio/array.h"
#include "vorix/core/cavity.h"
#include "vorix/core/stop.h"
#include "vorix/fem/overlap.h"
#include "vorix/fem/solver_files.h"
#include "vorix/parallel/screen.h"

namespace vorix {
namespace {

// Cell ranges of the box zmin..zmax, rmin..rmax widened by 1e-05 of its
// lengths; z counted from the mesh's lower bound.
void box_cells(int& izl, int& izm, int& irl, int& irm, double zmin, double zmax, double rmin, double rmax,
               int jf) {
  const Hashsteps& h = hashsteps;
  const double z0 = fem_cavity.fem_zmin(jf);
  const double ez = 1e-05 * (zmax - zmin), er = 1e-05 * (rmax - rmin);
  izl = hash_cell((zmin - ez - z0) / h.hash_dz(jf), hash_nz);
  izm = hash_cell((zmax + ez - z0) / h.hash_dz(jf), hash_nz);
  irl = hash_cell((rmin - er) / h.hash_dr(jf), hash_nr);
  irm = hash_cell((rmax + er) / h.hash_dr(jf), hash_nr);
}

// Calls visit(iz, ir, entry) for every element of data set jf and every cell
// of its range that it overlaps, the cell enlarged by 1e-05 of its lengths on
// every side: the straight triangles by increasing number (entry n), then
// the curved elements (entry -k), each over iz outer, ir inner.
template <class Visit>
void for_each_overlap(int jf, Visit&& visit) {
  const Femcavity& f = femcavity;
  const Hashsteps& h = hashsteps;
  const double z0 = fem_cavity.fem_zmin(jf), dz = h.hash_dz(jf), dr = h.hash_dr(jf);
  const auto cells = [&](int izl, int izm, int irl, int irm, auto&& overlaps, int entry) {
    for (int iz = izl; iz <= izm; ++iz) {
      const double z1 = z0 + ((iz - 1) - 1e-05) * dz, z2 = z1 + (1 + 2e-05) * dz;
      for (int ir = irl; ir <= irm; ++ir) {
        const double r1 = ((ir - 1) - 1e-05) * dr, r2 = r1 + (1 + 2e-05) * dr;
        if (overlaps(z1, z2, r1, r2)) visit(iz, ir, entry);
      }
    }
  };
  int izl, izm, irl, irm;
  for (int n = 1; n <= f.ntriangle(jf); ++n) {
    double zt[3], rt[3];
    tri_corners(n, jf, zt, rt);
    set_ind(izl, izm, irl, irm, zt, rt, jf);
    cells(izl, izm, irl, irm,
          [&](double z1, double z2, double r1, double r2) { return is_cross(z1, z2, r1, r2, zt, rt); }, n);
  }
  for (int k = 1; k <= f.ncurvelin(jf); ++k) {
    set_ind_cur(izl, izm, irl, irm, k, jf);
    cells(izl, izm, irl, irm,
          [&](double z1, double z2, double r1, double r2) { return is_cross_cur(z1, z2, r1, r2, k, jf); },
          -k);
  }
}

// The inverse cell lengths of a mesh without length or radius would be
// infinite, and every point would fall into an edge cell.
void check_extent(int jf) {
  const FemCavity& fc = fem_cavity;
  const double len = fc.fem_zmax(jf) - fc.fem_zmin(jf), rmax = fc.fem_rmax(jf);
  if (len > 0 && rmax > 0) return;
  say("(/,10X,'Finite-element mesh of ',A,' has no extent:',/,"
      "10X,'z from ',1P,E12.4,' m to ',E12.4,' m, largest radius ',E12.4,' m',/,10X,'Program stops',/)",
      fem_solver_file(jf), fc.fem_zmin(jf), fc.fem_zmax(jf), rmax);
  exit_prog();
}

// One contiguous record per straight triangle of data set jf
// (femcavity::tri_pack): the corners for the point location, then for the
// field on it the same differences and determinant that the field on a
// triangle computes from the element tables, and the fit.  The field thus
// reads the record the location has just brought in.
void pack_triangles(int jf) {
  Femcavity& f = femcavity;
  for (int n = 1; n <= f.ntriangle(jf); ++n) {
    double zt[3], rt[3];
    tri_corners(n, jf, zt, rt);
    double* g = &f.tri_pack(1, n, jf);
    for (int i = 0; i < 3; ++i) {
      g[i] = zt[i];
      g[3 + i] = rt[i];
    }
    const double dr2 = rt[1] - rt[0], dz2 = zt[1] - zt[0], dr3 = rt[2] - rt[0], dz3 = zt[2] - zt[0];
    g[6] = dr2;
    g[7] = dz2;
    g[8] = dr3;
    g[9] = dz3;
    g[10] = dr2 * dz3 - dr3 * dz2;
    for (int i = 1; i <= 10; ++i) g[10 + i] = f.fit_triang(n, i, jf);
    for (int i = 21; i < tri_pack_size; ++i) g[i] = 0;
  }
}

// Storage of the triangle records for the element tables as allocated; a new
// allocation repacks every data set, so the others stay searchable.
void pack_storage(int jf) {
  Femcavity& f = femcavity;
  const long n_tri = f.fit_t_zpos.extent(1), n_fem = f.fit_t_zpos.extent(3);
  const bool fits = f.tri_pack.allocated() && f.tri_pack.extent(2) == n_tri && f.tri_pack.extent(3) == n_fem;
  if (fits) {
    pack_triangles(jf);
    return;
  }
  f.tri_pack.deallocate();
  f.tri_pack.allocate(fortio::Bounds{1, tri_pack_size}, fortio::Bounds{1, n_tri}, fortio::Bounds{1, n_fem});
  for (int j = 1; j <= n_fem; ++j)
    if (j == jf || (f.ntriangle(j) > 0 && f.ntriangle(j) <= n_tri)) pack_triangles(j);
}

}  // namespace

void set_ind(int& izl, int& izm, int& irl, int& irm, const double* zt, const double* rt, int jf) {
  box_cells(izl, izm, irl, irm, std::min({zt[0], zt[1], zt[2]}), std::max({zt[0], zt[1], zt[2]}),
            std::min({rt[0], rt[1], rt[2]}), std::max({rt[0], rt[1], rt[2]}), jf);
}

void set_ind_cur(int& izl, int& izm, int& irl, int& irm, int k, int jf) {
  const Femcavity& f = femcavity;
  double cz[4], cr[4], zmin, zmax, rmin, rmax;
  cur_side_cubics(k, jf, cz, cr);
  get_minmax3(zmin, zmax, cz, 0, 1);
  get_minmax3(rmin, rmax, cr, 0, 1);
  const double za = f.fit_c_zpos(k, 2, jf), ra = f.fit_c_rpos(k, 2, jf);
  box_cells(izl, izm, irl, irm, std::min(zmin, za), std::max(zmax, za), std::min(rmin, ra), std::max(rmax, ra),
            jf);
}

void settrihash(int jf) {
  Femcavity& f = femcavity;
  Hashsteps& h = hashsteps;
  const FemCavity& fc = fem_cavity;
  const int n_fem = cavity.n_fem;
  if (!f.myhash.allocated())
    for (auto* a : {&h.hash_dz, &h.hash_dr, &h.hash_dzinv, &h.hash_drinv}) a->allocate(fortio::Bounds{1, n_fem});

  check_extent(jf);
  pack_storage(jf);
  const double len = fc.fem_zmax(jf) - fc.fem_zmin(jf);
  h.hash_dz(jf) = len / hash_nz;
  h.hash_dr(jf) = fc.fem_rmax(jf) / hash_nr;
  h.hash_dzinv(jf) = hash_nz / len;
  h.hash_drinv(jf) = hash_nr / fc.fem_rmax(jf);

  auto& t = f.mytri;
  for (int p = 1; p <= 2; ++p)
    for (int ir = 1; ir <= hash_nr; ++ir)
      for (int iz = 1; iz <= hash_nz; ++iz) t(iz, ir, p, jf) = 0;

  // Count the entries of every cell, then make room for all of them.
  for_each_overlap(jf, [&](int iz, int ir, int) { ++t(iz, ir, 2, jf); });
  long total = 0;
  for (int ir = 1; ir <= hash_nr; ++ir)
    for (int iz = 1; iz <= hash_nz; ++iz) total += t(iz, ir, 2, jf);
  const long rows = f.myhash.allocated() ? f.myhash.extent(1) : 0;
  if (!f.myhash.allocated()) {
    f.myhash.allocate(fortio::Bounds{1, total}, fortio::Bounds{1, n_fem});
  } else if (rows < total) {
    // Grow the storage and keep the lists of the data sets built before.
    fortio::Array<int, 2> swap = std::move(f.myhash);
    f.myhash.allocate(fortio::Bounds{1, total}, fortio::Bounds{1, n_fem});
    for (int j = 1; j <= n_fem; ++j)
      for (long p = 1; p <= rows; ++p) f.myhash(p, j) = swap(p, j);
  }

  // Cell lists one after another, iz outer, ir inner; plane 2 becomes the
  // next free position of each non-empty cell.
  int pos = 1;
  for (int iz = 1; iz <= hash_nz; ++iz)
    for (int ir = 1; ir <= hash_nr; ++ir) {
      const int c = t(iz, ir, 2, jf);
      t(iz, ir, 1, jf) = pos;
      t(iz, ir, 2, jf) = c > 0 ? pos : 0;
      pos += c;
    }
  for_each_overlap(jf, [&](int iz, int ir, int entry) {
    int& next = t(iz, ir, 2, jf);
    if (next == 0) return;
    f.myhash(next, jf) = entry;
    ++next;
  });
  for (int ir = 1; ir <= hash_nr; ++ir)
    for (int iz = 1; iz <= hash_nz; ++iz)
      if (t(iz, ir, 2, jf) > 0) --t(iz, ir, 2, jf);

  // Largest overlap first, each cell by its own bounds.
  for (int iz = 1; iz <= hash_nz; ++iz)
    for (int ir = 1; ir <= hash_nr; ++ir) {
      const int first = t(iz, ir, 1, jf), last = t(iz, ir, 2, jf);
      if (last > 0 && last > first) {
        const double z1 = fc.fem_zmin(jf) + (iz - 1) * h.hash_dz(jf), r1 = (ir - 1) * h.hash_dr(jf);
        sort_hash(z1, z1 + h.hash_dz(jf), r1, r1 + h.hash_dr(jf), first, last, jf);
      }
    }
}

void sort_hash(double z1, double z2, double r1, double r2, int first, int last, int jf) {
  auto& list = femcavity.myhash;
  std::array<double, 1000> s;  // the areas of one cell's list
  int n = 0;
  for (int p = first; p <= last; ++p) {
    const int m = list(p, jf);
    if (m > 0) {
      double zt[3], rt[3];
      tri_corners(m, jf, zt, rt);
      s[n] = cross_area(z1, z2, r1, r2, zt, rt);
    } else {
      s[n] = m < 0 ? cross_area_cur(z1, z2, r1, r2, -m, jf) : 0;
    }
    if (++n == 1000) {
      say_list("Array S it too small");
      exit_prog();
    }
  }
  // Bubble sort by decreasing area; each pass ends before the last exchange
  // of the previous one, and only a strictly larger area moves forward.
  int pairs = n - 1;
  while (pairs > 0) {
    int last_exchange = -1;
    for (int i = 0; i < pairs; ++i)
      if (s[i + 1] > s[i]) {
        std::swap(s[i], s[i + 1]);
        std::swap(list(first + i, jf), list(first + i + 1, jf));
        last_exchange = i;
      }
    if (last_exchange < 0) break;
    pairs = last_exchange;
  }
}

int ifind_triang(double r, double z, int jf) { return find_element(r, z, jf); }

}  // namespace vorix
