// Block `temp_file`: the scratch buffer that the element readers use for
// their field-table files, and its length.  The deck completion sets the
// length to 0 at every pass; the element set-up grows it and allocates the
// buffer around the reader loop of each element kind.
#pragma once

#include "fortio/array.h"
#include "vorix/core/state.h"

namespace vorix {

struct TempFile {
  int temp_len = 0;                  // length of the scratch buffer
  fortio::Array<double, 1> temp_buf;  // the buffer
};
VORIX_BLOCK(TempFile, temp_file)

}  // namespace vorix
