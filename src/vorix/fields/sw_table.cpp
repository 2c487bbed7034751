/*
 * Turns the two-column field file of a cavity into the scaled table and its expansion
 * coefficients. One driver runs the steps in a fixed order: reading, the check for enough rows,
 * smoothing, scaling with tilt, three derivatives, and the coefficients. The steps pass no arrays
 * to each other; they work in place on the cavity's columns of the shared field table and use one
 * shared scratch buffer, so two tables cannot be prepared at the same time. Input errors end the
 * run with a message instead of returning a status.
 */
#include "vorix/core/constants.h"
#include "vorix/fields/sw_table.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "fortio/files.h"
#include "fortio/list_input.h"
#include "vorix/core/cavity.h"
#include "vorix/core/names.h"
#include "vorix/core/stop.h"
#include "vorix/core/temp_file.h"
#include "vorix/parallel/screen.h"

namespace vorix {
namespace {


// Does not return, so the reading loop can rely on a valid record after each check.
[[noreturn]] void read_error(int ic, int record, const char* reason) {
  const std::string& name = cavity.file_efield(ic);
  say("(/,10X,'Error while reading file: ',A40,/,10X,'File ',A,', record ',I0,': ',A,/,10X,'Program stops',/)",
      name, trimmed(name), record, reason);
  exit_prog();
}

// Value at zm of the least-squares parabola through four points (m, d).
double parabola_at(const double* m, const double* d, double zm) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0, sxxx = 0, sxxy = 0, sxxxx = 0;
  for (int k = 0; k < 4; ++k) {
    const double x = m[k], y = d[k], x2 = x * x;
    sx += x;
    sy += y;
    sxx += x2;
    sxy += x * y;
    sxxx += x2 * x;
    sxxy += x2 * y;
    sxxxx += x2 * x2;
  }
  // Sums reduced by their means, which eliminates the constant term and leaves two equations for b
  // and cc. With x = 0, 1, 2, 3 and y = 0, 1, 4, 9: p = 15, q = 5, r = 15, u = v = 49, hence cc =
  // 1, b = 0 and a = 0. The abscissae must not all coincide, or q is 0.
  const double p = sxy - sx * sy / 4, q = sxx - sx * sx / 4, r = sxxx - sx * sxx / 4;
  const double u = sxxy - sxx * sy / 4, v = sxxxx - sxx * sxx / 4;
  const double cc = (u - p * r / q) / (v - r * r / q);
  const double b = (p - r * cc) / q;
  const double a = (sy - cc * sxx - b * sx) / 4;
  return a + b * zm + cc * zm * zm;
}

}  // namespace

int read_field_table(int ic) {
  Cavity& c = cavity;
  const std::string name = trimmed(c.file_efield(ic));
  std::ifstream in(name);
  if (const std::string why = fortio::open_fault(name, static_cast<bool>(in)); !why.empty()) {
    say("(/,10X,'File ',A80,' ',A,/,10X,'Program stops',/)", c.file_efield(ic), why);
    exit_prog();
  }
  // The scratch bound counts too, because the derivative step writes its buffer up to index n.
  const long capacity = std::min<long>(c.field_table.extent(1), temp_file.temp_buf.ubound(1));
  fortio::ListReader r(in);
  int n = 0, record = 0;
  try {
    for (;;) {
      double z = 0, e = 0;
      ++record;
      if (!r.read(z)) {
        if (r.ended_by_slash()) read_error(ic, record, "a slash ends the record");
        break;  // end of file
      }
      if (!r.read(e)) read_error(ic, record, "the field value is missing");
      r.new_read();
      z += c.c_pos(ic);
      // Strictly increasing z keeps every later division by an interval length away from zero.
      // Skipped records still count in the record number of a message.
      if (n > 0 && z == c.field_table(n, 1, ic)) continue;
      if (n > 0 && z < c.field_table(n, 1, ic)) read_error(ic, record, "z is below the z of the record before");
      // Tested before the row is stored, so an overlong file never writes past the table.
      if (++n > capacity) read_error(ic, record, "more records than the file held when it was sized");
      c.field_table(n, 1, ic) = z;
      c.field_table(n, 2, ic) = e;
    }
  } catch (const fortio::ReadError& err) {
    read_error(ic, record, err.what());
  }
  return n;
}

// C_SMOOTH passes: every interior value becomes the value at its z of the
// line through its two neighbours, all from the values before the pass.
void smooth_table(int ic, int n) {
  auto& t = cavity.field_table;
  auto& buf = temp_file.temp_buf;
  for (int pass = 1; pass <= cavity.c_smooth(ic); ++pass) {
    for (int k = 2; k <= n - 1; ++k) {
      const double z0 = t(k - 1, 1, ic), z1 = t(k, 1, ic), z2 = t(k + 1, 1, ic);
      const double e0 = t(k - 1, 2, ic), e2 = t(k + 1, 2, ic);
      // With z = 0, 1, 4 and neighbour values 2 and 10 the middle value becomes 2 + 8 * 1 / 4 = 4.
      buf(k) = e0 + (e2 - e0) * (z1 - z0) / (z2 - z0);
    }
    for (int k = 2; k <= n - 1; ++k) t(k, 2, ic) = buf(k);
  }
}

// Row of the value of largest magnitude in column 2; the first of equal
// magnitudes wins.
int peak_row(int ic, int n) {
  const auto& t = cavity.field_table;
  int best = 1;
  for (int k = 2; k <= n; ++k)
    if (std::abs(t(k, 2, ic)) > std::abs(t(best, 2, ic))) best = k;
  return best;
}

void table_derivative(int ic, int n, int from, int to) {
  auto& t = cavity.field_table;
  auto& buf = temp_file.temp_buf;
  // Slope k belongs to the interval from row k to row k + 1; slots 0 and n stay free for the
  // extrapolated slopes.
  for (int k = 1; k <= n - 1; ++k)
    buf(k) = (t(k + 1, from, ic) - t(k, from, ic)) / (t(k + 1, 1, ic) - t(k, 1, ic));
  double m[4], d[4];
  for (int k = 0; k < 4; ++k) {
    m[k] = (t(k + 1, 1, ic) + t(k + 2, 1, ic)) / 2;
    d[k] = buf(k + 1);
  }
  buf(0) = parabola_at(m, d, t(1, 1, ic) - (t(2, 1, ic) - t(1, 1, ic)) / 2);
  for (int k = 0; k < 4; ++k) {
    // The last four intervals, n - 4 to n - 1. With n = 5 these are intervals 1 to 4, the same as
    // at the front; with n = 4 the index would start at row 0.
    const int i = n - 4 + k;
    m[k] = (t(i, 1, ic) + t(i + 1, 1, ic)) / 2;
    d[k] = buf(i);
  }
  buf(n) = parabola_at(m, d, t(n, 1, ic) + (t(n, 1, ic) - t(n - 1, 1, ic)) / 2);
  for (int k = 1; k <= n; ++k) t(k, to, ic) = (buf(k - 1) + buf(k)) / 2;
}

void require_five_points(int ic, int n) {
  if (n >= 5) return;
  say("(/,10X,A80,/,10X,'Error: At least 5 data points are needed in a field table',/,10X,'Program stops',/)",
      cavity.file_efield(ic));
  exit_prog();
}

void setup_standing_wave(int ic) {
  Cavity& c = cavity;
  auto& t = c.field_table;
  const int n = read_field_table(ic);
  // Must precede the peak search, which reads row 1 even when the file gave no rows.
  require_five_points(ic, n);
  smooth_table(ic, n);

  // Scale the peak magnitude to "MAXE" (MV/m, or T for a table of Bz); a
  // negative table stays negative.
  const double e_max = t(peak_row(ic, n), 2, ic);
  double s = c.amp_factor(ic);
  if (!c.c_noscale(ic)) {
    if (e_max == 0) {
      say("(/,10X,A80,/,10X,'Error: cavity ',I0,': the field table peaks at ',1P,G12.4,"
          "', it cannot be scaled to MAXE',/,10X,'Program stops',/)",
          c.file_efield(ic), ic, e_max);
      exit_prog();
    }
    s *= c.maxe(ic) / std::abs(e_max);
  }
  // Brings both kinds of table to V/m: T times c, or MV/m times 1e6. This also applies when
  // scaling to MAXE is switched off.
  s *= c.l_te(ic) ? c_light : 1e6;
  // Linear tilt across the table, 0 at its centre.
  const double z1 = t(1, 1, ic), zn = t(n, 1, ic), zc = (z1 + zn) / 2;
  // The tilt term runs from -1 at the first row to 1 at the last, so a flatness of 0.1 multiplies
  // the ends by 0.9 and 1.1. This can move the peak, which is why it is searched again for the
  // report.
  for (int k = 1; k <= n; ++k)
    t(k, 2, ic) = s * t(k, 2, ic) * (1 + c.flatness(ic) * (t(k, 1, ic) - zc) / (zn - zc));

  // Gradient summary.
  const int pk = peak_row(ic, n);
  const double phase_deg = c.phi(ic) * 180 / pi;
  if (c.l_te(ic)) {
    say("(5X,'maximum Bz field                   ',1P,G12.4,' T',/,"
        "5X,'at                                 ',1P,G12.4,' m',/,"
        "5X,'nominal phase                      ',1P,G12.4,' deg',/)",
        t(pk, 2, ic) / c_light, t(pk, 1, ic), phase_deg);
  } else {
    double sum = 0;
    // Each interval counts with the magnitude at its right end, so row 1 adds nothing and sign
    // changes along the table do not cancel.
    for (int k = 2; k <= n; ++k) sum += c.time_factor(ic) * std::abs(t(k, 2, ic)) * (t(k, 1, ic) - t(k - 1, 1, ic));
    const double g = sum / (zn - z1) * 1e-6 / 1.4142099618911743;
    say("(5X,'maximum gradient                   ',1P,G12.4,' MV/m',/,"
        "5X,'at                                 ',1P,G12.4,' m',/,"
        "5X,'estimated average gradient         ',1P,G12.4,' MV/m',/,"
        "5X,'nominal phase                      ',1P,G12.4,' deg',/)",
        t(pk, 2, ic) * 1e-6, t(pk, 1, ic), g, phase_deg);
  }

  // E0', E0'' and E0''' into columns 3 to 5, then the expansion coefficients.
  for (int p = 1; p <= 3; ++p) table_derivative(ic, n, p + 1, p + 2);
  c.n_points(ic) = n;
  c.k_wave(ic) = c.omega(ic) / c_light_ns;
  const double k2 = c.k_wave(ic) * c.k_wave(ic);
  for (int k = 1; k <= n; ++k) {
    // Halved only after all three derivatives exist, since column 4 was derived from the plain
    // E0'.
    t(k, 3, ic) = -0.5 * t(k, 3, ic);
    if (c.c_higher_order(ic)) {
      t(k, 4, ic) = -0.25 * (t(k, 4, ic) + k2 * t(k, 2, ic));
      // Column 3 already holds -E0'/2 here, so -2 * k2 times it gives the k^2 E0' term; computing
      // this before column 3 is scaled would give a wrong sign and size.
      t(k, 5, ic) = 0.0625 * (t(k, 5, ic) - 2 * k2 * t(k, 3, ic));
    } else {
      t(k, 4, ic) = t(k, 5, ic) = 0;
    }
  }
}

}  // namespace vorix
