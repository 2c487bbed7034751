// Communication layer of the parallel build: rank 0 is the master, every
// other rank a slave; commands travel as blocking point-to-point messages of
// 80 characters with per-partner tags.
// The C interface only: the program never uses the C++ bindings.
#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "kalindor/comm/comm.h"
#include "kalindor/core/fileio.h"

namespace kalindor {

int maxprt() { return 300000; }
int maxgre() { return 2500000; }
bool older_release() { return false; }

void cmpbeg(int& argc, char**& argv, int& error) {
  error = 0;
  MPI_Init(&argc, &argv);
  int rank = 0;
  int size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  cmpcom.iproc = rank + 1;
  cmpcom.nproc = size;
  cmpcom.itrace = 0;
  cmpcom.mcount.fill(0);
  cmpcom.master = cmpcom.iproc == 1;
  if (size > maxcmp) {
    // The message counters serve maxcmp processors; refuse a larger group at
    // once rather than run with tags that no longer match.
    fimsg("error: too many processes, at most 100 can be used");
    error = 1;
  }
}

void cmpend() { MPI_Finalize(); }

void cmpabt(int status) {
  std::fflush(nullptr);
  // As a rule every process meets the same error and only the master prints
  // it.  The first abort ends the whole job, so a slave waits a moment: the
  // master's report gets out first, and its abort ends this process too.  The
  // launcher forwards the master's output through a pipe of its own, which
  // the abort can cut before it is drained: the master also waits a little.
  if (cmpcom.nproc > 1)
    std::this_thread::sleep_for(cmpcom.master ? std::chrono::milliseconds(300) : std::chrono::milliseconds(2000));
  MPI_Abort(MPI_COMM_WORLD, status);
}

void sencmd(std::string_view command) {
  if (cmpcom.nproc == 1) return;
  std::string buf = cmdtxt(command);
  if (cmpcom.master) {
    for (int p = 2; p <= cmpcom.nproc; ++p)
      MPI_Send(buf.data(), 80, MPI_CHAR, p - 1, msgtag(p), MPI_COMM_WORLD);
  } else {
    MPI_Send(buf.data(), 80, MPI_CHAR, 0, msgtag(cmpcom.iproc), MPI_COMM_WORLD);
  }
}

void reccmd(std::string& command) {
  if (cmpcom.nproc == 1) return;
  command.assign(80, ' ');
  if (cmpcom.master) {
    // Every answer lands in the same buffer: the last slave's text remains.
    for (int p = 2; p <= cmpcom.nproc; ++p)
      MPI_Recv(command.data(), 80, MPI_CHAR, p - 1, msgtag(p), MPI_COMM_WORLD,
               MPI_STATUS_IGNORE);
  } else {
    MPI_Recv(command.data(), 80, MPI_CHAR, 0, msgtag(cmpcom.iproc), MPI_COMM_WORLD,
             MPI_STATUS_IGNORE);
  }
}

int cmpsts(int status) {
  if (cmpcom.nproc == 1) return status;
  std::int32_t mine = status, all = 0;
  MPI_Allreduce(&mine, &all, 1, MPI_INT32_T, MPI_MAX, MPI_COMM_WORLD);
  return all;
}

namespace {

static_assert(sizeof(int) == 4, "flags and integers travel as 32-bit values");

// The partner's rank and the next tag with it: the master talks to slave p,
// a slave to the master under its own counter.
int peer_rank(int p) { return cmpcom.master ? p - 1 : 0; }
int peer_tag(int p) { return msgtag(cmpcom.master ? p : cmpcom.iproc); }

// One message of a point-to-point collective with processor p: sent by the
// master, received by a slave.
void transfer(void* buf, int count, MPI_Datatype type, int p) {
  if (cmpcom.master)
    MPI_Send(buf, count, type, peer_rank(p), peer_tag(p), MPI_COMM_WORLD);
  else
    MPI_Recv(buf, count, type, peer_rank(p), peer_tag(p), MPI_COMM_WORLD, MPI_STATUS_IGNORE);
}

}  // namespace

// ------------------------------------------------------------ collectives
namespace {

// The reductions' scratch arrays, one chunk each, made at the first use.
struct ReductionScratch {
  std::vector<double> sums;
  std::vector<std::int32_t> flags;
};
KALINDOR_BLOCK(ReductionScratch, reduction_scratch)

double* sum_scratch() {
  std::vector<double>& s = reduction_scratch.sums;
  if (s.empty()) s.resize(cmpchk);
  return s.data();
}
std::int32_t* or_scratch() {
  std::vector<std::int32_t>& s = reduction_scratch.flags;
  if (s.empty()) s.resize(cmpchk);
  return s.data();
}

void count_reduction(int m) {
  if (cmpred.count < static_cast<int>(cmpred.size.size())) cmpred.size[static_cast<std::size_t>(cmpred.count)] = m;
  ++cmpred.count;
}

// Calls body(first, m) for the chunks 0 .. n / cmpchk of n values: chunk i
// covers values i cmpchk .. min((i + 1) cmpchk, n) - 1, so that n a multiple
// of the chunk size ends with an empty chunk.
template <class F>
void chunks(long n, F&& body) {
  for (long i = 0; i <= n / cmpchk; ++i) {
    const long lo = i * cmpchk;
    body(lo, static_cast<int>(std::min<long>(lo + cmpchk, n) - lo));
  }
}

}  // namespace

void sumarr(double* a, int rows, int cols) {
  if (cmpcom.nproc == 1) return;
  double* s = sum_scratch();
  chunks(static_cast<long>(rows) * cols, [&](long lo, int m) {
    MPI_Reduce(a + lo, s, m, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
    count_reduction(m);
    if (cmpcom.master) std::copy(s, s + m, a + lo);
  });
}

void orlarr(int* flags, int n) {
  if (cmpcom.nproc == 1) return;
  std::int32_t* s = or_scratch();
  chunks(n, [&](long lo, int m) {
    MPI_Reduce(flags + lo, s, m, MPI_INT32_T, MPI_LOR, 0, MPI_COMM_WORLD);
    count_reduction(m);
    if (cmpcom.master) std::copy(s, s + m, flags + lo);
  });
}

void bcarr(double* a, int rows, int& cols) {
  if (cmpcom.nproc == 1) return;
  MPI_Bcast(&cols, 1, MPI_INT32_T, 0, MPI_COMM_WORLD);
  MPI_Bcast(a, rows * cols, MPI_DOUBLE, 0, MPI_COMM_WORLD);
}

void bclarr(int* flags, int& n) {
  if (cmpcom.nproc == 1) return;
  MPI_Bcast(&n, 1, MPI_INT32_T, 0, MPI_COMM_WORLD);
  MPI_Bcast(flags, n, MPI_INT32_T, 0, MPI_COMM_WORLD);
}

// Point-to-point twins: every slave's chunks go to the master, slave 2's
// first, and are combined there with `add`.
namespace {

template <class T, class Add>
void reduce_to_master(T* a, long n, MPI_Datatype type, T* s, Add add) {
  if (cmpcom.master) {
    for (int p = 2; p <= cmpcom.nproc; ++p)
      chunks(n, [&](long lo, int m) {
        MPI_Recv(s, m, type, p - 1, msgtag(p), MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        for (int j = 0; j < m; ++j) add(a[lo + j], s[j]);
      });
  } else {
    chunks(n, [&](long lo, int m) {
      MPI_Send(a + lo, m, type, 0, msgtag(cmpcom.iproc), MPI_COMM_WORLD);
    });
  }
}

// The count, then the values, from the master to every slave in turn.
template <class T>
void send_to_slaves(T* a, int rows, int& cols, MPI_Datatype type) {
  if (cmpcom.master) {
    for (int p = 2; p <= cmpcom.nproc; ++p) {
      transfer(&cols, 1, MPI_INT32_T, p);
      transfer(a, rows * cols, type, p);
    }
  } else {
    transfer(&cols, 1, MPI_INT32_T, 1);
    transfer(a, rows * cols, type, 1);
  }
}

}  // namespace

void sumarp(double* a, int rows, int cols) {
  if (cmpcom.nproc == 1) return;
  reduce_to_master(a, static_cast<long>(rows) * cols, MPI_DOUBLE, sum_scratch(),
                   [](double& x, double y) { x += y; });
}

void orlarp(int* flags, int n) {
  if (cmpcom.nproc == 1) return;
  reduce_to_master(flags, n, MPI_INT32_T, or_scratch(), [](int& x, int y) { x = (x != 0 || y != 0) ? 1 : 0; });
}

void bcarrp(double* a, int rows, int& cols) {
  if (cmpcom.nproc == 1) return;
  send_to_slaves(a, rows, cols, MPI_DOUBLE);
}

void bclarp(int* flags, int& n) {
  if (cmpcom.nproc == 1) return;
  send_to_slaves(flags, 1, n, MPI_INT32_T);
}

// ------------------------------------------------------------ typed messages
namespace {

// With one process there is no partner: the routines return at once, as in
// the one-process builds, rather than wait for a message of this process.
void receive(void* buf, int n, MPI_Datatype type, int iproc, int tag, int& err) {
  if (cmpcom.nproc == 1) {
    err = 0;
    return;
  }
  err = MPI_Recv(buf, n, type, iproc - 1, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
}
void send(const void* buf, int n, MPI_Datatype type, int iproc, int tag, int& err) {
  if (cmpcom.nproc == 1) {
    err = 0;
    return;
  }
  err = MPI_Send(buf, n, type, iproc - 1, tag, MPI_COMM_WORLD);
}

}  // namespace

void recdbl(double* buf, int n, int iproc, int tag, int& err) { receive(buf, n, MPI_DOUBLE, iproc, tag, err); }
void sendbl(const double* buf, int n, int iproc, int tag, int& err) { send(buf, n, MPI_DOUBLE, iproc, tag, err); }
void recint(int* buf, int n, int iproc, int tag, int& err) { receive(buf, n, MPI_INT32_T, iproc, tag, err); }
void senint(const int* buf, int n, int iproc, int tag, int& err) { send(buf, n, MPI_INT32_T, iproc, tag, err); }
void reclog(int* buf, int n, int iproc, int tag, int& err) { receive(buf, n, MPI_INT32_T, iproc, tag, err); }
void senlog(const int* buf, int n, int iproc, int tag, int& err) { send(buf, n, MPI_INT32_T, iproc, tag, err); }
void reccpx(std::complex<double>* buf, int n, int iproc, int tag, int& err) {
  receive(reinterpret_cast<double*>(buf), 2 * n, MPI_DOUBLE, iproc, tag, err);
}
void sencpx(const std::complex<double>* buf, int n, int iproc, int tag, int& err) {
  send(reinterpret_cast<const double*>(buf), 2 * n, MPI_DOUBLE, iproc, tag, err);
}

}  // namespace kalindor
