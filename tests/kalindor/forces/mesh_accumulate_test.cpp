// The accumulate pass of csr_g_to_p and csr_g_to_m visits the observation
// points in ascending u and starts each mesh lookup at the last interval; the
// accumulators must stay those of the plain pass over the mesh values the
// evaluation computed, bit for bit: for every observation point the
// interpolated fields of the sources summed in index order (with the
// tracker's own sines and cosines of the directions), each lookup a
// fresh bucket search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "csr_bend_fixture.h"
#include "kalindor/core/trig.h"
#include "kalindor/forces/boxes.h"
#include "kalindor/forces/gmesh.h"
#include "kalindor/forces/subbunch.h"

namespace kalindor::testing {
namespace {

// 80 particles of a 1 nC, 5 GeV bunch (sigma_z = 50 um) 2 m into a bend of
// R = 10 m, in shuffled order behind particle 1 at the centre, each moved by
// up to 10 um across the path; sphere sub-bunches of 5 um.
void shuffled_bunch() {
  const int n = 80;
  auto z = quiet_offsets(n, 50e-6);
  std::mt19937 rng(7);
  std::shuffle(z.begin() + 1, z.end(), rng);
  const BendBunch bb{10.0, 3.0, momentum_of(5e9), 1e-9};
  bb.build(z, 3.0);
  std::uniform_real_distribution<double> across(-10e-6, 10e-6);
  for (int i = 2; i <= n; ++i) {
    const double d = across(rng), phi = ptccom.xph(5, i);
    ptccom.xph(1, i) += d * std::sin(phi);
    ptccom.xph(2, i) -= d * std::cos(phi);
  }
  auto& f = frccom;
  f.frcshp = 2;
  f.sigma_long = f.sigma_rad = f.sigma_vert = 5e-6;
  f.rintmi = 1e-9;
  f.shield_max = 0.3;
  f.sbox = f.rbox = 2;  // cells of 10 um: boxes among 80 particles
}

class MeshAccumulators : public ::testing::TestWithParam<int> {};

TEST_P(MeshAccumulators, EqualThePlainSumOverTheSourcesInIndexOrder) {
  shuffled_bunch();
  const int n = ptccom.npart;
  auto& xph = ptccom.xph;
  fortio::Array<double, 2> forces({1, 3}, {1, n});
  int err = 1;
  ::testing::internal::CaptureStdout();
  force3(GetParam(), xph, ptccom.iph, 0.0, forces, err);
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(err, 0);
  const auto& g = grncom;
  ASSERT_TRUE(g.first == 1 && g.last == g.nx) << "the mesh must be one slice";
  const auto& b = boxcom;
  const int nobs = b.nobs;
  if (GetParam() == frc_csr_g_to_m) { EXPECT_GT(b.nbox, 0); }

  std::vector<double> acc(3 * static_cast<std::size_t>(nobs) + 3, 0.0);
  const double c1 = trig::cos(xph(5, 1)), s1 = trig::sin(xph(5, 1));
  int outside_pairs = 0;
  for (int i = 1; i <= n; ++i) {
    if (!ptccom.source(i)) continue;
    const double q = xph(7, i) * ev_to_mec;
    const double ci = trig::cos(xph(5, i)), si = trig::sin(xph(5, i));
    for (int j = 1; j <= nobs; ++j) {
      const double dx = b.lat(1, j) - xph(1, i), dy = b.lat(2, j) - xph(2, i);
      const double uv[2] = {ci * dx + si * dy, -si * dx + ci * dy};
      double fv[2], bz;
      bool found = false, outside = false;
      grncom.jlast = 0;
      gmesh2(uv, found, outside, fv, bz);
      if (!found) {
        ASSERT_TRUE(outside);
        ++outside_pairs;
        grnpnt(uv, fv, bz);
      }
      const double A = fv[0] * ci - fv[1] * si + (s1 - si) * b.beta * bz;
      const double B = fv[0] * si + fv[1] * ci - (c1 - ci) * b.beta * bz;
      acc[3 * j] += q * (A * c1 + B * s1);
      acc[3 * j + 1] += q * (B * c1 - A * s1);
      acc[3 * j + 2] += q * bz;
    }
  }
  EXPECT_EQ(outside_pairs, 0);  // the green polygon holds every pair
  for (int j = 1; j <= nobs; ++j)
    for (int m = 1; m <= 3; ++m) EXPECT_EQ(b.obs(m, j), acc[3 * j + m - 1]) << "point " << j << " component " << m;
}

INSTANTIATE_TEST_SUITE_P(Methods, MeshAccumulators, ::testing::Values(frc_csr_g_to_p, frc_csr_g_to_m));

}  // namespace
}  // namespace kalindor::testing
