// Whole runs of vorix with apertures: the example deck with a pipe, a table
// profile in a sub-folder and a disc is set up and runs to its end; a deck
// whose table file holds no row stops with status 1, naming the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

const char* const apertures =
    "&APERTURE\n"
    "  LApert=T\n"
    "  File_Aperture(1)='RAD', Ap_R(1)=5.0, Ap_Z1(1)=0.1, Ap_Z2(1)=0.2\n"
    "  File_Aperture(2)='rad_profiles/pipe.dat', A_pos(2)=0.25\n"
    "  File_Aperture(3)='rad', Ap_R(3)=-0.5, Ap_Z1(3)=0.4, Ap_Z2(3)=0.45\n"
    "/\n";

fs::path example_with_apertures(const std::string& name, const std::string& table) {
  const fs::path dir = e2e::scratch_dir(name);
  e2e::write_file(dir / "example.ini", e2e::read_file(fs::path(EXAMPLES_DIR) / "example.ini"));
  e2e::write_file(dir / "example.in", e2e::read_file(fs::path(EXAMPLES_DIR) / "example.in") + apertures);
  fs::create_directories(dir / "rad_profiles");
  e2e::write_file(dir / "rad_profiles" / "pipe.dat", table);
  return dir;
}

TEST(VorixApertures, ApertureSetUpOfAWholeRun) {
  const fs::path dir = example_with_apertures("apertures_run", "0 10\n0.1 8\n0.1 6\n0.2 6\n");
  const e2e::Result r = e2e::run(VORIX_BIN, {"example"}, dir);
  // The reference particle meets the narrow aperture at 0.4 m: the run ends
  // early, its tables closed, with status 1.
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("ATTENTION: PROGRAM IS QUITTING  EARLY !"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\n --------------------------------------------------------------------------\n"
                          " Aperture:\n\n"
                          "     Reading aperture data from: rad_profiles/pipe.dat" +
                              std::string(59, ' ') +
                              "\n"
                              "     apertures number:   2 and   3 overlap!\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Goodbye."), std::string::npos) << r.output;
}

TEST(VorixApertures, EmptyTableFileStopsNamingIt) {
  const fs::path dir = example_with_apertures("apertures_empty", "\n");
  const e2e::Result r = e2e::run(VORIX_BIN, {"example"}, dir);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("\nError while reading file: rad_profiles/pipe.dat" + std::string(59, ' ') +
                          "\n          Program stops\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("Goodbye."), std::string::npos) << r.output;
}

}  // namespace
