#include "vorix/core/constants.h"
#include "vorix/wake/monopole.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "vorix/core/stop.h"
#include "vorix/parallel/screen.h"
#include "vorix/wake/wake_table.h"

namespace vorix {
namespace {
}  // namespace

void monopole_wake_z(double a, double b, int nequi, const fortio::Array<double, 2>& lambda,
                     const std::string& filename, fortio::Array<double, 2>& ypw, int n_part, int n,
                     const std::string& testfile, bool l_full) {
  WakeFile file(filename);
  const WakeHeader h = file.header(l_full);
  WakeTable t0, t1;
  double smin = 0;
  swinput(file, h.n0, h.n1, t0, t1, smin);
  const double begin = std::min(0.0, smin);
  const WakeGrid g = wake_grid(a, b, nequi, ypw, n, begin);
  const double delta = g.delta, z_first = g.z_first, z_last = g.z_last;
  const int ia = g.ia, ib = g.ib, ic = g.ic, id = g.id, iw1 = g.iw1, iw2 = g.iw2;

  // Sampled wakes over the distances iw1..iw2 (element k - iw1), potentials
  // over the grid indices ic..id (element i - ic).
  std::vector<double> tw0, tw1, wake, wake2;
  fortio::Array<double, 2> dlambda;
  try {
    tw0.assign(static_cast<std::size_t>(iw2 - iw1 + 1), 0.0);
    tw1.assign(tw0.size(), 0.0);
    wake.assign(static_cast<std::size_t>(id - ic + 1), 0.0);
    wake2.assign(wake.size(), 0.0);
    if (l_full) dlambda.allocate(fortio::Bounds{ia, ib}, fortio::Bounds{1, 1});
  } catch (const std::bad_alloc&) {
    say_list("Not enough memory!");
    exit_prog();
  }
  const auto at = [&](std::vector<double>& t, int k) -> double& { return t[static_cast<std::size_t>(k - iw1)]; };

  if (t0.rows() > 0) sample_wake(delta, iw1, iw2, t0.rows(), t0.s, t0.w, tw0.data());
  if (t1.rows() > 0) sample_wake(delta, iw1, iw2, t1.rows(), t1.s, t1.w, tw1.data());

  // A point resistance at distance 0; a capacitance as a step 1/C behind the
  // source, half of it at distance 0.
  at(tw0, 0) += h.r * c_light / delta;
  if (h.c > 0) {
    at(tw0, 0) += 1 / (2 * h.c);
    for (int k = 1; k <= iw2; ++k) at(tw0, k) += 1 / h.c;
  }

  convol(lambda, ia, ib, tw0.data(), iw1, iw2, wake.data(), ic, id, 1, true);
  for (double& v : wake) v = delta * v;

  if (l_full) {
    dlambda(1, 1) = 0;
    dlambda(nequi, 1) = 0;
    for (int m = 2; m <= nequi - 1; ++m) dlambda(m, 1) = (lambda(m + 1, 1) - lambda(m - 1, 1)) / (2 * delta);
    // A point inductance: the table term acts as -c w1 * lambda', the circuit
    // as +L c^2 lambda' (V = -L dI/dt: the head, where the current rises,
    // loses energy), so L enters the sampled w1 with the opposite sign.
    at(tw1, 0) -= h.l * c_light / delta;
    convol(dlambda, ia, ib, tw1.data(), iw1, iw2, wake2.data(), ic, id, 1, true);
    for (std::size_t i = 0; i < wake.size(); ++i) wake[i] = -wake[i] - c_light * delta * wake2[i];
  }

  // Kicks: the potential interpolated at each row inside the bunch's range.
  double* x = &ypw(1, 1);
  double* y = &ypw(1, 2);
  double* z = &ypw(1, 3);
  for (int r = 0; r < n_part; ++r) {
    x[r] = 0;
    y[r] = 0;
    const double zr = z[r];
    z[r] = zr < z_first || zr > z_last ? 0.0 : interpolate(wake.data(), ic, zr, a, delta);
  }

  if (test_file_wanted(testfile) && open_test_file(testfile)) {
    for (int j = ic; j <= id; ++j) {
      // Grid index nequi + 1 (the last particle on the last grid point) has no
      // line density: it shows 0.
      const double lam = j <= nequi ? lambda(j, 1) : 0.0;
      const double row[3] = {a + (j - 1) * delta, lam, wake[static_cast<std::size_t>(j - ic)]};
      test_row(row);
    }
    close_test_file(testfile);
  }
}

}  // namespace vorix
