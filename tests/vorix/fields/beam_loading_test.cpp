// GCC 12 reports overlapping copies inside std::string's operator+ and
// assignment where a text literal meets a string: a known false positive of
// the inlined library code, not of this file's.
#pragma GCC diagnostic ignored "-Wrestrict"
#include "vorix/fields/beam_loading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cavity_deck.h"
#include "fortio/format.h"
#include "vorix/core/c_overlap.h"
#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/fields/cavity.h"

namespace vorix::test {
namespace {

class BeamLoading : public CavityDeck {
 protected:
  // Cavity j: a cosine table from z0 to z0 + 0.1 m.
  static void cosine_cavity(int j, double z0 = 0, double maxe = 20) {
    table(j, "c" + std::to_string(j) + ".dat",
          sampled(z0, z0 + 0.1, 20, [z0](double z) { return std::cos(31.4159 * (z - z0)); }), 1.3, maxe);
  }
  static void time_dependence(int j, const char* kind, double tau, double t0) {
    local_cavity.t_dependence(j) = std::string(kind) + std::string(8 - std::string(kind).size(), ' ');
    cavity.c_tau(j) = tau;
    cavity.t_null(j) = t0;
  }
};

// Filling and decay from "T_NULL", advanced in one step or in many.
TEST_F(BeamLoading, FillingAndDecay) {
  const double tau = 2.5;
  struct Case {
    const char* kind;
    double t0;
    double start;  // factor at the bunch clock 0
    double later;  // a further time tau on
  };
  const Case cases[] = {
      {"FILL", tau, 1 - std::exp(-1.0), 1 - std::exp(-2.0)},
      {"fill", 0, 0, 1 - std::exp(-1.0)},
      {"DECAY", 0, 1, std::exp(-1.0)},
      {"Decay", tau, std::exp(-1.0), std::exp(-2.0)},
  };
  for (const Case& k : cases) {
    for (int steps : {1, 100}) {
      SCOPED_TRACE(std::string(k.kind) + ", steps " + std::to_string(steps));
      fresh();
      cosine_cavity(1);
      time_dependence(1, k.kind, tau, k.t0);
      const std::string out = run();
      ASSERT_FALSE(stopped) << out;
      EXPECT_TRUE(cavity.l_time_dep);
      EXPECT_NEAR(cavity.time_factor(1), k.start, 1e-12);
      EXPECT_TRUE(contains(out, "     gradient at t=t0                   " +
                                    fortio::format("(1P,G12.4)", k.start * 20) + " MV/m\n"))
          << out;
      for (int s = 0; s < steps; ++s) scale_cavity_field(tau / steps);
      EXPECT_NEAR(cavity.time_factor(1), k.later, 1e-12);
    }
  }
}

// A decaying field halves after tau ln 2, however the time is cut.
TEST_F(BeamLoading, DecayHalvesAfterTauLn2) {
  cosine_cavity(1);
  time_dependence(1, "DECAY", 3.0, 0);
  run();
  ASSERT_FALSE(stopped);
  const double total = 3.0 * std::log(2.0);
  const double cuts[] = {0.1, 0.3, 0.05, 0.4};
  double t = 0;
  for (int k = 0; t < total; ++k) {
    const double h = std::min(cuts[k % 4] * total, total - t);
    scale_cavity_field(h);
    t += h;
  }
  EXPECT_NEAR(cavity.time_factor(1), 0.5, 1e-12);
}

TEST_F(BeamLoading, FillingTimeMustBePositive) {
  for (double tau : {0.0, -1.0}) {
    fresh();
    cosine_cavity(1);
    time_dependence(1, "FILL", tau, 0);
    const std::string out = run();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(contains(out, "  Error: filling time Tau has to be larger than zero\n  Program stops\n")) << out;
  }
}

// The stored energy W = E_STORED [J m^2/MV^2] * 1000 * (MAXE tf)^2 [mJ]
// gives up what the particles gain.
TEST_F(BeamLoading, EnergyTakenFromTheStoredField) {
  const double w = 1 * 1000 * 20.0 * 20.0;  // 4e5 mJ
  struct Case {
    const char* what;
    double de;    // mJ
    double z;     // m
    double tf;    // expected factor after
    bool quit;
  };
  const Case cases[] = {
      {"a gain of 10 mJ", 10, 0.05, std::sqrt(1 - 10 / w), false},
      {"a loss raises the field", -10, 0.05, std::sqrt(1 + 10 / w), false},
      {"the table ends count", 10, 0.1, std::sqrt(1 - 10 / w), false},
      {"outside every cavity", 10, 0.2, 1, false},
      {"more than the cavity holds", 2 * w, 0.05, 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fresh();
    cosine_cavity(1);
    cavity.e_stored(1) = 1;
    run();
    ASSERT_FALSE(stopped);
    ASSERT_TRUE(cavity.l_beam_load);
    EXPECT_DOUBLE_EQ(cavity.e_stored_mj(1), 1000);
    ::testing::internal::CaptureStdout();
    beam_load(k.de, k.z);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NEAR(cavity.time_factor(1), k.tf, 1e-15);
    EXPECT_EQ(contrl.l_quit, k.quit);
    EXPECT_EQ(contains(out, "Square root of a negative value at position: beam loading"), k.quit) << out;
    if (!k.quit && k.z <= 0.1) {
      const double a = 20 * cavity.time_factor(1);
      EXPECT_NEAR(w - 1000 * a * a, k.de, 1e-9);
    }
  }
  EXPECT_DOUBLE_EQ(0.9999875, std::round(std::sqrt(1 - 10 / w) * 1e7) / 1e7);
}

// One cavity without stored energy keeps its factor; a second set-up of the
// table does not convert E_STORED again; an element group's
// shift moves the cavity that the energy is charged to.
TEST_F(BeamLoading, WhichCavityLoses) {
  cosine_cavity(1, 0);
  cosine_cavity(2, 0.2);
  cavity.e_stored(2) = 1;
  run();
  ASSERT_FALSE(stopped);
  run();  // the deck read again
  ASSERT_FALSE(stopped);
  EXPECT_DOUBLE_EQ(cavity.e_stored_mj(2), 1000);
  beam_load(10, 0.05);
  EXPECT_EQ(cavity.time_factor(1), 1);
  EXPECT_EQ(cavity.time_factor(2), 1);
  beam_load(10, 0.25);
  EXPECT_NEAR(cavity.time_factor(2), std::sqrt(1 - 10 / 4e5), 1e-15);
  // Shifted by 0.5 m, cavity 2 is found at 0.7 to 0.8 m.
  cavity.time_factor(2) = 1;
  cavity.z_shift(2) = 0.5;
  beam_load(10, 0.25);
  EXPECT_EQ(cavity.time_factor(2), 1);
  beam_load(10, 0.75);
  EXPECT_NEAR(cavity.time_factor(2), std::sqrt(1 - 10 / 4e5), 1e-15);
}

// Overlapping cavities each lose the full energy.
TEST_F(BeamLoading, OverlappingCavitiesEachLose) {
  cosine_cavity(1, 0);
  cosine_cavity(2, 0.05);
  cavity.e_stored(1) = cavity.e_stored(2) = 1;
  run();
  ASSERT_FALSE(stopped);
  ASSERT_TRUE(c_overlap.c_overlap(1));
  beam_load(10, 0.07);
  EXPECT_NEAR(cavity.time_factor(1), std::sqrt(1 - 10 / 4e5), 1e-15);
  EXPECT_NEAR(cavity.time_factor(2), std::sqrt(1 - 10 / 4e5), 1e-15);
}

}  // namespace
}  // namespace vorix::test
