#include "vorix/wake/wake_kick.h"

#include <cmath>
#include <new>
#include <string>
#include <string_view>

#include "vorix/core/constants.h"
#include "vorix/core/input.h"
#include "vorix/core/numutil.h"
#include "vorix/core/stop.h"
#include "vorix/core/store.h"
#include "vorix/core/wakefield.h"
#include "vorix/core/zdump.h"
#include "vorix/parallel/screen.h"
#include "vorix/wake/binning.h"
#include "vorix/wake/dipole.h"
#include "vorix/wake/monopole.h"
#include "vorix/wake/taylor.h"

namespace vorix {
namespace {

using Array1 = fortio::Array<double, 1>;
using Array2 = fortio::Array<double, 2>;

[[noreturn]] void no_memory() {
  say_list("Not enough memory!");
  exit_prog();
}

// The entry holds the word followed only by blanks.
bool is_word(const std::string& entry, std::string_view word) {
  if (entry.compare(0, word.size(), word) != 0) return false;
  return entry.find_first_not_of(' ', word.size()) == std::string::npos;
}

void no_kick(int iw, const char* why) {
  say("(/,10X,'WARNING: wake ',I0,' gives no kick: ',A,/)", iw, why);
  input.n_warn += 1;
}

// Why the bunch rows 1..n cannot be binned, or nullptr.
const char* unbinnable(const Array2& ypw, const Array1& q, int n) {
  if (n < 2) return "fewer than 2 particles in the bunch";
  if (!(ypw(1, 3) < ypw(n, 3))) return "all particles at one position along the wake axis";
  bool pos = false, neg = false;
  for (int r = 1; r <= n; ++r) {
    pos = pos || q(r) > 0;
    neg = neg || q(r) < 0;
  }
  if (!pos && !neg) return "the bunch has no charge";
  if (pos && neg) return "the bunch holds charges of both signs";
  return nullptr;
}

}  // namespace

void particle_projection(const std::array<double, 12>& t, int n, int& na, Array2& ypw, Array1& q,
                         fortio::Array<int, 1>& idx) {
  const Vector& v = vector;
  int front = 0;
  int back = n + 1;
  for (int c = 1; c <= n; ++c) {
    const int k = c - 1;  // store column
    const double x = v.pvec(1, k), y = v.pvec(2, k), z = v.pvec(3, k);
    int r;
    if (v.ivec(3, k) >= 0) {
      r = ++front;
      ypw(r, 1) = t[0] * x + t[3] * y + t[6] * z + t[9];
      ypw(r, 2) = t[1] * x + t[4] * y + t[7] * z + t[10];
      ypw(r, 3) = t[2] * x + t[5] * y + t[8] * z + t[11];
    } else {
      r = --back;
      ypw(r, 1) = x;
      ypw(r, 2) = y;
      ypw(r, 3) = z;
    }
    q(r) = v.pvec(8, k) * 1e-9;
    idx(r) = c;
  }
  na = front;
  sort_rows(na, n, ypw, q, idx);
}

void inv_tran(Array2& v, const std::array<double, 9>& m, int n) {
  for (int j = 1; j <= n; ++j) {
    const double a = v(j, 1), b = v(j, 2), c = v(j, 3);
    for (int d = 1; d <= 3; ++d) v(j, d) = m[d - 1] * a + m[d + 2] * b + m[d + 5] * c;
  }
}

void update(Array2& w, const fortio::Array<int, 1>& idx, int n, const Array1& q, double s, bool l_along) {
  Vector& v = vector;
  for (int j = 1; j <= n; ++j) {
    const int k = idx(j) - 1;
    if (v.ivec(3, k) < 0) continue;
    if (l_along) {
      const double px = v.pvec(4, k), py = v.pvec(5, k), pz = v.pvec(6, k);
      const double p = std::sqrt(px * px + py * py + pz * pz);
      if (p == 0) continue;  // no direction to turn the kick along
      const double kx = w(j, 1), ky = w(j, 2), kz = w(j, 3);
      double len = std::sqrt(kx * kx + ky * ky + kz * kz);
      if (kx * px + ky * py + kz * pz < 0) len = -len;
      w(j, 1) = len * px / p;
      w(j, 2) = len * py / p;
      w(j, 3) = len * pz / p;
    }
    const double sigma = q(j) < 0 ? -1.0 : 1.0;
    const double e0 = konstanten.table(v.ivec(2, k), 1);
    for (int d = 1; d <= 3; ++d) v.pvec(3 + d, k) += w(j, d) * s * sigma / e0;
    const double px = v.pvec(4, k), py = v.pvec(5, k), pz = v.pvec(6, k);
    v.pvec(9, k) = std::sqrt(1 + px * px + py * py + pz * pz);
  }
}

void apply_wake(int iw) {
  const Wakefield& wf = wakefield;

  // The wake's frame: EW along E, EH the part of H across EW, EV = EW x EH.
  double ew[3] = {wf.wk_ex(iw), wf.wk_ey(iw), wf.wk_ez(iw)};
  const double le = std::sqrt(ew[0] * ew[0] + ew[1] * ew[1] + ew[2] * ew[2]);
  for (double& e : ew) e /= le;
  const double h[3] = {wf.wk_hx(iw), wf.wk_hy(iw), wf.wk_hz(iw)};
  const double hw = h[0] * ew[0] + h[1] * ew[1] + h[2] * ew[2];
  double eh[3] = {h[0] - hw * ew[0], h[1] - hw * ew[1], h[2] - hw * ew[2]};
  const double lh = std::sqrt(eh[0] * eh[0] + eh[1] * eh[1] + eh[2] * eh[2]);
  for (double& e : eh) e /= lh;
  const double ev[3] = {ew[1] * eh[2] - ew[2] * eh[1], ew[2] * eh[0] - ew[0] * eh[2],
                        ew[0] * eh[1] - ew[1] * eh[0]};
  const double p[3] = {wf.wk_x(iw), wf.wk_y(iw), wf.wk_z(iw)};
  const auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  const std::array<double, 12> t = {eh[0], ev[0], ew[0], eh[1], ev[1], ew[1], eh[2], ev[2], ew[2],
                                    -dot(eh, p), -dot(ev, p), -dot(ew, p)};
  const std::array<double, 9> ti = {eh[0], eh[1], eh[2], ev[0], ev[1], ev[2], ew[0], ew[1], ew[2]};

  const int nb = wf.wk_n_bin(iw);
  const int sb = wf.wk_sub(iw);
  const int ibin = (nb - 1) * sb + 1;
  const double bm = wf.wk_equi_grid(iw);
  const int method = wf.wk_ip_method(iw);
  const int n_part = input.n_part;

  Array2 wb, qb, ypw, lambda;
  Array1 qy, rms;
  fortio::Array<int, 1> i1;
  try {
    wb.allocate(fortio::Bounds{1, ibin}, fortio::Bounds{1, 2});
    qb.allocate(fortio::Bounds{1, ibin}, fortio::Bounds{1, 6});
    ypw.allocate(fortio::Bounds{1, n_part}, fortio::Bounds{1, 3});
    qy.allocate(fortio::Bounds{1, n_part});
    i1.allocate(fortio::Bounds{1, n_part});
  } catch (const std::bad_alloc&) {
    no_memory();
  }

  // Every process holds the whole bunch, so the projection of the whole
  // store is the same on every process.
  int n = 0;
  particle_projection(t, n_part, n, ypw, qy, i1);
  if (const char* why = unbinnable(ypw, qy, n)) {
    no_kick(iw, why);
    return;
  }
  binning(ypw, qy, bm, n, nb, sb, ibin, wb, qb, n_part);

  double a = 0, b = 0, n_grid = 0;
  int nequi = 0;
  try {
    rms.allocate(fortio::Bounds{1, ibin});
  } catch (const std::bad_alloc&) {
    no_memory();
  }
  interval(ibin, wb, method, wf.wk_smooth(iw), wf.wk_sigma_min(iw), a, b, rms, nequi, n_grid);
  if (!std::isfinite(n_grid) || n_grid < 2) {
    no_kick(iw, "a bin of zero width");
    return;
  }
  if (n_grid > max_grid_points) {
    say("(/,10X,'Wake ',I0,': the bunch grid would hold ',1P,E10.3,' points, more than ',I0,/,"
        "10X,'Program stops',/)",
        iw, n_grid, static_cast<int>(max_grid_points));
    exit_prog();
  }
  try {
    lambda.allocate(fortio::Bounds{1, nequi}, fortio::Bounds{1, 6});
  } catch (const std::bad_alloc&) {
    no_memory();
  }
  smooth_equi(ibin, wb, qb, method, a, b, rms, lambda, nequi);
  rms.deallocate();

  const std::string type = upp(wf.wk_type(iw));
  bool l_along = false;
  const std::string& file = wf.wk_filename(iw);
  const std::string& test = wf.wk_testfile(iw);
  if (is_word(type, "MONOPOLE_METHOD_CSR") || is_word(type, "MONOPOLE_METHOD_F")) {
    l_along = is_word(type, "MONOPOLE_METHOD_CSR");
    monopole_wake_z(a, b, nequi, lambda, file, ypw, n_part, n, test, true);
  } else if (is_word(type, "MONOPOLE_METHOD_P")) {
    monopole_wake_z(a, b, nequi, lambda, file, ypw, n_part, n, test, false);
  } else if (is_word(type, "DIPOLE_METHOD_F")) {
    dipole_wake_z(a, b, nequi, lambda, file, ypw, n_part, n, test, true);
  } else if (is_word(type, "DIPOLE_METHOD_P")) {
    dipole_wake_z(a, b, nequi, lambda, file, ypw, n_part, n, test, false);
  } else if (is_word(type, "TAYLOR_METHOD_F")) {
    taylor_wake_f(a, b, nequi, lambda, file, ypw, n_part, n, test);
  } else {
    say_list("This wake type does not exist!");
    exit_prog();
  }

  inv_tran(ypw, ti, n_part);
  update(ypw, i1, n_part, qy, wf.wk_scaling(iw), l_along);
}

void wake_kick(int& i) {
  i = 0;
  for (int j = 1; j <= wakefield.n_wake; ++j) {
    if (wakefield.wk_check_z(j) != zdump.z_check) continue;
    apply_wake(j);
    i = j;
  }
  if (i == 0) {
    say_list("Error: No wake found");
    say_list(zdump.z_check, wakefield.wk_z(1));
  }
}

}  // namespace vorix
