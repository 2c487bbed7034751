// The projected CSR and wake force: the bunch reduced to a line density along
// the reference path, convolved with the CSR kernel at particle 1's position
// (and a wake table when one is given); every active particle receives the
// longitudinal force at its own position.
#pragma once

#include <vector>

#include "fortio/array.h"
#include "kalindor/core/state.h"
#include "kalindor/forces/projected.h"

namespace kalindor {

inline constexpr int nsamax = 50000;  // points of the line density, kernel, wake and field arrays

// The work arrays of force1, kept for the whole run and rebuilt at every
// evaluation.  The sort scratch of the smoothing grows with the bunch.
struct Prjfrc {
  std::vector<double> rec = std::vector<double>(prjrec_length(nsamax));  // the kernel record
  std::vector<double> dens = std::vector<double>(nsamax);      // line density (A) on the grid
  std::vector<double> comb = std::vector<double>(nsamax);      // combined kernel K
  std::vector<double> gauss = std::vector<double>(nsamax);     // Gaussian of the wake smoothing
  std::vector<double> wsmooth = std::vector<double>(nsamax);   // decimated smoothed wake
  std::vector<double> wgrid = std::vector<double>(2 * nsamax); // wake resampled on the bunch grid
  std::vector<double> field = std::vector<double>(nsamax);     // field on the grid
  std::vector<double> keys, carried, cum;                      // smoothing scratch
  // Charge moments of the deposit per nearest grid point, and the
  // Gaussian's expansion coefficients per cell offset.
  std::vector<double> moments = std::vector<double>(static_cast<std::size_t>(nsamax + 2 * 25) * 16);
  std::vector<double> spread = std::vector<double>(51 * 16);
};
KALINDOR_BLOCK(Prjfrc, prjfrc)

// The path coordinate sref of particle 1 and the path direction (t1, t2)
// there, from the field boundaries next to it and its region.
void reference_position(const fortio::Array<double, 2>& xph, const fortio::Array<int, 2>& iph, double& sref,
                        double& t1, double& t2);

// One evaluation of the projected force on the bunch: forces(1, i) the
// longitudinal field (V/m times 1.957047868709806e-06) for active particles,
// 0 otherwise; forces(2:3, i) = 0.  err 1 with "error in force1" when a grid
// exceeds its capacity, the reference momentum is not positive or a test
// file fails.
void force1(fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, fortio::Array<double, 2>& forces,
            int& err);

// The line density (A) on the grid points 1..nsam (dens[j - 1]) at c*t
// (ng1 + j - 1) h of the field-source particles (work(2, i) their charge,
// work(3, i) their c*t): a Gaussian of rms w per particle, cut at 25 cells
// either side of its nearest point.  The Gaussian at cell offset k from the
// nearest point is expanded in the particle's distance d from that point,
// so that each particle adds 16 powers of d to its point's moments and the
// moments are spread once per grid point; the values agree with the direct
// sum of exponentials to a few units of rounding of the peak density.
void lindep(const fortio::Array<double, 2>& work, int npart, int ng1, double h, double w, int nsam, double* dens);

// Smoothing of the particles' c*t positions (entries 3 of work(1:3, 1:n),
// weights in entries 2) by a running mean over par2 sorted neighbours when
// par1 is on; only for equal non-zero weights.
void smolin(fortio::Array<double, 2>& work, int n, double par1, double par2);
// The centred mean of sorted position k over a half-width that shrinks
// towards the ends; cum(0..n) the cumulative sums.
void cumdif(const double* cum, int n, int k, double w, double& average);

}  // namespace kalindor
