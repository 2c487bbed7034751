// Block `csr`: the settings of &CSR.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Csr {
  fortio::FixedArray<double, 1, 2, 1, 500> zrange;  // "ZRANGE"
  double csrsigma = 0;      // "CSRSIGMA"
  int csrfiltertype = 0;    // "CSRFILTERTYPE"
  int csrfiltern = 0;       // "CSRFILTERN"
  int csrfiltermeann = 0;   // "CSRFILTERMEANN"
  int csrpassn = 0;         // "CSRPASSN"
  int possmoothn = 0;       // "POSSMOOTHN"
  fortio::FixedArray<bool, 1, 500> spch_on;  // "SPCH_ON"
  bool lcsr = false;           // "LCSR"
  bool lcsrout = false;        // "LCSROUT"
  bool lcsrpossmooth = false;  // "LCSRPOSSMOOTH"
  fortio::FixedArray<bool, 1, 500> d_vertical;  // dipole i bends in the (y, z) plane
};
VORIX_BLOCK(Csr, csr)

}  // namespace vorix
