// The bunch's phase-space values, xph(1:7, i) particle after particle, and
// their comparison, for the tests of the bunch set-up and the particle reader.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "kalindor/core/ptccom.h"

namespace kalindor::testing {

inline std::vector<double> snapshot() {
  std::vector<double> v;
  for (int i = 1; i <= ptccom.npart; ++i)
    for (int j = 1; j <= 7; ++j) v.push_back(ptccom.xph(j, i));
  return v;
}

inline void expect_same(const std::vector<double>& a, const std::vector<double>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k)
    EXPECT_NEAR(a[k], b[k], 1e-14 * (1 + std::fabs(a[k])))
        << "value " << k % 7 + 1 << " of particle " << k / 7 + 1;
}

}  // namespace kalindor::testing
