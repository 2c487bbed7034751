// Block `ring_tables`: the column tables of the ring-grid field, the field
// of one uniformly charged ring cell at every node and every distance of
// whole cells, from which the field of the charged cells is superposed.
// Each column belongs to one source ring and one node; it is computed whole
// by one process, with the cubature's error memory cleared at its start, so
// that the tables are the same bits however the columns are divided.
//
// Pairs (Er, Ez) of doubles, columns one after the other:
//   direct  column (i - 1)(N + 2) + k - 1 of source ring i, node k: offsets
//           m = 1 .. M + 3 at (m - 1/2) cell lengths;
//   mirror  the same columns, offsets j = -1 .. 2M + 3 of the image cells;
//   cathode column (k - 1) N + i - 1 of node k, source ring i: cells
//           1 .. M on the cathode plane (only charged cells are computed).
// M is the current number of longitudinal cells; the tables are sized for
// "NLONG_IN".  The columns are dealt out to the processes in turn (column c
// to process c mod P), each process computes its own into its part of
// `packed`, one after the other, and counts and displs divide `packed` in
// doubles, by whole columns.
#pragma once

#include <vector>

#include "vorix/core/state.h"

namespace vorix {

struct RingTables {
  std::vector<double> direct, mirror, cathode;
  std::vector<double> packed;  // the columns of every process, process by process
  std::vector<int> direct_counts, direct_displs;
  std::vector<int> mirror_counts, mirror_displs;
  std::vector<int> cathode_counts, cathode_displs;
};
VORIX_BLOCK(RingTables, ring_tables)

}  // namespace vorix
