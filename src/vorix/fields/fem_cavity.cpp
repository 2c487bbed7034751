// Cavities whose field comes from a two-dimensional finite-element
// eigenmode solver: the size probe of the solver output, the set-up that
// finds the cathode and scales the mode to "MAXE", and the field at a
// particle, a rotationally symmetric standing wave (Er, Ez, B_phi).
#include "vorix/core/constants.h"
#include "vorix/fields/fem_cavity.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "fortio/files.h"
#include "fortio/unformatted.h"
#include "vorix/core/cavity.h"
#include "vorix/core/femcavity.h"
#include "vorix/core/input.h"
#include "vorix/core/numutil.h"
#include "vorix/core/stop.h"
#include "vorix/core/zdump.h"
#include "vorix/fem/field.h"
#include "vorix/fem/reader.h"
#include "vorix/fem/solver_files.h"
#include "vorix/parallel/screen.h"

namespace vorix {
namespace {

[[noreturn]] void binary_error(const std::string& name) {
  say("(/,10X,'Error in binary file: ',A60,/,10X,'Program stops',/)", name);
  exit_prog();
}

// Largest element count a solver file may ask for: the fit tables hold ten
// doubles per element and field.
constexpr int max_elements = 10000000;

}  // namespace

void get_fem_size(const std::string& name_in, int& ntri, int& ncur, int& nmet) {
  const std::string name = name_in.substr(0, 60);
  const std::string file = "FEMOUT." + fem_suffix(name_in);
  const auto not_found = [&] {
    say("(/,10X,A,/,10X,'File ',A,/,10X,'Program stops',/)", file, fortio::open_fault(file, false));
    exit_prog();
  };
  {
    std::ifstream in(file);
    if (!in || !fortio::input_fault(file).empty()) not_found();
    // The solver's printed output carries "***" in its first record.
    std::string first;
    if (std::getline(in, first) && first.size() > 1 && first.substr(1, 130).find("***") != std::string::npos) {
      ntri = 10000;
      ncur = 1000;
      nmet = 1000;
      return;
    }
  }
  fortio::UnformattedReader r;
  if (!r.open(file)) not_found();
  using S = fortio::UnformattedReader::Status;
  int head[2] = {0, 0};
  S s = r.read(head[0], head[1]);
  if (s == S::end || s == S::truncated) binary_error(name);
  if (s != S::ok) {
    say("(/,10X,'Error while reading file: ',A60,/,10X,'Program stops',/)", name);
    exit_prog();
  }
  int a = 0, b = 0, c = 0;
  if (r.read(a, b, c) != S::ok) binary_error(name);
  for (int n : {a, b, c})
    if (n < 0 || n > max_elements) binary_error(name);
  ntri = a;
  ncur = b;
  nmet = c;
}

void fem_cathode(int jf, double& zc) {
  const FemCavity& fc = fem_cavity;
  double z = fc.fem_zmin(jf), er, ez, bphi;
  bool inside = false;
  for (;;) {
    fem_field_rz(0, z, er, ez, bphi, jf, inside);
    if (inside) break;
    z += 9.999999974752427e-07;  // 1e-6 m in single precision
    if (z > fc.fem_zmax(jf)) {
      say("(/,10X,'Finite-element field ',I0,': no point of the axis lies in the mesh',/,10X,'Program stops',/)",
          jf);
      exit_prog();
    }
  }
  zc = z;
}

void setup_fem(int ic) {
  Cavity& c = cavity;
  const FemCavity& fc = fem_cavity;
  Femcavity& fm = femcavity;
  const int jf = c.fem_index(ic);
  std::string num = fem_suffix(c.file_efield(ic));
  double freq = 0;
  read_fem(num, c.mode(ic), jf, freq);
  c.nue(ic) = freq * 0.001;
  c.omega(ic) = c.nue(ic) * two_pi;
  say("(5X,'Mode Frequency                 f = ',1P,G12.4,' GHz')", c.nue(ic));

  c.field_table(1, 1, ic) = c.c_pos(ic) + fc.fem_zmin(jf);
  c.field_table(2, 1, ic) = c.c_pos(ic) + fc.fem_zmax(jf);
  c.l_static_e(ic) = false;
  c.n_points(ic) = 2;
  say("(5X,'Cavity extends from            z = ',1P,G12.4,' m',/,"
      "5X,'         to                    z = ',1P,G12.4,' m',/,"
      "5X,'maximum Radius is              r = ',1P,G12.4,' m')",
      c.field_table(1, 1, ic), c.field_table(2, 1, ic), fc.fem_rmax(jf));

  // The bunch starts at the cathode surface, the first point of the axis
  // inside the mesh.
  double zc = 0;
  fem_cathode(jf, zc);
  zdump.z_cathode = input.zoff = zc + c.c_pos(ic);
  say("(5X,'Cathode is at                  z  = ',1P,G12.4,' m')", zc + c.c_pos(ic));

  // On-axis scan: 100 points per RF period of a transit at c, at least one
  // interval.
  const double len = fc.fem_zmax(jf) - fc.fem_zmin(jf);
  const int m = std::max(1, static_cast<int>(std::lround(c.nue(ic) * 100 * std::abs(len) / c_light_ns)));
  const double h = std::abs(len / m);
  double e_max = 0, z_max = 0, sum = 0;
  for (int j = 0; j <= m; ++j) {
    const double z = fc.fem_zmin(jf) + j * h;
    double er, ez, bphi;
    bool inside;
    fem_field_rz(0, z, er, ez, bphi, jf, inside);
    if (j == 0 || std::abs(ez) > std::abs(e_max)) {
      e_max = ez;
      z_max = z;
    }
    sum += std::abs(ez) * h * c.time_factor(ic);
  }

  double s = c.amp_factor(ic);
  if (!c.c_noscale(ic)) {
    if (e_max == 0) {
      say("(/,10X,A80,/,10X,'Error: cavity ',I0,': the field on the axis is 0, it cannot be scaled to MAXE',/,"
          "10X,'Program stops',/)",
          c.file_efield(ic), ic);
      exit_prog();
    }
    s *= c.maxe(ic) / e_max;
  }
  fm.fem_enorm(jf) = fm.fem_enorm(jf) / (s * 1e6);
  fm.fem_bnorm(jf) = s * 1e6 * 376.73031346;  // impedance of free space: H to c B
  const double g = (sum * std::abs(s * 1e6) / len) * 1e-6 / 1.4142099618911743;
  say("(5X,'maximum gradient                   ',1P,G12.4,' MV/m',/,"
      "5X,'at                                 ',1P,G12.4,' m',/,"
      "5X,'estimated average gradient         ',1P,G12.4,' MV/m',/,"
      "5X,'nominal phase                      ',1P,G12.4,' deg',/)",
      e_max * s, z_max, g, c.phi(ic) * 180 / pi);
}

void fem_field(double x, double y, double z, double& ex, double& ey, double& ez, double& bx, double& by,
               double& bz, double t, int ic) {
  const Cavity& c = cavity;
  const double r = srt(x * x + y * y, "FEM");
  double er, bphi;
  bool inside;
  fem_field_rz(r, z - c.c_pos(ic), er, ez, bphi, c.fem_index(ic), inside);
  const double psi = t * c.omega(ic) + c.phi(ic), f = c.time_factor(ic);
  const double sn = f * std::sin(psi), cs = f * std::cos(psi);
  ez *= sn;
  bz = 0;
  if (r > 0) {
    ex = er * sn * x / r;
    ey = er * sn * y / r;
    bx = -bphi * cs * y / r;
    by = bphi * cs * x / r;
  } else {
    ex = ey = bx = by = 0;
  }
}

}  // namespace vorix
