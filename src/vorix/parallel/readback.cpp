/*
 * In a one-process run the arrays handed in are appended to a file, and in a run of several
 * processes they are compared with what that file holds. The first check on a ReadbackInfo opens
 * its file and settles the mode; later checks follow that mode and write, or receive and compare.
 * Records are read back strictly in the order they were written, so both runs must make the same
 * checks in the same sequence. In a replay every process must take part in each check, because the
 * master's data arrive by broadcast.
 */
#include "vorix/parallel/readback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "fortio/format.h"
#include "vorix/core/names.h"
#include "vorix/core/state.h"
#include "vorix/core/stop.h"
#include "vorix/core/units.h"
#include "vorix/parallel/parallel.h"

namespace vorix {
namespace {

// The units the record files hold, and the next unit to try for a record
// that lets the facility choose.
struct ReadbackState {
  int next_unit = 80;
  // A unit enters this list only after its file has opened.
  std::vector<int> units;
};
VORIX_BLOCK(ReadbackState, readback_state)

constexpr int max_diff_lines = 40;

// Record files are held by the ReadbackInfo, so a unit counts as taken if either the general unit
// table or the list here knows it.
bool connected(int unit) {
  const std::vector<int>& u = readback_state.units;
  return unit_file(unit) != nullptr || std::find(u.begin(), u.end(), unit) != u.end();
}

// Cuts or fills to exactly n characters: with n = 8, "ex" gains six blanks and a longer text loses
// its end.
std::string padded(const std::string& s, std::size_t n) {
  std::string t = s.substr(0, std::min(s.size(), n));
  t.resize(n, ' ');
  return t;
}

// Flushes every line, so that the output is complete up to the last difference if the run ends
// soon after.
void line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

[[noreturn]] void stop() {
  std::fflush(stdout);
  exit_prog();
}

// The tolerance line of the master of a replay (with the unit, or without
// it for check_scale); a tolerance of 0 takes the default.
void tolerance_line(ReadbackInfo& info, const std::string& name, bool with_unit) {
  // Must be read before the default is stored, since afterwards the tolerance is no longer 0.
  const bool given = info.tolerance != 0;
  if (!given) info.tolerance = readback_default_tolerance;
  const std::string text = given ? " tolerance:" : " default tolerance:";
  if (given && with_unit) line(fortio::list("readback input: ", name, text, info.tolerance, info.unit));
  else if (given) line(fortio::list("readback input: ", name, text, info.tolerance));
  else if (with_unit) line(fortio::list("readback input: ", name, text, 1e-10f, info.unit));
  else line(fortio::list("readback input: ", name, text, 1e-10f));
}

// Opens the record file of one process (record) or of the master (replay);
// in a run of several processes the others follow the master, so that no
// process waits for a replay the master cannot make.
void open_file(ReadbackInfo& info, const std::string& path, const char* write_fault, const char* read_fault,
               bool with_unit) {
  // Every early return below leaves the mode at -1, which makes the later checks on this record do
  // nothing.
  info.mode = -1;
  if (n_procs() == 1) {
    if (with_unit) line(fortio::list("readback output: ", path, info.unit));
    else line(fortio::list("readback output: ", path));
    info.out = std::make_shared<fortio::UnformattedWriter>();
    if (!info.out->open(path)) {
      line(fortio::list(write_fault, path));
      info.out.reset();
      return;
    }
    info.mode = 1;
  } else {
    // The workers' 0 is only a placeholder; the broadcast below replaces it with the master's
    // result.
    int ok = 0;
    if (is_master()) {
      tolerance_line(info, path, with_unit);
      info.in = std::make_shared<fortio::UnformattedReader>();
      if (info.in->open(path)) ok = 1;
      else line(fortio::list(read_fault, path));
    }
    par_bcast(ok);
    if (!ok) {
      info.in.reset();
      return;
    }
    // Mode 0 marks a process without a reader: it takes the recorded data from the master's
    // broadcasts.
    info.mode = is_master() ? 2 : 0;
  }
  // The workers note the unit too, which keeps the automatic choice of units alike on all
  // processes.
  readback_state.units.push_back(info.unit);
}

// The shape of an array with its element count.
template <class A>
long elements(const A& a) {
  return static_cast<long>(a.size());
}

// Replay: the master's recorded array with its status first, then the
// array and the tolerance.  False when the master could not read it.
template <class T>
bool receive(ReadbackInfo& info, T* buf, long n) {
  // All processes pass through the same broadcasts: status, then array, then tolerance. A record
  // of another length counts as unreadable; 100 doubles, for instance, need exactly 800 bytes.
  int ok = 1;
  if (is_master()) {
    std::vector<unsigned char> bytes;
    ok = info.in->read_record(bytes) == fortio::UnformattedReader::Status::ok &&
                 bytes.size() == static_cast<std::size_t>(n) * sizeof(T)
             ? 1
             : 0;
    if (ok) std::memcpy(buf, bytes.data(), bytes.size());
  }
  par_bcast(ok);
  if (!ok) return false;
  par_bcast_array(buf, n);
  // Only the master has replaced a tolerance of 0 by the default, so the workers need its value
  // before they compare.
  par_bcast(info.tolerance);
  return true;
}

// The difference of element e (0-based, storage order) at the indexes
// given, printed while the record has found at most 40.
template <class T>
void compare(ReadbackInfo& info, const T* a, const T* buf, const std::vector<long>& ext, const std::string& fmt_index,
             bool integers) {
  const int rank = my_rank();
  // Absent dimensions get extent 1, so one loop nest serves all three ranks.
  const long n1 = ext[0], n2 = ext.size() > 1 ? ext[1] : 1, n3 = ext.size() > 2 ? ext[2] : 1;
  const std::string ext8 = padded(info.extension, 8);
  for (long i = 1; i <= n1; ++i)
    for (long j = 1; j <= n2; ++j)
      for (long k = 1; k <= n3; ++k) {
        // The first index varies fastest in storage: with n1 = 3 and n2 = 4, element (2,3,1) is at
        // 1 + 3 * (2 + 4 * 0) = 7. The loops run the last index fastest, so the lines do not come
        // out in storage order.
        const long e = (i - 1) + n1 * ((j - 1) + n2 * (k - 1));
        bool differ;
        // Integers must match exactly; for reals a difference equal to the tolerance still passes.
        if constexpr (std::is_integral_v<T>) differ = buf[e] != a[e];
        else differ = std::abs(buf[e] - a[e]) > info.tolerance;
        if (!differ) continue;
        // The count does not yet include this element and runs on over all calls with the record.
        // Later differences are still counted, but not printed.
        if (info.n_diff <= max_diff_lines) {
          const int ii = static_cast<int>(i), jj = static_cast<int>(j), kk = static_cast<int>(k);
          std::string s;
          const std::string head = "('diff:',A8,'(',I4," + fmt_index + ",' ):',";
          const std::string tail = integers ? "I8,'(',I8,') cpu:',I3)" : "1P,G12.4,'(',E12.4,') cpu:',I3)";
          // Recorded minus computed; the line shows the recorded value first, then this
          // difference.
          const T d = buf[e] - a[e];
          if (ext.size() == 1) s = fortio::format(head + tail, ext8, info.counter, ii, buf[e], d, rank);
          else if (ext.size() == 2) s = fortio::format(head + tail, ext8, info.counter, ii, jj, buf[e], d, rank);
          else s = fortio::format(head + tail, ext8, info.counter, ii, jj, kk, buf[e], d, rank);
          line(s);
        }
        info.n_diff += 1;
      }
}

// The piece of the format between the call number and the closing bracket. Element (3,4) in call 5
// prints as "(   5, 3: 4 ):".
const char* index_format(std::size_t rank) {
  switch (rank) {
    case 1: return "':',I2";
    case 2: return "',',I2,':',I2";
    default: return "',',I2,':',I2,':',I2";
  }
}

// The buffer takes its shape from the first array, so later arrays checked with the same record
// must have the same size.
template <class T, int N>
void check(const fortio::Array<T, N>& a, fortio::Array<T, N>& buf, ReadbackInfo& info) {
  const long n = elements(a);
  if (n == 0) {
    if (is_master()) line("readback input buffer size == 0");
    stop();
  }
  std::vector<long> ext;
  for (int d = 1; d <= N; ++d) ext.push_back(static_cast<long>(a.extent(d)));
  if (info.counter == 0) {
    if constexpr (N == 1) buf.allocate(fortio::Bounds{1, ext[0]});
    else if constexpr (N == 2) buf.allocate(fortio::Bounds{1, ext[0]}, fortio::Bounds{1, ext[1]});
    else buf.allocate(fortio::Bounds{1, ext[0]}, fortio::Bounds{1, ext[1]}, fortio::Bounds{1, ext[2]});
    std::fill(buf.data(), buf.data() + n, T{});
    // Has to come before the counter is raised, because readback_open returns at once when the
    // counter is above 0.
    readback_open(info);
  }
  info.counter += 1;
  switch (info.mode) {
    case -1: return;
    case 1:
      if (!info.out->write_record(a.data(), static_cast<std::size_t>(n) * sizeof(T))) {
        line(fortio::list("readback write error", info.extension));
        // A failed write turns recording off for the rest of the run, but the run goes on.
        info.mode = -1;
      }
      return;
    case 0:
    case 2:
      // The failure is known to every process through the broadcast status, so all of them stop
      // here. It also occurs when the replay makes more checks than were recorded.
      if (!receive(info, buf.data(), n)) {
        if (is_master()) line(fortio::list("readback read error", my_rank(), info.extension));
        info.mode = -1;
        stop();
      }
      break;
    default:
      if (is_master()) line("X_parallel::readback_check() default case");
      stop();
  }
  compare(info, a.data(), buf.data(), ext, index_format(N), std::is_integral_v<T>);
  // n_diff is this process's own count, so the line comes from whichever process passes the limit,
  // not just the master.
  if (info.stop_on_diff && info.n_diff > max_diff_lines) {
    line(fortio::list("too much diff errors in:", info.extension));
    stop();
  }
}

template <class T>
void valuecheck(const std::string& name, T v) {
  std::vector<T> all(static_cast<std::size_t>(n_procs()));
  // Every process must reach the gather, so the return of the workers comes after it.
  par_allgather_buf(par_type_of<T>(), &v, 1, all.data());
  if (!is_master()) return;
  // Smallest and largest agree exactly when all values do; otherwise the whole list is printed in
  // rank order.
  const auto [lo, hi] = std::minmax_element(all.begin(), all.end());
  if (*lo != *hi) line(fortio::list(name, " valuecheck failed:", all));
}

}  // namespace

void readback_open(ReadbackInfo& info) {
  if (info.counter > 0) return;
  ReadbackState& s = readback_state;
  info.n_diff = 0;
  if (info.unit == 0) {
    while (connected(s.next_unit)) ++s.next_unit;
    // The next search starts behind the unit taken: with 80 and 81 in use, this record gets 82 and
    // the next search begins at 83.
    info.unit = s.next_unit++;
  }
  info.mode = -1;
  if (trimmed(info.extension).empty()) {
    if (is_master()) line("need propper info%extension");
    stop();
  }
  // The extension keeps its padding in file_name, and the blanks are trimmed for the open: name
  // "field" and extension "ex" open "field.log.ex".
  info.file_name = (trimmed(info.name) + ".log." + padded(info.extension, 8)).substr(0, 108);
  open_file(info, trimmed(info.file_name), "can't open for write:", "can't open for read:", true);
}

void readback_check_r8_1d(const fortio::Array<double, 1>& a, ReadbackInfo& info) { check(a, info.buffer_1d, info); }
void readback_check_r8_2d(const fortio::Array<double, 2>& a, ReadbackInfo& info) { check(a, info.buffer_2d, info); }
void readback_check_r8_3d(const fortio::Array<double, 3>& a, ReadbackInfo& info) { check(a, info.buffer_3d, info); }
void readback_check_int_2d(const fortio::Array<std::int32_t, 2>& a, ReadbackInfo& info) {
  check(a, info.ibuffer_2d, info);
}

void valuecheck_int(const std::string& name, std::int32_t v) { valuecheck(name, v); }
void valuecheck_int2(const std::string& name, std::int32_t v) { valuecheck(name, v); }
void valuecheck_r8(const std::string& name, double v) { valuecheck(name, v); }

// Unlike the other checks, this one accepts an empty array, and a failed read switches the record
// off instead of stopping the run.
void check_scale(int unit, fortio::Array<double, 1>& a, const std::string& name, const std::string& ext,
                 ReadbackInfo& info, bool fix) {
  const long n = elements(a);
  if (info.counter == 0) {
    info.scale_buffer.assign(static_cast<std::size_t>(n), 0.0);
    info.mode = -1;
    info.n_diff = 0;
    info.unit = unit;
    info.extension = padded(ext, 8);
    info.name = (trimmed(name) + ".log." + ext).substr(0, 100);
    open_file(info, trimmed(info.name), "can't open ", "can't open ", false);
  }
  info.counter += 1;
  switch (info.mode) {
    case -1: return;
    case 1:
      if (!info.out->write_record(a.data(), static_cast<std::size_t>(n) * sizeof(double))) {
        line("check_scale write error");
        info.mode = -1;
      }
      return;
    case 0:
    case 2:
      if (!receive(info, info.scale_buffer.data(), n)) {
        if (is_master()) line("check_scale read error");
        info.mode = -1;
        // All processes return here together, with the caller's array unchanged even if fix is
        // set.
        return;
      }
      break;
    default:
      if (is_master()) line("X_parallel::readback_check() default case");
      stop();
  }
  if (n >= 1) compare(info, a.data(), info.scale_buffer.data(), {n}, index_format(1), false);
  // Copied after the comparison, so the lines above describe the computed values. Only a replay
  // gets this far; a recording run keeps its own array.
  if (fix) std::copy(info.scale_buffer.begin(), info.scale_buffer.end(), a.data());
}

}  // namespace vorix
