// The store gather: every process's block of the particle store (its own
// columns, kept current by its pushes) assembled into the whole store on
// every process, for a routine that needs every particle's values in one
// place.  The tracking loop itself needs none: its monitors, snapshots and
// wake kicks work on the own columns.
#pragma once

namespace vorix {

// Collective when the work is divided: ivec, pvec and, when allocated,
// pvec_loc and the crossover lists, column blocks of every rank.  lbcast is
// accepted for the master-only form; every process receives the store.
void par_gather_particles(bool lbcast);

}  // namespace vorix
