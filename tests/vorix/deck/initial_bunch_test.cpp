// The preparation of the bunch as read (&NEWRUN bunch parameters, emission
// times and order) and the start-up checks, through read_phase_space on small
// particle files.
#include "vorix/core/stop.h"
#include "vorix/deck/initial_bunch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "particle_files.h"
#include "vorix/core/bunch.h"
#include "vorix/core/contrl.h"
#include "vorix/core/fnames.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/steer.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/defaults.h"
#include "vorix/deck/particle_file.h"
#include "vorix/core/constants.h"
#include "vorix/core/store.h"
#include "../../support/test_scratch.h"

namespace vorix {
namespace {

using test::Row;

// Momenta stand in eV/c in the particle rows and in units of m_e*c in the store, so expected
// values are divided by this: 2.0e6 / 511003 gives about 3.914 for the reference particle.
constexpr double m_e = 511003.0;  // electron rest energy [eV]

// Deck defaults, species constants and what the reader needs of the deck.
void deck_state() {
  // The bunch reader works on global blocks, so a test calls this before it sets its own keywords,
  // and once more before a second read that must not inherit anything from the first.
  reset_state();
  set_defaults();
  set_constants();
  test::bunch_reader_state();
}

// Six electrons about z = 1 m with 2 MeV/c, rms x 0.8 mm about x = 0.5 mm,
// -0.12 pC in all, at times spread by 1 ps; status of the bunch particles
// given.  Every value is exact in the 13 digits of the text rows.
std::vector<Row> six(int status = 5) {
  // The first row is the reference particle and carries the absolute z and pz; the rows after it
  // give these two as offsets from it. Six charges of -2e-5 nC make the -0.12 pC.
  std::vector<Row> rows = {{{0.5e-3, 0.0, 1.0, 0.0, 0.0, 2.0e6, 0.0, -2e-5}, 1, status}};
  // The offsets sum to zero, so the mean x stays at 0.5 mm. Their squares sum to 4e-6, which over
  // six particles gives an rms of 0.816 mm.
  const double dx[] = {1e-3, -1e-3, 1e-3, -1e-3, 0.0};
  for (int i = 0; i < 5; ++i) {
    // i - 2 runs from -2 to 2, so y, z, px, pz and time are centred on the first row, and z
    // reaches 2e-4 m to either side. Only py, with 0 to -4e3, is not centred.
    rows.push_back({{0.5e-3 + dx[i], 2e-4 * (i - 2), 1e-4 * (i - 2), 2e3 * (i - 2), -1e3 * i,
                     1e4 * (i - 2), 1e-3 * (i - 2), -2e-5},
                    1,
                    status});
  }
  return rows;
}

// Writes the rows to a scratch file, reads it into the global store and returns what was printed
// meanwhile.
std::string read(const std::vector<Row>& rows, bool& stopped) {
  test::ScratchDir dir;
  const std::string name = dir.path("b.ini");
  test::write_raw(name, test::text_rows(rows));
  // The name stays in fnames after the return; the log test compares its line with it.
  fnames.distribution = name;
  stopped = false;
  ::testing::internal::CaptureStdout();
  // A program stop is caught here so that the capture of stdout is still ended below; googletest
  // allows only one capture at a time, and a later read would fail on one left open.
  try {
    read_phase_space(name);
  } catch (const ProgramStop&) {
    stopped = true;
  }
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// For decks that must be read to the end: a stop fails the test and shows the captured output.
std::string read(const std::vector<Row>& rows) {
  bool stopped;
  const std::string out = read(rows, stopped);
  EXPECT_FALSE(stopped) << out;
  return out;
}

// Charge-weighted moments of the active particles in the store.
struct Moments {
  // While summing, these are plain weighted sums. On return w is still the total charge magnitude,
  // x, y, z, px and g are means, xx and yy are variances about the mean, and xpx is the covariance
  // of x and px.
  double w = 0, x = 0, y = 0, z = 0, xx = 0, yy = 0, px = 0, xpx = 0, g = 0;
};
Moments moments() {
  Moments m;
  const auto& p = vector.pvec;
  for (int k = 0; k < input.n_part; ++k) {
    if (vector.ivec(3, k) < 2) continue;
    // Electron charges are negative; the magnitude keeps the weights positive.
    const double w = std::abs(p(8, k));
    m.w += w;
    m.x += w * p(1, k);
    m.y += w * p(2, k);
    m.z += w * p(3, k);
    m.xx += w * p(1, k) * p(1, k);
    m.yy += w * p(2, k) * p(2, k);
    m.px += w * p(4, k);
    m.xpx += w * p(1, k) * p(4, k);
    m.g += w * p(9, k);
  }
  m.x /= m.w;
  m.y /= m.w;
  m.z /= m.w;
  // The central moments subtract squares and products of the means, so x, y and px must already be
  // divided by w at this point.
  m.xx = m.xx / m.w - m.x * m.x;
  m.yy = m.yy / m.w - m.y * m.y;
  m.px /= m.w;
  m.xpx = m.xpx / m.w - m.x * m.px;
  m.g /= m.w;
  return m;
}

TEST(InitialBunch, WithoutBunchKeywordsTheBunchIsStoredAsRead) {
  deck_state();
  const std::vector<Row> rows = six();
  read(rows);
  // Starts at 1 because row 0 is the reference: the z and pz expected here are its values plus the
  // offsets of row k.
  for (int k = 1; k < 6; ++k) {
    EXPECT_DOUBLE_EQ(vector.pvec(1, k), rows[k].r[0]) << k;
    EXPECT_DOUBLE_EQ(vector.pvec(2, k), rows[k].r[1]) << k;
    EXPECT_DOUBLE_EQ(vector.pvec(3, k), 1.0 + rows[k].r[2]) << k;
    EXPECT_DOUBLE_EQ(vector.pvec(4, k), rows[k].r[3] / m_e) << k;
    EXPECT_DOUBLE_EQ(vector.pvec(6, k), (2.0e6 + rows[k].r[5]) / m_e) << k;
    EXPECT_DOUBLE_EQ(vector.pvec(7, k), rows[k].r[6]) << k;
    EXPECT_DOUBLE_EQ(vector.pvec(8, k), rows[k].r[7]) << k;
    // With nothing to emit, the order row is just the column number.
    EXPECT_EQ(vector.ivec(1, k), k);
  }
}

TEST(InitialBunch, RmsScalingKeepsTheMeanAndOffsetsMoveIt) {
  deck_state();
  read(six());
  // The bunch as read is the yardstick; the second read below overwrites the same store.
  const Moments m0 = moments();
  deck_state();
  input.xrms = 2;  // mm
  input.xoff = 1;  // mm
  input.zoff = 1;  // m
  read(six());
  const Moments m = moments();
  // The rms grows from 0.816 to 2 mm about the mean, a factor of about 2.45, and the offset then
  // shows alone in the mean.
  EXPECT_NEAR(std::sqrt(m.xx), 2e-3, 1e-12);
  EXPECT_NEAR(m.x, m0.x + 1e-3, 1e-12);
  EXPECT_NEAR(m.z, m0.z + 1.0, 1e-12);
  EXPECT_NEAR(m.yy, m0.yy, 1e-18);
  // The bunch ends move with zoff as well: 0.9998 becomes 1.9998 m, and the head goes to 2.0002 m.
  EXPECT_NEAR(bunch.z_tail, 1.0 - 2e-4 + 1.0, 1e-12);
  EXPECT_NEAR(bunch.z_head, 1.0 + 2e-4 + 1.0, 1e-12);
}

TEST(InitialBunch, XyrmsOverridesXrmsAndYrms) {
  deck_state();
  input.xrms = 1;
  input.yrms = 2;
  input.xyrms = 0.5;
  read(six());
  const Moments m = moments();
  EXPECT_NEAR(std::sqrt(m.xx), 0.5e-3, 1e-12);
  EXPECT_NEAR(std::sqrt(m.yy), 0.5e-3, 1e-12);
}

TEST(InitialBunch, AngleOffsetAddsItsShareOfPz) {
  deck_state();
  read(six());
  // A full copy, because the next read fills the same global store.
  const Vector plain = vector;
  deck_state();
  input.xp = 0.001;
  read(six());
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(vector.pvec(4, k), plain.pvec(4, k) + 0.001 * plain.pvec(6, k), 1e-15) << k;
}

// Each of the six equal charges goes from -2e-5 to -1/6 nC, a factor of about 8333.
TEST(InitialBunch, BunchChargeScalesEveryChargeAndKeepsTheSign) {
  deck_state();
  input.qbunch = -1;  // a bunch of 0.12 pC becomes 1 nC
  read(six());
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(vector.pvec(8, k), -1.0 / 6, 1e-15) << k;
}

TEST(InitialBunch, CorrelatedDivergenceReplacesTheCorrelationRead) {
  deck_state();
  read(six());
  const Moments m0 = moments();
  // The store holds gamma in row 9, and beta*gamma follows from it as sqrt(gamma^2 - 1).
  const double bg = std::sqrt(m0.g * m0.g - 1);  // beta*gamma of the mean energy
  deck_state();
  input.cor_px = 1;  // mrad
  read(six());
  const Moments m = moments();
  // The rows as read already correlate x and px: the products of their offsets sum to -4 + 2 - 2 =
  // -4. A correlation that was added instead of replaced would therefore miss this value.
  EXPECT_NEAR(m.xpx, 0.001 * bg * std::sqrt(m0.xx), 1e-9 * bg * std::sqrt(m0.xx));
  EXPECT_EQ(input.cor_px, 1.0);  // the deck value stays for the next scan step
}

TEST(InitialBunch, EmissionTimesEndAtTheMeanTimeInEmissionOrder) {
  deck_state();
  std::vector<Row> rows = six(-1);
  rows[0].status = -1;
  const std::string out = read(rows);
  EXPECT_TRUE(contrl.l_emission);
  // File times: 0 and -2 ... 2 ps about it; mean 0, latest 2 ps.
  EXPECT_NEAR(bunch.t_emit_last, 0.0, 1e-15);
  // The latest file time, 2e-3 ns, is moved to the mean time 0, so everything shifts by -2e-3 ns
  // and the earliest goes from -2e-3 to -4e-3.
  EXPECT_NEAR(bunch.t_bunch_start, -2e-3, 1e-15);
  EXPECT_NEAR(bunch.t_emit_first, -4e-3, 1e-15);
  // Column k was built with i = k - 1, hence k - 3: column 1 ends at -4e-3 and column 5 at 0,
  // while the reference in column 0 ends at -2e-3.
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(vector.pvec(7, k), (k == 0 ? 0.0 : 1e-3 * (k - 3)) - 2e-3, 1e-15);
  // Row 1: earliest first.
  std::vector<int> order;
  for (int j = 0; j < 6; ++j) order.push_back(vector.ivec(1, j));
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[1], 2);
  EXPECT_EQ(order[4], 4);
  EXPECT_EQ(order[5], 5);
  // Either order of the tie is accepted. The other pair with sum 3, columns 1 and 2, is already
  // placed in front.
  EXPECT_EQ(order[2] + order[3], 3);  // columns 0 and 3 share time 0
  // The cathode is put at the bunch tail: no warning.
  EXPECT_DOUBLE_EQ(zdump.z_cathode, 1.0 - 2e-4);
  EXPECT_EQ(out.find("Cathode position"), std::string::npos) << out;
  EXPECT_EQ(input.z_min, 1.0 - 2e-4);
}

TEST(InitialBunch, TimeOffsetAloneMovesEveryTime) {
  deck_state();
  input.toff = 0.5;
  read(six());
  // Without particles to emit there is no shift to the mean time, only the offset: 0 becomes 0.5
  // and -2e-3 becomes 0.498.
  EXPECT_DOUBLE_EQ(vector.pvec(7, 0), 0.5);
  EXPECT_DOUBLE_EQ(vector.pvec(7, 1), 0.498);
  EXPECT_DOUBLE_EQ(vector.pvec(3, 1), 1.0 - 2e-4);
  EXPECT_FALSE(contrl.lmirror);
  EXPECT_FALSE(contrl.l_cathode_flag);
}

struct CathodeCase {
  const char* name;
  double z_cathode;  // given; 1e15 leaves it to the bunch
  // emitted gives the rows status -1 instead of 5; mirror goes into contrl.lmirror.
  bool emitted, mirror;
  // A case that stops is not checked for the warning, so warns has no effect there.
  bool stops, warns;
};

// The case by its name in test listings.
void PrintTo(const CathodeCase& c, std::ostream* os) { *os << c.name; }

class Cathode : public ::testing::TestWithParam<CathodeCase> {};

TEST_P(Cathode, PositionAgainstTheBunchTail) {
  const CathodeCase& c = GetParam();
  deck_state();
  contrl.lmirror = c.mirror;
  if (c.z_cathode != 1e15) {
    zdump.z_cathode = c.z_cathode;
    // A position given by the case counts only with the automatic choice switched off.
    contrl.l_zcath_auto = false;
  }
  bool stopped;
  const std::string out = read(six(c.emitted ? -1 : 5), stopped);
  EXPECT_EQ(stopped, c.stops) << out;
  // Comparing the search result with the flag checks both ways: the message must appear when
  // expected and be absent otherwise.
  EXPECT_EQ(out.find("          Error: Cathode is located in front of the bunch\n          Program stops") !=
                std::string::npos,
            c.stops)
      << out;
  if (c.stops) return;
  EXPECT_EQ(out.find("     WARNING: Cathode position doesn't coincide with minimal particle position\n") !=
                std::string::npos,
            c.warns)
      << out;
  EXPECT_EQ(input.n_warn, c.warns ? 1 : 0);
}

// The lowest z of six(), 0.9998 m. One millimetre behind it only warns, one millimetre ahead
// stops, but the latter only with emission or mirror charges.
const double tail = 1.0 - 2e-4;
INSTANTIATE_TEST_SUITE_P(
    Cases, Cathode,
    ::testing::Values(CathodeCase{"AtTheTail", 1e15, true, false, false, false},
                      CathodeCase{"BehindTheTail", tail - 1e-3, true, false, false, true},
                      CathodeCase{"AheadOfTheTail", tail + 1e-3, true, false, true, false},
                      CathodeCase{"MirrorAheadOfABunchNotEmitted", tail + 1e-3, false, true, true, false},
                      CathodeCase{"NotEmitted", tail + 1e-3, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the mirror case above, no position is given here, and particles of status 5 provide none,
// so the request is switched off without a stop.
TEST(InitialBunch, MirrorChargesNeedEmissionWhenTheCathodeIsLeftToTheBunch) {
  deck_state();
  contrl.lmirror = true;
  read(six());
  EXPECT_FALSE(contrl.lmirror);
  EXPECT_FALSE(contrl.l_cathode_flag);
}

TEST(InitialBunch, SchottkyCoefficientsPerParticleSignedByTheSpecies) {
  deck_state();
  input.q_schottky = 2;
  input.srt_q_schottky = 3;
  read(six());
  EXPECT_TRUE(contrl.l_schottky);
  // The two coefficients scale differently, by 1e-6 and by 1e-3; both are divided by the six
  // particles and take the electrons' negative sign.
  EXPECT_DOUBLE_EQ(input.q_schottky_part, -2e-6 / 6);
  EXPECT_DOUBLE_EQ(input.srt_q_schottky_part, -3e-3 / 6);
}

TEST(InitialBunch, TracksNeedAProbeParticle) {
  deck_state();
  contrl.tracks = true;
  read(six());
  EXPECT_FALSE(contrl.tracks);
  deck_state();
  contrl.tracks = true;
  std::vector<Row> rows = six();
  // One particle of status 3 is enough to keep the tracks.
  rows[3].status = 3;
  read(rows);
  EXPECT_TRUE(contrl.tracks);
}

TEST(InitialBunch, LogLineOfTheInitialDistribution) {
  deck_state();
  contrl.phases = contrl.t_phases = true;
  const auto log = test_scratch::folder() / "initial_bunch.log";
  ASSERT_TRUE(open_unit(19, log.string(), "w"));
  read(six());
  // Closed before reading, so that buffered lines are in the file.
  close_unit(19);
  std::ifstream in(log);
  std::string a, b;
  std::getline(in, a);
  std::getline(in, b);
  // Removed before the checks, since a failing ASSERT leaves the test at once.
  std::filesystem::remove(log);
  const std::string name = fnames.distribution.substr(0, fnames.distribution.find_last_not_of(' ') + 1);
  ASSERT_LE(name.size(), 55u);
  // The name column is 30 wide for up to 25 characters and 50 beyond that. Another 27 follow: two
  // fields of 12 and a flag of 3.
  const std::size_t w = name.size() <= 25 ? 30 : 50;
  ASSERT_EQ(a.size(), w + 27) << a;
  EXPECT_EQ(a.substr(0, w), name + std::string(w - name.size(), ' '));
  // std::stod does not know the Fortran exponent letter D, so it is exchanged for E first.
  EXPECT_NEAR(std::stod(a.substr(w, 12).replace(a.substr(w, 12).find('D'), 1, "E")), 1.0, 1e-4);
  EXPECT_EQ(a.substr(w + 24), "  F");
  EXPECT_EQ(b.substr(w + 24), "  T");
  EXPECT_NEAR(input.z_last_snap, 0.0, 1e-3);  // a metre before the bunch
}

}  // namespace
}  // namespace vorix
