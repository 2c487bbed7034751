#include <mpi.h>

#include "vorix/parallel/parallel.h"

namespace vorix {
namespace {
int g_rank = 0;
}
void par_start(int& argc, char**& argv) {
  MPI_Init(&argc, &argv);
  MPI_Comm_rank(MPI_COMM_WORLD, &g_rank);
}
void par_end() { MPI_Finalize(); }
bool is_master() { return g_rank == 0; }
bool not_master() { return g_rank != 0; }
}  // namespace vorix
