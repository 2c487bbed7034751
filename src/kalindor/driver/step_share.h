// The step of the projected force divided over the processes of the
// parallel build.  Each process holds its own contiguous block of the bunch
// for the whole step (the master the first): it pushes the passes of its
// block, computes its particles' terms of the rms sizes, of the line
// density's moments and of the step error, and interpolates the force at
// its particles.  The ordered sums run through the processes in particle
// order (the master adds its particles' terms, sends the running sums to
// processor 2, which adds its own, and so on; the last sends them back), so
// that every sum takes the same adds in the same order as on one process
// and the step gives the same bits.  The master alone does what concerns
// the whole bunch: particle 1's frame, the grid, the kernel and the field on
// the grid, the step control and its lines.  At the end of a step each slave
// keeps its block of the bunch and of the forces for the next step and only
// tells whether they are finite numbers; the master fetches the blocks
// (step_share_gather) only when something reads the whole bunch: a monitor,
// the step control's look-ahead to a duty boundary, a number that is not
// finite, a step that is not divided, the end of the tracking.
#pragma once

#include <vector>

#include "fortio/array.h"
#include "kalindor/core/state.h"

namespace kalindor {

// On the master of several processes: the step of trkstp for the projected
// method, divided; false (nothing done) where it is not divided: one
// process, fewer particles than processes, a step of no length, a lattice
// region that writes on every advance, the smoothing of positions or the
// test output of the force (both need the whole bunch at once), or a force
// evaluation other than forcei.
bool step_shared(int npart, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double ct_old,
                 double ct_new, double& tprd, fortio::Array<double, 2>& fprd, double& tmeth,
                 fortio::Array<double, 2>& fmeth, double& step_error, int& err);

// On a slave, after the command "parallel step": its share of the step.
void step_share_slave();

// The slaves no longer hold the bunch of the last divided step (the state
// census sends them the master's anew).
void step_share_forget();

// On the master: the bunch of ptccom and the forces of frcbuf whole again,
// where the last divided step left the slaves' blocks of them on the
// slaves (nothing otherwise).  Whatever reads the bunch or the stored
// forces between divided steps calls it first.
void step_share_gather();

// On a slave, after the command "parallel gather": its block of the bunch
// and of the forces to the master.
void step_share_send();

// On the master, while the slaves hold their blocks of the bunch: dutfnd
// over the blocks where they are, each process looking at its own; false
// (nothing found) when the bunch is whole on the master or a particle
// never reaches the boundary, for dutfnd to look (and report) on the
// whole bunch.
bool step_share_duty(int& next, int& found, double& ct_first, double& ct_last, int& highest, int& error);

// On a slave, after the command "parallel duty": its share of it.
void step_share_duty_slave();

// A slave's block for the step (kept and grown between steps: after a step
// x0, i0 and fs hold its accepted pass and forces), every process's terms of
// the ordered sums, and on the master the step whose end the slaves hold.
// The next step starts from what the slaves hold when it starts at that end
// with the forces stored there: the forces are forgotten (frcinv) whenever
// the bunch, the lattice or the force model change, so the bunch is then
// the one the slaves hold.
struct StepShare {
  fortio::Array<double, 2> x0, xa, xb, fs, f;
  fortio::Array<int, 2> i0, ia, ib;
  fortio::Array<int, 1> active, source;
  std::vector<double> terms;  // per particle terms of one ordered sum
  std::vector<double> field;  // the status and the field on the grid
  bool held = false;           // the slaves hold the end of a divided step
  double held_ct = 0;          // its c*t
  int held_npart = 0;          // its particles
  bool scattered = false;      // on the master: the slaves' blocks of that end are only there
  int count = 0;               // on a slave: the particles of its block
};
KALINDOR_BLOCK(StepShare, step_share)

}  // namespace kalindor
