// The lattice: a chain of field boundaries along the reference path, the
// field regions between them and the private data of their elements.
//
// Boundary k (1..maxlat) is a line in the bending plane that the reference
// path crosses; region k lies between boundaries k-1 and k (region 1 before
// the first boundary, region n+1 after the last one).  Record k of the
// boundary table holds
//   1-2  X, Y   of the path point on the boundary       (m)
//   3-4  tx, ty unit tangent of the path there
//   5-6  nx, ny unit normal of the boundary line
//   7    s      path coordinate                          (m)
//   8    r      signed radius of the region ending at k  (m; > 0 clockwise, 0 straight)
// Record k of the element table holds
//   1    kind   1: boundary of a dipole, quadrupole or multipole block;
//               0: thin_quadrupole or discrete_free
//   2    code   kind 1: 1 when the region ending here has private data;
//               kind 0: 1 for a thin element with a transfer matrix, else the
//               discrete_free element's own type
//   3    end index in ila of the data of the region ending here
//   4    end index in rla of the data of the region ending here
// (the data of region k start after the end indices of boundary k-1).
#pragma once

#include <array>
#include <string>

#include "fortio/array.h"
#include "kalindor/core/state.h"

namespace kalindor {

inline constexpr int maxlat = 100;   // field boundaries
inline constexpr int rlalen = 1000;  // private reals
inline constexpr int ilalen = 1000;  // private integers

struct Latcom {
  fortio::Array<double, 2> fbd{{1, 8}, {1, maxlat}};  // boundary table
  fortio::Array<double, 2> fbs{{1, 8},
                               {1, maxlat}};   // segment table: boundary records where the curvature changes
  fortio::Array<double, 1> rla{{1, rlalen}};   // private reals of the elements
  fortio::Array<double, 1> ctfb{{1, maxlat}};  // c*t at which particle 1 crosses each boundary
  fortio::Array<double, 2> crv{{1, 2},
                               {1, maxlat}};       // curvature table: from path coordinate s the radius is r
  fortio::Array<int, 2> elm{{1, 4}, {1, maxlat}};  // element table
  fortio::Array<int, 1> ila{{1, ilalen}};          // private integers of the elements
  int nfb = 0;                                     // number of boundaries
  int nseg = 0;                                    // number of curvature segments
  int nila = 0;                                    // used ila entries
  int nrla = 0;                                    // used rla entries
  bool lvalid = false;                  // the particles have been placed in the regions of this lattice
  std::array<bool, maxlat + 1> duty{};  // duty flags, index 1..maxlat
};
KALINDOR_BLOCK(Latcom, latcom)

struct Latnam {
  std::array<std::string, maxlat + 1> marker{};  // marker names, index 1..maxlat ("undefined" when not given)
};
KALINDOR_BLOCK(Latnam, latnam)

}  // namespace kalindor
