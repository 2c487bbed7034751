// The process layer on MPI: one program linked with the MPI layer of one
// library, run at 1 to 4 processes.  Every rank runs every test; the job
// fails on every rank when one rank fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vorix/core/contrl.h"
#include "vorix/core/alloc_values.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/ring_cubature.h"
#include "vorix/core/ring_tables.h"
#include "vorix/core/spch.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/store.h"
#include "vorix/deck/alloc.h"
#include "vorix/core/state.h"
#include "vorix/parallel/chunk_sums.h"
#include "vorix/parallel/division.h"
#include "vorix/parallel/exact_sum.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/step_events.h"
#include "vorix/parallel/step_message.h"
#include "vorix/spch/ring_tables.h"
#include "vorix/spch3d/fft_field.h"
#include "vorix/spch3d/fft_slabs.h"
#include "../spch/bunch_samples.h"
#include "../spch/ring_fixture.h"

namespace vorix {
namespace {

int rank() { return my_rank(); }
int np() { return n_procs(); }

// Divides a store of n columns over the job for one test.
class Divided {
 public:
  explicit Divided(int n) {
    par_set_divided(true);
    par_particle_slice(n);
  }
  ~Divided() {
    par_set_divided(false);
    par_particle_slice(0);
  }
};

TEST(ParCollectives, ListOfScalarsInOneMessage) {
  const double table[3][3] = {{1, 5, 2}, {4, 0, 9}, {3, 3, 3}};
  const double* mine = table[rank() % 3];
  double a = mine[0], b = mine[1], c = mine[2];
  const long before = par_calls.allreduce;
  par_allreduce(ParOp::max, a, b, c);
  EXPECT_EQ(par_calls.allreduce, before + 1);
  double ea = 0, eb = 0, ec = 0;
  for (int r = 0; r < np(); ++r) {
    ea = std::max(ea, table[r % 3][0]);
    eb = std::max(eb, table[r % 3][1]);
    ec = std::max(ec, table[r % 3][2]);
  }
  EXPECT_EQ(a, ea);
  EXPECT_EQ(b, eb);
  EXPECT_EQ(c, ec);
  if (np() == 3) {
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 5);
    EXPECT_EQ(c, 9);
  }
  // Sums and minima of integers and flags.
  int k = rank() + 1, lo = rank() + 1;
  par_allreduce(ParOp::sum, k);
  par_allreduce(ParOp::min, lo);
  EXPECT_EQ(k, np() * (np() + 1) / 2);
  EXPECT_EQ(lo, 1);
  bool f = rank() == np() - 1, g = false;
  par_allreduce(ParOp::max, f, g);
  EXPECT_TRUE(f);
  EXPECT_FALSE(g);
}

TEST(ParCollectives, BroadcastsLeaveTheMastersValues) {
  std::vector<double> v(15);
  for (int i = 0; i < 15; ++i) v[static_cast<std::size_t>(i)] = 100 * rank() + i;
  par_bcast_array(v.data(), 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(v[static_cast<std::size_t>(i)], i);
  double x = rank() + 0.5;
  int n = rank() * 7;
  par_bcast(x);
  par_bcast(n);
  EXPECT_EQ(x, 0.5);
  EXPECT_EQ(n, 0);
  // An 80-character text with trailing blanks goes whole.
  std::string s = rank() == 0 ? std::string("deck.in") + std::string(73, ' ') : std::string("x");
  par_bcast_chr(s);
  EXPECT_EQ(s, std::string("deck.in") + std::string(73, ' '));
}

TEST(ParCollectives, StridedSectionAndEmptyArray) {
  std::vector<double> a(10);
  for (int i = 0; i < 10; ++i) a[static_cast<std::size_t>(i)] = i % 2 == 0 ? rank() + 1 : -1.0 - rank();
  par_allreduce_array(ParOp::sum, a.data(), 5, 2);  // every second element
  for (int i = 0; i < 10; ++i) {
    if (i % 2 == 0)
      EXPECT_EQ(a[static_cast<std::size_t>(i)], np() * (np() + 1) / 2.0) << i;
    else
      EXPECT_EQ(a[static_cast<std::size_t>(i)], -1.0 - rank()) << i;
  }
  // An empty array still takes part: the next collective pairs up.
  par_allreduce_array(ParOp::sum, a.data(), 0);
  int one = 1;
  par_allreduce(ParOp::sum, one);
  EXPECT_EQ(one, np());
}

TEST(ParCollectives, OneProcessLeavesArgumentsAlone) {
  if (np() != 1) GTEST_SKIP();
  double a = 3.25, b = -1;
  par_allreduce(ParOp::sum, a, b);
  EXPECT_EQ(a, 3.25);
  EXPECT_EQ(b, -1);
  std::vector<int> v = {4, 5, 6};
  par_allreduce_array(ParOp::max, v.data(), 3);
  EXPECT_EQ(v, (std::vector<int>{4, 5, 6}));
}

// Rank r holds a list of lengths 2, 0, 3, 2, ... with entries 1..length.
TEST(ParListGather, ConcatenatesInRankOrder) {
  const int lengths[3] = {2, 0, 3};
  std::vector<int> expect_plain, expect_shifted;
  for (int r = 0; r < np(); ++r)
    for (int i = 1; i <= lengths[r % 3]; ++i) {
      expect_plain.push_back(i);
      expect_shifted.push_back(static_cast<int>(expect_shifted.size()) + 1);
    }
  const int n = lengths[rank() % 3];
  Divided d(np());
  for (bool shift : {true, false}) {
    std::vector<int> a(expect_plain.size() + 1, -9);
    for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i)] = i + 1;
    const int total = par_allgather_int_1d(n, a.data(), shift);
    ASSERT_EQ(total, static_cast<int>(expect_plain.size()));
    a.resize(static_cast<std::size_t>(total));
    EXPECT_EQ(a, shift ? expect_shifted : expect_plain) << "shift " << shift;
  }
  std::vector<double> r(expect_plain.size(), -9);
  for (int i = 0; i < n; ++i) r[static_cast<std::size_t>(i)] = i + 1;
  par_allgather_r8_1d(n, r.data(), true);
  for (std::size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i], expect_plain[i]);
}

TEST(ParOrFlags, OneRanksFlagReachesEveryRank) {
  bool* const flags[] = {&contrl.l_emission, &contrl.l_quit, &contrl.l_new_field, &contrl.l_secondary,
                         &grid.l_bunch_changed};
  for (bool* set : {flags[0], flags[1]}) {
    reset_state();
    if (rank() == std::min(2, np() - 1)) *set = true;
    par_or_flags();
    for (bool* f : flags) EXPECT_EQ(*f, f == set);
    EXPECT_FALSE(contrl.l_loc_all);
  }
  // Every particle across the local-emittance plane holds only when it
  // holds on every rank.
  for (bool everywhere : {true, false}) {
    reset_state();
    contrl.l_loc_all = everywhere || rank() != np() - 1;
    par_or_flags();
    EXPECT_EQ(contrl.l_loc_all, everywhere);
  }
  reset_state();
}

// 10^5 values spread over 1e-8 .. 1e8, the same on every rank.
std::vector<double> spread_values() {
  std::mt19937_64 gen(17);
  std::uniform_real_distribution<double> e(-8, 8);
  std::vector<double> v(100000);
  for (double& x : v) x = std::pow(10.0, e(gen)) * (gen() % 2 ? 1 : -1);
  return v;
}

TEST(ChunkSums, SameBitsOnAnyProcessCount) {
  const std::vector<double> v = spread_values();
  const int n = static_cast<int>(v.size());
  // Every column on this process, as the serial program sums.
  par_particle_slice(n);
  ChunkSums<2> whole;
  whole.start(n);
  for (int j = 0; j < n; ++j) whole.add(j, {v[static_cast<std::size_t>(j)], 1.0});
  const auto expect = whole.total();

  Divided d(n);
  ChunkSums<2> own;
  own.start(n);
  for (int j = x_parallel.i_first; j <= x_parallel.i_last; ++j) own.add(j, {v[static_cast<std::size_t>(j)], 1.0});
  const auto got = own.total();
  EXPECT_EQ(got[0], expect[0]);
  EXPECT_EQ(got[1], n);
  // The same through the merged message, with a second section behind it.
  StepMessage m(16);
  for (int pass = 0; pass < 2; ++pass) {
    m.begin();
    own.put(m);
    m.put_int(rank());
    const long before = par_calls.allgather;
    m.exchange();
    // The first exchange widens the slot; after it one all-gather suffices.
    if (pass == 1 && np() > 1) { EXPECT_EQ(par_calls.allgather, before + 1); }
    const auto viam = own.take(m);
    EXPECT_EQ(viam[0], expect[0]);
    for (int r = 0; r < m.ranks(); ++r) EXPECT_EQ(m.reader(r).get_int(), np() > 1 ? r : rank());
  }
}

// The running moment sums taken through the particle loop's message: the
// totals of the bunch with no exchange of their own, the same bits as the
// sums of every column on one process.
TEST(Summing, TotalsThroughTheLoopsMessage) {
  const std::vector<double> v = spread_values();
  const int n = static_cast<int>(v.size());
  auto add = [&](int j) { add_moments(summing, j, v[static_cast<std::size_t>(j)], 0, 1, 0, 0, 1, 1e-3); };
  par_particle_slice(n);
  summing = Summing{};
  for (int j = n - 1; j >= 0; --j) add(j);
  summing_combine();
  const Summing whole = summing;

  Divided d(n);
  summing = Summing{};
  for (int j = x_parallel.i_last; j >= x_parallel.i_first; --j) add(j);
  StepMessage m(16);
  m.begin();
  summing_put(m);
  m.exchange();
  summing_take(m);
  const long before = par_calls.total();
  summing_combine();
  EXPECT_EQ(par_calls.total(), before);
  EXPECT_EQ(summing.sum_x, whole.sum_x);
  EXPECT_EQ(summing.sum_xx, whole.sum_xx);
  EXPECT_EQ(summing.z_low, whole.z_low);
  EXPECT_EQ(summing.n_sum, n);
  summing = Summing{};
}

TEST(ChunkSums, EmptyBlocksTakePart) {
  Divided d(2);  // ranks 2 and 3 own nothing
  ChunkSums<1> s;
  s.start(2);
  for (int j = x_parallel.i_first; j <= x_parallel.i_last; ++j) s.add(j, {j + 1.5});
  EXPECT_EQ(s.total()[0], 4.0);
}

TEST(ExactGrid, DividedDepositEqualsTheWholeDeposit) {
  std::mt19937_64 gen(23);
  std::uniform_real_distribution<double> u(0, 1);
  const int n = 3000;
  const long cells = 64;
  std::vector<double> q(n);
  std::vector<long> cell(n);
  double largest = 0;
  for (int j = 0; j < n; ++j) {
    q[static_cast<std::size_t>(j)] = (0.5 + u(gen)) * 1e-15 * (j % 3 == 0 ? -1 : 1);
    cell[static_cast<std::size_t>(j)] = static_cast<long>(u(gen) * cells);
    largest = std::max(largest, std::abs(q[static_cast<std::size_t>(j)]));
  }
  ExactGrid whole;
  whole.resize(cells);
  whole.start(largest);
  for (int j = 0; j < n; ++j) whole.add(cell[static_cast<std::size_t>(j)], q[static_cast<std::size_t>(j)]);

  Divided d(n);
  ExactGrid own;
  own.resize(cells);
  // Each rank knows only the largest charge of its own block.
  double mine = 0;
  for (int j = x_parallel.i_first; j <= x_parallel.i_last; ++j) mine = std::max(mine, std::abs(q[static_cast<std::size_t>(j)]));
  own.start(mine);
  for (int j = x_parallel.i_first; j <= x_parallel.i_last; ++j)
    own.add(cell[static_cast<std::size_t>(j)], q[static_cast<std::size_t>(j)]);
  own.reduce();
  for (long c = 0; c < cells; ++c) EXPECT_EQ(own.value(c), whole.value(c)) << "cell " << c;
}

// Each rank records events of its own particles; every rank replays all of
// them in walk order (descending position).
TEST(StepEvents, EveryRankReplaysAllInWalkOrder) {
  const int n = 12;
  Divided d(n);
  // Particle j walks at position (5 j) mod 12: a mixed order of columns.
  StepEvents ev;
  std::vector<std::pair<int, int>> expect;
  for (int pos = n - 1; pos >= 0; --pos)
    for (int j = 0; j < n; ++j)
      if ((5 * j) % n == pos && j % 2 == 0) {
        expect.emplace_back(pos, j);
        expect.emplace_back(pos, -j);
      }
  for (int j = x_parallel.i_first; j <= x_parallel.i_last; ++j)
    if (j % 2 == 0) {
      ev.record((5 * j) % n, 1, j, 0.5 * j);
      ev.record((5 * j) % n, 2, -j);
    }
  std::vector<std::pair<int, int>> got;
  for (const StepEvent& e : ev.exchange()) got.emplace_back(e.position, e.column);
  EXPECT_EQ(got, expect);
}


// A ring grid of 16 x 32 cells, rings 0.1 mm wide, with a charge that
// falls off outwards and leaves the outer rings and every seventh cell
// empty.
void ring_grid() {
  reset_state();
  rings_with_charge(16, 32, [](int i, int c) { return i > 12 || (i + c) % 7 == 0 ? 0.0 : std::exp(-0.1 * i) * c; });
  par_ring_setup(16, 32);
}

// The tables of one field computation with its division over the job, and
// by this process alone, as the serial program computes them.
struct TableRun {
  std::vector<double> direct, mirror, cathode;
  double relerr[5];
};
TableRun ring_tables_of(bool divided, double dzp, double z_mir, bool lemit, double z0) {
  const bool mode = x_parallel.l_parallel;
  x_parallel.l_parallel = divided && mode;
  // The cubature's memory from an unrelated integral, different on each rank.
  for (int s = 1; s <= 5; ++s) ring_cubature.relerr(s) = 1e-7 * (rank() + s);
  std::fill(ring_tables.cathode.begin(), ring_tables.cathode.end(), 7.0);
  par_ring_table1(dzp);
  par_ring_table2(dzp, z_mir, lemit);
  par_ring_table3(z0, dzp);
  x_parallel.l_parallel = mode;
  TableRun t{ring_tables.direct, ring_tables.mirror, ring_tables.cathode, {}};
  for (int s = 1; s <= 5; ++s) t.relerr[s - 1] = ring_cubature.relerr(s);
  return t;
}

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// At gamma = 1 the cells are about as long as wide and the cubature's
// convergence test depends on the integrals before it, unless each column
// starts afresh.  The image lies 2.3 cells behind the cathode after the
// emission; during it the bunch sits on the cathode.
TEST(RingTables, DividedTablesAreTheSerialTablesBitForBit) {
  ring_grid();
  const double dz = 1e-4;
  struct Case {
    const char* name;
    double z_mir;
    bool lemit;
  };
  for (const Case& c : {Case{"after the emission", 2.3 * dz, false}, Case{"during the emission", 0, true}}) {
    SCOPED_TRACE(c.name);
    const TableRun whole = ring_tables_of(false, dz, c.z_mir, c.lemit, 0.2 * dz);
    const TableRun parts = ring_tables_of(true, dz, c.z_mir, c.lemit, 0.2 * dz);
    EXPECT_EQ(whole.direct.size(), 2u * 16 * 18 * 35);
    EXPECT_TRUE(same_bits(parts.direct, whole.direct));
    EXPECT_TRUE(same_bits(parts.mirror, whole.mirror));
    EXPECT_TRUE(same_bits(parts.cathode, whole.cathode));
    EXPECT_EQ(std::memcmp(parts.relerr, whole.relerr, sizeof whole.relerr), 0);
    // A cell without charge keeps its cathode pairs; a charged one has its field.
    for (int k = 1; k <= 18; ++k)
      for (int i = 1; i <= 16; ++i)
        for (int cs = 1; cs <= 32; ++cs) {
          const double* p = parts.cathode.data() + 2 * (((k - 1) * 16 + (i - 1)) * 32 + (cs - 1));
          if (spch.s_charge(i, cs) == 0) {
            EXPECT_EQ(p[0], 7.0);
            EXPECT_EQ(p[1], 7.0);
          } else {
            EXPECT_NE(p[1], 7.0);
          }
        }
  }
}

// The 3D field of 300 particles of a tilted ellipsoid on a grid of 8 x 8 x 32
// cells, computed with the work divided over the job or by this process
// alone.  The 34 corner planes of the Green's function, the 64 planes and 16
// columns of the transforms and the 34 z planes of the potential divide
// unevenly over 3 and 4 processes.
struct FftGrids {
  std::vector<double> corners, potential, fields;
  std::vector<std::complex<double>> green_slab;  // this process's x slab of the Green's transform
};
FftGrids fft_grids(bool divided) {
  reset_state();
  const int n = 300;
  input.n_part = n;
  input.n_real = 9;
  input.n_int = 5;
  alloc_values.n_alloc = n;
  Spch3d& s = spch3d;
  s.nxf = 8, s.nyf = 8, s.nzf = 32;
  s.nx0 = s.ny0 = s.nz0 = 2;
  s.nx2 = 16, s.ny2 = 16, s.nz2 = 64;
  alloc(12);
  alloc(13);
  alloc(24);
  vector.pvec.allocate(fortio::Bounds{1, 9}, fortio::Bounds{0, n - 1});
  vector.ivec.allocate(fortio::Bounds{1, 5}, fortio::Bounds{0, n - 1});
  vector.pvec.fill(0);
  vector.ivec.fill(0);
  for (int k = 0; k < n; ++k) {
    const double x = 2 * test::halton(k + 1, 2) - 1, y = 2 * test::halton(k + 1, 3) - 1;
    const double z = 2 * test::halton(k + 1, 5) - 1;
    vector.pvec(1, k) = 1e-3 * x + 2e-4 * z;
    vector.pvec(2, k) = 0.5e-3 * y;
    vector.pvec(3, k) = 3e-3 * z;
    vector.pvec(6, k) = 1.0 + 0.01 * x;
    vector.pvec(8, k) = -1e-3 / n;
    vector.ivec(3, k) = 5;
  }
  vector.iyvec.allocate(fortio::Bounds{1, 5});
  vector.iyvec(3) = 5;
  const bool mode = x_parallel.l_parallel;
  x_parallel.l_parallel = divided && mode;
  setup_3dfield();
  x_parallel.l_parallel = mode;
  FftGrids g;
  g.corners.assign(s.green_corners.data(), s.green_corners.data() + s.green_corners.size());
  for (int k = 1; k <= s.nzf + 2; ++k)
    for (int j = 1; j <= s.nyf + 2; ++j)
      for (int i = 1; i <= s.nxf + 2; ++i) g.potential.push_back(s.rho(i, j, k).real());
  for (const auto* f : {&s.sc3exg, &s.sc3eyg, &s.sc3ezg}) g.fields.insert(g.fields.end(), f->data(), f->data() + f->size());
  int lo, hi;
  slab_columns(s.nx2, FftLines{}, my_rank(), lo, hi);
  if (lo <= hi) g.green_slab.assign(&s.grnxtr(1, 1, lo), &s.grnxtr(1, 1, hi) + s.nz2 * s.ny2);
  return g;
}

TEST(FftSlabs, DividedFieldIsTheSerialFieldBitForBit) {
  const FftGrids parts = fft_grids(true);
  const FftGrids whole = fft_grids(false);
  EXPECT_TRUE(same_bits(parts.corners, whole.corners));
  EXPECT_TRUE(same_bits(parts.green_slab, whole.green_slab));
  EXPECT_TRUE(same_bits(parts.potential, whole.potential));
  EXPECT_TRUE(same_bits(parts.fields, whole.fields));
  double peak = 0;
  for (double f : whole.fields) peak = std::max(peak, std::abs(f));
  EXPECT_GT(peak, 0.0);
}
// A process other than the master reports its failures only, each with its
// rank, the test, the place and the message.
class WorkerFailures : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& t) override {
    test_ = std::string(t.test_suite_name()) + "." + t.name();
  }
  void OnTestPartResult(const ::testing::TestPartResult& r) override {
    if (!r.failed()) return;
    std::printf("process %d: %s: %s:%d: %s\n", rank(), test_.c_str(), r.file_name() ? r.file_name() : "?",
                r.line_number(), r.summary());
    std::fflush(stdout);
  }
  std::string test_;
};

}  // namespace
}  // namespace vorix

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vorix::par_start(argc, argv);
  // Only the master prints the test log; the others print their failures.
  if (vorix::not_master()) {
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    delete listeners.Release(listeners.default_result_printer());
    listeners.Append(new vorix::WorkerFailures);
  }
  int failed = RUN_ALL_TESTS() != 0 ? 1 : 0;
  if (failed && vorix::not_master()) std::printf("process %d failed a test\n", vorix::my_rank());
  // A failure on any rank fails the job on every rank.
  vorix::par_allreduce(vorix::ParOp::max, failed);
  vorix::par_end();
  return failed;
}
