// The projected CSR kernel: where it vanishes, the image charges of the
// plates, and the coarse grid against the direct computation.
#include "kalindor/forces/projected.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kalindor/core/state.h"

namespace kalindor {
namespace {

// A curvature table of (S_j, R_j) entries, the last straight.
fortio::Array<double, 2> curvature(const std::vector<std::pair<double, double>>& rows) {
  fortio::Array<double, 2> t({1, 2}, {1, static_cast<int>(rows.size())});
  for (std::size_t j = 0; j < rows.size(); ++j) {
    t(1, static_cast<int>(j + 1)) = rows[j].first;
    t(2, static_cast<int>(j + 1)) = rows[j].second;
  }
  return t;
}

// A kernel request: sigma 5 um, 5 GeV, offsets from y1 to y2 over nf points.
struct Request {
  std::vector<double> rec;
  int nf;
  Request(double s_obs, int n, double y1 = -2e-4, double y2 = 2.5e-5, double shield = 0, double shield_max = 0.3)
      : rec(static_cast<std::size_t>(prjrec_length(n)), 0.0), nf(n) {
    rec[0] = 5e-6;
    rec[1] = 5e9 / 510973.7048278002;
    rec[2] = s_obs;
    rec[3] = y1;
    rec[4] = y2;
    rec[7] = shield;
    rec[8] = shield_max;
  }
  double at(int k) const { return rec[static_cast<std::size_t>(8 + k)]; }  // point k = 1..nf
  double peak() const {
    double p = 0;
    for (int k = 1; k <= nf; ++k) p = std::max(p, std::fabs(at(k)));
    return p;
  }
};

// A drift of 1 m, a bend of radius 10 m and 3 m, a drift.
const auto bend_line = [] { return curvature({{1.0, 10.0}, {4.0, 0.0}}); };

TEST(CsrKernel, VanishesWithoutABendBehindTheObserver) {
  const struct {
    const char* what;
    fortio::Array<double, 2> path;
    double s_obs;
  } cases[] = {
      {"before the first entry", bend_line(), 0.5},
      {"at the first entry", bend_line(), 1.0},
      {"a lattice without bends", curvature({{0.0, 0.0}}), 2.0},
      {"a straight after straights", curvature({{0.0, 0.0}, {1.0, 0.0}, {2.5, 0.0}}), 3.0},
  };
  for (const auto& c : cases) {
    Request r(c.s_obs, 60);
    csr3(c.path, static_cast<int>(c.path.extent(2)) - 1, r.rec.data(), r.nf);
    EXPECT_EQ(r.rec[5], 1) << c.what;
    for (int k = 1; k <= r.nf; ++k) ASSERT_EQ(r.at(k), 0) << c.what << " point " << k;
  }
  // The contrast: inside the bend, and on the straight just past it, the
  // field of the bend acts.
  for (double s_obs : {3.0, 4.02}) {
    Request r(s_obs, 60);
    csr3(bend_line(), 1, r.rec.data(), r.nf);
    EXPECT_GT(r.peak(), 0) << s_obs;
  }
}

// The plates: image pairs at +-i d for i up to the nearest integer of
// dmax / d, alternating in sign and tapered by cos(pi/2 i d / dmax); none
// when d is 0 or dmax is not above d.
TEST(CsrKernel, ImageChargesOfThePlates) {
  const auto path = bend_line();
  auto kernel = [&](double shield, double shield_max, double v = 0) {
    Request r(3.0, 40, -2e-4, 2.5e-5, shield, shield_max);
    if (v != 0) {
      r.rec[7] = v;
      csrker(path, 1, r.rec.data(), r.nf);
    } else {
      csr2(path, 1, r.rec.data(), r.nf);
    }
    return r;
  };
  const Request free_space = kernel(0, 0.3);
  ASSERT_GT(free_space.peak(), 0);
  for (auto [d, dmax] : {std::pair{0.0, 0.3}, std::pair{0.3, 0.3}, std::pair{0.5, 0.3}}) {
    const Request r = kernel(d, dmax);
    for (int k = 1; k <= r.nf; ++k) ASSERT_EQ(r.at(k), free_space.at(k)) << d << " " << dmax << " " << k;
    EXPECT_EQ(r.rec[7], d);  // the plate distance is given back
    EXPECT_EQ(r.rec[8], 0);
  }
  // dmax / d = 2.4: two pairs; a third pair would show.
  const double d = 1e-3, dmax = 2.4e-3, pi = 3.14159265358979323846;
  const Request shielded = kernel(d, dmax);
  std::vector<double> two(free_space.rec.begin() + 9, free_space.rec.begin() + 9 + 40);
  for (int i = 1; i <= 3; ++i) {
    const Request img = kernel(0, 0, i * d);
    const double f = 2 * (i % 2 ? -1.0 : 1.0) * std::cos(0.5 * pi * i * d / dmax);
    if (i == 3) {
      double shift = 0;
      for (int k = 1; k <= 40; ++k) shift = std::max(shift, std::fabs(f * img.at(k)));
      EXPECT_GT(shift, 1e-6 * free_space.peak());
      break;
    }
    for (int k = 1; k <= 40; ++k) two[static_cast<std::size_t>(k - 1)] += f * img.at(k);
  }
  for (int k = 1; k <= 40; ++k) EXPECT_NEAR(shielded.at(k), two[static_cast<std::size_t>(k - 1)], 1e-12 * free_space.peak()) << k;
}

// A request of at most 10 points, or on a grid coarser than 0.2 sigma, is
// computed directly; a finer one on a coarse grid and splined, which agrees
// with the direct computation to 1e-3 of the peak.
TEST(CsrKernel, CoarseGridAgainstDirectComputation) {
  const auto path = bend_line();
  for (double s_obs : {1.3, 3.0, 4.05}) {  // early in the bend, deep in it, just past it
    for (int nf : {10, 11, 600}) {
      // 10 and 11 points 0.1 sigma apart, or 600 over the whole range.
      const double y1 = -2e-4, y2 = nf == 600 ? 2.5e-5 : -2e-4 + (nf - 1) * 0.5e-6;
      Request coarse(s_obs, nf, y1, y2), direct(s_obs, nf, y1, y2);
      csr3(path, 1, coarse.rec.data(), nf);
      csr2(path, 1, direct.rec.data(), nf);
      ASSERT_GT(direct.peak(), 0) << s_obs << " " << nf;
      for (int k = 1; k <= nf; ++k) {
        if (nf == 10) {
          ASSERT_EQ(coarse.at(k), direct.at(k)) << s_obs << " point " << k;
        } else {
          ASSERT_NEAR(coarse.at(k), direct.at(k), 1e-3 * direct.peak()) << s_obs << " " << nf << " point " << k;
        }
      }
    }
  }
  // A grid step of 0.2 sigma or more: the direct computation itself.
  Request wide(3.0, 40, -2e-4, -2e-4 + 39 * 1.2e-6), wide_direct(3.0, 40, -2e-4, -2e-4 + 39 * 1.2e-6);
  csr3(path, 1, wide.rec.data(), 40);
  csr2(path, 1, wide_direct.rec.data(), 40);
  for (int k = 1; k <= 40; ++k) ASSERT_EQ(wide.at(k), wide_direct.at(k)) << k;
  // A table already valid is kept.
  const double before = wide.at(5);
  wide.rec[2] = 0.5;
  csr3(path, 1, wide.rec.data(), 40);
  EXPECT_EQ(wide.at(5), before);
}

// The spline through the table at its points gives the table.
TEST(CsrKernel, InterpolationThroughTheTable) {
  const auto path = bend_line();
  Request r(3.0, 200);
  double v = 0;
  csrint(path, 1, r.rec.data(), r.nf, r.rec[3], v);  // computes the table and its spline
  EXPECT_EQ(r.rec[6], 1);
  for (int k : {1, 57, 200}) {
    const double y = r.rec[3] + (k - 1) * (r.rec[4] - r.rec[3]) / 199;
    csrint(path, 1, r.rec.data(), r.nf, y, v);
    EXPECT_NEAR(v, r.at(k), 1e-12 * r.peak()) << k;
  }
}

TEST(CsrKernel, VersionRecord) {
  std::string rec;
  int count = 0;
  prjver(rec, 1, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(rec.size(), 80u);
  EXPECT_EQ(rec.substr(0, 14), "rel1_projected");
  prjver(rec, 2, count);
  EXPECT_EQ(rec, std::string(80, ' '));
}

}  // namespace
}  // namespace kalindor
