// The field library's global data block.  Nothing outside src/kalindor/fieldlib
// reads or writes it; the force methods reach the library through finit and
// fldfrc (fldlib.h).
//
// Units: lengths in m, times in s, charges in C.  A path record (Path11) holds
// 11 values: 1 time [s], 2 Lorentz factor, 3-5 position, 6-8 unit tangent,
// 9-11 curvature vector (derivative of the tangent along s) [1/m]; the third
// coordinate is the vertical one.  A field result (Fld15) holds 15 values:
// 1-3 E, 4-6 cB, 7 scalar potential, 8-10 vector potential, 11 time
// derivative of the scalar potential, 12-14 time derivative of the vector
// potential, 15 (t_p x rho) . cB.  Both are indexed from 0 in C++
// (record value 1 is rec[0]).
#pragma once

#include <array>

#include "fortio/array.h"
#include "fortio/fixed_array.h"
#include "kalindor/core/constants.h"
#include "kalindor/core/state.h"

namespace kalindor {

using Vec3 = std::array<double, 3>;
using Path11 = std::array<double, 11>;
using Fld15 = std::array<double, 15>;

inline constexpr int fld_maxpnt = 10000;           // points of the longitudinal point table

struct Fldcom {
  // 1. Image cut-off "hmax" (finit gives 0.5 at its first call).
  double hmax = 0;

  // 2. Projection of the observation point onto the path.
  Vec3 prj_r{};           // observation point
  double prj_s = 0;       // path coordinate s_p of the projection
  double prj_d = 0;       // distance from the observation point to the path point at s_p
  Path11 prj_rec{};       // path record at s_p
  double prj_beta = 0;    // velocity factor at s_p
  double prj_tol = 0;     // tolerance factor of the minimiser (relacc * 1e-12)
  double prj_start = 0;   // start point of the next projection, kept from the previous one

  // 3. Retardation limits.
  double ret_dt = 0;      // time offset
  double ret_h = 0;       // vertical half-height
  Vec3 ret_r{};           // observation point
  double ret_t = 0;       // observation time
  double ret_s1 = 0, ret_s2 = 0;
  int ret_mode = 0;       // 1 while s1 is sought, 2 while s2 is sought

  // 4. Path settings.
  double rintmi = 0, rintma = 0, slow = 0, shigh = 0, sstpma = 0, relacc = 0;

  // 5. Transverse convolution.
  double sigmar = 0, sigmaz = 0;
  double ex = 0, ey = 0, ez = 0;  // convolution direction of method 1
  double sigmin = 0;              // min(sigmaz, sigmar)
  double sigdif = 0;              // sqrt(|sigmaz^2 - sigmar^2|)
  int method = 0;                 // 0 thin line, 1 directed smear, 2 round, 3 two sizes
  bool zgreat = false;            // sigmaz > sigmar
  double cnv_h = 0;               // method 1: offset of the observation point along the direction
  double cnv_q = 0;               // method 1: distance perpendicular to it (+ 1e-100)

  // 6. Values of the current evaluation.
  double ev_t = 0;
  Vec3 ev_r{};
  double ev_gamma = 0;    // reference Lorentz factor at the projection
  double ev_gam2i = 0;    // 1 / gamma^2
  double ev_beta = 0;
  double ev_betac = 0;
  Vec3 ev_tp{};           // path tangent at the projection
  double ev_tcut = 0;     // xnsigt * sigmat
  double ev_sigmat = 0;
  double ev_eps = 0;      // round-off floor
  bool ev_miss = false;   // the integrand cache misses once

  // 7. Flags of the longitudinal integration (ziflag).
  bool zi_notalman = false, zi_nogamma2 = false, zi_extract = false;

  // 8. Bunch settings.
  double q0 = 0, sigmat = 0, xnsigt = 0, hc = 0;
  bool zsymmetry = false, mirror1d = false, notalman = false, nogamma2 = false, poleex1d = false;

  // 9. Line density lambda(tau) = A exp(-tau^2/(2 sigmat^2)) - B + C tau^2.
  double lam_q0 = 0, lam_sigmat = 0, lam_xnsigt = 0;
  double lam_a = 0, lam_b = 0, lam_c = 0;

  // 10. Path cache.
  double pc_s = 0;
  int pc_level = 0;
  Path11 pc_rec{};
  double pc_beta = 0;
  bool pc_valid = false;

  // 11. Expansion at the projection (coefficients 1..50).
  double exp_s = 0, exp_d = 0, exp_s1 = 0, exp_s2 = 0, exp_na = 0, exp_nb = 0;
  fortio::FixedArray<double, 1, 50> coef{};
  bool exp_inside = false, exp_near = false, exp_flag3 = false;
  // The projection lies outside the retardation range but within the reach
  // of the transverse profile: the kernels act as their departure from the
  // thin line.
  bool exp_profile = false;

  // 12. Integration over the point table.
  Fld15 int_total{}, int_error{};
  int pnt_count = 0;
  fortio::Array<double, 2> pnt_table;  // pnt_table(1:fld_maxpnt, 1:30), sized by its first user
  fortio::Array<int, 1> pnt_flag;      // pnt_flag(1:fld_maxpnt): integrate or gap
  double scale_field = 0, scale_pot = 0, scale_q15 = 0;
};
KALINDOR_BLOCK(Fldcom, fldcom)

// finit's own bookkeeping beside the block.
struct Fldset {
  // Defined flags of the checked slots: hc, q0, sigmat, xnsigt, three that
  // are always defined, Rintmi, Rintma, Slow, Shigh, sstpma, relacc.
  std::array<bool, 13> defined{};
  // Defaults applied once: notalman, nogamma2, hmax, zsymmetry, 1dmirror, 1dpoleex.
  std::array<bool, 6> default_applied{};
  int method = 0;          // the current convolution method
  bool first_call = true;  // no call of finit yet
};
KALINDOR_BLOCK(Fldset, fldset)

// Test hooks, unset in the program: a reference path in place of the force
// solvers' path, and a field evaluation in place of fldcal.
using PathFun = void (*)(double s, int level, Path11& record);
using FldcalFun = void (*)(double t, const Vec3& r, double gamma_p, const Vec3& t_p, Fld15& R);
struct Fldhok {
  PathFun path = nullptr;
  FldcalFun fldcal = nullptr;
};
KALINDOR_BLOCK(Fldhok, fldhok)

}  // namespace kalindor
