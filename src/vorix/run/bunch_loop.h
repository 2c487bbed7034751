// The time-step loop that tracks the whole bunch over the checkpoints.
#pragma once

namespace vorix {

// Tracks the bunch from its start time over the checkpoints of the
// checkpoint table (block zdump) in time steps: emission from the cathode,
// the push of every particle, the per-step tables and moments, and at each
// checkpoint the emittance rows, the snapshot and lost-and-found row or the
// wake kick.  Ends after the last checkpoint, or at the checkpoint being
// approached when "MAX_STEP" is reached or l_quit is set, which then becomes
// a phase-space checkpoint.  Leaves the step counts and the end times of the
// scan block.
void trackall();
// Ends the division of the store that trackall set up, after the run's
// summary (the final emittances and the statistics, which still work on
// each process's own columns).  The other processes' columns are left as
// they are: the next run reads its bunch afresh.
void end_run_division();

// The particle loop of one time step: every particle of the store over the
// step h [ns] from the bunch time t0, in the order of row 1 of ivec, from the
// last column down: emitted when its time has come, pushed, tested against
// the apertures and for its status, and stored with its moment sums.  Active
// particles are pushed in blocks (push_block.h) while nothing in the step
// needs them one by one (a charge change pending, beam loading); those that
// emit, write a probe row or wait keep the push of one particle at a time.
void particle_loop(double t0, double h);

// At a local-emittance checkpoint: moves the z at the plane of every particle
// of status 0 and above that has crossed the plane (local-plane flag set) so
// that the bunch is seen at its mean crossing time (the mean weighted with
// q beta_z).  A passive particle still behind the plane has no values there
// and is left out.
void recalc_z();

}  // namespace vorix
