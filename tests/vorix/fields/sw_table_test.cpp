/*
 * Runs the cavity set-up on small generated field tables and checks the stored columns, the
 * printed report and the stops. Each test writes its field file through the CavityDeck helpers,
 * puts keywords into the global state, calls run(), then reads the returned output, the stopped
 * flag and the globals. Column 1 holds z, column 2 the scaled axis field in V/m and columns 3 to 5
 * the expansion terms derived from it. Two tests go on to call reade directly after a first run(),
 * as a scan step would, and must provide its work buffer and capture its output themselves.
 */
#include "vorix/fields/sw_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cavity_deck.h"
#include "vorix/core/temp_file.h"
#include "vorix/core/c_overlap.h"
#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/core/input.h"
#include "vorix/fields/cavity.h"

namespace vorix::test {
namespace {

using SwTable = CavityDeck;

// One line of a cavity summary: the label padded to 35 characters after 5
// blanks, the value as printed, the unit.
std::string summary_line(const std::string& label, const std::string& value, const std::string& unit) {
  // The label may have at most 35 characters: the subtraction is unsigned, so a longer one wraps
  // to a huge count and the string constructor throws.
  return "     " + label + std::string(35 - label.size(), ' ') + value + " " + unit + "\n";
}

// Preparation of one on-axis table: what is accepted, what stops the run
// and the columns it leaves.
TEST_F(SwTable, TablePreparation) {
  // Wave number 2 pi f / c with f in GHz and c in m/ns, so 1.3 GHz gives about 27.25 rad/m.
  const double k = 6.28318530718 * 1.3 / 0.299792458;
  struct Case {
    const char* what;
    std::vector<FieldRow> rows;
    std::function<void()> deck;  // keywords of cavity 1
    bool stop;                   // the set-up stops
    std::function<void(const std::string&)> check;
    const char* file = "t.dat";
  };
  // The third argument of sampled counts intervals, not points: 4 intervals give 5 rows, the
  // smallest table accepted.
  const std::vector<FieldRow> flat5 = sampled(0, 0.04, 4, [](double) { return 2.0; });
  const Case cases[] = {
      {"5 points are accepted", flat5, [] {}, false,
       [](const std::string&) { EXPECT_EQ(cavity.n_points(1), 5); }},
      {"4 points stop", sampled(0, 0.03, 3, [](double) { return 2.0; }), [] {},
       true, [](const std::string& out) {
         EXPECT_TRUE(contains(out, "\n          Error: At least 5 data points are needed in a field table\n"
                                   "          Program stops\n"))
             << out;
       }},
      {"a repeated z keeps the first record",
       {{0, 1}, {0.01, 2}, {0.01, 9}, {0.02, 3}, {0.03, 4}, {0.04, 5}}, [] { cavity.c_noscale(1) = true; },
       false,
       [](const std::string&) {
         // Six records leave five points. The record (0.01, 9) is dropped, so row 3 already holds
         // z = 0.02. With C_NOSCALE the 2 of the file becomes 2e6 V/m.
         EXPECT_EQ(cavity.n_points(1), 5);
         EXPECT_EQ(col(2, 1), 0.01);
         EXPECT_EQ(col(2, 2), 2e6);
         EXPECT_EQ(col(3, 1), 0.02);
       }},
      {"C_POS moves the table", flat5, [] { cavity.c_pos(1) = 0.5; }, false,
       [](const std::string&) {
         EXPECT_EQ(col(1, 1), 0.5);
         EXPECT_DOUBLE_EQ(col(5, 1), 0.54);
       }},
      {"a negative table keeps its sign", sampled(0, 0.04, 4, [](double z) { return -1 - 10 * z; }), [] {},
       false,
       [](const std::string& out) {
         // The table runs from -1 at z = 0 to -1.4 at z = 0.04. The factor 10/1.4 comes from the
         // magnitude of the peak, so it is positive and the first point becomes about -7.14 MV/m.
         EXPECT_DOUBLE_EQ(col(5, 2), -10e6);  // the peak by magnitude becomes -MAXE
         EXPECT_DOUBLE_EQ(col(1, 2), -10e6 / 1.4);
         EXPECT_TRUE(contains(out, summary_line("maximum gradient", "  -10.00    ", "MV/m"))) << out;
         EXPECT_TRUE(contains(out, summary_line("at", "  4.0000E-02", "m"))) << out;
       }},
      {"C_NOSCALE takes the values as MV/m", flat5, [] { cavity.c_noscale(1) = true; }, false,
       [](const std::string&) { EXPECT_EQ(col(3, 2), 2e6); }},
      {"a TE table is scaled to c Bz", flat5, [] { cavity.maxe(1) = 0.1; }, false,
       [](const std::string& out) {
         // The rows are the same flat 2.0 as above; the TE_ file name is what makes MAXE count as
         // tesla. 0.1 T times c is about 2.998e7 V/m.
         EXPECT_DOUBLE_EQ(col(3, 2), 0.1 * 299792458.0);
         EXPECT_TRUE(contains(out, summary_line("maximum Bz field", "  0.1000    ", "T"))) << out;
         EXPECT_FALSE(contains(out, "average gradient")) << out;
       },
       "TE_t.dat"},
      {"FLATNESS 0.1 raises the last point by 10 % and lowers the first", flat5,
       [] { cavity.flatness(1) = 0.1; }, false,
       [](const std::string&) {
         // The tilt is applied after scaling to MAXE: the middle stays at 10 MV/m while the ends
         // become 9 and 11, so the stored peak may exceed MAXE.
         EXPECT_DOUBLE_EQ(col(1, 2), 0.9 * 10e6);
         EXPECT_DOUBLE_EQ(col(3, 2), 10e6);
         EXPECT_DOUBLE_EQ(col(5, 2), 1.1 * 10e6);
       }},
      {"one smoothing pass gives the neighbours' mean",
       {{0, 1}, {0.01, 5}, {0.02, 2}, {0.03, 8}, {0.04, 4}, {0.05, 3}},
       [] {
         cavity.c_smooth(1) = 1;
         cavity.c_noscale(1) = true;
       },
       false,
       [](const std::string& out) {
         // Each inner value is the mean of its neighbours before the pass: (1+2)/2 = 1.5, (5+8)/2
         // = 6.5, (2+4)/2 = 3, (8+3)/2 = 5.5. Smoothing in place would use the new 1.5 and give
         // 4.75 at the third point. The ends 1 and 3 stay.
         const double expect[] = {1, 1.5, 6.5, 3, 5.5, 3};
         for (int n = 1; n <= 6; ++n) EXPECT_NEAR(col(n, 2), expect[n - 1] * 1e6, 1e-6) << n;
         EXPECT_TRUE(contains(out, "     field smoothing is applied\n")) << out;
       }},
      {"E0 = a + b z gives E1 = -b/2 everywhere and no higher terms",
       {{0, 3}, {0.01, 3.5}, {0.025, 4.25}, {0.03, 4.5}, {0.045, 5.25}, {0.06, 6}, {0.07, 6.5}},
       [] { cavity.c_noscale(1) = true; }, false,
       [](const std::string&) {
         // The steps in z are uneven on purpose, from 0.005 to 0.015, so a derivative that ignored
         // the spacing would miss the constant slope. Columns 4 and 5 are exactly zero because
         // C_HIGHER_ORDER is off; with it on, the k^2 term would fill column 4.
         for (int n = 1; n <= 7; ++n) {
           EXPECT_NEAR(col(n, 3), -0.5 * 50e6, 1e-4) << n;  // b = 50 MV/m per m
           EXPECT_EQ(col(n, 4), 0) << n;
           EXPECT_EQ(col(n, 5), 0) << n;
         }
       }},
      {"a flat table with C_HIGHER_ORDER: E2 = -k^2 E0 / 4, E3 = 0", sampled(0, 0.1, 20, [](double) { return 1.0; }),
       [] { cavity.c_higher_order(1) = true; }, false,
       [k](const std::string&) {
         // With no slope only the k^2 term survives: 0.25 * 27.25^2 * 10e6 is about 1.86e9 in
         // magnitude.
         for (int n = 1; n <= 21; ++n) {
           EXPECT_EQ(col(n, 3), 0) << n;
           EXPECT_NEAR(col(n, 4), -0.25 * k * k * 10e6, 1e-6 * k * k * 10e6) << n;
           EXPECT_EQ(col(n, 5), 0) << n;
         }
         EXPECT_DOUBLE_EQ(cavity.k_wave(1), k);
       }},
      {"a z below the one before stops naming the record",
       {{0, 1}, {0.01, 2}, {0.005, 3}, {0.02, 3}, {0.03, 4}, {0.04, 5}}, [] {}, true, [](const std::string& out) {
         EXPECT_TRUE(contains(out, "\n          Error while reading file: t.dat"));
         EXPECT_TRUE(contains(out, "File t.dat, record 3: z is below the z of the record before\n")) << out;
       }},
      {"an all-zero table stops naming the cavity", sampled(0, 0.04, 4, [](double) { return 0.0; }), [] {}, true,
       [](const std::string& out) {
         // Scaling divides by the peak, so a zero peak has to stop the run. The next case skips
         // the scaling and accepts the same table.
         EXPECT_TRUE(contains(out, "Error: cavity 1: the field table peaks at    0.000    , it cannot be scaled to MAXE"))
             << out;
       }},
      {"an all-zero table with C_NOSCALE is no field", sampled(0, 0.04, 4, [](double) { return 0.0; }),
       [] { cavity.c_noscale(1) = true; }, false, [](const std::string&) { EXPECT_EQ(col(3, 2), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Keywords and tables live in globals, so each case starts from a fresh state; its keywords
    // are set last, just before run().
    fresh();
    table(1, c.file, c.rows);
    c.deck();
    const std::string out = run();
    EXPECT_EQ(stopped, c.stop) << out;
    if (c.stop) { EXPECT_TRUE(contains(out, "          Program stops\n")) << out; }
    c.check(out);
  }
}

TEST_F(SwTable, MissingFileStops) {
  text_file(1, "none.dat");
  cavity.nue(1) = 1.3;
  // The size probe finds no file first; the reader's own message is for a
  // file gone between probe and read.
  const std::string out = run();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(contains(out, " not found")) << out;
}

TEST_F(SwTable, MoreRecordsThanSizedStopWithoutWritingPastTheTable) {
  table(1, "t.dat", sampled(0, 0.04, 4, [](double) { return 1.0; }));
  std::string out = run();
  ASSERT_FALSE(stopped) << out;
  // The file grows after it was sized: the repeated set-up (a scan step)
  // meets more records than the table holds.
  table(1, "t.dat", sampled(0, 0.04, 40, [](double) { return 1.0; }));
  // reade is called here without the surrounding set-up, so the test allocates the work buffer it
  // needs, indexed from 0 to temp_len.
  temp_file.temp_buf.allocate(fortio::Bounds{0, temp_file.temp_len});
  ::testing::internal::CaptureStdout();
  int j = 1;
  // Outside run() a stop arrives as a ProgramStop exception. It has to be caught here so that the
  // captured output can still be collected.
  EXPECT_THROW(reade(j), ProgramStop);
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(contains(out, "more records than the file held when it was sized")) << out;
}

// The gradient summary of a cosine table over whole half periods: the peak
// and the average gradient of |E| over the length divided by 1.41421.
TEST_F(SwTable, GradientSummary) {
  // L is three half periods, about 0.346 m. Over whole half periods the mean of |cos| is 2/pi,
  // which the expected average relies on.
  const double k = 6.28318530718 * 1.3 / 0.299792458, L = 3 * 3.14159265358979 / k;
  table(1, "t.dat", sampled(0, L, 300, [k](double z) { return std::cos(k * z); }), 1.3, 40);
  cavity.phi(1) = 30;
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_TRUE(contains(out, "     Reading cavity field data from:      t.dat")) << out;
  EXPECT_TRUE(contains(out, "     Cavity Frequency               f =    1.300     GHz\n")) << out;
  // The lines are joined to check their order too. The average depends on the sampling, so its
  // 12-character field is parsed as a number instead of compared as text.
  const std::string head = summary_line("maximum gradient", "   40.00    ", "MV/m") +
                           summary_line("at", "   0.000    ", "m") + "     estimated average gradient         ";
  const auto at = out.find(head);
  ASSERT_NE(at, std::string::npos) << out;
  // 40 MV/m times 2/pi over 1.41421 is 18.006 MV/m, to the table's sampling.
  EXPECT_NEAR(std::stod(out.substr(at + head.size(), 12)), 40 * 2 / 3.14159265358979 / 1.41421, 0.01);
  EXPECT_TRUE(contains(out.substr(at + head.size() + 12), " MV/m\n" + summary_line("nominal phase", "   30.00    ", "deg") + "\n"))
      << out;
}

// Bookkeeping after each set-up: the last cavity end, an automatic Z_MIN and
// the overlap report on the earlier cavity of each pair, touching ends too.
TEST_F(SwTable, ExtentsAndOverlaps) {
  table(1, "a.dat", sampled(0.1, 0.2, 5, [](double) { return 1.0; }));
  table(2, "b.dat", sampled(0.2, 0.3, 5, [](double) { return 1.0; }));
  table(3, "c.dat", sampled(0.5, 0.6, 5, [](double) { return 1.0; }));
  // Both start values must be replaced: z_first rises from 0.25 to the last end at 0.6, and z_min
  // drops from 0.4 to the first start at 0.1.
  input.z_first = 0.25;
  input.z_min = 0.4;
  contrl.l_zmin_auto = true;
  const std::string out = run();
  ASSERT_FALSE(stopped) << out;
  EXPECT_TRUE(contains(out, "     cavities number:   1 and   2 overlap!\n\n")) << out;
  EXPECT_FALSE(contains(out, "and   3 overlap")) << out;
  EXPECT_TRUE(c_overlap.c_overlap(1));
  EXPECT_FALSE(c_overlap.c_overlap(2));
  EXPECT_FALSE(c_overlap.c_overlap(3));
  EXPECT_DOUBLE_EQ(input.z_first, 0.6);
  EXPECT_DOUBLE_EQ(input.z_min, 0.1);
}

// A scan step runs reade again for every cavity: the same table, phase,
// factors and stored energy, and the interval search starts afresh.
TEST_F(SwTable, RepeatedSetUpGivesTheSameTable) {
  table(1, "t.dat", sampled(0, 0.2, 50, [](double z) { return std::sin(20 * z) + 0.3; }));
  cavity.c_higher_order(1) = true;
  cavity.e_stored(1) = 2.5;
  cavity.phi(1) = 10;
  cavity.c_xrot(1) = 0.01;
  const std::string first = run();
  ASSERT_FALSE(stopped) << first;
  EXPECT_TRUE(contains(first, "     beam loading is active :\n     stored energy           E stored =    2.500     Jm^2/MV^2\n"))
      << first;
  // The results are saved before reade overwrites them. They are compared exactly below, so a
  // conversion or factor applied a second time would show.
  const auto table1 = cavity.field_table;
  const double phi1 = cavity.phi(1), omega1 = cavity.omega(1), k1 = cavity.k_wave(1);
  double ex, ey, ez, bx, by, bz;
  int j;
  // A lookup near the end of the table moves the interval search away from its start, so that
  // i_old = 1 at the end proves a reset.
  getem(0, 0, 0.19, ex, ey, ez, bx, by, bz, 0.1, j);
  cavity.time_factor(1) = 0.3;  // as beam loading would leave it
  temp_file.temp_buf.allocate(fortio::Bounds{0, temp_file.temp_len});
  ::testing::internal::CaptureStdout();
  j = 1;
  reade(j);
  const std::string again = ::testing::internal::GetCapturedStdout();
  // The first run prints other text before the cavity report, so the comparison begins at the
  // report's first line.
  EXPECT_EQ(again, first.substr(first.find("     Reading")));
  for (int n = 1; n <= 51; ++n)
    for (int c = 1; c <= 5; ++c) EXPECT_EQ(cavity.field_table(n, c, 1), table1(n, c, 1)) << n << " " << c;
  EXPECT_EQ(cavity.phi(1), phi1);
  EXPECT_EQ(cavity.omega(1), omega1);
  EXPECT_EQ(cavity.k_wave(1), k1);
  EXPECT_EQ(cavity.time_factor(1), 1);
  EXPECT_EQ(cavity.amp_factor(1), 1);
  EXPECT_EQ(cavity.e_stored(1), 2.5);
  EXPECT_EQ(cavity.e_stored_mj(1), 2500);
  EXPECT_EQ(cavity.i_old(1), 1);
}

}  // namespace
}  // namespace vorix::test
