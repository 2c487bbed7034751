// What the wake methods share: the wake table file (free-form header of the
// full or the short shape, then tables of (s, w) rows), the sampling of a
// table on the bunch grid's distances, the discrete convolutions with a grid
// column, the interpolation of a grid quantity at a particle, and the rows of
// the test file.
//
// A table (s_i, w_i), i = 1..N, with strictly rising abscissae s [m] stands
// for the function 0 before s_1, piecewise linear between the rows and w_N
// beyond s_N.  s is the distance by which the witness trails the source.
#pragma once

#include <cstdio>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fortio/array.h"
#include "fortio/list_input.h"

namespace vorix {

// One table read from a wake file.
struct WakeTable {
  std::vector<double> s, w;
  int rows() const { return static_cast<int>(s.size()); }
};

// The header of a monopole or dipole wake file.  Full shape (three lines):
// n0, n1; R, L; C and a spare value.  Short shape (one line): n0 and a spare
// value, with n1, R, L and C 0.
struct WakeHeader {
  int n0 = 0, n1 = 0;
  double r = 0, l = 0, c = 0;
};

// The wake table file on unit 40, read in free form: each read begins on a
// new line, goes on over the following lines when a line holds too few
// values and ignores the rest of the last line it reads.  Every failure (the
// open, a value that is not a number, the end of the file, abscissae that do
// not rise strictly) prints the wake file error report and stops the run.
class WakeFile {
 public:
  explicit WakeFile(const std::string& name);  // the whole "WK_FILENAME" entry

  // The header of the full (l_full) or short shape.
  WakeHeader header(bool l_full);

  // One read: the values in order (each an int or a double).
  void read(int& v);
  void read(double& v);
  void end_read();

  // A table of n rows (a count below 1 gives none).  The rows are read before
  // anything is sized by the count, and their abscissae must rise strictly.
  WakeTable table(int n);

  // The report: an empty line, "Error while reading file: " with the first 20
  // characters of the name, "Program stops", an empty line, then the whole
  // name with the line and the reason.  Ends the run.
  [[noreturn]] void fail(const std::string& why);

  int line() const { return line_; }

 private:
  template <class T>
  void item(T& v);

  std::string name_;
  std::ifstream in_;
  std::optional<fortio::ListReader> rec_;
  int line_ = 0;
  bool slash_ = false;
};

// Reads the rows of two tables (na rows, then nb rows) and returns in smin the
// smaller of 0's stand-in and their first abscissae: smin = sa(1) when na > 0,
// then the smaller of that and sb(1) when nb > 0 (0 when both are empty).
void swinput(WakeFile& f, int na, int nb, WakeTable& a, WakeTable& b, double& smin);

// The bunch grid of one kick: grid point i (1..nequi) at a + (i - 1) delta;
// ic..id the grid points that hold the sorted rows 1..n of ypw (id one past
// the point at or below the last), iw1..iw2 the distances of the sampled
// wakes, from the lower end `begin` (<= 0) of the tables but no farther
// ahead than 1 - id, to the largest distance nequi - ic.
struct WakeGrid {
  double delta = 0, z_first = 0, z_last = 0;
  int ia = 1, ib = 0, ic = 0, id = 0, iw1 = 0, iw2 = 0;
};
WakeGrid wake_grid(double a, double b, int nequi, const fortio::Array<double, 2>& ypw, int n, double begin);

// Minus the running trapezoidal integral of the table over s (0 at s_1).
std::vector<double> running_integral(const WakeTable& t);

// res[k - i1] for k = i1..i2: the average of the table function over the hat
// of half-width dz centred on k dz.  nt >= 1 rows.
void sample_wake(double dz, int i1, int i2, int nt, std::span<const double> s, std::span<const double> w,
                 double* res);

// Integral from 0 to u of (1 - |t|) (icpt + slope (k + t) dz) dt; 0 for |u| > 1.
double convintegral(double u, int k, double slope, double dz, double icpt);

// res[i - i1] for i = i1..i2: the sum over m = j1..j2 with the wake index in
// m1..m2 of a(m, col) w(m - i) (flag set) or a(m, col) w(i - m) (flag clear).
// a has grid indices j1..j2 in its first dimension; w is indexed m1..m2.
void convol(const fortio::Array<double, 2>& a, int j1, int j2, const double* w, int m1, int m2, double* res,
            int i1, int i2, int col, bool flag);

// res[i - i1] = scale (sum a1(m, col) w1(m - i) - sum a2(m, col) w2(m - i)).
void take_conv(const fortio::Array<double, 2>& a1, const fortio::Array<double, 2>& a2, const double* w1,
               const double* w2, double* res, int m1, int m2, int i1, int i2, int j1, int j2, int col,
               double scale);

// The grid quantity w (w[0] at grid index k0, grid index g at z + (g - 1) dz)
// linearly interpolated at z0.
double interpolate(const double* w, int k0, double z0, double z, double dz);

// The wake's test file: written unless its name is "undefined" (trailing
// blanks ignored, case significant).  Opened on unit 41 by the master only.
bool test_file_wanted(const std::string& name);
// Opens the test file (false on the other processes); a failed open stops the
// run naming the file.
bool open_test_file(const std::string& name);
// One row of values, each E15.8, one blank between them.
void test_row(std::span<const double> values);
// Closes unit 41; a failed write stops the run naming the file.
void close_test_file(const std::string& name);

}  // namespace vorix
