/*
 * Divides the push of a bunch among processes, each particle being advanced by push_local
 * whichever process holds it. Process 1 sends every other process a contiguous block of particles
 * with the times and, if used, the forces, pushes the first block itself, and then collects the
 * others into their old places. The receiving side keeps its block in the shared push_share record
 * and mirrors the sends one for one. A separate entry pushes particles from one pair of arrays
 * into another without any messages.
 */
#include "kalindor/motion/push_share.h"

#include <algorithm>

#include "kalindor/comm/comm.h"
#include "kalindor/core/cmpcom.h"
#include "kalindor/core/latcom.h"
#include "kalindor/motion/push_detail.h"

namespace kalindor {

namespace {

// An array of records of `width` values that holds at least n records.
template <class T>
void hold(fortio::Array<T, 2>& a, int width, int n) {
  // Arrays only grow, so a smaller block reuses the larger storage; n = 0 still gets one record,
  // which keeps element (1, 1) addressable.
  if (a.allocated() && a.extent(2) >= n) return;
  a.allocate({1, width}, {1, std::max(n, 1)});
}

}  // namespace

bool push_share_writes() {
  for (int r = 2; r <= latcom.nfb; ++r)
    if (push_detail::region_alone(r)) return true;
  return false;
}

void push_share_pass(int n, const fortio::Array<double, 2>& x0, const fortio::Array<int, 2>& i0,
                     fortio::Array<double, 2>& x, fortio::Array<int, 2>& ix, double ct_now, double ct_target,
                     const fortio::Array<double, 2>& fa, const fortio::Array<double, 2>& fb) {
  if (n < 1) return;
  std::copy_n(&x0(1, 1), 7L * n, &x(1, 1));
  std::copy_n(&i0(1, 1), 2L * n, &ix(1, 1));
  // The force times are the ends of the step itself, so the force is fa at ct_now, fb at ct_target
  // and their mean halfway. Without a forward step the output stays a plain copy.
  if (ct_target > ct_now) push_detail::push_local(n, x, ix, ct_now, ct_target, ct_now, ct_target, fa, fb, true);
}

// Requiring npart >= nproc gives every process at least one particle. A region whose selection
// writes a message rules out dividing.
bool push_divided(int npart) {
  const int nproc = cmpcom.nproc;
  return nproc > 1 && cmpcom.master && npart >= nproc && !push_share_writes();
}

// The first `extra` processes take one particle more: 10 particles on 4 processes give counts 3,
// 3, 2, 2 starting at 1, 4, 7, 9.
void push_share_block(int n, int nproc, int p, int& first, int& count) {
  const int base = n / nproc, extra = n % nproc;
  count = base + (p <= extra ? 1 : 0);
  first = 1 + (p - 1) * base + std::min(p - 1, extra);
}

bool push_shared(int npart, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double ct_now,
                 double ct_target, double t_a, double t_b, const fortio::Array<double, 2>& fa,
                 const fortio::Array<double, 2>& fb, bool use_force) {
  // False means nothing was sent or pushed, so the push is still the caller's to do.
  if (!push_divided(npart)) return false;
  const int nproc = cmpcom.nproc;
  sencmd("parallel push");
  int err = 0;
  for (int p = 2; p <= nproc; ++p) {
    int first = 0, count = 0;
    push_share_block(npart, nproc, p, first, count);
    const int ints[2] = {count, use_force ? 1 : 0};
    const double times[4] = {ct_now, ct_target, t_a, t_b};
    // All messages to p carry the same tag, so this order must match the receives in
    // push_share_slave.
    senint(ints, 2, p, msgtag(p), err);
    sendbl(times, 4, p, msgtag(p), err);
    sendbl(&xph(1, first), 7 * count, p, msgtag(p), err);
    senint(&iph(1, first), 2 * count, p, msgtag(p), err);
    if (use_force) {
      sendbl(&fa(1, first), 3 * count, p, msgtag(p), err);
      sendbl(&fb(1, first), 3 * count, p, msgtag(p), err);
    }
  }
  int first = 0, count = 0;
  push_share_block(npart, nproc, 1, first, count);
  // Block 1 starts at particle 1, so the full arrays serve with just its count.
  push_detail::push_local(count, xph, iph, ct_now, ct_target, t_a, t_b, fa, fb, use_force);
  for (int p = 2; p <= nproc; ++p) {
    push_share_block(npart, nproc, p, first, count);
    recdbl(&xph(1, first), 7 * count, p, msgtag(p), err);
    recint(&iph(1, first), 2 * count, p, msgtag(p), err);
  }
  return true;
}

void push_share_slave() {
  auto& s = push_share;
  const int me = cmpcom.iproc;
  int err = 0;
  int ints[2] = {0, 0};
  double times[4] = {0, 0, 0, 0};
  recint(ints, 2, 1, msgtag(me), err);
  recdbl(times, 4, 1, msgtag(me), err);
  const int count = ints[0];
  const bool use_force = ints[1] != 0;
  hold(s.xph, 7, count);
  hold(s.iph, 2, count);
  // Held even without forces, because push_local takes both arrays by reference.
  hold(s.fa, 3, count);
  hold(s.fb, 3, count);
  recdbl(&s.xph(1, 1), 7 * count, 1, msgtag(me), err);
  recint(&s.iph(1, 1), 2 * count, 1, msgtag(me), err);
  if (use_force) {
    recdbl(&s.fa(1, 1), 3 * count, 1, msgtag(me), err);
    recdbl(&s.fb(1, 1), 3 * count, 1, msgtag(me), err);
  }
  push_detail::push_local(count, s.xph, s.iph, times[0], times[1], times[2], times[3], s.fa, s.fb, use_force);
  sendbl(&s.xph(1, 1), 7 * count, 1, msgtag(me), err);
  senint(&s.iph(1, 1), 2 * count, 1, msgtag(me), err);
}

}  // namespace kalindor
