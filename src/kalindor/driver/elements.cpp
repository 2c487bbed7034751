/*
 * Fills the record of the current boundary, latcom.nfb, and its data in the two pools ila and rla
 * that all boundaries share. A record holds the end indices of its data, and the data start right
 * after the previous boundary's ends, so boundaries must be filled in ascending order. A repeated
 * call for the same boundary starts at the same place and overwrites. dfrfil takes its room from
 * the record, so dfrset has to come first.
 */
#include "kalindor/driver/elements.h"

#include <cstdio>

#include "kalindor/core/fileio.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/parser.h"

namespace kalindor {

namespace {

// End indices in ila and rla of the data before boundary k.
int ila_before(int k) { return k > 1 ? latcom.elm(3, k - 1) : 0; }
int rla_before(int k) { return k > 1 ? latcom.elm(4, k - 1) : 0; }

// The ends are written even for a boundary without data, since the next one takes its start from
// them.
void record(int k, int kind, int code, int iend, int rend) {
  latcom.elm(1, k) = kind;
  latcom.elm(2, k) = code;
  latcom.elm(3, k) = iend;
  latcom.elm(4, k) = rend;
}

}  // namespace

void elmbeg() {
  const int k = latcom.nfb;
  record(k, 1, 0, ila_before(k), rla_before(k));
}

void elmend(int code, double h_offset, double v_offset, double strength, double alpha, int& error) {
  error = 0;
  const int k = latcom.nfb;
  const int i0 = ila_before(k), r0 = rla_before(k);
  if (code == 1) {
    record(k, 1, 0, i0, r0);
    return;
  }
  if (i0 + 1 > ilalen) {
    fimsg("global constant ilalen too small");
    error = 1;
    return;
  }
  if (r0 + 4 > rlalen) {
    fimsg("global constant rlalen too small");
    error = 1;
    return;
  }
  // With previous ends 3 and 12, the code goes to ila(4), the reals to rla(13) to rla(16), and the
  // new ends are 4 and 16. The limits are tested before this, so a failed call leaves the record
  // untouched.
  latcom.ila(i0 + 1) = code;
  latcom.rla(r0 + 1) = h_offset;
  latcom.rla(r0 + 2) = v_offset;
  latcom.rla(r0 + 3) = strength;
  latcom.rla(r0 + 4) = alpha;
  latcom.nila = i0 + 1;
  latcom.nrla = r0 + 4;
  record(k, 1, 1, i0 + 1, r0 + 4);
}

void thnset(double length, double k, int& error) {
  error = 0;
  const int kb = latcom.nfb;
  const int i0 = ila_before(kb), r0 = rla_before(kb);
  if (r0 + 32 > rlalen) {
    fimsg("increase rlalen (latcom)");
    error = 1;
    return;
  }
  record(kb, 0, 1, i0, r0 + 32);
  latcom.nila = i0;
  latcom.nrla = r0 + 32;
  // Two 4 x 4 matrices on (horizontal offset, slope, vertical offset, slope),
  // element (i, j) at i + 4 (j - 1): the thin-lens kick, then its companion.
  const double kl = k * length;
  for (int m = 0; m < 2; ++m) {
    double* a = &latcom.rla(r0 + 1 + 16 * m);
    // Every fifth element (0, 5, 10, 15) is the diagonal of a 4 x 4 matrix.
    for (int j = 0; j < 16; ++j) a[j] = j % 5 == 0 ? 1.0 : 0.0;
    if (m == 0) {
      a[1 + 4 * 0] = -kl;  // (2, 1)
      a[3 + 4 * 2] = kl;   // (4, 3)
    } else {
      a[0 + 4 * 1] = kl;   // (1, 2)
      a[2 + 4 * 3] = -kl;  // (3, 4)
    }
  }
}

void dfrset(int type, int nint, int nreal, int& error) {
  error = 0;
  const int k = latcom.nfb;
  const int i0 = ila_before(k), r0 = rla_before(k);
  if (nint < 0 || nreal < 0) {
    error = 1;
    return;
  }
  // Compared as room left, so that a huge count cannot overflow the sum.
  if (nint > ilalen - i0) {
    fimsg("increase ilalen (latcom)");
    error = 1;
    return;
  }
  if (nreal > rlalen - r0) {
    fimsg("increase rlalen (latcom)");
    error = 1;
    return;
  }
  // Marks every slot undefined, so values that dfrfil does not supply remain recognisable.
  for (int j = 1; j <= nint; ++j) latcom.ila(i0 + j) = undefined_int;
  for (int j = 1; j <= nreal; ++j) latcom.rla(r0 + j) = undefined_real;
  record(k, 0, type, i0 + nint, r0 + nreal);
  latcom.nila = i0 + nint;
  latcom.nrla = r0 + nreal;
}

void dfrfil(const int* ints, int nint, const double* reals, int nreal) {
  const int k = latcom.nfb;
  const int i0 = ila_before(k), r0 = rla_before(k);
  const int ni = latcom.elm(3, k) - i0, nr = latcom.elm(4, k) - r0;
  // Surplus values are dropped; with 5 reals reserved and 3 given, the last 2 keep undefined_real.
  for (int j = 0; j < nint && j < ni; ++j) latcom.ila(i0 + 1 + j) = ints[j];
  for (int j = 0; j < nreal && j < nr; ++j) latcom.rla(r0 + 1 + j) = reals[j];
}

}  // namespace kalindor
