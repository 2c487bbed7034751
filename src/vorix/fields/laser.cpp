// Lasers of &LASER: the set-up of the laser table (waist, wave quantities,
// rotation, amplitude, overlaps), the field maps of map lasers, and the
// laser fields at a particle.  Magnetic fields are c*B in V/m.
#include "vorix/fields/laser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "fortio/files.h"
#include "fortio/format.h"
#include "fortio/list_input.h"
#include "vorix/core/constants.h"
#include "vorix/core/laser.h"
#include "vorix/core/laser_map.h"
#include "vorix/core/names.h"
#include "vorix/core/numutil.h"
#include "vorix/core/push_lanes.h"
#include "vorix/core/stop.h"
#include "vorix/parallel/screen.h"

namespace vorix {

namespace {

constexpr double impedance_over_pi = 119.91698455810547;  // free-space impedance / pi [Ohm]

std::string first(const std::string& s, std::size_t n) { return s.substr(0, std::min(n, s.size())); }

// An error of the set-up: the message lines after 10 blanks between empty
// lines, then the stop.
template <class... Lines>
[[noreturn]] void stop_with(const Lines&... lines) {
  if (is_master()) {
    std::fputs("\n", stdout);
    (fortio::write(stdout, "(10X,A)", std::string(lines)), ...);
    std::fputs("\n", stdout);
  }
  exit_prog();
}

void value_line(const char* label, double v, const char* unit) { say("(5X,A,1P,G12.4,A)", label, v, unit); }

// The Tukey factor on p with q = 2/alpha.
double tukey(double q, double p) {
  if (p <= 1 / q) return (std::cos((q * p - 1) * pi) + 1) * 0.5;
  if (p >= 1 - 1 / q) return (std::cos((q * (p - 1) + 1) * pi) + 1) * 0.5;
  return 1;
}

// The map file of a laser, read item by item; every item starts on a new
// line and may go on over the following lines.  A read error or an end of
// the file before the item is complete stops, naming the file and the item.
class MapFile {
 public:
  MapFile(const std::string& name, bool probe) : name_(name), probe_(probe), in_(name), reader_(in_) {}
  bool is_open() const { return in_.is_open(); }

  template <class T>
  void read(T& v, const std::string& item) {
    bool ok = false;
    try {
      ok = reader_.read(v);
    } catch (const fortio::ReadError&) {
      stop_with(probe_ ? "Error while reading file: " + first(name_, 40) : " Error while reading file: " + first(name_, 40),
                "(" + item + ")", probe_ ? "Program stops" : " Program stops");
    }
    if (!ok)
      stop_with((probe_ ? "Error while reading file: " : " Error while reading file: ") + first(name_, 40),
                "(the file ends in " + item + ")", probe_ ? "Program stops" : " Program stops");
  }
  void next_item() { reader_.new_read(); }
  [[noreturn]] void bad(const std::string& what) {
    stop_with((probe_ ? "Error while reading file: " : " Error while reading file: ") + first(name_, 40), "(" + what + ")",
              probe_ ? "Program stops" : " Program stops");
  }

 private:
  std::string name_;
  bool probe_;
  std::ifstream in_;
  fortio::ListReader reader_;
};

// Reads the header of a map file: the point counts, origins and steps of the
// three axes and the number of frequency components.
struct MapHeader {
  int n[3] = {0, 0, 0};
  double origin[3] = {0, 0, 0}, step[3] = {0, 0, 0};
  int nk = 0;
};

MapHeader read_header(MapFile& f) {
  static const char* axis[3] = {"x", "y", "z"};
  MapHeader h;
  for (int a = 0; a < 3; ++a) {
    const std::string item = std::string("the ") + axis[a] + " grid line";
    f.read(h.n[a], item);
    f.read(h.origin[a], item);
    f.read(h.step[a], item);
    f.next_item();
    if (h.n[a] < 1) f.bad(std::string("no grid point along ") + axis[a]);
    if (h.step[a] == 0) f.bad(std::string("grid step 0 along ") + axis[a]);
  }
  f.read(h.nk, "the number of frequency components");
  if (h.nk < 1) f.bad("no frequency component");
  return h;
}

// The map of laser n into its slot: the grid, the frequencies (rad/ns) and
// wave numbers, the real and imaginary amplitudes; the map is placed at the
// focus position and limits the laser's z-range.
void map_setup(int n) {
  Laser& l = laser;
  LaserMap& m = laser_map;
  const int j = l.l_map_no(n);
  const std::string name = trimmed(l.l_type(n));
  MapFile f(name, false);
  if (const std::string why = fortio::open_fault(name, f.is_open()); !why.empty())
    stop_with("File " + why, "Program stops");
  const MapHeader h = read_header(f);
  // The store was sized by the probe of this deck read.
  if (h.n[0] - 1 > m.las_fldr.ubound(1) || h.n[1] - 1 > m.las_fldr.ubound(2) || h.n[2] - 1 > m.las_fldr.ubound(3) ||
      h.nk > m.las_fldr.ubound(4))
    f.bad("more grid points or components than the file held when the deck was read");
  for (int k = 1; k <= h.nk; ++k) f.read(m.om_map(k, j), "the frequencies");
  f.next_item();
  m.l_nx(j) = h.n[0] - 1;
  m.l_ny(j) = h.n[1] - 1;
  m.l_nz(j) = h.n[2] - 1;
  m.l_k(j) = h.nk;
  m.lxmin(j) = h.origin[0];
  m.ldx(j) = h.step[0];
  m.lymin(j) = h.origin[1];
  m.ldy(j) = h.step[1];
  m.lzmin(j) = h.origin[2];
  m.ldz(j) = h.step[2];
  for (int k = 1; k <= m.l_k(j); ++k)
    for (int iz = 0; iz <= m.l_nz(j); ++iz)
      for (int iy = 0; iy <= m.l_ny(j); ++iy) {
        const std::string where = fortio::format("(' of component ',I0,', z plane ',I0,', y line ',I0)", k, iz, iy);
        for (int ix = 0; ix <= m.l_nx(j); ++ix) f.read(m.las_fldr(ix, iy, iz, k, j), "the real parts" + where);
        f.next_item();
        for (int ix = 0; ix <= m.l_nx(j); ++ix) f.read(m.las_fldi(ix, iy, iz, k, j), "the imaginary parts" + where);
        f.next_item();
      }
  for (int k = 1; k <= m.l_k(j); ++k) {
    m.k_map(k, j) = m.om_map(k, j) / c_light;
    m.om_map(k, j) = m.om_map(k, j) * 1e-9;
  }
  const double length = m.l_nz(j) * m.ldz(j);
  say("(5X,A,A)", "file name                          ", first(l.l_type(n), 80));
  value_line("map starts at                    ", m.lzmin(j), " m");
  value_line("map ends at                      ", m.lzmin(j) + length, " m");
  say("(5X,A,I5,/)", "number of frequency components     ", m.l_k(j));
  m.lzmin(j) = m.lzmin(j) + l.l_f(n);
  l.l_z1(n) = std::max(m.lzmin(j), l.l_z1(n));
  const double e = m.lzmin(j) + length;
  if (l.l_z1(n) > l.l_z2(n) || l.l_z2(n) > e) l.l_z2(n) = e;
  value_line("longitudinal shift:              ", l.l_f(n), " m");
  value_line("calculation interval from:       ", l.l_z1(n), " m");
  value_line("to:                              ", l.l_z2(n), " m");
}

// The peak field, power, energy and vector potential of a pulsed laser from
// the one quantity the deck gives (the first not 0 of L_E0, L_EPEAK, L_A0,
// L_POW); g is the peak-field factor of the model.
void pulsed_amplitude(int n, double g, double m, double k, double omega) {
  Laser& l = laser;
  if (l.l_tau(n) == 0) stop_with("Error: No laser pulse length specified", "Program stops");
  const double sigma2 = l.l_sig0(n) * l.l_sig0(n);
  const double ksi0 = l.l_tau(n) * omega / 1.6574543714523315;
  const double half = l.l_typ(n) == 1 ? 0.5 : 1.0;
  l.l_ksi0(n) = ksi0;
  double e0 = l.l_e0(n), pw = l.l_pow(n), a0 = l.l_a0(n), ep = l.l_epeak(n);
  if (e0 != 0 || (ep == 0 && a0 == 0 && pw == 0)) {
    pw = e0 * omega / (2 * ksi0);
    ep = g * std::sqrt(impedance_over_pi * pw / sigma2);
    a0 = ep / (m * k);
  } else if (ep != 0) {
    a0 = ep / (m * k);
    pw = ep * ep * sigma2 / impedance_over_pi * half;
    e0 = 2 * pw * ksi0 / omega;
  } else if (a0 != 0) {
    ep = m * a0 * k;
    pw = ep * ep * sigma2 / impedance_over_pi * half;
    e0 = 2 * pw * ksi0 / omega;
  } else {
    e0 = 2 * pw * ksi0 / omega;
    ep = g * std::sqrt(impedance_over_pi * pw / sigma2);
    a0 = ep / (m * k);
  }
  l.e0_set(n) = e0;
  l.pow_set(n) = pw;
  l.a0_set(n) = a0;
  l.epeak_set(n) = ep;
}

void polarisation(int n) {
  Laser& l = laser;
  if (std::abs(l.l_delta(n)) > 1) stop_with("ERROR in specification of laser beam polarization", "Program stops");
  l.l_sdelta(n) = srt(1 - l.l_delta(n) * l.l_delta(n), "Laser 1");
}

// Field of laser i in its beam frame at (xb, yb, zb), lab z for the window;
// false when the point is off a map laser's map.
bool beam_field(int i, double xb, double yb, double zb, double z, double t, double f[6]) {
  const Laser& l = laser;
  const int typ = l.l_typ(i);
  if (typ == 3) {
    const LaserMap& m = laser_map;
    const int j = l.l_map_no(i);
    const double zeta = zb - l.l_f(i), tau = t + l.l_t0(i);
    const double X = xb - m.lxmin(j), Y = yb - m.lymin(j), Zr = zb - m.lzmin(j);
    const double fx = X / m.ldx(j), fy = Y / m.ldy(j), fz = Zr / m.ldz(j);
    if (X < 0 || Y < 0 || Zr < 0 || fx >= m.l_nx(j) || fy >= m.l_ny(j) || fz >= m.l_nz(j)) return false;
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy), iz = static_cast<int>(fz);
    const double px = fx - ix, py = fy - iy, pz = fz - iz;
    const double w[8] = {(1 - px) * (1 - py) * (1 - pz), px * (1 - py) * (1 - pz), (1 - px) * py * (1 - pz),
                         px * py * (1 - pz),             (1 - px) * (1 - py) * pz, px * (1 - py) * pz,
                         (1 - px) * py * pz,             px * py * pz};
    double s = 0;
    for (int k = 1; k <= m.l_k(j); ++k) {
      double re = 0, im = 0;
      for (int c = 0; c < 8; ++c) {
        const int a = ix + (c & 1), b = iy + ((c >> 1) & 1), d = iz + ((c >> 2) & 1);
        re += w[c] * m.las_fldr(a, b, d, k, j);
        im += w[c] * m.las_fldi(a, b, d, k, j);
      }
      const double phi = m.om_map(k, j) * tau - m.k_map(k, j) * zeta;
      s += re * std::cos(phi) + im * std::sin(phi);
    }
    double win = 1;
    const double p = Zr / (m.l_nz(j) * m.ldz(j));
    if (l.l_win(i) == 1)
      win = 0.4265907108783722 - 0.49656063318252563 * std::cos(two_pi * p) +
            0.07684867084026337 * std::cos(4 * pi * p);
    else if (l.l_win(i) == 2)
      win = tukey(l.l_talpha(i), p);
    f[0] = win * s;
    f[1] = f[2] = f[3] = f[5] = 0;
    f[4] = f[0];
    return true;
  }
  // The Gaussian beams.
  const double zeta = zb - l.l_f(i), u = zeta / l.l_zr(i);
  const double r2 = xb * xb + yb * yb;
  const double w2 = (1 + u * u) * l.l_w0sq(i);
  const double w = srt(w2, "Laser 2");
  const double G = std::exp(-r2 / w2);
  const double tau = t + l.l_t0(i);
  const double psi = l.l_omega(i) * tau - l.l_kwave(i) * zeta;
  const double gouy = std::atan(u), kappa = u * r2 / w2;
  const double delta = l.l_delta(i), s = l.l_sdelta(i), e0 = l.epeak_set(i);
  if (typ == 0) {
    double win = 1;
    if (l.l_win(i) != 0) {
      const double p = (z - l.l_w1(i)) / (l.l_w2(i) - l.l_w1(i));
      if (p < 0 || p > 1)
        win = 0;
      else if (l.l_win(i) == 1)
        win = 0.41999998688697815 - 0.5 * std::cos(two_pi * p) + 0.07999999821186066 * std::cos(4 * pi * p);
      else
        win = tukey(l.l_talpha(i), p);
    }
    const double A = e0 * l.l_w0(i) / w * G * win;
    const double phi = l.l_phi(i) + gouy + psi - kappa;
    f[0] = A * delta * std::cos(phi);
    f[1] = -A * s * std::sin(phi);
    f[2] = 0;
    f[3] = -f[1];
    f[4] = f[0];
    f[5] = 0;
  } else if (typ == 2) {
    const double A = e0 / std::cosh(psi / l.l_ksi0(i)) * l.l_w0(i) / w * G;
    const double phi = l.l_phi(i) + gouy + psi - kappa;
    const double D = l.l_w0sq(i) / (l.l_zr(i) * w2);
    const double sp = std::sin(phi), cp = std::cos(phi);
    f[0] = A * delta * cp;
    f[1] = -A * s * sp;
    f[2] = -A * D * ((delta * xb - s * u * yb) * sp + (delta * u * xb + s * yb) * cp);
    f[3] = -f[1];
    f[4] = f[0];
    f[5] = -A * D * ((delta * yb + s * u * xb) * sp + (delta * u * yb - s * xb) * cp);
  } else {
    const double A = e0 / std::cosh(psi / l.l_ksi0(i)) * l.l_w0(i) / w2 * G;
    const double phi = l.l_phi(i) + 2 * gouy + psi - kappa;
    const double cp = std::cos(phi);
    f[0] = A * xb * cp;
    f[1] = A * yb * cp;
    f[2] = A * (l.l_w0sq(i) / l.l_zr(i)) * ((1 - r2 / w2) * std::sin(phi) - (u * r2 / w2) * cp);
    f[3] = -f[1];
    f[4] = f[0];
    f[5] = 0;
  }
  return true;
}

// Turns a field vector of laser i's beam frame back into the lab frame.
void to_lab(int i, double& fx, double& fy, double& fz) {
  const Laser& l = laser;
  const double f1x = l.l_cosz(i) * fx + l.l_msinz(i) * fy;
  const double f1y = l.l_cosz(i) * fy - l.l_msinz(i) * fx;
  const double f2y = l.l_cosy(i) * f1y - l.l_msiny(i) * fz;
  const double f1z = l.l_cosy(i) * fz + l.l_msiny(i) * f1y;
  fx = l.l_cosx(i) * f1x - l.l_msinx(i) * f1z;
  fz = l.l_cosx(i) * f1z + l.l_msinx(i) * f1x;
  fy = f2y;
}

}  // namespace

void get_map_size(const std::string& name, int& nx, int& ny, int& nz, int& nl) {
  nx = ny = nz = nl = 0;
  MapFile f(name, true);
  if (const std::string why = fortio::open_fault(name, f.is_open()); !why.empty())
    stop_with("File " + first(name, 80) + " " + why, "Program stops");
  const MapHeader h = read_header(f);
  double omega = 0;
  for (int k = 1; k <= h.nk; ++k) f.read(omega, "the frequencies");
  nx = h.n[0];
  ny = h.n[1];
  nz = h.n[2];
  nl = h.nk;
}

void setup_laser(int& n) { map_setup(n); }

void readl(int& n) {
  Laser& l = laser;
  const double m = konstanten.table(1, 1);  // rest energy of the electron [eV]
  // 1. Rotation of the beam frame.
  l.l_rot(n) = l.l_xrot(n) != 0 || l.l_yrot(n) != 0 || l.l_zrot(n) != 0;
  if (l.l_rot(n)) {
    l.l_cosx(n) = std::cos(l.l_xrot(n));
    l.l_msinx(n) = -std::sin(l.l_xrot(n));
    l.l_cosy(n) = std::cos(l.l_yrot(n));
    l.l_msiny(n) = -std::sin(l.l_yrot(n));
    l.l_cosz(n) = std::cos(l.l_zrot(n));
    l.l_msinz(n) = -std::sin(l.l_zrot(n));
  }
  // 2. Waist.
  if (l.l_sig0(n) == 0) l.l_sig0(n) = l.l_w0(n) / 2;
  if (l.l_w0(n) == 0) l.l_w0(n) = 2 * l.l_sig0(n);
  l.l_w0sq(n) = l.l_w0(n) * l.l_w0(n);
  const bool gaussian = l.l_typ(n) != 3;
  if (gaussian && l.l_lam(n) == 0)
    stop_with(fortio::format("('Error: laser ',I0,' has no wavelength (L_LAM = 0)')", n), "Program stops");
  if (gaussian && l.l_w0(n) == 0)
    stop_with(fortio::format("('Error: laser ',I0,' has no beam size (L_SIG0 and L_W0 are 0)')", n), "Program stops");
  // 3. Wave quantities (a map laser carries its own frequencies).
  const double k = l.l_lam(n) != 0 ? two_pi / l.l_lam(n) : 0.0;
  l.l_kwave(n) = k;
  l.l_omega(n) = c_light * k;
  l.l_zr(n) = 2 * k * l.l_sig0(n) * l.l_sig0(n);
  l.l_t0(n) = (l.l_zstart(n) - l.l_f(n)) / c_light_ns + l.l_tstart(n);
  const double omega = l.l_omega(n);
  // 4. Model and amplitude.
  auto pulsed_block = [&] {
    value_line("Rayleigh length               ZR =  ", l.l_zr(n), " m");
    value_line("Pulse power                  Pow = ", l.pow_set(n), " W");
    value_line("Pulse energy                  E0 = ", l.e0_set(n), " J");
    value_line("peak field                 Epeak = ", l.epeak_set(n) * 1e-6, " MV/m");
    say("(5X,A,1P,G12.4)", "norm. vector potential        a0 = ", l.a0_set(n));
    say("(5X,A,1P,G12.4,/)", "Ksi nought                       = ", l.l_ksi0(n));
  };
  switch (l.l_typ(n)) {
    case 0: {
      say("(5X,A,/)", "CW gaussian laser");
      polarisation(n);
      l.e0_set(n) = l.l_e0(n);
      l.pow_set(n) = l.l_pow(n);
      if (l.l_epeak(n) != 0) {
        l.epeak_set(n) = l.l_epeak(n);
        l.a0_set(n) = l.l_epeak(n) / (m * k);
      } else if (l.l_a0(n) != 0) {
        l.a0_set(n) = l.l_a0(n);
        l.epeak_set(n) = m * l.l_a0(n) * k;
      } else {
        stop_with("ERROR: Electic field amplitude or vector potential of the laser must be specified", "Program stops");
      }
      value_line("Rayleigh length               ZR =  ", l.l_zr(n), " m");
      value_line("peak field                 Epeak = ", l.epeak_set(n) * 1e-6, " MV/m");
      say("(5X,A,1P,G12.4,/)", "norm. vector potential        a0 = ", l.a0_set(n));
      break;
    }
    case 1:
      say("(5X,A,/)", "Gaussian laser with radial polarization");
      pulsed_amplitude(n, 1.4142135381698608, m, k, omega);
      pulsed_block();
      break;
    case 2:
      say("(5X,A,/)", "Gaussian laser with linear polarization");
      polarisation(n);
      pulsed_amplitude(n, 1.0, m, k, omega);
      pulsed_block();
      break;
    default:
      say("(5X,A,/)", "laser field from map");
      if (l.l_win(n) == 1) say("(5X,A,/)", "with Blackman window");
      if (l.l_win(n) == 2) say("(5X,A,1P,G12.4)", "with Turkey window, alpha =", l.l_alpha(n));
      map_setup(n);
      break;
  }
  // 5. Overlaps with the earlier lasers (touching ends count).
  for (int j = 1; j < n; ++j) {
    auto within = [](double v, double a, double b) { return a <= v && v <= b; };
    if (within(l.l_z1(j), l.l_z1(n), l.l_z2(n)) || within(l.l_z2(j), l.l_z1(n), l.l_z2(n)) ||
        within(l.l_z1(n), l.l_z1(j), l.l_z2(j)) || within(l.l_z2(n), l.l_z1(j), l.l_z2(j))) {
      say("(5X,'laser beams number:',I3,' and ',I3,' overlap')", j, n);
      l_overlap.l_overlap(j) = true;
    }
  }
  // 6. The field routine takes the frequency in rad/ns.
  l.l_omega(n) = l.l_omega(n) * 1e-9;
}

namespace {

// The field f of laser i at the lab point (x, y, z), whose lab z lies in its
// range, turned back into the lab frame; false when the point is off a map
// laser's map.
bool laser_at(int i, double x, double y, double z, double t, double f[6]) {
  const Laser& l = laser;
  const double xp = x - l.l_xoff(i), yp = y - l.l_yoff(i);
  double xb = xp, yb = yp, zb = z;
  if (l.l_rot(i)) {
    const double zc = (l.l_z1(i) + l.l_z2(i)) / 2, dz = z - zc;
    const double a = l.l_cosx(i) * dz - l.l_msinx(i) * xp;
    const double b = l.l_msinx(i) * dz + l.l_cosx(i) * xp;
    const double y1 = l.l_cosy(i) * yp + l.l_msiny(i) * a;
    zb = l.l_cosy(i) * a - l.l_msiny(i) * yp + zc;
    xb = l.l_cosz(i) * b - l.l_msinz(i) * y1;
    yb = l.l_msinz(i) * b + l.l_cosz(i) * y1;
  }
  const bool on = beam_field(i, xb, yb, zb, z, t, f);
  if (on && l.l_rot(i)) {
    to_lab(i, f[0], f[1], f[2]);
    to_lab(i, f[3], f[4], f[5]);
  }
  return on;
}

}  // namespace

void getl(double x, double y, double z, double& ex, double& ey, double& ez, double& bx, double& by, double& bz,
          double t, int& il) {
  const Laser& l = laser;
  il = 0;
  bool summing = false;
  double sum[6] = {0, 0, 0, 0, 0, 0};
  int last = 0;
  for (int i = 1; i <= l.n_laser; ++i) {
    // The range test takes the lab z, so a tilted laser ends at the same z
    // for every transverse position.
    if (!(l.l_z1(i) <= z && z <= l.l_z2(i))) continue;
    if (l_overlap.l_overlap(i)) summing = true;
    double f[6];
    const bool on = laser_at(i, x, y, z, t, f);
    if (!summing) {
      // One laser holds the point; a map that does not reach it gives no
      // field and no laser number.
      if (!on) f[0] = f[1] = f[2] = f[3] = f[4] = f[5] = 0;
      ex = f[0], ey = f[1], ez = f[2], bx = f[3], by = f[4], bz = f[5];
      il = on ? i : 0;
      return;
    }
    // Overlapping lasers add; a map laser that does not hold the point adds
    // nothing and the others still count.
    if (on) {
      for (int c = 0; c < 6; ++c) sum[c] += f[c];
      last = i;
    }
  }
  if (summing) {
    ex = sum[0], ey = sum[1], ez = sum[2], bx = sum[3], by = sum[4], bz = sum[5];
    il = last;
  }
}

void getl_lanes(int n, const double* x, const double* y, const double* z, double t, double* ex, double* ey,
                double* ez, double* bx, double* by, double* bz, int* j) {
  constexpr int B = block_lanes;
  const Laser& l = laser;
  double* const out[6] = {ex, ey, ez, bx, by, bz};
  // Per point: its field given, summing, the sums and the last laser added.
  bool done[B] = {}, summing[B] = {};
  double sum[6][B] = {};
  int last[B] = {};
  for (int a = 0; a < n; ++a) j[a] = 0;
  for (int i = 1; i <= l.n_laser; ++i) {
    const double z1 = l.l_z1(i), z2 = l.l_z2(i);
    const bool overlap = l_overlap.l_overlap(i);
    for (int a = 0; a < n; ++a) {
      if (done[a] || !(z1 <= z[a] && z[a] <= z2)) continue;
      summing[a] = summing[a] || overlap;
      double f[6];
      const bool on = laser_at(i, x[a], y[a], z[a], t, f);
      if (!summing[a]) {
        for (int c = 0; c < 6; ++c) out[c][a] = on ? f[c] : 0.0;
        j[a] = on ? i : 0;
        done[a] = true;
      } else if (on) {
        for (int c = 0; c < 6; ++c) sum[c][a] += f[c];
        last[a] = i;
      }
    }
  }
  for (int a = 0; a < n; ++a)
    if (!done[a] && summing[a]) {
      for (int c = 0; c < 6; ++c) out[c][a] = sum[c][a];
      j[a] = last[a];
    }
}

void laser_field(double& x, double& y, double& z, double& ex, double& ey, double& ez, double& bx, double& by,
                 double& bz, double t, int& il) {
  const LaserMap& m = laser_map;
  const int j = laser.l_map_no(il);
  double f[6];
  const bool on = beam_field(il, x, y, z, z, t, f);
  x -= m.lxmin(j);
  y -= m.lymin(j);
  z -= m.lzmin(j);
  if (!on) {
    f[0] = f[1] = f[2] = f[3] = f[4] = f[5] = 0;
    il = 0;
  }
  ex = f[0], ey = f[1], ez = f[2], bx = f[3], by = f[4], bz = f[5];
}

}  // namespace vorix
