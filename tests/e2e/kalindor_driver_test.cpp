// Whole runs of the serial CSR tracker, and of the MPI build where it
// behaves as no other build does: the layer loop through to "exit" with its
// banners and log, and the end of a run on an error.  The shared cases run
// on every build in kalindor_builds_test.cpp.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "kalindor_builds.h"
#include "kalindor_cases.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

using e2e::kalindor_line;

const e2e::KalindorCase& case_named(const std::string& name) {
  static const std::vector<e2e::KalindorCase> all = e2e::kalindor_cases();
  for (const e2e::KalindorCase& c : all)
    if (c.name == name) return c;
  throw std::runtime_error("no case " + name);
}

std::string banner(int maxprt) {
  const e2e::BannerLines l = e2e::banner_lines(false, maxprt);
  return kalindor_line(std::string(54, '-')) + kalindor_line("Kalindor") + l.release + l.capacity +
         kalindor_line("   solver: fld3f3_13_no_wint2  from 17.03.05") + l.projected +
         kalindor_line(std::string(54, '-'));
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// A folder holding the case's input files; tests that run the same case use
// tags of their own.
fs::path case_dir(const e2e::KalindorCase& c, const std::string& tag = "serial") {
  const fs::path dir = e2e::scratch_dir("kalindor_driver_" + c.name + "_" + tag);
  for (const auto& [name, text] : c.files) {
    fs::create_directories((dir / name).parent_path());
    e2e::write_file(dir / name, text);
  }
  return dir;
}

e2e::Result run_serial(const fs::path& dir) { return e2e::run_kalindor_serial(dir); }

TEST(KalindorDriver, EveryLayerRunsThroughToExit) {
  const fs::path dir = case_dir(case_named("every_layer"));
  const e2e::Result r = run_serial(dir);
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string b = banner(2001000);
  // The banner frames the start, the run and the end.
  EXPECT_EQ(r.output.rfind(b, 0), 0u) << r.output;
  EXPECT_EQ(count(r.output, b), 3u) << r.output;
  EXPECT_EQ(r.output.substr(r.output.size() - b.size()), b);
  EXPECT_EQ(count(r.output, "note: layer "), 0u) << r.output;
  EXPECT_EQ(count(r.output, "integrated step error="), 1u) << r.output;
  EXPECT_EQ(r.output.find("error in"), std::string::npos) << r.output;
  // The log takes every message after "io_path" named it, banner included.
  const std::string log = e2e::read_file(dir / "run.log");
  EXPECT_EQ(log.rfind(kalindor_line("end of lattice definition"), 0), 0u) << log;
  EXPECT_EQ(count(log, b), 2u);
}

TEST(KalindorDriver, EndOfInputActsAsExitAndRunsEachTracker) {
  const e2e::Result r = run_serial(case_dir(case_named("two_trackers")));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(count(r.output, "integrated step error="), 2u) << r.output;
  EXPECT_EQ(count(r.output, banner(2001000)), 4u);
}

// Every bad input of the shared cases ends with status 1, and the end phase
// still prints the banner last.
TEST(KalindorDriver, ErrorsEndWithStatusOneAndTheBannerLast) {
  for (const e2e::KalindorCase& c : e2e::kalindor_cases()) {
    if (c.status == 0) continue;
    const fs::path dir = case_dir(c);
    const e2e::Result r = run_serial(dir);
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.output;
    for (const std::string& m : c.messages) EXPECT_NE(r.output.find(m), std::string::npos) << c.name;
    if (c.name == "never_reaches" || c.name == "no_main_input") continue;  // stop at once
    // A run that fails in tracking ends after its step, with no step error.
    if (c.name == "failed_force_evaluation" || c.name == "projected_grid_too_large") {
      EXPECT_EQ(count(r.output, "integrated step error="), 0u) << c.name;
    }
    const std::string b = banner(2001000);
    EXPECT_EQ(r.output.substr(r.output.size() - std::min(r.output.size(), b.size())), b) << c.name;
    EXPECT_LE(count(r.output, "integrated step error="), 1u) << c.name;
    if (c.name == "missing_include") {
      EXPECT_FALSE(fs::exists(dir / "nothere"));
    }
  }
}

// A particle that never reaches the lattice stops the program before the run.
TEST(KalindorDriver, ParticleThatNeverReachesTheLatticeStopsBeforeTheRun) {
  const e2e::Result r = run_serial(case_dir(case_named("never_reaches")));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output.find("integrated step error="), std::string::npos) << r.output;
}

TEST(KalindorDriver, DeviceNamedAsAnIncludeIsRefusedWhileReading) {
  // /dev/zero never ends its first line: the card limit stops the read.
  const fs::path dir = e2e::scratch_dir("kalindor_driver_dev_zero");
  e2e::write_file(dir / "kalndr.in", "#file { name = /dev/zero }\nexit\n");
  const e2e::Result r = run_serial(dir);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(kalindor_line("io error in getcrd: card longer than 400 characters") +
                          kalindor_line("in line 1 of file /dev/zero")),
            std::string::npos)
      << r.output;
}

TEST(KalindorDriver, FailedWritesToStandardOutputGiveStatusOne) {
  const fs::path dir = e2e::scratch_dir("kalindor_driver_stdout_full");
  e2e::write_file(dir / "kalndr.in", "exit\n");
  const std::string cmd = "cd '" + dir.string() + "' && '" + KALINDOR_SERIAL_BIN + "' >/dev/full 2>err.txt";
  const int st = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_EQ(e2e::read_file(dir / "err.txt"), "kalindor: error writing standard output\n");
}

TEST(KalindorDriver, MissingMainInputIsNamedAndNotCreated) {
  const fs::path dir = case_dir(case_named("no_main_input"));
  const e2e::Result r = run_serial(dir);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_FALSE(fs::exists(dir / "kalndr.in"));
}

#ifdef KALINDOR_MPI_BIN
TEST(KalindorMpi, AnErrorIsPrintedOnceForAllProcesses) {
  const e2e::Result r = e2e::run_kalindor_mpi(case_dir(case_named("unknown_layer"), "mpi"), 3);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(count(r.output, kalindor_line("error in kalndr: unknown layer command")), 1u) << r.output;
  EXPECT_EQ(count(r.output, "integrated step error="), 1u) << r.output;
}

TEST(KalindorMpi, MoreProcessesThanTheCountersServeAreRefused) {
  const fs::path dir = e2e::scratch_dir("kalindor_mpi_too_many");
  e2e::write_file(dir / "kalndr.in", "exit\n");
  const e2e::Result r = e2e::run_kalindor_mpi(dir, 101);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output.rfind(kalindor_line("error: too many processes, at most 100 can be used"), 0), 0u)
      << r.output;
  EXPECT_EQ(r.output.find("Kalindor"), std::string::npos);
}
#endif

}  // namespace
