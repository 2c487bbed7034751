// Creation of every array whose size follows from the input, in numbered
// allocation groups.  A caller writes the sizes of a group into block
// `alloc_values` (and the group's count or switch into the owning block),
// then calls alloc(code):
//
//   alloc_values.n_alloc = n_rows + 1;  c_aperture.n_ap = n_tables;
//   alloc(2);                            // aperture tables
//
// A group that exists already is freed first and created anew with the new
// sizes; the particle store (code 19) keeps its storage and contents when its
// shape is unchanged.  The cylindrical groups (8 to 11) and the 3D groups
// (12 to 14) free each other, except that code 15 creates the 3D grid fields
// beside the cylindrical solver for the cylindrical-to-3D transition.
//
// Codes:  1 laser field maps        2 aperture tables     3 cavity field tables
//         4 3D field maps           5 finite-element cavities
//         6 quadrupole profiles     7 solenoid profiles   8 curved cathode
//         9 cylindrical grid and electric field          10 cylindrical magnetic field
//        11 mirror-charge fields   12 3D grid fields     13 FFT solver arrays
//        14 multigrid arrays       15 3D grid fields beside the cylindrical solver
//        19 particle store         20 local-emittance values
//        21 core-emittance work arrays                    22 start status of secondaries
//        23 crossover bookkeeping  24 particle coordinates for the 3D grid
//        25 plasma a0 maps
// Codes 16 to 18 and codes outside 1 to 25 change nothing.  New arrays are
// value-initialised; their owners fill them.  A request that cannot be met
// (or whose byte count overflows) throws std::bad_alloc, which ends the run.
#pragma once

namespace vorix {

void alloc(int code);

}  // namespace vorix
