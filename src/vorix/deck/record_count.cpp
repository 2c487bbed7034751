#include "vorix/deck/record_count.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "fortio/format.h"
#include "vorix/deck/particle_file.h"
#include "vorix/core/state.h"

namespace vorix {
namespace {

[[noreturn]] void not_found(const std::string& name) {
  fortio::write(stdout, "(/,10X,'File ',A30,' not found',/,10X,'Program stops',/)", name);
  throw ProgramStop{1};
}

[[noreturn]] void read_error(const std::string& name) {
  fortio::write(stdout, "(/,10X,'Error while reading file: ',A20,/,10X,'Program stops',/)", name);
  throw ProgramStop{1};
}

// Lines holding anything but blanks: a list-directed read of one item per
// record skips blank lines and consumes the line on which it finds its item.
int count_text(std::FILE* f) {
  int n = 0;
  bool item = false;
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == '\n') {
      if (item) ++n;
      item = false;
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\f' && c != '\v') {
      item = true;
    }
  }
  if (item) ++n;  // a last line without its line end
  return n;
}

bool read_len(std::FILE* f, std::int32_t& len, std::size_t& got) {
  unsigned char b[4];
  got = std::fread(b, 1, 4, f);
  if (got != 4) return false;
  len = static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                  std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24);
  return true;
}

// Records of an unformatted file, each read as eight reals and two integers.
int count_unformatted(std::FILE* f, const std::string& name) {
  int n = 0;
  for (;;) {
    std::int32_t len = 0, tail = 0;
    std::size_t got = 0;
    if (!read_len(f, len, got)) {
      if (got != 0) read_error(name);
      return n;
    }
    if (len < 72 || std::fseek(f, len, SEEK_CUR) != 0 || !read_len(f, tail, got) || tail != len)
      read_error(name);
    ++n;
  }
}

}  // namespace

void get_size(const std::string& name, int& n) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(name, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    fortio::write(stdout, "(/,10X,'File ',A30,'doesn''t exist',/,10X,'Program stops',/)", name);
    not_found(name);
  }
  if (!exists || std::filesystem::is_directory(name, ec)) not_found(name);

  const bool unformatted = is_unformatted_file(name);
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) not_found(name);
  n = 0;
  try {
    n = unformatted ? count_unformatted(f, name) : count_text(f);
  } catch (...) {
    std::fclose(f);
    throw;
  }
  std::fclose(f);
}

}  // namespace vorix
