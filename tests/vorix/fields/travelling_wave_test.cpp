#include "vorix/fields/travelling_wave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>

#include "cavity_deck.h"
#include "vorix/core/cavity.h"
#include "vorix/fields/cavity.h"

namespace vorix::test {
namespace {

// 2.99792458 GHz: the wave length is 0.1 m and k = 20 pi / m.
constexpr double ghz = 2.99792458;
constexpr double pi = 3.14159265358979323846;
constexpr double kw = 20 * pi;

class TravellingWave : public CavityDeck {
 protected:
  // Cavity 1 from the TWS table `name`: the header, then f(z) sampled every
  // 1 mm from z0 to z1.
  static void structure(const std::string& header, double z0, double z1, const std::function<double(double)>& f,
                        int cells = 84, const std::string& name = "TWS_cos.dat") {
    std::ofstream out(name);
    out.precision(17);
    out << header << "\n";
    const int n = static_cast<int>(std::lround((z1 - z0) / 0.001));
    for (int k = 0; k <= n; ++k) {
      const double z = z0 + (z1 - z0) * k / n;
      out << z << " " << f(z) << "\n";
    }
    text_file(1, name);
    cavity.nue(1) = ghz;
    cavity.maxe(1) = 20;
    cavity.c_numb(1) = cells;
  }
  // The cosine structure: couplers of one wave length on either side of the
  // first period 0 .. 0.1 m, three cells of 2 pi/3.
  static void cosine(const char* p = "1", int cells = 84) {
    structure(std::string("0 0.1 ") + p + " 3", -0.1, 0.2, [](double z) { return std::cos(kw * z); }, cells);
  }
  static void field(double x, double y, double z, double t, double* f) {
    int j = 0;
    getem(x, y, z, f[0], f[1], f[2], f[3], f[4], f[5], t, j);
    ASSERT_EQ(j, 1);
  }
};

TEST_F(TravellingWave, SetUp) {
  cosine();
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_TRUE(contains(out, "     beta = 1 traveling wave structure\n")) << out;
  EXPECT_EQ(cavity.k_wave(1), 0);
  EXPECT_NEAR(cavity.k_tws(1), kw, 1e-9);
  EXPECT_NEAR(cavity.z_map_period(1), 0.1 / 3, 1e-15);
  EXPECT_EQ(cavity.n_points(1), 302);
  // The end: 84 cells of 0.1/3 m after 0, then the exit coupler of 0.1 m.
  EXPECT_NEAR(col(302, 1), 2.8 + 0.1, 1e-12);
  EXPECT_NEAR(col(1, 2), 20e6, 1e-6);
  EXPECT_TRUE(contains(out, "     Number of Cells                        84\n")) << out;
  EXPECT_TRUE(contains(out, "     Phase Advance/Cell                     120.0     deg\n")) << out;
  EXPECT_TRUE(contains(out, "     TW Section ends at                     2.900     m\n")) << out;
  EXPECT_TRUE(contains(out, "     Max E-field                            20.00     MV/m\n")) << out;
  EXPECT_FALSE(cavity.l_backward(1));
  // A set-up again derives the wave number from the frequency in force.
  cavity.nue(1) = 2 * ghz;
  run();
  EXPECT_NEAR(cavity.k_tws(1), 2 * kw, 1e-9);
  // A phase advance over the cells of 56 turns passes the cell check.
  fresh();
  cosine("2", 84);
  EXPECT_FALSE(stopped) << run();
}

// Waves in the cells: forward at c, Ea sin(theta - k z), and backward,
// Ea sin(theta + k z); the couplers carry the standing wave; on the axis
// the transverse fields vanish.
TEST_F(TravellingWave, CellAndCouplerFields) {
  for (const char* p : {"1", "-1"}) {
    SCOPED_TRACE(p);
    fresh();
    cosine(p);
    const std::string out = run();
    ASSERT_FALSE(stopped) << out;
    const bool back = p[0] == '-';
    EXPECT_EQ(cavity.l_backward(1), back);
    EXPECT_EQ(contains(out, "     backward wave structure\n"), back);
    const double w = cavity.omega(1);
    for (double z : {0.0, 0.013, 0.05, 0.4711, 1.234, 2.79}) {
      for (double t : {0.0, 0.07, 0.31}) {
        double f[6];
        field(0, 0, z, t, f);
        const double th = w * t;
        const double want = 20e6 * std::sin(back ? th + kw * z : th - kw * z);
        EXPECT_NEAR(f[2], want, 2e-3 * 20e6) << "z " << z << " t " << t;
        EXPECT_EQ(f[0], 0);
        EXPECT_EQ(f[1], 0);
        EXPECT_EQ(f[3], 0);
        EXPECT_EQ(f[4], 0);
      }
    }
    // Entrance coupler: E(z) sin(theta).
    double f[6];
    field(0, 0, -0.03, 0.1, f);
    EXPECT_NEAR(f[2], 20e6 * std::cos(kw * 0.03) * std::sin(w * 0.1), 1e-3 * 20e6);
    // At zA + L the exit coupler reads the table at zB.
    field(0, 0, 2.8, 0.1, f);
    EXPECT_NEAR(f[2], 20e6 * std::sin(w * 0.1), 1e-6 * 20e6);
  }
}

// On crest, a particle at c gains MAXE * L over the cells: 20 MV/m over
// 84 cells of 2 pi/3 at 0.1 m wave length, 56 MeV.
TEST_F(TravellingWave, OnCrestGain) {
  cosine();
  cavity.phi(1) = 90;
  run();
  ASSERT_FALSE(stopped);
  const int n = 28000;
  const double len = 2.8, h = len / n;
  double sum = 0;
  for (int k = 0; k < n; ++k) {
    const double z = (k + 0.5) * h;
    double f[6];
    field(0, 0, z, z / 0.299792458, f);
    sum += f[2] * h;
  }
  EXPECT_NEAR(sum * 1e-6, 56, 56e-3);
}

// A negative peak turns the table over; with "C_NOSCALE" it stays and is
// what the summary prints.
TEST_F(TravellingWave, NegativePeak) {
  structure("0 0.1 1 3", -0.1, 0.2, [](double z) { return -3 * std::cos(kw * z); });
  std::string out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_NEAR(col(101, 2), 20e6, 1e-6);
  EXPECT_TRUE(contains(out, "     Max E-field                            20.00     MV/m\n")) << out;
  fresh();
  structure("0 0.1 1 3", -0.1, 0.2, [](double z) { return -3 * std::cos(kw * z); });
  cavity.c_noscale(1) = true;
  out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_NEAR(col(101, 2), -3e6, 1e-6);
  EXPECT_TRUE(contains(out, "     Max E-field                           -3.000     MV/m\n")) << out;
  // An element group's field factor scales the structure.
  fresh();
  structure("0 0.1 1 3", -0.1, 0.2, [](double z) { return -3 * std::cos(kw * z); });
  cavity.amp_factor(1) = 0.5;
  out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_NEAR(col(101, 2), 10e6, 1e-6);
}

// Tables and decks the set-up refuses, each with its message.
TEST_F(TravellingWave, Refused) {
  const auto cos_kz = [](double z) { return std::cos(kw * z); };
  expect_refused({
      {"85 cells of 2 pi/3", [] { cosine("2", 85); },
       "\n          Incompatible number of cells for cavity:   1\n          Program stops\n"},
      {"a wave faster than light", [] { cosine(); cavity.k_wave(1) = 0.9 * kw; },
       "\n          wave number incorrect (beta > 1)\n          Program stops\n"},
      {"an empty file", [] { std::ofstream("TWS_e.dat"); text_file(1, "TWS_e.dat"); cavity.nue(1) = ghz; },
       "\nError while reading file: TWS_e.dat"},
      {"a header cut short", [] { std::ofstream("TWS_e.dat") << "0 0.1 2\n"; text_file(1, "TWS_e.dat");
                                  cavity.nue(1) = ghz; },
       "\nError while reading file: TWS_e.dat"},
      {"four rows", [&] { structure("0 0.003 1 3", 0, 0.003, cos_kz); },
       "Error: At least 5 data points are needed in a field table\n"},
      {"no row beyond zB", [&] { structure("0 0.1 2 3", -0.1, 0.1, cos_kz); },
       "Error: no table row beyond the end of the first period zB\n"},
      {"no row beyond zA", [&] { structure("0.2 0.3 2 3", -0.1, 0.1, cos_kz); },
       "Error: no table row beyond the start of the periodic section zA\n"},
      {"no row at or below zA", [&] { structure("0 0.1 1 3", 0.001, 0.2, cos_kz); },
       "Error: the table starts above the start of the periodic section zA\n"},
      {"all zero", [&] { structure("0 0.1 2 3", -0.1, 0.2, [](double) { return 0.0; }); },
       "Error: all field values are 0: the table cannot be scaled to MAXE\n"},
      {"an advance of pi", [&] { structure("0 0.05 1 1", -0.1, 0.2, cos_kz, 10); },
       "Phase advance per cell of cavity   1 is a multiple of pi:"},
  });
}

}  // namespace
}  // namespace vorix::test
