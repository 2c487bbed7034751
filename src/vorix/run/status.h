// Particle status codes (row 3 of the store's integer table).
//
//   5, 2   active particle                 4  active, crossed the bunch axis
//   3      active probe particle            1  passive (out of the bunch)
//   0      passive probe particle
//   6..36  secondary electrons (parent + 3; 6, 9, ..., 33 are probes)
//   -1, -3, -5, -6  waiting at the cathode (become 5, 3, 1, 0 when emitted)
//   -4     secondary electron waiting for its start time
//   -15..-20  lost on an aperture (status before the loss minus 20)
//   -21, -22  secondary electron (probe) lost on an aperture
//   -30, -31  discarded by the user (particle file only)
//   -85, -86  moving backwards with "L_RM_BACK" (probe)
//   -89, -90  below "Z_MIN" (probe)
//   -91, -92  refused at emission by the cathode field (probe)
//   -94, -95  reference push: too many steps; started behind its end
//   -99    reference record of a snapshot taken after the reference was lost
//
// Classes: active 2 and above (summed in the moments), passive 0 and 1,
// waiting -6 to -1, lost -12 and below; a reference particle counts as lost
// below -7.  Probe codes are those of probe_count (core/store.h).
#pragma once

#include "vorix/core/store.h"

namespace vorix {

// Status update of the particle in vector.iyvec / vector.yvec after a step.
// iflag: 0 or 1 nothing happened; 2 the particle hit an aperture wall; 3 it
// is below "Z_MIN"; 4 and 5 end markers of the reference push (started behind
// its end / more than "MAX_STEP" steps); any other value only the
// lost-reference test.  With "L_RM_BACK" a particle of status 0 or above
// moving backwards is marked first, whatever iflag says.  A particle that is
// lost here takes its charge out of the bunch (q_scale) and asks for a new
// space-charge field; a lost reference particle (number 0, status below -7)
// gives a warning.
void check_stat(int iflag);

// Within the particle loop of a time step the charge a lost particle takes
// out of the bunch, and the warning of a particle outside the 3D grid, are
// applied at the end of the loop, for every process's particles in walk
// order (descending position), so that every process scales the field
// alike and the master prints every warning: between the deferral's start
// and its end they are recorded with the walk position given last.
void defer_losses(bool on);
void set_walk_position(int position);
// Exchanges the recorded events and the run-state flags of the loop (one
// collective when the work is divided), ors the flags over the processes
// and applies the events in walk order.
void apply_losses();

// The energy de [nC MeV] that the particle at z [m] took from the cavities
// that hold it (beam loading): applied at once, or, within the particle
// loop, recorded like a loss's charge and applied at the loop's end.
void take_beam_energy(double de, double z);

// The lost-and-found tallies ("LANDFS") of the bunch loop: between
// landf_start and landf_finish each particle's share (a loss, its energy,
// the energy taken by beam loading) is added to the sums of its chunk of
// store columns, so that the tallies of a row have the same bits on any
// number of processes.  landf_take adds the sums to zdump's tallies
// (collective when the work is divided) and clears them.  Outside the
// bunch loop the shares go straight to zdump's tallies.
void landf_start(int n);
void landf_add(int column, double lost, double e_lost, double e_load);
void landf_take();
void landf_finish();

// Makes every active particle farther than bunch.debunch_limit from the
// bunch centre passive (0 for a probe, else 1) and takes its charge out of
// the bunch.  Does nothing while particles are still being emitted.
void check_debunch();
// The same check when the work is divided: each process tests its own
// columns and the debunched charges of all processes leave the bunch on
// every process in column order (collective then).
void par_check_debunch();

}  // namespace vorix
