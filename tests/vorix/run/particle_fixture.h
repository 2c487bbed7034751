// A small particle store for the tests of the push, the store and the status
// codes: n columns allocated through alloc as the particle-file reader does,
// the species table filled, and the work vectors holding one particle.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "vorix/core/alloc_values.h"
#include "vorix/core/cavity.h"
#include "vorix/deck/element_setup.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/contrl.h"
#include "vorix/core/input.h"
#include "vorix/core/state.h"
#include "vorix/deck/alloc.h"
#include "vorix/core/constants.h"
#include "vorix/core/store.h"
#include "vorix/core/random.h"
#include "vorix/walls/aperture.h"
#include "vorix/walls/secondary.h"

namespace vorix::testing {

// Resets the state and creates a store of n columns (rows 1:n_real and
// 1:n_int as the reader chooses them from l_larmor and "LOCAL_EMIT").
inline void make_store(int n, bool larmor = false, bool local_emit = false, bool cross = false) {
  reset_state();
  set_constants();
  contrl.l_larmor = larmor;
  contrl.local_emit = local_emit;
  contrl.l_cross = cross;
  input.n_real = larmor ? 10 : 9;
  input.n_int = local_emit ? 6 : 5;
  alloc_values.n_alloc = n;
  for (int code = 19; code <= 24; ++code) alloc(code);
}

// Puts an electron (species 1) with the given position [m] and beta*gamma
// into the work vectors as particle k with status s.
inline void set_particle(int k, int s, double x, double y, double z, double px, double py,
                         double pz, double q = -1e-3) {
  auto& v = vector;
  v.yvec.fill(0.0);
  v.yvec(1) = x;
  v.yvec(2) = y;
  v.yvec(3) = z;
  v.yvec(4) = px;
  v.yvec(5) = py;
  v.yvec(6) = pz;
  v.yvec(8) = q;
  v.yvec(9) = std::sqrt(1 + px * px + py * py + pz * pz);
  v.iyvec.fill(0);
  v.iyvec(1) = k;
  v.iyvec(2) = 1;
  v.iyvec(3) = s;
}

// Aperture 1 as a screen in x at ap_r = x_wall [m] over -1 m < z < 1 m,
// prepared by ini_aperture; the caller captures its screen lines.
inline void x_screen(double x_wall) {
  c_aperture.n_ap = 1;
  alloc(2);
  c_aperture.file_aperture(1) = "SCR_X" + std::string(145, ' ');
  c_aperture.ap_r(1) = x_wall;
  c_aperture.ap_z1_deck(1) = -1;
  c_aperture.ap_z2_deck(1) = 1;
  ini_aperture(1);
}

// Secondary emission on at aperture 1 with the deck values "SE_D0",
// "SE_FS", "SE_EPM" [keV] and "SE_ESC" [eV], into a store of at most
// max_secondary particles; the random generator seeded with a fixed seed.
inline void secondary_emission(int max_secondary, double d0, double fs, double epm_kev, double esc_ev) {
  contrl.l_secondary = true;
  alloc(22);
  contrl.l_random_used = true;
  int seed = 4711;
  r_unif_in(seed);
  auto& a = c_aperture;
  a.max_secondary = max_secondary;
  a.se_d0(1) = d0;
  a.se_fs(1) = fs;
  a.se_epm(1) = epm_kev;
  a.se_esc(1) = esc_ev;
  ini_secondary(1);
}

// The screen of x_screen emitting about d0 secondary electrons per hit of a
// primary near 1.6 MeV (where the yield peaks).  The caller captures the
// screen lines.
inline void emitting_x_screen(double x_wall, double d0, int max_secondary) {
  x_screen(x_wall);
  secondary_emission(max_secondary, d0, 1.5, 1600, 10);
}

// Cavity j as a deck gives it: the on-axis profile e(z) at n + 1 points from
// z0 to z1 in a table file of the test's scratch folder (the working
// directory, named by j), "NUE" ghz (0: a static field), "MAXE" maxe [MV/m]
// and "PHI" phi_deg.
// set_up_elements then reads the cavities given.
inline void table_cavity(int j, double z0, double z1, int n, const std::function<double(double)>& e, double ghz,
                         double maxe, double phi_deg = 0) {
  const std::string file = "cavity_" + std::to_string(j) + ".dat";
  std::ofstream out(file);
  out.precision(17);
  for (int k = 0; k <= n; ++k) {
    const double z = z0 + (z1 - z0) * k / n;
    out << z << " " << e(z) << "\n";
  }
  contrl.lefield = true;
  cavity.file_efield(j) = file + std::string(150 - file.size(), ' ');
  cavity.nue(j) = ghz;
  cavity.maxe(j) = maxe;
  cavity.phi(j) = phi_deg;
  // The deck defaults of an entry.
  cavity.amp_factor(j) = cavity.time_factor(j) = 1;
  cavity.c_numb(j) = 1;
  cavity.l_table(j) = true;
}

// The element set-up of a deck read, its screen lines captured.
inline void set_up_elements() {
  ::testing::internal::CaptureStdout();
  setup_elements();
  ::testing::internal::GetCapturedStdout();
}

}  // namespace vorix::testing
