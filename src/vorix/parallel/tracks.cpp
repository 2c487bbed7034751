/*
 * Carries the rows of probe particles from the processes that push them to the master's table.
 * Setup builds slots in ascending store column and a walk order over them; tracks_start fills a
 * slot during the push, par_tracks_put packs the slots of the own column block, and
 * par_tracks_write unpacks every rank's section and replays the walk to number the rows. All of
 * them share track_records, and a slot number sent by one rank fits another only because their
 * tables are equal.
 */
#include "vorix/parallel/tracks.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "fortio/format.h"
#include "vorix/core/contrl.h"
#include "vorix/core/filenames.h"
#include "vorix/core/input.h"
#include "vorix/core/store.h"
#include "vorix/core/units.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/step_message.h"

namespace vorix {
namespace {

// Whether the step's records travel: the same answer on every process.
bool records_travel() { return par_divided() && contrl.tracks && track_records.n_tracks > 0; }

// The slots [first, end) of the columns of this process's block.
void own_slots(int& first, int& end) {
  const std::vector<int>& t = track_records.track_index;
  const XParallel& x = x_parallel;
  // Both searches need track_index ascending, and i_last is inclusive: with columns {3, 8, 15} and
  // a block 5 to 15 the slots are [1, 3).
  first = static_cast<int>(std::lower_bound(t.begin(), t.end(), x.i_first) - t.begin());
  end = static_cast<int>(std::upper_bound(t.begin(), t.end(), x.i_last) - t.begin());
  // Keeps the count at zero, not negative, when i_last lies below i_first.
  end = std::max(end, first);
}

}  // namespace

void write_track_row(int number, int status, const TrackValues& v) {
  if (unit_file(unit_track) == nullptr || !is_master()) return;
  static const fortio::Format fields("(2I5,1P,6E12.4)");
  // The list form has all seven values but no status; the fixed form has the status and leaves out
  // v[6].
  const std::string text = contrl.all_probe ? fortio::list(number, v[0], v[1], v[2], v[3], v[4], v[5], v[6])
                                            : fields(number, status, v[0], v[1], v[2], v[3], v[4], v[5]);
  if (!write_table_row(unit_track, text)) stop_writing("Error writing trajectory data", filenames.track_file);
}

void par_tracks_setup(const fortio::Array<int, 2>& ivec, int n) {
  TrackRecords& t = track_records;
  t = TrackRecords{};
  // Inverse of row 1 of ivec: the loop position of each column, -1 where no position names it.
  std::vector<int> position(static_cast<std::size_t>(std::max(n, 0)), -1);
  for (int c = 0; c < n; ++c) {
    const int k = ivec(1, c);
    if (k >= 0 && k < n) position[static_cast<std::size_t>(k)] = c;
  }
  for (int k = 0; k < n; ++k)
    if (probe_code(ivec(3, k))) t.track_index.push_back(k);
  t.n_tracks = static_cast<int>(t.track_index.size());
  const std::size_t m = t.track_index.size();
  t.walk.resize(m);
  for (std::size_t j = 0; j < m; ++j) t.walk[j] = static_cast<int>(j);
  // Descending like the particle loop: slots at positions 7 and 9 give the walk {1, 0}.
  std::stable_sort(t.walk.begin(), t.walk.end(), [&](int a, int b) {
    return position[static_cast<std::size_t>(t.track_index[static_cast<std::size_t>(a)])] >
           position[static_cast<std::size_t>(t.track_index[static_cast<std::size_t>(b)])];
  });
  t.pushed.assign(m, 0);
  t.status.assign(m, 0);
  t.values.assign(m, TrackValues{});
}

void tracks_start(int k, int istat, const TrackValues& v) {
  TrackRecords& t = track_records;
  const auto at = std::lower_bound(t.track_index.begin(), t.track_index.end(), k);
  if (at == t.track_index.end() || *at != k) {
    std::printf("%s\n", fortio::list("tracks_start:not in index error", my_rank(), k).c_str());
    return;
  }
  const std::size_t j = static_cast<std::size_t>(at - t.track_index.begin());
  t.pushed[j] = 1;
  t.status[j] = istat;
  t.values[j] = v;
}

void par_tracks_put(StepMessage& m) {
  if (!records_travel()) return;
  const TrackRecords& t = track_records;
  int first = 0, end = 0;
  own_slots(first, end);
  // The reader takes the slot range from the message, so a rank without probes still sends its two
  // integers.
  m.put_int(first);
  m.put_int(end - first);
  for (int j = first; j < end; ++j) {
    const std::size_t s = static_cast<std::size_t>(j);
    m.put_int(t.pushed[s]);
    // A probe that was not pushed (waiting, held back or lost) counts with
    // the status it has now.
    m.put_int(t.pushed[s] ? t.status[s] : vector.ivec(3, t.track_index[s]));
    if (t.pushed[s]) m.put(t.values[s].data(), static_cast<int>(t.values[s].size()));
  }
}

void par_tracks_write(StepMessage& m) {
  if (!records_travel()) return;
  TrackRecords& t = track_records;
  for (int r = 0; r < m.ranks(); ++r) {
    StepMessage::Reader& rd = m.reader(r);
    const int first = rd.get_int(), n = rd.get_int();
    for (int j = first; j < first + n; ++j) {
      const std::size_t s = static_cast<std::size_t>(j);
      t.pushed[s] = static_cast<unsigned char>(rd.get_int());
      t.status[s] = rd.get_int();
      // Values follow only a set flag, as packed; reading them otherwise would shift everything
      // after them.
      if (t.pushed[s]) rd.get(t.values[s].data(), static_cast<int>(t.values[s].size()));
    }
  }
  // The serial numbering: the step starts at the number of probes and every
  // probe met in walk order takes one number, a pushed one for its row.
  int number = input.n_probe;
  // With n_probe 3 and a walk of pushed, waiting, pushed, the rows get numbers 3 and 1.
  for (const int j : t.walk) {
    const std::size_t s = static_cast<std::size_t>(j);
    if (t.pushed[s]) {
      write_track_row(number, t.status[s], t.values[s]);
      number -= 1;
    } else if (probe_code(t.status[s])) {
      number -= 1;
    }
  }
  // A flag left set would send the old row again for a probe not pushed in the next step.
  std::fill(t.pushed.begin(), t.pushed.end(), 0);
}

}  // namespace vorix
