// The field of the bunch and of its shielding images at one observation
// point.
#include <cmath>

#include "kalindor/core/constants.h"
#include "kalindor/fieldlib/fldconv.h"
#include "kalindor/fieldlib/fldeval.h"
#include "kalindor/fieldlib/fldint.h"
#include "kalindor/fieldlib/fldlib.h"

namespace kalindor {
namespace {


// Quantities even in the vertical coordinate: E_x, E_y, cB_z, the potential,
// the horizontal vector potential and their time derivatives.
constexpr int even[9] = {0, 1, 5, 6, 7, 8, 10, 11, 12};

// The end of the straight stretch that starts at s_a, by bisection down to
// c sigmat; curved is set when the path bends already at s_a.
double straight_end(double s_a, bool& curved) {
  const auto& f = fldcom;
  Path11 rec;
  double beta = 0;
  pthget(s_a, 31, rec, beta);
  curved = rec[8] != 0 || rec[9] != 0 || rec[10] != 0;
  if (curved) return 0;
  double lo = s_a, hi = f.shigh;
  Path11 start = rec;
  while (hi - lo > clight * f.sigmat) {
    const double m = 0.5 * (lo + hi);
    Path11 mid;
    pthget(m, 31, mid, beta);
    double chord = 0;
    for (int i = 0; i < 3; ++i) chord += (mid[2 + i] - start[2 + i]) * mid[5 + i];
    const bool flat = (m - lo) - chord < 1e-15 * (hi - lo) && mid[8] == 0 && mid[9] == 0 && mid[10] == 0;
    if (flat) {
      lo = m;
      start = mid;
    } else {
      hi = m;
    }
  }
  return lo;
}

}  // namespace

void fldcrv(double t, const Vec3& r, double gamma_p, const Vec3& t_p, Fld15& R, int image) {
  const auto& f = fldcom;
  double method = 0;
  fcoget("method", method);
  const bool convolve = method != 0 && !(image != 0 && f.mirror1d);
  ziflag("extract", convolve ? true : f.poleex1d);
  const double cs = clight * f.sigmat;
  f12ini(t, r, f.slow - f.rintma, cs * f.xnsigt + f.shigh, (f.xnsigt + 0.1) * f.sigmat, 0, cs / 20);
  fldexp(t, r, gamma_p, t_p, f.sigmat, f.xnsigt, f.relacc);
  R.fill(0);
  fldsng(R);
  // The sub-bunch's transverse profile near the observation point, in place
  // of the thin line's singular near part.
  if (convolve && !f.poleex1d) {
    Fld15 K;
    fzSP(K);
    if (f.exp_profile) {
      // Beyond the retardation range the point table holds the thin line's
      // field whole: only the profile's departure from it is added.
      Fld15 line;
      fzSP0(line);
      for (int k = 0; k < 15; ++k) K[static_cast<std::size_t>(k)] -= line[static_cast<std::size_t>(k)];
    }
    for (int k = 0; k < 15; ++k) R[static_cast<std::size_t>(k)] += K[static_cast<std::size_t>(k)];
  }
  pnttab(t, r);
  fldsum(R);
  for (double& q : R) q *= coulomb;
}

void fldcal(double t, const Vec3& r, double gamma_p, const Vec3& t_p, Fld15& R, double hc, double hmax,
            bool zsymmetry) {
  if (fldhok.fldcal) {
    fldhok.fldcal(t, r, gamma_p, t_p, R);
    return;
  }
  const auto& f = fldcom;
  prjobs(r);
  fldcrv(t, r, gamma_p, t_p, R, 0);
  if (!(hc > 0 && hc < std::fabs(hmax))) return;

  const bool mid = zsymmetry && std::fabs(r[2]) < f.rintmi && std::fabs(t_p[2]) < f.rintmi;
  bool curved = false;
  const double s_a = 2 * f.slow - f.shigh;
  const double s_e = straight_end(s_a, curved);
  const int n = static_cast<int>(std::fabs(hmax / hc)) + 1;
  Fld15 below, above;
  Vec3 q = r;
  const auto add = [&](int j, double w) {
    if (mid) {
      for (int k : even) R[static_cast<std::size_t>(k)] += 2 * w * below[static_cast<std::size_t>(k)];
    } else {
      for (int k = 0; k < 15; ++k) R[static_cast<std::size_t>(k)] += w * (below[static_cast<std::size_t>(k)] + above[static_cast<std::size_t>(k)]);
    }
    (void)j;
  };
  int j = 1;
  for (; j <= n; ++j) {
    const double w = (j % 2 ? -1.0 : 1.0) * fcosw(j * hc, hmax);
    double s1 = 0, s2 = 0;
    q[2] = r[2] - j * hc;
    prjobs(q);
    fldcrv(t, q, gamma_p, t_p, below, 1);
    f12get(s1, s2);
    double kept = s2;
    if (!mid) {
      q[2] = r[2] + j * hc;
      prjobs(q);
      fldcrv(t, q, gamma_p, t_p, above, 1);
      f12get(s1, s2);
      kept = std::fmax(kept, s2);
    }
    add(j, w);
    if (!curved && kept <= s_e) {
      ++j;
      break;
    }
  }
  // Images that remain lie, retarded, on the straight start stretch.
  if (j <= n) {
    Path11 rec;
    double beta = 0;
    pthget(s_e, 31, rec, beta);
    if (rec[7] == 0) {
      Fld15 all;
      fldlmi(t, r, gamma_p, t_p, all, s_e, j, n, hc, hmax);
      for (int k = 0; k < 15; ++k) R[static_cast<std::size_t>(k)] += all[static_cast<std::size_t>(k)];
    } else {
      for (; j <= n; ++j) {
        const double w = (j % 2 ? -1.0 : 1.0) * fcosw(j * hc, hmax);
        q[2] = r[2] - j * hc;
        fldlin(t, q, gamma_p, t_p, below, s_e);
        if (!mid) {
          q[2] = r[2] + j * hc;
          fldlin(t, q, gamma_p, t_p, above, s_e);
        }
        add(j, w);
      }
    }
  }
}

}  // namespace kalindor
