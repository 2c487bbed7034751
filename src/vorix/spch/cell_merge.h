// Merging of neighbouring longitudinal cells ("MERGE_1" to "MERGE_10"): the
// cells of a group share the group's charge, and after the field is computed
// each group keeps one node in its middle, so the stored grid has fewer,
// longer cells.
//
// The merge table counts cells as a grid of "NLONG_IN" cells; it is anchored
// at the front, so that cell NLONG_IN of the table is the front cell nlong
// of the current grid.  A shorter grid puts some cells of the table below
// cell 1: they belong to no group, a group left without a grid cell is
// skipped, and a group is cut to its cells from cell 1 on.
#pragma once

namespace vorix {

// After the binning of a pass: every merge group of cells takes the group's
// mean charge, and msk marks the cells after the first of each group.
void merge_charge();

// After all passes, before the longitudinal node table: each group's node
// columns of er, ez (and br, bfi, bz with "LINERT") and its charge become one
// column at the group's first cell (the middle column of an odd group, the
// mean of the two middle columns of an even one, the group's whole charge),
// the later columns move down and nlong drops by the cells removed.
void merge_nodes();

}  // namespace vorix
