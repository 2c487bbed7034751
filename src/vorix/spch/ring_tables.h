// The column tables of the ring-grid field (block ring_tables): the field of
// one uniformly charged ring cell of every source ring at every node, at
// whole-cell distances, for the direct cells, their images behind a flat
// cathode ("LMIRROR") and the cathode plane while the bunch is still within
// half a cell of it.  In a parallel run each process computes its block of
// whole columns and one in-place gather gives every process the whole table;
// every column starts with the cubature's error memory cleared, so the
// tables are the same bits on any number of processes.
#pragma once

namespace vorix {

// Sizes the three tables for nrad x nlong cells (released first when they
// exist) and the count and displacement arrays for the job.
void par_ring_setup(int nrad, int nlong);

// The direct table of the current grid for the rest-frame cell length dzp
// [m]: the cell of source ring i at (m - 1/2) dzp from node k; the node's own
// cell (k = i, m = 1) is observed on the end face of a half cell holding the
// whole charge, where Ez vanishes.
void par_ring_table1(double dzp);

// The mirror table from the direct table: the image of a cell at
// (j - 1) dzp + z_mir from the node; during emission (lemit) the image of the
// bunch at the cathode, the direct table mirrored.
void par_ring_table2(double dzp, double z_mir, bool lemit);

// The cathode table: the field on the cathode plane of every charged cell,
// the bunch's tail z0 [m, rest frame] ahead of it.  A cell without charge
// leaves its pair as it was.
void par_ring_table3(double z0, double dzp);

// Pair (Er, Ez) of offset m of the direct column (source ring i, node k),
// and the same for the other tables.
const double* ring_direct_pair(int i, int k, int m);
const double* ring_mirror_pair(int i, int k, int j);
const double* ring_cathode_pair(int k, int i, int cs);

}  // namespace vorix
