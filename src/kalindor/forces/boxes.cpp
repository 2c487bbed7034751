#include "kalindor/forces/boxes.h"

#include <algorithm>
#include <cmath>

#include "fortio/format.h"
#include "kalindor/core/constants.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/invtrig.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/core/trig.h"
#include "kalindor/forces/forces.h"
#include "kalindor/forces/sort2.h"

namespace kalindor {

void boxres(int n) {
  auto& b = boxcom;
  const long have = b.inbox.allocated() ? b.inbox.extent(1) : 0;
  if (n <= have) return;
  const int want = std::max(n, 64);
  b.obs.allocate({1, 3}, {1, want});
  b.lat.allocate({1, 2}, {1, want});
  b.inbox.allocate(fortio::Bounds{1, want});
  b.index.allocate(fortio::Bounds{1, want});
  b.box.allocate({1, 5}, {1, want});
  b.work.allocate({1, want}, {1, 2});
  b.order.allocate(fortio::Bounds{1, want});
  b.okey.allocate(fortio::Bounds{1, want});
  b.olat.allocate({1, 2}, {1, want});
  b.oacc.allocate({1, 3}, {1, want});
}

namespace {

// A new observation point at the relative position (x, y).
int add_point(double x, double y) {
  auto& b = boxcom;
  const int j = ++b.nobs;
  b.obs(1, j) = x;
  b.obs(2, j) = y;
  b.obs(3, j) = 0;
  return j;
}

// The cell count of an extent: at least one cell; a zero extent takes the
// nominal size.
void cells(double lo, double hi, double nominal, int& n, double& size) {
  n = std::max(1, static_cast<int>(std::floor((hi - lo) / nominal)));
  size = hi > lo ? (hi - lo) / n : nominal;
}

}  // namespace

void boxset(int npart, const fortio::Array<double, 2>& xph, double sl, double sr,
            const fortio::Array<int, 1>& active, bool boxes) {
  auto& b = boxcom;
  boxres(npart);
  b.x0 = xph(1, 1);
  b.y0 = xph(2, 1);
  b.nobs = 0;
  b.nbox = 0;
  if (!boxes) {
    for (int i = 1; i <= npart; ++i) {
      b.inbox(i) = 0;
      if (active(i)) b.index(i) = add_point(xph(1, i) - b.x0, xph(2, i) - b.y0);
    }
    return;
  }
  b.cphi = trig::cos(xph(5, 1));
  b.sphi = trig::sin(xph(5, 1));
  auto u_of = [&](int i) { return (xph(1, i) - b.x0) * b.cphi + (xph(2, i) - b.y0) * b.sphi; };
  auto v_of = [&](int i) { return -(xph(1, i) - b.x0) * b.sphi + (xph(2, i) - b.y0) * b.cphi; };
  b.umin = b.umax = b.vmin = b.vmax = 0;
  for (int i = 1; i <= npart; ++i) {
    if (!active(i)) continue;
    const double u = u_of(i), v = v_of(i);
    b.umin = std::min(b.umin, u), b.umax = std::max(b.umax, u);
    b.vmin = std::min(b.vmin, v), b.vmax = std::max(b.vmax, v);
  }
  int nu, nv;
  cells(b.umin, b.umax, sl * frccom.sbox, nu, b.du);
  cells(b.vmin, b.vmax, sr * frccom.rbox, nv, b.dv);
  b.nbu = nu + 1;
  b.nbv = nv + 1;
  b.nnode = b.nbu * b.nbv;
  // Cells of the active particles (0 for the others), sorted.
  for (int i = 1; i <= npart; ++i) {
    b.inbox(i) = 0;
    int cell = 0;
    if (active(i)) {
      const int iu = std::min(nu - 1, static_cast<int>(std::floor((u_of(i) - b.umin) / b.du)));
      const int iv = std::min(nv - 1, static_cast<int>(std::floor((v_of(i) - b.vmin) / b.dv)));
      cell = iu + 1 + iv * b.nbu;
    }
    b.work(i, 1) = cell;
    b.work(i, 2) = i;
  }
  int* keys = &b.work(1, 1);
  int* who = &b.work(1, 2);
  sort2(npart, keys, who);
  // Runs of more than 3 particles in one cell are occupied boxes.
  int r = 0;
  while (r < npart) {
    int e = r;
    while (e < npart && keys[e] == keys[r]) ++e;
    if (keys[r] > 0 && e - r > 3) {
      const int nb = ++b.nbox;
      b.box(1, nb) = keys[r];
      for (int k = r; k < e; ++k) {
        b.inbox(who[k]) = 1;
        b.index(who[k]) = nb;
      }
    }
    r = e;
  }
  // The corner nodes of the boxes (at most npart of them: a box holds at
  // least 4 particles), each distinct node one observation point.
  const int nc = 4 * b.nbox;
  const int corner_offset[4] = {0, 1, b.nbu, b.nbu + 1};
  for (int nb = 1; nb <= b.nbox; ++nb)
    for (int c = 0; c < 4; ++c) {
      keys[4 * (nb - 1) + c] = b.box(1, nb) + corner_offset[c];
      who[4 * (nb - 1) + c] = nb;
    }
  sort2(nc, keys, who);
  int point = 0, last_node = -1;
  for (int k = 0; k < nc; ++k) {
    const int node = keys[k];
    if (node != last_node) {
      const int iu = (node - 1) % b.nbu, iv = (node - 1) / b.nbu;
      const double U = b.umin + iu * b.du, V = b.vmin + iv * b.dv;
      point = add_point(U * b.cphi - V * b.sphi, U * b.sphi + V * b.cphi);
      last_node = node;
    }
    const int nb = who[k];
    const int rel = node - b.box(1, nb);
    const int c = rel == 0 ? 0 : rel == 1 ? 1 : rel == b.nbu ? 2 : 3;
    b.box(2 + c, nb) = point;
  }
  const int ne = b.nobs;
  for (int i = 1; i <= npart; ++i)
    if (active(i) && !b.inbox(i)) b.index(i) = add_point(xph(1, i) - b.x0, xph(2, i) - b.y0);
  fimsg(fortio::list("boxes =", b.nbox, " e_points=", ne, " p_points=", b.nobs - ne));
}

void bounda(SupportFun support, const void* user, double margin, double* angles, double* heights,
            GreenPolygon& polygon, int n) {
  auto h = [&](double a) { return support(user, a) + margin; };
  // Vertices and edges from 0 here: edge i runs from vertex i to i + 1.
  constexpr int most = 64;
  double vx[most + 1], vy[most + 1];
  n = std::min(n, most);
  for (int i = 0; i < 4; ++i) {
    angles[i] = i * half_pi;
    heights[i] = h(angles[i]);
  }
  vx[0] = heights[0], vy[0] = -heights[3];
  vx[1] = heights[0], vy[1] = heights[1];
  vx[2] = -heights[2], vy[2] = heights[1];
  vx[3] = -heights[2], vy[3] = -heights[3];
  int k = 4;
  while (k < n) {
    // The vertex of the largest turn is cut, the lowest of equal turns
    // first.  Turns equal by the symmetry of the point set (the four corners
    // of the start rectangle, mirror images) come out of the cross products
    // a few roundings apart, so turns within 1e-9 of the largest count as
    // equal: otherwise the last bit of a position would choose the vertex,
    // and the mesh built on the polygon, with its interpolation error, would
    // jump between runs whose bunches differ by rounding.
    double turns[most];
    double turn_max = 0;
    for (int j = 0; j < k; ++j) {
      const int jm = (j + k - 1) % k, jp = (j + 1) % k;
      turns[j] = (vx[j] - vx[jm]) * (vy[jp] - vy[j]) - (vy[j] - vy[jm]) * (vx[jp] - vx[j]);
      turn_max = std::max(turn_max, turns[j]);
    }
    int best = 0;
    if (turn_max > 0)
      while (turns[best] < turn_max * (1 - 1e-9)) ++best;
    const int j = best, jm = (j + k - 1) % k, jp = (j + 1) % k;
    const double px = vx[jm], py = vy[jm], cx = vx[jp], cy = vy[jp], bx = vx[j], by = vy[j];
    const double a = trig::atan2(-(cx - px), cy - py);
    const double hn = h(a);
    const double mx = trig::cos(a), my = trig::sin(a);
    const double mp = mx * px + my * py, mb = mx * bx + my * by;
    double t = (hn - mp) / (mb - mp);
    t = std::min(std::max(t, 1e-8), 0.99999999);
    // Vertices from j on and the edges from j on move up one place.
    for (int i = k; i > j; --i) {
      vx[i] = vx[i - 1], vy[i] = vy[i - 1];
      angles[i] = angles[i - 1], heights[i] = heights[i - 1];
    }
    vx[j] = px * (1 - t) + bx * t, vy[j] = py * (1 - t) + by * t;
    vx[j + 1] = cx * (1 - t) + bx * t, vy[j + 1] = cy * (1 - t) + by * t;
    angles[j] = a, heights[j] = hn;
    ++k;
  }
  for (int i = 0; i < n; ++i) {
    polygon(1, i + 1) = vx[i];
    polygon(2, i + 1) = vy[i];
  }
}

double bndmsh(const void*, double angle) {
  const auto& b = boxcom;
  const double c = trig::cos(angle), s = trig::sin(angle);
  double best = -7.777e300;
  for (int j = 1; j <= b.nobs; ++j) best = std::max(best, b.obs(1, j) * c + b.obs(2, j) * s);
  return best;
}

double bndgrn(const void* user, double angle) {
  const auto& xph = *static_cast<const fortio::Array<double, 2>*>(user);
  const auto& b = boxcom;
  const double c = trig::cos(angle), s = trig::sin(angle);
  double best = -7.777e300;
  for (int i = 1; i <= ptccom.npart; ++i) {
    if (!ptccom.source(i)) continue;
    const double dx = xph(1, i) - b.x0, dy = xph(2, i) - b.y0;
    const double ci = trig::cos(xph(5, i)), si = trig::sin(xph(5, i));
    for (int k = 1; k <= 20; ++k) {
      const double px = b.poly(1, k) - dx, py = b.poly(2, k) - dy;
      const double wu = ci * px + si * py, wv = -si * px + ci * py;
      best = std::max(best, wu * c + wv * s);
    }
  }
  return best;
}

void mshfrc(int npart, const fortio::Array<double, 2>& xph, const fortio::Array<int, 1>& active,
            fortio::Array<double, 2>& forces) {
  const auto& b = boxcom;
  for (int i = 1; i <= npart; ++i) {
    if (!active(i)) {
      forces(1, i) = forces(2, i) = forces(3, i) = 0;
      continue;
    }
    double L, T, W;
    if (b.inbox(i)) {
      const int nb = b.index(i);
      const double dx = xph(1, i) - b.x0, dy = xph(2, i) - b.y0;
      const double u = dx * b.cphi + dy * b.sphi, v = -dx * b.sphi + dy * b.cphi;
      double a = (u - b.umin) / b.du;
      a -= std::min<double>(b.nbu - 2, std::floor(a));
      double c = (v - b.vmin) / b.dv;
      c -= std::min<double>(b.nbv - 2, std::floor(c));
      const double w[4] = {(1 - a) * (1 - c), a * (1 - c), (1 - a) * c, a * c};
      double acc[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k)
        for (int m = 0; m < 3; ++m) acc[m] += w[k] * b.obs(m + 1, b.box(2 + k, nb));
      L = acc[0], T = acc[1], W = acc[2];
    } else {
      const int j = b.index(i);
      L = b.obs(1, j), T = b.obs(2, j), W = b.obs(3, j);
    }
    const double d = b.phi1 - xph(5, i);
    const double p = xph(4, i);
    const double bi = p / std::sqrt(p * p + 1);
    const double sd = trig::sin(d), cd = trig::cos(d), s2 = trig::sin(0.5 * d);
    forces(1, i) = L * cd - T * sd - sd * b.beta * W;
    forces(2, i) = T * cd + L * sd + (b.beta - bi - 2 * b.beta * s2 * s2) * W;
    forces(3, i) = 0;
  }
}

}  // namespace kalindor
