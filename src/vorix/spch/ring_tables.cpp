// Column tables of the ring-grid field, computed by blocks of whole columns.
#include "vorix/spch/ring_tables.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "vorix/core/contrl.h"
#include "vorix/core/grid.h"
#include "vorix/core/ring_cubature.h"
#include "vorix/core/ring_tables.h"
#include "vorix/core/spch.h"
#include "vorix/parallel/division.h"
#include "vorix/parallel/parallel.h"
#include "vorix/spch/ring_integrals.h"

namespace vorix {

namespace {

long direct_pairs() { return grid.nlong + 3L; }
long mirror_pairs() { return 2L * grid.nlong + 5; }
long cathode_pairs() { return grid.nlong; }
int ring_columns() { return grid.nrad * (grid.nrad + 2); }

void grow(std::vector<double>& t, long n) {
  if (static_cast<long>(t.size()) < n) t.resize(static_cast<std::size_t>(n), 0.0);
}
void size_counts(std::vector<int>& counts, std::vector<int>& displs) {
  const std::size_t np = static_cast<std::size_t>(std::max(n_procs(), 1));
  if (counts.size() != np) counts.assign(np, 0);
  if (displs.size() != np) displs.assign(np, 0);
}

// Computes this process's columns of the ncol columns of `pairs` pairs each
// and gathers the whole table.  A column's cost depends on where its node
// lies: the node on its own source ring and the nodes of the rings near
// the axis need the adaptive cubature and cost up to a hundred times what a
// far node's equivalent ring costs, and such columns come in runs along
// the table, so that blocks of consecutive columns gave one process most of
// the work.  The columns are therefore dealt out in turn, column c to
// process c mod P, which gives every process its share of every run; the
// division depends only on the column count and the process count.  Every
// column starts from a cleared error memory of the cubature, so that its
// values do not depend on who computes it; afterwards every process holds
// the memory the last column left, as a process computing all columns
// would.  A column starts from the table's present values, so that the
// pairs it leaves alone stay as they are.
template <class Column>
void fill_columns(std::vector<double>& table, std::vector<int>& counts, std::vector<int>& displs,
                  int ncol, long pairs, Column column) {
  const long per_col = 2 * pairs;
  grow(table, per_col * ncol);
  size_counts(counts, displs);
  const int np = par_mode() ? n_procs() : 1;
  if (np < 2) {
    for (int c = 0; c < ncol; ++c) {
      ring_cubature.relerr.fill(0.0);
      column(c, table.data() + c * per_col);
    }
    return;
  }
  // Process r has the columns r, r + P, ...: one more than the others when
  // r < ncol mod P, which is the count par_partition gives it.
  par_partition(counts.data(), displs.data(), ncol, np, static_cast<int>(per_col));
  std::vector<double>& packed = ring_tables.packed;
  grow(packed, per_col * ncol);
  const int me = my_rank();
  double* mine = packed.data() + displs[static_cast<std::size_t>(me)];
  for (int c = me; c < ncol; c += np, mine += per_col) {
    std::copy(table.data() + c * per_col, table.data() + (c + 1) * per_col, mine);
    ring_cubature.relerr.fill(0.0);
    column(c, mine);
  }
  par_allgatherv_buf(ParType::r8, packed.data(), counts.data(), displs.data());
  for (int r = 0; r < np; ++r) {
    const double* from = packed.data() + displs[static_cast<std::size_t>(r)];
    for (int c = r; c < ncol; c += np, from += per_col) std::copy(from, from + per_col, table.data() + c * per_col);
  }
  auto& e = ring_cubature.relerr;
  double mem[5] = {e(1), e(2), e(3), e(4), e(5)};
  par_bcast_buf(ParType::r8, mem, 5, ncol > 0 ? (ncol - 1) % np : 0);
  for (int s = 1; s <= 5; ++s) e(s) = mem[s - 1];
}

}  // namespace

void par_ring_setup(int nrad, int nlong) {
  RingTables& t = ring_tables;
  t = RingTables{};
  const long p = static_cast<long>(nrad) * (nrad + 2);
  auto make = [p](std::vector<double>& v, long per_pair_col) {
    const long n = 2 * p * per_pair_col;
    v.assign(static_cast<std::size_t>(n > 0 && p > 0 ? n : 0), 0.0);
  };
  make(t.direct, nlong + 3L);
  make(t.mirror, 2L * nlong + 5);
  make(t.cathode, nlong);
  size_counts(t.direct_counts, t.direct_displs);
  size_counts(t.mirror_counts, t.mirror_displs);
  size_counts(t.cathode_counts, t.cathode_displs);
}

void par_ring_table1(double dzp) {
  const Spch& s = spch;
  const int nk = grid.nrad + 2;
  const long pairs = direct_pairs();
  RingTables& t = ring_tables;
  fill_columns(t.direct, t.direct_counts, t.direct_displs, ring_columns(), pairs,
               [&](int c, double* col) {
                 const int i = c / nk + 1, k = c % nk + 1;
                 const double r1 = s.r_bin(i), r2 = s.r_bin(i + 1), rk = s.r_binc(1, k);
                 for (long m = 1; m <= pairs; ++m) {
                   double* p = col + 2 * (m - 1);
                   if (k == i && m == 1) {
                     int_ring(r1, r2, 0, dzp / 2, rk, dzp / 2, p[0], p[1]);
                     p[1] = 0;
                   } else {
                     int_ring(r1, r2, 0, dzp, rk, (static_cast<double>(m) - 0.5) * dzp, p[0], p[1]);
                   }
                 }
               });
}

void par_ring_table2(double dzp, double z_mir, bool lemit) {
  const Spch& s = spch;
  const int n = grid.nlong, nk = grid.nrad + 2;
  RingTables& t = ring_tables;
  const long dp = direct_pairs();
  const double shift = z_mir / dzp;
  const int whole = static_cast<int>(std::floor(shift));
  fill_columns(t.mirror, t.mirror_counts, t.mirror_displs, ring_columns(), mirror_pairs(),
               [&](int c, double* col) {
                 const int i = c / nk + 1, k = c % nk + 1;
                 const double r1 = s.r_bin(i), r2 = s.r_bin(i + 1), rk = s.r_binc(1, k);
                 const double* d = t.direct.data() + 2 * dp * c;  // direct pair m at d + 2 (m - 1)
                 for (int j = -1; j <= 2 * n + 3; ++j) {
                   double* p = col + 2 * (j + 1);
                   if (lemit) {
                     if (j < 1) {
                       p[0] = d[0];
                       p[1] = -d[1];
                     } else if (j <= n + 3) {
                       p[0] = d[2 * (j - 1)];
                       p[1] = d[2 * (j - 1) + 1];
                     } else {
                       int_ring(r1, r2, 0, dzp, rk, (j - 0.5) * dzp, p[0], p[1]);
                     }
                     continue;
                   }
                   // The image lies between columns m0 and m1 of the direct
                   // table, or beyond it.
                   const int m1 = j + 1 + whole;
                   if (m1 > n + 3) {
                     int_ring(r1, r2, 0, dzp, rk, (j - 0.5) * dzp + z_mir, p[0], p[1]);
                     continue;
                   }
                   const int m0 = std::max(j + whole, 1);
                   const int m1c = std::max(m1, 1);  // offset 0 is not in the direct table
                   const double f = j + shift - m0;
                   p[0] = f * d[2 * (m1c - 1)] + (1 - f) * d[2 * (m0 - 1)];
                   p[1] = f * d[2 * (m1c - 1) + 1] + (1 - f) * d[2 * (m0 - 1) + 1];
                 }
               });
}

void par_ring_table3(double z0, double dzp) {
  const Spch& s = spch;
  const int nrad = grid.nrad;
  const long pairs = cathode_pairs();
  RingTables& t = ring_tables;
  fill_columns(t.cathode, t.cathode_counts, t.cathode_displs, (nrad + 2) * nrad, pairs,
               [&](int c, double* col) {
                 const int k = c / nrad + 1, i = c % nrad + 1;
                 const double r1 = s.r_bin(i), r2 = s.r_bin(i + 1), rk = s.r_binc(1, k);
                 for (long cs = 1; cs <= pairs; ++cs) {
                   if (s.s_charge(i, static_cast<int>(cs)) == 0) continue;
                   double* p = col + 2 * (cs - 1);
                   int_ring(r1, r2, 0, dzp, rk, -z0 - static_cast<double>(cs - 1) * dzp, p[0], p[1]);
                 }
               });
}

const double* ring_direct_pair(int i, int k, int m) {
  const long c = static_cast<long>(i - 1) * (grid.nrad + 2) + (k - 1);
  return ring_tables.direct.data() + 2 * (c * direct_pairs() + (m - 1));
}
const double* ring_mirror_pair(int i, int k, int j) {
  const long c = static_cast<long>(i - 1) * (grid.nrad + 2) + (k - 1);
  return ring_tables.mirror.data() + 2 * (c * mirror_pairs() + (j + 1));
}
const double* ring_cathode_pair(int k, int i, int cs) {
  const long c = static_cast<long>(k - 1) * grid.nrad + (i - 1);
  return ring_tables.cathode.data() + 2 * (c * cathode_pairs() + (cs - 1));
}

}  // namespace vorix
