#include "vorix/parallel/parallel.h"

namespace vorix {
void par_start(int&, char**&) {}
void par_end() {}
bool is_master() { return true; }
bool not_master() { return false; }
}  // namespace vorix
