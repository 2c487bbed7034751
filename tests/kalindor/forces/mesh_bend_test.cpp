// The mesh force methods against the particle-to-particle one, the projected
// one and the steady-state field of a Gaussian line charge on a circle: one
// evaluation of a quiet-start bunch deep in a long dipole, one in its
// entrance transient, one with a radial spread, and one on the straight
// before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "csr_bend_fixture.h"
#include "kalindor/forces/boxes.h"
#include "kalindor/forces/force1.h"
#include "kalindor/forces/gmesh.h"
#include "kalindor/forces/subbunch.h"
#include "kalindor/fieldlib/path.h"
#include "kalindor/motion/push.h"

namespace kalindor::testing {
namespace {

constexpr double sigma_sub = 5e-6;  // sub-bunch size in every direction (m)

// Sphere sub-bunches of 5 um in free space; boxes of two sub-bunch lengths
// by one sub-bunch width.
void sub_bunch_settings(int method) {
  auto& f = frccom;
  f.frctyp = method;
  f.frcshp = 2;
  f.sigma_long = f.sigma_rad = f.sigma_vert = sigma_sub;
  f.rintmi = 1e-9;
  f.shield_max = 0.3;
  f.sbox = 2;
  f.rbox = 1;
}

// The forces of one evaluation with a sub-bunch method, per particle (index
// 0 is particle 1): along the particle's direction and across it.
struct Forces {
  std::vector<double> along, across;
};

// One evaluation of the bunch of bb with offsets z along the path, each
// particle but the first moved off it in the bending plane by a quiet-start
// radial offset of rms sx (shuffled against z).
Forces evaluate(int method, const BendBunch& bb, const std::vector<double>& z, double s_obs, double sx = 0) {
  bb.build(z, s_obs);
  const int n = ptccom.npart;
  if (sx != 0) {
    for (int i = 2; i <= n; ++i) {
      const double d = sx * normal_quantile(((i * 37) % n + 0.5) / n);
      ptccom.xph(1, i) -= std::sin(ptccom.xph(5, i)) * d;
      ptccom.xph(2, i) += std::cos(ptccom.xph(5, i)) * d;
    }
    int err = 0;
    inila2(err);
    EXPECT_EQ(err, 0);
  }
  sub_bunch_settings(method);
  fortio::Array<double, 2> out({1, 3}, {1, n});
  int err = 1;
  ::testing::internal::CaptureStdout();
  if (method == frc_csr_p_to_p)
    force2(ptccom.xph, ptccom.iph, 0.0, out, err);
  else
    force3(method, ptccom.xph, ptccom.iph, 0.0, out, err);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, 0) << method;
  Forces f{std::vector<double>(n), std::vector<double>(n)};
  for (int i = 1; i <= n; ++i) {
    f.along[static_cast<std::size_t>(i - 1)] = out(1, i);
    f.across[static_cast<std::size_t>(i - 1)] = out(2, i);
  }
  return f;
}

double peak_of(const std::vector<double>& f) {
  double peak = 0;
  for (double x : f) peak = std::max(peak, std::fabs(x));
  return peak;
}

// The steady-state longitudinal field (V/m) at s (head positive) of a
// Gaussian line charge q of rms length sigma moving at the speed of light on
// a circle of radius r in free space:
//   E(s) = -(q / 4 pi eps0) 2 / (3^(1/3) r^(2/3)) Int_0^inf x^(-1/3) lambda'(s - x) dx,
// lambda the unit Gaussian density, x the distance to the emitting charge
// behind.  With x = w^3 the integrand 3 w lambda'(s - w^3) is smooth; Simpson
// over w up to where lambda' has fallen below 1e-20 of its peak.
double steady_state_field(double s, double q, double sigma, double r) {
  const double coulomb = 299792458.0 * 299792458.0 * 1e-7;  // 1 / 4 pi eps0
  auto dlambda = [&](double x) {
    const double t = x / sigma;
    return -t / (sigma * sigma * std::sqrt(2 * pi)) * std::exp(-0.5 * t * t);
  };
  const double wmax = std::cbrt(std::max(s + 10 * sigma, 0.0));
  const int m = 4000;
  const double h = wmax / m;
  double sum = 0;
  for (int k = 0; k <= m; ++k) {
    const double w = k * h;
    const double g = 3 * w * dlambda(s - w * w * w);
    sum += (k == 0 || k == m ? 1 : k % 2 ? 4 : 2) * g;
  }
  const double integral = sum * h / 3;
  return -coulomb * q * 2 / (std::cbrt(3.0) * std::cbrt(r * r)) * integral;
}

// The quadrature against the closed-form mean field over the bunch:
// <E> = Int lambda E ds = -(q / 4 pi eps0) 2 / (3^(1/3) r^(2/3))
//       2^(2/3) Gamma(5/6) / (4 sqrt(pi)) sigma^(-4/3),
// from the autocorrelation of the Gaussian (variance 2 sigma^2).
TEST(SteadyStateField, MeanOverTheBunchIsTheClosedFormEnergyLoss) {
  const double q = 1e-9, r = 10;
  for (double sig : {20e-6, 50e-6}) {
    const double coulomb = 299792458.0 * 299792458.0 * 1e-7;
    const double expect = -coulomb * q * 2 / (std::cbrt(3.0) * std::cbrt(r * r)) * std::cbrt(4.0) *
                          std::tgamma(5.0 / 6) / (4 * std::sqrt(pi)) / std::pow(sig, 4.0 / 3);
    const int m = 400;
    const double h = 16 * sig / m;
    double mean = 0;
    for (int k = 0; k <= m; ++k) {
      const double s = -8 * sig + k * h, t = s / sig;
      const double lambda = std::exp(-0.5 * t * t) / (sig * std::sqrt(2 * pi));
      mean += (k == 0 || k == m ? 1 : k % 2 ? 4 : 2) * lambda * steady_state_field(s, q, sig, r);
    }
    mean *= h / 3;
    EXPECT_NEAR(mean, expect, 1e-4 * std::fabs(expect)) << sig;
  }
}

// A 1 nC, 5 GeV quiet-start bunch of 80 particles, sigma_z = 50 um, 2.5 m
// into a bend of R = 10 m: five overtaking lengths (24 sigma R^2)^(1/3) =
// 0.49 m deep, where the entrance transient has died out.  Particle by
// particle, in units of the peaks of csr_p_to_p's forces: csr_g_to_p within
// 1 % of csr_p_to_p, the box methods within 2 % (cells of 10 um, at least 4
// particles each in the core), along the bunch and across; along the bunch
// every method within 5 % of the projected method, and of the steady-state
// field of the Gaussian line whose length is the bunch length and the
// sub-bunch length added in quadrature.  The closed form holds where
// neighbouring particles lie closer than a sub-bunch length (|s| <= 2 sigma
// here); the two outermost particles at either end lie 10 um and more apart
// and feel the field of their own sub-bunch.  Measured: 0.55 %, 0.72 %,
// 0.94 % from csr_p_to_p along the bunch, 0.16 %, 0.47 %, 0.42 % across;
// csr_p_to_p within 0.07 % of the projected method and 0.7 % of the closed
// form, the mesh methods within 1.05 % of it.
TEST(MeshMethods, AgreeWithTheOtherMethodsInTheSteadyState) {
  const int n = 80;
  const double sigz = 50e-6;
  const auto z = quiet_offsets(n, sigz);
  const BendBunch bb{10.0, 3.0, momentum_of(5e9), 1e-9};
  const double s_obs = 3.5;
  const auto ref = evaluate(frc_csr_p_to_p, bb, z, s_obs);
  const auto& p2p = ref.along;
  const double peak = peak_of(p2p), peak2 = peak_of(ref.across);
  ASSERT_GT(peak, 0);
  ASSERT_GT(peak2, 0);

  // The projected method with the same sub-bunch length, and the closed form.
  bb.build(z, s_obs);
  frccom.frctyp = frc_projected;
  frccom.sigma_long = sigma_sub;
  fortio::Array<double, 2> out({1, 3}, {1, n});
  int err = 1;
  force1(ptccom.xph, ptccom.iph, out, err);
  ASSERT_EQ(err, 0);
  std::vector<double> projected(n), steady(n);
  const double sig_line = std::hypot(sigz, sigma_sub);
  for (int i = 0; i < n; ++i) {
    projected[i] = out(1, i + 1);
    steady[i] = e_per_mc * steady_state_field(z[i], bb.q, sig_line, bb.r);
  }
  auto near_the_others = [&](const std::vector<double>& f, const char* what) {
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(f[i], projected[i], 0.05 * peak) << what << " s/sigma " << z[i] / sigz;
      if (std::fabs(z[i]) <= 2 * sigz) {
        EXPECT_NEAR(f[i], steady[i], 0.05 * peak) << what << " s/sigma " << z[i] / sigz;
      }
    }
  };
  near_the_others(p2p, "csr_p_to_p");

  struct Case {
    int method;
    const char* name;
    double tol;  // of the csr_p_to_p peak
  };
  for (const Case& c : {Case{frc_csr_g_to_p, "csr_g_to_p", 0.01}, Case{frc_csr_p_to_m, "csr_p_to_m", 0.02},
                        Case{frc_csr_g_to_m, "csr_g_to_m", 0.02}}) {
    const auto both = evaluate(c.method, bb, z, s_obs);
    const auto& f = both.along;
    if (c.method != frc_csr_p_to_m) {
      EXPECT_GT(grncom.nmesh, 0) << c.name;
    }
    if (c.method != frc_csr_g_to_p) {
      EXPECT_GT(boxcom.nbox, 0) << c.name;
    }
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(f[i], p2p[i], c.tol * peak) << c.name << " s/sigma " << z[i] / sigz;
      EXPECT_NEAR(both.across[i], ref.across[i], c.tol * peak2) << c.name << " s/sigma " << z[i] / sigz;
    }
    near_the_others(f, c.name);
  }
}

// A bunch gone on into the second turn of a bend of R = 1 m over 2 pi + 1.5
// rad, 0.5 rad past its entrance's place: the path the mesh methods build
// from the bunch's centre runs back round 2 pi + 0.5 rad to the entrance and
// on round the last rad to the exit, then 1 m of drift.  The centre has the
// whole turns of the sources that went round with it, not those of a
// particle placed there on its first turn.
TEST(MeshMethods, PathFromACentreOnTheSecondTurnOfABend) {
  const double r = 1.0, a = 2 * pi + 1.5;
  const BendBunch bb{r, r * a, 1e4, 1e-12};
  bb.build({0, -2e-6, 2e-6}, 0.9);
  const double ct = (0.1 + r * (2 * pi + 0.5)) / beta_of(bb.p);
  fortio::Array<double, 2> none;
  trkbch(ptccom.npart, ptccom.xph, ptccom.iph, 0, ct, 0, 1, none, none, false);
  ASSERT_EQ(ptccom.iph(1, 1), 2);
  sub_bunch_settings(frc_csr_g_to_p);
  fortio::Array<double, 2> out({1, 3}, {1, ptccom.npart});
  int err = 1;
  ::testing::internal::CaptureStdout();
  force3(frc_csr_g_to_p, ptccom.xph, ptccom.iph, ct, out, err);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, 0);
  const auto& p = pthcom;
  EXPECT_NEAR(p.s(1), -r * (2 * pi + 0.5), 1e-6);
  EXPECT_NEAR(p.s(p.n), r * (a - 2 * pi - 0.5) + 1, 1e-6);
}

// On the straight before the bend only the space-charge fields of the
// sub-bunches act (50 MeV): the mesh methods give the csr_p_to_p force there
// too, within 2 % of its peak.  That field is local and grainy (60
// particles): the box methods interpolate it linearly over cells of 10 um,
// and the mesh columns grow by 1.5 up to 5 sub-bunch lengths beyond the
// core, where the near field of a sub-bunch falls as 1/u^2, whose linear
// interpolation over a step h errs by about 0.75 (h/u)^2.  Measured: 1.2 %
// (csr_g_to_p), 1.1 % (csr_p_to_m), 1.4 % (csr_g_to_m).
TEST(MeshMethods, SpaceChargeBeforeTheBendAsParticleToParticle) {
  const int n = 60;
  const auto z = quiet_offsets(n, 50e-6);
  const BendBunch bb{10.0, 3.0, momentum_of(50e6), 1e-9};
  const auto p2p = evaluate(frc_csr_p_to_p, bb, z, 0.5).along;
  const double peak = peak_of(p2p);
  ASSERT_GT(peak, 0);
  for (int method : {frc_csr_g_to_p, frc_csr_p_to_m, frc_csr_g_to_m}) {
    const auto f = evaluate(method, bb, z, 0.5).along;
    if (method != frc_csr_g_to_p) {
      EXPECT_GT(boxcom.nbox, 0) << method;
    }
    for (int i = 0; i < n; ++i) EXPECT_NEAR(f[i], p2p[i], 0.02 * peak) << method << " s/sigma " << z[i] / 50e-6;
  }
}

// csr_g_to_p where its mesh refinements carry the field, against csr_p_to_p
// on the same 5 GeV bunch, both force components within 1 % of their peaks:
// 0.3 m into the bend (80 particles), where the wavefront of the radiation
// of the bend entrance crosses the bunch and a wavefront zone refines the
// mesh columns (measured 0.23 % and 0.12 %; 5.4 % along the bunch without
// the zone); and at steady depth with a radial spread of 20 um (24
// particles), where the core columns carry the fine band of +-10 sub-bunch
// widths across the path (measured 0.52 % and 0.19 %; 8.7 % across without
// the band).
TEST(MeshMethods, GreenMeshRefinementsFollowTheField) {
  struct Case {
    const char* what;
    int n;
    double s_obs, sx;
  };
  const BendBunch bb{10.0, 3.0, momentum_of(5e9), 1e-9};
  for (const Case& c : {Case{"entrance wavefront in the bunch", 80, 1.3, 0},
                        Case{"radial spread at steady depth", 24, 3.5, 20e-6}}) {
    const auto z = quiet_offsets(c.n, 50e-6);
    const auto p2p = evaluate(frc_csr_p_to_p, bb, z, c.s_obs, c.sx);
    const auto g2p = evaluate(frc_csr_g_to_p, bb, z, c.s_obs, c.sx);
    if (c.sx == 0) {
      EXPECT_GT(grncom.nzone, 1) << c.what;  // a wavefront zone beside the core
    } else {
      EXPECT_GT(grncom.nmesh, 2 * grncom.nx) << c.what;  // columns of more than two points
    }
    const double peak1 = peak_of(p2p.along), peak2 = peak_of(p2p.across);
    ASSERT_GT(peak1, 0) << c.what;
    ASSERT_GT(peak2, 0) << c.what;
    for (int i = 0; i < c.n; ++i) {
      EXPECT_NEAR(g2p.along[i], p2p.along[i], 0.01 * peak1) << c.what << " particle " << i + 1;
      EXPECT_NEAR(g2p.across[i], p2p.across[i], 0.01 * peak2) << c.what << " particle " << i + 1;
    }
  }
}

// Shielding plates: a 1 GeV/c, 0.05 nC bunch of sigma_z = 100 um (40
// particles), 3 m into an arc of R = 5 m, between plates 10 mm and 3 mm
// apart (images up to 60 mm), sub-bunches of a tenth of the bunch length.
// An image at height v acts on the observer from sources up to about v
// ahead of it, far beyond the sub-bunch length: the projected method's field
// must agree with csr_g_to_p's, whose field library sums the images of
// every source, particle by particle within 5 % of csr_g_to_p's peak, and
// passive plates take energy from the bunch (mean force negative).
// Measured: 0.75 % and 0.73 % of the peak; mean -7.16 and -0.61 keV/m
// (csr_g_to_p -7.20 and -0.63).  A kernel cut 5 w ahead of the observer
// misses the heads' images: 104 % and 66 % of the peak.
TEST(MeshMethods, ShieldedProjectedForceAsGreenMesh) {
  const int n = 40;
  const double sigz = 100e-6, sub = 0.1 * sigz;
  const auto z = quiet_offsets(n, sigz);
  const BendBunch bb{5.0, 4.0, 1e9 * e_per_mc, 0.05e-9};
  const double s_obs = 4.0;
  for (double plates : {0.01, 0.003}) {
    bb.build(z, s_obs);
    sub_bunch_settings(frc_csr_g_to_p);
    frccom.sigma_long = frccom.sigma_rad = frccom.sigma_vert = sub;
    frccom.shield = plates;
    frccom.shield_max = 0.06;
    fortio::Array<double, 2> out({1, 3}, {1, n});
    int err = 1;
    ::testing::internal::CaptureStdout();
    force3(frc_csr_g_to_p, ptccom.xph, ptccom.iph, 0.0, out, err);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(err, 0) << plates;
    std::vector<double> g2p(n);
    for (int i = 0; i < n; ++i) g2p[i] = out(1, i + 1);
    const double peak = peak_of(g2p);
    ASSERT_GT(peak, 0) << plates;

    bb.build(z, s_obs);
    frccom.frctyp = frc_projected;
    frccom.sigma_long = sub;
    frccom.shield = plates;
    frccom.shield_max = 0.06;
    err = 1;
    force1(ptccom.xph, ptccom.iph, out, err);
    ASSERT_EQ(err, 0) << plates;
    double mean = 0;
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(out(1, i + 1), g2p[i], 0.05 * peak) << plates << " s/sigma " << z[i] / sigz;
      mean += out(1, i + 1) / n;
    }
    EXPECT_LT(mean, 0) << plates;
  }
}

}  // namespace
}  // namespace kalindor::testing
