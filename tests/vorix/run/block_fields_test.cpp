// The element fields over a block against the fields particle by particle:
// a bunch tracked through each field kind by the block push and by the push
// of one particle at a time must leave the same store, moment sums and
// screen lines, bit for bit, on every instruction set this processor has.
// The bunches straddle element edges, so that some blocks lie in one
// element's range and others do not.
#include "vorix/run/block_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "vorix/core/alloc_values.h"
#include "vorix/core/cavity.h"
#include "vorix/core/constants.h"
#include "vorix/core/contrl.h"
#include "vorix/core/dipole.h"
#include "vorix/core/input.h"
#include "vorix/core/laser.h"
#include "vorix/core/plasmacavity.h"
#include "vorix/core/quad.h"
#include "vorix/core/sol.h"
#include "vorix/core/state.h"
#include "vorix/core/stop.h"
#include "vorix/core/store.h"
#include "vorix/deck/alloc.h"
#include "vorix/deck/defaults.h"
#include "vorix/deck/element_setup.h"
#include "vorix/run/bunch_loop.h"
#include "../fields/fields_fixture.h"
#include "../fields/map_files.h"

namespace vorix {
namespace {

using testing::FieldFiles;
using testing::padded;

// The fixture's profile writer, for the element set-ups of the cases.
struct Files : FieldFiles {
  using FieldFiles::write_profile;
};

double bell(double z) { return std::exp(-(z / 0.03) * (z / 0.03)); }

// One solenoid at z0 of 0.2 T.
void solenoid(int k, double z0) {
  contrl.lbfield = true;
  Files::write_profile("sol.dat", -0.1, 0.1, 201, bell);
  sol.file_bfield(k) = padded("sol.dat");
  sol.s_pos(k) = z0;
  sol.maxb(k) = 0.2;
}

// A quadrupole of model `type` ("" plain) of 0.1 m at z0.
void quadrupole(int k, const std::string& type, double z0, double grad) {
  contrl.lquad = true;
  quad.q_type(k) = padded(type);
  quad.q_length(k) = 0.1;
  quad.q_bore(k) = 0.01;
  quad.q_pos(k) = z0;
  quad.q_grad(k) = grad;
}

// A standing-wave table cavity k of three half waves at 1.3 GHz, 20 MV/m,
// from c_pos on.
void table_cavity(int k, double c_pos) {
  contrl.lefield = true;
  const double w = 0.299792458 / 1.3 / 2;  // half a wavelength [m]
  Files::write_profile("cell.dat", 0.0, 3 * w, 121, [w](double z) { return std::cos(3.14159265358979 * z / w); });
  cavity.file_efield(k) = padded("cell.dat");
  cavity.nue(k) = 1.3;
  cavity.maxe(k) = 20;
  cavity.phi(k) = 30;
  cavity.c_pos(k) = c_pos;
  cavity.c_higher_order(k) = true;
}

// Cavity k as a 3D RF map at 1.3 GHz of 0.1 m from c_pos on: its six
// components on one grid (interleaved nodes) or By on a grid of its own.
void map_cavity(int k, double c_pos, bool one_grid) {
  contrl.lefield = true;
  const test::Map6 g{{-0.004, -0.001, 0.0005, 0.004}, {-0.004, 0.0, 0.004}, {0, 0.01, 0.03, 0.05, 0.08, 0.1}};
  const test::Fn mode = [](double x, double y, double z) { return std::cos(60 * z) * (1 + 2e4 * x * y) + 30 * x; };
  const std::string base = "3d_map" + std::to_string(k);  // "3D" names a map
  test::six(base, g, mode);
  if (!one_grid) test::component(base + ".by", {-0.005, 0.005}, {-0.004, 0.004}, {0, 0.05, 0.1}, mode);
  cavity.file_efield(k) = padded(base);
  cavity.nue(k) = 1.3;
  cavity.maxe(k) = 15;
  cavity.phi(k) = 20;
  cavity.c_pos(k) = c_pos;
}

// A plasma cavity of 1e17 cm^-3 over 6 cm from c_pos, driven by a laser
// 2 mm wide, with the built-in ramps or the density table `table`; with a
// laser wavelength the wake slips behind the laser from the first particle
// pushed.
void plasma_cavity(double c_pos, const std::string& table, double lambda) {
  contrl.lefield = true;
  cavity.file_efield(1) = padded(table.empty() ? "PLASMA" : table);
  if (!table.empty())
    Files::write_profile(table, 0.0, 0.06, 61, [](double z) { return 1 + 0.2 * std::sin(50 * z); });
  cavity.nue(1) = 1;
  cavity.c_pos(1) = c_pos;
  cavity.p_z1(1) = 0;
  cavity.p_z2(1) = 0.06;
  cavity.p_r1(1) = cavity.p_r2(1) = 0.002;
  cavity.phi(1) = 30;
  plasmacavity.p_n = 1e17;
  plasmacavity.e_a0 = 1;
  plasmacavity.e_sigz = 1e-5;
  plasmacavity.e_sig = 2e-3;
  plasmacavity.e_zr = 0.1;
  plasmacavity.e_z0 = c_pos + 0.03;
  plasmacavity.e_lam = lambda;
}

// A plasma lens of 100 A in a 5 mm capillary over 6 cm from c_pos.
void plasma_lens(double c_pos) {
  contrl.lefield = true;
  cavity.file_efield(1) = padded("PLASMA_LENS");
  cavity.c_pos(1) = c_pos;
  cavity.p_z1(1) = 0;
  cavity.p_z2(1) = 0.06;
  cavity.p_r1(1) = cavity.p_r2(1) = 0.002;
  cavity.p_i0(1) = 100;
  cavity.p_rc(1) = 0.005;
  cavity.p_taper_d(1, 1) = 2;
  cavity.p_taper_u(2, 1) = 1;
}

// Travelling-wave structure k at 2.998 GHz, 20 MV/m: couplers of one wave
// length about six cells of 2 pi/3 from c_pos on, a backward wave when
// `backward`.
void tw_structure(int k, double c_pos, bool backward) {
  contrl.lefield = true;
  const std::string name = "TWS_" + std::to_string(k) + ".dat";
  {
    std::ofstream out(name);
    out.precision(17);
    out << "0 0.1 " << (backward ? "-1" : "1") << " 3\n";
    for (int n = 0; n <= 120; ++n) out << -0.1 + 0.0025 * n << " " << std::cos(6.2831853071795862 * (-1 + 0.025 * n)) << "\n";
  }
  cavity.file_efield(k) = padded(name);
  cavity.nue(k) = 2.99792458;
  cavity.maxe(k) = 20;
  cavity.phi(k) = 40;
  cavity.c_numb(k) = 6;
  cavity.c_pos(k) = c_pos;
}

// Tapered structure k at 1.3 GHz, 20 MV/m over 0.3 m from c_pos on, its
// phase velocity from 0.6 c to 1.05 c, with a backward wave.
void tapered_structure(int k, double c_pos) {
  contrl.lefield = true;
  const std::string name = "TAPER_" + std::to_string(k) + ".dat";
  {
    std::ofstream out(name);
    out.precision(17);
    for (int n = 0; n <= 30; ++n) out << 0.01 * n << " " << 0.6 + 0.015 * n << " 1 0.3\n";
  }
  cavity.file_efield(k) = padded(name);
  cavity.nue(k) = 1.3;
  cavity.maxe(k) = 20;
  cavity.phi(k) = -20;
  cavity.bf_ratio(k) = 1;
  cavity.c_pos(k) = c_pos;
}

// Dipole k of 0.1 T between the edges z0 and z1, 0.2 m wide, gaps 5 cm.
void dipole_box(int k, double z0, double z1, const char* type = "hor") {
  contrl.ldipole = true;
  Dipole& d = dipole;
  d.d_type(k) = padded(type, 10);
  d.d1(k) = {-0.1, z0};
  d.d2(k) = {0.1, z0};
  d.d3(k) = {-0.1, z1};
  d.d4(k) = {0.1, z1};
  d.d_gap(1, k) = d.d_gap(2, k) = 0.05;
  d.d_strength(k) = 0.1;
}

// Laser k of type `type` ("CW", "GLB", "RPL"), 10 um, waist 1 mm, 1e8 V/m
// over z1 to z2 with its focus between; a pulse of 1 ns.
void laser_beam(int k, const char* type, double z1, double z2) {
  contrl.llaser = true;
  Laser& l = laser;
  l.l_type(k) = padded(type);
  l.l_lam(k) = 1e-5;
  l.l_w0(k) = 1e-3;
  l.l_z1(k) = z1;
  l.l_z2(k) = z2;
  l.l_f(k) = (z1 + z2) / 2;
  l.l_epeak(k) = 1e8;
  l.l_tau(k) = 1e-9;
  l.l_delta(k) = 1;
  l.l_alpha(k) = 1;
}

struct Case {
  const char* name;
  double z0, dz;  // bunch centre and half length [m]
  std::function<void()> elements;
  std::function<void()> particles = [] {};  // changes to the bunch
};

const Case cases[] = {
    {"solenoid off axis", 0.0, 0.03,
     [] {
       solenoid(1, 0.0);
       sol.s_xoff(1) = -2e-4;
       sol.s_yoff(1) = 1e-4;
     }},
    {"solenoid edge", 0.1, 0.004, [] { solenoid(1, 0.0); }},
    {"overlapping and tilted solenoids", 0.05, 0.03,
     [] {
       solenoid(1, 0.0);
       solenoid(2, 0.08);
       sol.s_xrot(2) = 0.02;
       sol.s_xoff(2) = 1e-4;
     }},
    {"quadrupole, strength from the particle", 0.0, 0.02, [] { quadrupole(1, "", 0.0, 2.0); }},
    {"quadrupole fringe and edge", 0.065, 0.01,
     [] {
       quadrupole(1, "", 0.0, 2.0);
       quad.q_xoff(1) = 2e-4;
     }},
    {"skew, doublet, triplet, tilt, multipoles", 0.2, 0.45,
     [] {
       quadrupole(1, "skew", -0.2, 1.5);
       quadrupole(2, "doublet", 0.1, 1.0);
       quad.q_dist(2) = 0.05;
       quadrupole(3, "triplet", 0.5, 1.0);
       quad.q_dist(3) = 0.04;
       quad.q_zrot(3) = 0.1;
       quadrupole(4, "", 0.8, 1.0);
       quad.q_mult_b(3, 4) = 0.01;
     }},
    {"quadrupole profile, solenoid and overlapping quadrupoles", 0.0, 0.06,
     [] {
       Files::write_profile("q.data", -0.1, 0.1, 101, bell);
       quadrupole(1, "q.data", 0.0, 2.0);
       quadrupole(2, "", 0.05, -1.0);
       quad.q_k(2) = -3.0;
       solenoid(1, 0.02);
     }},
    {"table cavity off axis, its ends in the bunch", 0.1, 0.08,
     [] {
       table_cavity(1, 0.0);
       cavity.c_xoff(1) = 3e-4;
     }},
    {"overlapping table cavities, one turned with a coupler kick", 0.3, 0.1,
     [] {
       table_cavity(1, 0.0);
       table_cavity(2, 0.3);
       cavity.phi(2) = -40;
       cavity.c_xrot(2) = 0.01;
       cavity.c_zrot(2) = 0.2;
       cavity.c_xkick(2) = 2e-4;
       cavity.c_zkickmin(2) = 0.32;
       cavity.c_zkickmax(2) = 0.38;
     }},
    {"3D map, one grid, its ends in the bunch", 0.1, 0.07, [] { map_cavity(1, 0.05, true); }},
    {"3D map holding the bunch", 0.1, 0.03, [] { map_cavity(1, 0.05, true); }},
    {"3D map with a grid of its own after a table cavity", 0.2, 0.06,
     [] {
       table_cavity(1, 0.0);
       map_cavity(2, 0.2, false);
     }},
    {"plasma cavity, built-in ramps", 0.0, 0.04, [] { plasma_cavity(-0.03, "", 0); }},
    {"plasma cavity, density table, slipping laser", 0.0, 0.04,
     [] { plasma_cavity(-0.03, "PLASMA_density.dat", 0.8e-6); }},
    {"plasma lens", 0.0, 0.05, [] { plasma_lens(-0.03); }},
    {"plasma cavity holding the bunch", 0.0, 0.015, [] { plasma_cavity(-0.03, "", 0); }},
    {"travelling-wave cells and exit coupler", 0.2, 0.05, [] { tw_structure(1, 0.0, false); }},
    {"travelling wave holding the bunch", 0.1, 0.02, [] { tw_structure(1, 0.0, false); }},
    {"backward wave turned, with a coupler kick, its start in the bunch", -0.1, 0.04,
     [] {
       tw_structure(1, 0.0, true);
       cavity.c_yrot(1) = 0.01;
       cavity.c_xkick(1) = 2e-4;
       cavity.c_zkickmin(1) = -0.12;
       cavity.c_zkickmax(1) = -0.06;
     }},
    {"tapered structure, phase velocity through c, its start in the bunch", 0.02, 0.05,
     [] { tapered_structure(1, 0.0); }},
    {"tapered structure overlapping a turned travelling-wave structure", 0.25, 0.06,
     [] {
       tapered_structure(1, 0.0);
       tw_structure(2, 0.35, false);
       cavity.c_zrot(2) = 0.1;
     }},
    {"dipole entrance, strength from the radius at the first particle inside", 0.0, 0.06,
     [] {
       dipole_box(1, 0.0, 0.5);
       dipole.d_strength(1) = 0;
       dipole.d_radius(1) = 1;
     }},
    {"overlapping dipoles, one turned out of the plane, one hard edge", 0.47, 0.05,
     [] {
       dipole_box(1, 0.0, 0.5);
       dipole_box(2, 0.45, 0.9);
       dipole.d_strength(2) = -0.05;
       dipole.d_xrot(2) = 0.02;
       dipole.d_zrot(2) = 0.03;
       dipole.d_gap(2, 2) = 0;
     }},
    {"vertical dipole off axis, its exit in the bunch", 0.5, 0.04,
     [] {
       dipole_box(1, 0.0, 0.5, "ver");
       dipole.d_xoff(1) = 5e-4;
     }},
    {"laser with a window, its start in the bunch", 0.0, 0.03,
     [] {
       laser_beam(1, "CW", -0.02, 0.3);
       laser.l_window(1) = padded("BLACKMAN");
     }},
    {"overlapping pulsed lasers, one tilted and off axis", 0.07, 0.04,
     [] {
       laser_beam(1, "GLB", -0.1, 0.1);
       laser_beam(2, "RPL", 0.05, 0.3);
       laser.l_xrot(2) = 0.01;
       laser.l_yoff(2) = 3e-4;
     }},
    {"dipole strength from the particle first inside in push order", 0.0, 0.06,
     [] {
       dipole_box(1, 0.0, 0.5);
       dipole.d_strength(1) = 0;
       dipole.d_radius(1) = 1;
     },
     [] {
       // Two particles: the one pushed first (column 1) reaches the outer
       // fringe line 1.5 gaps before the edge only at the half step, the
       // other, of other momentum, is inside from the start.
       input.n_part = 2;
       Vector& v = vector;
       v.pvec(3, 1) = -0.075 - 1e-4;
       v.pvec(3, 0) = -0.07;
       v.pvec(6, 0) = 5.0;
       for (int k = 0; k < 2; ++k)
         v.pvec(9, k) = std::sqrt(1 + v.pvec(4, k) * v.pvec(4, k) + v.pvec(5, k) * v.pvec(5, k) +
                                  v.pvec(6, k) * v.pvec(6, k));
     }},
};

// 37 particles (two full blocks and a short one) about z0 in a length of
// 2 dz, spread in position, angle and momentum; every fifth a positron.
void bunch(double z0, double dz) {
  set_constants();
  input.n_real = 9;
  input.n_int = 5;
  alloc_values.n_alloc = 37;
  for (int code = 19; code <= 24; ++code) alloc(code);
  input.n_part = 37;
  input.z_min = -1e15;
  Vector& v = vector;
  for (int k = 0; k < 37; ++k) {
    const double a = 0.37 * k;
    const double p[9] = {1.5e-3 * std::cos(a), 1.2e-3 * std::sin(2 * a), z0 + dz * std::sin(3 * a),
                         0.03 * std::sin(a), -0.02 * std::cos(5 * a), 3.0 * (1 + 0.2 * std::cos(2 * a)),
                         0.0, -1e-3, 0.0};
    for (int i = 0; i < 9; ++i) v.pvec(i + 1, k) = p[i];
    v.pvec(9, k) = std::sqrt(1 + p[3] * p[3] + p[4] * p[4] + p[5] * p[5]);
    v.ivec(1, k) = k;
    v.ivec(2, k) = k % 5 == 4 ? 2 : 1;
    v.ivec(3, k) = 5;
  }
}

struct Result {
  std::vector<double> reals;
  std::string out;
};

class BlockFields : public FieldFiles {
 protected:
  // The elements set up, then 30 steps of the particle loop.
  static Result track(const Case& c, LaneIsa isa) {
    Result r;
    reset_state();
    set_defaults();
    ::testing::internal::CaptureStdout();
    try {
      c.elements();
      setup_elements();
      bunch(c.z0, c.dz);
      c.particles();
      push_lanes.isa = isa;
      for (int step = 0; step < 30; ++step) {
        summing = Summing{};
        particle_loop(1e-3 * step, 1e-3);
      }
    } catch (const ProgramStop&) {
      ADD_FAILURE() << c.name << " stopped:\n" << ::testing::internal::GetCapturedStdout();
      return r;
    }
    r.out = ::testing::internal::GetCapturedStdout();
    const Vector& v = vector;
    r.reals.assign(&v.pvec(1, 0), &v.pvec(1, 0) + 37 * 9);
    const Summing& m = summing;
    const double sums[] = {m.sum_x, m.sum_xx, m.sum_y, m.sum_yy, m.sum_z, m.sum_zz, m.sum_w,
                           m.sum_q, m.sum_px, m.sum_py, m.sum_pz, m.z_low, m.z_high};
    r.reals.insert(r.reals.end(), sums, sums + std::size(sums));
    return r;
  }
};

TEST_F(BlockFields, BlocksGiveEachFieldKindsResultsOfTheOneParticlePushBitForBit) {
  for (const Case& c : cases) {
    const Result single = track(c, LaneIsa::none);
    ASSERT_EQ(single.reals.size(), 37u * 9 + 13) << c.name;
    // The fields act: the transverse momenta of many particles have changed.
    int turned = 0;
    for (int k = 0; k < 37; ++k) turned += single.reals[9 * k + 3] != 0.03 * std::sin(0.37 * k);
    EXPECT_GT(turned, input.n_part / 4) << c.name;
    for (const LaneIsa isa : {LaneIsa::sse2, LaneIsa::avx2, LaneIsa::avx512}) {
      if (!lane_isa_available(isa)) continue;
      const Result block = track(c, isa);
      ASSERT_EQ(block.reals.size(), single.reals.size()) << c.name;
      EXPECT_EQ(std::memcmp(single.reals.data(), block.reals.data(), sizeof(double) * single.reals.size()), 0)
          << c.name << ", lanes " << static_cast<int>(isa);
      EXPECT_EQ(single.out, block.out) << c.name;
    }
  }
}

}  // namespace
}  // namespace vorix
