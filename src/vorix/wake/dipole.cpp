#include "vorix/wake/dipole.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "vorix/core/stop.h"
#include "vorix/parallel/screen.h"
#include "vorix/wake/wake_table.h"

namespace vorix {

void add_wake_terms(std::vector<double>& tw0, std::vector<double>& tw1, std::vector<double>& tw2, int iw1,
                    int iw2, double delta, double r, double l, double c, bool transverse) {
  const auto at = [&](std::vector<double>& t, int m) -> double& { return t[static_cast<std::size_t>(m - iw1)]; };
  const double rc = c > 0 ? 1 / c : 0.0;
  // A point resistance at distance 0; a capacitance as a step 1/C behind the
  // source, half of it at distance 0; a point inductance on the derivative,
  // entered with the sign opposite to a w1 table's so that it acts as the
  // circuit does (+L c^2 lambda' along z: the head loses energy) and its
  // running integral gives the transverse kick +L c^2 lambda.
  at(tw0, 0) += r * c_wake_t / delta;
  if (c > 0) {
    at(tw0, 0) += 1 / (2 * c);
    for (int m = 1; m <= iw2; ++m) at(tw0, m) += 1 / c;
  }
  at(tw1, 0) -= l * c_wake_t / delta;
  for (int m = iw1; m <= iw2; ++m) {
    at(tw1, m) = -c_wake_t * at(tw1, m);
    if (!transverse) continue;
    // tw2 becomes minus the running integral of the whole wake along s.
    at(tw2, m) = at(tw2, m) - at(tw1, m);
    if (m == 0) at(tw2, m) -= r * c_wake_t_half;
    else if (m > 0) at(tw2, m) = at(tw2, m) - r * c_wake_t - m * delta * rc;
  }
}

void derive_column(const fortio::Array<double, 2>& lambda, fortio::Array<double, 2>& dlambda, int nequi, int col,
                   double delta) {
  dlambda(1, col) = 0;
  dlambda(nequi, col) = 0;
  for (int i = 2; i <= nequi - 1; ++i) dlambda(i, col) = (lambda(i + 1, col) - lambda(i - 1, col)) / (2 * delta);
}

void dipole_wake_z(double a, double b, int nequi, const fortio::Array<double, 2>& lambda,
                   const std::string& filename, fortio::Array<double, 2>& ypw, int n_part, int n,
                   const std::string& testfile, bool l_full) {
  WakeFile file(filename);
  WakeHeader h = file.header(l_full);
  if (!l_full) {
    // The short header counts the rows of the one table, the second.
    h.n1 = h.n0;
    h.n0 = 0;
  }
  WakeTable t0, t1;
  double smin = 0;
  swinput(file, h.n0, h.n1, t0, t1, smin);
  const double begin = std::min(0.0, smin);

  const WakeGrid g = wake_grid(a, b, nequi, ypw, n, begin);
  const double delta = g.delta, z_first = g.z_first, z_last = g.z_last;
  const int ia = g.ia, ib = g.ib, ic = g.ic, id = g.id, iw1 = g.iw1, iw2 = g.iw2;

  // Wake functions over the distances iw1..iw2 (element m - iw1), kick parts
  // over the grid indices ic..id (element i - ic).
  std::vector<double> tw0, tw1, tw2, w2, hxi, hyi, hxz, hyz;
  fortio::Array<double, 2> dlambda;
  try {
    tw0.assign(static_cast<std::size_t>(iw2 - iw1 + 1), 0.0);
    tw1.assign(tw0.size(), 0.0);
    tw2.assign(tw0.size(), 0.0);
    hxi.assign(static_cast<std::size_t>(id - ic + 1), 0.0);
    hyi.assign(hxi.size(), 0.0);
    hxz.assign(hxi.size(), 0.0);
    hyz.assign(hxi.size(), 0.0);
    dlambda.allocate(fortio::Bounds{ia, ib}, fortio::Bounds{1, 6});
  } catch (const std::bad_alloc&) {
    say_list("Not enough memory!");
    exit_prog();
  }

  if (t0.rows() > 0) {
    // Running integral of the first table, sign reversed.
    w2 = running_integral(t0);
    sample_wake(delta, iw1, iw2, t0.rows(), t0.s, t0.w, tw0.data());
    sample_wake(delta, iw1, iw2, t0.rows(), t0.s, w2, tw2.data());
  }
  if (t1.rows() > 0) sample_wake(delta, iw1, iw2, t1.rows(), t1.s, t1.w, tw1.data());

  if (l_full) {
    add_wake_terms(tw0, tw1, tw2, iw1, iw2, delta, h.r, h.l, h.c, true);
  } else {
    for (std::size_t m = 0; m < tw2.size(); ++m) tw2[m] -= tw1[m];
  }

  derive_column(lambda, dlambda, nequi, 2, delta);
  derive_column(lambda, dlambda, nequi, 3, delta);
  take_conv(lambda, dlambda, tw0.data(), tw1.data(), hxz.data(), iw1, iw2, ic, id, ia, ib, 2, delta);
  take_conv(lambda, dlambda, tw0.data(), tw1.data(), hyz.data(), iw1, iw2, ic, id, ia, ib, 3, delta);
  convol(lambda, ia, ib, tw2.data(), iw1, iw2, hxi.data(), ic, id, 2, true);
  convol(lambda, ia, ib, tw2.data(), iw1, iw2, hyi.data(), ic, id, 3, true);
  for (std::size_t i = 0; i < hxi.size(); ++i) {
    hxi[i] *= delta;
    hyi[i] *= delta;
  }

  double* x = &ypw(1, 1);
  double* y = &ypw(1, 2);
  double* z = &ypw(1, 3);
  for (int r = 0; r < n_part; ++r) {
    const double zr = z[r];
    if (zr < z_first || zr > z_last) {
      x[r] = y[r] = z[r] = 0;
      continue;
    }
    const double xr = x[r], yr = y[r];
    x[r] = -interpolate(hxi.data(), ic, zr, a, delta);
    y[r] = -interpolate(hyi.data(), ic, zr, a, delta);
    z[r] = -xr * interpolate(hxz.data(), ic, zr, a, delta) - yr * interpolate(hyz.data(), ic, zr, a, delta);
  }

  if (test_file_wanted(testfile) && open_test_file(testfile)) {
    for (int j = ic; j <= id; ++j) {
      const std::size_t k = static_cast<std::size_t>(j - ic);
      // Grid index nequi + 1 (the last particle on the last grid point) has no
      // moments: it shows 0.
      const bool on_grid = j <= nequi;
      const double row[8] = {a + (j - 1) * delta, on_grid ? lambda(j, 1) : 0.0, on_grid ? lambda(j, 2) : 0.0,
                             on_grid ? lambda(j, 3) : 0.0, -hxi[k], -hyi[k], -hxz[k], -hyz[k]};
      test_row(row);
    }
    close_test_file(testfile);
  }
}

}  // namespace vorix
