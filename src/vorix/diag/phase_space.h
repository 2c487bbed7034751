// Phase-space snapshots of the whole bunch, in the particle file format that
// the tracker reads as input (deck/particle_file.h), so that a run can go on
// from any snapshot: the reference record first with absolute values, then
// one record per particle with z, pz and t relative to it, momenta in eV/c.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vorix {

// The code of a snapshot file name: n with at least four digits (leading
// zeros), and with as many as it needs beyond that or below zero, so that no
// snapshot overwrites another: "0100", "9999", "12345", "-0012".
std::string snapshot_code(long long n);

// The code of a checkpoint snapshot at bunch position z [m]: the integer
// nearest to (z - zdump.name_origin) * zdump.name_scale, halves away from
// zero, as snapshot_code writes it.
std::string position_code(double z);

// Writes the snapshot named by the base name, the code and the run number
// (gun.0100.001) on unit 18, as text rows in fnames.fmt_part or, with
// "BINARY", as unformatted records of 72 bytes, and notes it in the log.
// ltime for the snapshots taken every "STEP_WIDTH" steps; a checkpoint
// snapshot (ltime false) is skipped at a bunch position already written.
// A failed write stops the run with a message naming the file.
void save_phase_space(const std::string& code, bool ltime);

// The pieces of a snapshot that this writer and the shared-file writer of
// the parallel programs (parallel/snapshot.h) take from one place, so that
// both write the same names, checks, records and log lines.

// One record: x, y, z [m], px, py, pz, t [ns], q [nC], species and status.
struct SnapshotRecord {
  std::array<double, 8> r{};
  std::int32_t species = 0;
  std::int32_t status = 0;
};

// The file name of the snapshot with the given code.
std::string snapshot_name(const std::string& code);

// The name guard (the particle file of the run is never overwritten) and,
// for a checkpoint snapshot (ltime false), the skip at an unchanged bunch
// position and the note of a missed checkpoint, with their warnings.  False
// when no snapshot is to be written.
bool snapshot_wanted(const std::string& name, bool ltime);

// The records of the store particles of one snapshot.
class SnapshotRows {
 public:
  explicit SnapshotRows(bool ltime);
  // Values at the local-emittance plane instead of the current ones.
  bool local() const { return local_; }
  // Particle k in store units (momenta beta*gamma).
  SnapshotRecord fetch(int k) const;
  // A particle that the snapshot leaves out ("LDISCARD").
  bool dropped(int status) const;
  // The bunch centre in place of a lost reference (status below -7):
  // status -99 and the mean time of the particles of status 0 and above,
  // summed chunk by chunk (collective when the work is divided).  False
  // when the reference is valid.
  bool replace_reference(SnapshotRecord& ref) const;

 private:
  bool local_;
  bool all_;
  double cs_ = 1, sn_ = 0;
};

// Momenta from beta*gamma to eV/c.
void snapshot_to_ev(SnapshotRecord& w);
// A particle record relative to the reference record (both in eV/c).
void snapshot_relative(SnapshotRecord& w, const SnapshotRecord& ref);

// Bytes of a record in the file: a text row in fmt with its line feed, or
// the unformatted record (a 32-bit length 72, the values, the length again).
constexpr std::size_t snapshot_binary_size = 80;
std::string snapshot_text(const SnapshotRecord& w, const std::string& fmt);
void snapshot_binary(const SnapshotRecord& w, unsigned char* out);

// The end of a snapshot once its file is written: z_last_snap and the log
// line (master only).
void snapshot_logged(const std::string& name, bool ltime);

// The stops of a snapshot that cannot be written (master prints, then
// exit_prog).
[[noreturn]] void snapshot_open_failed(const std::string& name);
[[noreturn]] void snapshot_write_failed(const std::string& name);

}  // namespace vorix
