// Block `err_file`: the name of the error table (base name, ".Error.", the
// run number of the pass that opened it), blank-padded to 80 characters and
// kept whole when longer.
#pragma once

#include <string>

#include "vorix/core/state.h"

namespace vorix {

struct ErrFile {
  std::string err_file = std::string(80, ' ');
};
VORIX_BLOCK(ErrFile, err_file)

}  // namespace vorix
