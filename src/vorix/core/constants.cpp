#include "vorix/core/constants.h"

#include <cmath>

#include "vorix/core/input.h"

namespace vorix {
namespace {
// Signed rest energies [eV] of electron, positron, proton and hydrogen ion.
constexpr double built_in_mass[4] = {-511003.0, 511003.0, 938280000.0, -939300000.0};

void set_species(int s, double m) {
  auto& k = konstanten.table;
  k(s, 1) = std::abs(m);
  k(s, 2) = 0.001 * std::abs(m);
  k(s, 3) = 1e-6 * std::abs(m);
  k(s, 4) = 0.5 / m;
  k(s, 5) = c_light_ns / m;
}
}  // namespace

void set_constants() {
  for (int s = 1; s <= 4; ++s) set_species(s, built_in_mass[s - 1]);
  for (int i = 1; i <= 10; ++i) {
    const double m = input.ion_mass(i);
    if (m != 0.0) set_species(4 + i, m);
  }
}

}  // namespace vorix
