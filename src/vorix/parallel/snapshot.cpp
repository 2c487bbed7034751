#include "vorix/parallel/snapshot.h"

#include <cstring>
#include <vector>

#include "vorix/core/contrl.h"
#include "vorix/core/fnames.h"
#include "vorix/core/input.h"
#include "vorix/core/names.h"
#include "vorix/core/store.h"
#include "vorix/core/units.h"
#include "vorix/parallel/parallel.h"

namespace vorix {
namespace {

// Records collected before one write.
constexpr std::size_t buffer_records = 5000;

// The writer of one call: the records of this process go to the file from
// `offset` on, in order, through a buffer of whole records.
struct SnapshotWriter {
  bool binary = false;
  std::string fmt;
  std::size_t width = 0;    // bytes per record
  std::vector<char> buffer;
  std::size_t fill = 0;     // bytes held
  long long offset = 0;     // where the buffer goes in the file
  bool ok = true;           // every write of this process succeeded

  void flush() {
    if (fill == 0) return;
    ok = par_file_write_at(offset, buffer.data(), static_cast<long>(fill)) && ok;
    offset += static_cast<long long>(fill);
    fill = 0;
  }
};
SnapshotWriter* current = nullptr;

// The current writer for the duration of one call.
class CurrentWriter {
 public:
  explicit CurrentWriter(SnapshotWriter& w) { current = &w; }
  ~CurrentWriter() { current = nullptr; }
  CurrentWriter(const CurrentWriter&) = delete;
  CurrentWriter& operator=(const CurrentWriter&) = delete;
};

// The columns this process writes: its own block when the work is divided,
// else the whole store on the master and none elsewhere.
void written_block(int n, int& lo, int& hi) {
  if (par_divided()) {
    lo = own_first();
    hi = own_last(n);
  } else {
    lo = 0;
    hi = is_master() ? n - 1 : -1;
  }
}

}  // namespace

void par_put_particle(const SnapshotRecord& w) {
  SnapshotWriter& s = *current;
  if (s.fill + s.width > s.buffer.size()) s.flush();
  char* at = s.buffer.data() + s.fill;
  if (s.binary) {
    snapshot_binary(w, reinterpret_cast<unsigned char*>(at));
  } else {
    const std::string row = snapshot_text(w, s.fmt);
    // Every row of the file has the width of the reference row.
    if (row.size() != s.width) {
      s.ok = false;
      return;
    }
    std::memcpy(at, row.data(), row.size());
  }
  s.fill += s.width;
}

void par_save_phase_space(const std::string& code, bool periodic) {
  std::string name = snapshot_name(code);
  if (!snapshot_wanted(name, periodic)) return;
  // Every process writes under the master's name.
  par_bcast_chr(name);
  check_output(name);

  const int n = input.n_part;
  const SnapshotRows rows(periodic);
  // Column 0 is the master's: its reference record goes to every process.
  SnapshotRecord ref;
  if (is_master()) ref = rows.fetch(0);
  par_bcast_array(ref.r.data(), 8);
  par_bcast(ref.species, ref.status);
  const bool replaced = rows.replace_reference(ref);
  snapshot_to_ev(ref);

  // This process's records: the reference on the master, then its columns
  // (the master's column 0 only when it is no longer the reference).
  int lo = 0, hi = -1;
  written_block(n, lo, hi);
  if (is_master() && !replaced) lo = 1;
  std::int32_t count = is_master() ? 1 : 0;
  for (int k = lo; k <= hi; ++k)
    if (!rows.dropped(vector.ivec(3, k))) ++count;
  std::vector<std::int32_t> counts(static_cast<std::size_t>(n_procs()));
  par_allgather_buf(ParType::i4, &count, 1, counts.data());
  long long first_record = 0;
  for (int r = 0; r < my_rank(); ++r) first_record += counts[static_cast<std::size_t>(r)];

  SnapshotWriter w;
  w.binary = contrl.binary;
  w.fmt = trimmed(fnames.fmt_part);
  w.width = w.binary ? snapshot_binary_size : snapshot_text(ref, w.fmt).size();
  w.buffer.resize(buffer_records * w.width);
  w.offset = first_record * static_cast<long long>(w.width);
  const CurrentWriter in_use(w);

  switch (par_file_open(name)) {
    case ParFileStatus::ok: break;
    case ParFileStatus::open_failed: snapshot_open_failed(name);
    case ParFileStatus::write_failed: snapshot_write_failed(name);
  }
  if (is_master()) par_put_particle(ref);
  for (int k = lo; k <= hi; ++k) {
    SnapshotRecord p = rows.fetch(k);
    if (rows.dropped(p.status)) continue;
    snapshot_relative(p, ref);
    par_put_particle(p);
  }
  w.flush();
  int bad = par_file_close() && w.ok ? 0 : 1;
  par_allreduce(ParOp::max, bad);
  if (bad) snapshot_write_failed(name);

  // Plane marks of the columns this process did not read, as the serial
  // writer's other processes clear them.
  if (rows.local())
    for (int k = 0; k < n; ++k)
      if (k < lo || k > hi) vector.ivec(6, k) = 0;
  snapshot_logged(name, periodic);
}

}  // namespace vorix
