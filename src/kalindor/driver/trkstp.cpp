#include "kalindor/driver/trkstp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fortio/format.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/core/step_timing.h"
#include "kalindor/core/trig.h"
#include "kalindor/motion/push.h"
#include "kalindor/driver/step_share.h"
#include "kalindor/driver/tracker.h"
#include "kalindor/forces/forces.h"

namespace kalindor {

namespace {

// Grows a (1:rows, 1:n) array with fewer than need columns to size columns,
// keeping its values.
template <class T>
void grow(fortio::Array<T, 2>& a, int rows, long need, long size) {
  const long have = a.allocated() ? a.extent(2) : 0;
  if (need <= have) return;
  fortio::Array<T, 2> b({1, rows}, {1, size});
  b.fill(T{});
  for (long i = 1; i <= have; ++i)
    for (int j = 1; j <= rows; ++j) b(j, i) = a(j, i);
  a = std::move(b);
}

void copy_bunch(int n, const fortio::Array<double, 2>& x, const fortio::Array<int, 2>& ix,
                fortio::Array<double, 2>& y, fortio::Array<int, 2>& iy) {
  if (n < 1) return;
  StepLap clock;
  std::copy_n(&x(1, 1), 7L * n, &y(1, 1));
  std::copy_n(&ix(1, 1), 2L * n, &iy(1, 1));
  clock.lap(StepTiming::copies);
}

void copy_forces(int n, const fortio::Array<double, 2>& f, fortio::Array<double, 2>& g) {
  StepLap clock;
  if (n >= 1) std::copy_n(&f(1, 1), 3L * n, &g(1, 1));
  clock.lap(StepTiming::copies);
}

// Hands the bunch x, ix over to y, iy: arrays of the same shape are
// exchanged (x and ix then hold what y and iy held), others copied.
void take_bunch(int n, fortio::Array<double, 2>& x, fortio::Array<int, 2>& ix, fortio::Array<double, 2>& y,
                fortio::Array<int, 2>& iy) {
  if (x.allocated() && ix.allocated() && x.same_shape(y.bounds()) && ix.same_shape(iy.bounds())) {
    std::swap(x, y);
    std::swap(ix, iy);
    return;
  }
  copy_bunch(n, x, ix, y, iy);
}

// Hands the forces f over to g, by exchange where they have the same shape
// (f then holds what g held).
void take_forces(int n, fortio::Array<double, 2>& f, fortio::Array<double, 2>& g) {
  if (f.allocated() && f.same_shape(g.bounds()))
    std::swap(f, g);
  else
    copy_forces(n, f, g);
}

void zero_forces(int n, fortio::Array<double, 2>& f) {
  StepLap clock;
  if (n >= 1) std::fill_n(&f(1, 1), 3L * n, 0.0);
  clock.lap(StepTiming::copies);
}

// The pre-conditioning method of each force method.
int predictor_of(int method) {
  switch (method) {
    case frc_csr_p_to_p: return frc_csr_g_to_p;
    case frc_csr_p_to_m: return frc_csr_g_to_m;
    default: return frc_projected;
  }
}

// A value is infinite or not a number when its exponent bits are all set:
// adding one to its exponent field then carries into the sign bit, which the
// or of these sums over many values keeps.  No branch, so that a pass over
// whole arrays runs on vector registers.
inline std::uint64_t exponent_carry(const double* v) {
  constexpr std::uint64_t exponent = 0x7ff0000000000000u, one = 0x0010000000000000u;
  std::uint64_t bits;
  std::memcpy(&bits, v, sizeof bits);
  return (bits & exponent) + one;
}

}  // namespace

bool all_finite(const double* v, long n) {
  std::uint64_t carry = 0;
  for (long i = 0; i < n; ++i) carry |= exponent_carry(v + i);
  return (carry >> 63) == 0;
}

bool copy_finite_forces(int n, const fortio::Array<double, 2>& f, fortio::Array<double, 2>& g) {
  if (n < 1) return true;
  StepLap clock;
  const double* a = &f(1, 1);
  double* b = &g(1, 1);
  std::uint64_t carry = 0;
  for (long i = 0; i < 3L * n; ++i) {
    b[i] = a[i];
    carry |= exponent_carry(a + i);
  }
  clock.lap(StepTiming::copies);
  return (carry >> 63) == 0;
}

namespace {

// A self-force or a particle state that is no longer a finite number ends
// the run, naming the particle and the step: nothing tracked from it would
// be a number.  err = 1 then.
void check_finite(double ct_old, double ct_new, int& err) {
  StepLap clock;
  const auto& p = ptccom;
  const auto& b = frcbuf;
  const int n = p.npart;
  // The common case, every number finite, in one pass over whole arrays (the
  // charges with the rest); the particle that is not is then found below.
  // The step may have found its end forces finite as it stored them, and
  // the divided step its bunch, block by block where it was pushed.
  const bool fmeth_checked = b.tmeth == ct_new, fprd_checked = b.tprd == ct_new;
  const bool forces_known = trkscr.forces_finite;
  // Whatever is not known finite is looked at over the whole bunch.
  if (!(trkscr.bunch_finite && forces_known)) step_share_gather();
  if (n < 1 || ((trkscr.bunch_finite || all_finite(&p.xph(1, 1), 7L * n)) &&
                (forces_known || ((!fmeth_checked || all_finite(&b.fmeth(1, 1), 3L * n)) &&
                                  (!fprd_checked || all_finite(&b.fprd(1, 1), 3L * n)))))) {
    clock.lap(StepTiming::finite);
    return;
  }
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
  for (int i = 1; i <= n && err == 0; ++i) {
    if ((fmeth_checked && !finite(b.fmeth, i, 3)) || (fprd_checked && !finite(b.fprd, i, 3)))
      report(i, "self-force");
    else if (!std::isfinite(p.xph(4, i)))
      report(i, "momentum");
    else if (!finite(p.xph, i, 6))
      report(i, "position or direction");
  }
  clock.lap(StepTiming::finite);
}

constexpr const char* line_plain = "                   step_error/step_time=";
constexpr const char* line_predictor = "               *** step_error/step_time=";

}  // namespace

void trkres(int n) {
  const long want = std::min<long>(std::max<long>(n, 1), maxprt());
  auto& s = trkscr;
  // The copies of the bunch take the capacity of the bunch's own arrays when
  // those have room, so that the step hands its result over to the bunch by
  // exchanging arrays; else they grow geometrically with the bunch, as its
  // arrays do.
  const long bunch = ptccom.xph.allocated() ? ptccom.xph.extent(2) : 0;
  const long have = s.xa.allocated() ? s.xa.extent(2) : 0;
  const long size = bunch >= want ? bunch : std::min<long>(std::max<long>({want, 2 * have, 64}), maxprt());
  grow(frcbuf.fprd, 3, want, size);
  grow(frcbuf.fmeth, 3, want, size);
  grow(s.xa, 7, want, size);
  grow(s.xb, 7, want, size);
  grow(s.ia, 2, want, size);
  grow(s.ib, 2, want, size);
  grow(s.fs, 3, want, size);
  grow(s.ft, 3, want, size);
  grow(s.none, 3, want, size);
}

void frcinv() {
  frcbuf.tprd = undefined_real;
  frcbuf.tmeth = undefined_real;
}

StepFrame steper_frame(const fortio::Array<double, 2>& b) {
  return {b(1, 1), b(2, 1), trig::cos(b(5, 1)), trig::sin(b(5, 1))};
}

void steper_errors(const double* sums, double& e_pos, double& e_mom) {
  e_pos = 0;
  e_mom = 0;
  const double m = sums[steper_sums - 1];
  if (m == 0) return;
  auto rms = [m](double s1, double s2) {
    const double var = s2 / m - (s1 / m) * (s1 / m);
    return var > 0 ? std::sqrt(var) : 0.0;
  };
  const double sigma_l = rms(sums[3], sums[4]);
  const double sigma_p = rms(sums[5], sums[6]);
  if (sigma_l > 0 && sigma_p > 0) {
    e_mom = std::sqrt(sums[0] / m) / sigma_p;
    e_pos = std::sqrt(sums[1] / m + sums[2] / m) / sigma_l;
  }
}

namespace {

// steper; with check, also whether the records (1:7, 1:npart) of B are all
// finite numbers, in the same pass (B's records are read whole anyway).
template <bool check>
bool steper_pass(int npart, const fortio::Array<double, 2>& a, const fortio::Array<double, 2>& b,
                 const fortio::Array<int, 1>& flags, double& e_pos, double& e_mom) {
  e_pos = 0;
  e_mom = 0;
  if (npart < 1) return true;
  const StepFrame fr = steper_frame(b);
  double sums[steper_sums] = {};
  std::uint64_t carry = 0;
  for (int i = 1; i <= npart; ++i) {
    if constexpr (check)
      for (int j = 1; j <= 7; ++j) carry |= exponent_carry(&b(j, i));
    if (!flags(i)) continue;
    double t[steper_sums];
    steper_terms(fr, a, b, i, t);
    for (int k = 0; k < steper_sums; ++k) sums[k] += t[k];
  }
  steper_errors(sums, e_pos, e_mom);
  return (carry >> 63) == 0;
}

}  // namespace

void steper(int npart, const fortio::Array<double, 2>& a, const fortio::Array<double, 2>& b,
            const fortio::Array<int, 1>& flags, double& e_pos, double& e_mom) {
  steper_pass<false>(npart, a, b, flags, e_pos, e_mom);
}

bool steper_finite(int npart, const fortio::Array<double, 2>& a, const fortio::Array<double, 2>& b,
                   const fortio::Array<int, 1>& flags, double& e_pos, double& e_mom) {
  return steper_pass<true>(npart, a, b, flags, e_pos, e_mom);
}

bool step_compare(bool plain, double e_pos, double e_mom, double dt, int& count, double& step_error) {
  step_error = e_mom * stpcom.error_weight_momentum + e_pos;
  const double ratio = step_error / dt;
  fimsg((plain ? line_plain : line_predictor) + fortio::list(ratio));
  count += 1;
  return ratio <= stpcom.error_per_ct || count >= stpcom.maxit;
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
  // The projected method on several processes: the step divided.
  if (step_shared(npart, xph, iph, ct_old, ct_new, tprd, fprd, tmeth, fmeth, step_error, err)) return;

  const double dt = ct_new - ct_old;
  // Pushes a copy of the bunch with the forces fa at ct_old and fb at ct_new.
  auto push_copy = [&](fortio::Array<double, 2>& x, fortio::Array<int, 2>& ix,
                       const fortio::Array<double, 2>& fa, const fortio::Array<double, 2>& fb) {
    trkbch_copy(npart, xph, iph, x, ix, ct_old, ct_new, ct_old, ct_new, fa, fb, true);
  };
  // One comparison of the passes A and B; true when the step is accepted,
  // which then ends with B, and the check after the step knows whether B
  // is finite from the comparison's pass over it.
  auto compare = [&](const char* prefix, int& count) {
    double e_pos = 0, e_mom = 0;
    bool finite = false;
    step_timed(StepTiming::step_error, [&] { finite = steper_finite(npart, s.xa, s.xb, flags, e_pos, e_mom); });
    const bool accepted = step_compare(prefix == line_plain, e_pos, e_mom, dt, count, step_error);
    if (accepted) s.bunch_finite = finite;
    return accepted;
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
      // The first pass knows no forces at the end of the step: it is pushed
      // with none there, and its evaluation then fills fprd.
      take_forces(npart, fprd, s.fs);
      push_copy(s.xa, s.ia, s.fs, s.none);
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
      s.forces_finite = copy_finite_forces(npart, fprd, fmeth);
      if (ct_new > ct_old) {
        // The accepted pass was evaluated last, as it stands: the rms sizes
        // of that evaluation are the sizes the step control asks for next.
        const auto& last = rms_last;
        const bool sized = last.set && last.data == s.xb.data() && last.n == npart && last.ct == ct_new;
        take_bunch(npart, s.xb, s.ib, xph, iph);
        tprd = ct_new;
        if (sized) rms_memo = {&xph == &ptccom.xph, xph.data(), npart, ct_new, last.sl, last.sr, last.sv};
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
  take_forces(npart, fmeth, s.ft);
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
  take_bunch(npart, s.xb, s.ib, xph, iph);
  tprd = ct_new;
}

void trkadv(double ct_new, double& step_error, int& err) {
  auto& p = ptccom;
  trkres(p.npart);
  trkscr.forces_finite = false;
  trkscr.bunch_finite = false;
  trkstp(p.npart, p.xph, p.iph, p.ctptcl, ct_new, frcbuf.tprd, frcbuf.fprd, frcbuf.tmeth, frcbuf.fmeth,
         step_error, err);
  if (err == 0) check_finite(p.ctptcl, ct_new, err);
  if (err == 0) p.ctptcl = ct_new;
}

}  // namespace kalindor
