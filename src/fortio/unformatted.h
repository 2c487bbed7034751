// Fortran sequential unformatted files: each record is its bytes between two
// copies of its length, a 4-byte little-endian integer.
//
//   fortio::UnformattedWriter w;
//   w.open("run.0100.001");
//   w.write(x, y, z, px, py, pz, t, q, index, status);   // one record
//
//   fortio::UnformattedReader r;
//   r.open("run.0100.001");
//   while (r.read(x, y, z, ...) == fortio::UnformattedReader::Status::ok) ...
//
// Typed helpers pack values in order with their native bytes: arithmetic
// values, std::string (its characters), and contiguous containers of
// arithmetic values (std::vector, std::array, std::span, fortio::Array).  On
// reading, a string or container is filled to its present size, as a Fortran
// READ fills a declared CHARACTER*n or array.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace fortio {

namespace detail {
template <class T>
concept Contiguous = requires(T& t) {
  t.data();
  t.size();
};

template <class T>
void pack(std::vector<unsigned char>& b, const T& v) {
  if constexpr (std::is_arithmetic_v<T>) {
    const std::size_t at = b.size();
    b.resize(at + sizeof v);
    std::memcpy(b.data() + at, &v, sizeof v);
  } else {
    static_assert(Contiguous<const T>, "unformatted item must be a number, a text or an array");
    using E = std::remove_cvref_t<decltype(*v.data())>;
    static_assert(std::is_arithmetic_v<E>, "unformatted arrays hold numbers or characters");
    const std::size_t at = b.size(), n = sizeof(E) * v.size();
    b.resize(at + n);
    if (n > 0) std::memcpy(b.data() + at, v.data(), n);
  }
}

template <class T>
bool unpack(const std::vector<unsigned char>& b, size_t& pos, T& v) {
  unsigned char* p;
  size_t n;
  if constexpr (std::is_arithmetic_v<T>) {
    p = reinterpret_cast<unsigned char*>(&v);
    n = sizeof v;
  } else {
    static_assert(Contiguous<T>, "unformatted item must be a number, a text or an array");
    using E = std::remove_cvref_t<decltype(*v.data())>;
    static_assert(std::is_arithmetic_v<E>, "unformatted arrays hold numbers or characters");
    p = reinterpret_cast<unsigned char*>(v.data());
    n = sizeof(E) * v.size();
  }
  if (b.size() - pos < n) return false;
  if (n) std::memcpy(p, b.data() + pos, n);
  pos += n;
  return true;
}
}  // namespace detail

class UnformattedWriter {
 public:
  UnformattedWriter() = default;
  UnformattedWriter(const UnformattedWriter&) = delete;
  UnformattedWriter& operator=(const UnformattedWriter&) = delete;
  ~UnformattedWriter() { close(); }

  // Creates (or empties) the file; with append the records go after the
  // ones already in it.  False when the file cannot be opened.
  bool open(const std::string& path, bool append = false);
  bool is_open() const { return f_ != nullptr; }

  // One record of n bytes.  False on a write error (and for a record beyond
  // the 2^31-1 bytes a length marker can hold).
  bool write_record(const void* data, size_t n);
  bool write_record(const std::vector<unsigned char>& bytes) {
    return write_record(bytes.data(), bytes.size());
  }

  // One record holding the values in order.
  template <class... T>
  bool write(const T&... values) {
    buf_.clear();
    (detail::pack(buf_, values), ...);
    return write_record(buf_.data(), buf_.size());
  }

  // Closes the file; false if any write or the close failed.
  bool close();
  bool ok() const { return ok_; }

 private:
  std::FILE* f_ = nullptr;
  bool ok_ = true;
  std::vector<unsigned char> buf_;
};

class UnformattedReader {
 public:
  enum class Status {
    ok,
    end,         // no record left: the file ends at a record boundary
    truncated,   // the file ends inside a length marker or a record
    bad_marker,  // a negative length, or the trailing marker differs
    short_record,  // (read) the record holds fewer bytes than the items
    io_error
  };

  UnformattedReader() = default;
  UnformattedReader(const UnformattedReader&) = delete;
  UnformattedReader& operator=(const UnformattedReader&) = delete;
  ~UnformattedReader() { close(); }

  bool open(const std::string& path);
  bool is_open() const { return f_ != nullptr; }
  void close();

  // The next record's bytes.  Lengths are checked against what is left of
  // the file before anything is read, so a damaged marker never makes the
  // reader allocate or read beyond the end.  After an error the reader stays
  // where it was and further reads repeat the error.
  Status read_record(std::vector<unsigned char>& bytes);

  // Reads the next record and fills the values from its start; a record
  // longer than the items is fine, a shorter one gives short_record.
  template <class... T>
  Status read(T&... values) {
    Status s = read_record(buf_);
    if (s != Status::ok) return s;
    size_t pos = 0;
    bool ok = (detail::unpack(buf_, pos, values) && ...);
    return ok ? Status::ok : Status::short_record;
  }

  // Text of the last error, naming the file and the record number.
  const std::string& error() const { return error_; }
  long records_read() const { return nrec_; }

 private:
  Status fail(Status s, const char* what);

  std::FILE* f_ = nullptr;
  std::string path_;
  long long size_ = -1;  // file size, -1 when unknown
  long long pos_ = 0;
  long nrec_ = 0;
  Status sticky_ = Status::ok;
  std::string error_;
  std::vector<unsigned char> buf_;
};

// Whether the file starts with a valid unformatted record: a first length L
// that is not negative, at least L + 8 bytes in the file, and L again after
// the L bytes.
bool looks_unformatted(const std::string& path);

}  // namespace fortio
