// The projected CSR and wake force: the bunch reduced to a line density along
// the reference path, convolved with the CSR kernel at particle 1's position
// (and a wake table when one is given); every active particle receives the
// longitudinal force at its own position.
#pragma once

#include <vector>

#include "fortio/array.h"
#include "kalindor/driver/state.h"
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
};
KALINDOR_BLOCK(Prjfrc, prjfrc)

// One evaluation of the projected force on the bunch: forces(1, i) the
// longitudinal field (V/m times 1.957047868709806e-06) for active particles,
// 0 otherwise; forces(2:3, i) = 0.  err 1 with "error in force1" when a grid
// exceeds its capacity, the reference momentum is not positive or a test
// file fails.
void force1(fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, fortio::Array<double, 2>& forces,
            int& err);

// Smoothing of the particles' c*t positions (entries 3 of work(1:3, 1:n),
// weights in entries 2) by a running mean over par2 sorted neighbours when
// par1 is on; only for equal non-zero weights.
void smolin(fortio::Array<double, 2>& work, int n, double par1, double par2);
// The centred mean of sorted position k over a half-width that shrinks
// towards the ends; cum(0..n) the cumulative sums.
void cumdif(const double* cum, int n, int k, double w, double& average);

}  // namespace kalindor
