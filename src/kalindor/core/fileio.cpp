#include "kalindor/core/fileio.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "fortio/files.h"
#include "kalindor/core/cmpcom.h"
#include "kalindor/core/parser.h"

namespace kalindor {
namespace {

const std::string empty_name;

// The status of a failed system call as an I/O status (never 0).
int io_status() { return errno != 0 ? errno : 1; }

std::string trimmed(std::string_view s) {
  const auto e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

// The file of the list that path denotes, or nullptr.
const std::string* among(const std::vector<std::string>& files, const std::string& path) {
  for (const std::string& file : files)
    if (fortio::same_file(path, file)) return &file;
  return nullptr;
}

// What open_unit returns for a file it refused after naming why.
constexpr int refused = err_too_long + 1;

// The later input that path denotes, or nullptr; a monitor's bunch file
// (bunch) may be a later include, which reads it back.
const PlannedInput* planned_as(const std::string& path, bool bunch) {
  for (const PlannedInput& p : fiunits.planned)
    if (!(bunch && p.include) && fortio::same_file(path, p.path)) return &p;
  return nullptr;
}

// The file open for writing that path denotes, or nullptr.
const std::string* being_written(const std::string& path) {
  for (const UnitFile& uf : fiunits.unit)
    if (uf.output && uf.file && fortio::same_file(path, uf.path)) return &uf.path;
  return nullptr;
}

// Opens path on unit u; mode "r" for an existing input, "w" for an output.
// An output is never opened onto one of the run's inputs, nor an input read
// from a file the run is still writing: the run stops naming both before
// anything is truncated.  An input that cannot be read is refused with its
// fault in fiunits.fault.  bunch: see fiopou.
int open_unit(int u, const std::string& path, const char* mode, bool bunch = false) {
  const bool output = mode[0] != 'r';
  if (output) {
    if (const std::string* input = among(fiunits.inputs, path)) {
      fimsg("error in file io: the output file " + path);
      fimsg("is the input file " + *input);
      return refused;
    }
    // An input that a later layer reads is never truncated before it is
    // read; an output of that name that does not exist yet is made, and the
    // later read then stops naming both while it is open.
    std::error_code ec;
    if (const PlannedInput* later = planned_as(path, bunch); later && std::filesystem::exists(path, ec)) {
      fimsg("error in file io: the output file " + path);
      fimsg("is the input file " + later->path + " of a later layer");
      return refused;
    }
  } else {
    fiunits.fault = fortio::input_fault(path);
    if (!fiunits.fault.empty()) return 1;
    if (const std::string* written = being_written(path)) {
      fimsg("error in file io: the input file " + path);
      fimsg("is the output file " + *written);
      return refused;
    }
  }
  UnitFile& uf = fiunits.unit[static_cast<std::size_t>(u)];
  uf.file.reset();
  uf.path = path;
  uf.records = 0;
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (!f) {
    if (!output) fiunits.fault = "cannot be read";
    return io_status();
  }
  uf.file.reset(f);
  uf.output = output;
  if (!output && among(fiunits.inputs, path) == nullptr) fiunits.inputs.push_back(path);
  return 0;
}

// Closes unit u; a unit with no file open closes successfully.
int close_unit(int u) {
  UnitFile& uf = fiunits.unit[static_cast<std::size_t>(u)];
  std::FILE* f = uf.file.release();
  uf.records = 0;
  if (!f) return 0;
  errno = 0;
  return std::fclose(f) == 0 ? 0 : io_status();
}

// The line after an input open that failed: the file and what is wrong with
// it (nothing more for a missing file); none when the open named its refusal.
void report_missing_input(const std::string& path, int status) {
  if (status == refused) return;
  const std::string& fault = fiunits.fault;
  fimsg("cannot open input file: " + path + (fault.empty() || fault == "not found" ? "" : " " + fault));
}

int free_data_unit() {
  for (int u = unit_data_first; u <= unit_data_last; ++u)
    if (!ficom.busy[static_cast<std::size_t>(u)]) return u;
  return 0;
}

}  // namespace

std::string fipath(std::string_view dir, std::string_view name) {
  const std::string n = trimmed(name);
  if (txteq(dir, "undefined")) return n;
  std::string_view d = dir.substr(0, dir.find(' '));
  return std::string(d) + "/" + n;
}

namespace {

// Notes in fiunits.planned the input files that the layers of the input
// will read (includes, sigma, wake and time-grid files), from a scan of path
// and its includes made before any layer runs, each under the input
// directory of "io_path" as it stands where the file is named.  The scan
// ends at "exit" and at a file's "#eof".  Only regular files are scanned, so
// a pipe given as an input is left for the run to read once.
void plan_inputs(const std::string& path, std::string& indir, int depth, bool& ended) {
  std::error_code ec;
  if (depth > 9 || !std::filesystem::is_regular_file(path, ec)) return;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return;
  constexpr std::string_view specials = "(){}[]=";
  constexpr std::string_view word_end = "(){}[]= ,;";
  constexpr std::string_view separators = " ,;";
  std::vector<std::string> last;  // the last six tokens of the file
  bool file_ended = false;
  std::string line;
  for (int c = 0; !ended && !file_ended && c != EOF;) {
    line.clear();
    while ((c = std::fgetc(f)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (std::size_t i = 0; !ended && !file_ended;) {
      i = line.find_first_not_of(separators, i);
      if (i == std::string::npos || line[i] == '!') break;  // a comment runs to the end of the line
      std::size_t e = specials.find(line[i]) != std::string_view::npos ? i + 1 : line.find_first_of(word_end, i);
      if (e == std::string::npos) e = line.size();
      last.push_back(line.substr(i, e - i));
      i = e;
      if (last.size() > 6) last.erase(last.begin());
      const std::size_t n = last.size();
      const std::string& w = last[n - 1];
      const bool value = n >= 2 && last[n - 2] == "=";
      if (!value && (w == "exit" || w == "#eof")) {
        ended = w == "exit";
        file_ended = true;
      } else if (value && n >= 3) {
        const std::string& key = last[n - 3];
        if (key == "input")
          indir = w;
        else if (key == "sigma_file" || key == "wake_file" || key == "time_grid_file")
          fiunits.planned.push_back({fipath(indir, w), false});
      } else if (n == 6 && last[0] == "#file" && last[1] == "{" && last[2] == "name" && last[3] == "=" && w == "}") {
        const std::string name = fipath(indir, last[4]);
        fiunits.planned.push_back({name, true});
        plan_inputs(name, indir, depth + 1, ended);
      }
    }
  }
  std::fclose(f);
}

}  // namespace

void fiinit(std::string_view name, int length, int& error) {
  // One program run calls this once; files left open by an earlier call
  // (only tests make one) are closed with the rest of the table.
  fiunits = Fiunit{};
  ficom = Ficom{};
  const std::string path = trimmed(name.substr(0, static_cast<std::size_t>(length)));
  error = open_unit(unit_main, path, "r");
  if (error != 0) {
    fimsg("error in fiinit");
    report_missing_input(path, error);
    return;
  }
  std::string indir = ficom.indir;
  bool ended = false;
  plan_inputs(path, indir, 0, ended);
}

void fiunit(int& unit, int& error) {
  unit = ficom.iunit;
  error = 0;
}

void fiio1(std::string_view name, std::string& card, int& position, int& length, int& error) {
  if (txteq(name, "*** initialize ***")) {
    card.assign(maxcrd, ' ');
    position = 1;
    length = 0;
    return;
  }
  if (ficom.iunit > 18) {
    error = 1;
    fimsg("error in fiio1: too many files");
    return;
  }
  const auto u = static_cast<std::size_t>(ficom.iunit);
  ficom.card[u] = card;
  ficom.ipos[u] = position;
  ficom.ilen[u] = length;
  ficom.iunit += 1;
  card.assign(maxcrd, ' ');
  position = 1;
  length = 0;
  const std::string path = fipath(ficom.indir, name);
  error = open_unit(ficom.iunit, path, "r");
  if (error != 0) {
    fimsg("error in fiio1: cannot open file");
    report_missing_input(path, error);
  }
}

void fiio2(std::string& card, int& position, int& length, int& error) {
  if (ficom.iunit < unit_main) {
    error = 1;
    fimsg("error in fiio2: no file to close");
    return;
  }
  error = close_unit(ficom.iunit);
  if (error != 0) {
    fimsg("error in fiio2: cannot close file");
    return;
  }
  ficom.iunit -= 1;
  if (ficom.iunit >= unit_main) {
    const auto u = static_cast<std::size_t>(ficom.iunit);
    card = ficom.card[u];
    position = ficom.ipos[u];
    length = ficom.ilen[u];
  } else {
    // The main input has ended: it reads on as the layer command "exit".
    card = "exit";
    card.resize(maxcrd, ' ');
    position = 1;
    length = 4;
  }
}

void fiexit(int& count) {
  count = 0;
  for (int u = ficom.iunit; u >= unit_main; --u) {
    if (close_unit(u) != 0) {
      count += 1;
      fimsg("error in fiexit");
    }
  }
  ficom.iunit = 9;
}

void fiopin(std::string_view name, int& unit, int& error) {
  const int u = free_data_unit();
  if (u == 0) {
    error = 1;
    return;
  }
  ficom.busy[static_cast<std::size_t>(u)] = true;
  unit = u;
  const std::string path = fipath(ficom.indir, name);
  error = open_unit(u, path, "r");
  if (error != 0) report_missing_input(path, error);
}

void fiopou(std::string_view name, int& unit, int& error, bool bunch) {
  const int u = free_data_unit();
  if (u == 0) {
    error = 1;
    return;
  }
  ficom.busy[static_cast<std::size_t>(u)] = true;
  unit = u;
  error = open_unit(u, fipath(ficom.outdir, name), "w", bunch);
}

void ficlos(int unit, int& error) {
  if (unit < unit_data_first || unit > unit_data_last || !ficom.busy[static_cast<std::size_t>(unit)]) {
    error = 1;
    return;
  }
  error = close_unit(unit);
  ficom.busy[static_cast<std::size_t>(unit)] = false;
}

void ficlin(int unit, int& error) { ficlos(unit, error); }

void iopath(int& error) {
  static const std::array<std::string, 3> names{"input", "output", "logfile"};
  static const std::array<int, 3> last{1, 2, 3};
  static const std::array<bool, 3> enabled{true, true, true};
  std::array<std::string, 3> values;
  std::array<int, 3> kinds{};
  std::array<bool, 3> given{};
  error = 0;
  assign(getcmd, getags, 3, names, last, 3, values, enabled, given, kinds, error);
  if (error == 0) {
    if (given[0]) ficom.indir = values[0];
    if (given[1]) ficom.outdir = values[1];
    if (given[2]) {
      if (ficom.logopn) {
        ficom.logopn = false;
        error = close_unit(unit_log);
      }
      if (error == 0) {
        error = open_unit(unit_log, fipath(ficom.outdir, values[2]), "w");
        if (error == 0)
          ficom.logopn = true;
        else
          keyerr("logfile", "cannot open the log file");
      }
    }
  }
  if (error != 0) fimsg("error in file io");
}

std::FILE* fifile(int unit) {
  if (unit < 0 || unit >= static_cast<int>(fiunits.unit.size())) return nullptr;
  return fiunits.unit[static_cast<std::size_t>(unit)].file.get();
}

const std::string& finame(int unit) {
  if (unit < 0 || unit >= static_cast<int>(fiunits.unit.size())) return empty_name;
  return fiunits.unit[static_cast<std::size_t>(unit)].path;
}

long firecs(int unit) {
  if (unit < 0 || unit >= static_cast<int>(fiunits.unit.size())) return 0;
  return fiunits.unit[static_cast<std::size_t>(unit)].records;
}

void firdln(int unit, std::string& line, int& error) { firdln(unit, line, error, fortio::max_line_length); }

void firdln(int unit, std::string& line, int& error, std::size_t keep) {
  line.clear();
  std::FILE* f = fifile(unit);
  if (!f) {
    // Nothing is open on the unit: it reads as an empty file.
    error = -1;
    return;
  }
  errno = 0;
  int c;
  bool any = false;
  std::size_t length = 0;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (++length > fortio::max_line_length || (line.size() == keep && c != ' ' && c != '\r')) {
      fiunits.unit[static_cast<std::size_t>(unit)].records += 1;
      error = err_too_long;
      return;
    }
    if (line.size() < keep) line.push_back(static_cast<char>(c));
  }
  if (std::ferror(f)) {
    error = io_status();
    std::clearerr(f);
    return;
  }
  if (!any) {
    error = -1;
    return;
  }
  fiunits.unit[static_cast<std::size_t>(unit)].records += 1;
  error = 0;
}

std::string fiwhere(int unit, std::string_view word) {
  std::string where;
  if (!word.empty()) where.append("'").append(fortio::shown_text(word)).append("' in ");
  return where.append("line ").append(std::to_string(firecs(unit))).append(" of file ").append(finame(unit));
}

bool finite_input(double v) { return std::isfinite(v) && std::fabs(v) <= 1e150; }

std::string not_finite(int unit, std::string_view word) {
  return fiwhere(unit, word) + " is not a finite number of at most 1e150 in magnitude";
}

InputPlace fiat(int unit, std::string_view word) {
  return {std::string(word), finame(unit), firecs(unit), false};
}

void finote(std::string_view what, const InputPlace& at) {
  if (finote_state.set) return;
  finote_state.set = true;
  finote_state.what = std::string(what);
  finote_state.at = at;
}

void fiforget() { finote_state = Finote{}; }

void fiplace(std::string_view layer, const InputPlace& fallback, std::string_view fallback_what) {
  const bool noted = finote_state.set;
  const InputPlace& at = noted ? finote_state.at : fallback;
  const std::string what(noted ? std::string_view(finote_state.what) : fallback_what);
  std::string line;
  if (at.file.empty())
    line = "at the end of the input";
  else if (at.at_end)
    line = "at the end of " + at.file;
  else
    line = "at line " + std::to_string(at.line) + " of " + at.file;
  line += ": " + what;
  if (!at.word.empty()) line += " \"" + fortio::shown_text(at.word) + "\"";
  if (!layer.empty()) line += " in layer \"" + fortio::shown_text(layer) + "\"";
  fimsg(line);
  fiforget();
}

void fimsg(std::string_view text, int n) {
  if (!cmpcom.master) return;
  std::string line(" ");
  line.append(text.substr(0, static_cast<std::size_t>(n)));
  if (static_cast<int>(line.size()) < n + 1) line.resize(static_cast<std::size_t>(n) + 1, ' ');
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  if (ficom.logopn) {
    if (std::FILE* log = fifile(unit_log)) {
      std::fwrite(line.data(), 1, line.size(), log);
      std::fflush(log);
    }
  }
}

void fimsg(std::string_view text) {
  fimsg(text, text.size() > 72 ? static_cast<int>(text.size()) : 72);
}

void fipaus(std::string_view text) {
  std::string line(" ");
  line.append(text);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  if (isatty(STDIN_FILENO)) {
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
  }
}

}  // namespace kalindor
