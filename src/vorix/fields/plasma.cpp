// Plasma lenses (discharge capillaries focusing with their azimuthal
// magnetic field) and plasma cavities (the linear wake a short laser pulse
// drives in a plasma, from a Gaussian laser or an a0 map, over a density
// table or a flat top with logistic ramps).
#include "vorix/core/constants.h"
#include "vorix/fields/plasma.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "fortio/files.h"
#include "fortio/format.h"
#include "fortio/list_input.h"
#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/core/names.h"
#include "vorix/core/numutil.h"
#include "vorix/core/plasmacavity.h"
#include "vorix/core/set_t.h"
#include "vorix/core/state.h"
#include "vorix/core/stop.h"
#include "vorix/core/store.h"
#include "vorix/fields/element_index.h"
#include "vorix/fields/sw_table.h"
#include "vorix/parallel/screen.h"

namespace vorix {
namespace {

constexpr double wp_per_root_n = 5.641017150878906e-5;  // omega_p [rad/ns] per sqrt(n [1/cm^3])
constexpr double two_pi_c = 1.883651567308977;          // 2 pi c [m/ns]
constexpr double mu0_c_half = 188.36515673089772;       // mu0 c/2 [V/A]
constexpr double wake_per_n = 0.011336226372019071;     // wake amplitude per n sigma_z [V/m per cm^-3 m]


// Two free-format lines, the error and " Program stops", then the stop.
[[noreturn]] void stop_list(const char* message) {
  say_list(message);
  say_list(" Program stops");
  exit_prog();
}

// A deck value that the set-up of cavity i cannot work with: the framed
// message names the element, the keyword and the value.
[[noreturn]] void bad_value(const char* element, int i, const char* keyword, double value, const char* why) {
  say("(/,10X,A,' ',I0,': ',A,' = ',1P,G12.4,', ',A,/,10X,'Program stops',/)", std::string(element), i,
      std::string(keyword), value, std::string(why));
  exit_prog();
}

// Stops when the file could not be opened or is no readable file.
void check_open(const std::string& name, bool opened) {
  if (const std::string why = fortio::open_fault(trimmed(name), opened); !why.empty()) {
    say("(/,10X,'File ',A80,' ',A,/,10X,'Program stops',/)", name, why);
    exit_prog();
  }
}

// A record of the a0 map or the density table that cannot be used.
[[noreturn]] void record_error(const std::string& name, int record, const std::string& reason) {
  say("(/,10X,'Error while reading file: ',A40,/,10X,'File ',A,', record ',I0,': ',A,/,10X,'Program stops',/)",
      name, trimmed(name), record, reason);
  exit_prog();
}

// Rows 1 to 6 of column 1 of cavity i: the plasma from "P_Z1" to "P_Z2"
// (middles of the ramps) with the entrance ramp "P_R1" and the exit ramp
// "P_R2", and the table ends 2.5 ramp lengths outside; the ramps may touch,
// not overlap.
void six_point_table(int i) {
  Cavity& c = cavity;
  auto& t = c.field_table;
  const double z1 = c.p_z1(i) + c.c_pos(i), z2 = c.p_z2(i) + c.c_pos(i);
  t(1, 1, i) = z1 - 2.5 * c.p_r1(i);
  t(2, 1, i) = z1;
  t(3, 1, i) = z1 + 1.5 * c.p_r1(i);
  t(4, 1, i) = z2 - 1.5 * c.p_r2(i);
  t(5, 1, i) = z2;
  t(6, 1, i) = z2 + 2.5 * c.p_r2(i);
  c.n_points(i) = 6;
  if (t(4, 1, i) < t(3, 1, i)) stop_list(" Error: entrance and exit ramp overlap");
}

// The ramps are logistic curves of scale "P_R1" and "P_R2": without one
// the density or current would jump, and the curve would divide by zero.
void require_ramps(const char* element, int i) {
  if (cavity.p_r1(i) == 0) bad_value(element, i, "P_R1", 0.0, "the entrance ramp needs a length");
  if (cavity.p_r2(i) == 0) bad_value(element, i, "P_R2", 0.0, "the exit ramp needs a length");
}

// Logistic ramp factor at z of the six-point table zt (z_1 .. z_6 at
// zt[0..5]) of cavity i: 1/2 at the plasma ends z_2 and z_5; `flat` tells
// that z lies between the ramps, where the factor is exactly 1.
inline double ramp_factor(const double* zt, int i, double z, bool& flat) {
  flat = false;
  if (z <= zt[2]) return 1 / (1 + std::exp(-4 * (z - zt[1]) / cavity.p_r1(i)));
  if (z >= zt[3]) return 1 / (1 + std::exp(-4 * (zt[4] - z) / cavity.p_r2(i)));
  flat = true;
  return 1;
}

// Taper divisor (1 + g1 d)(1 + g2 d)^2 (1 + g3 d)^3 (1 + g4 d)^4 of the
// coefficients g(1..4, i) at the distance d.
template <class Taper>
inline double taper_divisor(const Taper& g, int i, double d) {
  const double a = 1 + g(1, i) * d, b = 1 + g(2, i) * d, e = 1 + g(3, i) * d, f = 1 + g(4, i) * d;
  const double b2 = b * b, f2 = f * f;
  return a * b2 * (e * e * e) * (f2 * f2);
}

template <class Taper>
bool any_coefficient(const Taper& g, int i) {
  return g(1, i) != 0 || g(2, i) != 0 || g(3, i) != 0 || g(4, i) != 0;
}

// The four taper coefficients of lens i, towards the exit ("up  ") or
// after the entrance ("down").
template <class Taper>
void taper_summary(const char* direction, const Taper& g, int i) {
  static const char* const order[] = {"1st", "2nd", "3rd", "4th"};
  for (int k = 0; k < 4; ++k)
    say("(5X,'Taper parameter ',A,' order ',A,' g = ',1P,G12.4,' m^-1')", std::string(order[k]),
        std::string(direction), g(k + 1, i));
}

// ---------------------------------------------------------------- a0 maps

// Reads the header record n, first coordinate, step of an a0 map; false at
// the end of the file before the count.
bool read_header(fortio::ListReader& r, int& n, double& lo, double& step, bool& complete) {
  complete = false;
  if (!r.read(n)) return false;
  if (r.read(lo) && r.read(step)) complete = true;
  r.new_read();
  return true;
}

// The map of cavity i into slot j: header, the a0^2 grid plane by plane,
// and the largest value on the centre line of the planes.
double read_a0_map(int i, int j) {
  Cavity& c = cavity;
  Plasmacavity& p = plasmacavity;
  const std::string& name = c.file_a0(i);
  std::ifstream in(trimmed(name));
  check_open(name, static_cast<bool>(in));
  fortio::ListReader r(in);
  int record = 0;
  double a_max = 0;
  try {
    int* counts[3] = {&p.p_nx(j), &p.p_ny(j), &p.p_nz(j)};
    double* lows[3] = {&p.pxmin(j), &p.pymin(j), &p.pzmin(j)};
    double* steps[3] = {&p.pdx(j), &p.pdy(j), &p.pdz(j)};
    for (int d = 0; d < 3; ++d) {
      ++record;
      bool complete = false;
      if (!read_header(r, *counts[d], *lows[d], *steps[d], complete) || !complete)
        record_error(name, record, "the file ends inside the header");
      // The grid must fit the arrays sized by the probe of the same file.
      if (*counts[d] < 1 || *counts[d] > p.a0_map.extent(d + 1))
        record_error(name, record, "the number of grid points is below 1 or above the allocated " +
                                       std::to_string(p.a0_map.extent(d + 1)));
      if (!(*steps[d] > 0)) record_error(name, record, "the grid step is not above 0");
      --*counts[d];  // from now on the number of intervals
    }
    const int nx = p.p_nx(j), ny = p.p_ny(j), nz = p.p_nz(j);
    const int ic = static_cast<int>(0.5 * nx), jc = static_cast<int>(0.5 * ny);
    for (int iz = 0; iz <= nz; ++iz) {
      for (int iy = 0; iy <= ny; ++iy) {
        ++record;
        for (int ix = 0; ix <= nx; ++ix)
          if (!r.read(p.a0_map(ix, iy, iz, j)))
            record_error(name, record, "the file ends inside the a0 values of " + std::to_string(nx + 1) +
                                           " points");
        r.new_read();
      }
      a_max = std::max(a_max, p.a0_map(ic, jc, iz, j));
    }
  } catch (const fortio::ReadError& err) {
    record_error(name, record, err.what());
  }
  p.pzmin(j) += c.c_pos(i);
  return a_max;
}

// ---------------------------------------------------------------- density

// Density table of cavity i: at least two records of z and density.
int read_density(int i) {
  const int n = read_field_table(i);
  if (n < 2) record_error(cavity.file_efield(i), n + 1, "a density table needs at least 2 records of z and density");
  return n;
}

// The n rows of the density table of cavity i smoothed and normalised to
// their value of largest magnitude.
void normalise_density(int i, int n) {
  Cavity& c = cavity;
  auto& t = c.field_table;
  const std::string& name = c.file_efield(i);
  smooth_table(i, n);
  const double pk = t(peak_row(i, n), 2, i);
  if (pk == 0) record_error(name, n, "the density is 0 at every point");
  for (int k = 1; k <= n; ++k) t(k, 2, i) /= pk;
  // The local plasma frequency is the root of the normalised density.
  for (int k = 1; k <= n; ++k)
    if (t(k, 2, i) < 0)
      record_error(name, k, "the density at z = " + fortio::format("(1P,G12.4)", t(k, 1, i)) +
                                " m has the opposite sign of the peak");
}

// The a0 map must cover the plasma from z_lo to z_hi.
void map_covers(int j, double z_lo, double z_hi) {
  const Plasmacavity& p = plasmacavity;
  if (p.pzmin(j) > z_lo || z_hi > p.pzmin(j) + p.p_nz(j) * p.pdz(j))
    stop_list(" ERROR: Missmatch of longitudinal range of a0 and plasma density");
}

}  // namespace

// ---------------------------------------------------------------- lens

void setup_plasma_lens(int i) {
  Cavity& c = cavity;
  Contrl& k = contrl;
  require_ramps("Plasma lens", i);
  if (c.p_a1(i) == 0) {
    // The linear profile of a uniform current density across the capillary.
    if (c.p_rc(i) == 0) bad_value("Plasma lens", i, "P_RC", 0.0, "the current density needs a capillary radius");
    c.p_a3(i) = 0;
    c.p_a5(i) = 0;
    c.p_a1(i) = c.p_i0(i) / (c.p_rc(i) * c.p_rc(i) * pi) - c.p_rc(i) * c.p_rc(i) * c.p_rc(i) * c.p_a4(i);
  }
  six_point_table(i);
  say("(5X,'Plasma current                 I = ',1P,G12.4,' A',/,"
      "5X,'Plasma starts at                   ',1P,G12.4,' m',/,"
      "5X,'Plasma ends at                     ',1P,G12.4,' m')",
      c.p_i0(i), c.field_table(2, 1, i), c.field_table(5, 1, i));
  if (any_coefficient(c.p_taper_u, i)) {
    k.l_taper_up = true;
    taper_summary("up  ", c.p_taper_u, i);
  }
  if (any_coefficient(c.p_taper_d, i)) {
    k.l_taper_down = true;
    taper_summary("down", c.p_taper_d, i);
  }
  say_list("");
}

void plasma_lens_field(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
                       double& by, double& bz, double, int i) {
  const Cavity& c = cavity;
  const double* zt = &c.field_table(1, 1, i);
  bool flat;
  const double f = ramp_factor(zt, i, z, flat);
  const double r = srt(x * x + y * y, "plasma lens");
  const double r2 = r * r;
  double cb = f * mu0_c_half * (c.p_a1(i) * r + c.p_a3(i) * r2 * r + c.p_a4(i) * r2 * r2 + c.p_a5(i) * r2 * r2 * r);
  if (contrl.l_taper_down && z > zt[2]) cb /= taper_divisor(c.p_taper_d, i, z - zt[2]);
  if (contrl.l_taper_up && z < zt[3]) cb /= taper_divisor(c.p_taper_u, i, zt[3] - z);
  if (r > 0) {
    bx = -y * cb / r;
    by = x * cb / r;
  } else {
    bx = by = 0;
  }
  ex = ey = ez = bz = 0;
}

// ---------------------------------------------------------------- cavity

void get_plas_size(const std::string& name, int& nx, int& ny, int& nz) {
  nx = ny = nz = 0;
  std::ifstream in(trimmed(name));
  check_open(name, static_cast<bool>(in));
  fortio::ListReader r(in);
  try {
    double lo = 0, step = 0;
    bool complete = false;
    for (int* n : {&nx, &ny, &nz})
      if (!read_header(r, *n, lo, step, complete) || !complete) return;
  } catch (const fortio::ReadError&) {
    say("(/,10X,' Error while reading file: ',A40,/,10X,' Program stops',/)", name);
    exit_prog();
  }
}

void setup_plasma(int i) {
  Cavity& c = cavity;
  Plasmacavity& p = plasmacavity;
  SetT& s = set_t;
  s.l_time_reset = true;
  if (!(p.p_n > 0)) bad_value("Plasma cavity", i, "P_N", p.p_n, "the plasma density must be above 0");
  const double wp = wp_per_root_n * std::sqrt(p.p_n);
  const double damp = std::exp(-std::pow(p.e_sigz * wp / c_light_ns, 2) / 2);
  const int j = c.a0_index(i);
  if (c.l_a0_map(i)) {
    const double a_max = read_a0_map(i, j);
    if (c.c_noscale(i)) {
      p.e_a0 = std::sqrt(std::abs(a_max));
    } else {
      if (p.e_a0 == 0) stop_list(" Error: E_a0 is zero, file_A0 can not be scaled");
      if (a_max == 0)
        bad_value("Plasma cavity", i, "largest a0^2 on the centre line of FILE_A0", a_max,
                  "the map cannot be scaled to E_A0");
      // The whole slot, so that the on-axis peak becomes e_a0^2.
      const double a2 = p.e_a0 * p.e_a0;
      const long per_map = p.a0_map.extent(1) * p.a0_map.extent(2) * p.a0_map.extent(3);
      double* v = &p.a0_map(0, 0, 0, j);
      for (long k = 0; k < per_map; ++k) v[k] = v[k] / a_max * a2;
    }
    c.omega(i) = wp;
    p.lam_p = two_pi_c / wp;
    s.wake_amp = wake_per_n * p.p_n * p.e_sigz;
    c.maxe(i) = damp * s.wake_amp * p.e_a0 * p.e_a0;
  } else {
    if (p.e_eps == 0 && p.e_zr == 0) stop_list(" Error: neither emittance nor Rayleigh length are defined");
    if (p.e_sig == 0) bad_value("Plasma cavity", i, "E_SIG", p.e_sig, "the Gaussian laser needs a width");
    p.e_sig2 = p.e_sig * p.e_sig;
    if (p.e_zr == 0) p.e_zr = p.e_sig2 / p.e_eps;
    p.zr2 = 1 / (p.e_zr * p.e_zr);
    c.omega(i) = wp;
    s.wake_amp = wake_per_n * p.p_n * p.e_a0 * p.e_a0 * p.e_sigz;
    p.lam_p = two_pi_c / wp;
    c.maxe(i) = damp * s.wake_amp;
    // The wake phase "PHI" as a distance behind the laser.
    if (p.zeta > 0) p.zeta = c_light_ns * c.phi(i) / wp;
  }
  p.e_omeg = p.e_lam != 0 ? two_pi_c / p.e_lam : 0;
  // The group velocity of the laser is c sqrt(1 - (omega_p/omega)^2): an
  // underdense plasma is needed for the pulse to travel.
  if (p.e_omeg != 0 && wp > std::abs(p.e_omeg))
    bad_value("Plasma cavity", i, "E_LAM", p.e_lam, "the laser frequency is below the plasma frequency");

  double z_start, z_end;
  if (c.l_table(i)) {
    const int n = read_density(i);
    c.n_points(i) = n;
    if (c.l_a0_map(i)) map_covers(j, c.field_table(1, 1, i), c.field_table(n, 1, i));
    normalise_density(i, n);
    z_start = c.field_table(1, 1, i);
    z_end = c.field_table(n, 1, i);
  } else {
    require_ramps("Plasma cavity", i);
    six_point_table(i);
    if (c.l_a0_map(i)) map_covers(j, c.field_table(1, 1, i), c.field_table(6, 1, i));
    z_start = c.p_z1(i) + c.c_pos(i);
    z_end = c.p_z2(i) + c.c_pos(i);
  }
  say("(5X,'Plasma density                 n = ',1P,G12.4,' cm^-3',/,"
      "5X,'Plasma periode                     ',1P,G12.4,' m',/,"
      "5X,'Plasma starts at                   ',1P,G12.4,' m',/,"
      "5X,'Plasma ends at                     ',1P,G12.4,' m',/,"
      "5X,'Max E-field                        ',1P,G12.4,' MV/m',/,"
      "5X,'nominal phase                      ',1P,G12.4,' deg',/)",
      p.p_n, p.lam_p, z_start, z_end, c.maxe(i) * 1e-6, c.phi(i) * 180 / pi);
}

// The wake's longitudinal form factor exp(-kz^2/2) of the last kz met: in
// the flat part of a plasma every point has the same kz, and the exponential
// is formed once.
struct PlasmaFormFactor {
  double kz = std::numeric_limits<double>::quiet_NaN();
  double h = 0;
};
VORIX_BLOCK(PlasmaFormFactor, plasma_form_factor)

void plasma_field(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
                  double& by, double& bz, double t, int& ic, int k) {
  const int i = ic;
  const Cavity& c = cavity;
  const Plasmacavity& p = plasmacavity;
  SetT& s = set_t;
  bx = by = bz = 0;

  // 1. Laser envelope.
  const double dz0 = z - p.e_z0;
  const double w_env = 1 + p.zr2 * dz0 * dz0;
  const double sig2 = p.e_sig2 * w_env;

  // 2. Density factor and local plasma frequency.
  const double* zt = &c.field_table(1, 1, i);
  double f, wp;
  if (c.l_table(i)) {
    const int n = c.n_points(i);
    const int jr = profile_interval(zt, n, z, plasmacavity.i_old);
    const double* nt = &c.field_table(1, 2, i);
    const double fr = (z - zt[jr - 1]) / (zt[jr] - zt[jr - 1]);
    f = nt[jr - 1] + fr * (nt[jr] - nt[jr - 1]);
    wp = wp_per_root_n * std::sqrt(p.p_n * f);
  } else {
    bool flat;
    f = ramp_factor(zt, i, z, flat);
    wp = flat ? c.omega(i) : wp_per_root_n * std::sqrt(p.p_n * f);
  }
  if (f == 0) {
    ex = ey = ez = 0;
    return;
  }
  const double kp = wp / c_light_ns;

  // 3. Time phase of the wake at the particle.
  const Vector& v = vector;
  if (s.l_time_reset) {
    s.l_time_reset = false;
    s.t_zero = (p.zeta - z) / c_light_ns + t;
    if (p.e_omeg != 0) s.t_zero -= v.t_run;
  }
  double tau;
  if (p.e_omeg == 0) {
    tau = z / c_light_ns + s.t_zero - t;
  } else {
    const double q = wp / p.e_omeg;
    const double g = std::sqrt(1 - q * q);
    if (s.time_0 > v.t_run) {
      // The first evaluation of the run, or the run time went back (a new
      // trial of the phasing): the slippage starts at the particle pushed.
      s.time_0 = v.t_run;
      if (!v.iyvec.allocated() || v.iyvec(1) == 0) {
        s.dt = 0;
      } else {
        s.t_zero = (p.zeta - z) / c_light_ns + t - v.t_run;
        s.dt = (v.pvec(3, 0) - v.yvec(3)) * g / c_light_ns;
      }
    } else if (v.t_run > s.time_0 && k == 1) {
      s.dt += (v.t_run - s.time_0) * g;
      s.time_0 = v.t_run;
    }
    tau = z / c_light_ns + s.t_zero - g * (t - s.time_0) - s.dt;
  }
  const double psi = wp * tau;
  const double kz = p.e_sigz * kp;
  PlasmaFormFactor& ff = plasma_form_factor;
  if (!(kz == ff.kz)) {
    ff.kz = kz;
    ff.h = std::exp(-kz * kz / 2);
  }
  const double h = ff.h;
  const double amp = s.wake_amp * f * h;
  const double sn = std::sin(psi), cs = std::cos(psi);

  if (!c.l_a0_map(i)) {
    // 4. Gaussian laser.
    const double g = std::exp(-(x * x + y * y) / (2 * sig2)) / w_env;
    ez = amp * g * cs;
    ex = -(x / (sig2 * kp)) * amp * g * sn;
    ey = -(y / (sig2 * kp)) * amp * g * sn;
    return;
  }

  // 5. a0 map: trilinear a0^2 and its transverse derivatives from the
  // differences of neighbouring nodes, centred between them.
  const int j = c.a0_index(i);
  const double ox = x - p.pxmin(j), oy = y - p.pymin(j);
  const double u = ox / p.pdx(j), vv = oy / p.pdy(j), w = (z - p.pzmin(j)) / p.pdz(j);
  // In doubles first, so that a point far outside is never turned into an
  // integer: trunc(a) < n is a < n for a >= 0.
  if (!(ox >= p.pdx(j) / 2 && oy >= p.pdy(j) / 2 && z >= p.pzmin(j) && u + 0.5 < p.p_nx(j) &&
        vv + 0.5 < p.p_ny(j) && w < p.p_nz(j))) {
    ex = ey = ez = 0;
    ic = 0;
    return;
  }
  const int ix = static_cast<int>(u), iy = static_cast<int>(vv), iz = static_cast<int>(w);
  const double fx = u - ix, fy = vv - iy, fz = w - iz;
  const long sy = p.a0_map.extent(1), sz = sy * p.a0_map.extent(2);
  const double* m = &p.a0_map(0, 0, 0, j);
  auto at = [&](int a, int b, int e) { return m[a + sy * b + sz * e]; };
  // Bilinear in y and z at fixed x node a.
  auto yz = [&](int a) {
    return (1 - fz) * ((1 - fy) * at(a, iy, iz) + fy * at(a, iy + 1, iz)) +
           fz * ((1 - fy) * at(a, iy, iz + 1) + fy * at(a, iy + 1, iz + 1));
  };
  // Bilinear in x and z at fixed y node b.
  auto xz = [&](int b) {
    return (1 - fz) * ((1 - fx) * at(ix, b, iz) + fx * at(ix + 1, b, iz)) +
           fz * ((1 - fx) * at(ix, b, iz + 1) + fx * at(ix + 1, b, iz + 1));
  };
  const double a = (1 - fx) * yz(ix) + fx * yz(ix + 1);
  const int i0 = static_cast<int>(u - 0.5), j0 = static_cast<int>(vv - 0.5);
  const double tx = u - 0.5 - i0, ty = vv - 0.5 - j0;
  const double y0 = yz(i0), y1 = yz(i0 + 1), y2 = yz(i0 + 2);
  const double dadx = (1 - tx) * (y1 - y0) / p.pdx(j) + tx * (y2 - y1) / p.pdx(j);
  const double x0 = xz(j0), x1 = xz(j0 + 1), x2 = xz(j0 + 2);
  const double dady = (1 - ty) * (x1 - x0) / p.pdy(j) + ty * (x2 - x1) / p.pdy(j);
  ez = amp * a * cs;
  ex = s.wake_amp / kp * f * h * dadx * sn;
  ey = s.wake_amp / kp * f * h * dady * sn;
}

bool plasma_reads_particle(double t_run) { return plasmacavity.e_omeg != 0 && set_t.time_0 > t_run; }

bool plasma_reads_particle() { return plasma_reads_particle(vector.t_run); }

}  // namespace vorix
