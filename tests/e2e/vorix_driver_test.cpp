// Whole runs of vorix through its start, deck search and end.
// GCC 12 at -O1 with the sanitizers reports the states that the inlined
// library regex compiler moves into its automaton as maybe uninitialised: a
// known false positive of the library code, which constructs every state.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

const std::string rule = " " + std::string(74, '-');

std::string example_deck() { return e2e::read_file(fs::path(EXAMPLES_DIR) / "example.in"); }

// The example deck with its particle file.
void write_example(const fs::path& dir) {
  e2e::write_file(dir / "example.in", example_deck());
  e2e::write_file(dir / "example.ini", e2e::read_file(fs::path(EXAMPLES_DIR) / "example.ini"));
}

// The frame every run begins with: rule, banner and start date.
void expect_banner(const std::string& out) {
  EXPECT_EQ(out.rfind(rule + "\n\n", 0), 0u) << out;
  EXPECT_NE(out.find("\n               Vorix - A space charge tracking algorithm \n"),
            std::string::npos);
  EXPECT_NE(out.find("\n                             Version 3.2              \n"),
            std::string::npos);
  // Third banner line: 15 blanks and 39 characters of our own (the serial
  // program's; the parallel ones print their build record there).
  const std::regex third("\n {15}.{39}\n {25}[ 0-9]\\d\\.[ 0-9]\\d\\.\\d{4}  [ 0-9]\\d:[ 0-9]\\d\n");
  EXPECT_TRUE(std::regex_search(out, third)) << out;
}

void expect_normal_end(const std::string& out) {
  const std::regex closing(
      "\n     finished simulation  [ 0-9]\\d\\.[ 0-9]\\d\\.\\d{4}     [ 0-9]\\d:\\d\\d\n"
      "     execution time: .{34}\n"
      "     Goodbye\\.\n" +
      rule + "\n$");
  EXPECT_TRUE(std::regex_search(out, closing)) << out;
}

TEST(VorixDriver, NoArgumentsInAnEmptyFolderAsksAndStopsAtEndOfInput) {
  const fs::path dir = e2e::scratch_dir("driver_no_args");
  const e2e::Result r = e2e::run(VORIX_BIN, {}, dir);
  EXPECT_EQ(r.status, 1) << r.output;
  expect_banner(r.output);
  EXPECT_NE(r.output.find("\n                     The Vorix developers, 2026       \n"), std::string::npos);
  EXPECT_NE(r.output.find("\n\n     program was called with no arguments,\n"
                          "     try to open file:   rader.in\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\n\n     Input not found:    rader.in" + std::string(42, ' ') +
                          "\n     Enter Project name: "),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("          Program stops\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Goodbye."), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "NORRAN"));
}

TEST(VorixDriver, ExistingDeckRunsToGoodbye) {
  const fs::path dir = e2e::scratch_dir("driver_deck");
  write_example(dir);
  e2e::write_file(dir / "NORRAN", "4711\n");
  for (const std::string arg : {"example", "example.in", "example."}) {
    const e2e::Result r = e2e::run(VORIX_BIN, {arg}, dir);
    EXPECT_EQ(r.status, 0) << r.output;
    expect_banner(r.output);
    EXPECT_EQ(r.output.find("program was called with no arguments"), std::string::npos);
    EXPECT_NE(r.output.find("\n\n     Parameter file is:  example.in" + std::string(40, ' ') + "\n"),
              std::string::npos)
        << r.output;
    expect_normal_end(r.output);
  }
  // The run never started the random generator: the seed file is untouched.
  EXPECT_EQ(e2e::read_file(dir / "NORRAN"), "4711\n");
}

TEST(VorixDriver, PromptRepeatsUntilADeckIsNamed) {
  const fs::path dir = e2e::scratch_dir("driver_prompt");
  write_example(dir);
  // An empty line is passed over; a name is read up to a slash.
  e2e::write_file(dir / "answers", "nothere\n\nexample/ignored\n");
  const e2e::Result r = e2e::run(VORIX_BIN, {"missing"}, dir, dir / "answers");
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string ask = "\n     Enter Project name: ";
  const auto first = r.output.find("Input not found:    missing.in");
  const auto second = r.output.find(ask + "\n     Input not found:    nothere.in");
  const auto found = r.output.find(ask + "\n     Parameter file is:  example.in");
  EXPECT_NE(first, std::string::npos) << r.output;
  EXPECT_NE(second, std::string::npos) << r.output;
  EXPECT_NE(found, std::string::npos) << r.output;
  EXPECT_LT(first, second);
  EXPECT_LT(second, found);
  expect_normal_end(r.output);
}

TEST(VorixDriver, FailedExistenceQueryStopsNamingTheDeck) {
  const fs::path dir = e2e::scratch_dir("driver_query");
  fs::create_symlink("loop.in", dir / "loop.in");  // a link to itself cannot be resolved
  const e2e::Result r = e2e::run(VORIX_BIN, {"loop"}, dir);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("loop.in"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("          Program stops\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Enter Project name"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Goodbye."), std::string::npos);
}

// A deck of the example's particle file that does not track the bunch.
std::string untracked_deck(const std::string& newrun, const std::string& more = "") {
  return "&NEWRUN\n Head='untracked'\n RUN=1\n Distribution='example.ini'\n Auto_Phase=F\n"
         " Track_All=F\n" +
         newrun + "/\n&OUTPUT\n ZSTART=0.0\n ZSTOP=0.5\n/\n" + more;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(VorixDriver, RunKilledAfterItsFirstCheckpointKeepsItsScreenLines) {
  // A bunch of 5000 electrons drifts 2 m in steps of 1 ps: the reference
  // particle is through in a moment, the bunch takes seconds, and its first
  // checkpoint comes after 1 mm.
  const fs::path dir = e2e::scratch_dir("driver_killed");
  std::string bunch = "0 0 0 0 0 2.0E+06 0 -1.0E-06 1 5\n";
  for (int k = 1; k < 5000; ++k)
    bunch += std::to_string(1e-6 * (k % 100)) + " " + std::to_string(1e-6 * (k / 100)) + " 0 0 0 0 0 -1.0E-06 1 5\n";
  e2e::write_file(dir / "long.ini", bunch);
  e2e::write_file(dir / "long.in",
                  "&NEWRUN\n Distribution='long.ini', Auto_Phase=F, H_max=0.001, Max_step=2000000000 /\n"
                  "&OUTPUT ZSTART=0, ZSTOP=2, Zemit=2000, EmitS=T /\n&CHARGE LSPCH=F /\n");
  const fs::path out = dir / "screen.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (o < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(o, 1);
    dup2(o, 2);
    alarm(120);
    execl(VORIX_BIN, VORIX_BIN, "long", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The first checkpoint has passed when the first row after the start
  // stands in the emittance table.
  const fs::path table = dir / "long.Xemit.001";
  bool checkpoint = false;
  for (int i = 0; i < 3000 && !checkpoint; ++i) {
    checkpoint = count(e2e::read_file(table), "\n") >= 2;
    if (!checkpoint) usleep(10000);
  }
  kill(pid, SIGTERM);
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(checkpoint);
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM);
  // Every line printed before the bunch was tracked is in the file.
  const std::string screen = e2e::read_file(out);
  for (const char* line : {"Parameter file is:  long.in", "particles from file long.ini",
                           "on axis tracking of the reference particle:"})
    EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
}

TEST(VorixDriver, FailedWritesToStandardOutputGiveStatusOne) {
  // /dev/full takes no byte: the run goes to its end, reports the failure
  // once on standard error and ends with status 1.
  const fs::path dir = e2e::scratch_dir("driver_stdout_full");
  write_example(dir);
  const std::string cmd = "cd '" + dir.string() + "' && '" + VORIX_BIN + "' example >/dev/full 2>err.txt";
  const int st = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_EQ(e2e::read_file(dir / "err.txt"), "vorix: error writing standard output\n");
  EXPECT_TRUE(fs::exists(dir / "example.Xemit.001"));
}

TEST(VorixDriver, FailedWritesToTheLogGiveStatusOne) {
  // The log's name leads to /dev/full: the echo of the deck fails, which
  // stops the run, and the failed log is reported once on standard error.
  const fs::path dir = e2e::scratch_dir("driver_log_full");
  write_example(dir);
  fs::create_symlink("/dev/full", dir / "example.Log.001");
  const e2e::Result r = e2e::run(VORIX_BIN, {"example"}, dir);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(count(r.output, "vorix: error writing the log file example.Log.001\n"), 1u) << r.output;
  EXPECT_NE(r.output.find("\n          Error writing the log file example.Log.001\n          Program stops\n"),
            std::string::npos)
      << r.output;
}

TEST(VorixDriver, PassesOfALoopDeckEachReportTheirWarnings) {
  // Three passes; every deck read counts the warning on H_MIN anew, and every
  // scan step reports and clears the count, also without bunch tracking.
  const fs::path dir = e2e::scratch_dir("driver_loop");
  write_example(dir);
  e2e::write_file(dir / "loop.in",
                  untracked_deck(" LOOP=T\n NLOOP=3\n H_max=0.001\n H_min=0.002\n") +
                      "&NEWRUN\n Head='second'\n/\n&NEWRUN\n Head='third'\n/\n");
  const e2e::Result r = e2e::run(VORIX_BIN, {"loop"}, dir);
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string warned = "\n\n     Tracking ended with     1 warning(s)\n\n";
  EXPECT_EQ(count(r.output, warned), 3u) << r.output;
  EXPECT_EQ(count(r.output, "Tracking ended with"), 3u) << r.output;
  const auto first = r.output.find(warned);
  const auto loop2 = r.output.find("\n\n     Loop number   2 from  3\n\n");
  const auto second = r.output.find(warned, first + 1);
  const auto loop3 = r.output.find("\n\n     Loop number   3 from  3\n\n");
  const auto third = r.output.find(warned, second + 1);
  const auto end = r.output.find("finished simulation");
  ASSERT_NE(loop2, std::string::npos) << r.output;
  ASSERT_NE(loop3, std::string::npos) << r.output;
  EXPECT_LT(first, loop2);
  EXPECT_LT(loop2, second);
  EXPECT_LT(second, loop3);
  EXPECT_LT(loop3, third);
  EXPECT_LT(third, end);
  EXPECT_EQ(count(r.output, "Loop number"), 2u) << r.output;
  EXPECT_EQ(r.output.find("final checkpoint at"), std::string::npos) << r.output;
  for (const char* log : {"loop.Log.001", "loop.Log.002", "loop.Log.003"})
    EXPECT_TRUE(fs::exists(dir / log)) << log;
  expect_normal_end(r.output);

  // Without a warning no such line is printed.
  e2e::write_file(dir / "quiet.in", untracked_deck(""));
  const e2e::Result q = e2e::run(VORIX_BIN, {"quiet"}, dir);
  EXPECT_EQ(q.status, 0) << q.output;
  EXPECT_EQ(q.output.find("Tracking ended with"), std::string::npos) << q.output;
  EXPECT_EQ(q.output.find("Loop number"), std::string::npos) << q.output;
  expect_normal_end(q.output);
}

TEST(VorixDriver, TrackedBunchEndsWithItsSummary) {
  const fs::path dir = e2e::scratch_dir("driver_summary");
  write_example(dir);
  const e2e::Result r = e2e::run(VORIX_BIN, {"example"}, dir);
  EXPECT_EQ(r.status, 0) << r.output;
  // Mean z in 1P,G12.4, the step count in I8, the optional warning on the
  // checkpoint density, and the row of stars between blank lines.
  const std::regex summary(
      "\n\n     final checkpoint at               z = .{12} m\n"
      "     total number of iteration steps:      [ 0-9]{7}\\d\n"
      "(\n     WARNING: average step size might be limited by output parameter Zemit\n\n)?"
      "\n     \\*{70}\n\n");
  EXPECT_TRUE(std::regex_search(r.output, summary)) << r.output;
  expect_normal_end(r.output);
}

TEST(VorixDriver, ArrayBeyondMemoryStopsWithStatusOneAndKeepsTheOutput) {
  // A cylindrical grid of 1e8 by 1e8 cells cannot be allocated.
  const fs::path dir = e2e::scratch_dir("driver_memory");
  write_example(dir);
  e2e::write_file(dir / "big.in",
                  untracked_deck("", "&CHARGE\n LSPCH=T\n Nrad=100000000\n Nlong_in=100000000\n/\n"));
  const e2e::Result r = e2e::run(VORIX_BIN, {"big"}, dir);
  EXPECT_EQ(r.status, 1) << r.output;
  expect_banner(r.output);  // what was printed before the stop is not lost
  EXPECT_NE(r.output.find("Parameter file is:  big.in"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("out of memory"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Goodbye."), std::string::npos) << r.output;
}

}  // namespace

namespace {

// The parallel builds: every process runs the driver, only the master prints,
// and a stop on the master ends the whole job.
void expect_parallel_runs(const std::string& name, const std::vector<std::string>& launcher,
                          const std::string& library) {
  const fs::path dir = e2e::scratch_dir(name);
  write_example(dir);
  std::vector<std::string> args(launcher.begin() + 1, launcher.end());
  args.push_back("example");
  e2e::Result r = e2e::run(launcher[0], args, dir);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(count(r.output, "Vorix - A space charge tracking algorithm"), 1u) << r.output;
  // The third banner line is the build record: revision, build date and
  // time, MPI library (version), operating system, processor (and, for
  // Open MPI, the system release).
  const std::regex record("\n {29}Version 3\\.2 {14}\n {15}[^ ,]+, \\d\\d-\\d\\d-\\d\\d "
                          "\\d\\d:\\d\\d:\\d\\d, " + library + " \\([0-9a-z.]+\\), [A-Za-z]+, [A-Za-z0-9_]+(, [^ ,]+)?\n");
  EXPECT_TRUE(std::regex_search(r.output, record)) << r.output;
  EXPECT_EQ(r.output.find("The Vorix developers"), std::string::npos) << r.output;
  EXPECT_EQ(count(r.output, "Parameter file is:  example.in"), 1u) << r.output;
  EXPECT_EQ(count(r.output, "     Goodbye.\n"), 1u) << r.output;

  args.back() = "nothere";
  r = e2e::run(launcher[0], args, dir);
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_EQ(count(r.output, "Enter Project name: "), 1u) << r.output;
  EXPECT_EQ(r.output.find("Goodbye."), std::string::npos) << r.output;
}

// Errors that every process meets at once: the master's report is printed
// once and is not lost to the job's abort, also when the job has one process.
// launcher: the launcher, its options and the program.
void expect_parallel_stops(const std::string& name, const std::vector<std::string>& launcher) {
  const fs::path dir = e2e::scratch_dir(name);
  write_example(dir);
  // Stack cleaning stays on only with secondary emission at some aperture;
  // secondary emission alone is refused as well.
  const std::string wall = " FILE_APERTURE(1)='RAD', AP_R(1)=5.0, AP_Z1(1)=0.2, AP_Z2(1)=0.4, SE_D0(1)=1.0, SE_FS(1)=2.0\n/\n";
  e2e::write_file(dir / "clean.in", untracked_deck("", "&APERTURE\n LAPERT=T, LCLEAN_STACK=T," + wall));
  e2e::write_file(dir / "secondary.in", untracked_deck("", "&APERTURE\n LAPERT=T," + wall));
  const std::pair<const char*, const char*> stops[] = {
      {"clean", "\n     lclean_stack is not supported in parallel mode\n     Program stops\n\n"},
      {"secondary", "\n     secondary emission is not yet supported in parallel mode\n     Program stops\n\n"}};
  for (const char* np : {"1", "4"}) {
    for (const auto& [deck, message] : stops) {
      std::vector<std::string> args(launcher.begin() + 1, launcher.end() - 1);
      args.insert(args.end(), {"-n", np, launcher.back(), deck});
      const e2e::Result r = e2e::run(launcher[0], args, dir);
      EXPECT_NE(r.status, 0) << r.output;
      EXPECT_EQ(count(r.output, message), 1u) << np << " processes\n" << r.output;
      EXPECT_EQ(r.output.find("Goodbye."), std::string::npos) << r.output;
    }
  }

  // A particle file whose reference record has an invalid status.
  std::string rows = e2e::read_file(fs::path(EXAMPLES_DIR) / "example.ini");
  const auto eol = rows.find('\n');
  ASSERT_NE(eol, std::string::npos);
  ASSERT_EQ(rows.substr(eol - 8, 8), "   1   5");
  rows.replace(eol - 4, 4, "  -8");
  e2e::write_file(dir / "bad.ini", rows);
  std::string deck = untracked_deck("");
  deck.replace(deck.find("example.ini"), 11, "bad.ini");
  e2e::write_file(dir / "badref.in", deck);
  std::vector<std::string> args(launcher.begin() + 1, launcher.end() - 1);
  args.insert(args.end(), {"-n", "4", launcher.back(), "badref"});
  const e2e::Result r = e2e::run(launcher[0], args, dir);
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_EQ(count(r.output, "\n          Error: Reference particle has no valid status\n"
                            "          Program stops\n"),
            1u)
      << r.output;
}

#ifdef VORIX_OMPI_BIN
TEST(VorixDriverParallel, OpenMpiStopsReportOnce) {
  expect_parallel_stops("driver_ompi_stops",
                        {MPIRUN_OMPI, "--allow-run-as-root", "--oversubscribe", VORIX_OMPI_BIN});
}
#endif

#ifdef VORIX_MPI_BIN
TEST(VorixDriverParallel, MpichStopsReportOnce) {
  expect_parallel_stops("driver_mpich_stops", {MPIRUN_MPICH, VORIX_MPI_BIN});
}
#endif

#ifdef VORIX_OMPI_BIN
TEST(VorixDriverParallel, OpenMpiTwoProcesses) {
  expect_parallel_runs("driver_ompi", {MPIRUN_OMPI, "--allow-run-as-root", "--oversubscribe", "-n", "2", VORIX_OMPI_BIN},
                       "Open MPI");
}
#endif

#ifdef VORIX_MPI_BIN
TEST(VorixDriverParallel, MpichTwoProcesses) {
  expect_parallel_runs("driver_mpich", {MPIRUN_MPICH, "-n", "2", VORIX_MPI_BIN}, "MPICH");
}
#endif

}  // namespace
