// The shared snapshot file and the wake projection on MPI: a store divided
// over the job gives, on every process count, the serial writer's file and
// the serial projection's rows.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../diag/store_fixture.h"
#include "shared_folder.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/fnames.h"
#include "vorix/core/input.h"
#include "vorix/core/state.h"
#include "vorix/core/stop.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/particle_file.h"
#include "vorix/diag/output_files.h"
#include "vorix/diag/phase_space.h"
#include "vorix/parallel/division.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/projection.h"
#include "vorix/parallel/snapshot.h"
#include "vorix/wake/wake_kick.h"

namespace vorix {
namespace {

using test::StoreParticle;

using test::slurp;

// One folder for the whole job, made by the master; every process works in
// it for the test.
class SharedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_state();
    // Kept so that TearDown can leave the scratch folder before it is removed.
    home_ = std::filesystem::current_path();
    dir_ = test::make_shared_folder("vxsnap");
    // The tests use relative names such as gun.0001.001; from here on they mean the same file on
    // every process.
    std::filesystem::current_path(dir_);
    test::snapshot_names();
  }
  void TearDown() override {
    // The division is global state and would carry over into the next test, so it is undone even
    // after a failed assertion.
    par_set_divided(false);
    par_particle_slice(0);
    close_all_units();
    // Each process steps out before the barrier inside remove_shared_folder, so the master deletes
    // a folder that is no longer anyone's working directory.
    std::filesystem::current_path(home_);
    test::remove_shared_folder(dir_);
  }

  // n particles with values that need every digit, some of them protons,
  // some waiting at the cathode; the reference's status is ref_status.
  // n_int is 6 where a run keeps the local-emittance mark ("LOCAL_EMIT").
  static void fill(int n, int ref_status, int n_int = 5) {
    std::vector<StoreParticle> ps;
    for (int k = 0; k < n; ++k) {
      const double f = 1 + 0.137 * k;
      // The last two entries are the species and the status. With 11 particles, k = 3 and 7 get
      // species 3 and k = 4 and 9 get status -1; a store of three has neither kind.
      ps.push_back({1.1e-4 * f, -2.3e-4 / f, 0.731 + 1e-4 * std::sin(k), 1.7e-3 * f, -2.9e-3, 9.81 + 0.01 * k,
                    1.2345 + 1e-5 * std::cos(k), -1e-3 * f, k % 4 == 3 ? 3 : 1, k % 5 == 4 ? -1 : 5});
    }
    // Column 0 is the reference particle; its status decides whether the file gets an extra record
    // in front.
    ps[0].status = ref_status;
    test::fill_store(ps, 9, n_int);
    emitt.xmean(1) = 1e-5;
    emitt.ymean(1) = -2e-5;
    // This is the position that the skip message prints as 0.7321 and that is compared with
    // z_last_snap.
    emitt.zmean(1) = 0.7321;
    emitt.pxmean(1) = 1e-4;
    emitt.pymean(1) = -1e-4;
    emitt.pz_mean = 9.8;
  }

  // The serial writer's file of the store, and the shared file of the same
  // store divided over the job.
  static void write_both(const char* serial, const char* shared, bool periodic) {
    // Every process holds the full store from fill(), so the two files differ only in how the
    // columns are shared out. The mode is set before the slice is taken, both here and for the
    // second file.
    par_set_divided(false);
    par_particle_slice(input.n_part);
    save_phase_space(serial, periodic);
    // Forgets the position just written. Otherwise a checkpoint snapshot at the same z would count
    // as a repeat and the second file would not be written.
    input.z_last_snap = -1;
    par_set_divided(true);
    par_particle_slice(input.n_part);
    par_save_phase_space(shared, periodic);
    input.z_last_snap = -1;
  }

 private:
  std::filesystem::path home_;
  std::string dir_;
};

TEST_F(SharedFolder, FilesEqualTheSerialWritersOnAnyDivision) {
  struct Case {
    const char* what;
    int n;
    int ref_status;
    bool binary;
    const char* fmt;
    // Bytes per record. Text has 8 * 12 + 2 * 4 = 104 characters and a newline, 105, or 8 * 20 + 8
    // + 1 = 169 in high resolution. Binary has 8 doubles and 2 four-byte integers, 72, between two
    // four-byte record marks, 80.
    std::size_t width;
  } cases[] = {
      {"text", 11, 5, false, "(1P,8E12.4,2I4)", 105},
      {"high resolution", 11, 5, false, "(1P,8E20.12,2I4)", 169},
      {"binary", 11, 5, true, "(1P,8E12.4,2I4)", 80},
      {"reference at -7 stays", 11, -7, false, "(1P,8E20.12,2I4)", 169},
      {"reference at -8 replaced", 11, -8, true, "(1P,8E12.4,2I4)", 80},
      {"three particles, empty blocks", 3, 5, false, "(1P,8E12.4,2I4)", 105},
      {"three particles, replaced reference", 3, -15, false, "(1P,8E12.4,2I4)", 105},
  };
  for (const Case& c : cases) {
    fill(c.n, c.ref_status);
    contrl.binary = c.binary;
    fnames.fmt_part = c.fmt;
    write_both("0001", "0002", false);
    if (is_master()) {
      const std::string a = slurp("gun.0001.001"), b = slurp("gun.0002.001");
      // A reference status below -7 adds one record: -8 with 11 particles gives 12 * 80 = 960
      // bytes, while -7 keeps 11 * 169 = 1859.
      const std::size_t records = static_cast<std::size_t>(c.n) + (c.ref_status < -7 ? 1 : 0);
      // The cases reuse the same two file names, so the exact size also shows that nothing of a
      // longer file from the case before is left.
      EXPECT_EQ(a.size(), records * c.width) << c.what;
      EXPECT_TRUE(a == b) << c.what << " at " << n_procs() << " processes";
      ParticleFileReader reader("gun.0002.001");
      // The reader is given only the name and has to recognise the format from the file itself.
      EXPECT_EQ(reader.unformatted(), c.binary) << c.what;
      ParticleRecord first, second;
      ASSERT_TRUE(reader.next(first)) << c.what;
      ASSERT_TRUE(reader.next(second)) << c.what;
      if (c.ref_status < -7) {
        // The inserted record comes first with status -99, and the old reference keeps its own
        // status behind it.
        EXPECT_EQ(first.status, -99) << c.what;
        EXPECT_EQ(second.status, c.ref_status) << "the old reference follows: " << c.what;
      } else {
        EXPECT_EQ(first.status, c.ref_status) << c.what;
      }
    }
  }
}

TEST_F(SharedFolder, PeriodicSnapshotWithLocalPlaneWritesCurrentValues) {
  // The sixth integer column holds the local-emittance mark, so n_int is 6 here.
  fill(9, 5, 6);
  contrl.local_emit = true;
  // The plane values are set to twice the current ones, so a file shows which of the two sets it
  // was written from.
  for (int k = 0; k < 9; ++k)
    for (int i = 1; i <= 8; ++i) vector.pvec_loc(i, k) = 2 * vector.pvec(i, k);
  write_both("0001", "0002", true);
  write_both("0003", "0004", false);
  if (is_master()) {
    EXPECT_TRUE(slurp("gun.0001.001") == slurp("gun.0002.001"));
    EXPECT_TRUE(slurp("gun.0003.001") == slurp("gun.0004.001"));
    // Without this check the two comparisons above would also pass if both writers ignored the
    // plane values.
    EXPECT_FALSE(slurp("gun.0001.001") == slurp("gun.0003.001")) << "the plane values differ";
  }
}

TEST_F(SharedFolder, ShorterRewriteLeavesNoStaleBytes) {
  par_set_divided(true);
  fill(40, 5);
  par_particle_slice(40);
  par_save_phase_space("0001", true);
  // The store shrinks from 40 columns to 3, so the slice has to be taken again before the next
  // write. The file goes from 4200 bytes to 315.
  fill(3, 5);
  par_particle_slice(3);
  par_save_phase_space("0001", true);
  if (is_master()) {
    EXPECT_EQ(std::filesystem::file_size("gun.0001.001"), 3u * 105u);
  }
}

TEST_F(SharedFolder, GuardAndUnchangedPositionWriteNothing) {
  fill(5, 5);
  par_set_divided(true);
  par_particle_slice(5);
  // A snapshot named as the particle file of the run.
  fnames.distribution = "gun.0001.001";
  if (is_master()) {
    std::ofstream("gun.0001.001") << "input\n";
  }
  // The other processes wait until the master's file exists, since the call below must find it
  // already in place.
  par_barrier();
  if (is_master()) ::testing::internal::CaptureStdout();
  par_save_phase_space("0001", false);
  if (is_master()) {
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\n" + std::string(5 + 18, ' ') + "WARNING: File name confilct\n" + std::string(5 + 3, ' ') +
                  "Output position skipped at            z =   0.7321     m\n\n");
    EXPECT_EQ(slurp("gun.0001.001"), "input\n");
  }
  // The name conflict prints its warning but does not raise the counter; the repeated position
  // below does.
  EXPECT_EQ(input.n_warn, 0);
  // A checkpoint snapshot at the position of the last one.
  input.z_last_snap = emitt.zmean(1);
  // A new code keeps the name conflict out of play, so only the repeated position can hold this
  // file back.
  par_save_phase_space("0002", false);
  EXPECT_EQ(input.n_warn, 1) << "on every process";
  EXPECT_FALSE(std::filesystem::exists("gun.0002.001"));
}

TEST_F(SharedFolder, FailedFileStopsEveryProcessWithOneMessage) {
  fill(5, 5);
  par_set_divided(true);
  par_particle_slice(5);
  // A directory under the output name makes the open itself fail, which gives the first of the two
  // messages.
  if (is_master()) std::filesystem::create_directory("gun.0001.001");
  par_barrier();
  struct Case {
    const char* base;
    const char* message;
  } cases[] = {
      {"gun", "\n     Unable to open output file gun.0001.001\n     Program stops\n\n"},
      {"/dev/full", "\n          Error writing particle data\n          /dev/full\n          Program stops\n\n"},
  };
  for (const Case& c : cases) {
    // /dev/full is a Linux device that opens normally and fails on writing, so it reaches the
    // second message. Where it does not exist the case is left out.
    if (std::string(c.base) == "/dev/full" && !std::filesystem::exists("/dev/full")) continue;
    // Without a base name the file is named by the code alone.
    fnames.base_name = std::string(c.base) == "gun" ? "gun" : "";
    // The name is padded with blanks like a fixed-length text, so the writer has to trim it to
    // arrive at the names in the messages.
    fnames.base_name.resize(150, ' ');
    const std::string code = std::string(c.base) == "gun" ? "0001" : c.base;
    ::testing::internal::CaptureStdout();
    // The exception is due on every process, also on those that did not see the error themselves;
    // a rank that carried on would wait in its next collective for ranks that had stopped.
    EXPECT_THROW(par_save_phase_space(code, true), ProgramStop) << c.base;
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, is_master() ? c.message : "") << c.base;
  }
}

// The store columns of the projection: statuses and positions per column.
void projection_store(const std::vector<int>& status) {
  std::vector<StoreParticle> ps;
  for (std::size_t k = 0; k < status.size(); ++k) {
    const double f = static_cast<double>(k);
    // With the column, x falls from 0.010, z rises from 0.5 and the charge grows in size from
    // -1e-3, so a row sorted wrongly shows up in each of its values.
    ps.push_back({1e-3 * (10 - f), 2e-3 * f, 0.5 + 1e-3 * f, 0, 0, 1, 0, -1e-3 * (1 + f), 1, status[k]});
  }
  test::fill_store(ps);
}

// The results of one projection: na active rows, three coordinates and a charge per row, and the
// store column each row came from, counted from 1.
struct Rows {
  int na = 0;
  fortio::Array<double, 2> ypw;
  fortio::Array<double, 1> q;
  fortio::Array<int, 1> idx;
  explicit Rows(int n) {
    ypw.allocate(fortio::Bounds{1, n}, fortio::Bounds{1, 3});
    q.allocate(fortio::Bounds{1, n});
    idx.allocate(fortio::Bounds{1, n});
  }
};

TEST(ParProjection, DividedRowsEqualTheSerialRows) {
  reset_state();
  const std::array<double, 12> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  // The first nine numbers are the rotation by columns: the -1 in the third column gives x' = -z
  // and the 1 at the end of the first gives z' = x. The last three are zero in both transforms.
  const std::array<double, 12> about_y = {0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 0};
  struct Case {
    const char* what;
    std::vector<int> status;
    const std::array<double, 12>* t;
    std::vector<int> idx;  // the expected columns, counted from 1
  } cases[] = {
      {"mixed", {0, -1, 1, -3, 2, 0}, &identity, {1, 3, 5, 6, 4, 2}},
      {"all active", {5, 5, 3, 2, 0, 5, 5}, &identity, {1, 2, 3, 4, 5, 6, 7}},
      {"none active", {-1, -3, -5, -1, -1}, &identity, {5, 4, 3, 2, 1}},
      // x' = -z, z' = x: the active rows come out sorted by x, which falls
      // with the column.
      {"rotated about y", {0, -1, 1, -3, 2, 0}, &about_y, {6, 5, 3, 1, 4, 2}},
  };
  for (const Case& c : cases) {
    projection_store(c.status);
    const int n = static_cast<int>(c.status.size());
    Rows serial(n), shared(n);
    particle_projection(*c.t, n, serial.na, serial.ypw, serial.q, serial.idx);
    par_set_divided(true);
    par_particle_slice(n);
    par_particle_projection(*c.t, n, shared.na, shared.ypw, shared.q, shared.idx);
    // This test runs without the fixture and has to undo the division itself, also so that the
    // serial call of the next case sees the whole store.
    par_set_divided(false);
    par_particle_slice(0);
    EXPECT_EQ(shared.na, serial.na) << c.what;
    // Runs over all n rows and not just the na active ones, so the order of the inactive tail is
    // compared too.
    for (int r = 1; r <= n; ++r) {
      EXPECT_EQ(shared.idx(r), c.idx[static_cast<std::size_t>(r - 1)]) << c.what << " row " << r;
      EXPECT_EQ(shared.idx(r), serial.idx(r)) << c.what << " row " << r;
      EXPECT_EQ(shared.q(r), serial.q(r)) << c.what << " row " << r;
      for (int j = 1; j <= 3; ++j) EXPECT_EQ(shared.ypw(r, j), serial.ypw(r, j)) << c.what << " row " << r;
    }
    const int col = c.idx[0] - 1;
    EXPECT_EQ(shared.q(1), vector.pvec(8, col) * 1e-9) << "charge in C: " << c.what;
    // In the rotated case the first row is column 6, with x = 0.005 and z = 0.505, so the row
    // holds -0.505 and 0.005.
    if (c.t == &about_y && c.status[static_cast<std::size_t>(col)] >= 0) {
      EXPECT_EQ(shared.ypw(1, 1), -vector.pvec(3, col));
      EXPECT_EQ(shared.ypw(1, 3), vector.pvec(1, col));
    }
  }
}

}  // namespace
}  // namespace vorix
