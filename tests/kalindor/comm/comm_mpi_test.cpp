// The master/slave exchange on MPI, run under mpirun on one and on three
// processes: every rank runs every test, and the ranks' results are combined
// so that the job fails when any rank fails.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "kalindor/comm/comm.h"
#include "kalindor/forces/slaves.h"
#include "kalindor/driver/slave_loop.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/driver/tracker.h"
#include "kalindor/forces/forces.h"
#include "kalindor/fieldlib/fldcom.h"
#include "kalindor/forces/gmesh.h"
#include "../driver/lattice_fixture.h"
#include "untouched.h"

namespace kalindor::testing {
namespace {

Cmpcom started;  // this process's place in the job, as cmpbeg set it

// Program-start state on every rank, keeping the rank and the job size.
void fresh() {
  reset_state();
  cmpcom.iproc = started.iproc;
  cmpcom.nproc = started.nproc;
  cmpcom.master = started.master;
}

bool master() { return cmpcom.master; }
int nproc() { return cmpcom.nproc; }
int rank() { return cmpcom.iproc - 1; }

// ------------------------------------------------------------ state census
constexpr int npart = 700;     // the master's bunch
constexpr int capacity = 1000;  // records the master holds

// A value for every member the census carries, different from member to
// member and from the program-start state.
double v(int block, int i) { return block * 1000.0 + i + 0.125 * (i % 5) + 1; }

void fill_master_state() {
  auto& f = frccom;
  f.frctyp = 4;
  f.frcshp = 3;
  double* d2[10] = {&f.sigma_long, &f.sigma_rad, &f.sigma_vert, &f.relative_long, &f.relative_vert,
                    &f.rintmi, &f.sbox, &f.rbox, &f.shield, &f.shield_max};
  for (int i = 0; i < 10; ++i) *d2[i] = v(2, i);
  f.par1 = v(3, 1), f.par2 = v(3, 2), f.par3 = v(3, 3), f.par4 = v(3, 4), f.par5 = v(3, 5);
  f.lrlong = true, f.lrrad = false, f.lrvert = true, f.ltest = true, f.loldms = false;
  grncom.time = v(5, 0);
  grncom.valid = true;
  auto& l = latcom;
  for (int k = 1; k <= maxlat; ++k) {
    for (int j = 1; j <= 8; ++j) {
      l.fbd(j, k) = v(7, 8 * k + j);
      l.fbs(j, k) = v(8, 8 * k + j);
    }
    for (int j = 1; j <= 2; ++j) l.crv(j, k) = v(10, 2 * k + j);
    for (int j = 1; j <= 4; ++j) l.elm(j, k) = 11000 + 4 * k + j;
    l.ctfb(k) = v(13, k);
    l.duty[static_cast<std::size_t>(k)] = k % 3 == 0;
  }
  for (int i = 1; i <= rlalen; ++i) l.rla(i) = v(9, i);
  for (int i = 1; i <= ilalen; ++i) l.ila(i) = 12000 + i;
  l.nfb = 37, l.nseg = 12, l.nila = 345, l.nrla = 678;
  l.lvalid = true;
  auto& b = ptccom;
  b.reference_point_x = v(17, 1), b.reference_point_y = v(17, 2), b.reference_point_phi = v(17, 3);
  ptcres(capacity);
  for (int i = 1; i <= capacity; ++i) {
    // Records past npart hold what an earlier, larger bunch left.
    for (int j = 1; j <= 7; ++j) b.xph(j, i) = v(18, 7 * i + j);
    b.iph(1, i) = 20000 + i;
    b.iph(2, i) = -i;
    b.active(i) = i % 2;
    b.source(i) = i % 3 == 0;
  }
  b.ctptcl = v(19, 1), b.pref = v(19, 2), b.qtot = v(19, 3);
  b.rmssz = {v(19, 4), v(19, 5), v(19, 6)};
  b.npart = npart;
  b.qsign = -1;
  b.regions_assigned = true;
  trkcom.delta_time_c0 = v(25, 1), trkcom.end_time_c0 = v(25, 2), trkcom.end_time_shift_c0 = v(25, 3);
}

// A digest of what each of the 25 messages carries, read from the blocks.
struct Digest {
  std::array<std::uint64_t, 26> h{};  // index 1..25
  int at = 0;
  void add(double x) {
    std::uint64_t& d = h[static_cast<std::size_t>(at)];
    d = (d ^ std::bit_cast<std::uint64_t>(x)) * 1099511628211ull + 14695981039346656037ull;
  }
  void msg(int no) { at = no; }
};

Digest digest() {
  Digest d;
  const auto& f = frccom;
  d.msg(1), d.add(f.frctyp), d.add(f.frcshp);
  d.msg(2);
  for (double x : {f.sigma_long, f.sigma_rad, f.sigma_vert, f.relative_long, f.relative_vert, f.rintmi, f.sbox,
                   f.rbox, f.shield, f.shield_max})
    d.add(x);
  d.msg(3);
  for (double x : {f.par1, f.par2, f.par3, f.par4, f.par5}) d.add(x);
  d.msg(4);
  for (bool x : {f.lrlong, f.lrrad, f.lrvert, f.ltest, f.loldms}) d.add(x);
  d.msg(5), d.add(grncom.time);
  d.msg(6), d.add(grncom.valid);
  const auto& l = latcom;
  for (int k = 1; k <= maxlat; ++k) {
    for (int j = 1; j <= 8; ++j) d.msg(7), d.add(l.fbd(j, k)), d.msg(8), d.add(l.fbs(j, k));
    for (int j = 1; j <= 2; ++j) d.msg(10), d.add(l.crv(j, k));
    for (int j = 1; j <= 4; ++j) d.msg(11), d.add(l.elm(j, k));
    d.msg(13), d.add(l.ctfb(k));
    d.msg(16), d.add(l.duty[static_cast<std::size_t>(k)]);
  }
  for (int i = 1; i <= rlalen; ++i) d.msg(9), d.add(l.rla(i));
  for (int i = 1; i <= ilalen; ++i) d.msg(12), d.add(l.ila(i));
  d.msg(14), d.add(l.nfb), d.add(l.nseg), d.add(l.nila), d.add(l.nrla);
  d.msg(15), d.add(l.lvalid);
  const auto& b = ptccom;
  d.msg(17), d.add(b.reference_point_x), d.add(b.reference_point_y), d.add(b.reference_point_phi);
  for (int i = 1; i <= b.npart; ++i) {
    for (int j = 1; j <= 7; ++j) d.msg(18), d.add(b.xph(j, i));
    for (int j = 1; j <= 2; ++j) d.msg(20), d.add(b.iph(j, i));
    d.msg(23), d.add(b.active(i));
    d.msg(24), d.add(b.source(i));
  }
  d.msg(19), d.add(b.ctptcl), d.add(b.pref), d.add(b.qtot);
  for (double x : b.rmssz) d.add(x);
  d.msg(21), d.add(b.npart), d.add(b.qsign);
  d.msg(22), d.add(b.regions_assigned);
  d.msg(25), d.add(trkcom.delta_time_c0), d.add(trkcom.end_time_c0), d.add(trkcom.end_time_shift_c0);
  return d;
}

TEST(StateCensus, EverySlaveHoldsTheMastersBlocks) {
  fresh();
  if (master()) fill_master_state();
  const Digest before = digest();
  sencom();
  const Digest mine = digest();
  // Each slave sends its digest back; the master compares it with its own.
  std::vector<double> sent(26);
  for (int m = 1; m <= 25; ++m) sent[static_cast<std::size_t>(m)] = std::bit_cast<double>(mine.h[static_cast<std::size_t>(m)]);
  int err = 0;
  if (master()) {
    for (int m = 1; m <= 25; ++m) EXPECT_EQ(mine.h[static_cast<std::size_t>(m)], before.h[static_cast<std::size_t>(m)]) << m;
    for (int p = 2; p <= nproc(); ++p) {
      std::vector<double> got(26);
      recdbl(got.data(), 26, p, msgtag(p), err);
      EXPECT_EQ(err, 0);
      for (int m = 1; m <= 25; ++m)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got[static_cast<std::size_t>(m)]), mine.h[static_cast<std::size_t>(m)])
            << "message " << m << " of slave " << p;
    }
  } else {
    sendbl(sent.data(), 26, 1, msgtag(cmpcom.iproc), err);
    EXPECT_EQ(err, 0);
    // A few members read directly, and the records past npart are zero.
    EXPECT_EQ(frccom.frctyp, 4);
    EXPECT_EQ(latcom.fbd(3, 17), v(7, 8 * 17 + 3));
    EXPECT_TRUE(latcom.duty[99]);
    EXPECT_FALSE(latcom.duty[100]);
    EXPECT_EQ(ptccom.npart, npart);
    EXPECT_EQ(ptccom.qsign, -1);
    EXPECT_EQ(ptccom.xph(7, npart), v(18, 7 * npart + 7));
    ASSERT_EQ(ptccom.xph.extent(2), maxprt());
    bool zero = true;
    for (int i = npart + 1; i <= maxprt(); ++i) {
      for (int j = 1; j <= 7; ++j) zero = zero && ptccom.xph(j, i) == 0;
      zero = zero && ptccom.iph(1, i) == 0 && ptccom.iph(2, i) == 0 && ptccom.active(i) == 0 &&
             ptccom.source(i) == 0;
    }
    EXPECT_TRUE(zero);
    EXPECT_EQ(trkcom.end_time_shift_c0, v(25, 3));
  }
  // Master and slaves counted the same number of messages with each other.
  if (nproc() > 1) {
    const int expect = 25 + 1;  // the census and the digest
    if (master())
      for (int p = 2; p <= nproc(); ++p) EXPECT_EQ(cmpcom.mcount[static_cast<std::size_t>(p)], expect);
    else
      EXPECT_EQ(cmpcom.mcount[static_cast<std::size_t>(cmpcom.iproc)], expect);
  }
}

// ------------------------------------------------------------ collectives
TEST(Reductions, ChunksOfFiveMillionCountedByTheLayer) {
  struct Case {
    long n;
    std::array<int, 3> sizes;
  };
  for (const Case c : {Case{12000000, {5000000, 5000000, 2000000}}, Case{10000000, {5000000, 5000000, 0}}}) {
    fresh();
    std::vector<double> a(static_cast<std::size_t>(c.n));
    for (long i = 0; i < c.n; ++i) a[static_cast<std::size_t>(i)] = rank() + 1 + static_cast<double>(i % 7);
    sumarr(a.data(), static_cast<int>(c.n / 1000), 1000);
    if (nproc() == 1) {
      EXPECT_EQ(cmpred.count, 0);
      continue;
    }
    EXPECT_EQ(cmpred.count, 3) << c.n;
    for (int j = 0; j < 3; ++j) EXPECT_EQ(cmpred.size[static_cast<std::size_t>(j)], c.sizes[static_cast<std::size_t>(j)]) << c.n;
    if (master()) {
      // 1 + 2 + 3 from the ranks, and each rank's i mod 7.
      const double base = nproc() * (nproc() + 1) / 2.0;
      long wrong = 0;
      for (long i = 0; i < c.n; ++i)
        if (a[static_cast<std::size_t>(i)] != base + nproc() * static_cast<double>(i % 7)) ++wrong;
      EXPECT_EQ(wrong, 0) << c.n;
    }
  }
}

// Rank r sets flag j when bit r of j is set: the or over three ranks is
// j mod 8 != 0, which no single rank holds alone.
std::vector<int> rank_flags(int n) {
  std::vector<int> f(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) f[static_cast<std::size_t>(j)] = (j >> rank()) & 1;
  return f;
}

TEST(Collectives, OrThenBroadcastLeavesTheOrEverywhere) {
  const int n = 19;
  for (bool p2p : {false, true}) {
    fresh();
    std::vector<int> f = rank_flags(n);
    int count = master() ? n : 0;
    if (p2p) {
      orlarp(f.data(), n);
      bclarp(f.data(), count);
    } else {
      orlarr(f.data(), n);
      bclarr(f.data(), count);
    }
    EXPECT_EQ(count, n) << p2p;
    const int bits = (1 << nproc()) - 1;
    for (int j = 0; j < n; ++j) EXPECT_EQ(f[static_cast<std::size_t>(j)], (j & bits) != 0 ? 1 : 0) << j << " " << p2p;
  }
}

TEST(Collectives, PointToPointTwinsGiveTheCollectivesResults) {
  // Sums of values exact in binary, so that the order of addition cannot
  // show; a column count the slaves learn from the master.
  const int rows = 3, cols = 4;
  std::vector<double> a(rows * cols), b;
  for (int i = 0; i < rows * cols; ++i) a[static_cast<std::size_t>(i)] = 0.5 * (rank() + 1) * (i + 1);
  b = a;
  fresh();
  sumarr(a.data(), rows, cols);
  sumarp(b.data(), rows, cols);
  if (master()) {
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[11], 0.5 * 12 * nproc() * (nproc() + 1) / 2);
  }
  int ca = master() ? cols : -1, cb = ca;
  if (!master()) {
    std::fill(a.begin(), a.end(), -1.0);
    std::fill(b.begin(), b.end(), -2.0);
  }
  bcarr(a.data(), rows, ca);
  bcarrp(b.data(), rows, cb);
  if (nproc() > 1) {
    EXPECT_EQ(ca, cols);
    EXPECT_EQ(cb, cols);
  }
  EXPECT_EQ(a, b);
}

TEST(Transfers, SenxphChangesTheFirstNpartRecordsOnly) {
  fresh();
  const int n_master = 5, n_slave = 9;
  fortio::Array<double, 2> xph({1, 7}, {1, n_slave});
  fortio::Array<int, 2> iph({1, 2}, {1, n_slave});
  int n = master() ? n_master : n_slave;
  double time = master() ? 2.5 : -1;
  for (int i = 1; i <= n_slave; ++i) {
    for (int j = 1; j <= 7; ++j) xph(j, i) = master() ? 100 * i + j : -1;
    iph(1, i) = master() ? i : -7;
    iph(2, i) = master() ? 2 * i : -7;
  }
  senxph(n, xph, iph, time);
  if (master() || nproc() == 1) return;
  EXPECT_EQ(n, n_master);
  EXPECT_EQ(time, 2.5);
  for (int i = 1; i <= n_slave; ++i) {
    const bool sent = i <= n_master;
    for (int j = 1; j <= 7; ++j) EXPECT_EQ(xph(j, i), sent ? 100 * i + j : -1) << i;
    EXPECT_EQ(iph(1, i), sent ? i : -7) << i;
    EXPECT_EQ(iph(2, i), sent ? 2 * i : -7) << i;
  }
}

TEST(Transfers, TypedMessagesArriveWithTheirValues) {
  fresh();
  if (nproc() == 1) GTEST_SKIP() << "no partner";
  const std::vector<double> d{1.25, -3e300, 7};
  const std::vector<int> i{-2147483647 - 1, 0, 65536};
  const std::vector<int> l{1, 0, 1, 1};
  const std::vector<std::complex<double>> z{{1, -2}, {3.5, 4e-300}};
  int err = -1;
  if (master()) {
    for (int p = 2; p <= nproc(); ++p) {
      sendbl(d.data(), 3, p, msgtag(p), err);
      EXPECT_EQ(err, 0);
      senint(i.data(), 3, p, msgtag(p), err);
      senlog(l.data(), 4, p, msgtag(p), err);
      sencpx(z.data(), 2, p, msgtag(p), err);
      EXPECT_EQ(err, 0);
    }
  } else {
    const int me = cmpcom.iproc;
    std::vector<double> dd(3);
    std::vector<int> ii(3), ll(4);
    std::vector<std::complex<double>> zz(2);
    recdbl(dd.data(), 3, 1, msgtag(me), err);
    EXPECT_EQ(err, 0);
    recint(ii.data(), 3, 1, msgtag(me), err);
    reclog(ll.data(), 4, 1, msgtag(me), err);
    reccpx(zz.data(), 2, 1, msgtag(me), err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(dd, d);
    EXPECT_EQ(ii, i);
    EXPECT_EQ(ll, l);
    EXPECT_EQ(zz, z);
  }
}

TEST(Statuses, EveryProcessEndsWithTheLargest) {
  fresh();
  // Only the last processor failed.
  EXPECT_EQ(cmpsts(cmpcom.iproc == nproc() ? 1 : 0), 1);
  EXPECT_EQ(cmpsts(0), 0);
}

TEST(OneProcess, EveryRoutineLeavesItsArguments) {
  if (nproc() != 1) GTEST_SKIP() << "runs on one process";
  fresh();
  expect_every_routine_leaves_its_arguments();
}

// ------------------------------------------------------------ force exchange
// n electrons of 5 GeV along x, 1 mm apart, the third at 5 mm.
void bunch_of(int n) {
  ptcres(n);
  auto& b = ptccom;
  b.npart = n;
  b.pref = 1e4;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= 7; ++j) b.xph(j, i) = 0;
    b.xph(1, i) = i == 3 ? 5e-3 : (i - 1) * 1e-3;
    b.xph(4, i) = b.pref;
    b.xph(7, i) = 1e-12;
    b.iph(1, i) = 1;
    b.active(i) = 1;
    b.source(i) = 1;
  }
}

// A sub-bunch field given by the tests: E along the path linear in the
// distance ahead of the source, E across it constant, no magnetic field.
constexpr double lin_e0 = 2e5, lin_slope = 3e7, lin_e2 = -4e4;
void linear_field(double, const Vec3& r, double, const Vec3&, Fld15& R) {
  R.fill(0);
  R[0] = lin_e0 + lin_slope * r[0];
  R[1] = lin_e2;
}

// The slaves run their loop: the state of the run, then one parallel force
// evaluation, whose sub-bunch sizes they take from the master's broadcast.
TEST(ForceExchange, SlavesRunTheEvaluationOnTheStateTheyWereSent) {
  fresh();
  fldhok.fldcal = linear_field;
  if (master()) {
    bunch_of(4);
    // Two drifts of 1 m ahead of the bunch for the sources' paths.
    drift(1.0);
    drift(1.0);
    frccom.rintmi = 1e-6;
    frccom.frctyp = frc_csr_p_to_m;
    // An ellipsoid: the length from the bunch, the two other sizes as given.
    frccom.frcshp = 3;
    frccom.lrlong = true;
    frccom.relative_long = 0.5;
    frccom.sigma_rad = 7e-4;
    frccom.sigma_vert = 3e-4;
    // The box sizes in units of the sub-bunch sizes, as a forces layer
    // without sbox and rbox leaves them.
    frccom.sbox = frccom.rbox = 0.5;
    sencmd("tracker");
    sencom();
    // The bunch changes after the census: the evaluation carries it.
    ptccom.npart = 3;
    ptccom.xph(1, 3) = 0.002;
    fortio::Array<double, 2> forces({1, 3}, {1, 4});
    int err = 0;
    ::testing::internal::CaptureStdout();
    forcei(frc_csr_p_to_m, ptccom.xph, ptccom.iph, 1.5, forces, err);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Every process runs its share of the method and the sums reach the master.
    EXPECT_EQ(err, 0) << out;
    EXPECT_EQ(out.find("error in frcims"), std::string::npos) << out;
    sencmd("stopp");
    for (int p = 2; p <= nproc(); ++p) {
      double got[5] = {};
      recdbl(got, 5, p, msgtag(p), err);
      EXPECT_EQ(got[0], ptccom.npart) << p;
      EXPECT_EQ(got[1], frccom.sigma_long) << p;
      EXPECT_EQ(got[2], frccom.sigma_rad) << p;
      EXPECT_EQ(got[3], frccom.sigma_vert) << p;
      EXPECT_EQ(got[4], ptccom.xph(1, 3)) << p;
    }
    // Half the rms length of particles at 0, 1 and 2 mm along x.
    EXPECT_NEAR(frccom.sigma_long, 0.5 * std::sqrt(2.0 / 3.0) * 1e-3, 1e-15);
    EXPECT_EQ(frccom.sigma_rad, 7e-4);
  } else {
    slvlop();
    const double sent[5] = {static_cast<double>(ptccom.npart), frccom.sigma_long, frccom.sigma_rad,
                            frccom.sigma_vert, ptccom.xph(1, 3)};
    int err = 0;
    sendbl(sent, 5, 1, msgtag(cmpcom.iproc), err);
  }
}

// A grid of cols x rows particles 0.3 mm apart, 1 m into a drift of 2 m,
// all moving along x at 5 GeV; particle 8 receives no force, particle 9
// produces none.  Sub-bunches of size sigma, boxes of sbox x rbox of them.
void mesh_bunch(int method, int cols, int rows, double sigma, double boxes) {
  drift(2.0);
  const int n = cols * rows;
  bunch(n, 1e4);
  for (int i = 1; i <= n; ++i) {
    ptccom.xph(1, i) = 1.0 + 3e-4 * ((i - 1) % cols - 1);
    ptccom.xph(2, i) = 3e-4 * ((i - 1) / cols - 1);
    ptccom.xph(7, i) = 1e-12 * i;
  }
  ptccom.active(8) = 0;
  ptccom.source(9) = 0;
  auto& f = frccom;
  f.frctyp = method;
  f.sigma_long = f.sigma_rad = f.sigma_vert = sigma;
  f.sbox = f.rbox = boxes;
  f.rintmi = 1e-6;
}

// One parallel evaluation at c*t ct on the master; its standard output.
std::string evaluate(int method, double ct, fortio::Array<double, 2>& forces) {
  int err = 0;
  ::testing::internal::CaptureStdout();
  forcei(method, ptccom.xph, ptccom.iph, ct, forces, err);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, 0) << out;
  return out;
}

// The forces of the linear field on the master's bunch, in closed form.
void expect_linear_forces(const fortio::Array<double, 2>& forces, const std::string& what) {
  const int n = ptccom.npart;
  for (int j = 1; j <= n; ++j) {
    double f1 = 0, f2 = 0;
    for (int i = 1; i <= n; ++i) {
      if (!ptccom.active(j) || !ptccom.source(i)) continue;
      const double q = ptccom.xph(7, i);
      f1 += q * (lin_e0 + lin_slope * (ptccom.xph(1, j) - ptccom.xph(1, i)));
      f2 += q * lin_e2;
    }
    EXPECT_NEAR(forces(1, j), ev_to_mec * f1, 1e-9 * std::fabs(ev_to_mec * f1) + 1e-300) << what << " " << j;
    EXPECT_NEAR(forces(2, j), ev_to_mec * f2, 1e-9 * std::fabs(ev_to_mec * f2) + 1e-300) << what << " " << j;
  }
}

// The master's estimate of the work of marking the required mesh points
// against computing the whole slice; -1 when it was not written.
double required_estimate(const std::string& out) {
  const std::string key = "--- required flags ? ---: ";
  const auto at = out.find(key);
  return at == std::string::npos ? -1 : std::stod(out.substr(at + key.size()));
}

// The mesh methods shared over the processes: the Green's-function points a
// slice needs are marked by every process for its observation points, or-ed,
// computed round-robin and summed (or, when marking would cost more than the
// slice, every point is computed), and the fields of the pairs summed onto
// the master; every method gives the closed form of the given field on any
// number of processes.  Sub-bunches of 5 cm around a 1.5 mm bunch need a
// mesh of a few points, so that every point of it is required.
struct MeshCase {
  int method, cols, rows;
  double sigma, boxes;
  bool every_point;  // on several processes every point of the slice is required
};
class MeshMethods : public ::testing::TestWithParam<MeshCase> {};

TEST_P(MeshMethods, SharedOverTheProcessesGiveTheClosedForm) {
  const MeshCase c = GetParam();
  fresh();
  fldhok.fldcal = linear_field;
  if (master()) {
    mesh_bunch(c.method, c.cols, c.rows, c.sigma, c.boxes);
    sencmd("tracker");
    sencom();
    fortio::Array<double, 2> forces({1, 3}, {1, ptccom.npart});
    const std::string out = evaluate(c.method, 0.0, forces);
    sencmd("stopp");
    const double est = required_estimate(out);
    if (nproc() > 1 && c.method != frc_csr_p_to_m) {
      ASSERT_GE(est, 0) << out;
      EXPECT_EQ(est > 1, c.every_point) << est;
    } else {
      EXPECT_EQ(est, -1) << out;
    }
    expect_linear_forces(forces, "method " + std::to_string(c.method));
  } else {
    slvlop();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MeshMethods,
                         ::testing::Values(MeshCase{frc_csr_p_to_m, 3, 3, 1e-4, 4, false},
                                           MeshCase{frc_csr_g_to_p, 3, 3, 1e-4, 4, false},
                                           MeshCase{frc_csr_g_to_m, 3, 3, 1e-4, 4, false},
                                           MeshCase{frc_csr_g_to_p, 6, 5, 5e-2, 4, true},
                                           MeshCase{frc_csr_g_to_m, 6, 5, 5e-2, 1e-3, true}));

// A second evaluation at the same c*t with use_old_mesh = yes reuses the
// meshes of the first; a particle moved since needs mesh points that the
// first evaluation did not require, and these are computed where they lie.
TEST(ForceExchange, ReusedMeshesComputeThePointsFirstNeededNow) {
  for (int method : {frc_csr_g_to_p, frc_csr_g_to_m}) {
    fresh();
    fldhok.fldcal = linear_field;
    if (master()) {
      mesh_bunch(method, 3, 3, 1e-4, 4);
      frccom.loldms = true;
      sencmd("tracker");
      sencom();
      fortio::Array<double, 2> forces({1, 3}, {1, ptccom.npart});
      evaluate(method, 0.0, forces);
      expect_linear_forces(forces, "first " + std::to_string(method));
      ptccom.xph(1, 3) += 1e-4;
      ptccom.xph(2, 3) += 0.5e-4;
      const std::string out = evaluate(method, 0.0, forces);
      sencmd("stopp");
      EXPECT_NE(out.find(" using old green's function"), std::string::npos) << out;
      expect_linear_forces(forces, "reused " + std::to_string(method));
    } else {
      slvlop();
    }
  }
}

// A mesh of more points than the value table of this build holds, shared
// over the processes slice by slice: eight particles in two rows 2 mm apart
// over 6 cm of the drift with sub-bunches of 5 by 1 um and plates.  Each
// slice's required points are marked, or-ed and computed round-robin, and
// every pair is summed in exactly one slice: the closed form of the given
// field on any number of processes.
TEST(ForceExchange, MeshesInSlicesGiveTheClosedForm) {
  for (int method : {frc_csr_g_to_p, frc_csr_g_to_m}) {
    fresh();
    fldhok.fldcal = linear_field;
    if (master()) {
      mesh_bunch(method, 4, 2, 5e-6, 4);
      for (int i = 1; i <= 8; ++i) {
        ptccom.xph(1, i) = 1.0 + 2e-2 * ((i - 1) % 4) - 3e-2;
        ptccom.xph(2, i) = (i - 1) / 4 == 0 ? -1e-3 : 1e-3;
      }
      frccom.sigma_rad = 1e-6;
      frccom.shield = 0.01;
      frccom.shield_max = 0.1;
      sencmd("tracker");
      sencom();
      fortio::Array<double, 2> forces({1, 3}, {1, ptccom.npart});
      const std::string out = evaluate(method, 0.0, forces);
      sencmd("stopp");
      ASSERT_GT(grncom.nmesh, maxgre() - 1) << out;
      EXPECT_GT(grncom.first, 1);  // the value table holds the last of several slices
      expect_linear_forces(forces, "method " + std::to_string(method));
    } else {
      slvlop();
    }
  }
}

// A slave reports its failures only, each naming its processor.
class SlaveFailures : public ::testing::EmptyTestEventListener {
  void OnTestPartResult(const ::testing::TestPartResult& r) override {
    if (r.failed())
      std::printf("processor %d: %s:%d: %s\n", cmpcom.iproc, r.file_name() ? r.file_name() : "?", r.line_number(),
                  r.summary());
  }
};

}  // namespace
}  // namespace kalindor::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int error = 0;
  kalindor::cmpbeg(argc, argv, error);
  kalindor::testing::started = kalindor::cmpcom;
  // Only the master reports; every rank still runs every test.
  if (!kalindor::cmpcom.master) {
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    listeners.Append(new kalindor::testing::SlaveFailures);
  }
  const int failed = RUN_ALL_TESTS() != 0 || error != 0 ? 1 : 0;
  // A failure on any rank fails the job on every rank.
  const int status = kalindor::cmpsts(failed);
  if (kalindor::cmpcom.master && status != failed) std::printf("a slave failed a test\n");
  kalindor::cmpend();
  return status;
}
