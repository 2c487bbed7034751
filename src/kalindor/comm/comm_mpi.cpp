// Communication layer of the parallel build: rank 0 is the master, every
// other rank a slave; commands travel as blocking point-to-point messages of
// 80 characters with per-partner tags.
// The C interface only: the program never uses the C++ bindings.
#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "kalindor/comm/comm.h"
#include "kalindor/driver/fileio.h"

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

// The state census travels with the blocks it copies; until they exist a run
// needs nothing of the master's state on the slaves.
void sencom() {}

}  // namespace kalindor
