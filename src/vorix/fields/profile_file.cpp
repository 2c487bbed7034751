/*
 * Turns a two-column text file into a profile ready for scaling. read_profile fills the caller's z
 * and f columns, smooth_profile then works on f in place, and profile_peak finds the signed value
 * that sets the scale. All three work on z without the element's shift, so the caller applies the
 * shift last. Unusable input ends the run with a message instead of returning a status.
 */
#include "vorix/fields/profile_file.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "fortio/files.h"
#include "fortio/format.h"
#include "fortio/number.h"
#include "vorix/core/stop.h"
#include "vorix/parallel/screen.h"

namespace vorix {
namespace {

[[noreturn]] void read_error(const std::string& name, int width) {
  say("(/,'Error while reading file: ',A" + std::to_string(width) + ",/,10X,'Program stops',/)", name);
  exit_prog();
}

// The first two items of a line, separated by blanks, tabs or a comma; false
// when the line holds no item at all.
bool two_items(std::string_view line, std::string_view& a, std::string_view& b, int& count) {
  // Items are views into `line`, valid only while it is unchanged. A leading or doubled comma
  // returns true with count below 2, so "1.5,,2" is refused as a bad line and not skipped as an
  // empty one.
  count = 0;
  std::size_t i = 0;
  auto sep = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
  bool comma = false;  // a comma closes the item before it
  while (count < 2 && i < line.size()) {
    while (i < line.size() && sep(line[i])) ++i;
    if (i == line.size()) break;
    if (line[i] == ',') {
      if (comma || count == 0) return true;  // an empty item: not a number
      comma = true;
      ++i;
      continue;
    }
    std::size_t e = i;
    while (e < line.size() && !sep(line[e]) && line[e] != ',') ++e;
    (count == 0 ? a : b) = line.substr(i, e - i);
    ++count;
    comma = false;
    i = e;
  }
  return count > 0 || comma;
}

}  // namespace

int read_profile(const std::string& name, double shift, double* z, double* f, int rows, int name_width,
                 int min_points) {
  std::FILE* in = std::fopen(name.c_str(), "r");
  // A fault can be reported even for a file that did open, hence the close before stopping.
  if (const std::string why = fortio::open_fault(name, in != nullptr); !why.empty()) {
    if (in) std::fclose(in);
    say("(/,10X,'File ',A,/,10X,'Program stops',/)", why);
    exit_prog();
  }
  int n = 0;
  int line_no = 0;
  double z_last = 0;
  std::string line;
  for (;;) {
    const fortio::LineStatus got = fortio::read_line(in, line);
    if (got == fortio::LineStatus::end) break;
    ++line_no;
    if (got != fortio::LineStatus::ok) {
      std::fclose(in);
      say("(/,10X,'Error reading file ',A,', line ',I0,': ',A,/,10X,'Program stops',/)", name, line_no,
          got == fortio::LineStatus::too_long ? fortio::too_long_text() : std::string("the line cannot be read"));
      exit_prog();
    }
    std::string_view a, b;
    int count = 0;
    if (!two_items(line, a, b, count)) continue;  // an empty line
    double zj = 0, fj = 0;
    // The count test comes first because b is unset when there is only one item. The test of n
    // guards the writes below, so once the columns are full even a repeated z stops the run.
    if (count < 2 || !fortio::parse_real(a, zj) || !fortio::parse_real(b, fj) || n >= rows) {
      std::fclose(in);
      read_error(name, name_width);
    }
    // Points are compared where they lie, z + shift, but kept as the file
    // gives them: differences of file values carry no rounding of the shift.
    const double zs = zj + shift;
    if (n > 0 && zs < z_last) {
      std::fclose(in);
      say("(/,10X,'Error: z decreases in file ',A,' at line ',I0,/,10X,'Program stops',/)", name, line_no);
      exit_prog();
    }
    // With shift 1000, z = 0 and z = 1e-14 both round to 1000, and the second is dropped. The kept
    // points therefore rise strictly even after shifting, so divisions by their spacing never meet
    // zero.
    if (n == 0 || zs != z_last) {
      z_last = zs;
      z[n] = zj;
      f[n] = fj;
      ++n;
    }
  }
  std::fclose(in);
  // Counts the points kept, after repeated ones are dropped.
  if (n < min_points) {
    say("(/,10X,A80,/,10X,'Error: At least ',I0,' data points are needed in a field table',/,10X,"
        "'Program stops',/)",
        name, min_points);
    exit_prog();
  }
  return n;
}

void smooth_profile(const double* z, double* f, int n, int passes, double* scratch) {
  for (int p = 0; p < passes; ++p) {
    for (int j = 0; j < n; ++j) scratch[j] = f[j];
    // The point's own value does not enter: z = 0, 1, 3 with f = 0, 5, 6 gives f[1] = 2. Fewer
    // than three points stay unchanged.
    for (int j = 1; j < n - 1; ++j)
      f[j] = scratch[j - 1] + (scratch[j + 1] - scratch[j - 1]) * (z[j] - z[j - 1]) / (z[j + 1] - z[j - 1]);
  }
}

double profile_peak(const double* z, const double* f, int n, double& z_peak, const char* kind, int k,
                    const std::string& name) {
  double peak = 0;
  for (int j = 0; j < n; ++j) {
    // The sign is kept: 2, -5, 5 gives -5.
    if (std::fabs(f[j]) > std::fabs(peak)) {
      peak = f[j];
      z_peak = z[j];
    }
  }
  if (peak == 0) {
    say("(/,10X,'Error: the profile of ',A,' ',I0,' is zero at every point of ',A,/,10X,'Program stops',/)",
        std::string(kind), k, name);
    exit_prog();
  }
  return peak;
}

}  // namespace vorix
