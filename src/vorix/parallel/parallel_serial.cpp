// One process, the master: the predicates describe a serial run and every
// collective leaves its arguments as they are (a gather copies the own part
// into place).
#include <cstring>

#include "vorix/parallel/parallel.h"

namespace vorix {
namespace {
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

void par_start(int&, char**&) {}
void par_end() {}
void par_barrier() { ++par_calls.barrier; }
void par_allreduce_buf(ParOp, ParType, void*, long) { ++par_calls.allreduce; }
void par_bcast_buf(ParType, void*, long, int) { ++par_calls.bcast; }
void par_allgather_buf(ParType t, const void* send, int n, void* recv) {
  ++par_calls.allgather;
  if (send != recv) std::memmove(recv, send, type_size(t) * static_cast<std::size_t>(n));
}
void par_allgatherv_buf(ParType, void*, const int*, const int*) { ++par_calls.allgather; }
void par_allreduce_fixed128(void*, long) { ++par_calls.allreduce; }
void par_bcast_chr(std::string&) {}
void par_abort(int) {}
std::string par_build_record() { return {}; }
}  // namespace vorix
