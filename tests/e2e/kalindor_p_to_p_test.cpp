// A whole run of the CSR tracker with the particle-to-particle force: 30
// particles into a bend on every build; the bunch files of every build agree
// with the serial build's column by column.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "kalindor_builds.h"
#include "kalindor_bunches.h"
#include "number_rows.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

constexpr int n_part = 30;

// A bunch of 1 nC at 5 GeV/c, sigma_z = 50 um by quiet start, 0.1 m before
// a bend of R = 10 m, tracked 0.1 m into it with sub-bunches of 5 um; the
// bunch is written every 0.05 m.
const char* const input =
    "lattice { dipole { position { delta_s = 0.1 } properties { r = 10 } position { delta_s = 0.3 } }\n"
    "  dipole { position { delta_s = 0.1 } } }\n"
    "#file { name = bunch.inc }\n"
    "forces { type = csr_p_to_p sigma_long = 5e-6 }\n"
    "online_monitor { name = bunch.dat format = fmt3 start_time_c0 = 0 end_time_c0 = 0.2 time_step_c0 = 0.05 }\n"
    "tracker { end_time_c0 = 0.2 }\n"
    "exit\n";

std::vector<std::vector<std::vector<double>>> bunch_files(const fs::path& dir) {
  return e2e::numbered_files(dir, "bunch");
}

std::vector<std::vector<std::vector<double>>> run_build(const e2e::KalindorBuild& b, const std::string& folder) {
  const fs::path dir = e2e::scratch_dir("kalindor_p_to_p_" + folder);
  e2e::write_file(dir / "kalndr.in", input);
  e2e::write_file(dir / "bunch.inc", e2e::quiet_line_bunch(n_part, 50e-6, 5e9, 1e-9));
  const e2e::Result r = b.run(dir);
  EXPECT_EQ(r.status, 0) << r.output;
  return bunch_files(dir);
}

class KalindorPToP : public ::testing::TestWithParam<std::size_t> {};

// Every build tracks the bunch into the bend with the force of the retarded
// fields and writes the serial build's bunch files, each column within 1e-5
// of its rms over the bunch.  On three processes each process starts the
// retarded-point searches of its share of the particles from its own
// previous solutions, which the searches meet only to their accuracy: the
// transverse force then differs from the serial build's by up to 2e-6 of
// its rms (measured, with and without pre-conditioning by csr_g_to_p); one
// process gives the serial build's files.
TEST_P(KalindorPToP, EveryBuildAgreesWithTheSerialBuild) {
  static const std::vector<e2e::KalindorBuild> builds = e2e::kalindor_builds();
  const e2e::KalindorBuild& b = builds[GetParam()];
  if (b.skip) GTEST_SKIP() << "NO_WINE=1: kalindor_win32.exe is not run under wine";
  ASSERT_EQ(b.ready, "");
  // The serial reference in a folder of its own for each build, which may
  // run in a process of its own beside the others.
  const auto ref = run_build(builds.front(), "serial_for_" + b.name);
  ASSERT_GE(ref.size(), 4u);
  // The force acts: the bunch's longitudinal force column is not zero in
  // the bend.
  double f1 = 0;
  for (std::size_t i = 1; i < ref.back().size(); ++i) f1 += std::fabs(ref.back()[i][7]);
  EXPECT_GT(f1, 0);
  if (GetParam() == 0) return;
  e2e::expect_same_bunch_files(run_build(b, b.name), ref, n_part, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(EveryBuild, KalindorPToP,
                         ::testing::Range<std::size_t>(0, e2e::kalindor_builds().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return e2e::kalindor_builds()[info.param].name;
                         });

}  // namespace
