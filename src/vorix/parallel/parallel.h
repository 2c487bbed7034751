// The process layer of the space-charge tracker: one interface, a serial
// implementation (one process, the master; collectives do nothing) and an
// MPI implementation linked into the parallel programs.
#pragma once

namespace vorix {
void par_start(int& argc, char**& argv);
void par_end();
bool is_master();
bool not_master();
}  // namespace vorix
