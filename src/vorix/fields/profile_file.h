// What the solenoid and quadrupole set-ups share: the reader of their
// two-column profile files (z and the on-axis field or gradient), the
// smoothing of a profile, the search for its peak, and the overlap test of
// two element ranges.
#pragma once

#include <string>

namespace vorix {

// Reads the profile file `name` into z[0..n-1] and f[0..n-1] (two columns
// of `rows` values).  One point per line, z and the value separated by
// blanks or a comma; values after the second are ignored, empty lines
// skipped.  The element lies at z + shift: a line whose shifted z equals
// that of the line before is dropped (the first of the two is kept), and a
// shifted z below the one before stops the run, naming the file and the
// line.  z is stored as the file gives it, so that the smoothing and the
// derivatives work on differences free of the shift's rounding; the caller
// adds the shift once the profile is prepared (shift_profile).  A file that
// cannot be opened, a line that does not hold two numbers and more lines
// than the columns hold (the file grew since it was sized) stop the run; the
// read-error message shows the first `name_width` characters of `name`.  So
// do fewer than `min_points` points, which the derivatives at the ends need.
// Returns n.
int read_profile(const std::string& name, double shift, double* z, double* f, int rows, int name_width,
                 int min_points);

// Adds the element's position to the n points z of its profile.
inline void shift_profile(double* z, int n, double shift) {
  for (int j = 0; j < n; ++j) z[j] += shift;
}

// `passes` smoothing passes over f[0..n-1]: each interior value becomes the
// value at its z of the straight line through its two neighbours, all taken
// from the previous pass (kept in scratch[0..n-1]); the end values stay.
void smooth_profile(const double* z, double* f, int n, int passes, double* scratch);

// The value of largest magnitude among f[0..n-1] (the first on ties) and its
// z.  A profile that is 0 everywhere gives no scale: the run stops, naming
// the element (`kind` and number k) and the file.
double profile_peak(const double* z, const double* f, int n, double& z_peak, const char* kind, int k,
                    const std::string& name);

// Two closed ranges [a, b] and [c, d] overlap, touching at one end included.
inline bool ranges_overlap(double a, double b, double c, double d) {
  return (c <= a && a <= d) || (c <= b && b <= d) || (a <= c && c <= b) || (a <= d && d <= b);
}

}  // namespace vorix
