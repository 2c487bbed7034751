// The process layer of the space-charge tracker: one interface, a serial
// implementation (one process, the master; collectives do nothing) and an
// MPI implementation linked into the parallel programs.  The physics code
// never includes mpi.h: every collective goes through the typed buffer calls
// below, which each implementation provides.
//
// The layer holds the process-wide state (`x_parallel`: rank, size, the
// division of the particle store), the rank predicates, the collectives
// (all-reduces and broadcasts of lists of scalars in one message, of arrays
// and strided sections, the list all-gathers), the division of particles
// and grid cells (parallel/division.h), the run-state flag combination
// `par_or_flags`, and the build record of the banner.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "fortio/array.h"

namespace vorix {

// Process-local state of the layer.  None of it is ever sent as a whole.
struct XParallel {
  int my_rank = 0;          // rank in the job; 0 is the master
  int n_procs = 1;          // processes in the job
  bool l_parallel = false;  // set by par_start, also with a single process
  // Division of the particle store (parallel/division.h).  In replicated
  // mode every process works on every column; in divided mode on its own
  // block of whole chunks only.
  bool divided = false;
  int n_part = 0;        // columns of the store
  int chunk = 1;         // columns per chunk, a power of two
  int chunk_shift = 0;   // log2 of chunk
  int n_chunks = 0;      // chunks of the store, the last one may be short
  int chunk_first = 0;   // first own chunk
  int chunk_end = 0;     // one past the last own chunk
  int i_first = 0;       // first own column
  int i_last = -1;       // last own column (i_first - 1 for an empty block)
  std::vector<int> p_counts, p_displs;  // columns of each rank's block and its first column
  std::vector<int> c_counts, c_displs;  // chunks of each rank's block and its first chunk
  bool counts_allocated = false;        // p_counts and p_displs exist (par_setup)
};
inline XParallel x_parallel;

// Number of calls of each kind of collective this process has made; tests
// and the per-step accounting read it.
struct ParCalls {
  long allreduce = 0;
  long bcast = 0;
  long allgather = 0;
  long barrier = 0;
  long alltoall = 0;
  long total() const { return allreduce + bcast + allgather + barrier + alltoall; }
};
inline ParCalls par_calls;

void par_start(int& argc, char**& argv);
void par_end();
inline bool par_mode() { return x_parallel.l_parallel; }  // a parallel run (also with one process)
inline bool is_master() { return x_parallel.my_rank == 0; }
inline bool not_master() { return x_parallel.my_rank != 0; }
inline int my_rank() { return x_parallel.my_rank; }
inline int n_procs() { return x_parallel.n_procs; }
// True when the work is divided over several processes, so that partial
// results must be combined.
inline bool par_divided() { return x_parallel.divided && x_parallel.n_procs > 1; }
// True when this process pushes the particle of store column k: always in
// replicated mode, else when k lies in the own block.
inline bool par_owns(int k) {
  return !par_divided() || (k >= x_parallel.i_first && k <= x_parallel.i_last);
}
// The own columns of a store of n columns: all of them in replicated mode.
inline int own_first() { return par_divided() ? x_parallel.i_first : 0; }
inline int own_last(int n) {
  return par_divided() ? (x_parallel.i_last < n - 1 ? x_parallel.i_last : n - 1) : n - 1;
}
void par_barrier();
// Ends the whole job after an error stop, so that no process is left waiting
// in a collective; with one process it ends the layer normally.
void par_abort(int status);
// The build record of the parallel programs (revision, build date and time,
// MPI library and version, operating system, processor); empty in the
// serial program, whose banner keeps its own third line.
std::string par_build_record();

// ---------------------------------------------------------------- collectives
enum class ParOp { sum, min, max };
// Element types on the wire: 8-byte and 4-byte reals, 32-bit and 64-bit
// integers, complex numbers of two 8-byte reals, characters, raw bytes.
enum class ParType { r8, r4, i4, i8, c16, chr, byte };

template <class T>
constexpr ParType par_type_of() {
  if constexpr (std::is_same_v<T, double>) return ParType::r8;
  else if constexpr (std::is_same_v<T, float>) return ParType::r4;
  else if constexpr (std::is_same_v<T, std::int32_t>) return ParType::i4;
  else if constexpr (std::is_same_v<T, std::int64_t>) return ParType::i8;
  else if constexpr (std::is_same_v<T, std::complex<double>>) return ParType::c16;
  else if constexpr (std::is_same_v<T, char>) return ParType::chr;
  else {
    static_assert(std::is_same_v<T, unsigned char>, "no wire type for this element type");
    return ParType::byte;
  }
}

// The buffer calls of the implementations (MPI_COMM_WORLD, in place).
// count 0 still takes part in the collective.
void par_allreduce_buf(ParOp op, ParType t, void* buf, long count);
void par_bcast_buf(ParType t, void* buf, long count, int root = 0);
// Every rank's n elements of send, concatenated in rank order into recv
// (n_procs * n elements); send may lie inside recv at this rank's place.
void par_allgather_buf(ParType t, const void* send, int n, void* recv);
// In place: rank r's counts[r] elements already stand at recv + displs[r];
// afterwards recv holds every rank's part.
void par_allgatherv_buf(ParType t, void* recv, const int* counts, const int* displs);
// Every rank sends n elements from send + r n to rank r and receives rank
// r's n elements at recv + r n (send and recv do not overlap).
void par_alltoall_buf(ParType t, const void* send, int n, void* recv);
// Exact sum of count 128-bit fixed-point cells (parallel/exact_sum.h).
void par_allreduce_fixed128(void* cells, long count);

namespace par_detail {
// Flags travel as 32-bit integers.
template <class T>
using wire_t = std::conditional_t<std::is_same_v<T, bool>, std::int32_t, T>;
}  // namespace par_detail

// All-reduce of a list of scalars of one type in one message:
// par_allreduce(ParOp::max, a, b, c).
template <class T, class... U>
void par_allreduce(ParOp op, T& x, U&... more) {
  static_assert((std::is_same_v<T, U> && ...), "one element type per message");
  using W = par_detail::wire_t<T>;
  std::array<W, 1 + sizeof...(U)> b{static_cast<W>(x), static_cast<W>(more)...};
  par_allreduce_buf(op, par_type_of<W>(), b.data(), static_cast<long>(b.size()));
  std::size_t i = 0;
  x = static_cast<T>(b[i++]);
  ((more = static_cast<T>(b[i++])), ...);
}

// Broadcast of a list of scalars of one type from the master in one message.
template <class T, class... U>
void par_bcast(T& x, U&... more) {
  static_assert((std::is_same_v<T, U> && ...), "one element type per message");
  using W = par_detail::wire_t<T>;
  std::array<W, 1 + sizeof...(U)> b{static_cast<W>(x), static_cast<W>(more)...};
  par_bcast_buf(par_type_of<W>(), b.data(), static_cast<long>(b.size()));
  std::size_t i = 0;
  x = static_cast<T>(b[i++]);
  ((more = static_cast<T>(b[i++])), ...);
}

// n elements at data with the given stride (a section of an array).  A
// strided section is packed first, and only its elements change.
template <class T>
void par_allreduce_array(ParOp op, T* data, long n, long stride = 1) {
  if (stride == 1) {
    par_allreduce_buf(op, par_type_of<T>(), data, n);
    return;
  }
  std::vector<T> packed(static_cast<std::size_t>(n > 0 ? n : 0));
  for (long i = 0; i < n; ++i) packed[static_cast<std::size_t>(i)] = data[i * stride];
  par_allreduce_buf(op, par_type_of<T>(), packed.data(), n);
  for (long i = 0; i < n; ++i) data[i * stride] = packed[static_cast<std::size_t>(i)];
}
template <class T>
void par_bcast_array(T* data, long n, long stride = 1) {
  if (stride == 1) {
    par_bcast_buf(par_type_of<T>(), data, n);
    return;
  }
  std::vector<T> packed(static_cast<std::size_t>(n > 0 ? n : 0));
  for (long i = 0; i < n; ++i) packed[static_cast<std::size_t>(i)] = data[i * stride];
  par_bcast_buf(par_type_of<T>(), packed.data(), n);
  for (long i = 0; i < n; ++i) data[i * stride] = packed[static_cast<std::size_t>(i)];
}
// Whole arrays (contiguous, first index fastest).
template <class T, int N>
void par_allreduce_array(ParOp op, fortio::Array<T, N>& a) {
  par_allreduce_array(op, a.data(), static_cast<long>(a.size()));
}
template <class T, int N>
void par_bcast_array(fortio::Array<T, N>& a) {
  par_bcast_array(a.data(), static_cast<long>(a.size()));
}

// Sends the text s of the master to every process, trailing blanks included.
void par_bcast_chr(std::string& s);

// List all-gathers: this process's first n entries of a; afterwards a holds
// the concatenation of every rank's list in rank order (rank 0 first) and
// the total N is returned.  a must have room for N entries.  With lshift the
// integer entries of each rank (positions 1..n into its own lists) are
// shifted by the entries of the lower ranks.  One exchange of the counts
// and one of exactly the N entries.
int par_allgather_int_1d(int n, std::int32_t* a, bool lshift);
int par_allgather_r8_1d(int n, double* a, bool lshift = false);

// ---------------------------------------------------------------- shared file
// One file written by all processes together, each process at its own
// places (MPI-IO in the parallel programs, a plain file in the serial one);
// one such file is open at a time.  Open and close are collective.
enum class ParFileStatus { ok, open_failed, write_failed };
// Creates the file, or empties an existing one, so that a shorter file
// leaves no stale bytes.  The status is agreed over all processes.
ParFileStatus par_file_open(const std::string& name);
// n bytes at the byte offset of the file; false when this process's write
// failed.
bool par_file_write_at(long long offset, const void* data, long n);
// Closes the file; false when the close failed on this process.
bool par_file_close();

// ---------------------------------------------------------------- run state
// Replaces the new-field, emission, secondary-emission, quit and grid-change
// flags by their OR over all processes, and the flag that every particle has
// passed the local-emittance plane by its AND (one message), so that every
// process takes the same branches after a step in which only one of them
// saw a particle set or clear a flag.  Does nothing outside parallel mode.
void par_or_flags();
// The same flags as a section of a merged message: the own flags, and their
// OR over every rank's section of the exchanged message.
class StepMessage;
void par_put_flags(StepMessage& m);
void par_take_flags(StepMessage& m);

// Set-up after every deck read: the count arrays of the division are
// allocated once; the ring tables of the cylindrical solver are sized for
// nrad x nlong cells when lcyl holds.
void par_setup(int nrad, int nlong, bool lcyl);
}  // namespace vorix
