/*
 * Converts trimmed text to reals, integers and logicals, reporting failure by returning false and
 * writing the result only on success. Reals are split into sign, mantissa and exponent, rebuilt in
 * the spelling std::from_chars takes, and converted directly in the target type. The long and int
 * readers go through the long long one and then narrow the range. The functions share no state, so
 * they can be called in any order.
 */
#include "fortio/number.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>

namespace fortio {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Rounds the text once, straight to the item's own precision (a REAL(4)
// item read through a double could round twice and land one unit off).
template <class R>
bool parse_real_as(std::string_view s, R& v) {
  s = trim(s);
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  // The mantissa starts after the sign, since from_chars rejects a leading '+'. The sign is
  // applied at the end, which also turns "-0" into a negative zero.
  const size_t m0 = i;
  size_t ndig = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++ndig;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++ndig;
  }
  // Digits on either side of the point count together, so "3." and ".5" pass while "." and "+"
  // fail.
  if (ndig == 0) return false;
  std::string_view mant = s.substr(m0, i - m0), expo;
  if (i < s.size()) {
    char c = s[i];
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D') {
      ++i;
    } else if (c != '+' && c != '-') {
      return false;
    }
    // A bare sign also starts an exponent: "1.0-100" splits into "1.0" and "-100" and is rebuilt
    // as "1.0e-100". A 'd' letter is replaced by 'e' the same way.
    const size_t e0 = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t nexp = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++nexp;
    if (nexp == 0 || i != s.size()) return false;
    expo = s.substr(e0);
  }
  // Mantissa, 'e', exponent: the form the conversion takes.
  char small[128];
  std::string big;
  char* buf = small;
  const size_t n = mant.size() + (expo.empty() ? 0 : 1 + expo.size());
  // The extra byte is for the terminating '\0' that strtof and strtod need; up to 127 characters
  // stay on the stack.
  if (n + 1 > sizeof small) {
    big.resize(n + 1);
    buf = big.data();
  }
  size_t k = mant.copy(buf, mant.size());
  if (!expo.empty()) {
    buf[k++] = 'e';
    k += expo.copy(buf + k, expo.size());
  }
  buf[k] = '\0';
  R x = 0;
  auto r = std::from_chars(buf, buf + k, x);
  // from_chars reports overflow and underflow with the same code and leaves x unset, so the C
  // conversion is run to tell them apart: only overflow gives an infinity.
  if (r.ec == std::errc::result_out_of_range) {
    // overflow is an error, underflow reads as 0 (or the nearest subnormal)
    if constexpr (std::is_same_v<R, float>) {
      x = std::strtof(buf, nullptr);
    } else {
      x = std::strtod(buf, nullptr);
    }
    if (std::isinf(x)) return false;
  } else if (r.ec != std::errc() || r.ptr != buf + k) {
    return false;
  }
  v = neg ? -x : x;
  return true;
}

}  // namespace

bool parse_real(std::string_view s, double& v) { return parse_real_as(s, v); }
bool parse_real(std::string_view s, float& v) { return parse_real_as(s, v); }

bool parse_int(std::string_view s, long long& v) {
  s = trim(s);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Requiring a digit here rejects a second sign, as in "+-5". The end pointer check below rejects
  // trailing text, as in "12.0".
  if (s.empty() || !is_digit(s[0])) return false;
  unsigned long long u = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), u);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  const unsigned long long lim = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  // The negative side reaches one further: 9223372036854775808 is accepted only with a minus sign.
  // Negating in unsigned arithmetic then gives the smallest long long without signed overflow.
  if (u > lim + (neg ? 1 : 0)) return false;
  v = neg ? static_cast<long long>(0ULL - u) : static_cast<long long>(u);
  return true;
}

bool parse_int(std::string_view s, long& v) {
  long long x;
  if (!parse_int(s, x) || x < std::numeric_limits<long>::min() || x > std::numeric_limits<long>::max())
    return false;
  v = static_cast<long>(x);
  return true;
}

bool parse_int(std::string_view s, int& v) {
  long long x;
  if (!parse_int(s, x) || x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max())
    return false;
  v = static_cast<int>(x);
  return true;
}

bool parse_logical(std::string_view s, bool& v) {
  s = trim(s);
  if (!s.empty() && s[0] == '.') s.remove_prefix(1);
  if (s.empty()) return false;
  // The cast matters because toupper is undefined for negative char values.
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  if (c != 'T' && c != 'F') return false;
  v = c == 'T';
  return true;
}

}  // namespace fortio
