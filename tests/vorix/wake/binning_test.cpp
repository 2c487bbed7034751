#include "vorix/wake/binning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "vorix/core/stop.h"
#include "vorix/wake/wake_kick.h"
#include "wake_fixture.h"

namespace vorix {
namespace {

constexpr std::array<double, 12> lab_frame = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

struct Binned {
  fortio::Array<double, 2> ypw, wb, qb, lambda;
  fortio::Array<double, 1> q, rms;
  fortio::Array<int, 1> idx;
  int n = 0, ibin = 0, nequi = 0;
  double lo = 0, hi = 0, n_grid = 0;
};

// The fixture bunch projected, sorted, binned and put on the grid.
Binned bin_bunch(int nbin, int nsub, int method, double f, double g, int n_part = 20000) {
  testing::gaussian_bunch(n_part);
  Binned b;
  b.ibin = (nbin - 1) * nsub + 1;
  b.ypw.allocate(fortio::Bounds{1, n_part}, fortio::Bounds{1, 3});
  b.q.allocate(fortio::Bounds{1, n_part});
  b.idx.allocate(fortio::Bounds{1, n_part});
  b.wb.allocate(fortio::Bounds{1, b.ibin}, fortio::Bounds{1, 2});
  b.qb.allocate(fortio::Bounds{1, b.ibin}, fortio::Bounds{1, 6});
  b.rms.allocate(fortio::Bounds{1, b.ibin});
  particle_projection(lab_frame, n_part, b.n, b.ypw, b.q, b.idx);
  binning(b.ypw, b.q, g, b.n, nbin, nsub, b.ibin, b.wb, b.qb, n_part);
  interval(b.ibin, b.wb, method, f, 0.0, b.lo, b.hi, b.rms, b.nequi, b.n_grid);
  b.lambda.allocate(fortio::Bounds{1, b.nequi}, fortio::Bounds{1, 6});
  smooth_equi(b.ibin, b.wb, b.qb, method, b.lo, b.hi, b.rms, b.lambda, b.nequi);
  return b;
}

double column_sum(const fortio::Array<double, 2>& a, int rows, int col) {
  double s = 0;
  for (int i = 1; i <= rows; ++i) s += a(i, col);
  return s;
}

// The charge spread over the grid is the charge in the bins: exactly for box
// and triangle bins (their cell weights integrate the shape), to the sampling
// error for Gaussian bins.
TEST(WakeBinning, GridHoldsTheBinnedCharge) {
  struct Case {
    int method, nsub;
    double f, g, tol;
  };
  for (const Case c : {Case{0, 1, 0.5, 1.0, 1e-14}, Case{1, 1, 0.5, 1.0, 1e-14}, Case{0, 3, 0.5, 0.0, 1e-14},
                       Case{1, 4, 0.5, 0.3, 1e-14}, Case{2, 1, 0.5, 1.0, 1e-6}, Case{2, 2, 1.0, 0.0, 1e-6}}) {
    const Binned b = bin_bunch(25, c.nsub, c.method, c.f, c.g, 2000);
    const double dx = (b.hi - b.lo) / (b.nequi - 1);
    const double qb = column_sum(b.qb, b.ibin, 1);
    EXPECT_NEAR(dx * column_sum(b.lambda, b.nequi, 1) / qb, 1.0, c.tol) << "shape " << c.method;
  }
}

// Equal-length bins: the step is half the narrowest bin (or half the
// narrowest Gaussian width f W), stretched to whole steps over the range.
TEST(WakeBinning, GridPointsFollowTheBinShape) {
  struct Case {
    int method;
    double f;
    int nequi;
  };
  for (const Case c : {Case{0, 0.5, 201}, Case{1, 0.5, 203}, Case{2, 0.5, 417}, Case{2, 0.75, 285},
                       Case{2, 1.0, 219}}) {
    const Binned b = bin_bunch(100, 1, c.method, c.f, 1.0);
    EXPECT_EQ(b.nequi, c.nequi) << "shape " << c.method << " f " << c.f;
  }
}

// Bins of equal charge with four sub-bins: each shift misses the charge of
// four of the nbin * 4 sub-bins, so the bins hold Q (1 - 3 / (4 nbin)).
TEST(WakeBinning, ShiftedBinsMissTheEndSubBins) {
  const Binned b = bin_bunch(100, 4, 0, 0.5, 0.0);
  EXPECT_NEAR(column_sum(b.qb, b.ibin, 1) / -1e-9, 1 - 3.0 / 400, 1e-12);
  // Every main bin of equal charge holds Q / nbin / nsub.
  for (int j = 1; j <= 100; ++j) EXPECT_NEAR(b.qb(j, 1) / -1e-9, 0.01 / 4, 1e-12) << j;
}

// A particle whose normalised position is exactly j / nbin belongs to bin j;
// the bin edge lies on it.
TEST(WakeBinning, ParticleOnABinEdgeBelongsToTheLowerBin) {
  fortio::Array<double, 2> ypw(fortio::Bounds{1, 3}, fortio::Bounds{1, 3}), wb(fortio::Bounds{1, 2}, fortio::Bounds{1, 2}),
      qb(fortio::Bounds{1, 2}, fortio::Bounds{1, 6});
  fortio::Array<double, 1> q(fortio::Bounds{1, 3});
  const double z[3] = {0.0, 0.5, 1.0}, x[3] = {1, 2, 3};
  for (int r = 1; r <= 3; ++r) {
    ypw(r, 1) = x[r - 1];
    ypw(r, 3) = z[r - 1];
    q(r) = r * 1e-9;
  }
  binning(ypw, q, 1.0, 3, 2, 1, 2, wb, qb, 3);
  EXPECT_DOUBLE_EQ(qb(1, 1), 3e-9);
  EXPECT_DOUBLE_EQ(qb(2, 1), 3e-9);
  EXPECT_DOUBLE_EQ(qb(1, 2), 1e-9 + 4e-9);
  EXPECT_DOUBLE_EQ(wb(1, 2), 0.5);
  EXPECT_DOUBLE_EQ(wb(2, 1), 0.5);
  EXPECT_DOUBLE_EQ(wb(2, 2), 1.0);
}

// The fast sort gives the heap sort's rows: with distinct keys the one sorted
// order, with equal keys (whose order only the heap sort's steps fix) the
// heap sort itself; -0 and +0 are equal keys, and keys that share their
// leading bytes (a bunch far down the line) sort on the others.
TEST(WakeBinning, FastSortGivesTheHeapSortsOrder) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1, 1);
  const struct {
    const char* name;
    std::function<double(int)> z;
  } cases[] = {
      {"distinct", [&](int) { return u(gen); }},
      {"ties", [&](int) { return std::round(u(gen) * 20); }},
      {"-0 before +0", [&](int r) { return r == 3 ? -0.0 : r == 400 ? 0.0 : u(gen); }},
      {"+0 before -0", [&](int r) { return r == 3 ? 0.0 : r == 400 ? -0.0 : u(gen); }},
      {"25 m down the line", [&](int) { return 25 + 1e-3 * u(gen); }},
  };
  for (const auto& c : cases) {
    const int n = 500;
    fortio::Array<double, 2> a(fortio::Bounds{1, n}, fortio::Bounds{1, 3});
    fortio::Array<double, 1> q(fortio::Bounds{1, n});
    fortio::Array<int, 1> idx(fortio::Bounds{1, n});
    for (int r = 1; r <= n; ++r) {
      a(r, 1) = u(gen);
      a(r, 2) = u(gen);
      a(r, 3) = c.z(r);
      q(r) = u(gen);
      idx(r) = r;
    }
    auto a2 = a;
    auto q2 = q;
    auto idx2 = idx;
    hpsort(n, n, a, q, idx);
    sort_rows(n, n, a2, q2, idx2);
    for (int r = 1; r <= n; ++r) {
      ASSERT_EQ(idx(r), idx2(r)) << c.name << " " << r;
      ASSERT_EQ(q(r), q2(r)) << c.name;
      for (int k = 1; k <= 3; ++k) ASSERT_EQ(a(r, k), a2(r, k)) << c.name;
      if (r > 1) { ASSERT_LE(a(r - 1, 3), a(r, 3)) << c.name; }
    }
  }
}

TEST(WakeBinning, UnknownBinShapeStops) {
  testing::gaussian_bunch(10);
  fortio::Array<double, 2> wb(fortio::Bounds{1, 1}, fortio::Bounds{1, 2}), qb(fortio::Bounds{1, 1}, fortio::Bounds{1, 6}),
      lam(fortio::Bounds{1, 2}, fortio::Bounds{1, 6});
  fortio::Array<double, 1> sig(fortio::Bounds{1, 1});
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(smooth_equi(1, wb, qb, 3, 0.0, 1.0, sig, lam, 2), ProgramStop);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Binning-parameter must be 0,1 or 2!"), std::string::npos);
}

TEST(WakeBinning, GaussIsCutAndNormalised) {
  EXPECT_DOUBLE_EQ(gauss(0.3, 0.3, 1.0, 2.0), 1 / (2.0 * std::sqrt(2 * M_PI)));
  EXPECT_EQ(gauss(1.3, 0.3, 1.0, 2.0), 0.0);
  EXPECT_NEAR(gauss(1.0, 0.0, 5.0, 1.0), std::exp(-0.5) / std::sqrt(2 * M_PI), 1e-16);
}

}  // namespace
}  // namespace vorix
