// Dipoles of &DIPOLE.  A dipole is a quadrilateral in its bending plane: two
// pole-face edges (P1-P2 and P3-P4) and two sides (P1-P3 and P2-P4).  The
// field is uniform in the body and falls off across each edge with a Fermi
// function of the distance from the edge in gap heights, with the in-plane
// component a curl-free field needs to first order off the mid-plane.  X is
// x for a horizontal dipole and y for a vertical one; fields are c*B in V/m.
#include "vorix/fields/dipole.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fortio/format.h"
#include "vorix/core/constants.h"
#include "vorix/core/csr.h"
#include "vorix/core/dipole.h"
#include "vorix/core/input.h"
#include "vorix/core/numutil.h"
#include "vorix/core/push_lanes.h"
#include "vorix/core/stop.h"
#include "vorix/core/store.h"
#include "vorix/parallel/screen.h"

namespace vorix {

namespace {

struct P2 {
  double x, z;
};
P2 operator-(P2 a, P2 b) { return {a.x - b.x, a.z - b.z}; }
double dot(P2 a, P2 b) { return a.x * b.x + a.z * b.z; }

[[noreturn]] void stop_with(const std::string& message) {
  say_list(message);
  say_list(" Program stops");
  exit_prog();
}

P2 corner(int k, int i) { return {dipole.d_x(k, i), dipole.d_z(k, i)}; }
P2 fringe(int k, int i) { return {dipole.d_fringe_x(k, i), dipole.d_fringe_z(k, i)}; }
P2 normal(int k, int i) { return {dipole.d_normal_x(k, i), dipole.d_normal_z(k, i)}; }

// The intersection of the line through a in direction da with the line
// through b in direction db: false for parallel lines; s and t are the line
// parameters of the intersection (a + s da = b + t db).
bool intersect(P2 a, P2 da, P2 b, P2 db, double& s, double& t) {
  const double det = da.x * db.z - da.z * db.x;
  if (det == 0) return false;
  const P2 d = b - a;
  s = (d.x * db.z - d.z * db.x) / det;
  t = (d.x * da.z - d.z * da.x) / det;
  return true;
}

// Lines cross strictly inside the box of the corners.
bool cross_in_box(P2 a, P2 da, P2 b, P2 db, double xmin, double xmax, double zmin, double zmax) {
  double s = 0, t = 0;
  if (!intersect(a, da, b, db, s, t)) return false;
  const double x = a.x + s * da.x, z = a.z + s * da.z;
  return xmin < x && x < xmax && zmin < z && z < zmax;
}

// The point q lies inside or on the region of dipole j: on the inner side
// of both outer fringe lines and of both sides.
bool in_region(P2 q, int j) {
  return dot(normal(1, j), q - fringe(1, j)) >= 0 && dot(normal(2, j), q - fringe(3, j)) >= 0 &&
         dot(normal(3, j), q - fringe(3, j)) >= 0 && dot(normal(4, j), q - fringe(4, j)) >= 0;
}

// The boundaries of the regions of dipoles i and j cross: the chains F1, F2,
// F4, F3 and back to F1 of both, a crossing counted with the end points of
// both segments included.
bool boundaries_cross(int i, int j) {
  static const int chain[5] = {1, 2, 4, 3, 1};
  for (int a = 0; a < 4; ++a) {
    const P2 p = fringe(chain[a], i), dp = fringe(chain[a + 1], i) - p;
    for (int b = 0; b < 4; ++b) {
      const P2 q = fringe(chain[b], j), dq = fringe(chain[b + 1], j) - q;
      double s = 0, t = 0;
      if (intersect(p, dp, q, dq, s, t) && s >= 0 && s <= 1 && t >= 0 && t <= 1) return true;
    }
  }
  return false;
}

// The strength or the radius of dipole i from the momentum of the particle
// being pushed, reported once per set-up.
void derive_strength(int i) {
  Dipole& d = dipole;
  d.d_pending(i) = false;
  if (d.d_strength(i) == 0 && d.d_radius(i) == 0) return;  // no field, as the set-up warned
  const auto& y = vector.yvec;
  const double p = std::sqrt(y(4) * y(4) + y(5) * y(5) + y(6) * y(6));
  const int sp = vector.iyvec(2);
  const double m = sp >= 1 && sp <= n_species ? konstanten.table(sp, 1) : konstanten.table(1, 1);
  if (d.d_radius(i) != 0) {
    d.d_strength(i) = -p * m / (c_light * d.d_radius(i));
    say("(5X,'field strength of dipole no.: ',I3,5X,'= ',1P,G12.4,' T')", i, d.d_strength(i));
  } else {
    d.d_radius(i) = -p * m / (c_light * d.d_strength(i));
    say("(5X,'bending radius of dipole no.: ',I3,5X,'= ',1P,G12.4,' m')", i, d.d_radius(i));
  }
}

}  // namespace

void readd(int& i) {
  Dipole& d = dipole;
  // 1. Orientation.
  d.d_type(i) = upp(d.d_type(i));
  const bool vertical = d.d_type(i).find("VER") != std::string::npos;
  csr.d_vertical(i) = vertical;
  d.d_pending(i) = true;
  if (vertical)
    say("(5X,'vertical dipole no.: ',I3)", i);
  else
    say("(5X,'horizontal dipole no.: ',I3)", i);
  // 2. Angle roles.
  const double in_plane = vertical ? d.d_yrot(i) : d.d_xrot(i);
  const double out1 = vertical ? d.d_xrot(i) : d.d_yrot(i);
  // 3. Strength.
  if (d.d_strength(i) == 0 && d.d_radius(i) == 0) {
    say("(/,5X,'WARNING: neither field strength nor bending radius are defined',/)");
    input.n_warn += 1;
  }
  // 4. Corners with the offsets.
  const std::complex<double>* dk[4] = {&d.d1(i), &d.d2(i), &d.d3(i), &d.d4(i)};
  const double off = vertical ? d.d_yoff(i) : d.d_xoff(i);
  for (int k = 1; k <= 4; ++k) {
    d.d_x(k, i) = dk[k - 1]->real() + off;
    d.d_z(k, i) = dk[k - 1]->imag() + d.d_zoff(i);
  }
  // 5. Centre.
  d.d_xc(i) = (d.d_x(1, i) + d.d_x(2, i) + d.d_x(3, i) + d.d_x(4, i)) * 0.25;
  d.d_zc(i) = (d.d_z(1, i) + d.d_z(2, i) + d.d_z(3, i) + d.d_z(4, i)) * 0.25;
  // 6. Out-of-plane terms.
  d.d_rotated(i) = out1 != 0 || d.d_zrot(i) != 0;
  if (d.d_rotated(i)) {
    d.d_cos1(i) = std::cos(out1);
    d.d_sin1(i) = std::sin(out1);
    d.d_cos2(i) = std::cos(d.d_zrot(i));
    d.d_sin2(i) = std::sin(d.d_zrot(i));
  }
  // 7. In-plane rotation about the centre.
  if (in_plane != 0) {
    const double ca = std::cos(in_plane), sa = std::sin(in_plane), xc = d.d_xc(i), zc = d.d_zc(i);
    for (int k = 1; k <= 4; ++k) {
      const double dz = d.d_z(k, i) - zc, dx = d.d_x(k, i) - xc;
      d.d_z(k, i) = zc + ca * dz - sa * dx;
      d.d_x(k, i) = xc + sa * dz + ca * dx;
    }
  }
  const P2 p1 = corner(1, i), p2 = corner(2, i), p3 = corner(3, i), p4 = corner(4, i);
  // 8. The four lines.
  const P2 e1 = p2 - p1, e2 = p4 - p3, s1 = p3 - p1, s2 = p4 - p2;
  for (const P2& v : {e1, e2, s1, s2})
    if (v.x == 0 && v.z == 0) stop_with(" Error: Edge lines not defined");
  // 9. Inward normals.
  auto unit = [](double x, double z) {
    const double l = std::sqrt(x * x + z * z);
    return P2{x / l, z / l};
  };
  P2 n[4] = {unit(e1.z, -e1.x), unit(-e2.z, e2.x), unit(-s1.z, s1.x), unit(s2.z, -s2.x)};
  if (dot(n[0], s1) < 0)
    for (P2& v : n) v = {-v.x, -v.z};
  for (int k = 1; k <= 4; ++k) {
    d.d_normal_x(k, i) = n[k - 1].x;
    d.d_normal_z(k, i) = n[k - 1].z;
  }
  // 10.-12. No edge or side lines crossing inside the corners' box.
  const double cxmin = std::min({p1.x, p2.x, p3.x, p4.x}), cxmax = std::max({p1.x, p2.x, p3.x, p4.x});
  const double czmin = std::min({p1.z, p2.z, p3.z, p4.z}), czmax = std::max({p1.z, p2.z, p3.z, p4.z});
  if (cross_in_box(p1, e1, p3, e2, cxmin, cxmax, czmin, czmax))
    stop_with(" Error: Cross over in edge line definition");
  if (cross_in_box(p1, s1, p2, s2, cxmin, cxmax, czmin, czmax)) stop_with(" Error: Line crossing in edge definition");
  // 13. Fringe points on the sides, 1.5 gap heights outside and inside each edge.
  auto fringe_pair = [&](int e, const P2& p, const P2& t, int outer, int inner) {
    const double nt = dot(n[e - 1], t);
    if (nt == 0)
      stop_with(fortio::format("(' Error: a side of dipole ',I0,' runs parallel to an edge line')", i));
    const double a = 1.5 * d.d_gap(e, i) / nt;
    d.d_fringe_x(outer, i) = p.x - a * t.x;
    d.d_fringe_z(outer, i) = p.z - a * t.z;
    d.d_fringe_x(inner, i) = p.x + a * t.x;
    d.d_fringe_z(inner, i) = p.z + a * t.z;
  };
  fringe_pair(1, p1, s1, 1, 5);
  fringe_pair(1, p2, s2, 2, 6);
  fringe_pair(2, p3, s1, 3, 7);
  fringe_pair(2, p4, s2, 4, 8);
  // 14. Box of the region.
  d.d_xmin(i) = d.d_xmax(i) = d.d_fringe_x(1, i);
  d.d_zmin(i) = d.d_zmax(i) = d.d_fringe_z(1, i);
  for (int k = 2; k <= 4; ++k) {
    d.d_xmin(i) = std::min(d.d_xmin(i), d.d_fringe_x(k, i));
    d.d_xmax(i) = std::max(d.d_xmax(i), d.d_fringe_x(k, i));
    d.d_zmin(i) = std::min(d.d_zmin(i), d.d_fringe_z(k, i));
    d.d_zmax(i) = std::max(d.d_zmax(i), d.d_fringe_z(k, i));
  }
  // 15. The inner fringe lines of the two edges must not meet inside the magnet.
  {
    const P2 f5 = fringe(5, i), f6 = fringe(6, i), f7 = fringe(7, i), f8 = fringe(8, i);
    const P2 l1 = f6 - f5, l2 = f8 - f7;
    auto between = [](double v, double a, double b) { return std::min(a, b) <= v && v <= std::max(a, b); };
    bool overlap = false;
    double s = 0, t = 0;
    if (l1.z == 0 && l2.z == 0) {
      overlap = !between(f7.z, f5.z, p3.z);
    } else if (!intersect(f5, l1, f7, l2, s, t)) {
      overlap = !between(f7.x, f5.x, p3.x);
    } else {
      const P2 q = {f5.x + s * l1.x, f5.z + s * l1.z};
      overlap = dot(n[2], q - p3) > 0 && dot(n[3], q - p4) > 0;
    }
    if (overlap) stop_with(" Error: Fringe fields overlap, reduce gap height");
  }
  // 16. Overlaps with the dipoles before it.
  d_overlap.d_overlap(i) = false;
  for (int j = 1; j < i; ++j) {
    bool hit = false;
    for (int k = 1; k <= 4 && !hit; ++k) hit = in_region(fringe(k, i), j);
    for (int k = 1; k <= 4 && !hit; ++k) hit = in_region(fringe(k, j), i);
    if (!hit) hit = boundaries_cross(i, j);
    if (!hit) continue;
    d_overlap.d_overlap(j) = true;
    say("(/,5X,'WARNING: dipoles number: ',I3,' and ',I3,' overlap',/)", j, i);
    input.n_warn += 1;
    if (csr.d_vertical(i) != csr.d_vertical(j)) stop_with(" Error: Horizontal and vertical dipoles aren't allowed to overlap");
  }
}

namespace {

// Point (x, y, z) in the frame of dipole i: u in the bending plane, v out
// of it, w along z.
[[gnu::always_inline]] inline void dipole_frame(const Dipole& d, int i, double x, double y, double z, double& u,
                                                double& v, double& w) {
  const bool vertical = csr.d_vertical(i);
  u = vertical ? y : x;
  v = vertical ? d.d_xoff(i) - x : y - d.d_yoff(i);
  w = z;
  if (d.d_rotated(i)) {
    const double ca = d.d_cos1(i), sa = d.d_sin1(i), cb = d.d_cos2(i), sb = d.d_sin2(i);
    const double xc = d.d_xc(i), zc = d.d_zc(i);
    const double w1 = zc + ca * (w - zc) + sa * v, v1 = ca * v - sa * (w - zc);
    const double u1 = xc + cb * (u - xc) + sb * v1, v2 = cb * v1 - sb * (u - xc);
    u = u1;
    v = v2;
    w = w1;
  }
}

// Whether (u, w) lies in dipole i: inside its box and its outer fringe
// lines and sides; a1 and a2 are the distances from the outer fringe lines
// of edges 1 and 2.
[[gnu::always_inline]] inline bool dipole_inside(const Dipole& d, int i, double u, double w, double& a1,
                                                 double& a2) {
  const bool in_box = d.d_xmin(i) < u && u < d.d_xmax(i) && d.d_zmin(i) < w && w < d.d_zmax(i);
  const P2 q{u, w};
  a1 = dot(normal(1, i), q - fringe(1, i));
  a2 = dot(normal(2, i), q - fringe(3, i));
  const double a3 = dot(normal(3, i), q - fringe(3, i)), a4 = dot(normal(4, i), q - fringe(4, i));
  return in_box && a1 > 0 && a2 > 0 && a3 >= 0 && a4 >= 0;
}

// The edge whose fringe the point lies in (edge 1 first), 0 in the body,
// and s, its distance from that edge in gap heights.
[[gnu::always_inline]] inline int dipole_edge(const Dipole& d, int i, double a1, double a2, double& s) {
  const double s1 = d.d_gap(1, i) != 0 ? a1 / d.d_gap(1, i) - 1.5 : 10.0;
  const double s2 = d.d_gap(2, i) != 0 ? a2 / d.d_gap(2, i) - 1.5 : 10.0;
  s = s1 < 1.5 ? s1 : s2;
  return s1 < 1.5 ? 1 : s2 < 1.5 ? 2 : 0;
}

// The lab field c*B of dipole i at the out-of-plane coordinate v: the body
// field, or in the fringe of `edge` the Fermi fall-off with e = exp(-4 s).
[[gnu::always_inline]] inline void dipole_field(const Dipole& d, int i, double v, int edge, double e, double& fx,
                                                double& fy, double& fz) {
  const double b0 = c_light * d.d_strength(i);
  double bu = 0, bv = b0, bw = 0;
  if (edge > 0) {
    const double gap = d.d_gap(edge, i);
    bv = b0 / (1 + e);
    const double qf = b0 * (4 * v / gap) * e / ((1 + e) * (1 + e));
    bu = d.d_normal_x(edge, i) * qf;
    bw = d.d_normal_z(edge, i) * qf;
  }
  if (d.d_rotated(i)) {
    const double ca = d.d_cos1(i), sa = d.d_sin1(i), cb = d.d_cos2(i), sb = d.d_sin2(i);
    const double bu1 = cb * bu - sb * bv, bv1 = cb * bv + sb * bu;
    const double bw2 = ca * bw - sa * bv1, bv2 = ca * bv1 + sa * bw;
    bu = bu1;
    bv = bv2;
    bw = bw2;
  }
  const bool vertical = csr.d_vertical(i);
  fx = vertical ? -bv : bu;
  fy = vertical ? bu : bv;
  fz = bw;
}

constexpr int B = block_lanes;

}  // namespace

void getd(double x, double y, double z, double& bx, double& by, double& bz, int& j, int) {
  const Dipole& d = dipole;
  j = 0;
  bool summing = false;
  double sx = 0, sy = 0, sz = 0;
  for (int i = 1; i <= d.n_dipole; ++i) {
    // 1.-4. The dipole's frame, box and region.
    double u, v, w, a1, a2;
    dipole_frame(d, i, x, y, z, u, v, w);
    if (!dipole_inside(d, i, u, w, a1, a2)) continue;
    j = i;
    if (d_overlap.d_overlap(i)) summing = true;
    // 5. Distances from the edges in gap heights; the strength at the first
    // particle inside.
    double s;
    const int edge = dipole_edge(d, i, a1, a2, s);
    if (d.d_pending(i)) derive_strength(i);
    // 6.-8. Body field and Fermi fringes, in the lab frame.
    double fx, fy, fz;
    dipole_field(d, i, v, edge, edge > 0 ? std::exp(-4 * s) : 0.0, fx, fy, fz);
    if (!summing) {
      bx = fx;
      by = fy;
      bz = fz;
      return;
    }
    sx += fx;
    sy += fy;
    sz += fz;
  }
  if (summing) {
    bx = sx;
    by = sy;
    bz = sz;
  }
}

bool dipole_pending() {
  const Dipole& d = dipole;
  for (int i = 1; i <= d.n_dipole; ++i)
    if (d.d_pending(i)) return true;
  return false;
}

bool getd_lanes(int n, const double* x, const double* y, const double* z, double* bx, double* by, double* bz,
                int* j) {
  const Dipole& d = dipole;
  if (dipole_pending()) return false;
  // Per lane: whether its field is given, whether it sums, the sums.
  alignas(64) double sum[3][B] = {}, f[3][B], v[B], s[B], e[B];
  bool done[B] = {}, summing[B] = {}, in[B];
  int edge[B];
  for (int l = 0; l < n; ++l) j[l] = 0;
  int open = n;  // lanes still searching
  for (int i = 1; i <= d.n_dipole && open > 0; ++i) {
    // Frame, region and edge of every lane, on vector lanes.
    int m = 0;
    on_lanes([&]() __attribute__((always_inline)) {
      for (int l = 0; l < n; ++l) {
        double u, w, a1, a2;
        dipole_frame(d, i, x[l], y[l], z[l], u, v[l], w);
        in[l] = dipole_inside(d, i, u, w, a1, a2) && !done[l];
        edge[l] = dipole_edge(d, i, a1, a2, s[l]);
        m += in[l];
      }
    });
    if (m == 0) continue;
    const bool overlap = d_overlap.d_overlap(i);
    for (int l = 0; l < n; ++l) {
      if (!in[l]) continue;
      j[l] = i;
      summing[l] = summing[l] || overlap;
      e[l] = edge[l] > 0 ? std::exp(-4 * s[l]) : 0.0;
    }
    for (int l = 0; l < n; ++l)
      if (in[l]) dipole_field(d, i, v[l], edge[l], e[l], f[0][l], f[1][l], f[2][l]);
    for (int l = 0; l < n; ++l) {
      if (!in[l]) continue;
      if (!summing[l]) {
        bx[l] = f[0][l];
        by[l] = f[1][l];
        bz[l] = f[2][l];
        done[l] = true;
        --open;
        continue;
      }
      sum[0][l] += f[0][l];
      sum[1][l] += f[1][l];
      sum[2][l] += f[2][l];
    }
  }
  for (int l = 0; l < n; ++l)
    if (!done[l] && summing[l]) {
      bx[l] = sum[0][l];
      by[l] = sum[1][l];
      bz[l] = sum[2][l];
    }
  return true;
}

}  // namespace vorix
