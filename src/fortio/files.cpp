#include "fortio/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdio.h>
#include <filesystem>
#include <system_error>

namespace fortio {

bool same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ea, eb;
  if (fs::exists(a, ea) && fs::exists(b, eb)) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
  }
  std::error_code e1, e2;
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, e1), e1);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, e2), e2);
  if (e1 || e2) return fs::absolute(a).lexically_normal() == fs::absolute(b).lexically_normal();
  return pa == pb;
}

std::string input_fault(const std::string& path) {
  struct stat st {};
  errno = 0;
  if (stat(path.c_str(), &st) != 0) return errno == EACCES ? "cannot be read" : "not found";
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (access(path.c_str(), R_OK) != 0) return "cannot be read";
  return {};
}

std::string open_fault(const std::string& path, bool opened) {
  std::string fault = input_fault(path);
  if (fault.empty() && !opened) fault = "cannot be read";
  return fault;
}

std::string too_long_text() {
  return "the line is longer than " + std::to_string(max_line_length) + " characters";
}

LineStatus read_line(std::istream& in, std::string& line) {
  line.clear();
  if (!in.good()) return LineStatus::end;
  // Chunks through istream::getline, which scans the stream's buffer for the
  // line end at once: a full chunk sets failbit and leaves the rest unread.
  char chunk[4096];
  bool any = false;
  for (;;) {
    in.getline(chunk, sizeof chunk);
    const auto n = static_cast<std::size_t>(in.gcount());
    any = any || n > 0;
    if (in.bad()) return LineStatus::error;
    const bool full = in.fail() && !in.eof() && n == sizeof chunk - 1;
    const bool ended = !in.fail() && !in.eof();  // the line end was taken (and counted in n)
    line.append(chunk, ended ? n - 1 : n);
    if (line.size() > max_line_length) {
      line.resize(max_line_length);
      return LineStatus::too_long;
    }
    if (full) {
      in.clear(in.rdstate() & ~std::ios::failbit);
      continue;
    }
    if (ended) return LineStatus::ok;
    // The end of the input: a last line without its line end, or nothing.
    if (any) in.clear(in.rdstate() & ~std::ios::failbit);
    return any ? LineStatus::ok : LineStatus::end;
  }
}

namespace {
#ifdef _WIN32
inline void lock_stream(std::FILE* f) { _lock_file(f); }
inline void unlock_stream(std::FILE* f) { _unlock_file(f); }
inline int getc_locked_already(std::FILE* f) { return _getc_nolock(f); }
#else
inline void lock_stream(std::FILE* f) { flockfile(f); }
inline void unlock_stream(std::FILE* f) { funlockfile(f); }
inline int getc_locked_already(std::FILE* f) { return getc_unlocked(f); }
#endif

LineStatus read_line_unlocked(std::FILE* f, std::string& line) {
  bool any = false;
  for (int c; (c = getc_locked_already(f)) != EOF;) {
    any = true;
    if (c == '\n') return LineStatus::ok;
    if (line.size() == max_line_length) return LineStatus::too_long;
    line.push_back(static_cast<char>(c));
  }
  if (std::ferror(f)) return LineStatus::error;
  return any ? LineStatus::ok : LineStatus::end;
}
}  // namespace

LineStatus read_line(std::FILE* f, std::string& line) {
  line.clear();
  // One lock of the stream for the whole line: in a process with several
  // threads (an MPI program's) a locked read of every character took more
  // time than the rest of counting a particle file.
  lock_stream(f);
  const LineStatus s = read_line_unlocked(f, line);
  unlock_stream(f);
  return s;
}

std::string shown_text(std::string_view text) {
  constexpr std::size_t width = 80;
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    std::string piece;
    if (c >= 0x20 && c < 0x7f) {
      piece.assign(1, ch);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      piece = {'\\', 'x', hex[c >> 4], hex[c & 15]};
    }
    if (out.size() + piece.size() > width) break;
    out += piece;
  }
  return out;
}

bool help_asked(int argc, const char* const* argv) {
  if (argc < 2 || argv[1] == nullptr) return false;
  const std::string_view a = argv[1];
  return a == "-h" || a == "--help";
}

int print_usage(const char* argv0, std::string_view fallback, std::string_view text) {
  std::string prog = argv0 != nullptr && *argv0 != '\0' ? argv0 : std::string(fallback);
  if (const auto slash = prog.find_last_of("/\\"); slash != std::string::npos) prog.erase(0, slash + 1);
  std::fputs(("usage: " + prog).c_str(), stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

void line_buffer_stdout() {
#ifdef _WIN32
  // The Windows C library buffers a "line-buffered" stream fully: there
  // every write goes out at once instead (the programs write whole lines).
  std::setvbuf(stdout, nullptr, _IONBF, 0);
#else
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
#endif
}

bool writes_ok(std::FILE* f) {
  const bool flushed = std::fflush(f) == 0;
  return flushed && !std::ferror(f);
}

void report_write_failure(std::string_view program, std::string_view what) {
  std::string line(program);
  line += ": ";
  line += what;
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

}  // namespace fortio
