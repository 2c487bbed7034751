/*
 * Checks two printed reports, the beam summary and the particle statistics, by comparing their
 * text with expected lines. A test first sets the shared program state, either the emittance,
 * bunch and control values or a small particle store, then runs the report with standard output
 * captured. The state must be complete before the call, since the reports take no data as
 * arguments beyond one flag. The summary is checked by line position and count, the statistics by
 * searching for a label with its number, and the statistics also by the counters they leave in
 * scan.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "store_fixture.h"
#include "vorix/core/bunch.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/scan.h"
#include "vorix/diag/emittance.h"
#include "vorix/diag/statistics.h"

namespace vorix {
namespace {

using test::StoreParticle;

// The newline that ends the text adds no entry, while a blank line inside it gives an empty
// string, so "a\n\nb\n" yields 3 entries and the size equals the number of printed lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string summary(bool l_emis) {
  ::testing::internal::CaptureStdout();
  output_emit(l_emis);
  return ::testing::internal::GetCapturedStdout();
}

TEST(ScreenSummary, EighteenLinesAndTwoMoreForAnEmittedBunch) {
  emitt.n_emit = 6;
  emitt.qsum(1) = -6e-3;
  emitt.eps_x(1) = 2;
  emitt.eps_y(1) = 1;
  // The stored ratio is x over y, 2/1, but the report prints eps y/eps x, so its last line shows
  // the inverse, 0.5000.
  emitt.eps_ratio(1) = 2;
  bunch.t_emit_first = 0.5;
  bunch.t_emit_last = 2.5;
  bunch.t_emit_rms = 0.25;
  const std::vector<std::string> plain = lines(summary(false));
  ASSERT_EQ(plain.size(), 18u);
  EXPECT_EQ(plain[0], "     Particles taken into account      N =          6");
  EXPECT_EQ(plain[1], "     total charge                      Q =    -6.0000E-03 nC");
  EXPECT_EQ(plain[11], "     transverse beam emittance     eps x =      2.000     pi mrad mm");
  EXPECT_EQ(plain[17], "     emittance ratio eps y/eps x         =     0.5000    ");
  const std::vector<std::string> emitted = lines(summary(true));
  ASSERT_EQ(emitted.size(), 20u);
  // The total time is last minus first emission, 2.5 - 0.5 = 2. Both emission lines stand inside
  // the summary, at indices 8 and 9, not at its end.
  EXPECT_EQ(emitted[8], "     total emission time               t =      2.000     ns");
  EXPECT_EQ(emitted[9], "     rms emission time             sig t =     0.2500     ns");
}

TEST(ScreenSummary, FewParticlesAreAnnouncedAndTheSummaryFollows) {
  emitt.n_emit = 4;
  const std::vector<std::string> out = lines(summary(false));
  // The notice is one line on top of the usual 18 and comes first, which moves the particle count
  // from index 0 to index 1.
  ASSERT_EQ(out.size(), 19u);
  EXPECT_EQ(out[0], "     Emittance calculation suppressed for N < 5");
  EXPECT_EQ(out[1], "     Particles taken into account      N =          4");
}

TEST(ScreenSummary, TraceSpaceAndReducedEmittanceLines) {
  emitt.n_emit = 6;
  contrl.tr_emits = true;
  contrl.lsub_cor = true;
  const std::vector<std::string> out = lines(summary(false));
  // The optional blocks follow the 18 basic lines in this order: trace space at indices 18 to 20,
  // reduced emittances at 21 to 27.
  ASSERT_EQ(out.size(), 18u + 3u + 7u);
  EXPECT_EQ(out[18], "");
  // Only the label is compared, because this test sets no emittance values.
  EXPECT_EQ(out[19].substr(0, 45), "     trace space emittance         eps x =   ");
  EXPECT_EQ(out[21], "     Reduced emittances: ");
  EXPECT_EQ(out[27].substr(0, 53), "     long. emitance minus 2nd & 3rd order corr.: =   ");
}

std::string stats() {
  ::testing::internal::CaptureStdout();
  statistics();
  return ::testing::internal::GetCapturedStdout();
}

// The number must be right-aligned in 10 columns and end its line: 15 is searched with 8 spaces
// before it. n may have at most 10 characters, sign included, or the padding length would wrap
// around.
bool has(const std::string& out, const std::string& label, int n) {
  const std::string num = std::to_string(n);
  return out.find(label + std::string(10 - num.size(), ' ') + num + "\n") != std::string::npos;
}

TEST(ParticleStatistics, CountsByStatusAndSpecies) {
  // status, species, pz
  const struct {
    int status, species;
    // The sign decides for status 0, whose -1 makes it a backward particle; status -86 counts as
    // backward although its pz is 5.
    double pz;
  } ps[] = {{2, 1, 5},  {3, 1, 5},   {0, 1, -1},  {5, 3, 5},  {4, 1, 5},  {-4, 1, 0}, {-15, 1, 5},
            {8, 1, 5},  {6, 1, 5},   {35, 1, 5},  {-86, 1, 5}, {-90, 1, 5}, {-31, 6, 5}, {-1, 1, 0}, {-91, 1, 5}};
  std::vector<StoreParticle> store;
  // A store entry takes species before status, the reverse of the table above.
  for (const auto& p : ps) store.push_back({0, 0, 0, 0, 0, p.pz, 0, -1e-3, p.species, p.status});
  test::fill_store(store);
  // The discarded total comes from this counter and not from the store, so it is independent of
  // the 15 particles.
  emitt.n_cleaned = 7;
  const std::string out = stats();
  EXPECT_EQ(out.substr(0, 30), "\n     Particle Statistics: \n\n\n");
  EXPECT_NE(out.find("     Total number of discarded particles    =          7\n\n"), std::string::npos);
  EXPECT_TRUE(has(out, "     Total number of particles on stack     = ", 15));
  EXPECT_TRUE(has(out, "     Electrons (total)                      = ", 13));
  EXPECT_TRUE(has(out, "     Protons                                = ", 1));
  // A species without particles gets no line at all, and the same holds for an empty generation
  // below.
  EXPECT_EQ(out.find("Positrons"), std::string::npos);
  EXPECT_TRUE(has(out, "     Ions type  2                           = ", 1));
  EXPECT_TRUE(has(out, "     secondary electrons, not yet started   = ", 1));
  EXPECT_TRUE(has(out, "     active, secondary electrons            = ", 3));
  // The generations add up to the active secondaries: 2 + 1 = 3.
  EXPECT_TRUE(has(out, "       1. generation secondary electrons    = ", 2));
  EXPECT_TRUE(has(out, "       10. or higher generation             = ", 1));
  EXPECT_EQ(out.find("2. generation"), std::string::npos);
  EXPECT_TRUE(has(out, "     particles at the cathode               = ", 1));
  // 2, 3, 5, 4, 8, 6, 35
  EXPECT_TRUE(has(out, "     active particles                       = ", 7));
  // The groups overlap: statuses 3 and 6 count both as active and as probe, so the printed numbers
  // need not sum to 15.
  EXPECT_TRUE(has(out, "     passive particles (lost out of bunch)  = ", 1));
  // 3, 0, 6, -86
  EXPECT_TRUE(has(out, "     probe particles                        = ", 4));
  // 0 with pz < 0, and -86
  EXPECT_TRUE(has(out, "     backward traveling particles           = ", 2));
  EXPECT_TRUE(has(out, "     particles lost with z<Zmin             = ", 1));
  EXPECT_TRUE(has(out, "     particles lost due to cathode field    = ", 1));
  EXPECT_TRUE(has(out, "     particles lost on aperture             = ", 1));
  EXPECT_TRUE(has(out, "     particels discarded by user            = ", 1));
  EXPECT_EQ(scan.n_active, 7);
  EXPECT_EQ(scan.n_backward, 2);
  EXPECT_EQ(scan.n_electrons, 13);
  EXPECT_EQ(scan.n_sec_wait, 1);
  EXPECT_EQ(scan.n_secondary, 3);
  EXPECT_EQ(scan.n_sec_gen(1), 2);
  // Index 10 collects the tenth and all higher generations, as its printed label says.
  EXPECT_EQ(scan.n_sec_gen(10), 1);
  EXPECT_EQ(scan.n_lost_aperture, 1);
  EXPECT_EQ(scan.n_lost_zmin, 1);
}

TEST(ParticleStatistics, OnlyTheActiveReference) {
  test::fill_store({{0, 0, 0, 0, 0, 5, 0, -1e-3, 1, 2}});
  const std::string out = stats();
  // The word occurs in two labels, the total and the particles discarded by user, so neither line
  // may appear.
  EXPECT_EQ(out.find("discarded"), std::string::npos);
  EXPECT_TRUE(has(out, "     Total number of particles on stack     = ", 1));
  EXPECT_TRUE(has(out, "     active particles                       = ", 1));
  // Unlike the species lines, this one is printed even when its count is zero.
  EXPECT_TRUE(has(out, "     probe particles                        = ", 0));
}

}  // namespace
}  // namespace vorix
