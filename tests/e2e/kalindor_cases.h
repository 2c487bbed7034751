// The whole-program cases of the CSR tracker.  Every build runs every case
// of this table (kalindor_builds_test.cpp): the serial build, the MPI build
// on one and on three processes and the Windows console build under wine,
// each giving the same exit status, the same screen lines and the same
// files as the serial build.  A case added here runs on all of them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kalindor_builds.h"
#include "run_program.h"

namespace e2e {

struct KalindorCase {
  std::string name;
  // Input files written into the case's folder before the run: the path
  // relative to the folder ("kalndr.in", "in/bunch.inc") and the text.
  std::vector<std::pair<std::string, std::string>> files;
  int status = 0;                     // the exit status every build ends with
  std::vector<std::string> messages;  // texts every build prints, as they stand in the output
  std::vector<std::string> outputs;   // files every build writes (paths relative to the folder)
  // Makes further inputs in the folder after the files are written (a vorix
  // run); nullptr when there is nothing to make.
  void (*prepare)(const std::filesystem::path& dir) = nullptr;
  // A build that states a tolerance of its own (one whose values may differ
  // in the last bits) compares this case's numbers to this relative
  // tolerance; 0: the same bytes.  Step errors are differences of two pushes
  // of the bunch, so a last-bit difference grows in them by their ratio to
  // the positions.
  double tolerance = 0;
};

// A bunch of two particles, 1 MeV/c along z, for the includes of the cases.
inline const std::string kalindor_bunch_inc =
    "particles { array = 0 0 0 0 0 0 0\n 0 0 0 1e6 0 0 1e-12\n 0 1e-3 0 0 1e3 0 1e-12 }\n";

// An input with every layer of the language, forces without a method.  The
// bunch comes from an include.
inline const std::string kalindor_every_layer =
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

// Two 5 GeV electrons on the path of a sector dipole (1 m drift, R = 10 m
// over 3 m, 2 m drift), the second with 1 % more momentum, and a third 1 mm
// behind them, whose distance keeps the steps clear of the arc limit of a
// bunch of no length (which rounding would decide), tracked without
// self-forces to the bend's exit and on to the screen, with phase monitors
// in fmt0 and fmt3 on the way.  (Relative fmt1 and fmt2 rows of such
// momenta are differences of 5e9 eV/c, and records of 7 digits may differ
// in their last between the builds' libraries: every_layer writes those.)
inline const std::string kalindor_sector_dipole =
    "io_path { logfile = run.log }\n"
    "lattice {\n"
    "  dipole { position { delta_s = 1 } properties { r = 10 } position { delta_s = 3 marker = bend_exit } }\n"
    "  dipole { position { delta_s = 2 marker = screen } }\n"
    "}\n"
    "particles { array = 0 0 0 0 0 0 0\n"
    "  0 0 0 5e9 0 0 -1e-12\n"
    "  0 0 0 5e7 0 0 -1e-12\n"
    "  -1e-3 0 0 0 0 0 -1e-12 }\n"
    "online_monitor { name = p2.dat particle = 2 format = fmt3 start_time_c0 = 0 end_time_c0 = 10\n"
    "  time_step_c0 = 0.5 }\n"
    "online_monitor { name = bunch.dat format = fmt0 start_time_c0 = 0 end_time_marker = bend_exit\n"
    "  end_time_shift_c0 = 1 time_step_c0 = 1 }\n"
    "tracker { end_time_marker = bend_exit }\n"
    "monitor { name = exit.dat format = fmt3 }\n"
    "monitor { name = exit0.dat format = fmt0 }\n"
    "tracker { end_time_marker = screen }\n"
    "monitor { name = screen.dat format = fmt3 }\n"
    "monitor { name = screen0.dat format = fmt0 }\n";

// Steady-state CSR of the projected method in a long dipole (1 m drift,
// R = 10 m over 3 m, 1 m drift): a bunch of 15 electrons of 500 MeV, 0.5 sigma
// apart along the path (sigma = 50 um) with Gaussian charges of 1 nC in all,
// sub-bunches of 0.1 times the rms length; the bunch is monitored every
// 0.5 m and at the bend's exit and the screen.
// One run through bends of R = 1 m of the turns given (rad), one after the
// other: for each a lattice of a 0.5 m drift and the bend, a bunch of the
// particle rows given (after the reference line) at c*t 0, the further
// layers given, a tracker to c*t 1 + turn (0.5 m beyond the bend's end) and
// the bunch then in fmt1 in "bend<i>.dat", i = 0, 1, ...
inline std::string kalindor_long_bends(const std::vector<double>& turns, const std::string& rows,
                                       const std::string& layers = "") {
  std::ostringstream in;
  in.precision(17);
  for (std::size_t i = 0; i < turns.size(); ++i) {
    in << "lattice { dipole { position { delta_s = 0.5 } properties { r = 1 } position { delta_s = " << turns[i]
       << " } } }\n"
       << "particles { array = 0 0 0 0 0 0 0\n" << rows << " }\n"
       << layers << "tracker { end_time_c0 = " << 1 + turns[i] << " }\n"
       << "monitor { name = bend" << i << ".dat format = fmt1 }\n";
  }
  return in.str();
}

inline std::string kalindor_projected_dipole() {
  std::ostringstream in;
  in << std::setprecision(12);
  in << "io_path { logfile = run.log }\n"
        "lattice {\n"
        "  dipole { position { delta_s = 1 } properties { r = 10 } position { delta_s = 3 marker = bend_exit } }\n"
        "  dipole { position { delta_s = 1 marker = screen } }\n"
        "}\n"
        "particles { array = 0 0 0 0 0 0 0\n";
  const double sigma = 50e-6;
  double weight[15], sum = 0;
  for (int i = 0; i < 15; ++i) sum += weight[i] = std::exp(-0.125 * (i - 7) * (i - 7));
  // The centre particle first; the others relative to it.
  const int order[15] = {7, 0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14};
  for (int i : order) {
    const double q = -1e-9 * weight[i] / sum;
    if (i == 7)
      in << "  0 0 0 5e8 0 0 " << q << "\n";
    else
      in << "  " << 0.5 * sigma * (i - 7) << " 0 0 0 0 0 " << q << "\n";
  }
  in << "}\n"
        "forces { type = projected sigma_long = relative relative_long = 0.1 }\n"
        "track_step { iterative = 1 }\n"
        "online_monitor { name = bunch.dat format = fmt3 start_time_c0 = 0 end_time_c0 = 6 time_step_c0 = 0.5 }\n"
        "tracker { end_time_marker = bend_exit }\n"
        "monitor { name = exit.dat format = fmt3 }\n"
        "tracker { end_time_marker = screen }\n"
        "monitor { name = screen.dat format = fmt3 }\n";
  return in.str();
}

// An input whose bunch is the vorix text snapshot drift.0050.001, included
// as it is, with a bend ahead of the bunch as its beam line.
inline const std::string kalindor_reads_vorix_snapshot =
    "io_path { logfile = kalindor.log }\n"
    "lattice { dipole { position { delta_s = 1 } properties { r = 2 } position { delta_s = 0.5 } } }\n"
    "particles { format = vorix\n"
    "  array =\n"
    "  #file { name = drift.0050.001 }\n"
    "}\n"
    "exit\n";

// The example beam line of vorix (a 0.5 m drift of ten electrons) with one
// text phase-space snapshot at its end, drift.0050.001, made in dir.
inline void vorix_drift_snapshot(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::string deck = read_file(fs::path(EXAMPLES_DIR) / "example.in");
  const std::string binary_off = "PhaseS=T";
  const auto p = deck.find(binary_off);
  ASSERT_NE(p, std::string::npos) << deck;
  deck.replace(p, binary_off.size(), "PhaseS=T, Binary=F");
  write_file(dir / "drift.in", deck);
  fs::copy_file(fs::path(EXAMPLES_DIR) / "example.ini", dir / "example.ini");
  const Result v = run(VORIX_BIN, {"drift"}, dir);
  ASSERT_EQ(v.status, 0) << v.output;
  ASSERT_TRUE(fs::exists(dir / "drift.0050.001")) << v.output;
}

inline std::vector<KalindorCase> kalindor_cases() {
  const auto with_bunch = [](const std::string& input) {
    return std::vector<std::pair<std::string, std::string>>{{"kalndr.in", input},
                                                            {"bunch.inc", kalindor_bunch_inc}};
  };
  const std::string bend = "lattice { dipole { position { delta_s = 1 } properties { r = 2 } } }\n";
  return {
      {"every_layer", with_bunch(kalindor_every_layer), 0,
       {"integrated step error=", kalindor_line("end of lattice definition")},
       {"run.log", "latout.dat", "m1.dat", "m2_0001.dat", "steps.dat"}},
      {"sector_dipole",
       {{"kalndr.in", kalindor_sector_dipole}},
       0,
       {" tracking to end_time =", "integrated step error="},
       {"run.log", "latout.dat", "p2.dat", "bunch_0001.dat", "bunch_0005.dat", "exit.dat",
        "exit0.dat", "screen.dat", "screen0.dat"}},
      {"projected_dipole",
       {{"kalndr.in", kalindor_projected_dipole()}},
       0,
       {" tracking to end_time =", "integrated step error="},
       {"run.log", "latout.dat", "bunch_0001.dat", "exit.dat", "screen.dat"}},
      // A force evaluation that fails ends the run, and every process of a
      // parallel build, with status 1: one particle has no rms length for a
      // relative sub-bunch length.
      {"failed_force_evaluation",
       {{"kalndr.in",
         "lattice { dipole { position { delta_s = 1 } properties { r = 10 } position { delta_s = 1 } } }\n"
         "particles { array = 0 0 0 0 0 0 0\n 0 0 0 5e9 0 0 -1e-12 }\n"
         "forces { type = projected sigma_long = relative relative_long = 0.1 }\n"
         "tracker { delta_time_c0 = 0.5 }\n"}},
       1,
       {kalindor_line("error in frcsub (sub-bunch dimensions)") + kalindor_line("error in forcei")},
       {}},
      {"two_trackers",
       with_bunch("#file { name = bunch.inc }\ntracker { delta_time_c0 = 0.1 }\n"
                  "track_accuracy { }\ntracker { delta_time_c0 = 0.1 }\n"),
       0,
       {"integrated step error="}, {}},
      // Input, output and log under the folders "io_path" names: the paths
      // are the folder, "/" and the name, on Windows too.
      {"io_path_folders",
       {{"kalndr.in",
         "io_path { input = in output = out logfile = run.log }\n"
         "lattice { quadrupole { position { delta_s = 1 } properties { strength = 2 } position { delta_s = 0.5 } } }\n"
         "#file { name = bunch.inc }\n"
         "exit\n"},
        {"in/bunch.inc", kalindor_bunch_inc},
        {"out/.keep", ""}},
       0,
       {kalindor_line("end of particles definition, npart =           2")},
       {"out/run.log", "out/latout.dat"}},
      // The bunch is a text snapshot that vorix wrote, read as it is.
      {"vorix_particles",
       {{"kalndr.in", kalindor_reads_vorix_snapshot}},
       0,
       {kalindor_line("end of particles definition, npart =          10")},
       {"kalindor.log", "latout.dat"},
       vorix_drift_snapshot},
      // Bad inputs: each ends with status 1 and names what is wrong.
      {"unknown_layer", with_bunch("#file { name = bunch.inc }\ntracker { delta_time_c0 = 0.1 }\nlatice { }\ntracker { }\n"), 1,
       {kalindor_line("error in kalndr: unknown layer command") + kalindor_line("at line 3 of kalndr.in: unknown layer command \"latice\"")},
       {}},
      // A byte that does not print is shown escaped in the line that names
      // the word; the line counts in the file that holds it.
      {"unknown_layer_in_an_include",
       {{"kalndr.in", "#file { name = b.inc }\n"}, {"b.inc", "\n" + kalindor_bunch_inc + "lat\x01ice { }\n"}},
       1,
       {kalindor_line("error in kalndr: unknown layer command") + kalindor_line("at line 5 of b.inc: unknown layer command \"lat\\x01ice\"")},
       {}},
      // Blanks beyond the 400 characters of a card are dropped as read.
      {"blanks_beyond_the_card", {{"kalndr.in", "exit" + std::string(2000, ' ') + "\r\n"}}, 0, {}, {}},
      {"capital_layer_word", with_bunch("Exit\n"), 1,
       {kalindor_line("error in kalndr: unknown layer command")}, {}},
      {"missing_include", with_bunch("#file { name = nothere }\n"), 1,
       {kalindor_line("cannot open input file: nothere")}, {}},
      {"unknown_global_command", with_bunch("#include { name = bunch.inc }\n"), 1,
       {kalindor_line("unknown global command")}, {}},
      {"open_block_at_the_end", with_bunch("track_accuracy { a\n"), 1, {kalindor_line("error in lyrass")}, {}},
      {"bad_io_path", with_bunch("io_path { log = x }\n"), 1, {kalindor_line("error in file io")}, {}},
      {"long_card", with_bunch("track_accuracy { }\n" + std::string(401, 'x') + "\n"), 1,
       {kalindor_line("io error in getcrd: card longer than 400 characters") +
        kalindor_line("in line 2 of file kalndr.in")},
       {}},
      // A first particle that moves across the beam line never meets the
      // first field boundary: the program stops at once, before the run.
      {"never_reaches",
       {{"kalndr.in",
         "lattice { quadrupole { position { delta_s = 1 marker = q1 } properties { strength = 2 }\n"
         " position { delta_s = 0.5 } } }\n"
         "particles { array = 0 0 0 0 0 0 0\n 0 0 0 0 1e6 0 1e-12\n 0 0 0 1e3 0 0 1e-12 }\n"
         "tracker { }\n"}},
       1,
       {" error in fbpts (1)\n particle        1 does not reach field boundary   1  q1\n"}, {}},
      // Two particles 1 m apart with sub-bunches of 1 um need a line-density
      // grid of millions of points: the first force evaluation fails and
      // the run ends.
      {"projected_grid_too_large",
       {{"kalndr.in",
         "lattice { dipole { position { delta_s = 0.5 } properties { r = 10 } position { delta_s = 1 } } }\n"
         "particles { array = 0 0 0 0 0 0 0\n 0 0 0 5e9 0 0 -1e-12\n -1 0 0 0 0 0 -1e-12 }\n"
         "forces { type = projected sigma_long = 1e-6 }\n"
         "tracker { end_time_c0 = 0.2 }\n"}},
       1,
       {kalindor_line("nsam.gt.nsamax") + kalindor_line("error in force1") + kalindor_line("error in forcei")},
       {}},
      // An output named like an input of the run stops the run, naming both;
      // the input keeps its text.
      {"log_onto_the_input", {{"kalndr.in", "io_path { logfile = kalndr.in }\nexit\n"}}, 1,
       {" is the input file kalndr.in"}, {}},
      {"log_onto_an_open_include",
       {{"kalndr.in", "#file { name = sub/inc }\nexit\n"}, {"sub/inc", "io_path { logfile = ./sub/../sub/inc }\n"}},
       1,
       {" is the input file sub/inc"},
       {}},
      {"lattice_table_onto_a_read_include",
       {{"kalndr.in", "#file { name = latout.dat }\n" + bend + "exit\n"}, {"latout.dat", kalindor_bunch_inc}},
       1,
       {" is the input file latout.dat"},
       {}},
      {"no_main_input", {}, 1,
       {kalindor_line("error in fiinit") + kalindor_line("cannot open input file: kalndr.in")}, {}},
  };
}

}  // namespace e2e
