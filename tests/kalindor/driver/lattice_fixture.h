// Small lattices and bunches built directly through the lattice routines,
// shared by the geometry and push tests.
#pragma once

#include <array>
#include <cmath>
#include <string>

#include "kalindor/driver/elements.h"
#include "kalindor/motion/geometry.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/core/state.h"

namespace kalindor::testing {

inline constexpr double undef = undefined_real;

inline std::array<double, 4> rel(double ds) { return {undef, undef, ds, undef}; }
inline std::array<double, 4> abs_line(double rho, double psi_deg) {
  return {rho, psi_deg / 180 * pi, undef, undef};
}

// A drift boundary delta_s after the previous one (or at delta_s for the first).
inline void drift(double ds, const std::string& marker = "undefined", bool duty = false) {
  int err = 0;
  position(0, rel(ds), marker, duty, err);
  elmbeg();
}

// A sector bend of radius r and path length ds starting at the last boundary.
inline void bend(double r, double ds) {
  int err = 0;
  position(r, rel(ds), "undefined", true, err);
  elmend(1, 0, 0, 0, 0, err);
}

// The exit of a quadrupole of strength k and length len.
inline void quad_exit(double len, double k, double h = 0, double v = 0) {
  int err = 0;
  position(0, rel(len), "undefined", true, err);
  elmend(2, h, v, k, 0, err);
}

// A bunch of n particles at c*t ct with reference momentum pref (m_e c).
inline void bunch(int n, double pref, double ct = 0) {
  ptcres(n);
  ptccom.npart = n;
  ptccom.pref = pref;
  ptccom.ctptcl = ct;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= 7; ++j) ptccom.xph(j, i) = 0;
    ptccom.xph(4, i) = pref;
    ptccom.iph(1, i) = 1;
    ptccom.iph(2, i) = 0;
    ptccom.active(i) = 1;
    ptccom.source(i) = 1;
  }
}

inline double beta_of(double p) { return p / std::sqrt(1 + p * p); }

}  // namespace kalindor::testing
