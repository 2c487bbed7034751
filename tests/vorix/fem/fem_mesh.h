// Finite-element data sets built in memory for the tests of the mesh
// geometry, the hash and the point location: straight triangles and curved
// boundary elements written into the element tables of data set jf, the
// mesh extent computed from corners and curved sides.
#pragma once

#include <algorithm>
#include <string>

#include "fem_files.h"
#include "vorix/core/alloc_values.h"
#include "vorix/core/cavity.h"
#include "vorix/core/femcavity.h"
#include "vorix/deck/alloc.h"
#include "vorix/fem/overlap.h"

namespace vorix::test {

// Allocates n_fem data sets for at most n_tri triangles and n_cur curved
// elements each, the cavities 1..n_fem being FEM.1 .. FEM.<n_fem>.
inline void fem_alloc(int n_fem, int n_tri, int n_cur) {
  cavity.n_fem = n_fem;
  for (int ic = 1; ic <= n_fem; ++ic) {
    cavity.l_fem(ic) = true;
    cavity.fem_index(ic) = ic;
    cavity.file_efield(ic) = ("FEM." + std::to_string(ic)) + std::string(140, ' ');
  }
  alloc_values.n_tri = n_tri;
  alloc_values.n_cur = n_cur;
  alloc(5);
}

// Writes the mesh into data set jf and sets its extent (smallest and largest
// z and largest r over corners and curved sides).
inline void fem_store(int jf, const FemMesh& m) {
  Femcavity& f = femcavity;
  f.ntriangle(jf) = static_cast<int>(m.tri.size());
  f.ncurvelin(jf) = static_cast<int>(m.cur.size());
  double zmin = 1000, zmax = 0, rmax = 0;
  for (std::size_t n = 0; n < m.tri.size(); ++n)
    for (int c = 0; c < 3; ++c) {
      f.fit_t_zpos(n + 1, c + 1, jf) = m.tri[n].z[c];
      f.fit_t_rpos(n + 1, c + 1, jf) = m.tri[n].r[c];
      zmin = std::min(zmin, m.tri[n].z[c]);
      zmax = std::max(zmax, m.tri[n].z[c]);
      rmax = std::max(rmax, m.tri[n].r[c]);
    }
  for (std::size_t k = 0; k < m.cur.size(); ++k) {
    for (int c = 0; c < 3; ++c) {
      f.fit_c_zpos(k + 1, c + 1, jf) = m.cur[k].z[c];
      f.fit_c_rpos(k + 1, c + 1, jf) = m.cur[k].r[c];
    }
    for (int c = 0; c < 4; ++c) f.curvboun(k + 1, c + 1, jf) = m.cur[k].cb[c];
    double cz[4], cr[4], lo, hi;
    cur_side_cubics(static_cast<int>(k + 1), jf, cz, cr);
    get_minmax3(lo, hi, cz, 0, 1);
    zmin = std::min({zmin, lo, m.cur[k].z[1]});
    zmax = std::max({zmax, hi, m.cur[k].z[1]});
    get_minmax3(lo, hi, cr, 0, 1);
    rmax = std::max({rmax, hi, m.cur[k].r[1]});
  }
  fem_cavity.fem_zmin(jf) = zmin;
  fem_cavity.fem_zmax(jf) = zmax;
  fem_cavity.fem_rmax(jf) = rmax;
}

}  // namespace vorix::test
