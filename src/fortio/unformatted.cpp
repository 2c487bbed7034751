/*
 * Writes and reads length-framed binary records through C stdio. The writer puts the same marker
 * before and after the data and remembers any failure in ok_ until the next open. The reader
 * checks both markers and moves pos_ and nrec_ forward only after a whole record has passed, so
 * fail can name the record and seek back to its start. A separate probe applies the same framing
 * test to the first record of a file.
 */
#include "fortio/unformatted.h"

#include <limits>

namespace fortio {
namespace {

// Shifting fixes the byte order whatever the host uses: 300 is stored as 44, 1, 0, 0.
void put_len(unsigned char* p, uint32_t n) {
  p[0] = static_cast<unsigned char>(n);
  p[1] = static_cast<unsigned char>(n >> 8);
  p[2] = static_cast<unsigned char>(n >> 16);
  p[3] = static_cast<unsigned char>(n >> 24);
}

int32_t get_len(const unsigned char* p) {
  uint32_t u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  // A marker with its top bit set comes out negative, which the callers reject.
  return static_cast<int32_t>(u);
}

// Puts the position back where it was, so callers can go on reading from there. A failure gives
// -1.
long long file_size(std::FILE* f) {
  long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(f);
  if (std::fseek(f, here, SEEK_SET) != 0) return -1;
  return end;
}

}  // namespace

// ------------------------------------------------------------------ writer
bool UnformattedWriter::open(const std::string& path, bool append) {
  close();
  // Reset after close, so a failure on the previous file does not count against the new one.
  ok_ = true;
  f_ = std::fopen(path.c_str(), append ? "ab" : "wb");
  return f_ != nullptr;
}

bool UnformattedWriter::write_record(const void* data, size_t n) {
  if (!f_) return ok_ = false;
  if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return ok_ = false;
  unsigned char len[4];
  put_len(len, static_cast<uint32_t>(n));
  // The && chain stops at the first short write, so no trailing marker follows incomplete data. An
  // empty record is just two zero markers.
  bool good = std::fwrite(len, 1, 4, f_) == 4 && (n == 0 || std::fwrite(data, 1, n, f_) == n) &&
              std::fwrite(len, 1, 4, f_) == 4;
  if (!good) ok_ = false;
  return good;
}

bool UnformattedWriter::close() {
  if (f_) {
    // fclose flushes buffered data, so a write error may show up only here.
    if (std::fclose(f_) != 0) ok_ = false;
    f_ = nullptr;
  }
  return ok_;
}

// ------------------------------------------------------------------ reader
bool UnformattedReader::open(const std::string& path) {
  close();
  f_ = std::fopen(path.c_str(), "rb");
  if (!f_) return false;
  path_ = path;
  size_ = file_size(f_);
  pos_ = 0;
  nrec_ = 0;
  sticky_ = Status::ok;
  error_.clear();
  return true;
}

void UnformattedReader::close() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
}

UnformattedReader::Status UnformattedReader::fail(Status s, const char* what) {
  sticky_ = s;
  error_ = "unformatted file " + path_ + ", record " + std::to_string(nrec_ + 1) + ": " + what;
  if (f_) std::fseek(f_, static_cast<long>(pos_), SEEK_SET);
  return s;
}

UnformattedReader::Status UnformattedReader::read_record(std::vector<unsigned char>& bytes) {
  if (!f_) return fail(Status::io_error, "file not open");
  if (sticky_ != Status::ok) return sticky_;
  unsigned char len[4];
  size_t got = std::fread(len, 1, 4, f_);
  if (got == 0) {
    if (std::ferror(f_)) return fail(Status::io_error, "read error");
    // The end is not stored in sticky_, and error_ is left as it was.
    return Status::end;
  }
  if (got < 4) return fail(Status::truncated, "file ends inside the length marker");
  int32_t n = get_len(len);
  if (n < 0) return fail(Status::bad_marker, "negative record length");
  // The 8 is the two markers: at pos_ 0 a length of 100 needs a file of at least 108 bytes.
  // Testing before the resize keeps a damaged length from causing a huge allocation. With an
  // unknown size the short reads below catch truncation instead.
  if (size_ >= 0 && pos_ + 8 + static_cast<long long>(n) > size_)
    return fail(Status::truncated, "file ends inside the record");
  bytes.resize(static_cast<size_t>(n));
  if (n > 0 && std::fread(bytes.data(), 1, static_cast<size_t>(n), f_) != static_cast<size_t>(n))
    return fail(Status::truncated, "file ends inside the record");
  unsigned char tail[4];
  if (std::fread(tail, 1, 4, f_) != 4) return fail(Status::truncated, "file ends inside the record");
  if (get_len(tail) != n) return fail(Status::bad_marker, "trailing length marker differs");
  pos_ += 8 + static_cast<long long>(n);
  ++nrec_;
  return Status::ok;
}

bool looks_unformatted(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = false;
  unsigned char len[4], tail[4];
  long long size = file_size(f);
  if (std::fread(len, 1, 4, f) == 4) {
    int32_t n = get_len(len);
    // For a length of 12 the file must hold 20 bytes, and the second marker is read at offset 16.
    if (n >= 0 && size >= 8 + static_cast<long long>(n) && std::fseek(f, 4L + n, SEEK_SET) == 0 &&
        std::fread(tail, 1, 4, f) == 4)
      ok = get_len(tail) == n;
  }
  std::fclose(f);
  return ok;
}

}  // namespace fortio
