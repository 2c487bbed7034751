// One process, the master: the predicates describe a serial run and every
// collective returns at once.
#include "vorix/parallel/parallel.h"

namespace vorix {
void par_start(int&, char**&) {}
void par_end() {}
bool par_mode() { return false; }
bool is_master() { return true; }
bool not_master() { return false; }
void par_barrier() {}
void par_bcast_chr(std::string&) {}
void par_setup(int, int, bool) {}
void par_abort(int) {}
}  // namespace vorix
