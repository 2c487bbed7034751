/*
 * Writes the bunch as a snapshot file that can serve as particle input again. save_phase_space
 * runs the sequence: compose the name, ask snapshot_wanted, read the records through SnapshotRows,
 * convert them, write them through SnapshotFile and finish with snapshot_logged. The reference
 * record comes first and must be in eV/c before any particle is made relative to it.
 * input.z_last_snap links successive calls: snapshot_logged sets it and snapshot_wanted compares
 * against it.
 */
#include "vorix/diag/phase_space.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "fortio/array.h"
#include "fortio/format.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/fnames.h"
#include "vorix/core/input.h"
#include "vorix/core/names.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"
#include "vorix/diag/output_files.h"
#include "vorix/fields/solenoid.h"
#include "vorix/parallel/chunk_sums.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/stop.h"
#include "vorix/core/constants.h"
#include "vorix/core/store.h"

namespace vorix {

namespace {

constexpr std::size_t name_len = 80;


// A text shorter than its A field stands right-aligned in it.
std::string right_aligned(std::string_view s, std::size_t w) {
  return s.size() >= w ? std::string(s) : std::string(w - s.size(), ' ') + std::string(s);
}

void say(const std::string& text) {
  if (!is_master()) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// Work vectors of the particle loop, allocated once.
StoreWork& work() {
  // One shared buffer that each fetch overwrites, which is why fetch copies the values into a
  // record of its own.
  static StoreWork w;
  return w;
}

// The open snapshot file of the serial writer.
class SnapshotFile {
 public:
  explicit SnapshotFile(const std::string& name) : name_(name), binary_(contrl.binary) {
    fmt_ = trimmed(fnames.fmt_part);
    check_output(name);
    // Opened as binary for text rows too, so the line feed added by snapshot_text reaches the file
    // unchanged. A failed opening does not return.
    if (!open_unit(unit_snapshot, name, "wb")) snapshot_open_failed(name);
  }

  void write(const SnapshotRecord& w) {
    std::FILE* f = unit_file(unit_snapshot);
    bool ok;
    if (binary_) {
      unsigned char b[snapshot_binary_size];
      snapshot_binary(w, b);
      ok = std::fwrite(b, 1, sizeof b, f) == sizeof b;
    } else {
      const std::string row = snapshot_text(w, fmt_);
      ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    if (!ok) fail();
  }

  void close() {
    std::FILE* f = unit_file(unit_snapshot);
    // Buffered data may fail only when it is flushed, so the result is taken here, before the unit
    // is closed.
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    // close_unit stands first in the condition so that it runs even when the flush has failed.
    if (!close_unit(unit_snapshot) || !ok) fail();
  }

 private:
  [[noreturn]] void fail() {
    close_unit(unit_snapshot);
    snapshot_write_failed(name_);
  }

  std::string name_;
  bool binary_;
  std::string fmt_;
};

double mass(int species) {
  // An unknown species gets mass 0, which also guards the table index; its momenta then become 0
  // in snapshot_to_ev.
  return species >= 1 && species <= n_species ? konstanten.table(species, 1) : 0.0;
}

}  // namespace

std::string snapshot_code(long long n) { return fortio::format("(I0.4)", n); }

std::string position_code(double z) {
  // A bunch whose mean position is not a number (or beyond any code) is
  // named after the checkpoint being handled, so the name stays a number.
  constexpr double largest_code = 1e18;
  // With origin 0 and scale 100, z = 1.234 gives 123.4 and the code "0123".
  double code = (z - zdump.name_origin) * zdump.name_scale;
  // Written as a negated comparison because every comparison with a NaN is false, so a NaN takes
  // the fallback too. The limit of 1e18 keeps llround within the range of long long. If the
  // checkpoint fails the test as well, the code is "0000".
  if (!(std::abs(code) < largest_code)) code = (zdump.z_check - zdump.name_origin) * zdump.name_scale;
  if (!(std::abs(code) < largest_code)) code = 0;
  return snapshot_code(std::llround(code));
}

// all_ is initialised from local_, so local_ must stay declared before it in the class. Without
// lsub_larmor the defaults 1 and 0 stand for no rotation.
SnapshotRows::SnapshotRows(bool ltime) : local_(!ltime && contrl.local_emit), all_(!local_) {
  if (contrl.lsub_larmor) {
    cs_ = std::cos(emitt.larmor_mean);
    sn_ = std::sin(emitt.larmor_mean);
  }
}

// Turned by the mean Larmor angle with "LSUB_LARMOR".
SnapshotRecord SnapshotRows::fetch(int k) const {
  StoreWork& wk = work();
  get_data(k, wk.y, wk.iy, all_);
  SnapshotRecord w;
  for (int i = 0; i < 8; ++i) w.r[i] = wk.y(i + 1);
  w.species = wk.iy(2);
  w.status = wk.iy(3);
  if (contrl.lsub_larmor) {
    // The old values are copied first because each new component needs both of them. At an angle
    // of 90 degrees, (x, y) = (1, 0) turns into (0, 1).
    const double x = w.r[0], y = w.r[1], px = w.r[3], py = w.r[4];
    w.r[0] = x * cs_ - y * sn_;
    w.r[1] = x * sn_ + y * cs_;
    w.r[3] = px * cs_ - py * sn_;
    w.r[4] = px * sn_ + py * cs_;
  }
  return w;
}

// Takes out every negative status, including the codes -1, -3, -5 and -6 that statistics counts as
// particles at the cathode, not just lost ones.
bool SnapshotRows::dropped(int status) const { return contrl.ldiscard && status < 0; }

bool SnapshotRows::replace_reference(SnapshotRecord& ref) const {
  // Status -7 is still accepted, -8 is replaced. Charge and species of the record stay those of
  // the old reference.
  if (ref.status >= -7) return false;
  const Emitt& e = emitt;
  ref.r[0] = e.xmean(1);
  ref.r[1] = e.ymean(1);
  ref.r[2] = e.zmean(1);
  ref.r[3] = e.pxmean(1);
  ref.r[4] = e.pymean(1);
  ref.r[5] = e.pz_mean;
  // Charge-weighted mean time of the particles of status 0 and above; the
  // reference's own time when their charges sum to zero.
  const int n = input.n_part;
  ChunkSums<2> sums;
  sums.start(n);
  for (int k = own_first(), last = own_last(n); k <= last; ++k) {
    if (vector.ivec(3, k) < 0) continue;
    // The absolute charge serves as weight, so charges of opposite sign do not cancel. Charges -1
    // and -3 at times 1 and 2 give s = 4, st = 7 and a mean of 1.75.
    const double w = std::abs(vector.pvec(8, k));
    sums.add(k, {w, w * vector.pvec(7, k)});
  }
  const auto [s, st] = sums.total();
  if (s != 0) ref.r[6] = st / s;
  ref.status = -99;
  return true;
}

void snapshot_to_ev(SnapshotRecord& w) {
  const double m = mass(w.species);
  w.r[3] *= m;
  w.r[4] *= m;
  w.r[5] *= m;
}

// The particle is converted with its own mass before the subtraction, so ref must already be in
// eV/c. With a mass of 5e5 eV, pz = 11 against a reference of 10 becomes 5.5e6 - 5.0e6 = 5e5 eV/c.
// The transverse values stay absolute.
void snapshot_relative(SnapshotRecord& w, const SnapshotRecord& ref) {
  snapshot_to_ev(w);
  w.r[2] -= ref.r[2];
  w.r[5] -= ref.r[5];
  w.r[6] -= ref.r[6];
}

std::string snapshot_text(const SnapshotRecord& w, const std::string& fmt) {
  std::string row = fortio::format(fmt, w.r[0], w.r[1], w.r[2], w.r[3], w.r[4], w.r[5], w.r[6], w.r[7], w.species,
                                   w.status);
  row.push_back('\n');
  return row;
}

void snapshot_binary(const SnapshotRecord& w, unsigned char* out) {
  // The payload is 64 bytes of reals and two 4-byte integers, 72 in all; with a length word at
  // each end the record fills snapshot_binary_size. Numbers are copied in the byte order of the
  // machine.
  const std::int32_t len = 72;
  std::memcpy(out, &len, 4);
  std::memcpy(out + 4, w.r.data(), 64);
  std::memcpy(out + 68, &w.species, 4);
  std::memcpy(out + 72, &w.status, 4);
  std::memcpy(out + 76, &len, 4);
}

std::string snapshot_name(const std::string& code) {
  const std::string base = base_name_stem();
  // With an empty base name the code stands alone, without dots or run number.
  if (base.empty()) return trimmed(code);
  std::string name = base + "." + code + "." + fnames.run_text;
  return trimmed(name);
}

bool snapshot_wanted(const std::string& name, bool ltime) {
  const Contrl& c = contrl;
  const Emitt& e = emitt;
  // Tested before the ltime branch, so it protects the input distribution from both kinds of
  // snapshot.
  if (name == trimmed(fnames.distribution)) {
    say(fortio::format("(/5X,A45)", right_aligned("WARNING: File name confilct", 45)));
    say(fortio::format("(5X,A45,1P,G12.4,' m'/)", right_aligned("Output position skipped at            z = ", 45),
                       e.zmean(1)));
    return false;
  }
  if (ltime) return true;
  // Exact equality is intended: z_last_snap is a copy of this same mean, so it matches as long as
  // the bunch has not moved.
  if (e.zmean(1) == input.z_last_snap) {
    say(fortio::format("(/5X,'WARNING: Output position skipped at            z = ',1P,G12.4,' m')",
                       c.local_emit ? zdump.z_check : e.zmean(1)));
    input.n_warn += 1;
    return false;
  }
  // Only a warning; the snapshot is still written, and the function goes on to return true.
  if (std::abs(zdump.z_check - zdump.z_prev_check) > 1e-6) {
    say(fortio::format("(/5X,'WARNING: Unable to generate output  at         z = ',1P,G12.4,' m'/5X,"
                       "'generating instead output at                   z = ',1P,G12.4,' m ')",
                       zdump.z_check, zdump.z_prev_check));
    input.n_warn += 1;
  }
  return true;
}

void snapshot_logged(const std::string& name, bool ltime) {
  const Contrl& c = contrl;
  const Emitt& e = emitt;
  const bool local = !ltime && c.local_emit;
  double bz_t = 0;
  if (c.lbfield) {
    double bx = 0, by = 0, bz = 0;
    int isol = 0;
    getb(e.xmean(1), e.ymean(1), local ? zdump.z_prev_check : e.zmean(1), bx, by, bz, isol);
    if (!c.lmagnetized) bz_t = bz / c_light;
  }
  // Only checkpoint snapshots move this mark, so one taken by time does not make a checkpoint at
  // the same position be skipped.
  if (!ltime) input.z_last_snap = e.zmean(1);
  if (ltime || c.phases) {
    const std::size_t len = name.size();
    // Padding to 80 first keeps the name left-aligned, since the A field then takes the leading w
    // characters: "gun.0100.001" fills 12 of 30 columns and blanks the rest.
    const int w = len <= 25 ? 30 : len <= 50 ? 55 : 80;
    std::string padded = name;
    if (padded.size() < name_len) padded.resize(name_len, ' ');
    const std::string fmt = "(A" + std::to_string(w) + ",1P,2D12.4,L3)";
    if (is_master() && !write_table_row(unit_log, fortio::format(fmt, padded, vector.t_run, bz_t, true)))
      stop_writing("Error writing Log file", trimmed(fnames.log_name));
  }
}

void snapshot_open_failed(const std::string& name) {
  if (is_master()) {
    fortio::write(stdout, "(/5X,'Unable to open output file ',A/5X,'Program stops'/)", name);
    std::fflush(stdout);
  }
  // Outside the master test, so every process that gets here stops, while only one prints.
  exit_prog();
}

void snapshot_write_failed(const std::string& name) { stop_writing("Error writing particle data", name); }

void save_phase_space(const std::string& code, bool ltime) {
  const std::string name = snapshot_name(code);
  if (!snapshot_wanted(name, ltime)) return;
  const SnapshotRows rows(ltime);
  if (is_master()) {
    SnapshotFile file(name);
    SnapshotRecord ref = rows.fetch(0);
    // A lost reference gives way to the bunch centre, and particle 0 is then
    // written as an ordinary particle.
    const int first = rows.replace_reference(ref) ? 0 : 1;
    // Must follow replace_reference, which fills in means in store units, and precede the loop,
    // which subtracts eV/c values.
    snapshot_to_ev(ref);
    file.write(ref);
    for (int k = first; k < input.n_part; ++k) {
      // Fetched before the drop test, as the status comes with the record and the reading also
      // clears the particle's plane mark.
      SnapshotRecord p = rows.fetch(k);
      if (rows.dropped(p.status)) continue;
      snapshot_relative(p, ref);
      file.write(p);
    }
    file.close();
  } else if (rows.local()) {
    // The other processes clear the plane marks the master's reading clears.
    for (int k = 0; k < input.n_part; ++k) vector.ivec(6, k) = 0;
  }
  // Called on every process, because each one decides in snapshot_wanted from its own z_last_snap.
  snapshot_logged(name, ltime);
}

}  // namespace vorix
