// The process layer of the space-charge tracker: one interface, a serial
// implementation (one process, the master; collectives do nothing) and an
// MPI implementation linked into the parallel programs.
//
// For now it holds what the run driver needs: start and end, the rank
// predicates, one barrier, the broadcast of a text, the set-up of the work
// division (a no-op until the parallel solvers exist) and the abort of the
// whole job after an error stop.
#pragma once

#include <string>

namespace vorix {
void par_start(int& argc, char**& argv);
void par_end();
bool par_mode();    // true in a parallel run (also with a single process)
bool is_master();   // rank 0
bool not_master();
void par_barrier();
// Sends the text s of process 0 to every process (length and characters).
void par_bcast_chr(std::string& s);
// Work division of the cylindrical solver for nrad x nlong cells; lcyl tells
// whether the cylindrical solver is in use.  Does nothing yet.
void par_setup(int nrad, int nlong, bool lcyl);
// Ends the whole job after an error stop, so that no process is left waiting
// in a collective; with one process it ends the layer normally.
void par_abort(int status);
}  // namespace vorix
