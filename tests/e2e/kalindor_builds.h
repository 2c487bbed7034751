// The builds of the CSR tracker as the whole-program runs start them: the
// serial program, the MPI program under Open MPI's mpirun, and the 32-bit
// Windows console program kalindor_win32.exe under wine.  Each build states
// the banner lines that are its own (release, capacity, projected-solver
// date), so that the rest of what it prints can be compared with the serial
// build's.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace e2e {

// One message line as kalindor prints it: a blank, the 72-character buffer.
inline std::string kalindor_line(const std::string& text) {
  std::string s = " " + text;
  if (s.size() < 73) s.resize(73, ' ');
  return s + "\n";
}

// The text without the notes that Open MPI's mpirun frames in rules of 74
// "-" when a process ends with a status other than 0 (the program's own
// rules begin with a blank), and without the launcher's own error lines
// ("[host:pid] ... ORTE_ERROR_LOG: ..."), which it prints under load when it
// cannot show such a note; neither comes from the program.  The launcher reads the
// program's standard output and error apart, so such a note can also stand
// between two lines the program wrote one after the other.
inline std::string without_launcher_notes(const std::string& text) {
  const std::string rule(74, '-');
  std::string kept;
  bool inside = false;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (l == rule) {
      inside = !inside;
      continue;
    }
    if (!l.empty() && l[0] == '[' && l.find("ORTE_ERROR_LOG") != std::string::npos) continue;
    if (!inside) kept += l + "\n";
  }
  return kept;
}

// The banner lines in which the builds differ.
struct BannerLines {
  std::string release;    // "   rel1.2   0004 ..."
  std::string capacity;   // "   maxprt=  ..."
  std::string projected;  // "           rel1_projected ..."
};

inline BannerLines banner_lines(bool older_release, int maxprt) {
  const std::string n = std::to_string(maxprt);
  return {kalindor_line(older_release ? "   rel1.2   0001                   from 06.02.06"
                                      : "   rel1.2   0004                   from 02.10.12"),
          kalindor_line("   maxprt=" + std::string(8 - std::min<std::size_t>(8, n.size()), ' ') + n),
          kalindor_line(older_release ? "           rel1_projected           17.03.05"
                                      : "           rel1_projected           02.10.12")};
}

// A build and how to start it in a folder.  `ready` is empty when the build
// can run here, else why not; `skip` says that not running it was asked for.
struct KalindorBuild {
  std::string name;
  BannerLines banner;
  std::function<Result(const std::filesystem::path& dir)> run;
  std::string ready;
  bool skip = false;
  // Numbers of the cases that carry a tolerance of their own are compared to
  // the larger of the two where this is not 0; every other case, and every
  // case where this is 0, must give the same bytes.
  double tolerance = 0;
};

inline Result run_kalindor_serial(const std::filesystem::path& dir) {
  return run("/usr/bin/timeout", {"120", KALINDOR_SERIAL_BIN}, dir, {}, 150);
}

#ifdef KALINDOR_MPI_BIN
// mpirun of Open MPI under a timeout; as root it must be told that is meant.
inline Result run_kalindor_mpi(const std::filesystem::path& dir, int np) {
  std::vector<std::string> args{"120", MPIRUN_OMPI};
  if (geteuid() == 0) args.push_back("--allow-run-as-root");
  for (const std::string& a : {std::string("--oversubscribe"), std::string("-np"), std::to_string(np),
                               std::string(KALINDOR_MPI_BIN)})
    args.push_back(a);
  return run("/usr/bin/timeout", args, dir, {}, 150);
}
#endif

// wine with its own prefix in the build tree, so that the user's wine set-up
// is neither used nor changed: its home is a folder beside the prefix, for
// what wine writes there (menu entries, file types); without wine's debug
// channels, the installers of its .NET and HTML engines, or a display.
inline std::vector<EnvVar> wine_environment() {
  const std::string home = std::string(WINE_PREFIX_DIR) + "_home";
  return {{"WINEPREFIX", WINE_PREFIX_DIR},
          {"HOME", home},
          {"XDG_CONFIG_HOME", home + "/.config"},
          {"XDG_DATA_HOME", home + "/.local/share"},
          {"XDG_CACHE_HOME", home + "/.cache"},
          {"WINEDEBUG", "-all"},
          {"WINEDLLOVERRIDES", "mscoree,mshtml="},
          {"DISPLAY", ""}};
}

// Whether the runs under wine were switched off (NO_WINE=1 ./test.sh).
inline bool wine_switched_off() {
  const char* v = std::getenv("NO_WINE");
  return v != nullptr && *v != '\0' && std::string(v) != "0";
}

// Creates the wine prefix once; the first run under wine of a suite takes a
// lock, so that runs started in parallel do not create it at the same time.
// Returns an empty text on success, else what failed.
inline std::string ensure_wine_prefix() {
  namespace fs = std::filesystem;
  const fs::path prefix(WINE_PREFIX_DIR);
  const fs::path ready = prefix.string() + ".ready";
  if (fs::exists(ready)) return {};
  fs::create_directories(prefix.string() + "_home");
  const std::string lock_name = prefix.string() + ".lock";
  const int fd = open(lock_name.c_str(), O_CREAT | O_RDWR, 0644);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) return "cannot lock " + lock_name;
  std::string failed;
  if (!fs::exists(ready)) {
    fs::remove_all(prefix);  // left half-made by an interrupted run
    fs::remove_all(prefix.string() + "_home");
    fs::create_directories(prefix.string() + "_home");
    const Result boot = run(WINE_BIN, {"wineboot", "--init"}, prefix.parent_path(), {}, 240,
                            wine_environment());
    if (boot.status != 0) {
      failed = "wineboot --init ended with status " + std::to_string(boot.status) + ":\n" + boot.output;
    } else {
      // wineserver writes the new prefix's registry when it ends.
      run(WINESERVER_BIN, {"-w"}, prefix.parent_path(), {}, 60, wine_environment());
      write_file(ready, "");
    }
  }
  flock(fd, LOCK_UN);
  close(fd);
  return failed;
}

inline Result run_kalindor_win32(const std::filesystem::path& dir) {
  if (const std::string failed = ensure_wine_prefix(); !failed.empty()) return {-1, failed};
  return run("/usr/bin/timeout", {"120", WINE_BIN, KALINDOR_WIN32_EXE}, dir, {}, 150, wine_environment());
}

// Why kalindor_win32.exe cannot run under wine here (empty when it can).
inline std::string win32_not_ready() {
  if (!std::filesystem::exists(KALINDOR_WIN32_EXE))
    return std::string(KALINDOR_WIN32_EXE) + " was not built: the cross compiler "
           "i686-w64-mingw32-g++-posix (package g++-mingw-w64-i686) is missing";
  if (!std::filesystem::exists(WINE_BIN))
    return "wine was not found: install wine and wine32:i386 (./test.sh does), or set NO_WINE=1";
  return {};
}

// Every build of the CSR tracker that this machine has, the serial build
// first: it is the reference the others are compared with.
inline std::vector<KalindorBuild> kalindor_builds() {
  std::vector<KalindorBuild> b;
  b.push_back({"serial", banner_lines(false, 2001000), run_kalindor_serial, {}, false, 0});
#ifdef KALINDOR_MPI_BIN
  for (int np : {1, 3})
    b.push_back({"mpi_np" + std::to_string(np), banner_lines(false, 300000),
                 [np](const std::filesystem::path& d) { return run_kalindor_mpi(d, np); }, {}, false, 0});
#endif
  // The tracker takes its sines, cosines, arc tangents, exponentials,
  // logarithms, powers and cube roots of its own (the Windows C library's
  // differ from glibc's in the last bit of some values in a thousand), so the
  // console build gives the same bytes in every case.
  b.push_back({"win32", banner_lines(true, 300000), run_kalindor_win32, win32_not_ready(),
               wine_switched_off(), 0});
  return b;
}

}  // namespace e2e
