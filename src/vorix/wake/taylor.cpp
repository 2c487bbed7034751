/*
 * Computes kicks that depend on a particle's own offsets x and y up to second order, from a wake
 * file holding several components. Each component's code picks a table row that says which moment
 * column to convolve with the sampled wake and which coefficient arrays receive the result. The
 * components are read strictly in file order and gathered in arrays over the bunch's grid points.
 * Only after the last one are these arrays interpolated at each particle's z and combined with x
 * and y into the three kick parts, which replace the coordinates in ypw.
 */
#include "vorix/wake/taylor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <set>
#include <tuple>
#include <vector>

#include "fortio/files.h"
#include "vorix/core/input.h"
#include "vorix/core/stop.h"
#include "vorix/parallel/screen.h"
#include "vorix/wake/dipole.h"
#include "vorix/wake/wake_table.h"

namespace vorix {
namespace {

// The eleven coefficient functions of z of the kick.
enum H { hx1, hx2, hx3, hy1, hy2, hy3, hz1, hz2, hz3, hz4, hz5, n_h };

// What a component code does: the moment column it is convolved with, the
// z-kick array it feeds with its factor, the transverse arrays with theirs
// (n_h: none), and whether it sets its arrays instead of adding to them.
struct Code {
  int cf, col;
  H z;
  double fz;
  H x;
  double fx;
  H y;
  double fy;
  bool sets;
};
// The transverse factors are the x and y derivatives of the z term, as the Panofsky-Wenzel theorem
// asks. Code 33 feeds x^2 - y^2, whose derivatives 2x and -2y give 2 on hx2 and -2 on hy3; code 34
// feeds 2xy, giving 2 on both hx3 and hy2.
constexpr std::array<Code, 14> codes{{
    {0, 1, hz1, 1, n_h, 0, n_h, 0, false},   {1, 2, hz1, 1, n_h, 0, n_h, 0, false},
    {2, 3, hz1, 1, n_h, 0, n_h, 0, false},   {3, 1, hz2, 1, hx1, 1, n_h, 0, false},
    {4, 1, hz3, 1, n_h, 0, hy1, 1, false},   {11, 4, hz1, 1, n_h, 0, n_h, 0, false},
    {12, 5, hz1, 2, n_h, 0, n_h, 0, false},  {13, 2, hz2, 2, hx1, 2, n_h, 0, false},
    {14, 2, hz3, 2, n_h, 0, hy1, 2, false},  {22, 6, hz1, 1, n_h, 0, n_h, 0, false},
    {23, 3, hz2, 2, hx1, 2, n_h, 0, false},  {24, 3, hz3, 2, n_h, 0, hy1, 2, false},
    {33, 1, hz5, 1, hx2, 2, hy3, -2, true},  {34, 1, hz4, 2, hx3, 2, hy2, 2, true},
}};

const Code* find_code(int cf) {
  for (const Code& c : codes)
    if (c.cf == cf) return &c;
  return nullptr;
}

// A warning is given once per wake file, component and kind in a run.
void warn_once(const std::string& file, int k, int cf, bool unknown) {
  // Static, so the set outlives the call and later kicks with the same file stay silent and leave
  // n_warn unchanged.
  static std::set<std::tuple<std::string, int, bool>> given;
  if (!given.insert({file, k, unknown}).second) return;
  const std::string name = fortio::shown_text(file);
  if (unknown)
    say("(/,10X,'WARNING: Wake file ',A,', component ',I0,': unknown component code ',I0,' is skipped',/)", name,
        k, cf);
  else
    say("(/,10X,'WARNING: Wake file ',A,', component ',I0,' of code ',I0,' replaces an earlier one',/)", name, k,
        cf);
  input.n_warn += 1;
}

}  // namespace

void taylor_wake_f(double a, double b, int nequi, const fortio::Array<double, 2>& lambda,
                   const std::string& filename, fortio::Array<double, 2>& ypw, int n_part, int n,
                   const std::string& testfile) {
  WakeFile file(filename);
  // An all-blank name gives npos + 1 = 0, hence an empty string.
  const std::string shown = filename.substr(0, filename.find_last_not_of(' ') + 1);

  // The grid points of the bunch; the distances follow each component.
  const WakeGrid g = wake_grid(a, b, nequi, ypw, n, 0.0);
  const double delta = g.delta, z_first = g.z_first, z_last = g.z_last;
  const int ia = g.ia, ib = g.ib, ic = g.ic, id = g.id;
  const std::size_t n_grid = static_cast<std::size_t>(id - ic + 1);

  fortio::Array<double, 2> dlambda;
  std::array<std::vector<double>, n_h> hh;
  std::vector<double> hst;
  try {
    dlambda.allocate(fortio::Bounds{ia, ib}, fortio::Bounds{1, 6});
    for (auto& v : hh) v.assign(n_grid, 0.0);
    hst.assign(n_grid, 0.0);
  } catch (const std::bad_alloc&) {
    say_list("Not enough memory!");
    exit_prog();
  }
  // Done once for all six columns, since the derivatives depend on the bunch alone and not on the
  // component.
  for (int col = 1; col <= 6; ++col) derive_column(lambda, dlambda, nequi, col, delta);

  int nk = 0;
  double spare = 0;
  file.read(nk);
  file.read(spare);
  file.end_read();

  bool seen33 = false, seen34 = false;
  std::vector<double> tw0, tw1, tw2, w2;
  for (int k = 1; k <= nk; ++k) {
    int n0 = 0, n1 = 0, cf = 0;
    double r = 0, l = 0, c = 0;
    file.read(n0);
    file.read(n1);
    file.end_read();
    file.read(r);
    file.read(l);
    file.end_read();
    file.read(c);
    file.read(cf);
    file.end_read();
    WakeTable t0, t1;
    double smin = 0;
    swinput(file, n0, n1, t0, t1, smin);

    const Code* code = find_code(cf);
    if (code == nullptr) {
      // Its tables are read all the same, so that the next component follows.
      warn_once(shown, k, cf, true);
      continue;
    }
    const bool transverse = code->x != n_h || code->y != n_h;
    // Tested before the flags are set, so the first 33 or 34 passes silently. No other code feeds
    // their arrays, so a repeat overwrites just its predecessor.
    if ((cf == 33 && seen33) || (cf == 34 && seen34)) warn_once(shown, k, cf, false);
    if (cf == 33) seen33 = true;
    if (cf == 34) seen34 = true;

    // Only the distance range is taken from this grid, as it varies with the component's smin. The
    // cap at 0 matters because add_wake_terms writes at distance 0.
    const WakeGrid gk = wake_grid(a, b, nequi, ypw, n, std::min(smin, 0.0));
    const int iw1 = gk.iw1, iw2 = gk.iw2;
    // The vectors are reused, so this also clears the previous component's values; a table without
    // rows then contributes zero.
    tw0.assign(static_cast<std::size_t>(iw2 - iw1 + 1), 0.0);
    tw1.assign(tw0.size(), 0.0);
    tw2.assign(tw0.size(), 0.0);
    if (t0.rows() > 0) {
      if (transverse) {
        w2 = running_integral(t0);
        sample_wake(delta, iw1, iw2, t0.rows(), t0.s, w2, tw2.data());
      }
      sample_wake(delta, iw1, iw2, t0.rows(), t0.s, t0.w, tw0.data());
    }
    if (t1.rows() > 0) sample_wake(delta, iw1, iw2, t1.rows(), t1.s, t1.w, tw1.data());
    add_wake_terms(tw0, tw1, tw2, iw1, iw2, delta, r, l, c, transverse);

    // The longitudinal part P of this component, then its test rows.
    take_conv(lambda, dlambda, tw0.data(), tw1.data(), hst.data(), iw1, iw2, ic, id, ia, ib, code->col, delta);
    // Must come before the transverse convolution below, which reuses hst.
    if (cf == 0 && test_file_wanted(testfile) && open_test_file(testfile)) {
      for (int j = ic; j <= id; ++j) {
        // Grid index nequi + 1 has no line density: it shows 0.
        const double row[3] = {a + (j - 1) * delta, j <= nequi ? lambda(j, 1) : 0.0,
                               -hst[static_cast<std::size_t>(j - ic)]};
        test_row(row);
      }
      close_test_file(testfile);
    }
    std::vector<double>& hz = hh[code->z];
    for (std::size_t i = 0; i < n_grid; ++i) hz[i] = code->sets ? code->fz * hst[i] : hz[i] + code->fz * hst[i];
    if (!transverse) continue;

    // The transverse parts from minus the running integral of the wake.
    convol(lambda, ia, ib, tw2.data(), iw1, iw2, hst.data(), ic, id, code->col, true);
    // The factor delta turns the plain convolution sum into an integral; take_conv was handed
    // delta itself.
    for (const auto& [which, f] : {std::pair{code->x, code->fx}, std::pair{code->y, code->fy}}) {
      if (which == n_h) continue;
      std::vector<double>& ht = hh[which];
      for (std::size_t i = 0; i < n_grid; ++i)
        ht[i] = code->sets ? f * delta * hst[i] : ht[i] + f * delta * hst[i];
    }
  }

  double* x = &ypw(1, 1);
  double* y = &ypw(1, 2);
  double* z = &ypw(1, 3);
  for (int row = 0; row < n_part; ++row) {
    const double zr = z[row];
    if (zr < z_first || zr > z_last) {
      x[row] = y[row] = z[row] = 0;
      continue;
    }
    // Copies are needed because x and y are overwritten with kicks while the later lines still use
    // the offsets.
    const double xr = x[row], yr = y[row];
    std::array<double, n_h> v;
    for (int j = 0; j < n_h; ++j) v[j] = interpolate(hh[j].data(), ic, zr, a, delta);
    x[row] = -(v[hx1] + v[hx2] * xr + v[hx3] * yr);
    y[row] = -(v[hy1] + v[hy2] * xr + v[hy3] * yr);
    z[row] = -(v[hz1] + v[hz2] * xr + v[hz3] * yr + v[hz4] * xr * yr + v[hz5] * (xr * xr - yr * yr));
  }
}

}  // namespace vorix
