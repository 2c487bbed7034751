// Whole runs of the CSR tracker: the layer loop through to "exit", its
// errors, and the parallel build under mpirun on one and three processes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// An input with every layer of the language; the forces layer, whose reader
// is not built yet, is skipped with a note.  The bunch comes from an include.
const std::string every_layer =
    "! every layer of the language\n"
    "io_path { logfile = run.log }\n"
    "lattice { dipole { position { delta_s = 1 } properties { r = 2 }\n"
    "  position { delta_s = 0.5 marker = bend_exit } } }\n"
    "#file { name = bunch.inc }\n"
    "monitor { name = m1.dat format = fmt3 }\n"
    "online_monitor { name = m2.dat format = fmt1 start_time_c0 = now end_time_marker = bend_exit\n"
    "  time_step_c0 = 0.5 }\n"
    "online_monitor { name = steps.dat type = steps start_time_c0 = 0 end_time_c0 = 9 time_step_c0 = all }\n"
    "forces { type = none }\n"
    "track_step, { ct_step_max = 0.2 };\n"
    "track_accuracy { a { b { c } } }\n"
    "tracker { delta_time_c0 = 2 }\n"
    "exit\n"
    "never read\n";

const std::string bunch_inc =
    "particles { array = 0 0 0 0 0 0 0\n 0 0 0 1e6 0 0 1e-12\n 0 1e-3 0 0 1e3 0 1e-12 }\n";

std::string line(const std::string& text) {
  std::string s = " " + text;
  if (s.size() < 73) s.resize(73, ' ');
  return s + "\n";
}

std::string banner(int maxprt) {
  std::ostringstream m;
  m << "   maxprt=";
  const std::string n = std::to_string(maxprt);
  m << std::string(8 - n.size(), ' ') << n;
  return line(std::string(54, '-')) + line("Kalindor") +
         line("   rel1.2   0004                   from 02.10.12") + line(m.str()) +
         line("   solver: fld3f3_13_no_wint2  from 17.03.05") +
         line("           rel1_projected           02.10.12") + line(std::string(54, '-'));
}

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

fs::path case_dir(const std::string& name, const std::string& input) {
  const fs::path dir = e2e::scratch_dir("kalindor_" + name);
  e2e::write_file(dir / "kalndr.in", input);
  e2e::write_file(dir / "bunch.inc", bunch_inc);
  return dir;
}

e2e::Result run_serial(const fs::path& dir) {
  return e2e::run("/usr/bin/timeout", {"120", KALINDOR_SERIAL_BIN}, dir, {}, 150);
}

TEST(KalindorDriver, EveryLayerRunsThroughToExit) {
  const fs::path dir = case_dir("every_layer", every_layer);
  const e2e::Result r = run_serial(dir);
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string b = banner(2001000);
  // The banner frames the start, the run and the end.
  EXPECT_EQ(r.output.rfind(b, 0), 0u) << r.output;
  EXPECT_EQ(count(r.output, b), 3u) << r.output;
  EXPECT_EQ(r.output.substr(r.output.size() - b.size()), b);
  EXPECT_EQ(count(r.output, "note: layer "), 1u) << r.output;
  EXPECT_EQ(count(r.output, "note: layer forces is not"), 1u) << r.output;
  EXPECT_TRUE(fs::exists(dir / "m1.dat"));
  EXPECT_TRUE(fs::exists(dir / "m2_0001.dat"));
  EXPECT_TRUE(fs::exists(dir / "steps.dat"));
  EXPECT_EQ(count(r.output, "integrated step error="), 1u) << r.output;
  EXPECT_EQ(r.output.find("error in"), std::string::npos) << r.output;
  // The log takes every message after "io_path" named it, banner included.
  const std::string log = e2e::read_file(dir / "run.log");
  EXPECT_EQ(log.rfind(line("end of lattice definition"), 0), 0u) << log;
  EXPECT_EQ(count(log, b), 2u);
}

TEST(KalindorDriver, EndOfInputActsAsExitAndRunsEachTracker) {
  const fs::path dir = case_dir("two_runs",
                                "#file { name = bunch.inc }\ntracker { delta_time_c0 = 0.1 }\n"
                                "track_accuracy { }\ntracker { delta_time_c0 = 0.1 }\n");
  const e2e::Result r = run_serial(dir);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(count(r.output, "integrated step error="), 2u) << r.output;
  EXPECT_EQ(count(r.output, banner(2001000)), 4u);
}

TEST(KalindorDriver, ErrorsEndWithStatusOne) {
  struct Case {
    const char* what;
    std::string input;
    std::string message;
  };
  for (const Case& c :
       {Case{"unknown layer",
             "#file { name = bunch.inc }\ntracker { delta_time_c0 = 0.1 }\nlatice { }\ntracker { }\n",
             "error in kalndr: unknown layer command"},
        Case{"capital layer word", "Exit\n", "error in kalndr: unknown layer command"},
        Case{"missing include", "#file { name = nothere }\n", "cannot open input file: nothere"},
        Case{"unknown global command", "#include { name = bunch.inc }\n",
             "unknown global command"},
        Case{"open block at the end", "track_accuracy { a\n", "error in lyrass"},
        Case{"bad io_path", "io_path { log = x }\n", "error in file io"},
        Case{"long card", "track_accuracy { }\n" + std::string(401, 'x') + "\n",
             "io error in getcrd: card longer than 400 characters"}}) {
    const fs::path dir = case_dir("error", c.input);
    const e2e::Result r = run_serial(dir);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find(line(c.message)), std::string::npos) << c.what << "\n" << r.output;
    // The end phase still prints the banner last.
    const std::string b = banner(2001000);
    EXPECT_EQ(r.output.substr(r.output.size() - std::min(r.output.size(), b.size())), b)
        << c.what;
    EXPECT_LE(count(r.output, "integrated step error="), 1u) << c.what;
  }
  EXPECT_FALSE(fs::exists(e2e::scratch_dir("error") / "nothere"));
}

// A first particle that moves across the beam line never meets the first
// field boundary: the program stops before the run, naming the particle and
// the boundary, with status 1.
TEST(KalindorDriver, ParticleThatNeverReachesTheLatticeStops) {
  const std::string input =
      "lattice { quadrupole { position { delta_s = 1 marker = q1 } properties { strength = 2 }\n"
      " position { delta_s = 0.5 } } }\n"
      "particles { array = 0 0 0 0 0 0 0\n 0 0 0 0 1e6 0 1e-12\n 0 0 0 1e3 0 0 1e-12 }\n"
      "tracker { }\n";
  const e2e::Result r = run_serial(case_dir("never_reaches", input));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(" error in fbpts (1)\n particle        1 does not reach field boundary   1  q1\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("integrated step error="), std::string::npos) << r.output;
}

TEST(KalindorDriver, MissingMainInputIsNamedAndNotCreated) {
  const fs::path dir = e2e::scratch_dir("kalindor_no_input");
  const e2e::Result r = run_serial(dir);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(line("error in fiinit") + line("cannot open input file: kalndr.in")),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(dir / "kalndr.in"));
}

TEST(KalindorDriver, ConsoleBuildCarriesTheOlderRelease) {
  const fs::path dir = case_dir("win32", "exit\n");
  const e2e::Result r = e2e::run("/usr/bin/timeout", {"120", KALINDOR_WIN32_BIN}, dir, {}, 150);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(line("   rel1.2   0001                   from 06.02.06") +
                          line("   maxprt=  300000")),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(line("           rel1_projected           17.03.05")),
            std::string::npos);
}

#ifdef KALINDOR_MPI_BIN
// mpirun of Open MPI under a timeout; as root it must be told that is meant.
e2e::Result run_mpi(const fs::path& dir, int np) {
  std::vector<std::string> args{"120", MPIRUN_OMPI};
  if (geteuid() == 0) args.push_back("--allow-run-as-root");
  for (const std::string& a : {std::string("--oversubscribe"), std::string("-np"),
                               std::to_string(np), std::string(KALINDOR_MPI_BIN)})
    args.push_back(a);
  return e2e::run("/usr/bin/timeout", args, dir, {}, 150);
}

// The screen output apart from the line that states the build's capacity.
std::string without_capacity(std::string s, int maxprt) {
  const std::string n = std::to_string(maxprt);
  std::string m = "   maxprt=" + std::string(8 - n.size(), ' ') + n;
  for (size_t p; (p = s.find(line(m))) != std::string::npos;) s.erase(p, line(m).size());
  return s;
}

TEST(KalindorMpi, OneAndThreeProcessesPrintWhatTheSerialBuildPrints) {
  const e2e::Result serial = run_serial(case_dir("serial_ref", every_layer));
  ASSERT_EQ(serial.status, 0) << serial.output;
  for (int np : {1, 3}) {
    const fs::path dir = case_dir("mpi_np" + std::to_string(np), every_layer);
    const e2e::Result r = run_mpi(dir, np);
    EXPECT_EQ(r.status, 0) << np << "\n" << r.output;
    EXPECT_EQ(without_capacity(r.output, 300000), without_capacity(serial.output, 2001000)) << np;
    EXPECT_EQ(count(r.output, line("   maxprt=  300000")), 3u) << r.output;
    EXPECT_TRUE(fs::exists(dir / "run.log"));
  }
}

TEST(KalindorMpi, AnErrorEndsEveryProcessWithStatusOne) {
  const fs::path dir =
      case_dir("mpi_error", "#file { name = bunch.inc }\ntracker { delta_time_c0 = 0.1 }\nnonsense { }\n");
  const e2e::Result r = run_mpi(dir, 3);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(count(r.output, line("error in kalndr: unknown layer command")), 1u) << r.output;
  EXPECT_EQ(count(r.output, "integrated step error="), 1u) << r.output;
}

// A fault that stops the master at once (here: a particle whose path never
// meets the lattice's first field boundary) must not leave the slaves waiting.
TEST(KalindorMpi, AnImmediateStopEndsTheWholeJob) {
  const std::string input =
      "lattice { dipole { position { delta_s = 1 } properties { r = 2 } position { delta_s = 0.5 "
      "} } }\n"
      "particles { array = 0 0 0 1e6 0 0 1e-12\n 0 0 0 -2e6 0 0 1e-12 }\n"
      "tracker { }\n";
  const e2e::Result serial = run_serial(case_dir("stop_serial", input));
  ASSERT_EQ(serial.status, 1) << serial.output;
  ASSERT_NE(serial.output.find(" error in fbpts"), std::string::npos) << serial.output;
  const e2e::Result r = run_mpi(case_dir("stop_mpi", input), 3);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(" error in fbpts"), std::string::npos) << r.output;
}

TEST(KalindorMpi, MoreProcessesThanTheCountersServeAreRefused) {
  const fs::path dir = case_dir("mpi_too_many", "exit\n");
  const e2e::Result r = run_mpi(dir, 101);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output.rfind(line("error: too many processes, at most 100 can be used"), 0), 0u)
      << r.output;
  EXPECT_EQ(r.output.find("Kalindor"), std::string::npos);
}
#endif

}  // namespace
