// Data module `femcavity` and block `fem_cavity`: the finite-element cavity
// data sets, one per finite-element cavity (F = n_fem), with at most n_tri
// straight triangles and n_cur curved elements each (alloc code 5).
#pragma once

#include "fortio/array.h"
#include "vorix/core/state.h"

namespace vorix {

inline constexpr int tri_pack_size = 24;  // doubles per triangle record of tri_pack

struct Femcavity {
  fortio::Array<int, 1> ntriangle, ncurvelin, nmetal;       // element counts (1:F)
  fortio::Array<double, 3> curvboun;                        // curved-side coefficients (1:n_cur, 1:4, 1:F)
  fortio::Array<double, 3> fit_triang;                      // fit coefficients (1:n_tri, 1:10, 1:F)
  fortio::Array<double, 3> fit_curves;                      // (1:n_cur, 1:10, 1:F)
  fortio::Array<double, 3> fit_t_rpos, fit_t_zpos;          // triangle corners (1:n_tri, 1:3, 1:F)
  fortio::Array<double, 3> fit_c_rpos, fit_c_zpos;          // curved-element corners (1:n_cur, 1:3, 1:F)
  fortio::Array<int, 4> mytri;                              // hash cells (1:500, 1:70, 1:2, 1:F)
  fortio::Array<int, 2> myhash;                             // element lists of the hash cells
  // Copies made with the hash, one contiguous record of tri_pack_size per
  // straight triangle, so that the point location and then the field read
  // one record: tri_pack(1:24, n, jf) = z1, z2, z3, r1, r2, r3 of triangle
  // n, r2 - r1, z2 - z1, r3 - r1, z3 - z1, the determinant
  // (r2 - r1)(z3 - z1) - (r3 - r1)(z2 - z1), the ten fit coefficients, then
  // 0 (1:n_tri of the allocation, 1:F).
  fortio::Array<double, 3> tri_pack;
  fortio::Array<double, 1> fem_enorm, fem_bnorm;            // normalisations (1:F)
};
VORIX_BLOCK(Femcavity, femcavity)

struct FemCavity {
  fortio::Array<double, 1> fem_zmin;  // smallest z of the mesh, relative to the cavity position (1:F) [m]
  fortio::Array<double, 1> fem_zmax;  // largest z of the mesh [m]
  fortio::Array<double, 1> fem_rmax;  // largest radius of the mesh [m]
};
VORIX_BLOCK(FemCavity, fem_cavity)

}  // namespace vorix
