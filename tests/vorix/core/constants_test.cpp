#include "vorix/core/constants.h"

#include <gtest/gtest.h>

#include "vorix/core/input.h"

namespace vorix {
namespace {

TEST(SetConstants, ElectronAndPositron) {
  set_constants();
  const auto& k = konstanten.table;
  EXPECT_DOUBLE_EQ(k(1, 1), 511003.0);
  EXPECT_DOUBLE_EQ(k(1, 2), 511.003);
  EXPECT_DOUBLE_EQ(k(1, 3), 0.511003);
  EXPECT_DOUBLE_EQ(k(1, 4), -0.5 / 511003.0);
  EXPECT_DOUBLE_EQ(k(1, 5), -0.299792458 / 511003.0);
  for (int q = 1; q <= 3; ++q) EXPECT_DOUBLE_EQ(k(2, q), k(1, q));
  for (int q = 4; q <= 5; ++q) EXPECT_DOUBLE_EQ(k(2, q), -k(1, q));
  // Proton positive, hydrogen ion negative and slightly heavier.
  EXPECT_DOUBLE_EQ(k(3, 3), 938.28);
  EXPECT_GT(k(3, 5), 0);
  EXPECT_DOUBLE_EQ(k(4, 1), 939300000.0);
  EXPECT_LT(k(4, 4), 0);
}

TEST(SetConstants, TableIsStoredSpeciesFastest) {
  set_constants();
  const double* raw = konstanten.table.data();
  EXPECT_DOUBLE_EQ(raw[0], 511003.0);                   // species 1, quantity 1
  EXPECT_DOUBLE_EQ(raw[2], 938280000.0);                // species 3, quantity 1
  EXPECT_DOUBLE_EQ(raw[n_species + 0], 511.003);        // species 1, quantity 2
  EXPECT_DOUBLE_EQ(raw[2 * n_species + 2], 938.28);     // species 3, quantity 3
}

TEST(SetConstants, IonMassesSignedAndKeptWhenZero) {
  input.ion_mass(1) = -12.0e9;  // negative ion, species 5
  input.ion_mass(3) = 4.0e9;    // positive ion, species 7
  set_constants();
  const auto& k = konstanten.table;
  EXPECT_DOUBLE_EQ(k(5, 1), 12.0e9);
  EXPECT_DOUBLE_EQ(k(5, 3), 12.0e3);
  EXPECT_DOUBLE_EQ(k(5, 4), -0.5 / 12.0e9);
  EXPECT_DOUBLE_EQ(k(5, 5), -0.299792458 / 12.0e9);
  EXPECT_DOUBLE_EQ(k(7, 5), 0.299792458 / 4.0e9);
  EXPECT_DOUBLE_EQ(k(6, 1), 0.0);  // ion type 2 undefined

  // A later pass without the mass keeps the earlier values.
  input.ion_mass(1) = 0.0;
  set_constants();
  EXPECT_DOUBLE_EQ(k(5, 1), 12.0e9);
  EXPECT_DOUBLE_EQ(k(5, 4), -0.5 / 12.0e9);
}

}  // namespace
}  // namespace vorix
