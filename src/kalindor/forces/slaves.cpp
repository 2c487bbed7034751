#include "kalindor/forces/slaves.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "kalindor/comm/comm.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/core/trkcom.h"
#include "kalindor/forces/forces.h"
#include "kalindor/forces/gmesh.h"

namespace kalindor {

namespace {

static_assert(sizeof(int) == 4, "flags and integers travel as 32-bit values");

// The master's bunch messages of maxprt() records, made once and reused.
struct CensusScratch {
  std::vector<double> reals;
  std::vector<int> integers;
};
KALINDOR_BLOCK(CensusScratch, census_scratch)

std::vector<double>& scratch_of(double*) { return census_scratch.reals; }
std::vector<int>& scratch_of(int*) { return census_scratch.integers; }

// One message of the census with processor p: sent by the master to slave
// p, received by a slave from the master, each under its partner's tag.
void transfer(double* buf, int count, int p) {
  int err = 0;
  if (cmpcom.master)
    sendbl(buf, count, p, msgtag(p), err);
  else
    recdbl(buf, count, 1, msgtag(cmpcom.iproc), err);
}
void transfer(int* buf, int count, int p) {
  int err = 0;
  if (cmpcom.master)
    senint(buf, count, p, msgtag(p), err);
  else
    recint(buf, count, 1, msgtag(cmpcom.iproc), err);
}

// Scalars travel packed into one short message (doubles as doubles,
// integers and flags as 32-bit integers) and are unpacked on arrival.
template <class T>
void scalars(std::initializer_list<T*> v, int p) {
  constexpr bool real = std::is_same_v<T, double>;
  using Wire = std::conditional_t<real, double, int>;
  Wire buf[16];
  int n = 0;
  for (T* x : v) buf[n++] = static_cast<Wire>(*x);
  transfer(buf, n, p);
  n = 0;
  if (!cmpcom.master)
    for (T* x : v) *x = static_cast<T>(buf[n++]);
}

// One bunch message of maxprt() records of `width` values: the master's
// first npart records and zeros after them, copied into the scratch; a
// slave holds maxprt() records and receives them in place.
template <class T>
void bunch_records(T* data, int width, int p) {
  const std::size_t all = static_cast<std::size_t>(width) * static_cast<std::size_t>(maxprt());
  if (!cmpcom.master) {
    transfer(data, static_cast<int>(all), p);
    return;
  }
  std::vector<T>& scratch = scratch_of(data);
  scratch.resize(all);
  const std::size_t used = static_cast<std::size_t>(width) * static_cast<std::size_t>(ptccom.npart);
  std::copy(data, data + used, scratch.data());
  std::fill(scratch.begin() + static_cast<long>(used), scratch.end(), T{});
  transfer(scratch.data(), static_cast<int>(all), p);
}

// An array of records of `width` values that holds at least n records; the
// records it had stay.
template <class T>
void hold_records(fortio::Array<T, 2>& a, int width, int n) {
  if (a.allocated() && a.extent(2) >= n) return;
  fortio::Array<T, 2> grown({1, width}, {1, n});
  if (a.allocated())
    std::copy(a.data(), a.data() + a.size(), grown.data());
  a = std::move(grown);
}

}  // namespace

void sencom() {
  if (cmpcom.nproc == 1) return;
  if (cmpcom.master) {
    for (int p = 2; p <= cmpcom.nproc; ++p) sencm1(p);
  } else {
    sencm1(1);
  }
}

void sencm1(int partner) {
  if (cmpcom.nproc == 1) return;
  const int p = partner;
  auto& f = frccom;
  auto& g = grncom;
  auto& l = latcom;
  auto& b = ptccom;
  auto& t = trkcom;
  // 1-6: force settings and the stored Green's functions.
  scalars({&f.frctyp, &f.frcshp}, p);
  scalars({&f.sigma_long, &f.sigma_rad, &f.sigma_vert, &f.relative_long, &f.relative_vert, &f.rintmi, &f.sbox,
           &f.rbox, &f.shield, &f.shield_max},
          p);
  scalars({&f.par1, &f.par2, &f.par3, &f.par4, &f.par5}, p);
  scalars({&f.lrlong, &f.lrrad, &f.lrvert, &f.ltest, &f.loldms}, p);
  scalars({&g.time}, p);
  scalars({&g.valid}, p);
  // 7-16: the lattice.
  transfer(l.fbd.data(), 8 * maxlat, p);
  transfer(l.fbs.data(), 8 * maxlat, p);
  transfer(l.rla.data(), rlalen, p);
  transfer(l.crv.data(), 2 * maxlat, p);
  transfer(l.elm.data(), 4 * maxlat, p);
  transfer(l.ila.data(), ilalen, p);
  transfer(l.ctfb.data(), maxlat, p);
  scalars({&l.nfb, &l.nseg, &l.nila, &l.nrla}, p);
  scalars({&l.lvalid}, p);
  int duty[maxlat];
  for (int k = 1; k <= maxlat; ++k) duty[k - 1] = l.duty[static_cast<std::size_t>(k)] ? 1 : 0;
  transfer(duty, maxlat, p);
  if (!cmpcom.master)
    for (int k = 1; k <= maxlat; ++k) l.duty[static_cast<std::size_t>(k)] = duty[k - 1] != 0;
  // 17-24: the bunch.
  scalars({&b.reference_point_x, &b.reference_point_y, &b.reference_point_phi}, p);
  if (!cmpcom.master) ptcres(maxprt());
  bunch_records(b.xph.data(), 7, p);
  scalars({&b.ctptcl, &b.pref, &b.qtot, &b.rmssz[0], &b.rmssz[1], &b.rmssz[2]}, p);
  bunch_records(b.iph.data(), 2, p);
  scalars({&b.npart, &b.qsign}, p);
  scalars({&b.regions_assigned}, p);
  bunch_records(b.active.data(), 1, p);
  bunch_records(b.source.data(), 1, p);
  // 25: the end times of the run.
  scalars({&t.delta_time_c0, &t.end_time_c0, &t.end_time_shift_c0}, p);
}

void senxph(int& npart, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double& time) {
  if (cmpcom.nproc == 1) return;
  if (cmpcom.master) {
    for (int p = 2; p <= cmpcom.nproc; ++p) {
      transfer(&npart, 1, p);
      transfer(&time, 1, p);
      transfer(xph.data(), 7 * npart, p);
      transfer(iph.data(), 2 * npart, p);
    }
  } else {
    transfer(&npart, 1, 1);
    transfer(&time, 1, 1);
    hold_records(xph, 7, npart);
    hold_records(iph, 2, npart);
    transfer(xph.data(), 7 * npart, 1);
    transfer(iph.data(), 2 * npart, 1);
  }
}

}  // namespace kalindor
