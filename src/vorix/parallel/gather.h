// The store gather: every process's block of the particle store (its own
// columns, kept current by its pushes) assembled into the whole store on
// every process, so that a routine that needs the whole bunch (the
// checkpoint monitors, the snapshot writer, the wake kick) runs on every
// process as in the serial program.
#pragma once

namespace vorix {

// Collective when the work is divided: ivec, pvec and, when allocated,
// pvec_loc and the crossover lists, column blocks of every rank.  lbcast is
// accepted for the master-only form; every process receives the store.
void par_gather_particles(bool lbcast);

// The store is whole on every process: gathered when a push changed it since
// the last gather (par_store_changed), else nothing happens.
void par_store_whole();
void par_store_changed();

}  // namespace vorix
