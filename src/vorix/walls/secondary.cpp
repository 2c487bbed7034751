// Secondary electrons from aperture walls.
//
// The yield of a wall for a primary of kinetic energy E (in units of its rest
// energy) is
//   delta = SE_D0 * s * x / (s - 1 + x^s),   x = E / SE_EPM,  s = SE_FS,
// which peaks at SE_D0 for x = 1 and falls towards 0 far below and far above
// the energy of the maximum.  For s below 1 the denominator vanishes at one
// energy (for s = 0 at every energy), so such walls are refused when emission
// is switched on.  The number of secondaries of one loss is a Poisson deviate
// of mean delta; each leaves the hit point with a fixed kinetic energy into
// the open half-space, cos(theta) uniform about the wall normal and the
// azimuth uniform.
#include "vorix/core/constants.h"
#include "vorix/walls/secondary.h"

#include <cmath>
#include <cstdio>

#include "fortio/array.h"
#include "fortio/format.h"
#include "vorix/core/bunch.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/input.h"
#include "vorix/core/state.h"
#include "vorix/fields/cavity.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/stop.h"
#include "vorix/core/random.h"
#include "vorix/core/store.h"
#include "vorix/spch/space_charge.h"

namespace vorix {
namespace {

// Work values of secondary, kept between calls so that a loss allocates nothing.
struct SecondaryWork {
  fortio::Array<double, 1> sec_part;  // (1:10) the new particle
  fortio::Array<int, 1> isec_part;    // (1:6) its number, species, status, attributes 4 to 6
  double runif[2] = {0, 0};           // uniform deviates of the direction
  double rgaus[7] = {0, 0, 0, 0, 0, 0, 0};
  double ex = 0, ey = 0, ez = 0;      // field at the hit point [V/m]
  double cd = 0;                      // its magnitude [V/m]
  int l = 0;                          // 1 when the primary is a probe particle
  int i = 0;                          // running number of the secondary
};
VORIX_BLOCK(SecondaryWork, secondary_work)

void refuse(int i, const char* what, double value, const char* rule) {
  if (is_master()) {
    fortio::write(stdout, "(/,10X,'Secondary emission at aperture',I4,': ',A,' =',1P,G12.4)", i,
                  what, value);
    fortio::write(stdout, "(10X,A,/,10X,'Program stops',/)", rule);
    std::fflush(stdout);
  }
  exit_prog();
}

}  // namespace

void wall_frame(double nx, double ny, double nz, double e1[3], double e2[3]) {
  const double n[3] = {nx, ny, nz};
  int k = 0;
  for (int m = 1; m < 3; ++m)
    if (std::abs(n[m]) < std::abs(n[k])) k = m;
  double a[3] = {0, 0, 0};
  a[k] = 1;
  // e1 = n x a, normalised; n x a is not 0 since a is the axis least along n.
  e1[0] = n[1] * a[2] - n[2] * a[1];
  e1[1] = n[2] * a[0] - n[0] * a[2];
  e1[2] = n[0] * a[1] - n[1] * a[0];
  const double s = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
  for (int m = 0; m < 3; ++m) e1[m] /= s;
  e2[0] = n[1] * e1[2] - n[2] * e1[1];
  e2[1] = n[2] * e1[0] - n[0] * e1[2];
  e2[2] = n[0] * e1[1] - n[1] * e1[0];
}

void ini_secondary(int i) {
  auto& a = c_aperture;
  if (!contrl.l_random_used) ini_random();
  if (contrl.lclean_stack) contrl.tracks = false;
  emitt.n_cleaned = 0;
  // The yield's denominator s - 1 + x^s has a zero at a positive energy for
  // every s below 1 (at all energies for s = 0), and x = E / SE_EPM needs a
  // positive energy of the maximum: no count would be defined.
  if (a.se_fs(i) < 1)
    refuse(i, "SE_FS", a.se_fs(i), "SE_FS must be at least 1, the emission yield is undefined below 1");
  if (a.se_epm(i) <= 0)
    refuse(i, "SE_EPM", a.se_epm(i), "SE_EPM must be positive, the emission yield is undefined");
  contrl.l_secondary = true;
  a.se_switch(i) = true;
  if (a.se_ff1(i) > 0) a.se_field(i) = true;
  auto& w = secondary_params;
  w.epm(i) = a.se_epm(i) / 511.0;
  w.esc(i) = std::abs(a.se_esc(i)) / 511000.0;
  w.ff2(i) = a.se_ff2(i) * 1000000.0;
}

void secondary(double nx, double ny, double nz, int i) {
  auto& a = c_aperture;
  auto& v = vector;
  auto& y = v.yvec;
  auto& iy = v.iyvec;
  auto& w = secondary_work;
  if (!w.sec_part.allocated()) {
    w.sec_part.allocate(fortio::Bounds{1, 10});
    w.isec_part.allocate(fortio::Bounds{1, 6});
  }

  // Yield and energy of the secondaries.
  const auto& par = secondary_params;
  const double E = y(9) - 1;
  const double x = E / par.epm(i);
  const double fs = a.se_fs(i);
  // A primary without kinetic energy frees nothing (the limit of the yield
  // for s > 1, and the undefined 0/0 of s = 1).
  double delta = x > 0 ? a.se_d0(i) * fs * x / (fs - 1 + std::pow(x, fs)) : 0.0;
  double T = par.esc(i);
  if (par.esc(i) * delta > E) T = E / delta;  // the secondaries share the primary's energy
  const double p = T > 0 ? std::sqrt(T * T + 2 * T) : 0.0;

  // Field enhancement by the external electric field pulling electrons off the wall.
  if (a.se_field(i) && contrl.lefield) {
    double bx, by, bz;
    int j;
    getem(y(1), y(2), y(3), w.ex, w.ey, w.ez, bx, by, bz, v.t_run, j);
    if (nx * w.ex + ny * w.ey + nz * w.ez > 0) {
      w.cd = std::sqrt(w.ex * w.ex + w.ey * w.ey + w.ez * w.ez);
      delta *= std::exp(a.se_ff1(i) * std::exp(-par.ff2(i) / w.cd) * (par.ff2(i) / (2 * w.cd) + 1));
    }
  }

  const int n = poidev(static_cast<float>(delta));
  if (n == 0) return;

  const int s = iy(3);
  const int s_new = s < 35 ? s + 3 : s;
  probe_count(s, w.l);
  double e1[3], e2[3];
  wall_frame(nx, ny, nz, e1, e2);
  auto& sp = w.sec_part;
  auto& isp = w.isec_part;
  const int capacity = v.pvec.allocated() ? static_cast<int>(v.pvec.ubound(2)) + 1 : 0;

  for (w.i = 1; w.i <= n; ++w.i) {
    r_gaus(w.rgaus, 7);  // drawn to keep the generator's sequence; not used
    sp(1) = y(1);
    sp(2) = y(2);
    sp(3) = y(3);
    r_unif(w.runif, 2);
    const double cos_t = w.runif[1];
    const double sin_t = std::sqrt(1 - cos_t * cos_t);
    const double phi = two_pi * w.runif[0];
    const double cp = std::cos(phi), spp = std::sin(phi);
    sp(4) = p * (cos_t * nx + sin_t * (cp * e1[0] + spp * e2[0]));
    sp(5) = p * (cos_t * ny + sin_t * (cp * e1[1] + spp * e2[1]));
    sp(6) = p * (cos_t * nz + sin_t * (cp * e1[2] + spp * e2[2]));
    int status = s_new;
    if (a.se_tau(i) == 0) {
      sp(7) = bunch.t_emit_last;
    } else {
      double u = 0;
      do r_unif(&u, 1);
      while (u == 0);
      sp(7) = bunch.t_emit_last + a.se_tau(i) * std::log(u);
      status = -4;
    }

    const int k = input.n_part;
    if (k >= a.max_secondary || k >= capacity) {
      if (is_master()) {
        fortio::write_list(stdout, " Too many particles on stack");
        fortio::write_list(stdout, " Maximum number of particles is:", a.max_secondary);
        fortio::write_list(stdout, " Reduce secondary emission yield, or");
        fortio::write_list(stdout, " increase parameter Max_Secondary and restart");
        fortio::write_list(stdout, " Program stops");
      }
      contrl.l_quit = true;
      for (int m = 1; m <= 500; ++m) a.se_switch(m) = false;
      return;
    }
    if (status == -4) {
      a.start_status(k) = s_new;
      contrl.l_sec_waiting = true;
    }

    sp(8) = y(8);
    emitt.dq_pending = sp(8);
    q_scale();

    isp(1) = k;
    isp(2) = 1;
    isp(3) = status;
    isp(4) = iy(4);
    isp(5) = iy(5);
    isp(6) = 0;
    sp(9) = std::sqrt(1 + sp(4) * sp(4) + sp(5) * sp(5) + sp(6) * sp(6));
    sp(10) = 0;
    input.n_probe += w.l;
    contrl.l_new_field = true;
    input.n_part += 1;
    v.ivec(1, k) = k;
    v.ivec(2, k) = 1;
    const bool local = contrl.local_emit;
    contrl.local_emit = false;
    put_data(k, sp, isp, 1.0);
    contrl.local_emit = local;
  }
}

}  // namespace vorix
