// Merging of neighbouring longitudinal cells ("MERGE_1" to "MERGE_10").
#pragma once

namespace vorix {

// After the binning of a pass: every merge group of cells takes the group's
// mean charge, and the cells after the first of a group are marked in msk.
void merge_charge();

}  // namespace vorix
