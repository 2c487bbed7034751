// Parameter scans.  ini_scan binds the scanned entry and builds the scan's
// checkpoint table once per pass; set_scan writes the row of every run and
// steps the value; scan_rescale re-initialises the elements of the scanned
// kind after a value was written.
//
// Every run of a scan is the run of the deck with the scanned entry changed:
// the element tables as the deck read left them are kept before the first
// value goes in and put back before every further value, so that what a run
// derives in place (a dipole's radius from its first particle, a beam-loaded
// field factor, a quadrupole strength from its gradient) never carries over
// into the next run.  So are the scan's checkpoint table, the cathode
// switches and the space-charge solver's state.
#include "vorix/core/constants.h"
#include "vorix/study/scan.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "fortio/array.h"
#include "fortio/format.h"
#include "fortio/list_input.h"
#include "vorix/core/bunch.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/c_overlap.h"
#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/core/dipole.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/laser.h"
#include "vorix/core/mod_para.h"
#include "vorix/core/names.h"
#include "vorix/core/numutil.h"
#include "vorix/core/plasmacavity.h"
#include "vorix/core/q_overlap.h"
#include "vorix/core/quad.h"
#include "vorix/core/s_overlap.h"
#include "vorix/core/save_log.h"
#include "vorix/core/scan_mod.h"
#include "vorix/core/scanning.h"
#include "vorix/core/sol.h"
#include "vorix/core/stop.h"
#include "vorix/core/temp_file.h"
#include "vorix/core/updatescan.h"
#include "vorix/core/wakefield.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/checkpoints.h"
#include "vorix/core/units.h"
#include "vorix/fields/cavity.h"
#include "vorix/fields/dipole.h"
#include "vorix/fields/laser.h"
#include "vorix/fields/quadrupole.h"
#include "vorix/fields/solenoid.h"
#include "vorix/parallel/screen.h"
#include "vorix/walls/aperture.h"
#include "vorix/study/fom.h"
#include "vorix/study/modules.h"

namespace vorix {
namespace {

// The element tables as the deck read left them.
struct ElementTables {
  Cavity cavity;
  COverlap c_overlap;
  Plasmacavity plasmacavity;
  CAperture c_aperture;
  AOverlap a_overlap;
  Sol sol;
  SOverlap s_overlap;
  Quad quad;
  QOverlap q_overlap;
  Dipole dipole;
  DOverlap d_overlap;
  Laser laser;
  LOverlap l_overlap;
  ModPara mod_para;

  void keep() {
    cavity = vorix::cavity;
    c_overlap = vorix::c_overlap;
    plasmacavity = vorix::plasmacavity;
    c_aperture = vorix::c_aperture;
    a_overlap = vorix::a_overlap;
    sol = vorix::sol;
    s_overlap = vorix::s_overlap;
    quad = vorix::quad;
    q_overlap = vorix::q_overlap;
    dipole = vorix::dipole;
    d_overlap = vorix::d_overlap;
    laser = vorix::laser;
    l_overlap = vorix::l_overlap;
    mod_para = vorix::mod_para;
  }
  void put_back() const {
    vorix::cavity = cavity;
    vorix::c_overlap = c_overlap;
    vorix::plasmacavity = plasmacavity;
    vorix::c_aperture = c_aperture;
    vorix::a_overlap = a_overlap;
    vorix::sol = sol;
    vorix::s_overlap = s_overlap;
    vorix::quad = quad;
    vorix::q_overlap = q_overlap;
    vorix::dipole = dipole;
    vorix::d_overlap = d_overlap;
    vorix::laser = laser;
    vorix::l_overlap = l_overlap;
    vorix::mod_para = mod_para;
  }
};

// The space-charge solver switches as the deck read left them.
struct SolverState {
  bool lspch3d = false, lspch3dmg = false, l2d_3d = false, l2d_3dmg = false;
  bool l_did_2d_3d = false, l_did_2d_3dmg = false, l_trans_prep = false, l_transition = false;

  void keep() {
    const Contrl& c = contrl;
    *this = {c.lspch3d, c.lspch3dmg, c.l2d_3d, c.l2d_3dmg, c.l_did_2d_3d, c.l_did_2d_3dmg, c.l_trans_prep,
             c.l_transition};
  }
  void put_back() const {
    Contrl& c = contrl;
    c.lspch3d = lspch3d;
    c.lspch3dmg = lspch3dmg;
    c.l2d_3d = l2d_3d;
    c.l2d_3dmg = l2d_3dmg;
    c.l_did_2d_3d = l_did_2d_3d;
    c.l_did_2d_3dmg = l_did_2d_3dmg;
    c.l_trans_prep = l_trans_prep;
    c.l_transition = l_transition;
  }
};

// The time-step limits as the deck read left them: a run derives "H_MIN"
// from "N_MIN" and the space-charge grid limit from "H_MIN" in place when the
// deck leaves them at 0, and the laser step zones overwrite "H_MIN" and
// "H_MAX" while the bunch is in them.
struct StepLimits {
  double h_min = 0, h_max = 0, min_grid = 0;

  void keep() { *this = {input.h_min, input.h_max, grid.min_grid}; }
  void put_back() const {
    input.h_min = h_min;
    input.h_max = h_max;
    grid.min_grid = min_grid;
  }
};

// What the scan keeps from its set-up and from run to run.
struct ScanState {
  FomLabel label;                                  // the label array of the label file
  std::string set_index = std::string(80, ' ');    // element-number text that ends the description
  std::string set_index_1 = std::string(80, ' ');  // text of the first of two numbers
  const ScanParameter* row = nullptr;              // the scanned parameter
  bool one_run = false;                            // "S_NUMB" <= 1: the deck's values run once
  double i_opti = 0;                               // best scan value so far (mean of equal best values)
  double v_opti = 0;                               // its figure of merit 1 (distance from "MATCH_VALUE")
  double set_old = 0;                              // the best value at the centre of the refinement pass
  int last = 0;                                    // runs in a row that reached the best value
  int bou_cou = 0;                                 // boundary extensions so far
  SolverState solver;
  StepLimits steps;
  std::shared_ptr<ElementTables> elements;         // heap: the tables are large
  std::shared_ptr<Zdump> checkpoints;              // the scan's checkpoint table
};
VORIX_BLOCK(ScanState, scan_state)

// ---------------------------------------------------------------- the table

#define IN(member) [](int, int) { return &(member); }
#define AT(member) [](int n, int) { return &(member)(n); }
#define TAPER(member) [](int n, int m) { return &(member)(m, n); }

constexpr double deg = pi / 180;  // "PHI" is scanned in degree, held in rad

// Name, kind, entry, norm, "TE_" mark, largest element number (0: none),
// taper, x-axis label, description, indexed.
const ScanParameter rows[] = {
    // Bunch and run parameters.
    {"H_MAX", 0, IN(input.h_max), 1, -1, 0, false, R"(\fitime ns)", "maximum Runge-Kutta time step", false},
    {"H_MIN", 0, IN(input.h_min), 1, -1, 0, false, R"(\fitime ns)", "minimum Runge-Kutta time step", false},
    {"N_MIN", 0, IN(grid.n_min), 1, -1, 0, false, R"(\finumber of particles)",
     "average number of emitted particles per step", false},
    {"EXP_CONTROL", 0, IN(grid.exp_control), 1, -1, 0, false, R"(\fiexpansion control parameter)",
     "expansion control parameter", false},
    {"XOFF", 0, IN(input.xoff), 1, -1, 0, false, R"(\fioffset mm)", "horizontal beam offset", false},
    {"YOFF", 0, IN(input.yoff), 1, -1, 0, false, R"(\fioffset mm)", "vertical beam offset", false},
    {"XYRMS", 0, IN(input.xyrms), 1, -1, 0, false, R"(\fitransverse rms beam size mm)", "rms beam size", false},
    {"XRMS", 0, IN(input.xrms), 1, -1, 0, false, R"(\fihorizontal rms beam size mm)", "rms beam size", false},
    {"YRMS", 0, IN(input.yrms), 1, -1, 0, false, R"(\fivertical rms beam size mm)", "rms beam size", false},
    {"COR_PX", 0, IN(input.cor_px), 1, -1, 0, false, R"(\ficorrelated horizontal beam divergence mrad)",
     "beam divergence", false},
    {"COR_PY", 0, IN(input.cor_py), 1, -1, 0, false, R"(\ficorrelated vertical beam divergence mrad)",
     "beam divergence", false},
    {"ZRMS", 0, IN(input.zrms), 1, -1, 0, false, R"(\firms bunch length mm)", "bunch length", false},
    {"TOFF", 0, IN(input.toff), 1, -1, 0, false, R"(\fitime ns)", "delay time", false},
    {"TRMS", 0, IN(input.trms), 1, -1, 0, false, R"(\fitime ns)", "emission time", false},
    {"TAU", 0, IN(input.tau), 1, -1, 0, false, R"(\fitime ns)", "emission delay", false},
    {"QBUNCH", 0, IN(input.qbunch), 1, -1, 0, false, R"(\fibunch charge nC)", "bunch charge", false},
    {"Q_SCHOTTKY", 0, IN(input.q_schottky), 1, -1, 0, false, R"(\filinear Schottky parameter nC m/MV)",
     "linear Schottky parameter", false},
    {"SRT_Q_SCHOTTKY", 0, IN(input.srt_q_schottky), 1, -1, 0, false, R"(\fiSRT-Schottky parameter nC (m/MV)\u1/2\d)",
     "SRT-Schottky parameter", false},
    {"DEBUNCH", 0, IN(bunch.debunch), 1, -1, 0, false, R"(\gs\fiz cut off)", "bunch length cut off", false},
    // Element groups.
    {"MOD_XOFF", 6, AT(mod_para.mod_xoff), 1, -1, 50, false, R"(\fioffset m)", "horizontal offset of module no. ", true},
    {"MOD_YOFF", 6, AT(mod_para.mod_yoff), 1, -1, 50, false, R"(\fioffset m)", "vertical offset of module no. ", true},
    {"MOD_ZOFF", 6, AT(mod_para.mod_zoff), 1, -1, 50, false, R"(\fioffset m)", "longitudinal offset of module no. ",
     true},
    {"MOD_XROT", 6, AT(mod_para.mod_xrot), 1, -1, 50, false, R"(\fitilt angle rad)", "horizontal tilt of module no. ",
     true},
    {"MOD_YROT", 6, AT(mod_para.mod_yrot), 1, -1, 50, false, R"(\fitilt angle rad)", "vertical tilt of module no. ",
     true},
    {"MOD_ZROT", 6, AT(mod_para.mod_zrot), 1, -1, 50, false, R"(\fitilt angle rad)", "role angle of module no. ", true},
    {"MOD_ZPOS", 6, AT(mod_para.mod_zpos), 1, -1, 50, false, R"(\fiposition m)", "position of module no. ", true},
    {"MOD_PHASE", 6, AT(mod_para.mod_phase), 1, -1, 50, false, R"(\fiphase deg)", "phase of module no. ", true},
    {"MOD_EFIELD", 6, AT(mod_para.mod_efield), 1, -1, 50, false, R"(\firel. field strength)",
     "field strength of module no. ", true},
    {"MOD_BFIELD", 6, AT(mod_para.mod_bfield), 1, -1, 50, false, R"(\firel. strength)", "strength of module no. ",
     true},
    // Apertures ("AP_R" in metres, as the aperture set-up holds it).
    {"AP_R", 4, AT(c_aperture.ap_r), 1, -1, 500, false, R"(\firadius m)", "aperture radius no. ", true},
    {"A_POS", 4, AT(c_aperture.a_pos), 1, -1, 500, false, R"(\fiposition m)", "position of aperture no. ", true},
    {"A_XOFF", 4, AT(c_aperture.a_xoff), 1, -1, 500, false, R"(\fioffset m)", "horizontal offset of aperture no. ",
     true},
    {"A_YOFF", 4, AT(c_aperture.a_yoff), 1, -1, 500, false, R"(\fioffset m)", "vertical offset of aperture no. ",
     true},
    {"A_XROT", 4, AT(c_aperture.a_xrot), 1, -1, 500, false, R"(\fitilt angle rad)", "horizontal tilt of aperture no. ",
     true},
    {"A_YROT", 4, AT(c_aperture.a_yrot), 1, -1, 500, false, R"(\fitilt angle rad)", "vertical tilt of aperture no. ",
     true},
    {"A_ZROT", 4, AT(c_aperture.a_zrot), 1, -1, 500, false, R"(\fitilt angle rad)", "tilt of aperture no. ", true},
    // Cavities and plasma fields.
    {"NUE", 1, AT(cavity.nue), 1, -1, 500, false, R"(\fifrequency GHz)", "frequency of cavity no. ", true},
    {"PHI", 1, AT(cavity.phi_deck), deg, -1, 500, false, R"(\fiphase deg)", "phase of cavity no. ", true},
    {"MAXE", 1, AT(cavity.maxe), 1, 0, 500, false, R"(\figradient MV/m)", "gradient of cavity no. ", true},
    {"MAXE", 1, AT(cavity.maxe), 1, 1, 500, false, R"(\fiBz-field T)", "field of cavity no. ", true},
    {"FLATNESS", 1, AT(cavity.flatness), 1, -1, 500, false, R"(\fifield flatness)", "field flatness of cavity no. ",
     true},
    {"K_WAVE", 1, AT(cavity.k_wave), 1, -1, 500, false, R"(\fiwave number)", "wave number of cavity no. ", true},
    {"C_XOFF", 1, AT(cavity.c_xoff), 1, -1, 500, false, R"(\fioffset m)", "horizontal offset of cavity no. ", true},
    {"C_YOFF", 1, AT(cavity.c_yoff), 1, -1, 500, false, R"(\fioffset m)", "vertical offset of cavity no. ", true},
    {"C_XROT", 1, AT(cavity.c_xrot), 1, -1, 500, false, R"(\fitilt angle rad)", "horizontal tilt of cavity no. ",
     true},
    {"C_YROT", 1, AT(cavity.c_yrot), 1, -1, 500, false, R"(\fitilt angle rad)", "vertical tilt of cavity no. ", true},
    {"C_ZROT", 1, AT(cavity.c_zrot), 1, -1, 500, false, R"(\fitilt angle rad)", "tilt of cavity no. ", true},
    {"C_POS", 1, AT(cavity.c_pos), 1, -1, 500, false, R"(\fiposition m)", "position of cavity no. ", true},
    {"E_A0", 1, IN(plasmacavity.e_a0), 1, -1, 0, false, R"(\fia\d0)", "normalized vector potential", false},
    {"E_Z0", 1, IN(plasmacavity.e_z0), 1, -1, 0, false, R"(\fiposition m)", "position of laser focus ", false},
    {"P_N", 1, IN(plasmacavity.p_n), 1, -1, 0, false, R"(\fiplasma density cm\u-3)", "plasma density ", false},
    {"ZETA", 1, IN(plasmacavity.zeta), 1, -1, 0, false, R"(\gz m)", "distance laser-electron ", false},
    {"P_I0", 1, AT(cavity.p_i0), 1, -1, 500, false, R"(\gI0 A)", "plasma current ", false},
    {"P_TAPER_U", 1, TAPER(cavity.p_taper_u), 1, -1, 500, true, R"(g m\u-1)", "Taper parameter", true},
    {"P_TAPER_D", 1, TAPER(cavity.p_taper_d), 1, -1, 500, true, R"(g m\u-1)", "Taper parameter", true},
    {"P_A4", 1, AT(cavity.p_a4), 1, -1, 500, false, "arb. units", "plasma lens nonlinearity ", false},
    // Lasers.
    {"L_PHI", 7, AT(laser.l_phi), 1, -1, 10, false, R"(\fiphase deg)", "carrier envelope phase of laser no. ", true},
    {"L_EPEAK", 7, AT(laser.l_epeak), 1, -1, 10, false, R"(\figradient V/m)", "peak field of laser no. ", true},
    {"L_E0", 7, AT(laser.l_e0), 1, -1, 10, false, R"(\fienergy J)", "pulse energy of laser no. ", true},
    {"L_POW", 7, AT(laser.l_pow), 1, -1, 10, false, R"(\fipower W)", "pulse power of laser no. ", true},
    {"L_A0", 7, AT(laser.l_a0), 1, -1, 10, false, R"(\fia0)", "norm. vector potential of laser no. ", true},
    {"L_TAU", 7, AT(laser.l_tau), 1, -1, 10, false, R"(\fipulse length s)", "pulse length of laser no. ", true},
    {"L_XOFF", 7, AT(laser.l_xoff), 1, -1, 10, false, R"(\fioffset m)", "horizontal offset of laser no. ", true},
    {"L_YOFF", 7, AT(laser.l_yoff), 1, -1, 10, false, R"(\fioffset m)", "vertical offset of laser no. ", true},
    {"L_XROT", 7, AT(laser.l_xrot), 1, -1, 10, false, R"(\fitilt angle rad)", "horizontal tilt of laser no. ", true},
    {"L_YROT", 7, AT(laser.l_yrot), 1, -1, 10, false, R"(\fitilt angle rad)", "vertical tilt of laser no. ", true},
    {"L_ZROT", 7, AT(laser.l_zrot), 1, -1, 10, false, R"(\fitilt angle rad)", "tilt of laser no. ", true},
    {"L_F", 7, AT(laser.l_f), 1, -1, 10, false, R"(\fiposition m)", "focus position of laser no. ", true},
    {"L_SIG0", 7, AT(laser.l_sig0), 1, -1, 10, false, R"(\fiposition m)", "beam size at focus of laser no. ", true},
    {"L_ZSTART", 7, AT(laser.l_zstart), 1, -1, 10, false, R"(\fiposition m)", "startposition of laser no. ", true},
    {"L_TSTART", 7, AT(laser.l_tstart), 1, -1, 10, false, R"(\fitime ns)", "start time of laser no. ", true},
    {"L_DELTA", 7, AT(laser.l_delta), 1, -1, 10, false, R"(\fidelta)", "polarization state of laser no. ", true},
    // Solenoids.
    {"MAXB", 2, AT(sol.maxb), 1, -1, 70, false, R"(\fimax. magnetic field T)", "magnetic field of solenoid no. ",
     true},
    {"S_XOFF", 2, AT(sol.s_xoff), 1, -1, 70, false, R"(\fioffset m)", "horizontal offset of solenoid no. ", true},
    {"S_YOFF", 2, AT(sol.s_yoff), 1, -1, 70, false, R"(\fioffset m)", "vertical offset of solenoid no. ", true},
    {"S_POS", 2, AT(sol.s_pos), 1, -1, 70, false, R"(\fiposition m)", "position of solenoid no. ", true},
    {"S_XROT", 2, AT(sol.s_xrot), 1, -1, 70, false, R"(\fitilt angle rad)", "horizontal tilt of solenoid no. ", true},
    {"S_YROT", 2, AT(sol.s_yrot), 1, -1, 70, false, R"(\fitilt angle rad)", "vertical tilt of solenoid no. ", true},
    // Quadrupoles.
    {"Q_GRAD", 3, AT(quad.q_grad), 1, -1, 500, false, R"(\fiquadrupole gradient  T/m)",
     "gradient of quadrupole (group) no. ", true},
    {"Q_K", 3, AT(quad.q_k), 1, -1, 500, false, R"(\fiquadrupole strength m\u-1\d)",
     "strength of quadrupole (group) no. ", true},
    {"Q_POS", 3, AT(quad.q_pos), 1, -1, 500, false, R"(\fiquadrupole position m)",
     "position of quadrupole (group) no. ", true},
    {"Q_XOFF", 3, AT(quad.q_xoff), 1, -1, 500, false, R"(\fioffset m)", "horizontal offset of quadrupole (group) no. ",
     true},
    {"Q_YOFF", 3, AT(quad.q_yoff), 1, -1, 500, false, R"(\fioffset m)", "vertical offset of quadrupole (group) no. ",
     true},
    {"Q_ZROT", 3, AT(quad.q_zrot), 1, -1, 500, false, R"(\fitilt angle rad)", "tilt of quadrupole (group) no. ",
     true},
    {"Q_XROT", 3, AT(quad.q_xrot), 1, -1, 500, false, R"(\fitilt angle rad)",
     "horizontal tilt of quadrupole (group) no. ", true},
    {"Q_YROT", 3, AT(quad.q_yrot), 1, -1, 500, false, R"(\fitilt angle rad)",
     "vertical tilt of quadrupole (group) no. ", true},
    // Dipoles.
    {"D_RADIUS", 5, AT(dipole.d_radius), 1, -1, 500, false, R"(\firadius m)", "bending radius of dipole no. ", true},
    {"D_STRENGTH", 5, AT(dipole.d_strength), 1, -1, 500, false, R"(\fiB T)", "strength of dipole no. ", true},
    {"D_XOFF", 5, AT(dipole.d_xoff), 1, -1, 500, false, R"(\fioffset m)", "horizontal offset of dipole no. ", true},
    {"D_YOFF", 5, AT(dipole.d_yoff), 1, -1, 500, false, R"(\fioffset m)", "vertical offset of dipole no. ", true},
    {"D_XROT", 5, AT(dipole.d_xrot), 1, -1, 500, false, R"(\fitilt angle rad)", "horizontal tilt of dipole no. ",
     true},
    {"D_YROT", 5, AT(dipole.d_yrot), 1, -1, 500, false, R"(\fitilt angle rad)", "vertical tilt of dipole no. ", true},
    {"D_ZROT", 5, AT(dipole.d_zrot), 1, -1, 500, false, R"(\fitilt angle rad)", "tilt of dipole no. ", true},
};

#undef IN
#undef AT
#undef TAPER

// ------------------------------------------------------------------ helpers


std::string padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

std::string shown_para() { return trimmed(scanning.scan_para); }

[[noreturn]] void bad_number(const std::string& para, const std::string& why) {
  say("(/,10X,'Error in SCAN_PARA = ',A,': ',A,/,10X,'Program stops',/)", para, why);
  exit_prog();
}

// An element number read in free form from text; stops when there is none.
int read_number(const std::string& text, const std::string& para) {
  int v = 0;
  bool ok = false;
  try {
    fortio::ListReader r(text);
    ok = r.read(v) && !r.ended_by_slash();
  } catch (const fortio::ReadError&) {
    ok = false;
  }
  if (!ok) bad_number(para, "no element number can be read from \"" + trimmed(text) + "\"");
  return v;
}

// Step 2 of the set-up: the element numbers after the name.
void read_element_numbers(ScanState& st) {
  std::string& para = scanning.scan_para;
  const std::string given = shown_para();
  const auto i1 = para.find('(');
  if (i1 == std::string::npos) return;
  const auto i2 = para.find(')');
  if (i2 == std::string::npos || i2 < i1) bad_number(given, "the closing \")\" is missing");
  const std::string inner = para.substr(i1 + 1, i2 - i1 - 1);
  const auto comma = inner.find(',');
  if (comma != std::string::npos) {
    st.set_index_1 = padded(inner.substr(0, comma + 1), 80);
    scan_mod.j1 = read_number(inner.substr(0, comma + 1), given);
    scan_mod.jj = read_number(inner.substr(comma + 1), given);
    st.set_index = padded(para.substr(i1, i2 - i1 + 1), 80);
  } else {
    st.set_index = padded(inner, 80);
    scan_mod.jj = read_number(inner, given);
  }
  para = padded(para.substr(0, i1), 40);
}

const ScanParameter* find_parameter(const std::string& name, int jj) {
  for (const ScanParameter& p : rows) {
    if (name != p.name) continue;
    // The "TE_" mark of a cavity outside the table is not looked at: its
    // number stops the run below.
    if (p.te >= 0 && jj >= 1 && jj <= 500 && cavity.l_te(jj) != (p.te == 1)) continue;
    return &p;
  }
  return nullptr;
}

// The element numbers against the size of their table; shown is "SCAN_PARA"
// as the deck gave it.
void check_numbers(const ScanParameter& p, const std::string& shown) {
  if (p.limit == 0) return;
  const ScanMod& sm = scan_mod;
  const int lo = std::string_view(p.name) == "PHI" ? 0 : 1;  // "PHI"(0) is the phase of every cavity
  if (sm.jj < lo || sm.jj > p.limit)
    bad_number(shown, fortio::format("(A,I0,A,I0,A,I0)", "element number ", sm.jj, " lies outside ", lo, " to ",
                                     p.limit));
  if (p.taper && (sm.j1 < 1 || sm.j1 > 4))
    bad_number(shown, fortio::format("(A,I0,A)", "taper index ", sm.j1, " lies outside 1 to 4"));
}

// Step 6: the element kind must be switched on.
void check_switch(int kind) {
  const Contrl& c = contrl;
  const char* message = nullptr;
  if (kind == 4 && !c.lapert) message = "ERROR: Restart with LApert = .TRUE.";
  if (kind == 1 && !c.lefield) message = "ERROR: Restart with LEfield = .TRUE.";
  if (kind == 2 && !c.lbfield) message = "ERROR: Restart with LBfield = .TRUE.";
  if (kind == 3 && !c.lquad) message = "ERROR: Restart with LQuad = .TRUE.";
  if (kind == 6 && !c.lmodule) message = "ERROR: Restart with LModule = .TRUE.";
  if (message == nullptr) return;
  say("(/,10X,A)", message);
  exit_prog();
}

// The 17 output switches in the order of save_log.
bool* output_switch(int k) {
  Contrl& c = contrl;
  bool* s[17] = {&c.emits,   &c.phases,   &c.tracks,   &c.refs,     &c.tchecks,    &c.cathodes,
                 &c.c_emits, &c.l_emit2,  &c.larmors,  &c.tr_emits, &c.t_phases,   &c.densitys,
                 &c.landfs,  &c.sigmas,   &c.phase_scan, &c.l_fields, &c.sub_emits};
  return s[k - 1];
}

// Window checkpoints the table of the tracking holds besides 500 screens and
// 500 wakes.
constexpr int max_window = 4051;

// Step 13: the checkpoints of the window, or "ZSTOP", and every wake before
// the end of the tracking, merged as the deck's table is.
void scan_checkpoints() {
  Zdump& zd = zdump;
  Scanning& sc = scanning;
  const int n_wake = wakefield.n_wake;
  int points = 1;
  double dz = 0;
  if (sc.l_zwindow) {
    points = std::max(sc.s_dz, 2);
    if (points > max_window) {
      say("(/,10X,'S_DZ = ',I0,': more window checkpoints than the tracking holds',/,10X,'Maximum is ',I0,/,"
          "10X,'Program stops',/)",
          sc.s_dz, max_window);
      exit_prog();
    }
    dz = (sc.s_zmax - sc.s_zmin) / (points - 1);
    zd.zstop = sc.s_zmax;
    sc.s_dz = points;
    zd.dump_tol = std::min(0.0001, static_cast<double>(0.1f) * dz);
  }
  const long size = points + std::max(n_wake, 0);
  fortio::Array<double, 1> z(fortio::Bounds{1, size}), kind(fortio::Bounds{1, size}), screen(fortio::Bounds{1, size});
  fortio::Array<int, 1> wake(fortio::Bounds{1, size});
  int m = 0;
  for (int k = 1; k <= points; ++k) {
    z(++m) = sc.l_zwindow ? sc.s_zmin + (k - 1) * dz : zd.zstop;
    kind(m) = 1.0;
  }
  for (int j = 1; j <= n_wake; ++j) {
    if (wakefield.wk_z(j) >= zd.zstop) continue;
    z(++m) = wakefield.wk_z(j);
    kind(m) = 3.0;
    wake(m) = j;
  }
  file_checkpoints(m, z, kind, screen, wake);
}

// The entries of the table as this step leaves them for the next run.
void put_back_checkpoints(const Zdump& kept) {
  Zdump& zd = zdump;
  zd.n_check = kept.n_check;
  zd.z_dump = kept.z_dump;
  zd.dump_kind = kept.dump_kind;
  zd.dump_index = kept.dump_index;
  zd.zstop = kept.zstop;
  zd.dump_tol = kept.dump_tol;
}

// The end of the scan: the closing of the output tables closes the table.
void end_scan() {
  scanning.s_numb = 0;
  contrl.lscan = false;
  contrl.l_scan_end = true;
}

// The automatic "Z_MIN" and the end of the last cavity from every cavity
// and aperture as they now stand, as the deck read forms them: the elements
// the scan did not re-initialise count as much as the others.
void element_extents() {
  Input& in = input;
  const bool zmin = contrl.l_zmin_auto;
  if (contrl.lefield) {
    const Cavity& c = cavity;
    for (int i = 1; i <= c.n_cav; ++i) {
      if (zmin) in.z_min = std::min(in.z_min, c.field_table(1, 1, i));
      in.z_first = std::max(in.z_first, c.field_table(c.n_points(i), 1, i));
    }
  }
  if (contrl.lapert && zmin)
    for (int i = 1; i <= c_aperture.n_ap; ++i) in.z_min = std::min(in.z_min, c_aperture.ap_z1(i));
}

}  // namespace

std::span<const ScanParameter> scan_parameters() { return rows; }

void scan_rescale() {
  int k = scan_mod.elem;
  const Contrl& c = contrl;
  const ScanParameter* p = scan_state.row;
  const std::string_view name = p != nullptr ? p->name : "";
  const int jj = scan_mod.jj;
  // A group member's place, tilt or strength: the groups set it from the
  // scanned value, so the elements are set up anew as for a group value.
  if (c.lmodule && k >= 1 && k <= 4 && module_member_scanned(k, jj, name, *scan_mod.set_point)) k = 6;
  // 1.
  if (c.l_zmin_auto) input.z_min = zdump.zstop;
  input.z_first = zdump.zstart;
  // Behind a step zone the steps return to the limits of this run.
  input.h_min_save = input.h_min;
  input.h_max_save = input.h_max;
  // The debunch cut acts with a positive "DEBUNCH" only, as the deck read
  // switches it.
  contrl.l_debunch = bunch.debunch > 0;
  // 2.
  if (k == 6 && c.lmodule) set_mod_ante();
  // 3.
  TempFile& tf = temp_file;
  if (tf.temp_len >= 0) tf.temp_buf.allocate(fortio::Bounds{0, tf.temp_len});
  // 4.
  if ((k == 1 || k == 6) && c.lefield) {
    for (int i = 1; i <= cavity.n_cav; ++i) {
      if (name == "P_I0" && i == jj) cavity.p_a1(i) = 0;  // the cavity reader derives it from "P_I0"
      reade(i);
    }
  }
  // 5.
  if ((k == 2 || k == 6) && c.lbfield)
    for (int i = 1; i <= sol.n_sol; ++i) readb(i);
  // 6.
  if ((k == 3 || k == 6) && c.lquad) {
    for (int i = 1; i <= quad.n_quad; ++i) {
      if (name == "Q_GRAD" && i == jj) quad.q_k(i) = 0;  // the strength follows the gradient
      readq(i);
    }
  }
  // 7.
  if ((k == 4 || k == 6) && c.lapert)
    for (int i = 1; i <= c_aperture.n_ap; ++i) ini_aperture(i);
  // 8.
  if ((k == 5 || k == 6) && c.ldipole) {
    for (int i = 1; i <= dipole.n_dipole; ++i) {
      if (name == "D_STRENGTH" && i == jj) dipole.d_radius(i) = 0;  // the strength decides the field
      readd(i);
    }
  }
  element_extents();
  // 9.
  if (k == 6 && c.lmodule) set_mod_post();
  // 10.
  if (k == 7 && c.llaser)
    for (int i = 1; i <= laser.n_laser; ++i) readl(i);
  // 11. Every run starts with the solver of the deck read (the cylindrical
  // one when the deck asks for the transition) and may switch again.
  scan_state.solver.put_back();
  // 12.
  tf.temp_buf.deallocate();
}

void ini_scan() {
  ScanState& st = scan_state;
  Scanning& sc = scanning;
  ScanMod& sm = scan_mod;
  Contrl& c = contrl;
  // 1.
  sm.norm = 1;
  sm.elem = 0;
  sm.jj = 1;
  // 2, 3.
  const std::string given = shown_para();
  read_element_numbers(st);
  sc.scan_para = padded(trimmed(upp(sc.scan_para)), 40);
  const std::string name = trimmed(sc.scan_para);
  // 4, 5.
  const ScanParameter* p = find_parameter(name, sm.jj);
  if (p == nullptr) {
    say("(/,10X,'No match for scanning parameter:  ',A24,/,10X,'Program stops',/)", padded(name, 24));
    exit_prog();
  }
  check_numbers(*p, given);
  st.row = p;
  sm.set_point = p->entry(sm.jj, sm.j1);
  sm.elem = p->kind;
  sm.norm = p->norm;
  st.label(1, 2) = padded(p->x_label, 80);
  st.label(3, 1) = padded(p->indexed ? p->description + st.set_index : std::string(p->description), 80);
  // 6.
  check_switch(p->kind);
  // 7.
  say("(/,5X,'Scanning ',A80)", st.label(3, 1));
  // 8.
  set_fom(st.label);
  // The deck read's elements, solver and cathode switches: every run starts
  // from them.
  if (!st.elements) st.elements = std::make_shared<ElementTables>();
  st.elements->keep();
  st.solver.keep();
  st.steps.keep();
  // 9, 10.
  st.one_run = sc.s_numb <= 1;
  if (st.one_run) {
    // The deck's values run once; the row shows the entry in deck units.
    updatescan.n_pass_points = 1;
    sm.set_value = *sm.set_point / sm.norm;
    sm.d_set = 0;
  } else {
    updatescan.n_pass_points = sc.s_numb;
    sm.set_value = sc.s_min;
    sm.d_set = (sc.s_max - sc.s_min) / (sc.s_numb - 1);
    *sm.set_point = sm.norm * sc.s_min;
    scan_rescale();
  }
  // 11.
  SaveLog& sl = save_log;
  for (int k = 1; k <= 17; ++k) {
    sl.sw_saved(k) = *output_switch(k);
    *output_switch(k) = false;
  }
  sl.lmirror_saved = c.lmirror;
  sl.lcross_saved = c.l_cross;
  // 12.
  updatescan.l_new_run = true;
  updatescan.l_opti_start = true;
  updatescan.l_refining = false;
  // 13.
  scan_checkpoints();
  if (!st.checkpoints) st.checkpoints = std::make_shared<Zdump>();
  *st.checkpoints = zdump;
}

void set_scan() {
  ScanState& st = scan_state;
  Scanning& sc = scanning;
  ScanMod& sm = scan_mod;
  Updatescan& u = updatescan;
  // 1. The row of the run, on disk before the next run starts.
  double f[10];
  for (int i = 1; i <= 10; ++i) f[i - 1] = sc.l_zwindow ? u.fom_best(i) : sm.fom_value(i);
  const double z = sc.l_zwindow ? u.z_best : emitt.zmean(1);
  const std::string row = fortio::format("(1P,12E17.8)", sm.set_value, z, f[0], f[1], f[2], f[3], f[4], f[5], f[6],
                                         f[7], f[8], f[9]);
  if (!write_table_row(unit_scan, row)) {
    say("(/,10X,'Error writing scanning data',/,10X,'Program stops',/)");
    exit_prog();
  }
  // 3.
  zdump.n_lost_lf = zdump.e_lost_lf = zdump.e_load_lf = 0;
  if (st.one_run) {
    end_scan();
    return;
  }
  // 2. The best value so far; of equal best values in a row the mean.
  const bool optimize = sc.l_optimize;
  if (optimize) {
    const double d = sc.o_match ? std::abs(f[0] - sc.match_value) : f[0];
    if (u.l_opti_start) {
      st.i_opti = sm.set_value;
      st.v_opti = d;
      st.last = 1;
      st.bou_cou = 0;
      u.l_opti_start = false;
    } else {
      const bool better = sc.o_max ? d > st.v_opti : d < st.v_opti;
      if (better) {
        st.i_opti = sm.set_value;
        st.v_opti = d;
        st.last = 1;
      } else if (d == st.v_opti && st.last != 0) {
        st.i_opti = (st.i_opti * st.last + sm.set_value) / (st.last + 1);
        st.last += 1;
      } else {
        st.last = 0;
      }
    }
  }
  // 4. The next value.
  int r = sc.s_numb;
  int depth = sc.o_depth;
  double v = sm.set_value;
  const int n = u.n_pass_points;
  bool restored = false;
  for (;;) {
    r -= 1;
    if (r > 0) {
      v += sm.d_set;
    } else {
      if (!optimize) {
        end_scan();
        return;
      }
      depth -= 1;
      if (depth <= 0) {
        sc.s_max = v;
        sc.o_depth = depth;
        end_scan();
        return;
      }
      if (st.i_opti == sc.s_min) {
        st.bou_cou += 1;
        sc.s_max = v;
        sc.o_depth = depth + 1;
        sc.s_min = st.i_opti - sm.d_set;
        r = 1;
        if (st.bou_cou > 10) {
          end_scan();
          return;
        }
        v = st.i_opti - sm.d_set;
      } else if (st.i_opti == v) {
        st.bou_cou += 1;
        sc.o_depth = depth + 1;
        sc.s_max = st.i_opti + sm.d_set;
        r = 1;
        if (st.bou_cou > 10) {
          end_scan();
          return;
        }
        v = st.i_opti + sm.d_set;
      } else {
        sc.s_min = st.i_opti - sm.d_set;
        sc.s_max = st.i_opti + sm.d_set;
        sm.d_set = (sc.s_max - sc.s_min) / (n + 1);
        sc.o_depth = depth;
        st.set_old = st.i_opti;
        u.l_refining = true;
        r = n;
        v = sc.s_min + sm.d_set;
      }
    }
    // 5. Apply the value to the tables of the deck read.
    if (!restored) {
      st.elements->put_back();
      st.steps.put_back();
      restored = true;
    }
    input.run += 1;
    sm.set_value = v;
    *sm.set_point = v * sm.norm;
    // The best value of the previous pass has been run: it counts as one
    // value of the pass, and its run number stays taken.
    if (u.l_refining && std::abs(v - st.set_old) < 1e-6 * std::abs(sm.d_set)) continue;
    sc.s_numb = r;
    say("(1X,74('-'),/,/,5X,'Scanning set point:               ',1P,G14.6,/)", v);
    u.l_new_run = true;
    contrl.l_spch_on = false;
    contrl.l_quit = false;
    contrl.lmirror = save_log.lmirror_saved;
    contrl.l_cross = save_log.lcross_saved;
    put_back_checkpoints(*st.checkpoints);
    scan_rescale();
    return;
  }
}

// The bunch position of an update is the centre of the last emittance
// evaluation.  Comparisons are strict, so of equal values the earlier
// checkpoint stays.
void update_scan() {
  Updatescan& u = updatescan;
  const double v = scan_mod.fom_value(1);
  const bool take = u.l_new_run || (scanning.l_min && v < u.fom_best(1)) || (scanning.l_max && v > u.fom_best(1));
  if (!take) return;
  u.l_new_run = false;
  u.z_best = emitt.zmean(1);
  for (int i = 1; i <= 10; ++i) u.fom_best(i) = scan_mod.fom_value(i);
}
}  // namespace vorix
