// -h and --help of every build: a short usage on standard output, status 0,
// no deck searched, no input read and no file written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kalindor_builds.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

struct Program {
  std::string name;  // the name the usage line gives
  std::string bin;
  std::string docs;  // the documentation page the text points to
};

std::vector<Program> programs() {
  std::vector<Program> p{{"vorix", VORIX_BIN, "docs/vorix-deck.md"},
                         {"kalindor_serial", KALINDOR_SERIAL_BIN, "docs/kalindor-input.md"}};
#ifdef VORIX_MPI_BIN
  p.push_back({"vorix_mpi", VORIX_MPI_BIN, "docs/vorix-deck.md"});
#endif
#ifdef VORIX_OMPI_BIN
  p.push_back({"vorix_ompi", VORIX_OMPI_BIN, "docs/vorix-deck.md"});
#endif
#ifdef KALINDOR_MPI_BIN
  p.push_back({"kalindor_mpi", KALINDOR_MPI_BIN, "docs/kalindor-input.md"});
#endif
  return p;
}

void expect_usage(const e2e::Result& r, const std::string& name, const std::string& docs,
                  const fs::path& dir, const std::string& what) {
  EXPECT_EQ(r.status, 0) << what << "\n" << r.output;
  EXPECT_EQ(r.output.rfind("usage: " + name, 0), 0u) << what << "\n" << r.output;
  EXPECT_NE(r.output.find(docs), std::string::npos) << what << "\n" << r.output;
  EXPECT_NE(r.output.find("-h, --help"), std::string::npos) << what;
  // Neither a deck prompt nor a banner: the program did not start a run.
  EXPECT_EQ(r.output.find("Enter Project name"), std::string::npos) << what;
  EXPECT_EQ(r.output.find("---------"), std::string::npos) << what;
  EXPECT_LT(std::count(r.output.begin(), r.output.end(), '\n'), 25) << what << ": not short";
  for (const auto& e : fs::directory_iterator(dir))
    ADD_FAILURE() << what << " wrote " << e.path().filename();
}

TEST(Help, EveryLinuxBuildPrintsItsUsageAndExitsZero) {
  for (const Program& p : programs()) {
    for (const std::string flag : {"-h", "--help"}) {
      const fs::path dir = e2e::scratch_dir("help_" + p.name + flag);
      expect_usage(e2e::run(p.bin, {flag}, dir, {}, 30), p.name, p.docs, dir, p.name + " " + flag);
    }
  }
}

TEST(Help, ConsoleBuildPrintsItsUsageAndExitsZero) {
  if (e2e::wine_switched_off()) GTEST_SKIP() << "runs under wine switched off (NO_WINE)";
  if (const std::string why = e2e::win32_not_ready(); !why.empty()) FAIL() << why;
  if (const std::string failed = e2e::ensure_wine_prefix(); !failed.empty()) FAIL() << failed;
  for (const std::string flag : {"-h", "--help"}) {
    const fs::path dir = e2e::scratch_dir("help_win32" + flag);
    const e2e::Result r = e2e::run(WINE_BIN, {KALINDOR_WIN32_EXE, flag}, dir, {}, 120,
                                   e2e::wine_environment());
    std::string out = r.output;
    std::erase(out, '\r');
    expect_usage({r.status, out}, "kalindor_win32", "docs/kalindor-input.md", dir, "win32 " + flag);
  }
}

// Another argument keeps its meaning: vorix takes it as the deck's name.
TEST(Help, OtherArgumentIsStillTheDeckName) {
  const fs::path dir = e2e::scratch_dir("help_deck_name");
  const e2e::Result r = e2e::run(VORIX_BIN, {"-help"}, dir, {}, 30);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Input not found"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("usage:"), std::string::npos) << r.output;
}

}  // namespace
