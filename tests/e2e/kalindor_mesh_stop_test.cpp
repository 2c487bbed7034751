// A Green's-function mesh that does not fit its arrays stops the run on
// every build: the two lines naming the overflow on the screen and in the
// log, and exit status 1 (on the MPI build, for the whole job).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kalindor_builds.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// Two particles 1 m apart with sub-bunches of 0.1 um: the mesh over their
// relative positions needs millions of columns, more than any build holds;
// with sub-bunches of 1e-15 m more steps than an int counts.  Two particles
// 1 m apart across the path with sub-bunches of 0.1 nm: a few columns, each
// of more points than an int counts.  Without pre-conditioning the first
// evaluation is the mesh method's own.
struct StopCase {
  const char* name;
  const char* second;  // the second particle's row
  const char* sigma_long;
};
const StopCase stop_cases[] = {{"columns", " -1 0 0 0 0 0 -1e-12\n", "1e-7"},
                               {"column_steps", " -1 0 0 0 0 0 -1e-12\n", "1e-15"},
                               {"column_points", " 0 1 0 0 0 0 -1e-12\n", "1e-10"}};

std::string input(const StopCase& c) {
  return std::string("io_path { logfile = run.log }\n"
                     "lattice { dipole { position { delta_s = 0.5 } properties { r = 10 } position { delta_s = 1 } } }\n"
                     "particles { array = 0 0 0 0 0 0 0\n 0 0 0 5e9 0 0 -1e-12\n") +
         c.second + "}\nforces { type = csr_g_to_p sigma_long = " + c.sigma_long +
         " }\ntrack_step { precondition = no }\ntracker { end_time_c0 = 0.2 }\n";
}

std::string lf(std::string text) {
  for (std::size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos;) text.erase(p, 1);
  return text;
}

class KalindorMeshStop : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KalindorMeshStop, OverflowEndsTheRunWithStatusOne) {
  static const std::vector<e2e::KalindorBuild> builds = e2e::kalindor_builds();
  const e2e::KalindorBuild& b = builds[GetParam()];
  if (b.skip) GTEST_SKIP() << "NO_WINE=1: kalindor_win32.exe is not run under wine";
  ASSERT_EQ(b.ready, "");
  for (const StopCase& c : stop_cases) {
    const fs::path dir = e2e::scratch_dir("kalindor_mesh_stop_" + b.name + "_" + c.name);
    e2e::write_file(dir / "kalndr.in", input(c));
    const e2e::Result r = b.run(dir);
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.output;
    const std::string stop = e2e::kalindor_line("error exit: meshing of green's function") +
                             e2e::kalindor_line("array size 'maxgre' not sufficient");
    EXPECT_NE(e2e::without_launcher_notes(lf(r.output)).find(stop), std::string::npos) << c.name << "\n" << r.output;
    EXPECT_NE(lf(e2e::read_file(dir / "run.log")).find(stop), std::string::npos) << c.name;
    // The overflow is found while the abscissae are laid out, before the
    // processes share out the mesh points.
    EXPECT_EQ(r.output.find("--- required flags"), std::string::npos) << r.output;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryBuild, KalindorMeshStop, ::testing::Range<std::size_t>(0, e2e::kalindor_builds().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return e2e::kalindor_builds()[info.param].name;
                         });

}  // namespace
