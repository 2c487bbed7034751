#include "kalindor/driver/trkstp.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fortio/format.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/core/trig.h"
#include "kalindor/motion/push.h"
#include "kalindor/driver/tracker.h"
#include "kalindor/forces/forces.h"

namespace kalindor {

namespace {

// Grows a (1:rows, 1:n) array to at least want columns, keeping its values.
template <class T>
void grow(fortio::Array<T, 2>& a, int rows, long want) {
  const long have = a.allocated() ? a.extent(2) : 0;
  if (want <= have) return;
  fortio::Array<T, 2> b({1, rows}, {1, want});
  b.fill(T{});
  for (long i = 1; i <= have; ++i)
    for (int j = 1; j <= rows; ++j) b(j, i) = a(j, i);
  a = std::move(b);
}

void copy_bunch(int n, const fortio::Array<double, 2>& x, const fortio::Array<int, 2>& ix,
                fortio::Array<double, 2>& y, fortio::Array<int, 2>& iy) {
  if (n < 1) return;
  std::copy_n(&x(1, 1), 7L * n, &y(1, 1));
  std::copy_n(&ix(1, 1), 2L * n, &iy(1, 1));
}

void copy_forces(int n, const fortio::Array<double, 2>& f, fortio::Array<double, 2>& g) {
  if (n >= 1) std::copy_n(&f(1, 1), 3L * n, &g(1, 1));
}

void zero_forces(int n, fortio::Array<double, 2>& f) {
  if (n >= 1) std::fill_n(&f(1, 1), 3L * n, 0.0);
}

// The pre-conditioning method of each force method.
int predictor_of(int method) {
  switch (method) {
    case frc_csr_p_to_p: return frc_csr_g_to_p;
    case frc_csr_p_to_m: return frc_csr_g_to_m;
    default: return frc_projected;
  }
}

// A self-force or a particle state that is no longer a finite number ends
// the run, naming the particle and the step: nothing tracked from it would
// be a number.  err = 1 then.
void check_finite(double ct_old, double ct_new, int& err) {
  const auto& p = ptccom;
  const auto& b = frcbuf;
  const auto report = [&](int i, const char* what) {
    fimsg("error in trkadv: the " + std::string(what) + " of particle " + std::to_string(i) + " is not finite");
    fimsg("in the step from ct=" + fortio::list(ct_old) + " to ct=" + fortio::list(ct_new));
    err = 1;
  };
  const auto finite = [](const fortio::Array<double, 2>& a, int i, int rows) {
    for (int j = 1; j <= rows; ++j)
      if (!std::isfinite(a(j, i))) return false;
    return true;
  };
  for (int i = 1; i <= p.npart && err == 0; ++i) {
    if ((b.tmeth == ct_new && !finite(b.fmeth, i, 3)) || (b.tprd == ct_new && !finite(b.fprd, i, 3)))
      report(i, "self-force");
    else if (!std::isfinite(p.xph(4, i)))
      report(i, "momentum");
    else if (!finite(p.xph, i, 6))
      report(i, "position or direction");
  }
}

constexpr const char* line_plain = "                   step_error/step_time=";
constexpr const char* line_predictor = "               *** step_error/step_time=";

}  // namespace

void trkres(int n) {
  const long want = std::min<long>(std::max<long>(n, 1), maxprt());
  auto& s = trkscr;
  const long have = s.xa.allocated() ? s.xa.extent(2) : 0;
  if (want <= have) return;
  // Grow geometrically with the bunch, as its own arrays do.
  const long size = std::min<long>(std::max<long>({want, 2 * have, 64}), maxprt());
  grow(frcbuf.fprd, 3, size);
  grow(frcbuf.fmeth, 3, size);
  grow(s.xa, 7, size);
  grow(s.xb, 7, size);
  grow(s.ia, 2, size);
  grow(s.ib, 2, size);
  grow(s.fs, 3, size);
  grow(s.ft, 3, size);
}

void frcinv() {
  frcbuf.tprd = undefined_real;
  frcbuf.tmeth = undefined_real;
}

void steper(int npart, const fortio::Array<double, 2>& a, const fortio::Array<double, 2>& b,
            const fortio::Array<int, 1>& flags, double& e_pos, double& e_mom) {
  e_pos = 0;
  e_mom = 0;
  if (npart < 1) return;
  const double x1 = b(1, 1), y1 = b(2, 1);
  const double c = trig::cos(b(5, 1)), s = trig::sin(b(5, 1));
  long n = 0;
  double sdp2 = 0, sdl2 = 0, sdt2 = 0, sl = 0, sl2 = 0, sp = 0, sp2 = 0;
  for (int i = 1; i <= npart; ++i) {
    if (!flags(i)) continue;
    ++n;
    const double dp = b(4, i) - a(4, i);
    const double dx = b(1, i) - a(1, i), dy = b(2, i) - a(2, i);
    const double dl = dx * c + dy * s;
    const double dt = dy * c - dx * s;
    const double l = (b(1, i) - x1) * c + (b(2, i) - y1) * s;
    const double p = b(4, i);
    sdp2 += dp * dp;
    sdl2 += dl * dl;
    sdt2 += dt * dt;
    sl += l;
    sl2 += l * l;
    sp += p;
    sp2 += p * p;
  }
  if (n == 0) return;
  const double m = static_cast<double>(n);
  auto rms = [m](double s1, double s2) {
    const double var = s2 / m - (s1 / m) * (s1 / m);
    return var > 0 ? std::sqrt(var) : 0.0;
  };
  const double sigma_l = rms(sl, sl2);
  const double sigma_p = rms(sp, sp2);
  if (sigma_l > 0 && sigma_p > 0) {
    e_mom = std::sqrt(sdp2 / m) / sigma_p;
    e_pos = std::sqrt(sdl2 / m + sdt2 / m) / sigma_l;
  }
}

void trkstp(int npart, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double ct_old,
            double ct_new, double& tprd, fortio::Array<double, 2>& fprd, double& tmeth,
            fortio::Array<double, 2>& fmeth, double& step_error, int& err) {
  step_error = 0;
  err = 0;
  const int method = frccom.frctyp;
  auto& s = trkscr;
  const auto& flags = ptccom.source;

  // 1. No self-force: one push of the bunch itself.
  if (method == frc_none) {
    if (ct_new > ct_old) trkbch(npart, xph, iph, ct_old, ct_new, 0, 1, fprd, fprd, false);
    return;
  }

  const double dt = ct_new - ct_old;
  // Pushes a copy of the bunch with the forces fa at ct_old and fb at ct_new.
  auto push_copy = [&](fortio::Array<double, 2>& x, fortio::Array<int, 2>& ix,
                       const fortio::Array<double, 2>& fa, const fortio::Array<double, 2>& fb) {
    trkbch_copy(npart, xph, iph, x, ix, ct_old, ct_new, ct_old, ct_new, fa, fb, true);
  };
  // One comparison of the passes A and B; true when the step is accepted.
  auto compare = [&](const char* prefix, int& count) {
    double e_pos = 0, e_mom = 0;
    steper(npart, s.xa, s.xb, flags, e_pos, e_mom);
    step_error = e_mom * stpcom.error_weight_momentum + e_pos;
    const double ratio = step_error / dt;
    fimsg(prefix + fortio::list(ratio));
    count += 1;
    return ratio <= stpcom.error_per_ct || count >= stpcom.maxit;
  };

  // 2. The pre-conditioning method.
  const int p = predictor_of(method);

  // 3. Predictor phase.
  if (stpcom.lprec || p == method) {
    if (tprd != ct_old) {
      trkfrc.evaluate(p, xph, iph, ct_old, fprd, err);
      if (err != 0) return;
      tprd = ct_old;
    }
    if (ct_new > ct_old) {
      copy_forces(npart, fprd, s.fs);
      zero_forces(npart, fprd);
      push_copy(s.xa, s.ia, s.fs, fprd);
      trkfrc.evaluate(p, s.xa, s.ia, ct_new, fprd, err);
      if (err != 0) return;
      const char* prefix = p == method ? line_plain : line_predictor;
      for (int count = 0;;) {
        push_copy(s.xb, s.ib, s.fs, fprd);
        trkfrc.evaluate(p, s.xb, s.ib, ct_new, fprd, err);
        if (err != 0) return;
        if (compare(prefix, count)) break;
        std::swap(s.xa, s.xb);
        std::swap(s.ia, s.ib);
      }
    }
    if (p == method) {
      tmeth = ct_new;
      copy_forces(npart, fprd, fmeth);
      if (ct_new > ct_old) {
        copy_bunch(npart, s.xb, s.ib, xph, iph);
        tprd = ct_new;
      }
      return;
    }
  }

  // 4. Main phase.
  if (tmeth != ct_old) {
    trkfrc.evaluate(method, xph, iph, ct_old, fmeth, err);
    if (err != 0) return;
    tmeth = ct_old;
  }
  if (ct_new <= ct_old) return;
  copy_forces(npart, fmeth, s.ft);
  if (stpcom.lprec)
    copy_forces(npart, fprd, fmeth);
  else
    zero_forces(npart, fmeth);
  push_copy(s.xa, s.ia, s.ft, fmeth);
  trkfrc.evaluate(method, s.xa, s.ia, ct_new, fmeth, err);
  if (err != 0) return;
  for (int count = 0;;) {
    push_copy(s.xb, s.ib, s.ft, fmeth);
    if (compare(line_plain, count)) break;
    trkfrc.evaluate(method, s.xb, s.ib, ct_new, fmeth, err);
    if (err != 0) return;
    std::swap(s.xa, s.xb);
    std::swap(s.ia, s.ib);
  }
  tmeth = ct_new;
  copy_bunch(npart, s.xb, s.ib, xph, iph);
  tprd = ct_new;
}

void trkadv(double ct_new, double& step_error, int& err) {
  auto& p = ptccom;
  trkres(p.npart);
  trkstp(p.npart, p.xph, p.iph, p.ctptcl, ct_new, frcbuf.tprd, frcbuf.fprd, frcbuf.tmeth, frcbuf.fmeth,
         step_error, err);
  if (err == 0) check_finite(p.ctptcl, ct_new, err);
  if (err == 0) p.ctptcl = ct_new;
}

}  // namespace kalindor
