/*
 * Turns the wakes due at a checkpoint into momentum changes of the bunch. For each one the
 * particles are moved into the wake's own frame, sorted along its axis, binned and smoothed into a
 * line density, and handed to a method routine that overwrites their positions with kicks. The
 * kicks are then rotated back and added to the stored momenta. Row j of ypw, qy and i1 describes
 * the same particle throughout, and i1 is the link from a sorted row back to its store column. The
 * work arrays live from kick to kick, but their contents are rebuilt by each one.
 */
#include "vorix/wake/wake_kick.h"

#include <cmath>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "vorix/core/constants.h"
#include "vorix/core/input.h"
#include "vorix/core/numutil.h"
#include "vorix/core/state.h"
#include "vorix/core/stop.h"
#include "vorix/core/store.h"
#include "vorix/core/wakefield.h"
#include "vorix/core/zdump.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/projection.h"
#include "vorix/parallel/screen.h"
#include "vorix/wake/binning.h"
#include "vorix/wake/dipole.h"
#include "vorix/wake/monopole.h"
#include "vorix/wake/taylor.h"

namespace vorix {
namespace {

using Array1 = fortio::Array<double, 1>;
using Array2 = fortio::Array<double, 2>;

// The kick's work arrays over the bunch, kept from kick to kick.
struct WakeKickWork {
  Array2 ypw;                // positions in the wake's frame, then the kicks
  Array1 qy;                 // charges
  fortio::Array<int, 1> i1;  // particle numbers
  // The inverse of i1, built afresh in update(); -1 marks a column that no row names.
  std::vector<int> row;      // row of each store column
};
VORIX_BLOCK(WakeKickWork, wake_kick_work)

[[noreturn]] void no_memory() {
  say_list("Not enough memory!");
  exit_prog();
}

// The entry holds the word followed only by blanks.
bool is_word(const std::string& entry, std::string_view word) {
  // compare() looks at no more than the word's length, so the rest of the entry needs its own
  // test: "DIPOLE_METHOD_F  " matches, "DIPOLE_METHOD_FX" does not.
  if (entry.compare(0, word.size(), word) != 0) return false;
  return entry.find_first_not_of(' ', word.size()) == std::string::npos;
}

// Only warns and counts; the caller has to return by itself, before the momenta are touched.
void no_kick(int iw, const char* why) {
  say("(/,10X,'WARNING: wake ',I0,' gives no kick: ',A,/)", iw, why);
  input.n_warn += 1;
}

// Why the bunch rows 1..n cannot be binned, or nullptr.
const char* unbinnable(const Array2& ypw, const Array1& q, int n) {
  // The count is tested first because the next test reads rows 1 and n.
  if (n < 2) return "fewer than 2 particles in the bunch";
  // The rows are sorted by z' at this point, so the first and the last are the extremes. The
  // negated comparison also catches a NaN in either of them.
  if (!(ypw(1, 3) < ypw(n, 3))) return "all particles at one position along the wake axis";
  bool pos = false, neg = false;
  for (int r = 1; r <= n; ++r) {
    // A zero charge sets neither flag, so uncharged particles may be mixed into a bunch of one
    // sign.
    pos = pos || q(r) > 0;
    neg = neg || q(r) < 0;
  }
  if (!pos && !neg) return "the bunch has no charge";
  if (pos && neg) return "the bunch holds charges of both signs";
  return nullptr;
}

}  // namespace

// Fills the rows from both ends, so that one pass separates the particles without knowing their
// number beforehand. With 5 columns, front 0, back 5 and statuses 0, -1, 0, 0, -2 the columns go
// to rows 0, 4, 1, 2, 3. The range front..back must be as long as the column range; then each row
// is written exactly once.
void project_columns(const std::array<double, 12>& t, int c_first, int c_last, int front, int back, Array2& ypw,
                     Array1& q, fortio::Array<int, 1>& idx) {
  const Vector& v = vector;
  const long nr = v.pvec.extent(1);  // rows of a store column
  const double* p = &v.pvec(1, 0);
  const int* status = &v.ivec(3, 0);
  const long ni = v.ivec.extent(1);
  double* x1 = &ypw(1, 1);
  double* y1 = &ypw(1, 2);
  double* z1 = &ypw(1, 3);
  double* q1 = &q(1);
  int* i1 = &idx(1);
  for (int c = c_first; c <= c_last; ++c) {
    const double* col = p + c * nr;
    const double x = col[0], y = col[1], z = col[2];
    int r;
    if (status[c * ni] >= 0) {
      r = front++;
      x1[r] = t[0] * x + t[3] * y + t[6] * z + t[9];
      y1[r] = t[1] * x + t[4] * y + t[7] * z + t[10];
      z1[r] = t[2] * x + t[5] * y + t[8] * z + t[11];
    } else {
      r = --back;
      x1[r] = x;
      y1[r] = y;
      z1[r] = z;
    }
    q1[r] = col[7] * 1e-9;
    // Store columns count from 0, particle numbers from 1; update() takes the 1 off again.
    i1[r] = c + 1;
  }
}

// Counts with the same status test that project_columns() uses to choose the end, so na is exactly
// the number of rows filled from the front, which is what sort_rows() is given.
void particle_projection(const std::array<double, 12>& t, int n, int& na, Array2& ypw, Array1& q,
                         fortio::Array<int, 1>& idx) {
  na = 0;
  for (int c = 0; c < n; ++c)
    if (vector.ivec(3, c) >= 0) ++na;
  project_columns(t, 0, n - 1, 0, n, ypw, q, idx);
  sort_rows(na, n, ypw, q, idx);
}

void inv_tran(Array2& v, const std::array<double, 9>& m, int n) {
  if (n < 1) return;
  double* a = &v(1, 1);
  double* b = &v(1, 2);
  double* c = &v(1, 3);
  for (int j = 0; j < n; ++j) {
    // All three components are read before one is written, because the result replaces its own
    // input.
    const double va = a[j], vb = b[j], vc = c[j];
    a[j] = m[0] * va + m[3] * vb + m[6] * vc;
    b[j] = m[1] * va + m[4] * vb + m[7] * vc;
    c[j] = m[2] * va + m[5] * vb + m[8] * vc;
  }
}

void update(Array2& w, const fortio::Array<int, 1>& idx, int n, const Array1& q, double s, bool l_along) {
  if (n < 1) return;
  Vector& v = vector;
  const long nr = v.pvec.extent(1);
  const long ni = v.ivec.extent(1);
  double* p = &v.pvec(1, 0);
  const int* iv = &v.ivec(1, 0);
  double* w1 = &w(1, 1);
  double* w2 = &w(1, 2);
  double* w3 = &w(1, 3);
  const double* qv = &q(1);
  // The store is walked in its own order, each particle taking the kick of
  // its row: every particle's update stands alone, so the order changes no
  // result, and the store is then read and written in sequence.
  std::vector<int>& row = wake_kick_work.row;
  // Turns the row-to-particle list around so that the store can be walked by column. Particle
  // numbers must lie in 1..n, as they index this vector.
  row.assign(static_cast<std::size_t>(n), -1);
  for (int j = 0; j < n; ++j) row[static_cast<std::size_t>(idx(j + 1) - 1)] = j;
  for (int k = 0; k < n; ++k) {
    const int j = row[static_cast<std::size_t>(k)];
    if (j < 0 || iv[k * ni + 2] < 0) continue;
    double* col = p + k * nr;
    if (l_along) {
      const double px = col[3], py = col[4], pz = col[5];
      const double pl = std::sqrt(px * px + py * py + pz * pz);
      if (pl == 0) continue;  // no direction to turn the kick along
      const double kx = w1[j], ky = w2[j], kz = w3[j];
      double len = std::sqrt(kx * kx + ky * ky + kz * kz);
      // The length alone would always accelerate; the sign of the projection on the momentum
      // restores the direction. A kick (0, 3, -4) on a momentum (0, 0, 2) has length 5 and product
      // -8, so it becomes (0, 0, -5).
      if (kx * px + ky * py + kz * pz < 0) len = -len;
      w1[j] = len * px / pl;
      w2[j] = len * py / pl;
      w3[j] = len * pz / pl;
    }
    const double sigma = qv[j] < 0 ? -1.0 : 1.0;
    const double e0 = konstanten.table(iv[k * ni + 1], 1);
    col[3] += w1[j] * s * sigma / e0;
    col[4] += w2[j] * s * sigma / e0;
    col[5] += w3[j] * s * sigma / e0;
    // Gamma follows from the new momentum, which is stored in units of mc, so it must come after
    // all three components are updated.
    col[8] = std::sqrt(1 + col[3] * col[3] + col[4] * col[4] + col[5] * col[5]);
  }
}

void apply_wake(int iw) {
  const Wakefield& wf = wakefield;

  // The wake's frame: EW along E, EH the part of H across EW, EV = EW x EH.
  double ew[3] = {wf.wk_ex(iw), wf.wk_ey(iw), wf.wk_ez(iw)};
  // E and H may have any length, but E must not be zero and H must not be parallel to it, since
  // both remainders are divided by their length. E = (0, 0, 2) and H = (1, 0, 1) give EW = (0, 0,
  // 1), EH = (1, 0, 0) and EV = (0, 1, 0).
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
  // Stored column by column: elements 0, 3 and 6 form x', and the last three shift the wake's
  // position p to the origin.
  const std::array<double, 12> t = {eh[0], ev[0], ew[0], eh[1], ev[1], ew[1], eh[2], ev[2], ew[2],
                                    -dot(eh, p), -dot(ev, p), -dot(ew, p)};
  // The axes are orthonormal, so the transpose undoes the rotation. There is no shift, because
  // kicks are directions and not points.
  const std::array<double, 9> ti = {eh[0], eh[1], eh[2], ev[0], ev[1], ev[2], ew[0], ew[1], ew[2]};

  const int nb = wf.wk_n_bin(iw);
  const int sb = wf.wk_sub(iw);
  // For example, 10 bins with 4 sub-bins give 9 * 4 + 1 = 37 rows; a single bin gives 1 whatever
  // the sub-binning.
  const int ibin = (nb - 1) * sb + 1;
  const double bm = wf.wk_equi_grid(iw);
  const int method = wf.wk_ip_method(iw);
  const int n_part = input.n_part;

  Array2 wb, qb, lambda;
  Array1 rms;
  // The rows of the bunch, kept from kick to kick and allocated again only
  // when the bunch size changes: the projection writes every row.
  WakeKickWork& w = wake_kick_work;
  Array2& ypw = w.ypw;
  Array1& qy = w.qy;
  fortio::Array<int, 1>& i1 = w.i1;
  try {
    wb.allocate(fortio::Bounds{1, ibin}, fortio::Bounds{1, 2});
    qb.allocate(fortio::Bounds{1, ibin}, fortio::Bounds{1, 6});
    if (!ypw.allocated() || ypw.extent(1) != n_part) {
      ypw.allocate(fortio::Bounds{1, n_part}, fortio::Bounds{1, 3});
      qy.allocate(fortio::Bounds{1, n_part});
      i1.allocate(fortio::Bounds{1, n_part});
    }
  } catch (const std::bad_alloc&) {
    no_memory();
  }

  // The same rows on every process: each projects its own block in the
  // parallel programs.
  int n = 0;
  if (par_mode())
    par_particle_projection(t, n_part, n, ypw, qy, i1);
  else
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
  // The count is tested as a double, where an infinite, NaN or huge value can still be recognised.
  // Both tests must pass before nequi sizes lambda, and at least two points are needed because
  // wake_grid() divides by nequi - 1.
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
  // CSR uses the same calculation as F and differs only in update(), which turns the kick along
  // each particle's momentum.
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

  // All n_part rows are rotated, but the rows past n belong to particles of negative status, which
  // update() passes over.
  inv_tran(ypw, ti, n_part);
  update(ypw, i1, n_part, qy, wf.wk_scaling(iw), l_along);
}

void wake_kick(int& i) {
  i = 0;
  for (int j = 1; j <= wakefield.n_wake; ++j) {
    // An exact comparison: the checkpoint must be the very same double as the wake's entry.
    if (wakefield.wk_check_z(j) != zdump.z_check) continue;
    apply_wake(j);
    // Set even when apply_wake() gave up with a warning, so 0 means that no checkpoint matched,
    // not that no kick was given. In that case the messages are printed and the run goes on.
    i = j;
  }
  if (i == 0) {
    say_list("Error: No wake found");
    say_list(zdump.z_check, wakefield.wk_z(1));
  }
}

}  // namespace vorix
