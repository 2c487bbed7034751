// Mirror charges of the bunch at a flat cathode: the image cells, of
// opposite charge, reflected in the cathode plane, and the node columns
// behind the tail while the bunch is still within half a cell of the
// cathode, where the conducting plane fixes the field.
#include "vorix/spch/mirror.h"

#include <algorithm>
#include <cmath>

#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/scalefac.h"
#include "vorix/core/spch.h"
#include "vorix/parallel/screen.h"
#include "vorix/spch/ring_tables.h"

namespace vorix {

namespace {
constexpr double field_const = 5.72165317;  // 1e-9 / (2 pi^2 eps0) [V m / nC]

// The node columns -2..0 from the cathode-plane field in column 0: the
// normal field repeats behind the plane, the radial field is mirrored.
void cathode_columns(int k) {
  Spch& s = spch;
  s.ez(k, -1) = s.ez(k, -2) = s.ez(k, 0);
  s.er(k, 0) = 0;
  s.er(k, -1) = -s.er(k, 1);
  s.er(k, -2) = -s.er(k, 2);
}
}  // namespace

void mirror_switch_off() {
  Contrl& c = contrl;
  if (!c.lmirror || scalefac.field_ratio > static_cast<double>(0.001f)) return;
  c.lmirror = false;
  c.l_curved_cathode = false;
  say("(5X,A,1P,G12.4,A)", "mirror charge switched off at:        ", emitt.zmean(0), " m");
}

void mirror_field_ratio() {
  const Spch& s = spch;
  const int c = static_cast<int>(std::floor(grid.nlong / 2.0 + 0.5));
  if (s.ez_gen(1, 2) != 0 && s.ez_gen(1, c) != 0)
    scalefac.field_ratio = std::max(s.mez_gen(1, 3) / s.ez_gen(1, 2), s.mez_gen(1, c + 3) / s.ez_gen(1, c));
}

void cathode_start(double dz, double dzp, double gam, double d) {
  Contrl& c = contrl;
  Spch& s = spch;
  // A move of an earlier pass of the multi-class mode is undone first.
  s.z_bin(-2) -= s.cathode_shift;
  s.z_bin(0) -= s.cathode_shift;
  s.cathode_shift = 0;
  if (!c.l_cathode_start) return;
  if (d >= dz / 2) {
    c.l_cathode_start = false;
    return;
  }
  // Node 0 to the image of the tail, the centre of cell 0 on the cathode.
  s.cathode_shift = dz - 2 * d;
  s.z_bin(-2) += s.cathode_shift;
  s.z_bin(0) += s.cathode_shift;
  const int nk = grid.nrad + 2;
  for (int k = 1; k <= nk; ++k) {
    if (c.lmirror) {
      s.ez(k, 0) = 0;
    } else {
      for (int o = -2; o <= 0; ++o) s.er(k, o) = s.ez(k, o) = 0;
    }
  }
  // The field of every charged cell on the cathode plane.
  par_ring_table3(gam * d, dzp);
  for (int k = 1; k <= nk; ++k)
    for (int i = 1; i <= grid.nrad; ++i)
      for (int cs = 1; cs <= grid.nlong; ++cs) {
        const double q = s.s_charge(i, cs);
        if (q == 0) continue;
        s.ez(k, 0) += field_const * q * ring_cathode_pair(k, i, cs)[1];
      }
  for (int k = 1; k <= nk; ++k) {
    if (c.l_melange) {
      s.mel_mirror(k) += 2 * s.ez(k, 0);
    } else if (c.lmirror) {
      // The image adds the same normal field on the conducting plane.
      s.ez(k, 0) *= 2;
      cathode_columns(k);
    }
  }
}

void cathode_start_restore(double, double) {
  Spch& s = spch;
  s.z_bin(-2) -= s.cathode_shift;
  s.z_bin(0) -= s.cathode_shift;
  s.cathode_shift = 0;
}

void mirror_melange_columns() {
  // Only in the cathode-start state: otherwise the sums are zero and would
  // clear the field behind the tail.
  if (!contrl.l_cathode_start) return;
  Spch& s = spch;
  for (int k = 1; k <= grid.nrad + 2; ++k) {
    s.ez(k, 0) = s.mel_mirror(k);
    cathode_columns(k);
  }
}

}  // namespace vorix
