// Tracked-particle records.  With "TRACKS" every probe particle gives one
// ".track." row per push, written at the first stage of its push.  When the
// particles are divided over the processes, the owner of a probe keeps the
// row's values in the probe's record instead, and after the particle loop
// the records of every process travel with the loop's merged message; the
// master then writes the rows of the step in the walk order and with the
// numbers of the serial program, so that the table is the serial table
// whatever the division.
#pragma once

#include <array>
#include <vector>

#include "fortio/array.h"
#include "vorix/core/state.h"

namespace vorix {

class StepMessage;

// The values of a ".track." row after its number and status: z [m], x and
// y [mm] and three space-charge field values; with "ALL_PROBE" z, x, y [m],
// beta_z, beta_x, beta_y and the time [ns].
using TrackValues = std::array<double, 7>;

// One ".track." row (the master's alone).  A row that cannot be written
// ends the run with a message naming the file.
void write_track_row(int number, int status, const TrackValues& v);

// The table of the run's probe particles, rebuilt at every reading of the
// distribution: slot j holds the store column of the j-th particle (of the
// store's n columns) whose status is a probe code, in ascending column
// order.  Particles only ever lose the probe status during tracking, so the
// table holds every particle that can write a row.  Every process holds the
// whole store after reading, so every process builds the same table.
struct TrackRecords {
  int n_tracks = 0;
  std::vector<int> track_index;     // store column of each slot
  std::vector<int> walk;            // the slots in walk order (descending position)
  std::vector<unsigned char> pushed;  // a row was recorded for the slot in this step
  std::vector<int> status;          // its status at the first stage of the push
  std::vector<TrackValues> values;  // its row values
};
VORIX_BLOCK(TrackRecords, track_records)

void par_tracks_setup(const fortio::Array<int, 2>& ivec, int n);

// Records the row of the probe particle in store column k with status
// istat, pushed by this process in a divided run; a later push of it in the
// same step would replace the record.  A particle missing from the table
// gets a line "tracks_start:not in index error" with the rank and k.
void tracks_start(int k, int istat, const TrackValues& v);

// The records of the step in the particle loop's merged message (divided
// runs with probes only; nothing otherwise, alike on every process): put
// the own slots, and after the exchange take every rank's, write the step's
// rows on the master and clear every record for the next step.
void par_tracks_put(StepMessage& m);
void par_tracks_write(StepMessage& m);

}  // namespace vorix
