// One process, the master: the predicates describe a serial run and every
// collective leaves its arguments as they are (a gather copies the own part
// into place).
#include <cstdio>
#include <cstring>

#include "vorix/parallel/parallel.h"

namespace vorix {
namespace {
// The widths must agree with the C++ types that par_type_of maps to each ParType, since the
// gathers copy this many bytes per element.
std::size_t type_size(ParType t) {
  switch (t) {
    case ParType::r8: return 8;
    case ParType::r4: return 4;
    case ParType::i4: return 4;
    case ParType::i8: return 8;
    case ParType::c16: return 16;
    case ParType::chr: return 1;
    case ParType::byte: return 1;
  }
  return 1;
}
}  // namespace

// Leaves x_parallel at its defaults of rank 0 and one process, so par_divided stays false even
// after par_set_divided(true).
void par_start(int&, char**&) {}
void par_end() {}
void par_barrier() { ++par_calls.barrier; }
// The sum, minimum or maximum over one process is the value itself, so the buffer is already the
// result and only the call is counted.
void par_allreduce_buf(ParOp, ParType, void*, long) { ++par_calls.allreduce; }
void par_bcast_buf(ParType, void*, long, int) { ++par_calls.bcast; }
void par_allgather_buf(ParType t, const void* send, int n, void* recv) {
  ++par_calls.allgather;
  if (send != recv) std::memmove(recv, send, type_size(t) * static_cast<std::size_t>(n));
}
// The own part already stands in recv, so nothing is copied.
void par_allgatherv_buf(ParType, void*, const int*, const int*) { ++par_calls.allgather; }
void par_alltoall_buf(ParType t, const void* send, int n, void* recv) {
  ++par_calls.alltoall;
  if (send != recv) std::memmove(recv, send, type_size(t) * static_cast<std::size_t>(n));
}
void par_allreduce_fixed128(void*, long) { ++par_calls.allreduce; }
void par_bcast_chr(std::string&) {}
// Returns to the caller, which has to end the program itself.
void par_abort(int) {}
std::string par_build_record() { return {}; }

namespace {
std::FILE* shared_file = nullptr;
}

ParFileStatus par_file_open(const std::string& name) {
  par_file_close();
  // Mode "wb" creates the file or empties an existing one, so no separate truncation is needed.
  shared_file = std::fopen(name.c_str(), "wb");
  return shared_file != nullptr ? ParFileStatus::ok : ParFileStatus::open_failed;
}

bool par_file_write_at(long long offset, const void* data, long n) {
  if (shared_file == nullptr) return false;
  // Seeks only when the position differs, so consecutive writes follow on directly.
  if (std::ftell(shared_file) != offset && std::fseek(shared_file, offset, SEEK_SET) != 0) return false;
  return std::fwrite(data, 1, static_cast<std::size_t>(n), shared_file) == static_cast<std::size_t>(n);
}

bool par_file_close() {
  if (shared_file == nullptr) return true;
  const bool ok = std::fflush(shared_file) == 0 && !std::ferror(shared_file);
  // Closed in a statement of its own, so that a failed flush does not skip the fclose and leak the
  // stream.
  const bool closed = std::fclose(shared_file) == 0;
  shared_file = nullptr;
  return ok && closed;
}
}  // namespace vorix
