// The exchange routines with one process: every one of them returns leaving
// its arguments as they were.  Shared by the one-process layer's tests and
// the MPI layer's tests on one process.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "kalindor/comm/comm.h"
#include "kalindor/forces/slaves.h"

namespace kalindor::testing {

inline void expect_every_routine_leaves_its_arguments() {
  std::vector<double> a{1.5, -2, 3.25, 4, 5, 6};
  std::vector<int> f{0, 1, 0, 7};
  const std::vector<double> a0 = a;
  const std::vector<int> f0 = f;
  int cols = 3, n = 4;
  sumarr(a.data(), 2, 3);
  orlarr(f.data(), 4);
  bcarr(a.data(), 2, cols);
  bclarr(f.data(), n);
  sumarp(a.data(), 2, 3);
  orlarp(f.data(), 4);
  bcarrp(a.data(), 2, cols);
  bclarp(f.data(), n);
  EXPECT_EQ(a, a0);
  EXPECT_EQ(f, f0);
  EXPECT_EQ(cols, 3);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(cmpred.count, 0);

  fortio::Array<double, 2> xph({1, 7}, {1, 3});
  fortio::Array<int, 2> iph({1, 2}, {1, 3});
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 7; ++j) xph(j, i) = 10 * i + j;
    iph(1, i) = i;
    iph(2, i) = -i;
  }
  int npart = 3;
  double time = 0.75;
  senxph(npart, xph, iph, time);
  sencom();
  EXPECT_EQ(npart, 3);
  EXPECT_EQ(time, 0.75);
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 7; ++j) EXPECT_EQ(xph(j, i), 10 * i + j);
    EXPECT_EQ(iph(2, i), -i);
  }
  // The typed messages have no partner: with processor 1 itself named they
  // return at once, the receives first, so that a receive that waited would
  // hang rather than find a send of this process.
  std::vector<double> d{0.5, 2};
  std::vector<int> i{3, -4};
  std::vector<std::complex<double>> z{{1, 2}};
  const auto d0 = d;
  const auto i0 = i;
  const auto z0 = z;
  int err = -1;
  recdbl(d.data(), 2, 1, 1, err);
  EXPECT_EQ(err, 0);
  err = -1;
  recint(i.data(), 2, 1, 2, err);
  EXPECT_EQ(err, 0);
  err = -1;
  reclog(i.data(), 2, 1, 3, err);
  EXPECT_EQ(err, 0);
  err = -1;
  reccpx(z.data(), 1, 1, 4, err);
  EXPECT_EQ(err, 0);
  sendbl(d.data(), 2, 1, 5, err);
  senint(i.data(), 2, 1, 6, err);
  senlog(i.data(), 2, 1, 7, err);
  sencpx(z.data(), 1, 1, 8, err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(d, d0);
  EXPECT_EQ(i, i0);
  EXPECT_EQ(z, z0);
  // No message is counted against any partner.
  for (int p = 1; p <= maxcmp; ++p) EXPECT_EQ(cmpcom.mcount[static_cast<std::size_t>(p)], 0) << p;
}

}  // namespace kalindor::testing
