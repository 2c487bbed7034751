// Fields of line charges moving uniformly along a straight line: the
// straight start stretch of the path and the shielding images there.
#include <array>
#include <cmath>

#include "kalindor/core/constants.h"
#include "kalindor/core/trig.h"
#include "kalindor/fieldlib/fldbunch.h"
#include "kalindor/fieldlib/fldeval.h"
#include "kalindor/fieldlib/fldlib.h"

namespace kalindor {
namespace {


// The straight line through the path point at s_e and the observer's place
// relative to it.
struct Line {
  Vec3 t{};         // unit tangent
  Vec3 rho{};       // offset of the observation point across the line
  double gamma = 0, beta = 0;
  double tp = 0;    // time at which the reference passes the point at s_e
  double u0 = 0;    // the observer's foot on the line as a path coordinate
  double s_e = 0;
};

Line line_at(double s_e, const Vec3& r) {
  Line l;
  Path11 rec;
  pthget(s_e, 31, rec, l.beta);
  l.gamma = rec[1];
  l.tp = rec[0];
  l.s_e = s_e;
  double g = 0;
  Vec3 d;
  for (int i = 0; i < 3; ++i) {
    l.t[i] = rec[5 + i];
    d[i] = r[i] - rec[2 + i];
    g += l.t[i] * d[i];
  }
  for (int i = 0; i < 3; ++i) l.rho[i] = d[i] - g * l.t[i];
  l.u0 = g + s_e;
  return l;
}

// The integrand's five sums at one node: scalar potential, its time
// derivative, the field integral (3).
using Node = std::array<double, 5>;

// The contribution of one line with offset rho, weighted by w.
void add_line(Node& v, const Line& l, const Vec3& rho, double x, double lam, double dlam, double w) {
  const double g2 = l.gamma * l.gamma;
  const double r2 = rho[0] * rho[0] + rho[1] * rho[1] + rho[2] * rho[2];
  const double d = std::sqrt(r2 / g2 + x * x);
  const double rr = (x * x + r2) / (l.beta * x + d);
  const double k = (lam / rr + dlam / clight) / (d * rr);
  const double a = g2 * (x - l.beta * d);
  v[0] += w * lam / d;
  v[1] += w * dlam / d;
  for (int i = 0; i < 3; ++i) v[2 + i] += w * k * (rho[i] - a * l.t[i]);
}

// Boole's rule over the source coordinate x relative to the foot, with steps
// that follow the field's scale sqrt(x^2 + rho^2/gamma^2) (longer behind the
// observer) up to 2 beta c sigmat; node(x, v) adds the integrand at x.
template <class F>
Node integrate(const Line& l, double t, F&& node) {
  double len = 0, sigmat = 0;
  lainfo("t_length", len);
  lainfo("sigmat", sigmat);
  const double bc = l.beta * clight;
  const double xa = (t - len) * bc - l.u0, xb = (t + len) * bc - l.u0;
  const double rho = std::sqrt(l.rho[0] * l.rho[0] + l.rho[1] * l.rho[1] + l.rho[2] * l.rho[2]);
  const double rg = rho / l.gamma, cap = 2 * bc * sigmat;
  const auto at = [&](double x) {
    Node v{};
    double lam = 0, dlam = 0;
    lamfun(l.s_e, l.tp - ((l.u0 + x) / bc - t), lam, dlam);
    node(x, lam, dlam, v);
    return v;
  };
  static constexpr double weight[5] = {7.0 / 90, 32.0 / 90, 12.0 / 90, 32.0 / 90, 7.0 / 90};
  Node sum{};
  double x = xa;
  Node start = at(x);
  while (x < xb) {
    double h = x < -rg / std::sqrt(3.0) ? -(x * x + rg * rg) / (2 * x) : std::sqrt(x * x + rg * rg);
    if (!(h > 0) || h > cap) h = cap;
    if (x + h > xb) h = xb - x;
    Node end{};
    for (int k = 0; k <= 4; ++k) {
      const Node v = k == 0 ? start : at(k == 4 ? x + h : x + 0.25 * k * h);
      for (int q = 0; q < 5; ++q) sum[q] += weight[k] * h * v[q];
      if (k == 4) end = v;
    }
    start = end;
    x += h;
  }
  return sum;
}

// Quantities 1 to 14 from the sums of a line of tangent T.
void quantities(const Line& l, const Vec3& t_p, const Node& sum, Fld15& R) {
  R.fill(0);
  const double pot = coulomb * sum[0], dpot = coulomb * sum[1];
  const Vec3 e{coulomb * sum[2], coulomb * sum[3], coulomb * sum[4]};
  const Vec3& t = l.t;
  R[6] = pot;
  R[10] = dpot;
  for (int i = 0; i < 3; ++i) {
    R[7 + i] = l.beta / clight * pot * t[i];
    R[11 + i] = l.beta / clight * dpot * t[i];
  }
  const Vec3 cb{l.beta * (t[1] * e[2] - t[2] * e[1]), l.beta * (t[2] * e[0] - t[0] * e[2]),
                l.beta * (t[0] * e[1] - t[1] * e[0])};
  for (int i = 0; i < 3; ++i) R[3 + i] = cb[i];
  const Vec3 dt{t[0] - t_p[0], t[1] - t_p[1], t[2] - t_p[2]};
  const double g2 = l.gamma * l.gamma;
  R[0] = e[0] / g2 - l.beta * (dt[1] * cb[2] - dt[2] * cb[1]);
  R[1] = e[1] / g2 - l.beta * (dt[2] * cb[0] - dt[0] * cb[2]);
  R[2] = e[2] / g2 - l.beta * (dt[0] * cb[1] - dt[1] * cb[0]);
}

}  // namespace

double fcosw(double x, double xmax) { return trig::cos(half_pi * x / xmax); }

void fldlin(double t, const Vec3& r, double /*gamma_p*/, const Vec3& t_p, Fld15& R, double s_e) {
  const Line l = line_at(s_e, r);
  const Node sum = integrate(l, t, [&](double x, double lam, double dlam, Node& v) {
    add_line(v, l, l.rho, x, lam, dlam, 1);
  });
  quantities(l, t_p, sum, R);
}

void fldlmi(double t, const Vec3& r, double /*gamma_p*/, const Vec3& t_p, Fld15& R, double s_e, int j0, int n,
            double hc, double hmax) {
  const Line l = line_at(s_e, r);
  Path11 rec;
  double beta = 0;
  pthget(s_e, 31, rec, beta);
  // Observer and line in the mid-plane: each pair of images counts once,
  // twice over, and has no vertical field.
  const bool plane = r[2] == 0 && rec[4] == 0;
  const Node sum = integrate(l, t, [&](double x, double lam, double dlam, Node& v) {
    for (int j = j0; j <= n; ++j) {
      const double w = (j % 2 == 0 ? 1 : -1) * fcosw(j * hc, hmax);
      Vec3 below = l.rho, above = l.rho;
      below[2] += j * hc;  // the image line below the path, seen from r
      above[2] -= j * hc;
      if (plane) {
        add_line(v, l, below, x, lam, dlam, 2 * w);
      } else {
        add_line(v, l, below, x, lam, dlam, w);
        add_line(v, l, above, x, lam, dlam, w);
      }
    }
    if (plane) v[4] = 0;
  });
  quantities(l, t_p, sum, R);
}

}  // namespace kalindor
