#include "vorix/deck/record_count.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "fortio/files.h"
#include "fortio/format.h"
#include "fortio/unformatted.h"
#include "vorix/deck/particle_file.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/stop.h"
#include "vorix/core/units.h"

namespace vorix {
namespace {

// Every process counts the records of an input file and meets the same
// faults; the master reports them.

// The file named as what it is: not found, a directory, not readable.
[[noreturn]] void not_found(const std::string& name) {
  if (is_master())
    fortio::write(stdout, "(/,10X,'File ',A30,' ',A,/,10X,'Program stops',/)", name, fortio::open_fault(name, false));
  exit_prog();
}

[[noreturn]] void read_error(const std::string& name, int record, const std::string& reason) {
  if (is_master())
    fortio::write(stdout,
                  "(/,10X,'Error while reading file: ',A20,/,10X,'File ',A,', record ',I0,': ',A,/,"
                  "10X,'Program stops',/)",
                  name, name, record, reason);
  exit_prog();
}

// Lines holding anything but blanks: a list-directed read of one item per
// record skips blank lines and consumes the line on which it finds its item.
int count_text(std::FILE* f, const std::string& name) {
  int n = 0;
  int lines = 0;
  std::string line;
  for (;;) {
    const fortio::LineStatus s = fortio::read_line(f, line);
    if (s == fortio::LineStatus::end) return n;
    ++lines;
    if (s == fortio::LineStatus::too_long) read_error(name, lines, fortio::too_long_text());
    if (s == fortio::LineStatus::error) read_error(name, lines, "the line cannot be read");
    if (line.find_first_not_of(" \t\r\f\v") != std::string::npos) ++n;
  }
}

// Records of an unformatted file, each read as eight reals and two integers.
int count_unformatted(const std::string& name) {
  fortio::UnformattedReader r;
  if (!r.open(name)) not_found(name);
  std::array<double, 8> a{};
  std::array<std::int32_t, 2> ia{};
  int n = 0;
  for (;;) {
    const auto s = r.read(a, ia);
    if (s == fortio::UnformattedReader::Status::end) return n;
    if (s != fortio::UnformattedReader::Status::ok) read_error(name, n + 1, unformatted_failure(s));
    ++n;
  }
}

}  // namespace

void get_size(const std::string& name, int& n) {
  // Every file whose records are counted is read as an input of the pass.
  note_input(name);
  std::error_code ec;
  const bool exists = std::filesystem::exists(name, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    if (is_master())
      fortio::write(stdout, "(/,10X,'File ',A30,'doesn''t exist',/,10X,'Program stops',/)", name);
    not_found(name);
  }
  if (!exists || !fortio::input_fault(name).empty()) not_found(name);

  n = 0;
  if (fortio::looks_unformatted(name)) {
    n = count_unformatted(name);
    return;
  }
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) not_found(name);
  n = count_text(f, name);
  std::fclose(f);
}

}  // namespace vorix
