// What the emittance monitor and its further diagnostics (trace-space, core
// and sub-ensemble emittances) share: the sweep over the particles that a
// steering row selects, and the frame in which their moments are taken.
// Internal to diag/.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vorix/core/constants.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/input.h"
#include "vorix/core/steer.h"
#include "vorix/core/store.h"
#include "vorix/core/zdump.h"
#include "vorix/parallel/chunk_sums.h"
#include "vorix/parallel/parallel.h"

namespace vorix::emit_sweep {

// Work vectors of the sweeps, allocated once, and the chunk sums of their
// accumulators.
StoreWork& work();
ChunkSumsCore& chunk_sums();

// One particle of a sweep, as fetched from the store.
struct Particle {
  double x, y, z, px, py, pz, q, gamma, theta;
  int species;
  int status;
};

// Calls g(p, w) for the particles of the columns first..last whose status
// the steering row jsel selects, w = |q|, in column order, until g returns
// false.  The particles are read at the local-emittance plane with
// "LOCAL_EMIT".
template <class G>
void for_selected(int jsel, int first, int last, G&& g) {
  StoreWork& wk = work();
  const bool lall = !contrl.local_emit;
  const bool larmor = contrl.l_larmor && input.n_real >= 10;
  for (int k = first; k <= last; ++k) {
    get_data(k, wk.y, wk.iy, lall);
    const int status = wk.iy(3);
    if (status < -100 || status > 100 || !steer.stat(jsel, status)) continue;
    const auto& y = wk.y;
    const Particle p{y(1), y(2), y(3), y(4), y(5), y(6), y(8), y(9), larmor ? y(10) : 0.0, wk.iy(2), status};
    if (!g(p, std::abs(p.q))) return;
  }
}

// Calls f(p, w, a) for every particle of this process's columns that the
// steering row jsel selects, a sweep accumulator (a struct of doubles that
// f only adds to), and returns the number of such particles of the whole
// bunch with the accumulator of the whole bunch in acc.  The accumulator is
// summed chunk by chunk of store columns and the chunks are added in one
// order (parallel/chunk_sums.h), so the sums are the same bits whatever the
// number of processes; collective when the work is divided.
template <class Acc, class F>
int sweep(int jsel, Acc& acc, F&& f) {
  static_assert(std::is_trivially_copyable_v<Acc> && sizeof(Acc) % sizeof(double) == 0,
                "a sweep accumulator holds doubles only");
  constexpr int width = static_cast<int>(sizeof(Acc) / sizeof(double));
  ChunkSumsCore& cs = chunk_sums();
  cs.set_width(width + 1);
  const int n_part = input.n_part;
  cs.start(n_part);
  const int columns = cs.columns(), last = own_last(n_part);
  double row[width + 1];
  for (int c0 = own_first(); c0 <= last; c0 += columns) {
    Acc a{};
    int n = 0;
    for_selected(jsel, c0, std::min(c0 + columns - 1, last), [&](const Particle& p, double w) {
      f(p, w, a);
      ++n;
      return true;
    });
    if (n == 0) continue;
    std::memcpy(row, &a, sizeof(Acc));
    row[width] = n;
    cs.add(c0, row);
  }
  cs.total(row);
  std::memcpy(&acc, row, sizeof(Acc));
  return static_cast<int>(row[width]);
}

// The values v that f(p, v) takes from the first particle of the bunch in
// column order that the steering row jsel selects and f accepts (f returns
// true); false, v untouched, when there is none.  Collective when the work
// is divided.
template <std::size_t N, class F>
bool first_values(int jsel, std::array<double, N>& v, F&& f) {
  std::array<double, N + 1> mine{};  // a flag, then the values
  for_selected(jsel, own_first(), own_last(input.n_part), [&](const Particle& p, double) {
    std::array<double, N> u{};
    if (!f(p, u)) return true;
    mine[0] = 1;
    std::copy(u.begin(), u.end(), mine.begin() + 1);
    return false;
  });
  if (par_divided()) {
    // The blocks follow each other in rank order, so the lowest rank that
    // has one holds the bunch's first.
    std::vector<double> all(static_cast<std::size_t>(n_procs()) * (N + 1));
    par_allgather_buf(ParType::r8, mine.data(), static_cast<int>(N + 1), all.data());
    for (std::size_t r = 0; r < all.size(); r += N + 1)
      if (all[r] != 0) {
        std::copy(all.begin() + static_cast<long>(r) + 1, all.begin() + static_cast<long>(r + N + 1), v.begin());
        return true;
      }
    return false;
  }
  if (mine[0] == 0) return false;
  std::copy(mine.begin() + 1, mine.end(), v.begin());
  return true;
}

inline double mass(int species) {
  return species >= 1 && species <= n_species ? konstanten.table(species, 1) : 0.0;
}
inline double mass_kev(int species) {
  return species >= 1 && species <= n_species ? konstanten.table(species, 2) : 0.0;
}
inline double half_inverse_mass(int species) {
  return species >= 1 && species <= n_species ? konstanten.table(species, 4) : 0.0;
}

// The drift of a particle to the mean z of the bunch ("LPROJECT_EMIT").
inline void project(double& x, double& y, double px, double py, double pz, double zm, double z) {
  if (!contrl.lproject_emit || !(pz > 0)) return;
  const double d = zm - z;
  x += px / pz * d;
  y += py / pz * d;
}

// The frame of the moments: canonical momenta in the solenoid field bz
// (c*B, V/m) unless "LMAGNETIZED", the rotation rate removed with
// "LSUB_ROT", the drift to the mean z with "LPROJECT_EMIT", and the turn of
// the x-y frame by cs, sn with "LSUB_COUP" (when turned is set).
struct Frame {
  double bz = 0, cs = 1, sn = 0;
  double omega_rot = 0, zmean = 0;

  void apply(const Particle& p, double& x, double& y, double& px, double& py, bool turned = true) const {
    const Contrl& ct = contrl;
    x = p.x;
    y = p.y;
    px = p.px;
    py = p.py;
    if (!ct.lmagnetized) {
      const double kc = half_inverse_mass(p.species);
      px -= kc * y * bz;
      py += kc * x * bz;
    }
    if (ct.lsub_rot) {
      px += omega_rot * y;
      py -= omega_rot * x;
    }
    project(x, y, px, py, p.pz, zmean, p.z);
    if (turned && ct.lsub_coup) {
      const double xr = cs * x + sn * y, yr = cs * y - sn * x;
      const double pxr = cs * px + sn * py, pyr = cs * py - sn * px;
      x = xr;
      y = yr;
      px = pxr;
      py = pyr;
    }
  }
};

// The frame of the further diagnostics: the angle "ROT_ANG" and the rotation
// rate the monitor left, the bunch centre of pass 1.
inline Frame monitor_frame(double bz) {
  Frame f;
  f.bz = bz;
  f.cs = std::cos(emitt.rot_ang);
  f.sn = std::sin(emitt.rot_ang);
  f.omega_rot = emitt.omega_rot;
  f.zmean = emitt.zmean(1);
  return f;
}

// Position of a row: the local-emittance plane with "LOCAL_EMIT", else the
// mean z of pass 1.
inline double row_position() { return contrl.local_emit ? zdump.z_check : emitt.zmean(1); }

// A row of a diagnostic table that cannot be written: the framed message
// naming the table; the quit flag ends the tracking at its checkpoint.
void report_row_error(std::string_view message, const std::string& file);

// Adds one particle's transverse moments with weight w to an accumulator
// with the members sx, spx, sxx, spxpx, sxpx and their y counterparts.
template <class Sums>
inline void add_transverse(Sums& a, double w, double x, double y, double px, double py) {
  a.sx += w * x;
  a.spx += w * px;
  a.sxx += w * x * x;
  a.spxpx += w * px * px;
  a.sxpx += w * x * px;
  a.sy += w * y;
  a.spy += w * py;
  a.syy += w * y * y;
  a.spypy += w * py * py;
  a.sypy += w * y * py;
}

}  // namespace vorix::emit_sweep
