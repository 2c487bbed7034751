#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "particle_files.h"
#include "vorix/core/stop.h"
#include "vorix/core/alloc_values.h"
#include "vorix/core/bunch.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/contrl.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/alloc.h"
#include "vorix/deck/particle_file.h"
#include "vorix/core/random.h"
#include "vorix/core/constants.h"
#include "vorix/core/store.h"
#include "vorix/run/step_control.h"

namespace vorix {
namespace {

using test::Row;

constexpr double m_e = 511003.0;       // electron rest energy [eV]
constexpr double m_p = 938280000.0;    // proton rest energy [eV]

// A deck state in which the reader can run: species constants, a grid size
// for the cell hints, the tracking end.
void deck_state() {
  reset_state();
  input.ion_mass(1) = 3.0e9;  // ion type 1 defined, the others not
  set_constants();
  grid.nrad = 12;
  zdump.zstop = 2.5;
  contrl.check_ref_part = true;
}

struct ProgramStopWithText {
  std::string text;
  friend std::ostream& operator<<(std::ostream& os, const ProgramStopWithText& e) {
    return os << e.text;
  }
};

// Reads the file with standard output captured; returns what was printed.
std::string read(const std::string& name) {
  ::testing::internal::CaptureStdout();
  try {
    read_phase_space(name);
  } catch (...) {
    std::fflush(stdout);
    const std::string out = ::testing::internal::GetCapturedStdout();
    throw ProgramStopWithText{out};
  }
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// The message printed before a stop.
std::string stop_text(const std::string& name) {
  try {
    read(name);
  } catch (const ProgramStopWithText& e) {
    return e.text;
  }
  ADD_FAILURE() << "the reader did not stop";
  return {};
}

// A reference electron at z = 0.5 m with pz = 5 MeV/c, then three bunch
// particles relative to it: an electron 1 mm ahead, a probe electron and a
// proton waiting at the cathode.
const std::vector<Row> rows4 = {
    {{1e-4, -2e-4, 0.5, 1.0e3, -2.0e3, 5.0e6, 0.25, 1e-3}, 1, 5},
    {{0.0, 0.0, 1e-3, 0.0, 0.0, 0.0, 0.0, 1e-3}, 1, 5},
    {{3e-4, 1e-4, -2e-3, 100.0, 20.0, -2.5e4, 1e-3, -2e-3}, 1, 3},
    {{-5e-4, 0.0, 4e-3, 0.0, 1.5e3, 1.0e5, -2e-3, -1e-3}, 3, -1},
};

TEST(ReadPhaseSpace, StoresTheBunchWithAbsoluteValuesAndBetaGamma) {
  deck_state();
  test::ScratchDir dir;
  const std::string name = dir.path("bunch.ini");
  test::write_raw(name, test::text_rows(rows4));
  const std::string out = read(name);

  EXPECT_EQ(input.n_part, 4);
  EXPECT_EQ(input.n_real, 9);
  EXPECT_EQ(input.n_int, 5);
  const auto& p = vector.pvec;
  const auto& iv = vector.ivec;
  // Reference: momenta in units of m c, gamma from them.
  EXPECT_DOUBLE_EQ(p(3, 0), 0.5);
  EXPECT_DOUBLE_EQ(p(4, 0), 1.0e3 / m_e);
  EXPECT_DOUBLE_EQ(p(6, 0), 5.0e6 / m_e);
  EXPECT_NEAR(p(9, 0), std::sqrt(1 + std::pow(1e3 / m_e, 2) + std::pow(2e3 / m_e, 2) +
                                 std::pow(5e6 / m_e, 2)), 1e-12);
  // The electron 1 mm ahead has the reference's pz and t.
  EXPECT_DOUBLE_EQ(p(3, 1), 0.501);
  EXPECT_DOUBLE_EQ(p(6, 1), p(6, 0));
  EXPECT_DOUBLE_EQ(p(7, 1), p(7, 0));
  // pz relative in eV/c, converted with the particle's own species.
  EXPECT_DOUBLE_EQ(p(6, 2), (5.0e6 - 2.5e4) / m_e);
  EXPECT_DOUBLE_EQ(p(6, 3), (5.0e6 + 1.0e5) / m_p);
  EXPECT_DOUBLE_EQ(p(5, 3), 1.5e3 / m_p);
  // A particle waits at the cathode: every time is shifted so that the latest
  // waiting particle starts at the mean time of the file (0.25 ns).
  EXPECT_DOUBLE_EQ(p(7, 3), 0.25);
  EXPECT_DOUBLE_EQ(p(7, 2), 0.253);
  // Charges take the sign of the species whatever the file says.
  EXPECT_DOUBLE_EQ(p(8, 0), -1e-3);
  EXPECT_DOUBLE_EQ(p(8, 1), -1e-3);
  EXPECT_DOUBLE_EQ(p(8, 2), -2e-3);
  EXPECT_DOUBLE_EQ(p(8, 3), 1e-3);
  // Row 1 is the emission order, earliest time first.
  EXPECT_EQ(iv(1, 0), 3);
  EXPECT_EQ(iv(1, 1) + iv(1, 2), 1);  // the reference and column 1 share one time
  EXPECT_EQ(iv(1, 3), 2);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(iv(2, k), rows4[k].species);
    EXPECT_EQ(iv(3, k), rows4[k].status);
    EXPECT_EQ(iv(4, k), 12);
    EXPECT_EQ(iv(5, k), 1);
  }
  EXPECT_EQ(input.n_probe, 1);
  EXPECT_TRUE(contrl.l_emission);
  EXPECT_TRUE(contrl.check_ref_part);
  EXPECT_DOUBLE_EQ(bunch.z_tail, 0.498);
  EXPECT_DOUBLE_EQ(bunch.z_head, 0.504);
  EXPECT_DOUBLE_EQ(zdump.z_check, 2.5);
  EXPECT_NE(out.find(" " + std::string(74, '-') + "\n       4 particles from file " + name),
            std::string::npos)
      << out;
}

TEST(ReadPhaseSpace, TextAndUnformattedFilesGiveTheSameStore) {
  test::ScratchDir dir;
  test::write_raw(dir.path("b.txt"), test::text_rows(rows4));
  test::write_raw(dir.path("b.bin"), test::unformatted_rows(rows4));
  deck_state();
  read(dir.path("b.txt"));
  const Vector text = vector;
  const Bunch text_bunch = bunch;
  const int text_probe = input.n_probe;
  deck_state();
  read(dir.path("b.bin"));
  ASSERT_EQ(input.n_part, 4);
  EXPECT_EQ(input.n_probe, text_probe);
  for (int k = 0; k < 4; ++k) {
    for (int i = 1; i <= 9; ++i) EXPECT_EQ(vector.pvec(i, k), text.pvec(i, k)) << i << "," << k;
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(vector.ivec(i, k), text.ivec(i, k)) << i << "," << k;
  }
  EXPECT_EQ(bunch.z_head, text_bunch.z_head);
  EXPECT_EQ(bunch.t_emit_last, text_bunch.t_emit_last);
}

TEST(ReadPhaseSpace, ReferenceOfStatusMinus99IsNotStored) {
  deck_state();
  test::ScratchDir dir;
  std::vector<Row> rows = rows4;
  rows[0].status = -99;
  const std::string name = dir.path("lost_ref.ini");
  test::write_raw(name, test::text_rows(rows));
  read(name);
  EXPECT_EQ(input.n_part, 3);
  EXPECT_FALSE(contrl.check_ref_part);
  // Column 0 is the first bunch particle, still relative to the reference values.
  EXPECT_DOUBLE_EQ(vector.pvec(3, 0), 0.501);
  EXPECT_DOUBLE_EQ(vector.pvec(6, 0), 5.0e6 / m_e);
  EXPECT_EQ(vector.ivec(1, 0), 2);  // the waiting particle has the earliest time
  EXPECT_EQ(vector.ivec(3, 2), -1);
}

// The emission span is that of the waiting particles, whether the
// reference waits with them (-1) or was lost before the snapshot (-99): six
// particles 0 to 5 ps behind a reference at 1 ns span 5 ps, and the minimal
// step derived from the span is the one of a waiting reference.
TEST(ReadPhaseSpace, EmissionSpanIsThatOfTheWaitingParticles) {
  for (const int ref_status : {-1, -99}) {
    SCOPED_TRACE("reference status " + std::to_string(ref_status));
    deck_state();
    test::ScratchDir dir;
    std::vector<Row> rows = {{{0, 0, 0, 0, 0, 0, 1.0, 1e-3}, 1, ref_status}};
    for (int i = 0; i <= 5; ++i) rows.push_back({{1e-4 * i, 0, 0, 0, 0, 0, 1e-3 * i, 1e-3}, 1, -1});
    const std::string name = dir.path("cathode.ini");
    test::write_raw(name, test::text_rows(rows));
    read(name);
    EXPECT_NEAR(bunch.t_emit_last - bunch.t_emit_first, 5e-3, 1e-12);
    input.h_min = 0;
    input.h_max = 1e-2;
    grid.n_min = 10;
    init_step_limits(0, m_e);
    EXPECT_NEAR(input.h_min, grid.n_min * 5e-3 / input.n_part, 1e-12);
  }
}

TEST(ReadPhaseSpace, ThinningByNRedOne) {
  deck_state();
  input.n_red = 0;  // 0 or negative behaves as 1
  test::ScratchDir dir;
  const std::string name = dir.path("b.ini");
  test::write_raw(name, test::text_rows(rows4));
  read(name);
  EXPECT_EQ(input.n_red, 1);
  EXPECT_EQ(input.n_part, 4);
  EXPECT_EQ(alloc_values.n_alloc, 4);
  EXPECT_DOUBLE_EQ(vector.pvec(8, 1), -1e-3);
}

std::vector<Row> long_bunch(int n) {
  std::vector<Row> rows = {{{0, 0, 0.1, 0, 0, 2.0e6, 0, 1e-4}, 1, 5}};
  for (int i = 1; i < n; ++i)
    rows.push_back({{1e-6 * i, 0, 1e-6 * i, 0, 0, 10.0 * i, 0, 1e-4}, 1, 5});
  return rows;
}

TEST(ReadPhaseSpace, ThinningByNRedTenKeepsEveryDrawNotAboveOneTenth) {
  deck_state();
  input.n_red = 10;
  test::ScratchDir dir;
  const std::string name = dir.path("long.bin");
  test::write_raw(name, test::unformatted_rows(long_bunch(1000)));
  read(name);
  EXPECT_EQ(alloc_values.n_alloc, 150);  // 1.5 * 1000/10
  // The draws of the generator seeded with 12, one per later record.
  CRUnif saved = c_r_unif;
  int seed = 12;
  r_unif_in(seed);
  std::vector<int> kept;
  for (int i = 1; i < 1000; ++i) {
    double x = 0;
    r_unif(&x, 1);
    if (x <= static_cast<double>(0.1f)) kept.push_back(i);
  }
  c_r_unif = saved;
  ASSERT_EQ(input.n_part, 1 + static_cast<int>(kept.size()));
  EXPECT_GT(kept.size(), 60u);
  EXPECT_LT(kept.size(), 140u);
  for (std::size_t j = 0; j < kept.size(); ++j) {
    EXPECT_DOUBLE_EQ(vector.pvec(1, j + 1), 1e-6 * kept[j]);
    EXPECT_DOUBLE_EQ(vector.pvec(8, j + 1), -1e-3);  // the charge weighted by w = 10
  }
  EXPECT_DOUBLE_EQ(vector.pvec(8, 0), -1e-3);
}

TEST(ReadPhaseSpace, ThinningWeightOfAnUnevenCount) {
  // 1001 records with "N_RED" = 10: w = 1001/101, capacity 150.
  deck_state();
  input.n_red = 10;
  test::ScratchDir dir;
  const std::string name = dir.path("long.bin");
  test::write_raw(name, test::unformatted_rows(long_bunch(1001)));
  read(name);
  EXPECT_EQ(alloc_values.n_alloc, 150);
  EXPECT_NEAR(vector.pvec(8, 0), -1e-4 * (1001.0f / 101.0f), 1e-15);
}

TEST(ReadPhaseSpace, ThinningOfAShortFileNeverOverrunsTheStore) {
  // Eight records with "N_RED" = 10 leave a capacity of 1.5 * 0 = 0 by the
  // count alone; the store is sized for what the draws keep.
  deck_state();
  input.n_red = 10;
  test::ScratchDir dir;
  const std::string name = dir.path("short.ini");
  test::write_raw(name, test::text_rows(long_bunch(8)));
  read(name);
  EXPECT_GE(input.n_part, 1);
  EXPECT_GE(alloc_values.n_alloc, input.n_part);
  EXPECT_EQ(vector.pvec.extent(2), alloc_values.n_alloc);
}

TEST(ReadPhaseSpace, TwoReadsWithoutTheGeneratorStoreTheSameParticles) {
  deck_state();
  input.n_red = 4;
  test::ScratchDir dir;
  const std::string name = dir.path("long.bin");
  test::write_raw(name, test::unformatted_rows(long_bunch(200)));
  read(name);
  const int n = input.n_part;
  const Vector first = vector;
  read(name);
  ASSERT_EQ(input.n_part, n);
  for (int k = 0; k < n; ++k) EXPECT_EQ(vector.pvec(1, k), first.pvec(1, k)) << k;
}

TEST(ReadPhaseSpace, SameShapeKeepsTheStore) {
  deck_state();
  test::ScratchDir dir;
  const std::string name = dir.path("b.ini");
  test::write_raw(name, test::text_rows(rows4));
  read(name);
  const double* storage = vector.pvec.data();
  read(name);
  EXPECT_EQ(vector.pvec.data(), storage);
  contrl.l_larmor = true;  // ten rows: a new store
  read(name);
  EXPECT_EQ(vector.pvec.extent(1), 10);
  EXPECT_EQ(vector.pvec(10, 2), 0.0);
}

TEST(ReadPhaseSpace, SecondaryEmissionSizesTheStoreToMaxSecondary) {
  deck_state();
  contrl.l_secondary = true;
  c_aperture.max_secondary = 50;
  test::ScratchDir dir;
  const std::string name = dir.path("b.ini");
  test::write_raw(name, test::text_rows(rows4));
  read(name);
  EXPECT_EQ(vector.pvec.extent(2), 50);
  EXPECT_EQ(c_aperture.start_status.extent(1), 50);
  EXPECT_EQ(input.n_part, 4);
}

TEST(ReadPhaseSpace, FileLongerThanMaxSecondaryStops) {
  deck_state();
  contrl.l_secondary = true;
  c_aperture.max_secondary = 3;
  test::ScratchDir dir;
  const std::string name = dir.path("b.ini");
  test::write_raw(name, test::text_rows(rows4));
  const std::string out = stop_text(name);
  EXPECT_NE(out.find("holds more particles than the store takes"), std::string::npos) << out;
  EXPECT_NE(out.find("MAX_SECONDARY"), std::string::npos) << out;
  EXPECT_NE(out.find("Program stops"), std::string::npos) << out;
}

struct StopCase {
  const char* what;
  std::vector<Row> rows;
  const char* message;
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.what; }
};

std::vector<Row> with(std::vector<Row> rows, std::size_t k, int species, int status) {
  rows[k].species = species;
  rows[k].status = status;
  return rows;
}

class ReadPhaseSpaceStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(ReadPhaseSpaceStops, PrintsTheMessageAndStops) {
  deck_state();
  test::ScratchDir dir;
  const std::string name = dir.path("bad.ini");
  test::write_raw(name, test::text_rows(GetParam().rows));
  const std::string out = stop_text(name);
  EXPECT_NE(out.find(GetParam().message), std::string::npos) << out;
  EXPECT_NE(out.find("          Program stops"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Records, ReadPhaseSpaceStops,
    ::testing::Values(
        StopCase{"reference status -8", with(rows4, 0, 1, -8),
                 "\n          Error: Reference particle has no valid status\n"},
        StopCase{"a later ion without mass", with(rows4, 2, 7, 5),
                 "\n          Error: No ion mass specified for ion type   3\n"},
        StopCase{"a reference ion without mass", with(rows4, 0, 14, 5),
                 "Error: No ion mass specified for ion type  10"},
        StopCase{"a species code beyond the table", with(rows4, 1, 15, 5),
                 "Error: Unknown species code 15 in record 2"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ReadPhaseSpace, DefinedIonMassIsUsed) {
  deck_state();
  test::ScratchDir dir;
  const std::string name = dir.path("ion.ini");
  test::write_raw(name, test::text_rows(with(rows4, 2, 5, 5)));
  read(name);
  EXPECT_DOUBLE_EQ(vector.pvec(4, 2), 100.0 / 3.0e9);
  EXPECT_DOUBLE_EQ(vector.pvec(8, 2), 2e-3);  // a positive ion
}

TEST(ReadPhaseSpace, TruncatedFileStopsNamingFileAndRecord) {
  // The unformatted file is found short when its records are counted, the
  // text file when its last record is read.
  const std::string bytes = test::unformatted_rows(rows4);
  const std::string text = test::text_rows(rows4);
  const struct {
    std::string content, message;
  } files[] = {
      {bytes.substr(0, bytes.size() - 30), "Error while reading file: "},
      {text.substr(0, text.size() - 40), "Error reading input distribution"},
  };
  for (const auto& f : files) {
    deck_state();
    test::ScratchDir dir;
    const std::string name = dir.path("cut.ini");
    test::write_raw(name, f.content);
    const std::string out = stop_text(name);
    EXPECT_NE(out.find(f.message), std::string::npos) << out;
    EXPECT_NE(out.find("File " + name + ", record 4: "), std::string::npos) << out;
  }
}

TEST(ReadPhaseSpace, MissingFileStopsWithNotFound) {
  deck_state();
  const std::string out = stop_text("no_such_distribution.ini");
  EXPECT_NE(out.find("File no_such_distribution.ini       not found"), std::string::npos) << out;
}

TEST(ReadPhaseSpace, EmptyFileStops) {
  deck_state();
  test::ScratchDir dir;
  const std::string name = dir.path("empty.ini");
  test::write_raw(name, "\n\n");
  const std::string out = stop_text(name);
  EXPECT_NE(out.find("holds no particle record"), std::string::npos) << out;
}

}  // namespace
}  // namespace vorix
