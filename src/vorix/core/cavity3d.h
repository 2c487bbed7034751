// Data module `cavity3d`: the 3D field maps of the cavities (alloc code 4),
// M = m_maf maps, grids of at most n_mafx by n_mafy by n_mafz points.
#pragma once

#include <vector>

#include "fortio/array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Cavity3d {
  int m_maf = 0;  // distinct 3D field maps
  // Electric maps: last cells found, grid sizes and coordinates, fields and
  // their sine and cosine parts.
  fortio::Array<int, 1> exi_oldx, exi_oldy, exi_oldz, eyi_oldx, eyi_oldy, eyi_oldz, ezi_oldx,
      ezi_oldy, ezi_oldz;                                       // (1:M)
  fortio::Array<int, 1> eq3dnx, eq3dny, eq3dnz;                 // equidistant map sizes (1:M)
  fortio::Array<double, 2> eq3dxyz;                             // (1:n_mafxyz, 1:M)
  fortio::Array<int, 1> maf3exnx, maf3exny, maf3exnz, maf3eynx, maf3eyny, maf3eynz, maf3eznx,
      maf3ezny, maf3eznz;                                       // (1:M)
  fortio::Array<double, 2> maf3xyzex, maf3xyzey, maf3xyzez;     // (1:n_mafxyz, 1:M)
  fortio::Array<double, 4> exfld, eyfld, ezfld, exsifld, excofld, eysifld, eycofld, ezsifld,
      ezcofld;                                                  // (1:n_mafx, 1:n_mafy, 1:n_mafz, 1:M)
  fortio::Array<bool, 1> lesi, leco, lbsi, lbco;                // sine and cosine parts present (1:M)
  // Magnetic maps, as the electric ones.
  fortio::Array<int, 1> bxi_oldx, bxi_oldy, bxi_oldz, byi_oldx, byi_oldy, byi_oldz, bzi_oldx,
      bzi_oldy, bzi_oldz;
  fortio::Array<int, 1> maf3bxnx, maf3bxny, maf3bxnz, maf3bynx, maf3byny, maf3bynz, maf3bznx,
      maf3bzny, maf3bznz;
  fortio::Array<double, 2> maf3xyzbx, maf3xyzby, maf3xyzbz;
  fortio::Array<double, 4> bxfld, byfld, bzfld, bxsifld, bxcofld, bysifld, bycofld, bzsifld,
      bzcofld;
  // The fields of an RF map whose component grids are one (the same nodes to
  // the bit): the six values of a node side by side, nodes x fastest, so that
  // the eight nodes of a cell are read together; built when the map is read,
  // empty (for map j, entry j - 1) while its grids differ.
  std::vector<std::vector<double>> nodes6;
};
VORIX_BLOCK(Cavity3d, cavity3d)

}  // namespace vorix
