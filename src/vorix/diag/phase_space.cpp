#include "vorix/diag/phase_space.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "fortio/array.h"
#include "fortio/format.h"
#include "fortio/unformatted.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/fnames.h"
#include "vorix/core/input.h"
#include "vorix/core/names.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"
#include "vorix/diag/output_files.h"
#include "vorix/fields/solenoid.h"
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
  static StoreWork w;
  return w;
}

// One record of the file: x, y, z [m], px, py, pz [eV/c], t [ns], q [nC],
// species and status.
struct Record {
  std::array<double, 8> r;
  std::int32_t species;
  std::int32_t status;
};

// The open snapshot file, text or unformatted.
class SnapshotFile {
 public:
  explicit SnapshotFile(const std::string& name) : name_(name), binary_(contrl.binary) {
    fmt_ = trimmed(fnames.fmt_part);
    check_output(name);
    const bool ok = binary_ ? unf_.open(name) : open_unit(unit_snapshot, name, "w");
    if (!ok) {
      if (is_master()) {
        fortio::write(stdout, "(/5X,'Unable to open output file ',A/5X,'Program stops'/)", name);
        std::fflush(stdout);
      }
      exit_prog();
    }
  }

  void write(const Record& w) {
    bool ok;
    if (binary_) {
      ok = unf_.write(w.r, w.species, w.status);
    } else {
      std::FILE* f = unit_file(unit_snapshot);
      std::string row = fortio::format(fmt_, w.r[0], w.r[1], w.r[2], w.r[3], w.r[4], w.r[5], w.r[6], w.r[7],
                                       w.species, w.status);
      row.push_back('\n');
      ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    if (!ok) fail();
  }

  void close() {
    bool ok;
    if (binary_) {
      ok = unf_.close();
    } else {
      std::FILE* f = unit_file(unit_snapshot);
      ok = std::fflush(f) == 0 && !std::ferror(f);
      close_unit(unit_snapshot);
    }
    if (!ok) fail();
  }

 private:
  [[noreturn]] void fail() {
    if (!binary_) close_unit(unit_snapshot);
    stop_writing("Error writing particle data", name_);
  }

  std::string name_;
  bool binary_;
  std::string fmt_;
  fortio::UnformattedWriter unf_;
};

double mass(int species) {
  return species >= 1 && species <= n_species ? konstanten.table(species, 1) : 0.0;
}

// Particle k of the store as a record in store units (momenta beta*gamma),
// turned by the mean Larmor angle with "LSUB_LARMOR".
Record fetch(int k, bool lall, double cs, double sn) {
  StoreWork& wk = work();
  get_data(k, wk.y, wk.iy, lall);
  Record w{};
  for (int i = 0; i < 8; ++i) w.r[i] = wk.y(i + 1);
  w.species = wk.iy(2);
  w.status = wk.iy(3);
  if (contrl.lsub_larmor) {
    const double x = w.r[0], y = w.r[1], px = w.r[3], py = w.r[4];
    w.r[0] = x * cs - y * sn;
    w.r[1] = x * sn + y * cs;
    w.r[3] = px * cs - py * sn;
    w.r[4] = px * sn + py * cs;
  }
  return w;
}

void to_ev(Record& w) {
  const double m = mass(w.species);
  w.r[3] *= m;
  w.r[4] *= m;
  w.r[5] *= m;
}

// Charge-weighted mean time of the particles of status 0 and above; t when
// their charges sum to zero.
double mean_time(double t) {
  double s = 0, st = 0;
  for (int k = 0; k < input.n_part; ++k) {
    if (vector.ivec(3, k) < 0) continue;
    const double w = std::abs(vector.pvec(8, k));
    s += w;
    st += w * vector.pvec(7, k);
  }
  return s != 0 ? st / s : t;
}

std::string snapshot_name(const std::string& code) {
  const std::string base = base_name_stem();
  if (base.empty()) return trimmed(code);
  std::string name = base + "." + code + "." + fnames.run_text;
  return trimmed(name);
}

}  // namespace

std::string snapshot_code(long long n) { return fortio::format("(I0.4)", n); }

std::string position_code(double z) {
  // A bunch whose mean position is not a number (or beyond any code) is
  // named after the checkpoint being handled, so the name stays a number.
  constexpr double largest_code = 1e18;
  double code = (z - zdump.name_origin) * zdump.name_scale;
  if (!(std::abs(code) < largest_code)) code = (zdump.z_check - zdump.name_origin) * zdump.name_scale;
  if (!(std::abs(code) < largest_code)) code = 0;
  return snapshot_code(std::llround(code));
}

void save_phase_space(const std::string& code, bool ltime) {
  const Contrl& c = contrl;
  Emitt& e = emitt;
  const std::string name = snapshot_name(code);

  // The particle file of the run is never overwritten.
  if (name == trimmed(fnames.distribution)) {
    say(fortio::format("(/5X,A45)", right_aligned("WARNING: File name confilct", 45)));
    say(fortio::format("(5X,A45,1P,G12.4,' m'/)", right_aligned("Output position skipped at            z = ", 45),
                       e.zmean(1)));
    return;
  }
  const std::size_t len = name.size();
  const int w = len <= 25 ? 30 : len <= 50 ? 55 : 80;

  if (!ltime) {
    if (e.zmean(1) == input.z_last_snap) {
      say(fortio::format("(/5X,'WARNING: Output position skipped at            z = ',1P,G12.4,' m')",
                         c.local_emit ? zdump.z_check : e.zmean(1)));
      input.n_warn += 1;
      return;
    }
    if (std::abs(zdump.z_check - zdump.z_prev_check) > 1e-6) {
      say(fortio::format("(/5X,'WARNING: Unable to generate output  at         z = ',1P,G12.4,' m'/5X,"
                         "'generating instead output at                   z = ',1P,G12.4,' m ')",
                         zdump.z_check, zdump.z_prev_check));
      input.n_warn += 1;
    }
  }

  const bool local = !ltime && c.local_emit;
  if (is_master()) {
    const double cs = std::cos(e.larmor_mean), sn = std::sin(e.larmor_mean);
    SnapshotFile file(name);
    Record ref = fetch(0, !local, cs, sn);
    int first = 1;
    if (ref.status < -7) {
      // The reference particle is lost: the bunch centre stands in for it,
      // and particle 0 is written as an ordinary particle.
      ref.r[0] = e.xmean(1);
      ref.r[1] = e.ymean(1);
      ref.r[2] = e.zmean(1);
      ref.r[3] = e.pxmean(1);
      ref.r[4] = e.pymean(1);
      ref.r[5] = e.pz_mean;
      ref.r[6] = mean_time(ref.r[6]);
      ref.status = -99;
      first = 0;
    }
    to_ev(ref);
    file.write(ref);
    for (int k = first; k < input.n_part; ++k) {
      Record p = fetch(k, !local, cs, sn);
      if (c.ldiscard && p.status < 0) continue;
      to_ev(p);
      p.r[2] -= ref.r[2];
      p.r[5] -= ref.r[5];
      p.r[6] -= ref.r[6];
      file.write(p);
    }
    file.close();
  } else if (local) {
    // The other processes clear the plane marks the master's reading clears.
    for (int k = 0; k < input.n_part; ++k) vector.ivec(6, k) = 0;
  }

  double bz_t = 0;
  if (c.lbfield) {
    double bx = 0, by = 0, bz = 0;
    int isol = 0;
    getb(e.xmean(1), e.ymean(1), local ? zdump.z_prev_check : e.zmean(1), bx, by, bz, isol);
    if (!c.lmagnetized) bz_t = bz / c_light;
  }

  if (!ltime) input.z_last_snap = e.zmean(1);
  if (ltime || c.phases) {
    std::string padded = name;
    if (padded.size() < name_len) padded.resize(name_len, ' ');
    const std::string fmt = "(A" + std::to_string(w) + ",1P,2D12.4,L3)";
    if (is_master() && !write_table_row(unit_log, fortio::format(fmt, padded, vector.t_run, bz_t, true)))
      stop_writing("Error writing Log file", trimmed(fnames.log_name));
  }
}

}  // namespace vorix
