#include "vorix/run/driver.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "fortio/files.h"
#include "fortio/format.h"
#include "fortio/list_input.h"
#include "vorix/core/bunch.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/constants.h"
#include "vorix/core/contrl.h"
#include "vorix/core/fnames.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/names.h"
#include "vorix/core/scan.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/deck_reader.h"
#include "vorix/deck/particle_file.h"
#include "vorix/diag/emittance.h"
#include "vorix/diag/output_files.h"
#include "vorix/diag/statistics.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/screen.h"
#include "vorix/run/bunch_loop.h"
#include "vorix/run/phasing.h"
#include "vorix/core/random.h"
#include "vorix/run/reference.h"
#include "vorix/study/errors.h"
#include "vorix/study/scan.h"

namespace vorix {
namespace {

constexpr std::size_t fname_len = 80;    // input name from the command line or the prompt
constexpr std::size_t fnames_len = 150;  // base and deck name in fnames
constexpr int log_unit = 19;

// A write to the log failed; the run's exit status becomes 1.
bool log_write_failed = false;

// The third banner line: 39 characters, centred.
constexpr const char banner_line3[] = "      The Vorix developers, 2026       ";
static_assert(sizeof(banner_line3) - 1 == 39);

// The name blank-padded to at least n characters; a longer name is kept
// whole, never cut.
std::string padded(std::string s, std::size_t n) {
  if (s.size() < n) s.resize(n, ' ');
  return s;
}


// Date and time now: year, month, day, minutes from UTC, hour, minute,
// second, millisecond.
std::array<int, 8> date_and_time() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, static_cast<int>(tm.tm_gmtoff / 60),
          tm.tm_hour,        tm.tm_min,     tm.tm_sec,  static_cast<int>(ms)};
}

float cpu_time() { return static_cast<float>(std::clock()) / CLOCKS_PER_SEC; }

// The date layout of the closing lines: day.month.year and hour:minute.
std::string end_date(const std::array<int, 8>& d) {
  return fortio::format("(2X,I2,'.',I2,'.',I4,5X,I2,':',I2.2)", d[2], d[1], d[0], d[4], d[5]);
}

// One list-directed read of a text from standard input into the input name:
// the value ends at a blank, comma, slash or the end of the line unless it is
// quoted; empty lines are passed over; a null value or a slash leaves the name
// unchanged.  Returns false at the end of the input.
bool read_name(std::string& value) {
  fortio::ListReader reader(std::cin);
  std::string v = value;
  bool got = false;
  try {
    got = reader.read(v);
  } catch (const fortio::ReadError& e) {
    fortio::write(stdout, "(/,/,10X,'Error reading the project name: ',A,/,10X,'Program stops',/)",
                  fortio::shown_text(e.what()));
    exit_prog();
  }
  if (!got) return !reader.at_end();
  value = padded(v, fname_len);
  return true;
}

// Asks for a deck name after a deck was not found.  The master reads the
// answer and sends it to every process.
void ask_project_name(std::string& fname) {
  if (is_master()) {
    fortio::write_noadvance(stdout, "(5X,'Enter Project name: ')");
    if (!read_name(fname)) {
      fortio::write(stdout,
                    "(/,/,10X,'Error: end of standard input, no project name was given',/,"
                    "10X,'Program stops',/)");
      exit_prog();
    }
  }
  if (par_mode()) par_bcast_chr(fname);
}

// Finds the deck: sets base_name and deck_name of fnames, asking for a new
// name until a deck of that name exists.
void find_deck(std::string& fname) {
  for (;;) {
    std::string base, deck;
    deck_file_names(fname, base, deck);
    fnames.base_name = padded(base, fnames_len);
    fnames.deck_name = padded(deck, fnames_len);
    std::error_code ec;
    const bool exists = std::filesystem::exists(deck, ec);
    if (ec) {
      say("(/,10X,'Error: cannot tell whether the input file exists: ',A,/,10X,A,/,"
          "10X,'Program stops',/)",
          deck, ec.message());
      exit_prog();
    }
    const std::string why = exists ? fortio::input_fault(deck) : "not found";
    if (why.empty()) {
      say("(/,5X,'Parameter file is:  ',A50)", fnames.deck_name);
      return;
    }
    if (why == "not found")
      say("(/,5X,'Input not found:    ',A50)", fnames.deck_name);
    else
      say("(/,5X,'Input ',A,': ',A50)", why, fnames.deck_name);
    ask_project_name(fname);
  }
}

// The checks of a parallel run after every deck read.
void parallel_checks() {
  if (contrl.lclean_stack) {
    say("(/,5X,'lclean_stack is not supported in parallel mode',/,5X,'Program stops',/)");
    exit_prog();
  }
  if (bunch.debunch != 0) {
    say("(/,5X,'debunch is untested in parallel mode',/)");
    input.n_warn += 1;
  }
  bool secondary = false;
  for (long i = 1; i <= 500; ++i) secondary = secondary || c_aperture.se_d0(i) > 0;
  if (secondary) {
    say("(/,5X,'secondary emission is not yet supported in parallel mode',/,5X,'Program stops',/)");
    exit_prog();
  }
}

// One run of the bunch: particle file, output tables, phasing, reference
// particle, bunch tracking and its summary.
void scan_step() {
  read_phase_space(fnames.distribution);
  open_sav_file();
  if (contrl.auto_phase) phas_scan(0.0, two_pi, 10, 1);
  if (contrl.phase_scan) phas_scan(0.0, two_pi, 360, contrl.phase_mode);
  track_ref(zdump.zstop);
  if (contrl.track_all && !contrl.l_quit) {
    if (contrl.lspch) contrl.l_spch_on = true;
    // A tapered structure leaves the phase of every particle it is evaluated
    // for; the final phase is the reference particle's.
    const double phi_end = scan.phi_end;
    trackall();
    scan.phi_end = phi_end;
    say("(/,5X,'final checkpoint at               z = ',1P,G12.4,' m')", emitt.zmean(0));
    say("(5X,'total number of iteration steps:      ',I8)", input.n_step);
    if (checkpoints_limit_step(zdump.n_check, input.n_check_skip, input.n_step_chk)) {
      say("(/,5X,'WARNING:',' average step size might be limited by output parameter Zemit',/)");
      input.n_warn += 1;
    }
    say("(/,5X,70('*'),/)");
    emittance_monitor(false, 2);
    output_emit(false);
    statistics();
    end_run_division();
  }
  if (input.n_warn != 0) {
    say("(/,5X,'Tracking ended with ',I5,' warning(s)',/)", input.n_warn);
    input.n_warn = 0;
  }
}

}  // namespace

void write_seed_file() {
  int seed = 0;
  r_unif_out(seed);
  seed = static_cast<int>(static_cast<std::uint32_t>(seed) + 143568u);
  if (!is_master()) return;
  if (std::FILE* f = std::fopen("NORRAN", "w")) {
    fortio::write_list(f, seed);
    std::fclose(f);
  }
}

namespace {

// Runs the passes; returns 1 when a pass or one of its scan steps ended
// early (l_quit), else 0.  The tables are closed and the end lines printed
// either way.
int run_program(int argc, char** argv) {
  bool ended_early = false;
  contrl.l_random_used = false;
  std::string fname;
  start_prog(fname, argc, argv);
  if (par_mode()) par_barrier();
  fname = padded(fname, fname_len);
  find_deck(fname);

  input.i_pass = 1;
  for (;;) {
    contrl.l_log = true;
    contrl.l_mesh_warned = false;
    read_parameters();
    par_setup(grid.nrad, grid.nlong_in, contrl.lspch && !contrl.lspch3d && !contrl.lspch3dmg);
    if (par_mode()) parallel_checks();
    if (contrl.l_quit) {
      say("(/,5X,'Error in input data',/,5X,'Program stops',/)");
      exit_prog();
    }
    if (contrl.lscan) ini_scan();
    for (;;) {
      scan_step();
      ended_early = ended_early || contrl.l_quit;
      if (!contrl.lscan) break;
      set_scan();
      contrl.l_quit = false;
      if (!contrl.lscan) break;
    }
    clos_sav_file();
    ended_early = ended_early || contrl.l_quit;
    if (contrl.l_quit) say("(/,15X,'ATTENTION: PROGRAM IS QUITTING  EARLY !',/)");
    if (contrl.errors) out_error();
    ended_early = ended_early || contrl.l_quit;
    input.i_pass += 1;
    if (!contrl.l_loop || input.n_loop < input.i_pass) break;
    say("(/,5X,'Loop number ',I3,' from',I3,/)", input.i_pass, input.n_loop);
  }

  if (contrl.errors) close_error();
  ended_early = ended_early || contrl.l_quit;
  if (contrl.l_random_used) write_seed_file();
  end_prog();
  return ended_early ? 1 : 0;
}

}  // namespace

void deck_file_names(const std::string& fname_in, std::string& base_name, std::string& deck_name) {
  // At least one blank ends the name, so that a name that fills its field
  // is used whole.
  const std::string fname = padded(fname_in + ' ', fname_len);
  // Positions below count from 1, as in the name rules.
  const std::size_t blank = fname.find(' ');
  long p = blank == std::string::npos ? 0 : static_cast<long>(blank) + 1;
  long l = p - 1;
  auto ch = [&](long pos) { return fname[static_cast<std::size_t>(pos - 1)]; };
  if (l > 2) {
    if (fname.compare(static_cast<std::size_t>(l - 3), 3, ".in") == 0) {
      l -= 3;
      if (l > 2 && ch(l) == '.') l -= 1;
    } else if (ch(l) == '.') {
      l -= 1;
    }
  }
  if (l < 1) l = 0;
  base_name = fname.substr(0, static_cast<std::size_t>(l));
  deck_name = base_name + ".in";
}

bool checkpoints_limit_step(int n_check, int n_check_skip, int n_step_chk) {
  return static_cast<float>(n_check - n_check_skip) >= 0.75f * static_cast<float>(n_step_chk);
}

std::string elapsed_time_text(float dt) {
  const int h = static_cast<int>(dt / 3600);
  const float r = dt - 3600 * h;
  const int m = static_cast<int>(r / 60);
  const float s = r - 60 * m;
  std::string text;
  if (h != 0) text += trimmed(fortio::format("(I7)", h)) + " h";
  if (m != 0) text += trimmed(fortio::format("(I3)", m)) + " min";
  text += trimmed(fortio::format("(F6.2)", s)) + " sec";
  return text;
}

void start_prog(std::string& name, int argc, const char* const* argv) {
  time.cpu_start = cpu_time();
  time.date_values = date_and_time();
  const auto& d = time.date_values;
  say("(1X,74('-'))");
  say("(/,15X,'Vorix - A space charge tracking algorithm ',/,"
      "15X,'              Version 3.2              ',/,15X,A)",
      par_mode() ? par_build_record() : std::string(banner_line3));
  say("(25X,I2,'.',I2,'.',I4,2X,I2,':',I2)", d[2], d[1], d[0], d[4], d[5]);
  if (argc < 2) {
    say("(/,5X,'program was called with no arguments,',/,5X,'try to open file:   rader.in')");
    name = "rader";
    return;
  }
  name = argv[1];
}

void end_prog() {
  std::FILE* log = contrl.l_log ? unit_file(19) : nullptr;
  if (log && is_master())
    fortio::write(log, "(/,5X,'execution started: ',A)", end_date(time.date_values));
  const float dt = cpu_time() - time.cpu_start;
  time.date_values = date_and_time();
  const std::string elapsed = elapsed_time_text(dt);
  say("(/,5X,'finished simulation',A)", end_date(time.date_values));
  say("(5X,'execution time:',A35,/,5X,'Goodbye.',/,1X,74('-'))", elapsed);
  if (log) {
    if (is_master()) {
      fortio::write(log, "(5X,'execution finished:',A)", end_date(time.date_values));
      fortio::write(log, "(5X,'execution time:',A35)", elapsed);
    }
    if (!close_unit(log_unit)) log_write_failed = true;
  }
}

namespace {

constexpr std::string_view usage_text =
    " [DECK]\n"
    "  Tracks the bunch of the particle file named in the deck DECK.in through the\n"
    "  beam line the deck describes (namelist groups &NEWRUN, &OUTPUT, &CHARGE,\n"
    "  &CAVITY, &SOLENOID, ...).  Without DECK it reads rader.in; a missing deck\n"
    "  is asked for on standard input.  Input files are named relative to the\n"
    "  working directory.\n"
    "  Writes to the working directory: the tables DECK.Xemit.001, DECK.Yemit.001,\n"
    "  DECK.Zemit.001, ..., phase-space snapshots DECK.<code>.001 and the log\n"
    "  DECK.Log.001 (001 is the run number); messages go to standard output.\n"
    "  Parallel builds: mpirun -n 4 vorix_mpi DECK (MPICH), vorix_ompi (Open MPI).\n"
    "  Exit status 0 after a full run, 1 after an error or an early end.\n"
    "  Documentation: docs/vorix-deck.md (keywords), docs/particle-file.md,\n"
    "  docs/vorix-output.md and docs/traps.md of the source tree; a worked\n"
    "  photo-injector is in examples/gun/.\n"
    "  -h, --help   print this text and exit\n";

}  // namespace

int main_program(int argc, char** argv) {
  fortio::line_buffer_stdout();
  if (fortio::help_asked(argc, argv)) return fortio::print_usage(argv[0], "vorix", usage_text);
  log_write_failed = false;
  int status = 0;
  int early_status = 0;
  try {
    par_start(argc, argv);
    early_status = run_program(argc, argv);
  } catch (const ProgramStop& stop) {
    status = stop.status;
  } catch (const std::bad_alloc&) {
    // An array the input asks for does not fit in memory.  The run ends
    // like any fatal stop: what was printed so far is kept, status 1.
    std::fflush(stdout);
    std::fputs("vorix: out of memory: an array of the size the input asks for cannot be allocated\n",
               stderr);
    status = 1;
  }
  if (std::FILE* log = unit_file(log_unit); log != nullptr && !fortio::writes_ok(log))
    log_write_failed = true;
  close_all_units();
  if (log_write_failed) {
    fortio::report_write_failure("vorix", "error writing the log file " + trimmed(fnames.log_name));
    early_status = 1;
  }
  if (!fortio::writes_ok(stdout)) {
    fortio::report_write_failure("vorix", "error writing standard output");
    early_status = 1;
  }
  if (status == 0) {
    // A run that ended early has closed its tables like a full one; only its
    // exit status tells a batch system that a result is missing.
    par_end();
    return early_status;
  } else {
    // As a rule every process meets the same error and only the master
    // prints it.  The first abort ends the whole job, so a process other
    // than the master waits a moment: the master's report gets out first,
    // and its own abort ends this process at once.
    if (par_mode() && not_master()) std::this_thread::sleep_for(std::chrono::seconds(2));
    // The launcher forwards the master's output through a pipe of its own;
    // the abort can kill the job before that pipe is drained, so the master
    // too gives its last lines a moment to get out.
    if (par_mode() && is_master()) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    par_abort(status);
  }
  return status;
}

}  // namespace vorix
