// Deterministic sums, step events and the merged message on one process.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "vorix/parallel/build_record.h"
#include "vorix/parallel/chunk_sums.h"
#include "vorix/parallel/division.h"
#include "vorix/parallel/exact_sum.h"
#include "vorix/parallel/step_events.h"
#include "vorix/parallel/step_message.h"

namespace vorix {
namespace {

TEST(ChunkSums, SmallBunchSumsInColumnOrder) {
  const std::vector<double> v = {1e16, 1.0, -1e16, 3.5, 1e-3, 2.0, -7.25};
  ChunkSums<2> s;
  s.start(static_cast<int>(v.size()));
  double plain = 0, plain2 = 0;
  for (int j = 0; j < static_cast<int>(v.size()); ++j) {
    s.add(j, {v[static_cast<std::size_t>(j)], 2 * v[static_cast<std::size_t>(j)]});
    plain += v[static_cast<std::size_t>(j)];
    plain2 += 2 * v[static_cast<std::size_t>(j)];
  }
  const auto t = s.total();
  EXPECT_EQ(t[0], plain);
  EXPECT_EQ(t[1], plain2);
}

TEST(ChunkSums, LargeBunchAgreesWithAnExactSum) {
  const int n = 100000;
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> e(-8, 8);
  ChunkSums<1> s;
  s.start(n);
  long double exact = 0;
  for (int j = 0; j < n; ++j) {
    const double v = std::pow(10.0, e(gen));
    s.add(j, {v});
    exact += v;
  }
  // Chunked double sums of positive values: relative error below n * 2^-53.
  EXPECT_NEAR(s.total()[0] / static_cast<double>(exact), 1.0, 1e-11);
}

TEST(ExactGrid, CellsAreCorrectlyRoundedSums) {
  // Each of 50 cells holds one charge of about 1e-12 and 99 of up to 41
  // significant bits 60 binary places below it: every partial sum has at
  // most 62 bits, so the long-double sum is exact, while the double sum
  // needs rounding.  Two more cells hold sums halfway between two doubles.
  std::mt19937_64 gen(11);
  std::uniform_int_distribution<long> small(-(1L << 40), 1L << 40);
  std::uniform_int_distribution<long> large(1L << 9, (1L << 10) - 1);
  const long cells = 52, per_cell = 100;
  std::vector<double> charges;
  std::vector<long> cell;
  for (long c = 0; c < 50; ++c)
    for (long i = 0; i < per_cell; ++i) {
      const double q = i == 0 ? std::ldexp(static_cast<double>(large(gen) * (gen() % 2 ? 1 : -1)), -50)
                              : std::ldexp(static_cast<double>(small(gen)), -100);
      charges.push_back(q);
      cell.push_back(c);
    }
  // 2^-40 + 2^-93 rounds to even below; 2^-40 + 2^-92 + 2^-93 to even above.
  for (const auto& [c, q] : {std::pair{50L, 0x1p-40}, {50L, 0x1p-93}, {51L, 0x1p-40}, {51L, 0x1p-92}, {51L, 0x1p-93}}) {
    charges.push_back(q);
    cell.push_back(c);
  }
  double largest = 0;
  for (const double q : charges) largest = std::max(largest, std::abs(q));
  ExactGrid g;
  g.resize(cells);
  g.start(largest);
  std::vector<long double> ref(static_cast<std::size_t>(cells), 0.0L);
  for (std::size_t i = 0; i < charges.size(); ++i) {
    g.add(cell[i], charges[i]);
    ref[static_cast<std::size_t>(cell[i])] += charges[i];
  }
  g.reduce();
  int rounded = 0;
  for (long c = 0; c < cells; ++c) {
    const long double exact = ref[static_cast<std::size_t>(c)];
    if (static_cast<long double>(static_cast<double>(exact)) != exact) ++rounded;
    EXPECT_EQ(g.value(c), static_cast<double>(exact)) << "cell " << c;
  }
  EXPECT_GT(rounded, 40);  // the cells do test the rounding
  EXPECT_EQ(g.value(50), 0x1p-40);
  EXPECT_EQ(g.value(51), 0x1p-40 + 0x1p-91);
  // A charge converts without loss when it is at most 2^42 quanta below the largest.
  EXPECT_EQ(g.from_fixed(g.to_fixed(-largest)), -largest);
  EXPECT_EQ(g.from_fixed(g.to_fixed(largest * 0x1p-40)), largest * 0x1p-40);
}

// A charge in quanta is its value times 2^(95 - e), 2^e the power of two
// above the largest charge, truncated towards zero: formed here from the
// charge's integer mantissa, for largest charges whose scale lies inside
// and beyond the exponents of a double, with charges down to subnormal ones.
TEST(ExactGrid, ChargesInQuantaAreTruncatedScalings) {
  auto quanta = [](double q, int scale) {
    if (q == 0) return fixed128{0};
    int k = 0;
    const double m = std::frexp(std::abs(q), &k);  // |q| = m 2^k, m in [1/2, 1)
    const auto mant = static_cast<fixed128>(std::ldexp(m, 53));
    const int shift = k - 53 + scale;
    const fixed128 a = shift >= 0 ? mant << shift : (shift > -127 ? mant >> -shift : 0);
    return q < 0 ? -a : a;
  };
  for (const double largest : {3e-310, 1e-200, 1e-12, 1.0, 0.75, 1e300}) {
    int e = 0;
    std::frexp(largest, &e);
    ExactGrid g;
    g.start(largest);
    for (const double f : {1.0, -1.0, 0x1p-40, -0x1p-41 * 3, 1.0 / 3, -0x1p-95, 0x1p-100, 0.0}) {
      const double q = largest * f;
      EXPECT_TRUE(g.to_fixed(q) == quanta(q, 95 - e)) << largest << " times " << f;
    }
    for (const double q : {5e-324, -3 * 5e-324, 0x1p-1022})
      if (std::abs(q) <= largest) {
        EXPECT_TRUE(g.to_fixed(q) == quanta(q, 95 - e)) << largest << ", charge " << q;
      }
  }
}

TEST(StepEvents, ReplayInWalkOrder) {
  StepEvents ev;
  ev.record(3, 1, 30, 0.5);
  ev.record(9, 2, 90);
  ev.record(3, 4, 30);
  ev.record(5, 1, 50, 0.25);
  const auto& all = ev.exchange();
  std::vector<std::pair<int, int>> order;
  for (const StepEvent& e : all) order.emplace_back(e.position, e.kind);
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{9, 2}, {5, 1}, {3, 1}, {3, 4}}));
  EXPECT_EQ(all[1].value, 0.25);
}

TEST(StepMessage, OneProcessReadsItsOwnSections) {
  StepMessage m(4);
  m.begin();
  m.put_int(3);
  const double v[6] = {1, 2, 3, 4, 5, 6};
  m.put(v, 6);
  m.exchange();
  ASSERT_EQ(m.ranks(), 1);
  auto& rd = m.reader(0);
  EXPECT_EQ(rd.get_int(), 3);
  double back[6];
  rd.get(back, 6);
  EXPECT_EQ(back[5], 6.0);
  EXPECT_EQ(rd.left(), 0);
}

TEST(BuildRecord, DateAsMonthDayYear) {
  EXPECT_EQ(build_record_head("Dec  9 2026", "18:55:07", "1a2b3c4"), "1a2b3c4, 12-09-26 18:55:07");
}

}  // namespace
}  // namespace vorix
