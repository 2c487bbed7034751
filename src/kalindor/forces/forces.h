// The "forces" layer, the force dispatch and the rms sizes of the bunch.
//
// A force array holds 3 doubles per particle, forces(1:3, i): along the
// particle's direction of motion, across it in the bending plane, vertical;
// each a field in V/m times 1.957047868709806e-06 (momentum change in units
// of m_e c per metre of c*t).
#pragma once

#include <array>

#include "fortio/array.h"
#include "fortio/fixed_array.h"
#include "kalindor/core/state.h"
#include "kalindor/core/trkcom.h"

namespace kalindor {

inline constexpr int narcsr = 50000;  // wake values

// Force method codes.
enum FrcMethod : int {
  frc_none = 0,
  frc_projected = 1,
  frc_csr_p_to_p = 2,
  frc_csr_p_to_m = 3,
  frc_csr_g_to_p = 4,
  frc_csr_g_to_m = 5
};

// The forces layer's values, sigma and wake tables, the method and its
// counters; sent to the slaves with the rest of the state.
struct Frccom {
  double sigma_long = 0;     // longitudinal sub-bunch size (m), the value in use after frcsub
  double sigma_rad = 0;      // horizontal-transverse sub-bunch size
  double sigma_vert = 0;     // vertical sub-bunch size
  double relative_long = 0;  // factor of sigma_long = "relative"
  double relative_vert = 0;  // factor of sigma_vert = "relative"
  double rintmi = 0;         // the field library's "rintmi"
  double sbox = 0;           // longitudinal size factor of the sub-bunch boxes
  double rbox = 0;           // transverse size factor of the sub-bunch boxes
  double shield = 0;         // distance of the shielding plates (0: no shielding)
  double shield_max = 0;     // largest image-charge distance considered
  fortio::FixedArray<double, 1, 4, 1, matist> sigtab{};  // sigma file rows (1:4, row): c*t, sigma_long, sigma_rad, sigma_vert
  double par1 = 0, par2 = 0, par3 = 0, par4 = 0, par5 = 0;  // free parameters
  double sigwak = 0;         // rms length of the bunch the wake table was computed for
  double stpwak = 0;         // step of the wake table in c*t
  fortio::FixedArray<double, 1, narcsr> wakdat{};  // wake values from grid index n1wak on
  int frctyp = frc_none;     // force method
  int frcshp = 2;            // sub-bunch shape: 2 sphere, 3 ellipsoid
  int nsigtb = 0;            // rows of sigtab
  std::array<int, 5> frccnt{};  // force evaluations per method 1..5 (index 0..4)
  int n1wak = 0, n2wak = 0;  // first and last grid index of the wake table
  bool lrlong = false;       // sigma_long is relative_long times the rms length
  bool lrrad = false;        // sigma_rad follows sigma_long
  bool lrvert = false;       // sigma_vert is relative_vert times the rms height
  bool ltest = false;        // test output of the force methods
  bool lsigtb = false;       // sigtab has been read
  bool lflong = false, lfrad = false, lfvert = false;  // the sizes come from sigtab
  bool loldms = false;       // use_old_mesh
  bool lwake = false;        // a wake file has been read
};
KALINDOR_BLOCK(Frccom, frccom)

// Force method none, force counters and free parameters cleared.
void frcini(int& err);
// Reader of the layer "forces".
void force(int& err);

// One force evaluation of the bunch (xph, iph) at c*t time with the given
// method, on the master: the evaluation is counted per method, the
// sub-bunch dimensions set (frcsub), then the projected method runs here and
// the sub-bunch methods on every process (frcims); none gives zero forces.
void forcei(int method, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double time,
            fortio::Array<double, 2>& forces, int& err);

// One process's share of a force evaluation; every process enters it in
// lockstep (the slaves from their loop on "parallel forces").
void frcims(int& method, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double& time,
            fortio::Array<double, 2>& forces, int& err);

// Sets sigma_long, sigma_rad, sigma_vert to the sub-bunch dimensions in use
// at c*t time; err 1 with "error in frcsub (sub-bunch dimensions)" when one
// is not positive (the stored values then stay).
void frcsub(const fortio::Array<double, 2>& xph, const fortio::Array<int, 2>& iph, double time, int method,
            int& err);
// frcsub in two parts: whether it takes the rms sizes of the bunch (rmssiz
// over the field sources), and the dimensions from those sizes (0 where not
// taken).
bool frcsub_rms();
void frcsub_sizes(double rl, double rr, double rv, double time, int method, int& err);

// Charge-weighted rms sizes of the flagged particles among 1..n: along the
// direction of particle 1 (sl), across it in the bending plane (sr) and
// vertical (sv); 0 where the variance is negative or not a number.
void rmssiz(int n, const fortio::Array<double, 2>& xph, const fortio::Array<int, 1>& flags, double& sl,
            double& sr, double& sv);

// The pieces of rmssiz, for a bunch whose particles are spread over
// processes: the frame of particle 1, each flagged particle's terms of the
// seven charge-weighted sums (q, q a, q a^2, q b, q b^2, q v, q v^2 of its
// offsets a along and b across particle 1's direction and v vertical),
// added in particle order, and the sizes from the sums.
inline constexpr int rms_sums = 7;
struct RmsFrame {
  double x1 = 0, y1 = 0, v1 = 0;  // particle 1's position
  double c = 1, s = 0;            // cosine and sine of its direction
};
RmsFrame rmssiz_frame(const fortio::Array<double, 2>& xph);
// The terms of a particle at (x, y, z) of charge q into t[0], t[stride], ...
inline void rmssiz_terms_of(const RmsFrame& fr, double x, double y, double z, double q, double* t, int stride = 1) {
  const double dx = x - fr.x1, dy = y - fr.y1;
  const double a = dx * fr.c + dy * fr.s;
  const double b = dy * fr.c - dx * fr.s;
  const double v = z - fr.v1;
  t[0] = q;
  t[stride] = q * a;
  t[2 * stride] = q * a * a;
  t[3 * stride] = q * b;
  t[4 * stride] = q * b * b;
  t[5 * stride] = q * v;
  t[6 * stride] = q * v * v;
}
inline void rmssiz_terms(const RmsFrame& fr, const fortio::Array<double, 2>& xph, int i, double* t) {
  rmssiz_terms_of(fr, xph(1, i), xph(2, i), xph(3, i), xph(7, i), t);
}
// Adds particle i's terms onto the sums.
inline void rmssiz_add(const RmsFrame& fr, const fortio::Array<double, 2>& xph, int i, double* sums) {
  double t[rms_sums];
  rmssiz_terms(fr, xph, i, t);
  for (int k = 0; k < rms_sums; ++k) sums[k] += t[k];
}
void rmssiz_sizes(const double* sums, double& sl, double& sr, double& sv);

// The rms sizes of the bunch of ptccom at c*t ct, made where its particles
// are by the parallel build's divided step, for the next rmssiz of that
// bunch (the step control's), which takes them instead of a pass over the
// whole bunch on the master; the state census forgets them.
struct RmsMemo {
  bool set = false;
  const double* data = nullptr;  // the bunch's records
  int n = 0;                     // its particles
  double ct = 0;                 // its c*t
  double sl = 0, sr = 0, sv = 0;
  // Whether rmssiz of these arguments takes the memo.
  bool holds(int npart, const fortio::Array<double, 2>& xph, const fortio::Array<int, 1>& flags) const;
};
KALINDOR_BLOCK(RmsMemo, rms_memo)

// The rms sizes that the last projected evaluation of forcei formed of its
// bunch, for the step to hand to the step control when that bunch, as it
// was evaluated, is the one the step accepts.
struct RmsLast {
  bool set = false;
  const double* data = nullptr;  // the evaluated bunch's records
  int n = 0;                     // its particles
  double ct = 0;                 // the c*t of the evaluation
  double sl = 0, sr = 0, sv = 0;
};
KALINDOR_BLOCK(RmsLast, rms_last)

}  // namespace kalindor
