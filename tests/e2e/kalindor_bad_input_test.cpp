// Whole runs of kalindor on inputs a hostile user writes: each case gives
// the files of the run, the exit status, a fragment of what the run prints
// and a time limit; the files written before the run are compared byte for
// byte after it.  Cases that the processes of the MPI build share are run
// there too, on three processes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kalindor_builds.h"
#include "kalindor_cases.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

using Files = std::vector<std::pair<std::string, std::string>>;

struct Case {
  std::string name;
  Files files;
  int status;
  std::string fragment;  // of standard output and error
  // Time limit of the run: far above a case's few seconds, so that only a
  // hang reaches it, also at 3 processes on a loaded machine.
  unsigned seconds = 90;
  bool parallel = false;  // also on the MPI build
  // A further check of the files the run wrote; nullptr when none.
  void (*check)(const fs::path& dir) = nullptr;
  // Makes the folder what the case needs after the files are written;
  // nullptr when nothing.
  void (*prepare)(const fs::path& dir) = nullptr;
  bool as_user = false;  // the fault does not show to root (who reads every file)
};

void unreadable_include(const fs::path& dir) { fs::permissions(dir / "b.inc", fs::perms::none); }

// The bunch written to m.dat, read back by a particles layer and written
// again.
const std::string read_back = "monitor { name = m.dat format = fmt1 }\n"
                              "particles { array =\n #file { name = m.dat }\n}\n"
                              "monitor { name = again.dat format = fmt1 }\n";
void read_back_is_the_bunch(const fs::path& dir) {
  EXPECT_EQ(e2e::read_file(dir / "again.dat"), e2e::read_file(dir / "m.dat"));
  EXPECT_NE(e2e::read_file(dir / "m.dat").find("-0.10000000000000E-02"), std::string::npos);
}
void stale_monitor_file(const fs::path& dir) { e2e::write_file(dir / "m.dat", "0 0 0 0 0 0 0\n 9 9 9 9 9 9 9\n"); }

// Bends of R = 1 m of 4 rad (more than half a turn) and of a turn and 3 rad,
// one after the other in one run, each behind a 0.5 m drift with three
// electrons of 500 MeV/c 10 um apart with charges too small to deflect them,
// tracked 0.5 m beyond the bend's exit by a mesh method.
const std::vector<double> long_bend_turns{4, 2 * M_PI + 3};

std::string long_bends(const std::string& method) {
  return e2e::kalindor_long_bends(long_bend_turns,
                                  " 0 0 0 5e8 0 0 -1e-18\n -1e-5 0 0 0 0 0 -1e-18\n 1e-5 0 0 0 0 0 -1e-18",
                                  "forces { type = " + method +
                                      " sigma_long = 1e-4 sigma_rad = 1e-4 }\ntrack_step { precondition = no }\n");
}

// Particle 1 of each bend file left its bend along the exit tangent: the arc
// of R = 1 m turns it clockwise by the bend's angle from the entrance at
// (0.5, 0), then it drifts 0.5 m.
void left_the_bends_at_their_exits(const fs::path& dir) {
  for (std::size_t i = 0; i < long_bend_turns.size(); ++i) {
    const std::string file = "bend" + std::to_string(i) + ".dat";
    std::istringstream rows(e2e::read_file(dir / file));
    std::string reference;
    std::getline(rows, reference);
    double x = 0, y = 0;
    ASSERT_TRUE(rows >> x >> y) << e2e::read_file(dir / file);
    const double a = long_bend_turns[i], r = 1;
    const double xe = 0.5 + r * std::sin(a) + 0.5 * std::cos(a);
    const double ye = -r * (1 - std::cos(a)) - 0.5 * std::sin(a);
    EXPECT_NEAR(x, xe, 1e-4) << file;
    EXPECT_NEAR(y, ye, 1e-4) << file;
  }
}

// A 1 m bend of R = 10 m behind a drift and a bunch of two electrons of
// 500 MeV/c, the second 1 mm behind the first.
const std::string bend = "lattice { dipole { position { delta_s = 0.5 } properties { r = 10 } position { delta_s = 1 } } }\n";
const std::string pair = "particles { array = 0 0 0 0 0 0 0\n 0 0 0 5e8 0 0 -1e-12\n -1e-3 0 0 0 0 0 -1e-12 }\n";

const std::string not_finite = " is not a finite number of at most 1e150 in magnitude";

// A wake table of seven points 1 mm apart (sigwak, stpwak, n1wak, n2wak,
// then the values) with value as its middle point.
std::string wake_table(const std::string& value) {
  return "! a wake\n1e-3\n1e-3\n-3\n3\n0\n0\n0\n" + value + "\n0\n0\n0\n";
}

std::vector<Case> cases() {
  std::vector<Case> c = {
      // Numbers whose square is no double are refused where they are read.
      {"momentum_beyond_a_double",
       {{"kalndr.in", bend + "particles { array = 0 0 0 0 0 0 0\n 0 0 0 1e308 0 0 -1e-12 }\ntracker { end_time_c0 = 1 }\n"}},
       1,
       "'1e308' in line 3 of file kalndr.in" + not_finite},
      {"vorix_row_beyond_a_double_in_an_include",
       {{"kalndr.in", bend + "particles { format = vorix array =\n #file { name = b.ini }\n}\ntracker { end_time_c0 = 1 }\n"},
        {"b.ini", "0 0 0 0 0 5e8 0 -1e-3 1 5\n0 0 -2e151 0 0 0 0 -1e-3 1 5\n"}},
       1,
       "'-2e151' in line 2 of file b.ini" + not_finite},
      {"sigma_file_value_beyond_a_double",
       {{"kalndr.in", bend + pair + "forces { type = projected sigma_long = file sigma_file = sig.dat }\n"},
        {"sig.dat", "0 1e-4 1e-4 1e-4\n1 1e200 1e-4 1e-4\n"}},
       1,
       "error in sigma file: '1e200' in line 2 of file sig.dat" + not_finite},
      {"wake_value_beyond_a_double",
       {{"kalndr.in", bend + pair + "forces { type = projected sigma_long = 1e-3 wake_file = w.dat }\n"},
        {"w.dat", wake_table("-1e300")}},
       1,
       "error in wake file: '-1e300' in line 9 of file w.dat" + not_finite},
      {"time_grid_value_beyond_a_double",
       {{"kalndr.in", bend + pair + "track_step { time_grid_file = tg.dat }\n"}, {"tg.dat", "0\n0.5\n1e300, 2\n"}},
       1,
       "error in time_grid_file: '1e300' in line 3 of file tg.dat" + not_finite},
      // An output is never opened onto an input, nor an input read from a
      // file the run wrote: the run stops naming both.
      {"log_onto_the_wake_table",
       {{"kalndr.in", bend + pair + "forces { type = projected sigma_long = 1e-3 wake_file = w.dat }\n"
                                    "io_path { logfile = w.dat }\n"},
        {"w.dat", wake_table("1")}},
       1,
       "error in file io: the output file w.dat"},
      {"sigma_file_that_is_the_log",
       {{"kalndr.in", "io_path { logfile = sig.dat }\n" + bend + pair +
                          "forces { type = projected sigma_long = file sigma_file = ./sig.dat }\n"}},
       1,
       "error in file io: the input file ./sig.dat"},
      // An output named like an existing input that a later layer reads
      // stops the run before the input is truncated, also where the input
      // is named in an include under the input directory of "io_path".
      {"log_onto_a_later_wake_table",
       {{"kalndr.in", "io_path { logfile = w.dat }\n" + bend + pair +
                          "forces { type = projected sigma_long = 1e-3 wake_file = w.dat }\n"},
        {"w.dat", wake_table("1")}},
       1,
       "is the input file w.dat of a later layer"},
      {"lattice_table_onto_a_later_time_grid",
       {{"kalndr.in", bend + pair + "track_step { time_grid_file = latout.dat }\n"}, {"latout.dat", "0\n0.5\n1, 2\n"}},
       1,
       "is the input file latout.dat of a later layer",
       30,
       true},
      {"monitor_onto_a_sigma_file_named_in_an_include",
       {{"kalndr.in", "io_path { input = in }\n" + bend + pair +
                          "monitor { name = in/sig.dat format = fmt1 }\n#file { name = f.inc }\n"},
        {"in/f.inc", "forces { type = projected sigma_long = file sigma_file = sig.dat }\n"},
        {"in/sig.dat", "0 1e-4 1e-4 1e-4\n1 1e-4 1e-4 1e-4\n"}},
       1,
       "is the input file in/sig.dat of a later layer"},
      // A file the run has written and closed is read as any input: the
      // lattice listing is no time grid.
      {"time_grid_that_is_the_lattice_table",
       {{"kalndr.in", bend + pair + "track_step { time_grid_file = latout.dat }\n"}},
       1,
       "error in time_grid_file: no number in line 1 of latout.dat"},
      // A monitor's bunch file is read back by a later particles layer as
      // the bunch it holds, also where a file of that name was there before
      // the run.
      {"monitor_file_read_back_as_the_bunch",
       {{"kalndr.in", bend + pair + read_back}},
       0,
       "monitor=again.dat",
       30,
       false,
       read_back_is_the_bunch},
      {"monitor_file_of_an_earlier_run_read_back",
       {{"kalndr.in", bend + pair + read_back}},
       0,
       "monitor=again.dat",
       30,
       false,
       read_back_is_the_bunch,
       stale_monitor_file},
      // Inputs that are no readable files are named as what they are.
      {"directory_as_an_include",
       {{"kalndr.in", "#file { name = sub }\nexit\n"}, {"sub/.keep", ""}},
       1,
       "cannot open input file: sub is a directory"},
      {"unreadable_include",
       {{"kalndr.in", "#file { name = b.inc }\nexit\n"}, {"b.inc", "exit\n"}},
       1,
       "cannot open input file: b.inc cannot be read",
       30,
       false,
       nullptr,
       unreadable_include,
       true},
      // A green monitor whose file cannot be made ends the run naming it,
      // and the banner closes the run.
      {"green_monitor_file_cannot_be_made",
       {{"kalndr.in", bend + pair +
                          "online_monitor { name = nodir/g.dat type = green start_time_c0 = 0 end_time_c0 = 1\n"
                          "  time_step_c0 = 0.5 }\ntracker { end_time_c0 = 1 }\n"}},
       1,
       "error in execution of monitor" + std::string(43, ' ') + "\n cannot open output file: nodir/g_0001.dat" +
           std::string(31, ' ') + "\n -----",
       30,
       true},
      // Work is bounded by the bunch and the mesh: a bend of 1 um among
      // the boundaries costs the mesh set-up no more than any other, and
      // what no mesh or grid can hold is refused at once.
      {"bend_of_a_micron_through_the_mesh",
       {{"kalndr.in",
         "lattice { dipole { position { delta_s = 0.5 } properties { r = 10 } position { delta_s = 1e-6 } }\n"
         "  dipole { position { delta_s = 1 } } }\n"
         "particles { array = 0 0 0 0 0 0 0\n 0 0 0 5e8 0 0 -1e-12\n -1e-4 0 0 0 0 0 -1e-12 }\n"
         "forces { type = csr_g_to_p sigma_long = 1e-4 }\ntrack_step { precondition = no }\n"
         "tracker { end_time_c0 = 1 }\n"}},
       0,
       "integrated step error=",
       3},
      {"sub_bunch_longer_than_the_lattice",
       {{"kalndr.in", bend + pair + "forces { type = csr_g_to_p sigma_long = 1e9 }\ntrack_step { precondition = no }\n"
                                    "tracker { end_time_c0 = 1 }\n"}},
       1,
       "error in frcsub: sub-bunch length 1.000E+09 m exceeds the lattice, 1.500E+00 m",
       90,
       true},
      {"particle_far_across_the_path_of_a_mesh_method",
       {{"kalndr.in", bend + "particles { array = 0 0 0 0 0 0 0\n 0 0 0 5e8 0 0 -1e-12\n -1e-4 0 0 0 0 0 -1e-12\n"
                             " 0 -1e9 0 0 0 0 -1e-12 }\n"
                             "forces { type = csr_g_to_p sigma_long = 1e-4 }\ntrack_step { precondition = no }\n"
                             "tracker { end_time_c0 = 1 }\n"}},
       1,
       "array size 'maxgre' not sufficient",
       3},
      {"particle_far_along_the_path_of_the_projected_method",
       {{"kalndr.in", bend + "particles { array = 0 0 0 0 0 0 0\n 0 0 0 5e8 0 0 -1e-12\n -1e9 0 0 0 0 0 -1e-12 }\n"
                             "forces { type = projected sigma_long = 1e-4 }\ntracker { end_time_c0 = 1 }\n"}},
       1,
       "nsam.gt.nsamax",
       3},
      // A particle 1e9 m across the path enters the bend already beyond its
      // exit line, which crosses its way 1e8 m ahead: it crosses where it
      // stands instead of being moved back 1e8 m of c*t (and tracked back
      // over them), and the projected grid then refuses the bunch's span.
      {"particle_far_across_the_path_of_the_projected_method",
       {{"kalndr.in", bend + "particles { array = 0 0 0 0 0 0 0\n 0 0 0 5e8 0 0 -1e-12\n -1e-4 0 0 0 0 0 -1e-12\n"
                             " 0 -1e9 0 0 0 0 -1e-12 }\n"
                             "forces { type = projected sigma_long = 1e-4 }\ntracker { end_time_c0 = 1 }\n"}},
       1,
       "nsam.gt.nsamax",
       3},
      // Sub-bunches of 1e-300 m give one particle a self-force beyond a
      // double in its first step: the run ends there, naming both.
      {"self_force_beyond_a_double",
       {{"kalndr.in", bend + "particles { array = 0 0 0 0 0 0 0\n 0 0 0 5e8 0 0 -1e-9 }\n"
                             "forces { type = projected sigma_long = 1e-300 }\ntracker { end_time_c0 = 1 }\n"}},
       1,
       "error in trkadv: the self-force of particle 1 is not finite",
       30,
       true},
  };
  for (const char* method : {"csr_g_to_p", "csr_p_to_m"})
    c.push_back({std::string("long_bends_") + method,
                 {{"kalndr.in", long_bends(method)}},
                 0,
                 "integrated step error=",
                 30,
                 true,
                 left_the_bends_at_their_exits});
  return c;
}

struct BuildRun {
  Case c;
  std::string build;  // "serial" or "mpi_np3"
};

void PrintTo(const BuildRun& r, std::ostream* os) { *os << r.c.name << " on " << r.build; }

std::vector<BuildRun> runs() {
  std::vector<BuildRun> r;
  for (const Case& c : cases()) {
    r.push_back({c, "serial"});
#ifdef KALINDOR_MPI_BIN
    if (c.parallel) r.push_back({c, "mpi_np3"});
#endif
  }
  return r;
}

e2e::Result run_build(const BuildRun& r, const fs::path& dir) {
#ifdef KALINDOR_MPI_BIN
  if (r.build != "serial") {
    std::vector<std::string> args;
    if (geteuid() == 0) args.push_back("--allow-run-as-root");
    for (const char* a : {"--oversubscribe", "-np", "3", KALINDOR_MPI_BIN}) args.push_back(a);
    return e2e::run(MPIRUN_OMPI, args, dir, {}, r.c.seconds);
  }
#endif
  return e2e::run(KALINDOR_SERIAL_BIN, {}, dir, {}, r.c.seconds);
}

class KalindorBadInput : public ::testing::TestWithParam<BuildRun> {};

TEST_P(KalindorBadInput, EndsWithItsStatusAndMessageAndLeavesTheInputs) {
  const BuildRun& r = GetParam();
  const Case& c = r.c;
  const fs::path dir = e2e::scratch_dir("kalindor_bad_input_" + c.name + "_" + r.build);
  if (c.as_user && geteuid() == 0) GTEST_SKIP() << "root reads every file";
  for (const auto& [name, text] : c.files) {
    fs::create_directories((dir / name).parent_path());
    e2e::write_file(dir / name, text);
  }
  if (c.prepare) c.prepare(dir);
  const e2e::Result res = run_build(r, dir);
  EXPECT_EQ(res.status, c.status) << res.output;
  EXPECT_NE(e2e::without_launcher_notes(res.output).find(c.fragment), std::string::npos) << res.output;
  for (const auto& [name, text] : c.files) EXPECT_EQ(e2e::read_file(dir / name), text) << name;
  if (c.check) c.check(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, KalindorBadInput, ::testing::ValuesIn(runs()),
                         [](const auto& info) { return info.param.c.name + "_" + info.param.build; });

}  // namespace
