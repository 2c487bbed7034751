// MPI implementation of the process layer.  Rank 0 is the master.  Before
// par_start and after par_end the predicates describe a one-process run.
// The C interface only: the C++ bindings of some MPI libraries need a
// library of their own.
#define OMPI_SKIP_MPICXX 1
// Both macros must be defined before mpi.h is included, since the header tests them.
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorix/parallel/build_record.h"
#include "vorix/parallel/exact_sum.h"
#include "vorix/parallel/parallel.h"
#include "vorix_revision.h"

namespace vorix {
namespace {

// Both handles exist only between par_start and par_end; par_allreduce_fixed128 needs them.
MPI_Datatype fixed128_type = MPI_DATATYPE_NULL;
MPI_Op fixed128_sum = MPI_OP_NULL;

// The MPI standard defines no minimum or maximum for complex numbers and no arithmetic for
// MPI_CHAR and MPI_BYTE, so those types do not fit every ParOp.
MPI_Datatype mpi_type(ParType t) {
  switch (t) {
    case ParType::r8: return MPI_DOUBLE;
    case ParType::r4: return MPI_FLOAT;
    case ParType::i4: return MPI_INT32_T;
    case ParType::i8: return MPI_INT64_T;
    case ParType::c16: return MPI_C_DOUBLE_COMPLEX;
    case ParType::chr: return MPI_CHAR;
    case ParType::byte: return MPI_BYTE;
  }
  return MPI_BYTE;
}

MPI_Op mpi_op(ParOp op) {
  switch (op) {
    case ParOp::sum: return MPI_SUM;
    case ParOp::min: return MPI_MIN;
    case ParOp::max: return MPI_MAX;
  }
  return MPI_SUM;
}

std::size_t type_size(ParType t) {
  int s = 0;
  MPI_Type_size(mpi_type(t), &s);
  return static_cast<std::size_t>(s);
}

// Integer sums of 128-bit cells are exact, so the order in which the library
// combines them does not matter.
void add_fixed128(void* in, void* inout, int* len, MPI_Datatype*) {
  // The library calls this with len in cells, not bytes, and expects inout = in + inout. The MPI
  // type is built from bytes and carries no 16-byte alignment, so the cells are copied through
  // memcpy rather than accessed directly.
  const auto* a = static_cast<const fixed128*>(in);
  auto* b = static_cast<fixed128*>(inout);
  for (int i = 0; i < *len; ++i) {
    fixed128 x, y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    y += x;
    std::memcpy(b + i, &y, sizeof y);
  }
}

// Counts of MPI calls are int: a longer buffer goes in pieces.
constexpr long max_piece = 1L << 30;
}  // namespace

void par_start(int& argc, char**& argv) {
  XParallel& x = x_parallel;
  x.l_parallel = true;
  if (MPI_Init(&argc, &argv) != MPI_SUCCESS) std::exit(1);
  if (MPI_Comm_rank(MPI_COMM_WORLD, &x.my_rank) != MPI_SUCCESS) std::exit(1);
  if (MPI_Comm_size(MPI_COMM_WORLD, &x.n_procs) != MPI_SUCCESS) std::exit(1);
  // One cell is one MPI element, so a reduction cannot split it between its bytes. The type has to
  // be committed before it is used in communication.
  MPI_Type_contiguous(static_cast<int>(sizeof(fixed128)), MPI_BYTE, &fixed128_type);
  MPI_Type_commit(&fixed128_type);
  // The 1 declares the operation commutative, which lets the library combine the ranks in any
  // order.
  MPI_Op_create(&add_fixed128, 1, &fixed128_sum);
}

// The operation and the type are freed before MPI_Finalize, after which such calls are not
// allowed. Clearing l_parallel makes a second call skip the MPI part.
void par_end() {
  XParallel& x = x_parallel;
  if (x.l_parallel) {
    MPI_Op_free(&fixed128_sum);
    MPI_Type_free(&fixed128_type);
    MPI_Finalize();
  }
  x.n_procs = 1;
  x.my_rank = 0;
  x.l_parallel = false;
  x.divided = false;
}

void par_barrier() {
  ++par_calls.barrier;
  MPI_Barrier(MPI_COMM_WORLD);
}

void par_allreduce_buf(ParOp op, ParType t, void* buf, long count) {
  ++par_calls.allreduce;
  auto* p = static_cast<char*>(buf);
  const std::size_t size = type_size(t);
  // The loop body runs at least once, so a count of 0 still makes the MPI call and the ranks stay
  // in step. A count of 2^31 goes as two pieces of 2^30; all ranks must pass the same count, or
  // they would make different numbers of calls. par_calls counts the whole as one.
  do {
    const long n = count < max_piece ? count : max_piece;
    MPI_Allreduce(MPI_IN_PLACE, p, static_cast<int>(n), mpi_type(t), mpi_op(op), MPI_COMM_WORLD);
    p += static_cast<std::size_t>(n) * size;
    count -= n;
  } while (count > 0);
}

void par_bcast_buf(ParType t, void* buf, long count, int root) {
  ++par_calls.bcast;
  auto* p = static_cast<char*>(buf);
  const std::size_t size = type_size(t);
  do {
    const long n = count < max_piece ? count : max_piece;
    MPI_Bcast(p, static_cast<int>(n), mpi_type(t), root, MPI_COMM_WORLD);
    // p is a byte pointer, so the step is elements times element size.
    p += static_cast<std::size_t>(n) * size;
    count -= n;
  } while (count > 0);
}

void par_allgather_buf(ParType t, const void* send, int n, void* recv) {
  ++par_calls.allgather;
  const char* mine = static_cast<const char*>(recv) + type_size(t) * static_cast<std::size_t>(n) *
                                                          static_cast<std::size_t>(x_parallel.my_rank);
  // MPI forbids send and receive buffers that overlap, so data already at this rank's place is
  // announced with MPI_IN_PLACE. For rank 2 with n = 3 doubles that place is 48 bytes into recv.
  const void* s = send == mine ? MPI_IN_PLACE : send;
  MPI_Allgather(s, n, mpi_type(t), recv, n, mpi_type(t), MPI_COMM_WORLD);
}

void par_allgatherv_buf(ParType t, void* recv, const int* counts, const int* displs) {
  ++par_calls.allgather;
  // With MPI_IN_PLACE the send count and type are ignored, and the own part is read from recv at
  // displs[my_rank]. Counts and displacements are in elements and must be the same on all ranks.
  MPI_Allgatherv(MPI_IN_PLACE, 0, MPI_DATATYPE_NULL, recv, counts, displs, mpi_type(t), MPI_COMM_WORLD);
}

void par_alltoall_buf(ParType t, const void* send, int n, void* recv) {
  ++par_calls.alltoall;
  // n is the count for one partner, so both buffers hold n_procs * n elements.
  MPI_Alltoall(send, n, mpi_type(t), recv, n, mpi_type(t), MPI_COMM_WORLD);
}

void par_allreduce_fixed128(void* cells, long count) {
  ++par_calls.allreduce;
  auto* p = static_cast<fixed128*>(cells);
  do {
    const long n = count < max_piece ? count : max_piece;
    MPI_Allreduce(MPI_IN_PLACE, p, static_cast<int>(n), fixed128_type, fixed128_sum, MPI_COMM_WORLD);
    // p points to whole cells here, so it advances by n without a size factor.
    p += n;
    count -= n;
  } while (count > 0);
}

void par_bcast_chr(std::string& s) {
  int n = static_cast<int>(s.size());
  // The length goes first, so that the other ranks have room before the characters arrive. An
  // empty text still makes both broadcasts.
  par_bcast(n);
  s.resize(static_cast<std::size_t>(n));
  par_bcast_buf(ParType::chr, s.data(), n);
}

void par_abort(int status) {
  // Outside par_start and par_end no MPI call may be made, so this returns at once.
  if (!x_parallel.l_parallel) return;
  if (x_parallel.n_procs > 1) MPI_Abort(MPI_COMM_WORLD, status);
  par_end();
}

namespace {
// MPI_FILE_NULL means that no file is open; the write and the close both test for it.
MPI_File shared_file = MPI_FILE_NULL;
}

ParFileStatus par_file_open(const std::string& name) {
  par_file_close();
  // The open is collective; the file is emptied once all have it open, so
  // that no process removes what another has just created.
  int bad = MPI_File_open(MPI_COMM_WORLD, name.c_str(), MPI_MODE_WRONLY | MPI_MODE_CREATE, MPI_INFO_NULL,
                          &shared_file) != MPI_SUCCESS ? 1 : 0;
  // Marks the ranks whose own open failed, so that after the exchange only a handle that was
  // really opened is closed.
  if (bad) shared_file = MPI_FILE_NULL;
  // The maximum over the ranks turns one failure into a failure everywhere, so all of them return
  // the same status.
  par_allreduce(ParOp::max, bad);
  if (bad) {
    if (shared_file != MPI_FILE_NULL) MPI_File_close(&shared_file);
    return ParFileStatus::open_failed;
  }
  bad = MPI_File_set_size(shared_file, 0) != MPI_SUCCESS ? 1 : 0;
  par_allreduce(ParOp::max, bad);
  // After write_failed the file is still open; par_file_close or the next par_file_open closes it.
  return bad ? ParFileStatus::write_failed : ParFileStatus::ok;
}

// Not collective: ranks may call it at different times and different numbers of times. With n = 0
// and an open file it returns true without writing.
bool par_file_write_at(long long offset, const void* data, long n) {
  if (shared_file == MPI_FILE_NULL) return false;
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const long piece = n < max_piece ? n : max_piece;
    MPI_Status st;
    int written = 0;
    // A short write counts as a failure too, even when MPI reports success.
    if (MPI_File_write_at(shared_file, offset, p, static_cast<int>(piece), MPI_BYTE, &st) != MPI_SUCCESS ||
        MPI_Get_count(&st, MPI_BYTE, &written) != MPI_SUCCESS || written != piece)
      return false;
    p += piece;
    offset += piece;
    n -= piece;
  }
  return true;
}

bool par_file_close() {
  if (shared_file == MPI_FILE_NULL) return true;
  // A successful MPI_File_close also resets the handle to MPI_FILE_NULL, so a second close returns
  // true.
  return MPI_File_close(&shared_file) == MPI_SUCCESS;
}

std::string par_build_record() {
#if defined(MPICH_VERSION)
  // The version macros come from the mpi.h used at compile time, so the record describes that
  // header and not the library loaded at run time.
  const std::string version = MPICH_VERSION;
#elif defined(OMPI_MAJOR_VERSION)
  const std::string version = std::to_string(OMPI_MAJOR_VERSION) + "." + std::to_string(OMPI_MINOR_VERSION) + "." +
                              std::to_string(OMPI_RELEASE_VERSION);
#else
  // Without a known library macro this is the version of the MPI standard, not of the library.
  const std::string version = std::to_string(MPI_VERSION) + "." + std::to_string(MPI_SUBVERSION);
#endif
  // The VORIX_ macros between the quoted pieces must be string literals, because they are joined
  // by the compiler.
  std::string record = build_record_head(__DATE__, __TIME__, VORIX_REVISION) + ", " VORIX_MPI_NAME " (" + version +
                       "), " VORIX_BUILD_OS ", " VORIX_BUILD_CPU;
#if defined(OMPI_MAJOR_VERSION)
  record += ", " VORIX_BUILD_OS_RELEASE;
#endif
  return record;
}
}  // namespace vorix
