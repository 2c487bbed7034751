// MPI implementation of the process layer.  Rank 0 is the master.  Before
// par_start and after par_end the predicates describe a one-process run.
// The C interface only: the C++ bindings of some MPI libraries need a
// library of their own.
#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>

#include <cstdlib>

#include "vorix/parallel/parallel.h"

namespace vorix {
namespace {
int my_rank = 0;
int n_procs = 1;
bool l_parallel = false;
}  // namespace

void par_start(int& argc, char**& argv) {
  l_parallel = true;
  if (MPI_Init(&argc, &argv) != MPI_SUCCESS) std::exit(1);
  if (MPI_Comm_rank(MPI_COMM_WORLD, &my_rank) != MPI_SUCCESS) std::exit(1);
  if (MPI_Comm_size(MPI_COMM_WORLD, &n_procs) != MPI_SUCCESS) std::exit(1);
}

void par_end() {
  if (l_parallel) MPI_Finalize();
  n_procs = 1;
  my_rank = 0;
  l_parallel = false;
}

bool par_mode() { return l_parallel; }
bool is_master() { return my_rank == 0; }
bool not_master() { return my_rank != 0; }

void par_barrier() { MPI_Barrier(MPI_COMM_WORLD); }

void par_bcast_chr(std::string& s) {
  int n = static_cast<int>(s.size());
  MPI_Bcast(&n, 1, MPI_INT, 0, MPI_COMM_WORLD);
  s.resize(static_cast<std::size_t>(n));
  if (n > 0) MPI_Bcast(s.data(), n, MPI_CHAR, 0, MPI_COMM_WORLD);
}

void par_setup(int, int, bool) {}

void par_abort(int status) {
  if (!l_parallel) return;
  if (n_procs > 1) MPI_Abort(MPI_COMM_WORLD, status);
  par_end();
}
}  // namespace vorix
