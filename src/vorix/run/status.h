// Particle status codes (row 3 of the store's integer table): 2 and above
// active, 0 and 1 passive, -6 to -1 waiting at the cathode, -12 and below
// lost; probe particles carry the codes of probe_count.
#pragma once

namespace vorix {

// iflag = 1 when istat is a probe code (0, 3, 6, ..., 33, -3, -6, -14, -17,
// -20, -22, -86, -90, -92), else 0.
void probe_count(int istat, int& iflag);

}  // namespace vorix
