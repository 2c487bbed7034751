// The curved cathode: one ring charge behind each point of the cathode
// contour, chosen at every ring-grid computation so that the contour stays an
// equipotential of the corrected field (no field along the contour at its
// points; on the axis the curvature condition Ez / R_ZERO + dEr/dr = 0).
// Lengths in m, charges in nC, fields in V/m; contour z values are absolute,
// the ring grid's are relative to the bunch mean z.
#include "vorix/spch/curved_cathode.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fortio/files.h"
#include "fortio/list_input.h"
#include "fortio/number.h"
#include "vorix/core/contrl.h"
#include "vorix/core/curve_cath.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/names.h"
#include "vorix/core/numutil.h"
#include "vorix/core/spch.h"
#include "vorix/core/stop.h"
#include "vorix/core/store.h"
#include "vorix/parallel/screen.h"
#include "vorix/spch/ring_green.h"
#include "vorix/spch/ring_integrals.h"
#include "vorix/spch/space_charge.h"

namespace vorix {

namespace {

// 1e-9 / (2 pi eps0) [V m / nC], the on-axis condition's factor, and that
// value over pi, which turns the unscaled ring fields into V/m per nC.
constexpr double axis_const = 17.975103565261936;
constexpr double field_const = 5.72165317;


[[noreturn]] void contour_error(const std::string& name, int record, const std::string& reason) {
  say("(/,'Error while reading file: ',A20,/,10X,'File ',A,', record ',I0,': ',A,/,10X,'Program stops',/)", name,
      name, record, reason);
  exit_prog();
}

// The contour records into cath_con, each direction scaled to unit length.
// Blank records hold no point (the record count skips them too); a record
// with fewer than four numbers, a value that is not a number or a direction
// of zero length stops, naming the file and the record.
void read_contour(const std::string& name, int n) {
  CurveCath& c = curve_cath;
  std::FILE* in = std::fopen(name.c_str(), "r");
  if (const std::string why = fortio::open_fault(name, in != nullptr); !why.empty()) {
    if (in) std::fclose(in);
    say("(/,10X,'File ',A,/,10X,'Program stops',/)", why);
    exit_prog();
  }
  std::string line;
  int record = 0;
  for (int i = 1; i <= n; ++i) {
    fortio::LineStatus got;
    do {
      got = fortio::read_line(in, line);
      if (got != fortio::LineStatus::end) ++record;
    } while (got == fortio::LineStatus::ok && line.find_first_not_of(" \t\r\f\v") == std::string::npos);
    std::string reason;
    if (got == fortio::LineStatus::end) reason = "the file ends before its last point";
    else if (got == fortio::LineStatus::too_long) reason = fortio::too_long_text();
    else if (got == fortio::LineStatus::error) reason = "the line cannot be read";
    double v[4] = {0, 0, 0, 0};
    if (reason.empty()) {
      try {
        fortio::ListReader r(line);
        for (int k = 0; k < 4 && reason.empty(); ++k) {
          std::string token;
          bool null = false;
          if (!r.next(token, null) || null)
            reason = "a point needs four numbers: z, r and the two components of the direction";
          else if (!fortio::parse_real(token, v[k]))
            reason = "'" + token + "' is not a number";
        }
      } catch (const fortio::ReadError& e) {
        reason = e.what();
      }
    }
    if (reason.empty()) {
      const double s = srt(v[2] * v[2] + v[3] * v[3], "CC 0");
      if (!(s > 0) || !std::isfinite(s)) reason = "the direction of the contour has no length";
      else v[2] /= s, v[3] /= s;
    }
    if (!reason.empty()) {
      std::fclose(in);
      contour_error(name, record, reason);
    }
    for (int k = 0; k < 4; ++k) c.cath_con(k + 1, i) = v[k];
  }
  std::fclose(in);
}

// The ring of each contour point, behind the surface: on the axis 0.6 times
// the distance to the second point behind the apex; a middle point 0.3 times
// the sum of its distances to its neighbours along the normal to its
// direction (straight back on its own radius when both neighbours share its
// z); the last point 0.6 times the distance to its neighbour.  Rings at a
// negative radius are moved to the axis.
void place_rings(int n) {
  CurveCath& c = curve_cath;
  auto z = [&](int i) { return c.cath_con(1, i); };
  auto r = [&](int i) { return c.cath_con(2, i); };
  auto tz = [&](int i) { return c.cath_con(3, i); };
  auto tr = [&](int i) { return c.cath_con(4, i); };
  const double d1 = srt((z(2) - z(1)) * (z(2) - z(1)) + r(2) * r(2), "CC 1");
  c.zc(1) = z(1) - 0.6 * d1;
  c.rc(1) = 0;
  for (int i = 2; i <= n - 1; ++i) {
    const double dp = srt((z(i + 1) - z(i)) * (z(i + 1) - z(i)) + (r(i + 1) - r(i)) * (r(i + 1) - r(i)), "CC 2");
    const double dm = srt((z(i - 1) - z(i)) * (z(i - 1) - z(i)) + (r(i - 1) - r(i)) * (r(i - 1) - r(i)), "CC 3");
    const double a = 0.3 * (dp + dm);
    if (tr(i) != 0 && z(i + 1) - z(i) == 0 && z(i - 1) - z(i) == 0) {
      c.zc(i) = z(i) - a;
      c.rc(i) = r(i);
    } else {
      const double s = tr(i) < 0 ? -1.0 : 1.0;
      c.zc(i) = z(i) - a * tr(i);
      c.rc(i) = r(i) + a * s * tz(i);
    }
  }
  const double a = 0.6 * std::sqrt((z(n - 1) - z(n)) * (z(n - 1) - z(n)) + (r(n - 1) - r(n)) * (r(n - 1) - r(n)));
  const double s = r(n) < 0 ? -1.0 : 1.0;
  c.zc(n) = z(n) - a * tr(n);
  c.rc(n) = r(n) + a * s * tz(n);
  for (int i = 1; i <= n; ++i)
    if (c.rc(i) < 0) c.rc(i) = 0;
}

// Influence of ring X carrying 1 nC: the field along the contour direction
// at point V (rows 2 to n), and the curvature condition at the apex (row 1).
void influence_matrix(int n) {
  CurveCath& c = curve_cath;
  auto& A = c.matrix_a;
  for (int v = 2; v <= n; ++v)
    for (int x = 1; x <= n; ++x) {
      double er, ez;
      greensfct(c.rc(x), c.zc(x), c.cath_con(2, v), c.cath_con(1, v), er, ez);
      A(v, x) = field_const * (er * c.cath_con(4, v) + ez * c.cath_con(3, v));
    }
  for (int x = 1; x <= n; ++x) {
    const double dz = c.cath_con(1, 1) - c.zc(x), rc = c.rc(x);
    const double rho = std::sqrt(dz * dz + rc * rc);
    A(1, x) = axis_const * ((dz * dz - rc * rc / 2) / (2 * std::pow(rho, 5)) + dz / (2 * rho * rho * rho * grid.r_zero));
  }
}

[[noreturn]] void singular() {
  say_list("Error in matrix inversion");
  say_list("singular matrix");
  exit_prog();
}

}  // namespace

void invert_a(fortio::Array<double, 2>& a, int n) {
  std::vector<int> used(n + 1, 0), row_of(n + 1, 0), col_of(n + 1, 0);
  for (int step = 1; step <= n; ++step) {
    // Full pivoting: the largest remaining element, the last one scanned
    // among equals.
    double big = 0;
    int irow = 0, icol = 0;
    for (int j = 1; j <= n; ++j) {
      if (used[j] == 1) continue;
      for (int k = 1; k <= n; ++k) {
        if (used[k] != 0) continue;
        if (std::abs(a(j, k)) >= big) {
          big = std::abs(a(j, k));
          irow = j;
          icol = k;
        }
      }
    }
    if (icol == 0) singular();  // no element that is a number
    used[icol] += 1;
    if (irow != icol)
      for (int l = 1; l <= n; ++l) std::swap(a(irow, l), a(icol, l));
    row_of[step] = irow;
    col_of[step] = icol;
    if (a(icol, icol) == 0) singular();
    const double p = 1 / a(icol, icol);
    a(icol, icol) = 1;
    for (int l = 1; l <= n; ++l) a(icol, l) *= p;
    for (int ll = 1; ll <= n; ++ll) {
      if (ll == icol) continue;
      const double f = a(ll, icol);
      a(ll, icol) = 0;
      for (int l = 1; l <= n; ++l) a(ll, l) -= a(icol, l) * f;
    }
  }
  for (int step = n; step >= 1; --step)
    if (row_of[step] != col_of[step])
      for (int k = 1; k <= n; ++k) std::swap(a(k, row_of[step]), a(k, col_of[step]));
}

void ini_curvcath() {
  CurveCath& c = curve_cath;
  const std::string name = trimmed(grid.cathode_contour);
  const int n = c.np_caco;
  say("(5X,'Reading cathode contour data from:   ',A20)", name);
  if (n < 2) {
    say("(/,10X,'File ',A,' holds ',I0,' contour point(s); the curved cathode needs at least 2',/,10X,"
        "'Program stops',/)",
        name, n);
    exit_prog();
  }
  read_contour(name, n);
  place_rings(n);
  influence_matrix(n);
  invert_a(c.matrix_a, n);
}

namespace {

// The field [V/m] of the bunch's charged cells at (rp, zp), zp relative to
// the bunch mean, summed cell by cell.
void cell_field(double rp, double zp, double& erp, double& ezp) {
  const Spch& s = spch;
  erp = ezp = 0;
  for (int iz = 1; iz <= grid.nlong; ++iz)
    for (int ir = 1; ir <= grid.nrad; ++ir) {
      if (s.s_charge(ir, iz) == 0) continue;
      double erd, ezd;
      int_ring(s.r_bin(ir), s.r_bin(ir + 1), s.z_bin(iz), s.z_bin(iz + 1), rp, zp, erd, ezd);
      const double q = field_const * s.s_charge(ir, iz);
      ezp += q * ezd;
      erp += q * erd;
    }
}

}  // namespace

void correct_cathode() {
  CurveCath& c = curve_cath;
  Spch& s = spch;
  const int n = c.np_caco, nrad = grid.nrad, nlong = grid.nlong;
  const double zm = emitt.zmean(0);
  // While the bunch starts from the cathode, the node columns behind its
  // tail hold no field of the bunch but the cathode plane's share of it: the
  // contour points and those columns then take the field of the charged cells
  // summed directly, so that the rings see, and are added to, the whole
  // field of the bunch, as after the emission.
  const bool start = contrl.l_cathode_start && !contrl.lmirror;
  // 1. The bunch field at the contour points: interpolated inside the ring
  // grid, summed over the charged cells outside it.
  {
    FieldProbe probe;
    for (int v = 1; v <= n; ++v) {
      const double rp = v == 1 ? s.r_binc(1, 1) : c.cath_con(2, v);
      const double zp = c.cath_con(1, v) - zm;
      double erp = 0, ezp = 0;
      if (!start && s.z_binc(1, -1) < zp && zp < s.z_binc(1, nlong + 2) && rp < s.r_binc(1, nrad + 1)) {
        double efi, br, bfi, bz;
        getsp_ch(zp, rp, erp, efi, ezp, br, bfi, bz);
      } else {
        cell_field(rp, zp, erp, ezp);
      }
      c.ec(v) = v == 1 ? -(ezp / grid.r_zero + erp / rp) : -(ezp * c.cath_con(3, v) + erp * c.cath_con(4, v));
    }
  }
  // 2. The ring charges.
  for (int k = 1; k <= n; ++k) {
    double q = 0;
    for (int j = 1; j <= n; ++j) q += c.matrix_a(k, j) * c.ec(j);
    c.qc(k) = q;
  }
  // 3. Their field on every node of the ring grid.
  for (int iz = -2; iz <= nlong + 3; ++iz) {
    const double z = s.z_binc(1, iz);
    for (int ir = 1; ir <= nrad + 2; ++ir) {
      const double r = s.r_binc(1, ir);
      double er = s.er(ir, iz), ez = s.ez(ir, iz);
      if (start && iz <= 0) cell_field(r, z, er, ez);
      for (int x = 1; x <= n; ++x) {
        double gr, gz;
        greensfct(c.rc(x), c.zc(x) - zm, r, z, gr, gz);
        ez += field_const * c.qc(x) * gz;
        er += field_const * c.qc(x) * gr;
      }
      s.er(ir, iz) = er;
      s.ez(ir, iz) = ez;
    }
  }
}

}  // namespace vorix
