// The further diagnostics of the emittance monitor: correlation passes and
// their tables, the Larmor and sigma tables, trace-space, core and
// sub-ensemble emittances, and the density monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../deck/particle_files.h"
#include "store_fixture.h"
#include "vorix/core/constants.h"
#include "vorix/core/contrl.h"
#include "vorix/core/coreemit.h"
#include "vorix/core/fnames.h"
#include "vorix/core/input.h"
#include "vorix/core/scanning.h"
#include "vorix/core/stop.h"
#include "vorix/core/store.h"
#include "vorix/core/units.h"
#include "vorix/diag/emittance.h"
#include "vorix/diag/output_files.h"

namespace vorix {
namespace {

using test::StoreParticle;

constexpr double q = -1e-3;  // macro charge [nC]

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The numbers of the first row of a table.
std::vector<double> first_row(const std::string& path) {
  std::istringstream in(slurp(path));
  std::string line;
  std::getline(in, line);
  std::istringstream ls(line);
  std::vector<double> v;
  for (double x; ls >> x;) v.push_back(x);
  return v;
}

// A bunch on a grid of x and dz (mm) with px = px_of(x, dz) and
// gamma - 1 = g_of(dz); pz = 10 unless the energy says otherwise.
template <class Px, class G>
std::vector<StoreParticle> grid_bunch(Px px_of, G g_of) {
  std::vector<StoreParticle> ps;
  for (int i = -2; i <= 2; ++i)
    for (int j = -2; j <= 2; ++j) {
      const double x = 1e-3 * i + 0.2e-3 * j, dz = 1e-3 * j;
      const double g = 1 + g_of(dz);
      const double px = px_of(x, dz);
      const double pz = std::sqrt(g * g - 1 - px * px);
      ps.push_back({x, 0.3e-3 * j - 0.1e-3 * i, 1.0 + dz, px, 0, pz, 0, q});
    }
  return ps;
}

class FurtherEmittances : public test::InScratchFolder {
 protected:
  // Opens the tables of the switches set, under the base name given.
  void open_tables(const char* base) {
    fnames.base_name = base;
    fnames.base_name.resize(150, ' ');
    open_sav_file();
  }
};

TEST_F(FurtherEmittances, ZCorrelatedFocusingIsRemovedInPassTwo) {
  const double a0 = 1e-4, b0 = -0.3, b1 = 200.0, b2 = 4e4;
  test::fill_store(grid_bunch([&](double x, double dz) { return a0 + b0 * x + b1 * x * dz + b2 * x * dz * dz; },
                              [](double dz) { return 9.0 + 0 * dz; }));
  contrl.lsub_cor = contrl.emits = contrl.l_emit2 = true;
  open_tables("zcor");
  emittance_monitor(true, 2);
  close_all_units();
  const Emitt& e = emitt;
  ASSERT_GT(e.eps_x(1), 1e-3);
  EXPECT_NEAR(e.eps_x(2), 0, 1e-6 * e.eps_x(1));
  EXPECT_NEAR(e.cor_coef(3, 1, 1), b1, 1e-6 * b1);
  EXPECT_NEAR(e.cor_coef(4, 1, 1), b2, 1e-6 * b2);
  const double sx = e.sigx(1), sz = e.sigz(1);
  const std::vector<double> r = first_row("zcor.Xemit2.000");
  ASSERT_EQ(r.size(), 7u);
  EXPECT_NEAR(r[1], 0.5 * b1 * sx * sx * sz, 1e-3 * std::abs(0.5 * b1 * sx * sx * sz));
  EXPECT_NEAR(r[2], 0.5 * b2 * sx * sx * sz * sz, 1e-3 * std::abs(0.5 * b2 * sx * sx * sz * sz));
  EXPECT_EQ(first_row("zcor.Yemit2.000").size(), 7u);
  EXPECT_EQ(first_row("zcor.Zemit2.000").size(), 7u);
}

TEST_F(FurtherEmittances, QuadraticChirpIsRemovedInPassTwo) {
  const double b = 0.8, c = 300.0;
  test::fill_store(grid_bunch([](double x, double) { return 0.01 * x; },
                              [&](double dz) { return 4.0 + b * dz + c * dz * dz; }));
  contrl.lsub_cor = contrl.emits = contrl.l_emit2 = true;
  open_tables("chirp");
  emittance_monitor(true, 2);
  close_all_units();
  const Emitt& e = emitt;
  ASSERT_GT(e.eps_z(1), 0);
  EXPECT_NEAR(e.eps_z(2), 0, 1e-4 * e.eps_z(1));
  const double sz = e.sigz(1);
  const std::vector<double> r = first_row("chirp.Zemit2.000");
  ASSERT_EQ(r.size(), 7u);
  EXPECT_NEAR(r[2], b * sz, 1e-3 * b * sz);
  EXPECT_NEAR(r[3], c * sz * sz, 1e-3 * c * sz * sz);
}

TEST_F(FurtherEmittances, BunchAtOneZLeavesTheFitsAtZero) {
  std::vector<StoreParticle> ps;
  for (int i = 0; i < 8; ++i) {
    const double g = 1 + 3.0 + 0.001 * (i % 3);
    ps.push_back({1e-3 * (i - 3.5), 2e-4 * (i % 4), 1.0, 1e-3 * ((i * 5) % 7 - 3), 0, std::sqrt(g * g - 1), 0, q});
  }
  test::fill_store(ps);
  contrl.lsub_cor = true;
  emittance_monitor(false, 2);
  const Emitt& e = emitt;
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(e.cor_coef(k, 1, 1), 0) << k;
    EXPECT_EQ(e.cor_ez(k), 0) << k;
  }
  EXPECT_DOUBLE_EQ(e.eps_x(2), e.eps_x(1));
  EXPECT_DOUBLE_EQ(e.eps_y(2), e.eps_y(1));
}

TEST_F(FurtherEmittances, SigmaRowHoldsThePassOneMoments) {
  const std::vector<StoreParticle> ps =
      grid_bunch([](double x, double dz) { return 0.02 * x + 3 * dz; }, [](double dz) { return 2.0 + 0.5 * dz; });
  test::fill_store(ps);
  contrl.sigmas = contrl.emits = true;
  open_tables("sig");
  emittance_monitor(true, 2);
  close_all_units();
  const std::string text = slurp("sig.Sigma.000");
  ASSERT_EQ(text.size(), 23u * 17 + 1);
  const std::vector<double> r = first_row("sig.Sigma.000");
  ASSERT_EQ(r.size(), 23u);
  // Direct pass-1 moments of the stored bunch.
  double s = 0, mx = 0, mpx = 0, mz = 0, mg = 0;
  const int n = input.n_part;
  for (int k = 0; k < n; ++k) {
    const double w = std::abs(vector.pvec(8, k));
    s += w;
    mx += w * vector.pvec(1, k);
    mpx += w * vector.pvec(4, k);
    mz += w * vector.pvec(3, k);
    mg += w * (vector.pvec(9, k) - 1);
  }
  mx /= s, mpx /= s, mz /= s, mg /= s;
  double vx = 0, vpx = 0, cze = 0;
  for (int k = 0; k < n; ++k) {
    const double w = std::abs(vector.pvec(8, k));
    vx += w * (vector.pvec(1, k) - mx) * (vector.pvec(1, k) - mx) / s;
    vpx += w * (vector.pvec(4, k) - mpx) * (vector.pvec(4, k) - mpx) / s;
    cze += w * (vector.pvec(3, k) - mz) * (vector.pvec(9, k) - 1 - mg) / s;
  }
  EXPECT_NEAR(r[2], vx, 1e-8 * vx);          // SIG(1,1) = sigx(1)^2
  EXPECT_NEAR(r[8], vpx, 1e-8 * vpx);        // SIG(2,2): variance of px
  EXPECT_NEAR(r[21], cze, 1e-8 * std::abs(cze));  // SIG(5,6) = C
  EXPECT_NEAR(r[2], emitt.sigx(1) * emitt.sigx(1), 1e-8 * vx);

  // Without rows no sigma row is written.
  reset_state();
  test::fill_store(ps);
  contrl.sigmas = contrl.emits = true;
  open_tables("nosig");
  emittance_monitor(false, 2);
  close_all_units();
  EXPECT_EQ(slurp("nosig.Sigma.000"), "");
}

TEST_F(FurtherEmittances, TraceSpaceEmittance) {
  struct Case {
    const char* name;
    bool equal_pz;
    bool backward;
  };
  for (const Case c : {Case{"equal pz", true, false}, Case{"one backward particle", true, true},
                       Case{"one gamma, no divergence", false, false}}) {
    SCOPED_TRACE(c.name);
    reset_state();
    std::vector<StoreParticle> ps;
    for (int i = 0; i < 9; ++i) {
      const double x = 1e-3 * (i - 4), y = 0.5e-3 * ((i * 2) % 5 - 2);
      if (c.equal_pz)
        ps.push_back({x, y, 1.0 + 1e-4 * i, 1e-3 * ((i * 4) % 9 - 4), 2e-4 * (i % 3), 10, 0, q});
      else
        ps.push_back({x, y, 1.0 + 1e-4 * i, 0, 0, 10, 0, q});
    }
    if (c.backward) ps.push_back({0.1, 0.1, 1.0, 0.5, 0.5, -1, 0, q});
    test::fill_store(ps);
    contrl.l_tr_emit = true;
    emittance_monitor(false, 2);
    const Emitt& e = emitt;
    if (!c.equal_pz) {
      EXPECT_EQ(e.eps_tr(1), 0);
      EXPECT_EQ(e.eps_tr(2), 0);
      EXPECT_EQ(e.eps_tr(3), 0);
    } else if (!c.backward) {
      EXPECT_NEAR(e.eps_tr(1), e.eps_x(1), 1e-9 * e.eps_x(1));
      EXPECT_NEAR(e.eps_tr(2), e.eps_y(1), 1e-9 * e.eps_y(1));
    } else {
      // The backward particle counts in the moments (its pz enters the
      // mean pz that scales the trace-space values) but has no angles: the
      // trace-space area is that of the nine forward particles, whose
      // normalised emittance is pz = 10 times their trace-space area.
      const double tr = e.eps_tr(1), pz_mean = e.pz_mean;
      reset_state();
      ps.pop_back();
      test::fill_store(ps);
      emittance_monitor(false, 2);
      EXPECT_NEAR(pz_mean, (9 * 10.0 - 1) / 10, 1e-12);
      EXPECT_NEAR(tr, pz_mean / 10 * emitt.eps_x(1), 1e-9 * tr);
    }
  }
}

// The core arrays for n particles, as the allocation of the particle file
// would make them.
void core_arrays(int n) {
  auto& c = coreemit;
  for (auto* a : {&c.percx, &c.epsix, &c.cemitx, &c.percy, &c.epsiy, &c.cemity, &c.percz, &c.epsiz, &c.cemitz})
    a->allocate(fortio::Bounds{1, n});
  for (auto* a : {&c.i_arrx, &c.i_arry, &c.i_arrz}) a->allocate(fortio::Bounds{1, n});
}

// A round Gaussian bunch: the invariants are exponentially distributed with
// the emittance as mean, so the core of the fraction F of the particles with
// the smallest invariants holds 1 - (1 - F)(1 - ln(1 - F)) of the emittance.
TEST_F(FurtherEmittances, CoreEmittanceOfAGaussianBunch) {
  std::mt19937_64 gen(20261219);
  std::normal_distribution<double> gauss;
  const int n = 20000;
  std::vector<StoreParticle> ps;
  for (int k = 0; k < n; ++k) {
    const double g = 1 + 5.0 + 0.01 * gauss(gen);
    const double px = 1e-3 * gauss(gen), py = 2e-3 * gauss(gen);
    ps.push_back({1e-3 * gauss(gen), 0.5e-3 * gauss(gen), 1.0 + 1e-3 * gauss(gen), px, py,
                  std::sqrt(g * g - 1 - px * px - py * py), 0, q});
  }
  for (const bool c99 : {false, true}) {
    SCOPED_TRACE(c99 ? "99.99/99.9/99 %" : "95/90/80 %");
    reset_state();
    test::fill_store(ps);
    core_arrays(n);
    contrl.l_core_emit = true;
    contrl.c99_emits = c99;
    emittance_monitor(false, 2);
    const Emitt& e = emitt;
    const double fractions[2][3] = {{0.95, 0.90, 0.80}, {0.9999, 0.999, 0.99}};
    for (int f = 0; f < 3; ++f) {
      const double F = fractions[c99][f];
      const double share = 1 - (1 - F) * (1 - std::log(1 - F));
      EXPECT_NEAR(e.core_eps(f + 1, 1) / e.eps_x(1), share, 0.01 * share) << F;
      EXPECT_NEAR(e.core_eps(f + 1, 2) / e.eps_y(1), share, 0.01 * share) << F;
    }
    // The full column is the emittance of pass 1, to single precision.
    EXPECT_NEAR(coreemit.cemitx(n), e.eps_x(1), 1e-5 * e.eps_x(1));
    EXPECT_NEAR(coreemit.cemity(n), e.eps_y(1), 1e-5 * e.eps_y(1));
    EXPECT_NEAR(coreemit.cemitz(n), e.eps_z(1), 1e-5 * e.eps_z(1));
  }
}

// Ten particles of unequal charges: the fractions go by count, 95 % between
// the 9th and 10th cumulative values, 90 % at the 9th, 80 % at the 8th; the
// row holds the full and core values of the three planes.
TEST_F(FurtherEmittances, CoreFractionsGoByParticleCount) {
  std::vector<StoreParticle> ps;
  for (int k = 0; k < 10; ++k) {
    const double g = 1 + 2.0 + 0.003 * ((k * 3) % 10 - 4.5);
    const double px = 1e-3 * ((k * 7) % 10 - 4.5), py = 1e-3 * ((k * 3) % 10 - 4.5);
    ps.push_back({1e-3 * (k - 4.5), 1e-3 * ((k * 9) % 10 - 4.5), 1.0 + 1e-3 * ((k * 7) % 10 - 4.5), px, py,
                  std::sqrt(g * g - 1 - px * px - py * py), 0, q * (1 + k)});
  }
  test::fill_store(ps);
  core_arrays(10);
  contrl.c_emits = contrl.l_core_emit = contrl.emits = true;
  open_tables("core");
  emittance_monitor(true, 2);
  close_all_units();
  const auto& c = coreemit;
  const Emitt& e = emitt;
  EXPECT_DOUBLE_EQ(e.core_eps(1, 1), 0.5 * (c.cemitx(9) + c.cemitx(10)));
  EXPECT_DOUBLE_EQ(e.core_eps(2, 1), c.cemitx(9));
  EXPECT_DOUBLE_EQ(e.core_eps(3, 1), c.cemitx(8));
  EXPECT_DOUBLE_EQ(e.core_eps(2, 3), c.cemitz(9));
  // The 90 % core is the nine smallest invariants over the whole charge.
  std::vector<double> inv;
  double s = 0;
  for (int k = 1; k <= 10; ++k) inv.push_back(c.epsix(k));
  for (const auto& p : ps) s += static_cast<float>(std::abs(p.q));
  std::sort(inv.begin(), inv.end());
  double nine = 0;
  for (int k = 0; k < 9; ++k) nine += inv[k] / s;
  EXPECT_NEAR(e.core_eps(2, 1), nine, 1e-12 * nine);
  const std::vector<double> r = first_row("core.Cemit.000");
  ASSERT_EQ(r.size(), 13u);
  EXPECT_NEAR(r[1], e.eps_x(1), 1e-3 * e.eps_x(1));
  EXPECT_NEAR(r[5], e.eps_y(1), 1e-3 * e.eps_y(1));
  EXPECT_NEAR(r[9], e.eps_z(1), 1e-3 * e.eps_z(1));
}

TEST_F(FurtherEmittances, SubEnsembleLeavesOutTheCrossoverParticles) {
  std::vector<StoreParticle> ps =
      grid_bunch([](double x, double dz) { return 0.02 * x + 0.5 * dz; }, [](double) { return 3.0; });
  test::fill_store(ps);
  contrl.l_sub_emit = contrl.sub_emits = contrl.emits = true;
  open_tables("sub");
  emittance_monitor(true, 2);
  const Emitt& e = emitt;
  EXPECT_NEAR(e.ens_eps_x, e.eps_x(1), 1e-9 * e.eps_x(1));
  EXPECT_NEAR(e.ens_sigx, e.sx_mm, 1e-9 * e.sx_mm);
  std::vector<double> r = first_row("sub.Sub_emit.000");
  ASSERT_EQ(r.size(), 8u);
  EXPECT_NEAR(r[6], 25e-3, 1e-7);  // charge of the taken particles
  EXPECT_EQ(r[7], 0);              // no crossover charge yet
  close_all_units();

  // Four particles left besides 21 crossover ones: zeros but the crossover
  // charge.
  reset_state();
  for (std::size_t k = 4; k < ps.size(); ++k) ps[k].status = 4;
  test::fill_store(ps);
  contrl.l_sub_emit = contrl.sub_emits = contrl.emits = true;
  open_tables("sub4");
  emittance_monitor(true, 2);
  close_all_units();
  r = first_row("sub4.Sub_emit.000");
  ASSERT_EQ(r.size(), 8u);
  for (int col = 2; col <= 6; ++col) EXPECT_EQ(r[col], 0) << col;
  EXPECT_NEAR(r[7], 21e-3, 1e-7);
}

TEST_F(FurtherEmittances, DensityInsideTheSpheres) {
  // 1 nC in ten particles, all within 0.1 mm of the centre.
  std::vector<StoreParticle> ps;
  for (int k = 0; k < 10; ++k) ps.push_back({1e-5 * (k - 4.5), 0, 1.0, 0, 0, 5, 0, -0.1});
  test::fill_store(ps);
  emitt.xmean(0) = 0;
  emitt.ymean(0) = 0;
  emitt.zmean(0) = 1.0;
  input.s_rad = 1e-3;
  density_monitor();
  EXPECT_NEAR(emitt.dens(1), 1e-9 / (4 * std::acos(-1.0) / 3 * 1e-9), 1e-4);
  EXPECT_NEAR(emitt.dens(1), 0.2387, 1e-4);

  // A radius far larger than the bunch: five equal counts, each density 8
  // times the one before; the row says so.
  contrl.densitys = true;
  open_tables("dens");
  input.s_rad = 1000;
  vector.t_run = 2.5;
  density_monitor();
  for (int j = 2; j <= 5; ++j) EXPECT_NEAR(emitt.dens(j), 8 * emitt.dens(j - 1), 1e-12 * emitt.dens(j));
  close_all_units();
  const std::vector<double> r = first_row("dens.Density.000");
  ASSERT_EQ(r.size(), 12u);
  EXPECT_EQ(r[0], 1.0);
  EXPECT_EQ(r[1], 2.5);
  for (int j = 0; j < 5; ++j) EXPECT_EQ(r[2 + 2 * j], 10) << j;

  // A particle exactly at R_2 counts in spheres 1 and 2 only.
  reset_state();
  test::fill_store({{0, 0, 1.0 + 0.5e-3, 0, 0, 5, 0, -0.1}});
  emitt.zmean(0) = 1.0;
  input.s_rad = 1e-3;
  density_monitor();
  EXPECT_GT(emitt.dens(2), 0);
  EXPECT_EQ(emitt.dens(3), 0);

  // A scan taking its figure of merit at an extreme writes no row.
  reset_state();
  test::fill_store(ps);
  contrl.densitys = true;
  open_tables("fom");
  input.s_rad = 1e-3;
  scanning.l_zwindow = true;
  density_monitor();
  close_all_units();
  EXPECT_EQ(slurp("fom.Density.000"), "");
}

}  // namespace
}  // namespace vorix
