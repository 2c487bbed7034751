// Finite-element cavity fields: the reader of the eigenmode solver's output
// and the field of a stored mode at a point (r, z) of the solver's frame.
#pragma once

#include <functional>
#include <string>

namespace vorix {

// Loads the solver output "FEMOUT." and "COEFDAT." followed by the field
// number fem_num, selects eigenmode `mode` into data set jf (mesh, fits,
// fem_enorm, fem_zmin, fem_zmax, fem_rmax) and returns the mode frequency
// freq [MHz].
void read_fem(std::string& fem_num, int mode, int jf, double& freq);

// Field of data set jf at radius r and z relative to the cavity position:
// er, ez divided by fem_enorm(jf), bphi times fem_bnorm(jf); inside tells
// whether the point lies in the mesh (outside all three are 0).
void fem_field_rz(double r, double z, double& er, double& ez, double& bphi, int jf, bool& inside);

// Test hook until the solver reader lands: `load` stands in for read_fem
// (it fills fem_zmin, fem_zmax, fem_rmax and fem_enorm of jf and sets freq),
// `field` for the mesh field in solver values (before the normalisations).
struct FemStandIn {
  std::function<void(int jf, int mode, double& freq)> load;
  std::function<void(double r, double z, double& er, double& ez, double& bphi, bool& inside)> field;
};
inline FemStandIn fem_stand_in;

}  // namespace vorix
