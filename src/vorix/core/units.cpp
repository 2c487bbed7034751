/*
 * Keeps a map from unit numbers to open C streams, which the open, lookup, write and close
 * routines share. Output names pass through a comparison with the noted input names before fopen,
 * so inputs must be noted before outputs are opened. A unit without a map entry counts as closed.
 */
#include "vorix/core/names.h"
#include "vorix/core/units.h"

#include <map>

#include "fortio/files.h"
#include "fortio/format.h"
#include "vorix/core/stop.h"
#include "vorix/parallel/parallel.h"

namespace vorix {
namespace {
std::map<int, std::FILE*>& table() {
  static std::map<int, std::FILE*> t;
  return t;
}

}  // namespace

void note_input(const std::string& name) {
  const std::string n = trimmed(name);
  if (n.empty()) return;
  // Only the spelling is compared here, so "a.dat" and "./a.dat" are both kept.
  for (const std::string& known : run_inputs.names)
    if (known == n) return;
  run_inputs.names.push_back(n);
}

void check_output(const std::string& name_in) {
  const std::string name = trimmed(name_in);
  for (const std::string& input : run_inputs.names) {
    if (!fortio::same_file(name, input)) continue;
    if (is_master())
      fortio::write(stdout,
                    "(/,10X,'Error: the output file ',A,/,10X,'is the input file ',A,/,"
                    "10X,'Program stops',/)",
                    name, input);
    std::fflush(stdout);
    exit_prog();
  }
}

bool open_unit(int unit, const std::string& name, const char* mode) {
  close_unit(unit);
  std::FILE* f = std::fopen(name.c_str(), mode);
  if (!f) return false;
  table()[unit] = f;
  return true;
}

bool open_output(int unit, const std::string& name, const char* mode) {
  // Must come before the open, because mode "w" empties an existing file at once.
  check_output(name);
  return open_unit(unit, name, mode);
}

std::FILE* unit_file(int unit) {
  auto it = table().find(unit);
  return it == table().end() ? nullptr : it->second;
}

bool close_unit(int unit) {
  auto it = table().find(unit);
  if (it == table().end()) return true;
  // The write status is read first, since the stream is invalid after fclose.
  const bool ok = fortio::writes_ok(it->second);
  const bool closed = std::fclose(it->second) == 0;
  table().erase(it);
  return ok && closed;
}

void close_all_units() {
  for (auto& [u, f] : table()) std::fclose(f);
  table().clear();
}

bool write_table_row(int unit, const std::string& row) {
  std::FILE* f = unit_file(unit);
  if (f == nullptr) return true;
  const bool ok = std::fwrite(row.data(), 1, row.size(), f) == row.size() && std::fputc('\n', f) != EOF;
  // The flush stands first so that it runs even after a failed write; the stream's error indicator
  // persists, so an earlier error also gives false.
  return std::fflush(f) == 0 && ok && !std::ferror(f);
}

void stop_writing(std::string_view message, std::string_view file) {
  if (is_master()) {
    fortio::write(stdout, "(/10X,A/10X,A/10X,'Program stops'/)", message, trimmed(std::string(file)));
    std::fflush(stdout);
  }
  exit_prog();
}

}  // namespace vorix
