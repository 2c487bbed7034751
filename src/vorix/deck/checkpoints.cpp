// Checkpoint table.  The evenly spaced points are "ZSTART" + k dz for
// k = 0 .. N (N + 1 entries, "ZSTOP" the last), so the phase-space selection
// (every N/"ZPHASE"-th point), the code spacing ("ZSTOP" - "ZSTART")/"ZPHASE"
// and the merge tolerance 0.1 dz all refer to one spacing.  With N = 1 the
// table starts with "ZSTOP" alone.
#include "vorix/core/constants.h"
#include "vorix/deck/checkpoints.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "fortio/array.h"
#include "fortio/format.h"
#include "vorix/core/contrl.h"
#include "vorix/core/input.h"
#include "vorix/core/wakefield.h"
#include "vorix/core/zdump.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/screen.h"
#include "vorix/core/stop.h"
#include "vorix/core/numutil.h"

namespace vorix {
namespace {

constexpr double no_screen = -1.0e15;
constexpr int m_table = 5051;  // 4051 evenly spaced points, 500 screens, 500 wakes

// Nearest integer, halves away from zero, kept in double so that a large
// product cannot wrap.
double nint(double x) { return std::round(x); }

[[noreturn]] void no_code_solution() {
  say("(/,10X,'No solution for file name definition,',/,"
      "10X,'reduce number of output positions or split beam line.',/,10X,'Program stops',/)");
  exit_prog();
}

// A table whose snapshot positions coincide, or are not finite, has no code
// scale at all: the search for one would never end.
[[noreturn]] void no_code_scale() {
  say("(/,10X,'No solution for file name definition,',/,"
      "10X,'output positions coincide or are not finite numbers.',/,10X,'Program stops',/)");
  exit_prog();
}

// Scale f (a power of 10) of the position codes: the coarsest f from 100 up
// that resolves the spacing d, reduced until the code of z_last fits into
// four digits.
double code_scale(double d, double z_last, double origin) {
  double f = 100;
  if (d < 0.01) {
    while (1 / f > d) {
      f *= 10;
      if (!std::isfinite(f)) no_code_scale();
    }
  }
  const double dz = z_last - origin;
  if (!std::isfinite(dz)) no_code_scale();
  while (nint(f * dz) > 9999) f /= 10;
  return f;
}

}  // namespace

void file_checkpoints(int m, const fortio::Array<double, 1>& temp1, const fortio::Array<double, 1>& temp2,
                      const fortio::Array<double, 1>& temp3, const fortio::Array<int, 1>& wake_of) {
  const Contrl& c = contrl;
  Zdump& zd = zdump;
  zd.n_check = m;
  // 5, 6. Sort by position, ascending or with "REVERSE_OUTPUT" descending.
  fortio::Array<int, 1> i_arrx(fortio::Bounds{1, std::max(m, 1)});
  for (int i = 1; i <= m; ++i) i_arrx(i) = i;
  indexx(m, temp1, i_arrx);
  fortio::Array<int, 1> wake_at(fortio::Bounds{1, std::max(m, 1)});  // wake number of each sorted entry
  for (int i = 1; i <= m; ++i) {
    const int to = c.reverse_output ? m + 1 - i : i;
    const int from = i_arrx(i);
    zd.z_dump(to) = temp1(from);
    zd.dump_kind(to) = temp2(from);
    zd.dump_index(to) = static_cast<int>(nint(temp3(from)));
    wake_at(to) = wake_of(from);
  }

  // 8. Merge: of a group of coincident checkpoints the first keeps the
  // highest kind, the others become emittance checkpoints.
  for (int i = m; i >= 2; --i) {
    if (std::abs(zd.z_dump(i - 1) - zd.z_dump(i)) < zd.dump_tol) {
      if (zd.dump_kind(i) >= zd.dump_kind(i - 1)) {
        zd.dump_kind(i - 1) = zd.dump_kind(i);
        zd.dump_index(i - 1) = zd.dump_index(i);
      }
      zd.dump_kind(i) = 1.0;
    }
  }
  // Every wake acts at the checkpoint its entry was merged into: the first of
  // its run of coincident entries.
  wakefield.wk_check_z.fill(std::numeric_limits<double>::quiet_NaN());
  int head = 1;
  for (int i = 1; i <= m; ++i) {
    if (i == 1 || !(std::abs(zd.z_dump(i - 1) - zd.z_dump(i)) < zd.dump_tol)) head = i;
    if (wake_at(i) > 0) wakefield.wk_check_z(wake_at(i)) = zd.z_dump(head);
  }
}

void build_checkpoint_table() {
  Contrl& c = contrl;
  Zdump& zd = zdump;

  // 1. Counts of the output points.
  if (!c.emits && !c.tr_emits && !c.c_emits && !c.larmors && !c.sigmas && !c.densitys) zd.n_check = 1;
  if (!c.phases && !c.landfs) {
    zd.zphase = 0;
    zd.screen.fill(no_screen);
  } else if (zd.zphase <= 0) {
    c.phases = c.landfs = false;
  }
  if (zd.n_check <= 0) c.emits = c.c_emits = c.tr_emits = false;

  fortio::Array<double, 1> temp1, temp2, temp3;  // positions, kinds, screen numbers
  fortio::Array<int, 1> wake_of;                 // wake number of a wake entry, else 0
  temp1.allocate(fortio::Bounds{1, m_table});
  temp2.allocate(fortio::Bounds{1, m_table});
  temp3.allocate(fortio::Bounds{1, m_table});
  temp3.fill(0.0);
  wake_of.allocate(fortio::Bounds{1, m_table});
  wake_of.fill(0);

  // 2. Evenly spaced checkpoints.  With no output points at all the table
  // still ends the tracking at "ZSTOP".
  const int n = std::max({zd.n_check, zd.zphase, 1});
  const double dz = (zd.zstop - zd.zstart) / n;
  int m = 0;
  if (n == 1) {
    temp1(++m) = zd.zstop;
    temp2(m) = 2.0;
  } else {
    temp1(++m) = zd.zstart;
    temp2(m) = 1.0;
    const int every = zd.zphase > 0 ? n / zd.zphase : 0;
    for (int k = 1; k < n; ++k) {
      temp1(++m) = zd.zstart + k * dz;
      temp2(m) = every > 0 && k % every == 0 ? 2.0 : 1.0;
    }
    temp1(++m) = zd.zstop;
    temp2(m) = 2.0;
  }

  // 3. Screens up to "ZSTOP"; a tilted screen keeps its number and its tilts
  // become the plane coefficients tan(pi/2 - tilt).
  for (int j = 1; j <= 500 && zd.screen(j) != no_screen; ++j) {
    if (zd.screen(j) > zd.zstop) continue;
    temp1(++m) = zd.screen(j);
    temp2(m) = 2.0;
    if (zd.scr_xrot(j) != 0 || zd.scr_yrot(j) != 0) {
      temp3(m) = j;
      if (zd.scr_xrot(j) != 0) zd.scr_xrot(j) = std::tan(half_pi - zd.scr_xrot(j));
      if (zd.scr_yrot(j) != 0) zd.scr_yrot(j) = std::tan(half_pi - zd.scr_yrot(j));
    }
  }

  // 4. Wakes before "ZSTOP".
  for (int j = 1; j <= wakefield.n_wake; ++j) {
    if (wakefield.wk_z(j) >= zd.zstop) continue;
    temp1(++m) = wakefield.wk_z(j);
    temp2(m) = 3.0;
    wake_of(m) = j;
  }

  // 7. Checkpoints closer than the tolerance count as one.
  zd.dump_tol = std::min(1.0e-4, static_cast<double>(0.1f) * dz);
  file_checkpoints(m, temp1, temp2, temp3, wake_of);

  // 9. Position codes of the snapshot files.  Distances are taken by their
  // magnitude, so a descending table or "ZSTOP" below "ZSTART" is coded too.
  double d = zd.zphase > 1 ? (zd.zstop - zd.zstart) / zd.zphase : zd.zstop - zd.zstart;
  d = std::abs(d);
  if (d == 0) d = 0.01;
  int i2 = 0;
  for (int i = 1; i <= m; ++i) {
    if (zd.dump_kind(i) != 2.0 && zd.dump_kind(i) != 3.0) continue;
    if (i2 > 0) d = std::min(d, std::abs(zd.z_dump(i) - zd.z_dump(i2)));
    i2 = i;
  }
  if (!(d > 0) || !std::isfinite(d)) no_code_scale();
  zd.name_origin = 0;
  double f = code_scale(d, zd.z_dump(i2), zd.name_origin);
  if (1 / f > d || zd.zstart < 0) {
    say("(/,10X,'WARNING: Switch to relative file name convention',/)");
    input.n_warn += 1;
    zd.name_origin = zd.zstart;
    f = code_scale(d, zd.z_dump(i2), zd.name_origin);
  }
  if (1 / f > d) no_code_solution();
  zd.name_scale = f;
}

}  // namespace vorix
