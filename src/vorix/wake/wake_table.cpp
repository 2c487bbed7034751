// GCC 12 reports overlapping copies inside std::string's operator+ where a
// text literal stands before a string: a known false positive of the inlined
// library code, not of this file's.
#pragma GCC diagnostic ignored "-Wrestrict"
#include "vorix/wake/wake_table.h"

#include <cmath>
#include <string>

#include "fortio/files.h"
#include "fortio/format.h"
#include "vorix/core/names.h"
#include "vorix/core/stop.h"
#include "vorix/core/units.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/screen.h"

namespace vorix {
namespace {

constexpr int unit_wake_test = 41;  // the wake's test file


}  // namespace

WakeFile::WakeFile(const std::string& name) : name_(trimmed(name)) {
  in_.open(name_);
  if (!in_) fail("the file cannot be opened");
}

void WakeFile::fail(const std::string& why) {
  say("(/,'Error while reading file: ',A20,/,10X,'Program stops',/)", name_);
  say("(10X,A,', line ',I0,': ',A)", fortio::shown_text(name_), line_, why);
  exit_prog();
}

// Takes the next value from the current line and, when that is used up, fetches another line and
// tries again, so a read may spread over several lines and pass over blank ones.
template <class T>
void WakeFile::item(T& v) {
  for (;;) {
    // Holds for the remaining items of the same read too. The callers start their values at 0, so
    // a table row "0.5 /" yields s = 0.5 and w = 0.
    if (slash_) return;  // a slash ended the read: the item keeps its value
    if (rec_) {
      try {
        if (rec_->read(v)) return;
      } catch (const fortio::ReadError&) {
        fail("a value is not a number of the expected kind");
      }
      if (rec_->ended_by_slash()) {
        slash_ = true;
        return;
      }
    }
    std::string text;
    const fortio::LineStatus st = fortio::read_line(in_, text);
    if (st == fortio::LineStatus::end) fail("the file ends before the values read");
    if (st != fortio::LineStatus::ok) fail(st == fortio::LineStatus::too_long ? fortio::too_long_text()
                                                                               : "the file cannot be read");
    ++line_;
    rec_.emplace(std::string_view(text));
  }
}

void WakeFile::read(int& v) { item(v); }
void WakeFile::read(double& v) { item(v); }

// Dropping the record discards the rest of its line and makes the next item start on a new one; a
// slash ends just the read it stands in.
void WakeFile::end_read() {
  rec_.reset();
  slash_ = false;
}

WakeHeader WakeFile::header(bool l_full) {
  WakeHeader h;
  double spare = 0;
  read(h.n0);
  if (l_full) {
    read(h.n1);
    end_read();
    read(h.r);
    read(h.l);
    end_read();
    read(h.c);
    read(spare);
  } else {
    // The spare value is not used, but it has to be read: without it in the line, item() looks for
    // it in the next one.
    read(spare);
  }
  end_read();
  return h;
}

WakeTable WakeFile::table(int n) {
  WakeTable t;
  for (int i = 1; i <= n; ++i) {
    double s = 0, w = 0;
    read(s);
    read(w);
    end_read();
    // Written as a negated comparison so that a NaN is refused along with equal or falling
    // distances. sample_wake() divides by the difference of neighbouring rows and relies on this.
    if (!t.s.empty() && !(s > t.s.back())) fail("the distances of the table do not rise strictly");
    t.s.push_back(s);
    t.w.push_back(w);
  }
  return t;
}

// The tables follow each other in the file, so a must be read before b. First distances 0.002 and
// -0.001 give smin = -0.001; with a empty and b starting at 0.01 it stays 0.
void swinput(WakeFile& f, int na, int nb, WakeTable& a, WakeTable& b, double& smin) {
  smin = 0;
  a = f.table(na);
  if (a.rows() > 0) smin = a.s[0];
  b = f.table(nb);
  if (b.rows() > 0) smin = std::min(smin, b.s[0]);
}

WakeGrid wake_grid(double a, double b, int nequi, const fortio::Array<double, 2>& ypw, int n, double begin) {
  WakeGrid g;
  g.delta = (b - a) / (nequi - 1);
  g.ib = nequi;
  g.z_first = ypw(1, 3);
  g.z_last = ypw(n, 3);
  // Truncation rounds down only while z_first and z_last are not below a. With a = 0, delta = 1
  // and rows from 1.5 to 6.25, ic = 2 (at 1) and id = 8 (at 7), which enclose the bunch.
  g.ic = static_cast<int>((g.z_first - a) / g.delta) + 1;
  g.id = static_cast<int>((g.z_last - a) / g.delta) + 2;
  g.iw2 = g.ib - g.ic;
  // Taken in double first: a table reaching far ahead of the bunch must not
  // overflow the index before the bunch's bound limits it.
  g.iw1 = static_cast<int>(std::max(1.0 - g.id, std::ceil(begin / g.delta)));
  return g;
}

// Entry k belongs to row k of the table: w = 2, 4 at s = 0, 1 gives 0, -3. An empty table gives an
// empty result.
std::vector<double> running_integral(const WakeTable& t) {
  std::vector<double> w2(t.s.size(), 0.0);
  for (std::size_t k = 1; k < w2.size(); ++k) w2[k] = w2[k - 1] - (t.w[k - 1] + t.w[k]) * 0.5 * (t.s[k] - t.s[k - 1]);
  return w2;
}

// The hat 1 - |t| has a kink at 0, hence one closed form for each side. Callers subtract two
// values to integrate between limits. For a constant 1 the values at u = 1 and -1 are 1/2 and
// -1/2, so the whole hat has area 1.
double convintegral(double u, int k, double slope, double dz, double icpt) {
  if (std::abs(u) > 1) return 0;
  if (u <= 0) return ((k * dz + dz * u * u / 3) * slope + icpt) * u + ((k + 1) * dz * slope + icpt) * u * u / 2;
  return (k * dz * slope + icpt - dz * slope * u * u / 3) * u - ((k - 1) * dz * slope + icpt) * u * u / 2;
}

// Adds up the table's linear pieces under each hat, then the constant tail. A single row s = 0, w
// = 6 with dz = 1 gives 0, 3, 6 for k = -1, 0, 1.
void sample_wake(double dz, int i1, int i2, int nt, std::span<const double> s_tab, std::span<const double> w_tab,
                 double* res) {
  // Rows counted from 1 as in the table.
  const auto s = [&](int j) { return s_tab[static_cast<std::size_t>(j - 1)]; };
  const auto w = [&](int j) { return w_tab[static_cast<std::size_t>(j - 1)]; };
  const double w_last = w(nt);
  // The hats move forward with k, so the first row at or beyond the hat's end
  // (from row 2 on) and the first row beyond its start only move forward.
  int m_ptr = 2;  // first j >= 2 with s_j >= hi, nt + 1 when none
  int f_ptr = 1;  // first j with s_j > lo, nt + 1 when none
  for (int k = i1; k <= i2; ++k) {
    const double lo = (k - 1) * dz;
    const double hi = (k + 1) * dz;
    const double c = k * dz;
    double sum = 0;
    // The hat ends before the table begins, where the function is 0.
    if (s(1) >= hi) {
      res[k - i1] = 0;
      continue;
    }
    while (m_ptr <= nt && s(m_ptr) < hi) ++m_ptr;
    while (f_ptr <= nt && !(s(f_ptr) > lo)) ++f_ptr;
    const bool ends_inside = m_ptr > nt;
    const int m = ends_inside ? nt : m_ptr;
    const int f_limit = ends_inside ? nt : m - 1;
    const bool has_f = f_ptr <= f_limit;
    // No row lies inside or beyond the hat, so it sits wholly in the constant tail.
    if (ends_inside && !has_f) {
      res[k - i1] = w_last;
      continue;
    }
    // Starts one row early, to include the piece that crosses the hat's start. When row 1 is
    // itself inside the hat there is no such piece, and the function is 0 up to that row.
    int a = has_f ? f_ptr - 1 : m - 1;
    if (a == 0) a = 1;
    for (int q = a; q <= m - 1; ++q) {
      const double slope = (w(q) - w(q + 1)) / (s(q) - s(q + 1));
      const double icpt = (s(q) * w(q + 1) - w(q) * s(q + 1)) / (s(q) - s(q + 1));
      // Limits are in units of dz from the centre and clamped to the hat, as convintegral()
      // returns 0 outside -1..1.
      const double u_lo = s(q) <= lo ? -1.0 : (s(q) - c) / dz;
      const double u_hi = s(q + 1) >= hi ? 1.0 : (s(q + 1) - c) / dz;
      sum += convintegral(u_hi, k, slope, dz, icpt) - convintegral(u_lo, k, slope, dz, icpt);
    }
    // True only when the table ends inside the hat. The tail from g to 1 is the half hat's w_last
    // / 2 less the part from 0 to g.
    if (hi > s(m)) {
      const double g = (s(m) - c) / dz;
      double big_g = 0;
      if (std::abs(g) <= 1) big_g = g <= 0 ? g * w_last + g * g * w_last / 2 : g * w_last - g * g * w_last / 2;
      sum += w_last / 2 - big_g;
    }
    res[k - i1] = sum;
  }
}

void convol(const fortio::Array<double, 2>& a, int j1, int j2, const double* w, int m1, int m2, double* res,
            int i1, int i2, int col, bool flag) {
  const double* a_col = &a(j1, col);  // a_col[m - j1] = a(m, col)
  for (int i = i1; i <= i2; ++i) {
    double sum = 0;
    if (flag) {
      // The bounds keep both the column index and the wake index in range; with no overlap the sum
      // is 0. For j = 1..10, m1 = -2, m2 = 3 and i = 9, m runs from 7 to 10.
      const int lo = std::max(j1, i + m1);
      const int hi = std::min(j2, i + m2);
      for (int m = lo; m <= hi; ++m) sum += a_col[m - j1] * w[m - i - m1];
    } else {
      const int lo = std::max(j1, i - m2);
      const int hi = std::min(j2, i - m1);
      for (int m = lo; m <= hi; ++m) sum += a_col[m - j1] * w[i - m - m1];
    }
    res[i - i1] = sum;
  }
}

void take_conv(const fortio::Array<double, 2>& a1, const fortio::Array<double, 2>& a2, const double* w1,
               const double* w2, double* res, int m1, int m2, int i1, int i2, int j1, int j2, int col,
               double scale) {
  // An empty range must leave before the vectors are sized, since a negative length would turn
  // into a huge one.
  if (i2 < i1) return;
  std::vector<double> r1(static_cast<std::size_t>(i2 - i1 + 1)), r2(r1.size());
  convol(a1, j1, j2, w1, m1, m2, r1.data(), i1, i2, col, true);
  convol(a2, j1, j2, w2, m1, m2, r2.data(), i1, i2, col, true);
  for (std::size_t i = 0; i < r1.size(); ++i) res[i] = scale * (r1[i] - r2[i]);
}

// Needs z0 at or above z and both neighbouring grid points in w. With d = 2.25 and k0 = 1 the
// result is 0.75 w[2] + 0.25 w[3], the values at grid indices 3 and 4.
double interpolate(const double* w, int k0, double z0, double z, double dz) {
  const double d = (z0 - z) / dz;
  const int k = static_cast<int>(d);
  const double t = d - k;
  return (1 - t) * w[k + 1 - k0] + t * w[k + 2 - k0];
}

bool test_file_wanted(const std::string& name) { return trimmed(name) != "undefined"; }

bool open_test_file(const std::string& name) {
  if (!is_master()) return false;
  if (!open_output(unit_wake_test, trimmed(name), "w")) {
    say("(/,10X,'Unable to open output file ',A,/,10X,'Program stops',/)", fortio::shown_text(trimmed(name)));
    exit_prog();
  }
  return true;
}

void test_row(std::span<const double> values) {
  std::FILE* f = unit_file(unit_wake_test);
  if (!f || values.empty()) return;
  // A single value has its own format because the repeat count would be 0; three values give
  // "(2(E15.8,1X),E15.8)".
  const std::string fmt =
      values.size() == 1 ? "(E15.8)" : "(" + std::to_string(values.size() - 1) + "(E15.8,1X),E15.8)";
  fortio::write(f, fmt, values);
}

void close_test_file(const std::string& name) {
  if (!is_master()) return;
  // test_row() reports no failure itself, so a bad write stops the run here.
  if (!close_unit(unit_wake_test)) {
    say("(/,10X,'Error writing file ',A,/,10X,'Program stops',/)", fortio::shown_text(trimmed(name)));
    exit_prog();
  }
}

}  // namespace vorix
