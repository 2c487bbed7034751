// The cylindrical space-charge field of the bunch, computed anew.
#pragma once

namespace vorix {

// Builds the ring grid that moves with the bunch and computes its field:
// the bunch extent in r about the bunch axis and in z about the mean z (from
// the cathode while particles wait for emission), the rings and longitudinal
// cells, the charge binning (per particle class in the multi-class mode,
// "MELANGE"), the field of each pass, the final field stage and the
// reference values for reuse.  Fewer than 6 active particles, no bunch
// length or no radial extent leave the stored field as it is and set
// l_few_part (no field this step).
void setup_field();

// Gamma and beta*gamma along z of the particles binned in one pass.
struct PassMomenta {
  double gam = 1, bgz = 0;
};

// Charge binning of pass `pass` into the ring grid that setup_field built
// (rings, cells and the squared radii spch.rad2): outside the multi-class
// mode every active particle, in it status 3 and 5 in pass 1 and 3 pass + 1
// in later passes.  Fills spch.s_charge and recomputes the bunch charge,
// gam_mean and beta_mean of emitt from the binned particles.
PassMomenta bin_charge(int pass);
// The same with the largest |charge| of this process's particles (all of
// them, whatever their status) already known: setup_field takes it while
// it reads the particles for the extent.
PassMomenta bin_charge(int pass, double q_max);

}  // namespace vorix
