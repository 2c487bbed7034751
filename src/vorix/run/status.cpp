#include "vorix/run/status.h"

namespace vorix {

void probe_count(int istat, int& iflag) {
  switch (istat) {
    case -92: case -90: case -86: case -22: case -20: case -17: case -14: case -6: case -3:
      iflag = 1;
      return;
    default:
      iflag = istat >= 0 && istat <= 33 && istat % 3 == 0 ? 1 : 0;
  }
}

}  // namespace vorix
