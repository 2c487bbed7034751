// Spatial hash of the elements of a finite-element data set and the point
// location through it.  The grid has 500 cells along z, from fem_zmin to
// fem_zmax, and 70 along r, from the axis to fem_rmax; cell (iz, ir) covers
// fem_zmin + (iz - 1) hash_dz <= z <= fem_zmin + iz hash_dz and
// (ir - 1) hash_dr <= r <= ir hash_dr.  Each cell lists the straight
// triangles (n > 0) and curved elements (-k < 0) that overlap it, largest
// overlap first, in one column of femcavity::myhash.
#pragma once

#include "vorix/core/femcavity.h"
#include "vorix/core/hashsteps.h"
#include "vorix/fem/dsnleq.h"
#include "vorix/fem/overlap.h"

namespace vorix {

inline constexpr int hash_nz = 500;  // cells along z
inline constexpr int hash_nr = 70;   // cells along r

// Cell index 1..n of the offset t in cell lengths: the integer part plus 1,
// below 0 the first cell, from n on the last.
inline int hash_cell(double t, int n) {
  if (!(t >= 0)) return 1;
  if (t >= n) return n;
  return static_cast<int>(t) + 1;
}

// Corners of straight triangle n of data set jf: zt(1..3), rt(1..3).
inline void tri_corners(int n, int jf, double* zt, double* rt) {
  const Femcavity& f = femcavity;
  for (int c = 0; c < 3; ++c) {
    zt[c] = f.fit_t_zpos(n, c + 1, jf);
    rt[c] = f.fit_t_rpos(n, c + 1, jf);
  }
}

// Cell ranges izl..izm and irl..irm covered by the bounding box, widened by
// 1e-05 of its own lengths, of the triangle with corners zt, rt.
void set_ind(int& izl, int& izm, int& irl, int& irm, const double* zt, const double* rt, int jf);

// The same for curved element k, whose box holds its apex and the extremes
// of its curved side.
void set_ind_cur(int& izl, int& izm, int& irl, int& irm, int k, int jf);

// Builds the hash of data set jf from its element tables and mesh bounds;
// the hashes of the other data sets stay as they are.
void settrihash(int jf);

// Orders the entries first..last of column jf by decreasing area inside the
// cell z1 <= z <= z2, r1 <= r <= r2 (equal areas keep their order).
void sort_hash(double z1, double z2, double r1, double r2, int first, int last, int jf);

// The element of data set jf that holds (r, z): n > 0 straight triangle n,
// -k curved element k, 0 none listed in the point's cell.
int ifind_triang(double r, double z, int jf);

// The search of ifind_triang, inline for the field evaluation: the point's
// cell by two multiplications, then its candidates in list order, the first
// that holds the point winning.
inline int find_element(double r, double z, int jf) {
  const Femcavity& f = femcavity;
  const Hashsteps& h = hashsteps;
  const int iz = hash_cell((z - fem_cavity.fem_zmin(jf)) * h.hash_dzinv(jf), hash_nz);
  const int ir = hash_cell(r * h.hash_drinv(jf), hash_nr);
  const int last = f.mytri(iz, ir, 2, jf);
  if (last <= 0) return 0;
  // Triangle m's corners z1 z2 z3 r1 r2 r3 at the start of its record.
  const double* tc = f.tri_pack.data() + tri_pack_size * (f.tri_pack.extent(2) * (jf - 1) - 1);
  const int* list = &f.myhash(1, jf) - 1;
  for (int p = f.mytri(iz, ir, 1, jf); p <= last; ++p) {
    const int m = list[p];
    if (m > 0) {
      const double* c = tc + static_cast<long>(tri_pack_size) * m;
      if (in_tr(z, r, c, c + 3)) return m;
    } else if (m < 0 && in_curved(-m, r, z, jf) > 0) {
      return m;
    }
  }
  return 0;
}

}  // namespace vorix
