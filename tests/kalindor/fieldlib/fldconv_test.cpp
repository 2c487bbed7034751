#include "kalindor/fieldlib/fldconv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fld_fixture.h"

namespace kalindor::testing {
namespace {

constexpr double euler = 0.5772156649015329;

// --------------------------------------------------------- E1 by quadrature
// Gauss-Legendre nodes and weights of order 20 on [-1, 1].
struct Gauss20 {
  double x[20], w[20];
  Gauss20() {
    const int n = 20;
    for (int i = 0; i < n; ++i) {
      double z = std::cos(3.141592653589793 * (i + 0.75) / (n + 0.5)), dp = 0;
      for (int it = 0; it < 100; ++it) {
        double p0 = 1, p1 = 0;
        for (int j = 1; j <= n; ++j) {
          const double p2 = p1;
          p1 = p0;
          p0 = ((2 * j - 1) * z * p1 - (j - 1) * p2) / j;
        }
        dp = n * (z * p0 - p1) / (z * z - 1);
        const double dz = p0 / dp;
        z -= dz;
        if (std::fabs(dz) < 1e-16) break;
      }
      x[i] = z;
      w[i] = 2 / ((1 - z * z) * dp * dp);
    }
  }
};
const Gauss20 gauss;

template <class F>
double integrate(F f, double a, double b, int panels) {
  double sum = 0;
  const double h = (b - a) / panels;
  for (int p = 0; p < panels; ++p) {
    const double m = a + (p + 0.5) * h;
    for (int i = 0; i < 20; ++i) sum += gauss.w[i] * f(m + 0.5 * h * gauss.x[i]);
  }
  return 0.5 * h * sum;
}

// E1(z) = -gamma - ln z + int_0^1 (1 - exp(-z t))/t dt below 1, and
// exp(-z) int_0^inf exp(-v)/(z + v) dv above.
double e1_quadrature(double z) {
  if (z < 1)
    return -euler - std::log(z) + integrate([z](double t) { return -std::expm1(-z * t) / t; }, 0, 1, 4);
  return std::exp(-z) * integrate([z](double v) { return std::exp(-v) / (z + v); }, 0, 45, 90);
}

double aux1_ref(double x) {
  const double z = x * x / 2;
  return e1_quadrature(z) / 2 - std::expm1(-z) / (x * x);
}
double aux2_ref(double x) { return e1_quadrature(x * x / 2) / 2; }
double aux3_ref(double x) {
  // 1 - exp(-z) by its alternating series below z = 1, directly above.
  const double z = x * x / 2;
  if (z >= 1) return 1 - std::exp(-z);
  double term = 1, sum = 0;
  for (int k = 1; k < 40; ++k) {
    term *= z / k;
    sum += (k % 2 ? 1 : -1) * term;
  }
  return sum;
}

TEST(RadialFactors, AgainstQuadratureBetweenTheClosedForms) {
  std::vector<double> xs;
  for (int i = 0; i <= 90; ++i) xs.push_back(0.001 * (1 + 1e-12) * std::pow(6000.0 * (1 - 2e-12), i / 90.0));
  for (double x : {1.4142, 1.41421356, 1.4143, 2.9999, 3.0001}) xs.push_back(x);
  for (double x : xs) {
    EXPECT_NEAR(fzaux1(x) / aux1_ref(x), 1, 1e-12) << x;
    EXPECT_NEAR(fzaux2(x) / aux2_ref(x), 1, 1e-12) << x;
    EXPECT_NEAR(fzaux3(x) / aux3_ref(x), 1, 1e-13) << x;
  }
  // Outside: the closed forms, within their own error of the functions.
  for (double x : {1e-5, 5e-4}) {
    EXPECT_NEAR(fzaux1(x) / aux1_ref(x), 1, 1e-8) << x;
    EXPECT_NEAR(fzaux2(x) / aux2_ref(x), 1, 1e-8) << x;
  }
  EXPECT_NEAR(fzaux3(5e-5) / aux3_ref(5e-5), 1, 1e-9);
  for (double x : {6.5, 9.0}) {
    EXPECT_NEAR(fzaux1(x), aux1_ref(x), 1e-10) << x;
    EXPECT_NEAR(fzaux2(x), aux2_ref(x), 1e-10) << x;
    EXPECT_NEAR(fzaux3(x), aux3_ref(x), 1e-8) << x;
  }
  EXPECT_EQ(fzaux1(9.0), 1 / 81.0);
  EXPECT_EQ(fzaux2(9.0), 0);
  EXPECT_EQ(fzaux3(9.0), 1);
  for (double x : {0.0, -1.0}) {
    EXPECT_EQ(fzaux1(x), 0);
    EXPECT_EQ(fzaux2(x), 0);
    EXPECT_EQ(fzaux3(x), 0);
  }
}

TEST(RadialFactors, ContinuousAtTheBreaks) {
  using Fn = double (*)(double);
  const Fn fns[] = {fzaux1, fzaux2, fzaux3};
  for (Fn f : fns) {
    for (double b : {std::sqrt(2.0), 3.0}) {
      const double lo = f(b * (1 - 1e-15)), hi = f(b * (1 + 1e-15));
      EXPECT_NEAR(lo / hi, 1, 2e-12) << b;
    }
    // At 0.001 and 6 no jump beyond the closed forms' own error.
    EXPECT_NEAR(f(0.001 * (1 - 1e-15)) / f(0.001 * (1 + 1e-15)), 1, 5e-8);
    EXPECT_NEAR(f(6 * (1 - 1e-15)), f(6 * (1 + 1e-15)), 2e-8);
  }
  EXPECT_NEAR(fzaux3(1e-4 * (1 - 1e-15)) / fzaux3(1e-4 * (1 + 1e-15)), 1, 5e-9);
}

TEST(RadialFactors, GaussianDensity) {
  EXPECT_DOUBLE_EQ(gaupdf(0), 1 / std::sqrt(2 * 3.141592653589793));
  EXPECT_NEAR(integrate(gaupdf, -12, 12, 24), 1, 1e-14);
}

// -------------------------------------------------------------- kernels
struct Point {
  double la = -2e-9, lb = 3e-3, lc = 5e-6;  // line density, its time and s derivatives
  double gamma = 20;
  Vec3 rho{0, 1e-4, 2e-4};
  Vec3 tp{1, 0, 0};
  Vec3 kp{0, -2, 0};  // towards the centre of a bend of radius 0.5 m
  bool nogamma2 = false, notalman = false;
};

void set_point(const Point& p) {
  auto& f = fldcom;
  f.coef(11) = p.la;
  f.coef(12) = p.lb;
  f.coef(13) = p.lc;
  f.coef(17) = 1;
  for (int i = 0; i < 3; ++i) {
    f.coef(27 + i) = p.rho[i];
    f.coef(21 + i) = p.tp[i];
    f.coef(24 + i) = p.kp[i];
  }
  f.ev_gamma = p.gamma;
  f.zi_nogamma2 = p.nogamma2;
  f.zi_notalman = p.notalman;
}

Fld15 kernel(void (*k)(Fld15&)) {
  Fld15 q;
  q.fill(-1);
  k(q);
  return q;
}

double norm3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST(Kernels, RoundGaussianOnTheTangentLineIsFinite) {
  fcoini("method", 2);
  fcoini("sigmaz", 1e-4);
  Point p;
  p.rho = {0, 0, 0};
  set_point(p);
  const Fld15 q = kernel(fzSP);
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(std::isfinite(q[i])) << i;
  EXPECT_EQ(q[14], 0);
}

TEST(Kernels, RoundGaussianFollowsGaussLaw) {
  // A straight line (no curvature, no change along s): E is the transverse
  // field of a round Gaussian line charge, -(2/gamma^2) lambda (1 -
  // exp(-r^2/(2 sigma^2))) rho / r^2, and cB is beta t_p crossed with it.
  reset_state();
  const double sig = 1e-4;
  fcoini("method", 2);
  fcoini("sigmaz", sig);
  for (double r : {0.3 * sig, sig, 2.5 * sig, 8 * sig}) {
    Point p;
    p.kp = {0, 0, 0};
    p.lc = 0;
    p.rho = {0, 0.6 * r, 0.8 * r};
    set_point(p);
    const Fld15 q = kernel(fzSP2);
    const double beta = std::sqrt(1 - 1 / (p.gamma * p.gamma));
    const double inside = 1 - std::exp(-r * r / (2 * sig * sig));
    for (int i = 0; i < 3; ++i) {
      const double e = -(2 / (p.gamma * p.gamma)) * p.la * inside * p.rho[i] / (r * r);
      EXPECT_NEAR(q[i], e, 1e-12 * std::fabs(p.la) / (r * p.gamma * p.gamma)) << r << " " << i;
    }
    // cB = beta t_p x E gamma^2, i.e. along z x ... with t_p = x.
    const double scale = 2 * beta * std::fabs(p.la) * inside / r;
    EXPECT_NEAR(q[3], 0, 1e-14 * scale);
    EXPECT_NEAR(q[4], -beta * p.gamma * p.gamma * q[2], 1e-12 * scale) << r;
    EXPECT_NEAR(q[5], beta * p.gamma * p.gamma * q[1], 1e-12 * scale) << r;
  }
}

TEST(Kernels, RoundGaussianBeyondSixSigmaIsTheThinLine) {
  const double sig = 1e-5;
  fcoini("method", 2);
  fcoini("sigmaz", sig);
  Point p;
  set_point(p);
  const double r = std::sqrt(p.rho[1] * p.rho[1] + p.rho[2] * p.rho[2]);  // 22 sigma
  const Fld15 round = kernel(fzSP2), thin = kernel(fzSP0);
  // Potentials and their time derivatives: the thin line's.
  for (int i = 6; i < 14; ++i) EXPECT_DOUBLE_EQ(round[i], thin[i]) << i;
  // E and cB differ only by the cross-product logarithm, raised by sigma^2/r^2.
  const double beta = std::sqrt(1 - 1 / (p.gamma * p.gamma));
  const double d = sig * sig / (r * r);
  Vec3 P, kxr, kxpr;
  for (int i = 0; i < 3; ++i) P[i] = p.la * p.kp[i] + p.lc * p.tp[i];
  auto cross = [](const Vec3& a, const Vec3& b) {
    return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  kxr = cross(p.kp, p.rho);
  kxpr = cross(p.kp, cross(P, p.rho));
  for (int i = 0; i < 3; ++i) {
    const double dcb = 2 * beta * p.lc * d * kxr[i];
    const double de = -2 * beta * beta * d * kxpr[i];
    EXPECT_NEAR(round[3 + i] - thin[3 + i], dcb, 1e-9 * norm3(&thin[3]) + 1e-6 * std::fabs(dcb)) << i;
    EXPECT_NEAR(round[i] - thin[i], de, 1e-9 * norm3(&thin[0]) + 1e-6 * std::fabs(de)) << i;
  }
}

TEST(Kernels, TwoSizesCloseTogetherAreTheRoundKernel) {
  fcoini("method", 3);
  fcoini("sigmaz", 1e-4);
  fcoini("sigmar", 1.004e-4);  // f = 0.09 e
  Point p;
  set_point(p);
  const Fld15 two = kernel(fzSP3);
  fcoini("method", 2);
  const Fld15 round = kernel(fzSP2);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(two[i], round[i]) << i;
}

TEST(Kernels, TwoSizesTurnWithTheLargerSize) {
  // sigmaz > sigmar smears vertically, sigmar > sigmaz horizontally across
  // t_p: the two profiles are mirror images through the diagonal of (y, z),
  // and so are their fields.
  reset_state();
  const double a = 1e-4, b = 2.5e-4;
  Point p;
  p.kp = {0, 0, 0};
  p.lc = 0;
  p.rho = {0, 0.5e-4, 1.5e-4};
  set_point(p);
  fcoini("method", 3);
  fcoini("sigmaz", b);
  fcoini("sigmar", a);
  const Fld15 upright = kernel(fzSP3);
  p.rho = {0, 1.5e-4, 0.5e-4};
  set_point(p);
  fcoini("sigmaz", a);
  fcoini("sigmar", b);
  const Fld15 lying = kernel(fzSP3);
  EXPECT_NEAR(lying[1], upright[2], 1e-12 * std::fabs(upright[2]));
  EXPECT_NEAR(lying[2], upright[1], 1e-12 * std::fabs(upright[1]));
  EXPECT_NEAR(lying[6], upright[6], 1e-12 * std::fabs(upright[6]));
  // The field is weaker across the larger size than a round bunch of the
  // smaller one gives.
  fcoini("method", 2);
  fcoini("sigmaz", a);
  const Fld15 round = kernel(fzSP2);
  EXPECT_LT(std::fabs(lying[1]), std::fabs(round[1]));
}

TEST(Kernels, FlatProfileAgreesWithTheDirectedSmear) {
  // sigmar = 1e-3 sigmaz: a thin line smeared vertically by about sigmaz,
  // which method 1 computes by its convolution along (0, 0, 1).  Compared at
  // points a horizontal sigmaz or more off the line, for the terms of the
  // transverse factor (straight line) and of the cross-product logarithm
  // (curved line, lambda_a 0).
  reset_state();
  const double sz = 1e-4;
  for (bool curved : {false, true}) {
    for (const Vec3& rho : {Vec3{0, sz, 0}, Vec3{0, -1.5 * sz, 0.7 * sz}, Vec3{0, 3 * sz, -2 * sz}}) {
      Point p;
      p.rho = rho;
      if (curved) {
        p.la = 0;
        p.nogamma2 = true;
      } else {
        p.kp = {0, 0, 0};
        p.lc = 0;
      }
      set_point(p);
      fcoini("method", 3);
      fcoini("sigmaz", sz);
      fcoini("sigmar", 1e-3 * sz);
      const Fld15 flat = kernel(fzSP3);
      fcoini("method", 1);
      fcoini("ex", 0);
      fcoini("ey", 0);
      fcoini("ez", 1);
      const Fld15 smear = kernel(fzSP1);
      const double scale = norm3(&flat[0]) + norm3(&flat[3]);
      ASSERT_GT(scale, 0);
      for (int v = 0; v < 2; ++v) {
        for (int i = 0; i < 3; ++i)
          EXPECT_NEAR(smear[3 * v + i], flat[3 * v + i], 1e-3 * scale) << curved << " " << rho[1] << " " << v << i;
      }
    }
  }
}

TEST(Kernels, DirectedSmearOfZeroWidthIsTheThinLine) {
  Point p;
  set_point(p);
  fcoini("method", 1);
  fcoini("sigmaz", 0);
  fcoini("ex", 0);
  fcoini("ey", 0.6);
  fcoini("ez", 0.8);
  const Fld15 smear = kernel(fzSP1), thin = kernel(fzSP0);
  for (int i = 0; i < 15; ++i) EXPECT_NEAR(smear[i], thin[i], 1e-12 * std::fabs(thin[i]) + 1e-300) << i;
}

TEST(Kernels, ConvolutionIntegralsAgainstQuadrature) {
  // The four smeared integrals with the Gaussian taken linear on 100
  // pieces, against Gauss-Legendre quadrature of the integrands.
  reset_state();
  const double sz = 1e-4;
  Point p;
  set_point(p);
  fcoini("sigmaz", sz);
  for (auto [h, q] : {std::pair{0.0, 1.3e-4}, std::pair{0.7e-4, 0.4e-4}, std::pair{-2e-4, 0.3e-4}}) {
    fldcom.cnv_h = h;
    fldcom.cnv_q = q;
    double i[4];
    fzcnv1(i[0], i[1], i[2], i[3]);
    for (int k = 0; k < 4; ++k) {
      const double ref = integrate(
          [k](double x) {
            double v[4];
            fzint1(x, v);
            return v[k];
          },
          -5 * sz, 5 * sz, 2000);
      const double scale = k < 2 ? 1 / std::hypot(q, h + sz) : std::fabs(std::log(sz)) * sz;
      EXPECT_NEAR(i[k], ref, 1e-3 * scale) << h << " " << q << " " << k;
    }
  }
  // On the smearing line c/e is pi times a delta in d: the density at h.
  fldcom.cnv_h = -2 * sz;
  fldcom.cnv_q = 1e-100;
  double i[4];
  fzcnv1(i[0], i[1], i[2], i[3]);
  EXPECT_NEAR(i[0] / (3.141592653589793 * gaupdf(2) / sz), 1, 1e-9);
}

TEST(Kernels, FaultsStop) {
  Point p;
  set_point(p);
  fcoini("method", 1);
  fcoini("sigmaz", 1e-4);
  fcoini("ex", 2);
  fcoini("ey", 0);
  fcoini("ez", 0);
  EXPECT_EQ(library_stop([] { kernel(fzSP1); }), " error in fld_z_in/fzSP1: ee-vect = e0-vect\n");
  EXPECT_EQ(library_stop([] { kernel(fzSP); }), " error in fld_z_in/fzSP1: ee-vect = e0-vect\n");
  fldcom.method = 4;
  EXPECT_EQ(library_stop([] { kernel(fzSP); }), " error in fld_conv/fzSP: unknown method\n");
  EXPECT_EQ(library_stop([] { fcoini("sigma", 1); }), " error in fld_conv/fcoini: unknown action\n sigma\n");
  double v = 0;
  EXPECT_EQ(library_stop([&] { fcoget("e", v); }), " error in fld_conv/fcoget: unknown action\n e\n");
  // The direction names are compared over two characters.
  fcoini("ezz", 0.5);
  fcoget("ez", v);
  EXPECT_EQ(v, 0.5);
}

}  // namespace
}  // namespace kalindor::testing
