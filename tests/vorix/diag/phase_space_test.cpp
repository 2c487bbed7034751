/*
 * Checks the snapshots of the particle store: the code in their names, the records in both file
 * forms, the log line and the cases where a snapshot is skipped or stops the run. Most tests fill
 * the store, call save_phase_space and read the file back, through ParticleFileReader or through
 * read_phase_space. The position is taken from emitt.zmean(1) and remembered in input.z_last_snap,
 * so a test that saves twice at one position has to reset that value or ask for a step snapshot.
 * The second argument of save_phase_space is true for a step snapshot and false for a checkpoint.
 */
#include "vorix/core/stop.h"
#include "vorix/diag/phase_space.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../deck/particle_files.h"
#include "store_fixture.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/fnames.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/particle_file.h"
#include "vorix/diag/output_files.h"
#include "vorix/core/constants.h"
#include "vorix/core/store.h"

namespace vorix {
namespace {

using test::StoreParticle;

using test::slurp;

// The reader is told nothing about the form of the file, so the same helper serves unformatted and
// text snapshots.
std::vector<ParticleRecord> records(const std::string& path) {
  ParticleFileReader reader(path);
  std::vector<ParticleRecord> out;
  ParticleRecord rec;
  while (reader.next(rec)) out.push_back(rec);
  return out;
}

// A reference electron and five bunch particles, two of them protons, with
// values that need all digits.
std::vector<StoreParticle> bunch6() {
  // The columns are x, y, z, px, py, pz, t, q, species and status, with momenta as beta*gamma.
  // Column 0 is the reference. The protons are species 3 with positive charge, and the last
  // particle has status -1, still waiting at the cathode.
  return {
      {1.1e-4, -2.3e-4, 0.731, 1.7e-3, -2.9e-3, 9.81, 1.2345, -1e-3, 1, 5},
      {3.3e-4, 1.9e-4, 0.7336, 2.1e-3, 1.3e-3, 9.9, 1.2339, -1.1e-3, 1, 5},
      {-1.7e-4, 4.1e-4, 0.7291, -1.3e-3, 0.7e-3, 9.7, 1.2351, -0.9e-3, 1, 3},
      {2.2e-4, -3.1e-4, 0.7302, 1.1e-6, -2.7e-6, 1.3e-2, 1.2349, 1.2e-3, 3, 5},
      {-4.4e-4, -1.2e-4, 0.7349, -2.5e-6, 1.9e-6, 1.4e-2, 1.2335, 0.8e-3, 3, 2},
      {5.5e-4, 2.6e-4, 0.7318, 0.3e-3, -0.4e-3, 10.1, 1.2341, -1.3e-3, 1, -1},
  };
}

class Snapshot : public ::testing::Test {
 protected:
  // The tests use bare file names, so the scratch directory becomes the current one.
  void SetUp() override {
    home_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path(""));
    test::snapshot_names();
  }
  // Units are closed first so that no file stays open, and the old directory is restored before
  // dir_ is destroyed.
  void TearDown() override {
    close_all_units();
    std::filesystem::current_path(home_);
  }

  // The record the file holds for store column k, with the reference record
  // ref: momenta in eV/c, z, pz and t relative to the reference.
  static ParticleRecord expected(int k, const ParticleRecord* ref) {
    ParticleRecord r;
    // The mass depends on the particle's own species, so each momentum is turned into eV/c before
    // the reference is subtracted; a difference of beta*gamma values would mean nothing between a
    // proton and an electron. The reference passed in must already be converted. Store rows count
    // from 1 and record items from 0.
    const double m = konstanten.table(vector.ivec(2, k), 1);
    for (int i = 0; i < 8; ++i) r.r[i] = vector.pvec(i + 1, k);
    for (int i = 3; i < 6; ++i) r.r[i] *= m;
    if (ref != nullptr) {
      r.r[2] -= ref->r[2];
      r.r[5] -= ref->r[5];
      r.r[6] -= ref->r[6];
    }
    r.species = vector.ivec(2, k);
    r.status = vector.ivec(3, k);
    return r;
  }

 private:
  test::ScratchDir dir_;
  std::filesystem::path home_;
};

TEST(SnapshotCode, FourDigitsAndMoreWhenNeeded) {
  struct Case {
    long long n;
    const char* code;
  } cases[] = {{0, "0000"}, {100, "0100"}, {9999, "9999"}, {10000, "10000"}, {-12, "-0012"}};
  // As with run numbers, the sign comes on top of the padded digits, so -12 gives "-0012".
  for (const Case& c : cases) EXPECT_EQ(snapshot_code(c.n), c.code) << c.n;
}

TEST(SnapshotCode, NearestCodeOfThePositionWithHalvesAwayFromZero) {
  zdump.name_scale = 100;
  // 0.125 * 100 is 12.5, which goes up to 13. The value 0.125 is exact in binary, so this is a
  // true half; rounding halves to even would give 12.
  EXPECT_EQ(position_code(0.125), "0013");
  EXPECT_EQ(position_code(0.25), "0025");
  EXPECT_EQ(position_code(123.0), "12300");
  // The origin is subtracted before scaling: (0.375 - 0.5) * 100 = -12.5, which goes away from
  // zero to -13.
  zdump.name_origin = 0.5;
  EXPECT_EQ(position_code(0.375), "-0013");
}

TEST(SnapshotCode, PositionThatIsNotANumberGivesTheCheckpointsCode) {
  zdump.name_scale = 100;
  zdump.z_check = 0.5;
  // 1e300 is finite, but its scaled value fits no integer type, so it is treated like infinity.
  // The code then comes from z_check: 0.5 * 100 = 50, written "0050".
  for (const double z : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300})
    EXPECT_EQ(position_code(z), "0050") << z;
}

TEST_F(Snapshot, UnformattedRecordsReadBackBitForBit) {
  contrl.binary = true;
  test::fill_store(bunch6());
  save_phase_space("0100", false);
  // Eight doubles take 64 of the 80 bytes, which leaves 16 for species, status and the framing of
  // the record.
  EXPECT_EQ(std::filesystem::file_size("gun.0100.001"), 6u * 80u);
  const std::vector<ParticleRecord> got = records("gun.0100.001");
  ASSERT_EQ(got.size(), 6u);
  const ParticleRecord ref = expected(0, nullptr);
  for (int k = 0; k < 6; ++k) {
    const ParticleRecord want = expected(k, k == 0 ? nullptr : &ref);
    // The comparison is exact, so expected() has to do the same arithmetic in the same order as
    // the writer: multiply by the mass, then subtract the reference.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[k].r[i], want.r[i]) << "record " << k << " item " << i;
    EXPECT_EQ(got[k].species, want.species);
    EXPECT_EQ(got[k].status, want.status);
  }
  EXPECT_EQ(got[0].r[2], 0.731) << "the reference z is absolute";
}

// The widths follow from the formats: 8 * 12 + 2 * 4 = 104 and 8 * 20 + 2 * 4 = 168. Four decimals
// after one leading digit give an error of at most half a unit in the fifth digit, relatively 5e-5
// when the leading digits are 1.0000; twelve decimals give 5e-13.
TEST_F(Snapshot, TextRecordsReadBackToThePrintedPrecision) {
  struct Case {
    const char* fmt;
    std::size_t width;
    double rel;
  } cases[] = {{"(1P,8E12.4,2I4)", 104, 5e-5}, {"(1P,8E20.12,2I4)", 168, 5e-13}};
  for (const Case& c : cases) {
    fnames.fmt_part = c.fmt;
    test::fill_store(bunch6());
    save_phase_space("0100", false);
    std::istringstream lines(slurp("gun.0100.001"));
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.size(), c.width) << line;
    const std::vector<ParticleRecord> got = records("gun.0100.001");
    ASSERT_EQ(got.size(), 6u);
    const ParticleRecord ref = expected(0, nullptr);
    for (int k = 0; k < 6; ++k) {
      const ParticleRecord want = expected(k, k == 0 ? nullptr : &ref);
      for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(got[k].r[i], want.r[i], c.rel * std::abs(want.r[i])) << c.fmt << " record " << k << " item " << i;
      EXPECT_EQ(got[k].species, want.species);
      EXPECT_EQ(got[k].status, want.status);
    }
    // The bunch has not moved, so without this reset the second format would be skipped as a
    // repeated position and the old file would be read again.
    input.z_last_snap = -1;
  }
}

TEST_F(Snapshot, ReadsBackIntoTheSameStore) {
  for (bool binary : {true, false}) {
    // The reset also clears the names and the format, which is why they are set again in each
    // turn.
    reset_state();
    fnames.base_name = "gun";
    fnames.base_name.resize(150, ' ');
    fnames.run_text = run_number_text(1);
    fnames.fmt_part = "(1P,8E20.12,2I4)";
    contrl.binary = binary;
    // No particle waits at the cathode: the reader would move the emission
    // times of such a bunch to its mean time.
    std::vector<StoreParticle> ps = bunch6();
    for (StoreParticle& p : ps)
      if (p.status < 0) p.status = 5;
    test::fill_store(ps);
    // read_phase_space replaces the store, so the values to compare with are copied first.
    const Vector before = vector;
    save_phase_space("0100", true);
    grid.nrad = 12;
    zdump.zstop = 2;
    ::testing::internal::CaptureStdout();
    read_phase_space("gun.0100.001");
    ::testing::internal::GetCapturedStdout();
    // A wrong count ends the test here, before the loop can index columns that do not exist.
    ASSERT_EQ(input.n_part, 6);
    // Relative z, pz and t come back as sums with the reference values; the
    // unformatted form keeps all bits of the values written.
    const double rel = binary ? 1e-15 : 1e-12;
    for (int k = 0; k < 6; ++k) {
      // Row 9, gamma, is not among the eight values of a record, so the reader has to form it
      // again from the momenta and the mass of each species.
      for (int i = 1; i <= 9; ++i) {
        const double a = before.pvec(i, k), b = vector.pvec(i, k);
        // The tolerance is absolute for values below 1 and relative above, because a small
        // difference added to a large reference keeps just the absolute precision of the sum.
        EXPECT_NEAR(b, a, rel * std::max(std::abs(a), 1.0)) << binary << " column " << k << " row " << i;
      }
      EXPECT_EQ(vector.ivec(2, k), before.ivec(2, k));
      EXPECT_EQ(vector.ivec(3, k), before.ivec(3, k));
    }
  }
}

// When particle 0 is lost, a made-up reference goes in front of the six particles, giving seven
// records. It has status -99 and species 1, takes its position and momenta from the means in
// emitt, and keeps the charge of particle 0.
TEST_F(Snapshot, LostReferenceGivesACentroidReferenceAndAllParticles) {
  contrl.binary = true;
  std::vector<StoreParticle> ps = bunch6();
  ps[0].status = -15;
  ps[5].status = -1;  // waiting at the cathode: not in the mean time
  test::fill_store(ps);
  emitt.xmean(1) = 1e-5;
  emitt.ymean(1) = -2e-5;
  emitt.zmean(1) = 0.7321;
  emitt.pxmean(1) = 1e-4;
  emitt.pymean(1) = -1e-4;
  emitt.pz_mean = 9.8;
  save_phase_space("0100", false);
  const std::vector<ParticleRecord> got = records("gun.0100.001");
  ASSERT_EQ(got.size(), 7u);
  const double me = konstanten.table(1, 1);
  EXPECT_EQ(got[0].status, -99);
  EXPECT_EQ(got[0].species, 1);
  EXPECT_EQ(got[0].r[0], 1e-5);
  EXPECT_EQ(got[0].r[2], 0.7321);
  EXPECT_EQ(got[0].r[3], 1e-4 * me);
  EXPECT_EQ(got[0].r[5], 9.8 * me);
  EXPECT_EQ(got[0].r[7], -1e-3);
  // Mean time of the particles of status 0 and above, weighted by |q|.
  double s = 0, st = 0;
  // Particles 1 to 4 count, with charges -1.1, -0.9, 1.2 and 0.8 in units of 1e-3. Their plain sum
  // is zero, so weighting by the signed charge would divide by nothing; the absolute values add up
  // to 4.0e-3 and give a mean time of about 1.23439.
  for (int k = 0; k < 6; ++k)
    if (ps[k].status >= 0) {
      s += std::abs(ps[k].q);
      st += std::abs(ps[k].q) * ps[k].t;
    }
  EXPECT_NEAR(got[0].r[6], st / s, 1e-15);
  EXPECT_EQ(got[1].status, -15) << "particle 0 follows as an ordinary particle";
  // All the particles are now relative to the centroid, including the lost one: 0.731 - 0.7321 =
  // -0.0011.
  EXPECT_EQ(got[1].r[2], 0.731 - 0.7321);
}

// With ldiscard set, the five particles of status -15 are left out of the file, and the live
// reference alone makes up the one record.
TEST_F(Snapshot, DiscardedParticlesLeaveTheReferenceAlone) {
  contrl.ldiscard = true;
  std::vector<StoreParticle> ps = bunch6();
  for (std::size_t k = 1; k < ps.size(); ++k) ps[k].status = -15;
  test::fill_store(ps);
  save_phase_space("0100", false);
  EXPECT_EQ(records("gun.0100.001").size(), 1u);
}

TEST_F(Snapshot, SecondSnapshotAtTheSamePositionIsSkipped) {
  test::fill_store(bunch6());
  emitt.zmean(1) = 0.75;
  save_phase_space("0075", false);
  EXPECT_EQ(input.z_last_snap, 0.75);
  // Removing the file makes a second write visible: if the call did not skip, the file would be
  // there again.
  std::filesystem::remove("gun.0075.001");
  ::testing::internal::CaptureStdout();
  save_phase_space("0075", false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\n     WARNING: Output position skipped at            z =   0.7500     m\n");
  EXPECT_EQ(input.n_warn, 1);
  EXPECT_FALSE(std::filesystem::exists("gun.0075.001"));
  // A step snapshot is written wherever the bunch is.
  save_phase_space("0001", true);
  EXPECT_TRUE(std::filesystem::exists("gun.0001.001"));
}

// A missed checkpoint is a warning and not a reason to skip. The message gives the wanted z_check
// and the z_prev_check used instead, and the file is still written under the code that was passed
// in.
TEST_F(Snapshot, CheckpointMissedIsReported) {
  test::fill_store(bunch6());
  zdump.z_check = 1.0;
  zdump.z_prev_check = 0.999;
  ::testing::internal::CaptureStdout();
  save_phase_space("0100", false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\n     WARNING: Unable to generate output  at         z =    1.000     m\n"
            "     generating instead output at                   z =   0.9990     m \n");
  EXPECT_EQ(input.n_warn, 1);
  EXPECT_TRUE(std::filesystem::exists("gun.0100.001"));
}

TEST_F(Snapshot, TheParticleFileIsNeverOverwritten) {
  test::fill_store(bunch6());
  // This is the very name that the snapshot would get. It is padded to 150 characters, so the
  // comparison must disregard trailing blanks.
  fnames.distribution = "gun.0100.001";
  fnames.distribution.resize(150, ' ');
  test::write_raw("gun.0100.001", "input\n");
  emitt.zmean(1) = 1.0;
  ::testing::internal::CaptureStdout();
  save_phase_space("0100", false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\n" + std::string(5 + 18, ' ') + "WARNING: File name confilct\n" + std::string(5 + 3, ' ') +
                "Output position skipped at            z =    1.000     m\n\n");
  EXPECT_EQ(slurp("gun.0100.001"), "input\n");
  // Unlike the skipped position and the missed checkpoint, this warning is not added to the count.
  EXPECT_EQ(input.n_warn, 0);
}

TEST_F(Snapshot, LogLineWithTheNameFieldWidenedForLongNames) {
  ASSERT_TRUE(open_unit(unit_log, "gun.Log.001", "w"));
  test::fill_store(bunch6());
  vector.t_run = 2.5;
  contrl.phases = true;
  save_phase_space("0100", false);
  // With ".0001.001" the full name has 30 characters and 25 blanks follow it. A name that would
  // just fill the 30-wide field therefore already gets the wide one, so that it stays apart from
  // the numbers.
  fnames.base_name = "a_base_name_of_twenty";  // 21 + 10 characters: a 55-wide field
  fnames.base_name.resize(150, ' ');
  save_phase_space("0001", true);
  close_all_units();
  EXPECT_EQ(slurp("gun.Log.001"), "gun.0100.001" + std::string(18, ' ') + "  2.5000D+00  0.0000D+00  T\n" +
                                      "a_base_name_of_twenty.0001.001" + std::string(25, ' ') +
                                      "  2.5000D+00  0.0000D+00  T\n");
}

TEST_F(Snapshot, CheckpointSnapshotsAreLoggedOnlyWithPhases) {
  ASSERT_TRUE(open_unit(unit_log, "gun.Log.001", "w"));
  test::fill_store(bunch6());
  save_phase_space("0100", false);
  // Closing flushes the log, so an empty file shows that no line was written and not that one is
  // still in a buffer.
  close_all_units();
  EXPECT_EQ(slurp("gun.Log.001"), "");
}

TEST_F(Snapshot, FailedWritesStopTheRunNamingTheFile) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Unformatted and text records are both tried, as each form has to notice the failed write.
  for (bool binary : {false, true}) {
    contrl.binary = binary;
    test::fill_store(bunch6());
    // Without a base name the file is named by the code alone.
    fnames.base_name = std::string(150, ' ');
    // The second turn saves at the same position, and a skip there would hide the failure it is
    // meant to provoke.
    input.z_last_snap = -1;
    ::testing::internal::CaptureStdout();
    // With a blank base name the code is the whole file name, so passing the device's path here
    // sends the records to it. Opening works and the writing fails, which keeps this case apart
    // from a file that cannot be opened.
    EXPECT_THROW(save_phase_space("/dev/full", false), ProgramStop);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\n          Error writing particle data\n          /dev/full\n          Program stops\n\n")
        << binary;
  }
}

TEST_F(Snapshot, UnopenableFileStopsTheRun) {
  test::fill_store(bunch6());
  // The directory does not exist and the writer does not create it, so the opening itself fails.
  fnames.base_name = "no_such_dir/gun";
  fnames.base_name.resize(150, ' ');
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(save_phase_space("0100", false), ProgramStop);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\n     Unable to open output file no_such_dir/gun.0100.001\n     Program stops\n\n");
}

}  // namespace
}  // namespace vorix
