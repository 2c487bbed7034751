#include "vorix/deck/particle_file.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "fortio/format.h"
#include "vorix/core/state.h"

namespace vorix {
namespace {

constexpr long payload_bytes = 8 * 8 + 2 * 4;  // eight reals and two integers

bool read_marker(std::FILE* f, std::int32_t& len, bool& partial) {
  unsigned char b[4];
  const std::size_t got = std::fread(b, 1, 4, f);
  partial = got > 0 && got < 4;
  if (got != 4) return false;
  len = static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                  std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24);
  return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// A real as a Fortran program writes it: "1.0D+00", "1.0E-05", "1.0-100",
// ".5", "+3".
bool parse_real(std::string_view tok, double& x) {
  std::string s(tok);
  for (std::size_t i = 1; i < s.size(); ++i) {
    char& c = s[i];
    if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') c = 'E';
  }
  // An exponent written without its letter: a sign after a digit or point.
  for (std::size_t i = 1; i < s.size(); ++i)
    if ((s[i] == '+' || s[i] == '-') && s[i - 1] != 'E' && s[i - 1] != 'e') {
      s.insert(i, 1, 'E');
      break;
    }
  if (s.empty() || s.find_first_of("0123456789") == std::string::npos) return false;
  for (char c : s)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' ||
          c == 'E' || c == 'e'))
      return false;
  char* end = nullptr;
  x = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size();
}

}  // namespace

bool is_unformatted_file(const std::string& name) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return false;
  bool ok = false;
  std::int32_t len = 0, tail = 0;
  bool partial = false;
  if (read_marker(f, len, partial) && len >= 0 && std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size >= 8 + static_cast<long>(len) && std::fseek(f, 4 + static_cast<long>(len), SEEK_SET) == 0)
      ok = read_marker(f, tail, partial) && tail == len;
  }
  std::fclose(f);
  return ok;
}

ParticleFileReader::ParticleFileReader(const std::string& name) : name_(name) {
  unformatted_ = is_unformatted_file(name);
  file_ = std::fopen(name.c_str(), "rb");
  if (!file_) {
    fortio::write(stdout, "(/,10X,'File ',A30,' not found',/,10X,'Program stops',/)", name);
    throw ProgramStop{1};
  }
}

ParticleFileReader::~ParticleFileReader() {
  if (file_) std::fclose(file_);
}

void ParticleFileReader::fail(const std::string& reason) const {
  std::string where = "File " + name_ + ", record " + std::to_string(record_);
  if (!unformatted_) where += " (line " + std::to_string(line_) + ")";
  fortio::write(stdout,
                "(/,10X,'Error reading input distribution',/,10X,A,/,10X,A,/,10X,'Program stops',/)",
                where, reason);
  throw ProgramStop{1};
}

bool ParticleFileReader::next(ParticleRecord& rec) {
  return unformatted_ ? next_unformatted(rec) : next_text(rec);
}

bool ParticleFileReader::next_unformatted(ParticleRecord& rec) {
  ++record_;
  std::int32_t len = 0;
  bool partial = false;
  if (!read_marker(file_, len, partial)) {
    if (partial) fail("the file ends inside the length word of the record");
    --record_;
    return false;
  }
  if (len < payload_bytes)
    fail("the record holds " + std::to_string(len) + " bytes, a particle needs 72");
  unsigned char buf[payload_bytes];
  if (std::fread(buf, 1, payload_bytes, file_) != static_cast<std::size_t>(payload_bytes) ||
      std::fseek(file_, static_cast<long>(len) - payload_bytes, SEEK_CUR) != 0)
    fail("the file ends inside the record");
  std::int32_t tail = 0;
  if (!read_marker(file_, tail, partial)) fail("the file ends inside the record");
  if (tail != len) fail("the length words before and after the record differ");
  for (int i = 0; i < 8; ++i) std::memcpy(&rec.r[i], buf + 8 * i, 8);
  std::int32_t iv[2];
  std::memcpy(iv, buf + 64, 8);
  rec.species = iv[0];
  rec.status = iv[1];
  return true;
}

bool ParticleFileReader::next_text(ParticleRecord& rec) {
  // List-directed read of ten items: values are separated by blanks, commas
  // or line ends, r*c repeats a value r times, a slash ends the read.  A read
  // that ends before its tenth value would leave items unset, so it is an
  // error here; a null value (two commas) likewise.
  ++record_;
  int n = 0;
  std::string text;
  bool after_value = false;  // a value was read since the last comma
  while (n < 10) {
    int c = 0;
    text.clear();
    for (;;) {
      c = std::fgetc(file_);
      if (c == EOF || c == '\n') break;
      text.push_back(static_cast<char>(c));
    }
    if (c == EOF && text.empty()) {
      if (n == 0) {
        --record_;
        return false;
      }
      fail("the file ends after item " + std::to_string(n) + " of 10");
    }
    ++line_;
    after_value = false;
    std::size_t p = 0;
    while (n < 10) {
      while (p < text.size() && is_blank(text[p])) ++p;
      if (p >= text.size()) break;
      const char ch = text[p];
      if (ch == ',') {
        if (!after_value) fail("item " + std::to_string(n + 1) + " is empty");
        after_value = false;
        ++p;
        continue;
      }
      if (ch == '/') fail("the record ends after item " + std::to_string(n) + " of 10");
      std::size_t e = p;
      while (e < text.size() && !is_blank(text[e]) && text[e] != ',' && text[e] != '/') ++e;
      std::string_view tok(text.data() + p, e - p);
      p = e;
      after_value = true;
      long repeat = 1;
      if (const auto star = tok.find('*'); star != std::string_view::npos) {
        const std::string_view count = tok.substr(0, star);
        repeat = 0;
        for (char d : count) {
          if (d < '0' || d > '9' || repeat > 10) {
            repeat = -1;
            break;
          }
          repeat = repeat * 10 + (d - '0');
        }
        if (repeat <= 0 || count.empty()) fail("item " + std::to_string(n + 1) + " is not a number: " + std::string(tok));
        tok = tok.substr(star + 1);
        if (tok.empty()) fail("item " + std::to_string(n + 1) + " is empty");
      }
      for (long r = 0; r < repeat && n < 10; ++r, ++n) {
        if (n < 8) {
          double x = 0;
          if (!parse_real(tok, x))
            fail("item " + std::to_string(n + 1) + " is not a number: " + std::string(tok));
          rec.r[n] = x;
        } else {
          long v = 0;
          bool ok = !tok.empty();
          std::size_t i = 0;
          bool neg = false;
          if (ok && (tok[0] == '+' || tok[0] == '-')) {
            neg = tok[0] == '-';
            i = 1;
            ok = tok.size() > 1;
          }
          for (; ok && i < tok.size(); ++i) {
            if (tok[i] < '0' || tok[i] > '9' || v > 2147483648L) {
              ok = false;
              break;
            }
            v = v * 10 + (tok[i] - '0');
          }
          if (neg) v = -v;
          if (!ok || v > 2147483647L || v < -2147483648L)
            fail("item " + std::to_string(n + 1) + " is not an integer: " + std::string(tok));
          (n == 8 ? rec.species : rec.status) = static_cast<int>(v);
        }
      }
    }
  }
  return true;
}

}  // namespace vorix
