#include "kalindor/driver/kalndr.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "fortio/files.h"
#include "fortio/format.h"
#include "kalindor/comm/comm.h"
#include "kalindor/core/fileio.h"
#include "kalindor/driver/bunch.h"
#include "kalindor/motion/geometry.h"
#include "kalindor/driver/lattice.h"
#include "kalindor/driver/monitor.h"
#include "kalindor/core/parser.h"
#include "kalindor/driver/particles.h"
#include "kalindor/driver/prototype.h"
#include "kalindor/driver/slave_loop.h"
#include "kalindor/driver/step_share.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/driver/tracker.h"
#include "kalindor/driver/trkstp.h"
#include "kalindor/fieldlib/fldlib.h"
#include "kalindor/forces/forces.h"
#include "kalindor/forces/gmesh.h"
#include "kalindor/forces/projected.h"

namespace kalindor {
namespace {

// How a reading phase ended.
enum class Phase { run, stop, failed };

void banner_line(const std::string& s) { fimsg(std::string_view(s).substr(0, 72)); }

// The lattice, the bunch or the force model changed: the stored Green's
// functions and the stored forces of the tracking step no longer apply.
void forget_forces() {
  grnini();
  frcinv();
}

// Reads layer commands until one ends the reading; a successfully read
// "tracker" layer asks for a run.
// The layer commands; a word of a body that is one of them suggests that the
// body's "}" is missing.
bool layer_command(const std::string& word) {
  for (const char* c : {"exit", "io_path", "lattice", "particles", "monitor", "online_monitor", "forces",
                        "track_step", "track_accuracy", "tracker"})
    if (word == c) return true;
  return false;
}

// After the messages of a failed layer: the line naming the word, the file
// and the line it is about.
void report_place(const std::string& layer) {
  if (!layer.empty() && finote_state.set && layer_command(finote_state.at.word) &&
      (finote_state.what == "unknown word" || finote_state.what == "unknown element"))
    finote_state.what = "a \"}\" is missing before the layer command";
  fiplace(layer, lastpl(), "last word read");
}

Phase layer_loop() {
  std::string word;
  int error = 0;
  for (;;) {
    inpnew();
    getcmd(word, error);
    if (error != 0) {
      report_place("");
      return Phase::failed;
    }
    if (word == "exit") {
      int count = 0;
      fiexit(count);
      int err = 0;
      onlclo(0, err);
      return count == 0 && err == 0 ? Phase::stop : Phase::failed;
    } else if (word == "io_path") {
      iopath(error);
    } else if (word == "lattice") {
      lattice(error);
      forget_forces();
    } else if (word == "particles") {
      particles(error);
      if (error == 0) {
        onlclo(0, error);
        forget_forces();
        stpcom.errsum = 0;
      }
    } else if (word == "monitor") {
      inila2(error);
      if (error == 0) monitor(error);
    } else if (word == "online_monitor") {
      onlmon(error);
    } else if (word == "forces") {
      force(error);
      forget_forces();
    } else if (word == "track_step") {
      track_step(error);
    } else if (word == "track_accuracy") {
      lyrskp(error);
    } else if (word == "tracker") {
      tracker(error);
      if (error == 0) return Phase::run;
    } else {
      fimsg("error in kalndr: unknown layer command");
      inperr("unknown layer command");
      report_place("");
      return Phase::failed;
    }
    if (error != 0) {
      report_place(word);
      return Phase::failed;
    }
  }
}

// The steps of one run; false when a step failed.
bool steps() {
  int error = 0;
  double ct = ptccom.ctptcl;
  bool first = true;
  bool cont = true;
  while (cont) {
    onlgrn(ct, error);
    if (error != 0) return false;
    double step_error = 0;
    trkadv(ct, step_error, error);
    if (error != 0) return false;
    stpcom.errsum += step_error;
    onlexe(error);
    if (error != 0) return false;
    stpnxt(ct, first, cont);
  }
  return true;
}

// The time loop of one run, after which the bunch is whole on the master
// for what follows; false when a step failed.
bool time_loop() {
  const bool ok = steps();
  step_share_gather();
  return ok;
}

}  // namespace

void banner() {
  const std::string rule(54, '-');
  banner_line(rule);
  banner_line("Kalindor");
  banner_line(older_release() ? "   rel1.2   0001                   from 06.02.06"
                              : "   rel1.2   0004                   from 02.10.12");
  banner_line(fortio::format("('   maxprt=',I8)", maxprt()));
  std::string line;
  int count = 0;
  fldver(line, 1, count);
  banner_line("   solver: " + line.substr(14));
  for (int i = 2; i <= count; ++i) {
    fldver(line, i, count);
    banner_line(std::string(11, ' ') + line);
  }
  prjver(line, 1, count);
  for (int i = 1; i <= count; ++i) {
    prjver(line, i, count);
    banner_line(std::string(11, ' ') + line);
  }
  banner_line(rule);
}

int kalndr() {
  bool master = false;
  int iproc = 0;
  int nproc = 0;
  cmpinf(master, iproc, nproc);

  int error = 0;
  fiinit("kalndr.in", 9, error);
  if (error == 0) parini(error);
  if (error == 0) latini(error);
  if (error == 0) ptcini(error);
  if (error == 0) trkini(error);
  if (error == 0) frcini(error);
  if (error == 0) onlini(error);
  if (error == 0) {
    grnini();
    banner();
  }
  bool failed = error != 0;

  for (;;) {
    const Phase phase = failed ? Phase::failed : layer_loop();
    if (phase == Phase::failed) failed = true;

    banner();
    std::string command = "stopp";
    if (phase == Phase::run) {
      inila2(error);
      if (error == 0) trkset(error);
      if (error == 0) onlchk(error);
      if (error == 0) {
        command = "tracker";
      } else {
        failed = true;
        report_place("tracker");
      }
    }
    sencmd(command);
    if (command == "stopp") return failed ? 1 : 0;

    tracker_census();
    if (!time_loop()) {
      // The run ends as the program does, framed by the banner.
      banner();
      sencmd("stopp");
      return 1;
    }
    fimsg(fortio::format("(A,1P,E22.14)", "integrated step error=", stpcom.errsum));
  }
}

namespace {

// Status 1 when a write to standard output or to the log failed, reported
// once on standard error; else status.
int with_write_checks(int status) {
  if (std::FILE* log = fifile(unit_log); log != nullptr && !fortio::writes_ok(log)) {
    fortio::report_write_failure("kalindor", "error writing the log file " + finame(unit_log));
    status = 1;
  }
  if (!fortio::writes_ok(stdout)) {
    fortio::report_write_failure("kalindor", "error writing standard output");
    status = 1;
  }
  return status;
}

}  // namespace

namespace {

constexpr std::string_view usage_text =
    "\n"
    "  Reads kalndr.in in the working directory: layers of the input language\n"
    "  (io_path, lattice, particles, forces, track_step, monitor, online_monitor,\n"
    "  tracker, exit) with include files (#file { name = f }); tracks the bunch\n"
    "  through the lattice under its CSR self-forces after every tracker layer.\n"
    "  Writes the monitor files, latout.dat and the log under the output\n"
    "  directory of io_path (else the working directory); messages go to\n"
    "  standard output.  An input error names the word, the file and the line.\n"
    "  Builds: kalindor_serial, kalindor_mpi (mpirun -n 4 kalindor_mpi),\n"
    "  kalindor_win32.exe (Windows console).\n"
    "  Exit status 0 after a run that ended without error, else 1.\n"
    "  Documentation: docs/kalindor-input.md of the source tree; a worked\n"
    "  chicane is in examples/chicane/.\n"
    "  -h, --help   print this text and exit\n";

}  // namespace

int main_program(int argc, char** argv) {
  fortio::line_buffer_stdout();
  if (fortio::help_asked(argc, argv)) return fortio::print_usage(argv[0], "kalindor_serial", usage_text);
  int status = 0;
  try {
    int error = 0;
    cmpbeg(argc, argv, error);
    if (error != 0) {
      cmpend();
      return 1;
    }
    cmphsk();
    if (cmpcom.master)
      status = kalndr();
    else
      slvlop();
    status = with_write_checks(status);
    // A run that failed on the master ends every process with its status.
    status = cmpsts(status);
    std::fflush(nullptr);
    cmpend();
  } catch (const ProgramStop& stop) {
    // A fault that stops the process at once ends the whole job.
    std::fflush(nullptr);
    cmpabt(stop.status);
    return stop.status;
  }
  return status;
}

}  // namespace kalindor
