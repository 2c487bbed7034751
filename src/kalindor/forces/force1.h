// The projected CSR and wake force: the bunch reduced to a line density along
// the reference path, convolved with the CSR kernel at particle 1's position
// (and a wake table when one is given); every active particle receives the
// longitudinal force at its own position.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "fortio/array.h"
#include "kalindor/core/constants.h"
#include "kalindor/core/explog.h"
#include "kalindor/core/state.h"
#include "kalindor/forces/forces.h"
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
  // What the kernel in rec was computed from: the nine leading slots of the
  // record as force1 filled them, its points (0: no kernel yet) and the
  // curvature table of the reference path.  An evaluation with the same
  // takes the kernel as it stands.
  std::array<double, 9> kernel_from{};
  int kernel_points = 0;
  std::vector<double> kernel_path;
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

// The steps of force1, for a bunch whose particles are spread over
// processes (force1 is these steps in order, with the smoothing and the
// test output).
// What the evaluation takes from particle 1 (its path coordinate, the path
// direction there and its position) and from the reference momentum.
struct Force1Frame {
  double sref = 0, t1 = 1, t2 = 0;  // path coordinate and direction at particle 1
  double gamma = 0, beta = 0;       // of the reference momentum
  double x1 = 0, y1 = 0;            // particle 1's position in the plane
};
// The grid of the line density and the span of the combined kernel.
struct Force1Grid {
  double ctsig = 0, w = 0, h = 0;  // sub-bunch length in c*t, Gaussian width, grid step
  int ng1 = 0, ng2 = 0, nsam = 0;  // first and last grid index, points
  int kmin = 0, kmax = 0;          // span of the combined kernel
};
// The frame of particle 1 of (xph, iph); false with err 1 and the message
// when the reference momentum is not positive.
bool force1_frame(const fortio::Array<double, 2>& xph, const fortio::Array<int, 2>& iph, Force1Frame& fr, int& err);
// The frame alone, whatever the reference momentum.
void force1_place(const fortio::Array<double, 2>& xph, const fortio::Array<int, 2>& iph, Force1Frame& fr);
// The c*t coordinates and weights of particles 1..n of xph into forces(1:3, i)
// (c*t, weight of a field source, c*t) and their extremes; holds_first: xph's
// first record is particle 1 of the bunch (its coordinate is 0 exactly, and
// it starts the extremes); otherwise they start at +-infinity.
void force1_coordinates(const fortio::Array<double, 2>& xph, int n, bool holds_first,
                        const fortio::Array<int, 1>& source, const Force1Frame& fr, fortio::Array<double, 2>& forces,
                        double& ctmin, double& ctmax);
// force1_coordinates of the whole bunch (xph's first record particle 1),
// with each field source's terms of the rms sums of rmssiz (frame rf) added
// onto sums in particle order, in the same pass.
void force1_coordinates_rms(const fortio::Array<double, 2>& xph, int n, const fortio::Array<int, 1>& source,
                            const Force1Frame& fr, fortio::Array<double, 2>& forces, double& ctmin, double& ctmax,
                            const RmsFrame& rf, double* sums);
// force1_coordinates with each field source's terms of the rms sums of
// rmssiz (frame rf) written in the same pass to terms, rms_sums values per
// source in particle order, for sums that go on elsewhere; the number of
// sources written.
int force1_coordinates_terms(const fortio::Array<double, 2>& xph, int n, bool holds_first,
                             const fortio::Array<int, 1>& source, const Force1Frame& fr,
                             fortio::Array<double, 2>& forces, double& ctmin, double& ctmax, const RmsFrame& rf,
                             double* terms);
// The projected evaluation of forcei: frcsub's sub-bunch dimensions at c*t
// time, then force1, with the bunch's rms sizes formed in the pass of the
// c*t coordinates where frcsub would take them from the bunch; the same
// values and messages as frcsub and then force1.
void force1_sized(fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double time,
                  fortio::Array<double, 2>& forces, int& err);
// The grid for a sub-bunch length over the extremes, which it moves onto
// grid points; false with err 1 and the message when it exceeds nsamax.
bool force1_grid(double sigma_long, double beta, double& ctmin, double& ctmax, Force1Grid& g, int& err);
// The kernel at particle 1 for the grid into prjfrc.rec (kept as it stands
// when its inputs are those it was made from), its points nf1..nf2; false
// (nothing made) when they exceed nsamax.  force1_field makes it first, so
// that an evaluation may make it ahead, while it waits for the density.
bool force1_kernel(const Force1Frame& fr, const Force1Grid& grid, int& nf1, int& nf2);
// The kernel at particle 1, combined with the wake, convolved with the
// line density dens into prjfrc.field (grid points ng1..ng2); sets kmin and
// kmax; false with err 1 and the message when an array exceeds nsamax.
bool force1_field(const Force1Frame& fr, Force1Grid& grid, const double* dens, int& err);
// The force at active particles 1..n from their c*t in forces(1, i), linear
// between the grid values e; forces(2:3, i) = 0.
void force1_interpolate(fortio::Array<double, 2>& forces, int n, const fortio::Array<int, 1>& active,
                        const Force1Grid& g, const double* e);

// The line density (A) on the grid points 1..nsam (dens[j - 1]) at c*t
// (ng1 + j - 1) h of the field-source particles (work(2, i) their charge,
// work(3, i) their c*t): a Gaussian of rms w per particle, cut at 25 cells
// either side of its nearest point.  The Gaussian at cell offset k from the
// nearest point is expanded in the particle's distance d from that point,
// so that each particle adds 16 powers of d to its point's moments and the
// moments are spread once per grid point; the values agree with the direct
// sum of exponentials to a few units of rounding of the peak density.
void lindep(const fortio::Array<double, 2>& work, int npart, int ng1, double h, double w, int nsam, double* dens);

// The pieces of lindep, for a bunch whose particles are spread over
// processes: the terms of each particle, their adds onto the moments and
// the direct sums in particle order, and the spread of the moments onto the
// grid.  lindep is lindep_clear, lindep_add over all particles and
// lindep_spread, so that the same adds in the same order give the same bits.
inline constexpr int dep_cut = 25;    // cells of the deposit either side of the nearest point (5 w / h)
inline constexpr int dep_terms = 16;  // powers of the distance from the nearest point
inline constexpr int lindep_term_size = 3;  // a particle's row, distance and weight

struct LindepGrid {
  double x0 = 0;    // c*t of grid point 0
  double h = 0;     // grid step
  double w = 0;     // rms width of a particle's Gaussian
  double norm = 0;  // c / (w sqrt(2 pi)): charge to current of the Gaussian's peak
  int nsam = 0;     // grid points
};
inline LindepGrid lindep_grid(int ng1, double h, double w, int nsam) {
  return {ng1 * h, h, w, clight / (w * 2.5066282746310002), nsam};
}

// The nearest integer, halves away from 0, as lround gives it, without the
// library call (|x| well below 2^31).
inline int nint_exact(double x) {
  const double t = std::trunc(x);
  const double f = x - t;  // exact
  return static_cast<int>(t) + (f >= 0.5 ? 1 : (f <= -0.5 ? -1 : 0));
}

// The deposit of particle i of work (charge work(2, i), c*t work(3, i)) as
// lindep_term_size values: its moment row (j0 + dep_cut - 1 of its nearest
// point j0), its distance d from j0 and q norm; or -1, its grid coordinate
// and q norm where d is within rounding of a half (then x - 25 or x + 25 may
// round onto the other side of it, and the particle's own window is summed
// directly).  false for a particle that deposits nothing (no charge, window
// off the grid).
inline bool lindep_term(const fortio::Array<double, 2>& work, int i, const LindepGrid& g, double* term) {
  const double q = work(2, i);
  if (q == 0) return false;  // no field source
  const double x = (work(3, i) - g.x0) / g.h + 1;
  const int j0 = nint_exact(x);
  if (j0 < 1 - dep_cut || j0 > g.nsam + dep_cut) return false;
  const double d = x - j0;
  const bool direct = std::fabs(d) > 0.5 - 1e-9;
  term[0] = direct ? -1.0 : j0 + dep_cut - 1;
  term[1] = direct ? x : d;
  term[2] = q * g.norm;
  return true;
}

// Adds one particle's deposit: the powers q norm d^n, n = 0..15, onto its
// row of the moments mom (16 per row), or its direct sum onto dens.
inline void lindep_add_term(const double* term, const LindepGrid& g, double* dens, double* mom) {
  if (term[0] < 0) {
    const double x = term[1], qa = term[2];
    const int j1 = std::max(1, static_cast<int>(std::lround(x - dep_cut)));
    const int j2 = std::min(g.nsam, static_cast<int>(std::lround(x + dep_cut)));
    for (int j = j1; j <= j2; ++j) {
      const double u = g.h * (x - j) / g.w;
      dens[j - 1] += qa * explog::exp(-0.5 * u * u);
    }
    return;
  }
  // The powers by squarings, so that their products do not wait on one
  // another: p0..3 = qa (1, d, d^2, d d^2), p4..7 = p0..3 d^4, p8..15 =
  // p0..7 d^8, in pairs in vector registers (each product and sum as its
  // own operation, as one at a time).
  using Two = double __attribute__((vector_size(2 * sizeof(double))));
  const double d = term[1];
  const double d2 = d * d, d4 = d2 * d2, d8 = d4 * d4;
  const double p0 = term[2], p1 = p0 * d;
  const Two a = {p0, p1};
  const Two b = a * d2;
  const Two p[8] = {a, b, a * d4, b * d4, a * d8, b * d8, (a * d4) * d8, (b * d4) * d8};
  double* m = mom + static_cast<std::size_t>(term[0]) * dep_terms;
  for (int k = 0; k < 8; ++k) {
    Two v;
    std::memcpy(&v, m + 2 * k, sizeof v);
    v += p[k];
    std::memcpy(m + 2 * k, &v, sizeof v);
  }
}

// The Gaussian's expansion coefficients per cell offset, 51 x 16 values.
void lindep_spread_coefficients(double h, double w, double* cf);
// Clears the density dens[0..nsam) and the moments, (nsam + 50) rows of 16.
void lindep_clear(int nsam, double* dens, double* mom);
// The deposits of particles first..last of work, in their order.
void lindep_add(const fortio::Array<double, 2>& work, int first, int last, const LindepGrid& g, double* dens,
                double* mom);
// The deposits of particles first..last as terms (lindep_term_size values
// each, in particle order); returns their number.
int lindep_terms(const fortio::Array<double, 2>& work, int first, int last, const LindepGrid& g, double* terms);
// Adds m terms of lindep_terms in their order.
void lindep_add_terms(const double* terms, int m, const LindepGrid& g, double* dens, double* mom);
// Adds onto each grid point of dens the moments of the 51 points around it.
void lindep_spread(int nsam, const double* cf, const double* mom, double* dens);

// Smoothing of the particles' c*t positions (entries 3 of work(1:3, 1:n),
// weights in entries 2) by a running mean over par2 sorted neighbours when
// par1 is on; only for equal non-zero weights.
void smolin(fortio::Array<double, 2>& work, int n, double par1, double par2);
// The centred mean of sorted position k over a half-width that shrinks
// towards the ends; cum(0..n) the cumulative sums.
void cumdif(const double* cum, int n, int k, double w, double& average);

}  // namespace kalindor
