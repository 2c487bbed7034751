// Fortran-style formatted output: a format given as a run-time string such as
// "(1P,8E12.4,2I4)" or "(5X,'Parameter file is:  ',A50)" is applied to a list
// of values and gives the text of the records it writes.
//
//   std::string s = fortio::format("(1P,3E12.4,I6)", x, y, z, n);
//   fortio::write(stdout, "(' Step ',I5)", step);      // each record ends in '\n'
//   fortio::write_noadvance(stdout, "(A)", "Enter Project name: ");
//
// Edit descriptors: Iw Iw.m I0, Fw.d F0.d, Ew.d Ew.dEe Dw.d, ESw.d ESw.dEe,
// Gw.d Gw.dEe, Aw A, Lw L, nX, Tn TLn TRn, kP, "/", ":", SP SS S, BN BZ,
// 'literals' and "literals" (doubled quote inside), nHtext, repeat counts on
// descriptors, slashes and parenthesised groups.
//
// Rules, as a Fortran processor applies them:
// - kP is sticky to the end of the format (reversion keeps it).  It multiplies
//   the printed value of F by 10^k; for E/D it moves the point (1P: one digit
//   before it); G uses it only when it falls back to E; ES ignores it.
// - Rounding is to nearest on the exact binary value (ties to even).
// - A value too wide for its field gives w asterisks.  The leading zero of
//   F and E output ("0.5", "0.1235E+02") is dropped when it would not fit.
// - A negative value prints its minus sign even when it rounds to zero, and
//   so does a negative zero ("-0.00").
// - An infinity prints as "Infinity" (with its sign) in a field wide enough,
//   else as "Inf", and as "Inf" in a minimal-width field (F0.d); NaN as "NaN".
// - Ew.d exponents: "E+dd" up to 99, "+ddd" (no letter) up to 999, then
//   asterisks; Ew.dEe always has the letter and e digits.
// - Gw.d: a value that rounds to d significant digits with a decimal exponent
//   0..d (0.1 <= |x| < 10^d after rounding) is printed as F(w-4).(d-exp)
//   followed by 4 blanks (e+2 blanks for Gw.dEe); zero as F(w-4).(d-1) and
//   4 blanks; every other value as Ew.d under the current scale factor.
//   G of an integer, logical or text edits as Iw, Lw, Aw.
// - Aw prints the first w characters of the text, blank-padded on the right
//   (a C++ string carries no declared length; this is what a CHARACTER
//   variable at least w long prints).  A prints the text as it is.
// - nX, Tn, TRn move the position only: blanks fill skipped columns when a
//   later field is written, so trailing X adds nothing to a record.
// - Output stops at the first data descriptor (or ":") reached with no item
//   left, or at the end of the format.  With items left at the end of the
//   format a new record starts and the format reverts to the last top-level
//   group (with its repeat count), or to its start when it has no group.
// - An integer given to a real descriptor is converted; a real given to I,
//   a number given to A or a non-logical to L throws fortio::FormatError, as
//   does a malformed format.
//
// Parsed formats are cached per format string (per thread), so calling
// format() with the same literal in a loop parses it once.
//
// List-directed output (fortio::list) writes one record: a blank, then the
// values, each preceded by a blank separator except a text that follows a
// text.  Widths: int (and shorter) as I11, long/long long as I20; double as
// 1PG25.17E3 and float as 1PG16.9E2, where the exponent form shows one digit
// less (d-1 after the point, so both forms carry 17 resp. 9 significant
// digits); bool as T or F; texts as they are.
//   list(1)          -> "           1"
//   list("n =", 5)   -> " n =           5"
//   list(1.0)        -> "   1.0000000000000000     "
//   list(1.0f)       -> "   1.00000000    "
#pragma once

#include <cstdio>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace fortio {

class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One output value.  float stays distinct from double (REAL vs REAL(8)).
using Item = std::variant<int, long, long long, float, double, bool, std::string>;

// Lightweight view of one value as the engine consumes it.
struct Arg {
  enum Kind : unsigned char { Int, Long, Float, Double, Bool, Text };
  Kind kind = Int;
  bool b = false;
  long long i = 0;
  double d = 0;
  std::string_view s;
};

namespace detail {
struct Program;
const Program& compiled(std::string_view fmt);
void run(const Program& p, std::span<const Arg> args, std::string& out);
void run_list(std::span<const Arg> args, std::string& out);

template <class T>
void push_arg(std::vector<Arg>& v, const T& x) {
  using U = std::remove_cvref_t<T>;
  Arg a;
  if constexpr (std::is_same_v<U, bool>) {
    a.kind = Arg::Bool;
    a.b = x;
  } else if constexpr (std::is_same_v<U, char>) {  // a one-character text
    a.kind = Arg::Text;
    a.s = std::string_view(&x, 1);
  } else if constexpr (std::is_integral_v<U>) {
    a.kind = sizeof(U) <= sizeof(int) ? Arg::Int : Arg::Long;
    a.i = static_cast<long long>(x);
  } else if constexpr (std::is_same_v<U, float>) {
    a.kind = Arg::Float;
    a.d = x;
  } else if constexpr (std::is_floating_point_v<U>) {
    a.kind = Arg::Double;
    a.d = static_cast<double>(x);
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    a.kind = Arg::Text;
    a.s = std::string_view(x);
  } else if constexpr (std::is_same_v<U, Item>) {
    std::visit([&](const auto& y) { push_arg(v, y); }, x);
    return;
  } else {
    // A container of values (std::vector, std::array, std::span, ...): its
    // elements in order, like an array name in a Fortran output list.
    for (const auto& e : x) push_arg(v, e);
    return;
  }
  v.push_back(a);
}

std::vector<Arg>& scratch();
}  // namespace detail

// Text of all records, separated by '\n', with no trailing newline.
std::string format(std::string_view fmt, const std::vector<Item>& items);
std::string format_args(std::string_view fmt, std::span<const Arg> args);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
  std::vector<Arg>& v = detail::scratch();
  v.clear();
  (detail::push_arg(v, args), ...);
  std::string out;
  detail::run(detail::compiled(fmt), v, out);
  return out;
}

// A format parsed once, for the hottest loops.
class Format {
 public:
  explicit Format(std::string_view fmt) : p_(&detail::compiled(fmt)) {}
  template <class... Args>
  std::string operator()(const Args&... args) const {
    std::vector<Arg>& v = detail::scratch();
    v.clear();
    (detail::push_arg(v, args), ...);
    std::string out;
    detail::run(*p_, v, out);
    return out;
  }

 private:
  const detail::Program* p_;
};

// Writes the records, each ending in '\n'.
template <class... Args>
void write(std::FILE* f, std::string_view fmt, const Args&... args) {
  std::string s = format(fmt, args...);
  s.push_back('\n');
  std::fwrite(s.data(), 1, s.size(), f);
}
template <class... Args>
void write(std::ostream& os, std::string_view fmt, const Args&... args) {
  os << format(fmt, args...) << '\n';
}
// Writes the records without ending the last one (advance='no'): the next
// output or the user's answer continues the line.
template <class... Args>
void write_noadvance(std::FILE* f, std::string_view fmt, const Args&... args) {
  std::string s = format(fmt, args...);
  std::fwrite(s.data(), 1, s.size(), f);
  std::fflush(f);
}
template <class... Args>
void write_noadvance(std::ostream& os, std::string_view fmt, const Args&... args) {
  os << format(fmt, args...) << std::flush;
}

// List-directed output: one record's text (rule in the header comment).
template <class... Args>
std::string list(const Args&... args) {
  std::vector<Arg>& v = detail::scratch();
  v.clear();
  (detail::push_arg(v, args), ...);
  std::string out;
  detail::run_list(v, out);
  return out;
}
template <class... Args>
void write_list(std::FILE* f, const Args&... args) {
  std::string s = list(args...);
  s.push_back('\n');
  std::fwrite(s.data(), 1, s.size(), f);
}
template <class... Args>
void write_list(std::ostream& os, const Args&... args) {
  os << list(args...) << '\n';
}

}  // namespace fortio
