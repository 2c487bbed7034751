/*
 * Builds text records from Fortran format strings and lists of typed values. Parser turns the
 * format text into a flat Program of Op entries, which compiled() keeps in a per-thread cache;
 * run() then walks those entries with a program counter, taking values in order and handing them
 * to edit(), which picks the editing routine by descriptor. Finished fields go through a Record,
 * whose write position can move freely before the text is placed. Scale factor and sign control
 * are state of one run() call and stay in force until another descriptor changes them. run_list()
 * needs no format and appends straight to the output.
 */
#include "fortio/format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <unordered_map>

namespace fortio {
namespace detail {

// ------------------------------------------------------------------ program
struct Op {
  // Begin and End bracket a repeated group, so nesting is kept in a flat list. The kinds from X to
  // SignDefault, and Lit, take no item from the argument list.
  enum Kind : unsigned char {
    I, F, E, D, ES, G, A, L, Lit, X, T, TL, TR, Slash, Colon, Scale, SignPlus, SignDefault,
    Begin, End
  };
  Kind k = Lit;
  int rep = 1;
  // The width field doubles as the operand of the control descriptors: the number of columns for
  // X, TL and TR, the column counted from 1 for T, and the signed factor for Scale.
  int w = -1, d = -1, e = -1, m = -1;  // -1: not given
  int jump = 0;                        // Begin: index of End; End: index of Begin
  std::string lit;
};

struct Program {
  std::vector<Op> ops;
  // The last group at the top level sets this, and it stays 0 without one. For (I5,(F8.2)) the
  // entries are I, Begin, F, End, so further items restart at index 1 and use F8.2 again.
  int revert = 0;  // where the format restarts when items remain at its end
};

namespace {

// Does not return, so callers may rely on the tested condition after the call. The message carries
// the whole format text.
[[noreturn]] void bad_format(std::string_view fmt, const char* why) {
  throw FormatError(std::string("format ") + std::string(fmt) + ": " + why);
}

// A recursive-descent parser for a single use: parse() moves the result out. It holds a view, so
// the format text must outlive the parser, but literals are copied and the resulting Program does
// not depend on that text.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Program parse() {
    skip_blanks();
    bool paren = i_ < s_.size() && s_[i_] == '(';
    // The outer parentheses are optional and are consumed here, not as a group. A group directly
    // inside them therefore has level 0 and can become the restart point.
    if (paren) ++i_;
    list(0, paren);
    skip_blanks();
    if (i_ != s_.size()) bad_format(s_, "text after the closing parenthesis");
    return std::move(p_);
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
  Program p_;

  void skip_blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  // Returns the next nonblank character in upper case without consuming it, which makes
  // descriptors case-insensitive; '\0' stands for the end of the text.
  char peek() {
    skip_blanks();
    return i_ < s_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_]))) : '\0';
  }
  bool digit_next() {
    skip_blanks();
    return i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]));
  }
  // Blanks between digits are skipped, so "1 2" reads as 12. For the same reason "I5 3X" is a
  // width of 53 followed by X; a comma is needed to keep the two apart.
  int number() {  // unsigned integer, blanks ignored
    if (!digit_next()) bad_format(s_, "number expected");
    long v = 0;
    while (digit_next()) {
      v = v * 10 + (s_[i_++] - '0');
      // Tested after each digit, so the value is rejected long before it could overflow; 1000000
      // itself is accepted.
      if (v > 1000000) bad_format(s_, "number too large");
    }
    return static_cast<int>(v);
  }
  int opt_number(int dflt) { return digit_next() ? number() : dflt; }
  // ".d" after a width
  int dot_number(bool required) {
    if (peek() == '.') {
      ++i_;
      return number();
    }
    if (required) bad_format(s_, "'.d' expected");
    return -1;
  }

  void push(Op op) { p_.ops.push_back(std::move(op)); }

  // Reads descriptors until the matching ')' or, with closing false, the end of the text. Commas
  // are merely skipped, so they matter just where two numbers would run together.
  void list(int level, bool closing) {
    for (;;) {
      char c = peek();
      if (c == '\0') {
        if (closing) bad_format(s_, "missing ')'");
        return;
      }
      if (c == ',') {
        ++i_;
        continue;
      }
      if (c == ')') {
        if (!closing) bad_format(s_, "unbalanced ')'");
        ++i_;
        return;
      }
      // The number before a letter is read before its meaning is known: it becomes a repeat count,
      // the scale factor of P, the column count of X or the length of an H text.
      bool neg = false, has_n = false;
      int n = 1;
      if (c == '-' || c == '+') {
        neg = c == '-';
        ++i_;
        if (!digit_next()) bad_format(s_, "digits expected after sign");
      }
      if (digit_next()) {
        n = number();
        has_n = true;
      }
      c = peek();
      if (c == '\0') bad_format(s_, "descriptor expected");
      ++i_;
      Op op;
      op.rep = has_n ? n : 1;
      if (neg && c != 'P') bad_format(s_, "sign allowed only before P");
      switch (c) {
        case '(': {
          // An index rather than a reference, because the entries added by the nested list may
          // reallocate the vector.
          size_t begin = p_.ops.size();
          op.k = Op::Begin;
          push(op);
          list(level + 1, true);
          Op end;
          end.k = Op::End;
          end.jump = static_cast<int>(begin);
          p_.ops[begin].jump = static_cast<int>(p_.ops.size());
          push(end);
          // Set after the nested list has returned and overwritten by later groups, so the last
          // top-level group wins.
          if (level == 0) p_.revert = static_cast<int>(begin);
          if (op.rep == 0) bad_format(s_, "zero repeat count");
          continue;
        }
        case '\'':
        case '"': {
          op.k = Op::Lit;
          // Reads the characters directly instead of through peek(), so blanks and letter case are
          // kept. A doubled quote stands for one: 'it''s' gives it's.
          for (;;) {
            if (i_ >= s_.size()) bad_format(s_, "unterminated literal");
            char q = s_[i_++];
            if (q == c) {
              if (i_ < s_.size() && s_[i_] == c) {
                op.lit.push_back(c);
                ++i_;
                continue;
              }
              break;
            }
            op.lit.push_back(q);
          }
          op.rep = 1;
          push(op);
          continue;
        }
        case 'H':
          // The text starts right after the H and takes exactly n characters, blanks and quotes
          // included: 3Ha,b gives a,b. The length test comes first because the count is supplied
          // by the format.
          if (!has_n || i_ + n > s_.size()) bad_format(s_, "bad Hollerith field");
          op.k = Op::Lit;
          op.lit = std::string(s_.substr(i_, n));
          op.rep = 1;
          i_ += n;
          push(op);
          continue;
        case 'P':
          if (!has_n) bad_format(s_, "scale factor needs a number");
          op.k = Op::Scale;
          // The sign belongs to the factor: -2P stores -2.
          op.w = neg ? -n : n;
          op.rep = 1;
          push(op);
          continue;  // "1PE12.4": no comma needed after P
        case 'X':
          op.k = Op::X;
          op.w = has_n ? n : 1;
          op.rep = 1;
          break;
        case '/':
          // Keeps the repeat count, so 3/ ends three records.
          op.k = Op::Slash;
          break;
        case ':':
          op.k = Op::Colon;
          op.rep = 1;
          break;
        case 'T':
          if (peek() == 'L') {
            ++i_;
            op.k = Op::TL;
          } else if (peek() == 'R') {
            ++i_;
            op.k = Op::TR;
          } else {
            op.k = Op::T;
          }
          op.w = number();
          break;
        case 'S':
          if (peek() == 'P') {
            ++i_;
            op.k = Op::SignPlus;
          } else {
            // S and SS have the same effect here: no plus sign is written.
            if (peek() == 'S') ++i_;
            op.k = Op::SignDefault;
          }
          break;
        case 'B':
          // BN and BZ are accepted and leave no entry in the program.
          if (peek() == 'N' || peek() == 'Z') ++i_;
          continue;  // blank interpretation: input only
        case 'I':
          op.k = Op::I;
          op.w = number();
          op.m = dot_number(false);
          break;
        case 'F':
          op.k = Op::F;
          op.w = number();
          op.d = dot_number(true);
          break;
        case 'E':
        case 'D':
        case 'G':
          op.k = c == 'D' ? Op::D : c == 'G' ? Op::G : Op::E;
          if (c == 'E' && peek() == 'S') {
            ++i_;
            op.k = Op::ES;
          }
          if (c == 'E' && peek() == 'N') bad_format(s_, "EN editing is not supported");
          op.w = number();
          // G may omit the decimals because integers, logicals and texts do not use them. A real
          // given to such a descriptor with a positive width is refused later, in edit().
          op.d = dot_number(op.k != Op::G);
          if (op.k != Op::D && peek() == 'E') {
            ++i_;
            op.e = number();
          }
          break;
        case 'A':
          op.k = Op::A;
          // -1 means the full length of the text, whatever it is.
          op.w = opt_number(-1);
          break;
        case 'L':
          op.k = Op::L;
          op.w = opt_number(2);
          break;
        default:
          bad_format(s_, "unknown edit descriptor");
      }
      // Shared by the cases that leave the switch with break; those that use continue have stored
      // their entry already or need none.
      push(op);
    }
  }
};

// ------------------------------------------------------------------ fields
void stars(std::string& o, int w) { o.append(static_cast<size_t>(w > 0 ? w : 1), '*'); }

// Joins the parts and fills on the left up to w. Too long a field becomes w asterisks: 1234 in
// width 3 gives ***. A width of 0 or less means no padding and no limit.
void pad_right_justified(std::string& o, int w, std::initializer_list<std::string_view> parts) {
  size_t len = 0;
  for (std::string_view p : parts) len += p.size();
  if (w > 0) {
    if (len > static_cast<size_t>(w)) return stars(o, w);
    o.append(static_cast<size_t>(w) - len, ' ');
  }
  for (std::string_view p : parts) o.append(p);
}

void edit_int(std::string& o, long long v, int w, int m, bool plus) {
  char buf[32];
  // The magnitude is formed in unsigned arithmetic, since negating the smallest long long would
  // overflow.
  unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  char* end = std::to_chars(buf, buf + sizeof buf, u).ptr;
  std::string_view digits(buf, end - buf);
  std::string zeros;  // leading zeros of Iw.m
  if (m == 0 && v == 0) {  // blanks only, whatever the sign control; I0.0: one blank
    o.append(static_cast<size_t>(w > 0 ? w : 1), ' ');
    return;
  }
  // For I5.3 the value 7 gets two zeros and prints as "  007". An absent m is -1 and adds none.
  if (m > static_cast<int>(digits.size())) zeros.assign(static_cast<size_t>(m) - digits.size(), '0');
  std::string_view sign = v < 0 ? "-" : plus ? "+" : "";
  pad_right_justified(o, w, {sign, zeros, digits});
}

// Returns true when it has written the field for an infinity or NaN; the caller must then stop, as
// the digit code expects a finite value.
bool edit_special(std::string& o, double x, int w, bool plus) {
  if (std::isfinite(x)) return false;
  if (std::isnan(x)) {
    if (w > 0 && w < 3) return stars(o, w), true;
    pad_right_justified(o, w, {"NaN"});
    return true;
  }
  std::string_view sign = x < 0 ? "-" : plus ? "+" : "";
  int room = w - static_cast<int>(sign.size());
  if (w > 0 && room < 3) {
    stars(o, w);
  } else {
    // The long word needs eight columns beside the sign: minus infinity is -Infinity in width 9
    // but -Inf in width 8. A width of 0 gives the short form.
    pad_right_justified(o, w, {sign, w > 0 && room >= 8 ? "Infinity" : "Inf"});
  }
  return true;
}

// Fw.d with scale factor k (the printed value is x * 10^k).
void edit_f(std::string& o, double x, int w, int d, int k, bool plus) {
  if (edit_special(o, x, w, plus)) return;
  // Taken from the sign bit, so negative zero and small negatives rounded to zero keep their
  // minus: -0.001 in F6.2 prints as " -0.00".
  bool neg = std::signbit(x);
  double a = std::fabs(x);
  char buf[420];
  // Scaling is done by moving the point in the decimal digits, which avoids a rounding error from
  // multiplying. With k = 2 and d = 1, 0.12345 is converted with three decimals to 0.123 and
  // prints as 12.3.
  int p = d + k;  // decimals of the unscaled value
  int n, intlen;
  if (p >= 0 && p <= 100) {  // the largest double has 309 integer digits
    n = std::snprintf(buf, sizeof buf, "%.*f", p, a);
  } else {  // a far negative scale factor: round the scaled value itself
    double scaled = a * std::pow(10.0, k);
    if (!std::isfinite(scaled)) return stars(o, w);
    n = std::snprintf(buf, sizeof buf, "%.*f", d, scaled);
    // The power of ten is already in the converted value, so the point must not move again below.
    k = 0;
  }
  if (n <= 0 || n >= static_cast<int>(sizeof buf)) return stars(o, w);
  char* dot = static_cast<char*>(std::memchr(buf, '.', static_cast<size_t>(n)));
  if (dot) {  // drop the point: buf holds the digits only
    intlen = static_cast<int>(dot - buf);
    std::memmove(dot, dot + 1, static_cast<size_t>(n - intlen - 1));
    --n;
  } else {
    intlen = n;
  }
  // A zero or negative result means that the digits start after the point. With k = -3 and d = 3,
  // 12.3 converts to "12", intlen becomes -1, and one zero goes in front: 0.012.
  intlen += k;  // the point moves k places to the right
  std::string_view all(buf, static_cast<size_t>(n));
  std::string_view ip, fp;
  std::string_view zeros;
  static const std::string_view many_zeros(
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000");
  if (intlen <= 0) {
    if (static_cast<size_t>(-intlen) > many_zeros.size()) return stars(o, w);
    zeros = many_zeros.substr(0, static_cast<size_t>(-intlen));
    fp = all;
  } else {
    ip = all.substr(0, static_cast<size_t>(intlen));
    fp = all.substr(static_cast<size_t>(intlen));
  }
  while (!ip.empty() && ip.front() == '0') ip.remove_prefix(1);
  std::string_view sign = neg ? "-" : plus ? "+" : "";
  size_t len = sign.size() + ip.size() + 1 + zeros.size() + fp.size();
  // The zero before the point of a value below 1 is optional: dropped when
  // the field is too narrow for it, required when nothing else is printed.
  if (ip.empty() && (d == 0 || (w > 0 && len < static_cast<size_t>(w)))) ip = "0";
  pad_right_justified(o, w, {sign, ip, ".", zeros, fp});
}

// Ew.d / Dw.d / ESw.d (Ee exponent digits when e > 0).
void edit_e(std::string& o, double x, int w, int d, int e, int k, bool plus, char letter, bool es) {
  if (edit_special(o, x, w, plus)) return;
  // ES puts one digit before the point whatever scale factor is in force.
  if (es) k = 1;
  // A positive factor gives one more significant digit: E12.4 keeps four and 1PE12.4 keeps five. A
  // negative factor gives up digits to the zeros after the point.
  int nsig = k <= 0 ? d + k : d + 1;
  if (nsig <= 0 || k > d + 1) return stars(o, w);
  // Keeps the conversion and its exponent within the two 400-byte buffers.
  if (nsig > 300) return stars(o, w);
  bool neg = std::signbit(x);
  double a = std::fabs(x);
  char buf[400];  // "d.ddde+xx" from the conversion
  char dg[400];   // the significant digits alone
  int expo = 0;
  // Zero is handled apart so that its exponent stays 0; the formula below would give 1 for k = 0.
  if (a == 0) {
    std::memset(dg, '0', static_cast<size_t>(nsig));
  } else {
    int n = std::snprintf(buf, sizeof buf, "%.*e", nsig - 1, a);
    const char* ep = static_cast<const char*>(std::memchr(buf, 'e', static_cast<size_t>(n)));
    dg[0] = buf[0];
    // Skips the point at buf[1], which is absent when a single digit was asked for.
    if (nsig > 1) std::memcpy(dg + 1, buf + 2, static_cast<size_t>(nsig - 1));
    // The exponent makes up for where the point will stand. 1234 converts to 1.234e+03: with k = 0
    // the exponent is 4, for 0.1234E+04, and with k = 1 it is 3.
    expo = std::atoi(ep + 1) + 1 - k;  // value = 0.digits * 10^(e10+1)
  }
  // Mantissa: "0." and -k zeros before the digits, or k digits before the point.
  char mant[720];
  size_t ml = 0;
  bool opt_zero = k <= 0;
  if (opt_zero) {
    mant[ml++] = '0';
    mant[ml++] = '.';
    std::memset(mant + ml, '0', static_cast<size_t>(-k));
    ml += static_cast<size_t>(-k);
    std::memcpy(mant + ml, dg, static_cast<size_t>(nsig));
    ml += static_cast<size_t>(nsig);
  } else {
    std::memcpy(mant, dg, static_cast<size_t>(k));
    ml = static_cast<size_t>(k);
    mant[ml++] = '.';
    std::memcpy(mant + ml, dg + k, static_cast<size_t>(nsig - k));
    ml += static_cast<size_t>(nsig - k);
  }
  // Exponent: letter, sign and e digits, or the three-digit form without letter.
  char eb[16];
  size_t el = 0;
  int ae = expo < 0 ? -expo : expo;
  int ndig;
  if (e > 0) {
    int lim = 1;
    // The loop stops at 10^9, which still fits an int. An exponent that needs more than e digits
    // fills the field with asterisks, as does e above 9.
    for (int i = 0; i < e && lim <= 100000000; ++i) lim *= 10;
    if (ae >= lim || e > 9) return stars(o, w);
    ndig = e;
    eb[el++] = letter;
  } else if (ae <= 99) {
    ndig = 2;
    eb[el++] = letter;
  } else if (ae <= 999) {
    // Leaving out the letter makes room for the third digit in the same four columns: 1.0E150 in
    // E10.4 prints as 0.1000+151.
    ndig = 3;
  } else {
    return stars(o, w);
  }
  eb[el++] = expo < 0 ? '-' : '+';
  for (int i = ndig - 1; i >= 0; --i, ae /= 10) eb[el + static_cast<size_t>(i)] = static_cast<char>('0' + ae % 10);
  el += static_cast<size_t>(ndig);
  std::string_view sign = neg ? "-" : plus ? "+" : "";
  std::string_view mv(mant, ml);
  size_t len = sign.size() + mv.size() + el;
  // The zero before the point is given up when the field is too narrow: -1234 in E10.4 prints as
  // -.1234E+04.
  if (opt_zero && w > 0 && len > static_cast<size_t>(w)) mv.remove_prefix(1);
  pad_right_justified(o, w, {sign, mv, std::string_view(eb, el)});
}

// Decimals of the fixed-point form of Gw.d, or -1 for the exponent form.
// The magnitude m is compared with the range limits 0.1 - 0.5*10^(-d-1),
// 10^s - 0.5*10^(s-d) computed in the value's own precision (so a decimal
// literal exactly on a limit goes to the upper range).
template <class R>
int g_decimals(R m, int d) {
  if (d <= 0) return -1;
  // Zero lies below the lower limit but takes the fixed-point form, with d - 1 decimals.
  if (m == 0) return d - 1;
  auto p10 = [](int n) {
    R r = 1;
    for (int i = 0; i < (n >= 0 ? n : -n); ++i) r *= 10;
    return n >= 0 ? r : R(1) / r;
  };
  const R half = 0.5;
  R exp_d = p10(d);
  R r_sc = 1 - half / exp_d;
  R temp = static_cast<R>(0.1 * r_sc);
  if (m < temp || half >= exp_d - m) return -1;
  // Binary search for the first power of ten whose rounding limit lies above m. On leaving the
  // loop mid is the index of that limit.
  int low = 0, high = d + 1, lbound = 0, ubound = d + 1, mid = 0;
  while (low <= high) {
    mid = (low + high) / 2;
    temp = p10(mid - 1) * r_sc;
    if (m < temp) {
      ubound = mid;
      if (ubound == lbound + 1) break;
      high = mid - 1;
    } else if (m > temp) {
      lbound = mid;
      if (ubound == lbound + 1) {
        ++mid;
        break;
      }
      low = mid + 1;
    } else {
      ++mid;
      break;
    }
  }
  // Leaves d significant digits in all. For d = 4 and m = 12.5 the search ends at mid = 3, so two
  // decimals remain and the number prints as 12.50.
  return d + 1 - mid;
}

int g_decimals(double x, bool single, int d) {
  // A single-precision value is tested against limits computed in float, so that values near a
  // limit are sorted by their own precision.
  return single ? g_decimals<float>(std::fabs(static_cast<float>(x)), d)
                : g_decimals<double>(std::fabs(x), d);
}

// Gw.d (Gw.dEe) of a real.  nblank columns follow the fixed-point form.
void edit_g(std::string& o, double x, bool single, int w, int d, int e, int k, bool plus) {
  if (edit_special(o, x, w, plus)) return;
  // The width of the exponent part, such as E+04. Leaving it blank after a fixed-point number
  // lines its digits up with those of the exponent form.
  int nblank = e > 0 ? e + 2 : 4;
  int fd = g_decimals(x, single, d);
  if (fd < 0) return edit_e(o, x, w, d, e, k, plus, 'E', false);
  // A field no wider than its trailing blanks leaves no room for the number
  // (a width of 0 would otherwise ask F for the minimal width).
  if (w > 0 && w <= nblank) return stars(o, w);
  size_t start = o.size();
  // The scale factor applies to the exponent form alone, so 0 is passed here. For G10.4, 12.5 is
  // edited in six columns and followed by four blanks.
  edit_f(o, x, w - nblank, fd, 0, plus);
  // edit_f reports an overflow by asterisks in the narrower field; they are replaced so that the
  // whole width w is filled.
  if (o[start] == '*' && w > 0) {
    o.resize(start);
    return stars(o, w);
  }
  o.append(static_cast<size_t>(nblank), ' ');
}

// The list-directed form of a real: 1PG(w).(d)E(e) with d-1 digits after the
// point in the exponent form.
void edit_list_real(std::string& o, double x, bool single) {
  // Nine and seventeen significant digits are enough to read a float or a double back unchanged.
  // The widths leave a leading blank even for a negative number in exponent form.
  const int w = single ? 16 : 25, d = single ? 9 : 17, e = single ? 2 : 3;
  if (edit_special(o, x, w, false)) return;
  int fd = g_decimals(x, single, d);
  if (fd < 0) return edit_e(o, x, w, d - 1, e, 1, false, 'E', false);
  edit_f(o, x, w - e - 2, fd, 0, false);
  o.append(static_cast<size_t>(e + 2), ' ');
}

void edit_text(std::string& o, std::string_view s, int w) {
  if (w < 0) {
    o.append(s);
  } else if (s.size() >= static_cast<size_t>(w)) {
    o.append(s.substr(0, static_cast<size_t>(w)));
  } else {
    o.append(s);
    o.append(static_cast<size_t>(w) - s.size(), ' ');
  }
}

const char* kind_name(Arg::Kind k) {
  switch (k) {
    case Arg::Int:
    case Arg::Long: return "an integer";
    case Arg::Float:
    case Arg::Double: return "a real";
    case Arg::Bool: return "a logical";
    case Arg::Text: return "a text";
  }
  return "a value";
}

[[noreturn]] void mismatch(char desc, const Arg& a) {
  throw FormatError(std::string(1, desc) + " edit descriptor given " + kind_name(a.kind));
}

// Integers are accepted by F, E, D and ES and converted, which rounds magnitudes above 2^53 that a
// double cannot hold. Texts and logicals throw.
double real_of(const Arg& a, char desc) {
  if (a.kind == Arg::Float || a.kind == Arg::Double) return a.d;
  if (a.kind == Arg::Int || a.kind == Arg::Long) return static_cast<double>(a.i);
  mismatch(desc, a);
}

// One record being built: text after 'start' in the output, write position.
struct Record {
  std::string& out;
  size_t start;
  // Counted from 0 at the start of the record. It may lie beyond the text written so far or inside
  // it.
  size_t pos = 0;
  std::string field;

  // Writes 'field' at the current position.
  void put() {
    size_t len = out.size() - start;
    if (pos == len) {
      out.append(field);
    } else if (pos > len) {
      // Blanks for skipped columns are written when a field follows them, so X or T at the end of
      // a record leaves no trailing blanks.
      out.append(pos - len, ' ');
      out.append(field);
    } else {
      // After a move to the left the field replaces what stands there, and whatever reaches past
      // the old end is appended.
      size_t over = std::min(field.size(), len - pos);
      out.replace(start + pos, over, field.data(), over);
      out.append(field, over, std::string::npos);
    }
    pos += field.size();
  }
  void next_record() {
    out.push_back('\n');
    start = out.size();
    pos = 0;
  }
};

// Appends one edited value to f, which run() has emptied. A value of the wrong kind throws instead
// of being converted, apart from the integers accepted by real_of().
void edit(const Op& op, const Arg& a, std::string& f, int scale, bool plus) {
  switch (op.k) {
    case Op::I:
      if (a.kind != Arg::Int && a.kind != Arg::Long) mismatch('I', a);
      return edit_int(f, a.i, op.w, op.m, plus);
    case Op::F:
      return edit_f(f, real_of(a, 'F'), op.w, op.d, scale, plus);
    case Op::E:
      return edit_e(f, real_of(a, 'E'), op.w, op.d, op.e, scale, plus, 'E', false);
    case Op::D:
      return edit_e(f, real_of(a, 'D'), op.w, op.d, -1, scale, plus, 'D', false);
    case Op::ES:
      return edit_e(f, real_of(a, 'E'), op.w, op.d, op.e, scale, plus, 'E', true);
    case Op::G:
      switch (a.kind) {
        case Arg::Int:
        case Arg::Long: return edit_int(f, a.i, op.w, -1, plus);
        case Arg::Bool:
          if (op.w > 0) f.append(static_cast<size_t>(op.w - 1), ' ');
          f.push_back(a.b ? 'T' : 'F');
          return;
        case Arg::Text: return edit_text(f, a.s, op.w > 0 ? op.w : -1);
        default:
          // G0 gives a real the same form as list-directed output, and the scale factor and sign
          // control do not affect it.
          if (op.w == 0) return edit_list_real(f, a.d, a.kind == Arg::Float);
          if (op.d < 0) throw FormatError("G edit descriptor without .d given a real");
          return edit_g(f, a.d, a.kind == Arg::Float, op.w, op.d, op.e, scale, plus);
      }
    case Op::A:
      if (a.kind != Arg::Text) mismatch('A', a);
      return edit_text(f, a.s, op.w);
    case Op::L:
      if (a.kind != Arg::Bool) mismatch('L', a);
      if (op.w > 1) f.append(static_cast<size_t>(op.w - 1), ' ');
      f.push_back(a.b ? 'T' : 'F');
      return;
    default:
      return;
  }
}

}  // namespace

void run(const Program& p, std::span<const Arg> args, std::string& out) {
  // Columns count from the present end of out, so T and TL cannot reach text that was there before
  // the call.
  Record rec{out, out.size(), 0, {}};
  struct Level {
    int begin;
    int left;
  };
  Level stack[32];
  int depth = 0;
  size_t item = 0;
  int scale = 0;
  bool plus = false;
  bool used = false;  // an item was consumed since the start or the last reversion
  const std::vector<Op>& ops = p.ops;
  const int nops = static_cast<int>(ops.size());
  int pc = 0;
  for (;;) {
    if (pc == nops) {
      if (item >= args.size()) return;
      // Without this test a format or restart group that takes no item would repeat for ever while
      // items remain.
      if (!used) throw FormatError("format has no data edit descriptor for the output items");
      used = false;
      rec.next_record();
      // Restarting begins a new record; the scale factor and sign control keep their values.
      pc = p.revert;
      depth = 0;
      continue;
    }
    const Op& op = ops[pc];
    switch (op.k) {
      case Op::Begin:
        if (depth == 32) throw FormatError("format groups nested too deeply");
        stack[depth++] = {pc, op.rep};
        break;
      case Op::End:
        if (--stack[depth - 1].left > 0) {
          // The increment at the end of the loop steps past Begin, so the group is not pushed a
          // second time.
          pc = stack[depth - 1].begin;
        } else {
          --depth;
        }
        break;
      case Op::Lit:
        rec.field = op.lit;
        rec.put();
        break;
      case Op::X:
      case Op::TR:
        rec.pos += static_cast<size_t>(op.w);
        break;
      case Op::TL:
        rec.pos = rec.pos > static_cast<size_t>(op.w) ? rec.pos - op.w : 0;
        break;
      case Op::T:
        rec.pos = op.w > 0 ? static_cast<size_t>(op.w - 1) : 0;
        break;
      case Op::Slash:
        for (int r = 0; r < op.rep; ++r) rec.next_record();
        break;
      case Op::Colon:
        // Stops before any following literal when no items are left, which keeps a separator from
        // trailing the last value.
        if (item >= args.size()) return;
        break;
      case Op::Scale:
        scale = op.w;
        break;
      case Op::SignPlus:
        plus = true;
        break;
      case Op::SignDefault:
        plus = false;
        break;
      default:  // data edit descriptor
        for (int r = 0; r < op.rep; ++r) {
          // The output ends at the first data descriptor without a value; literals before it have
          // been written.
          if (item >= args.size()) return;
          rec.field.clear();
          edit(op, args[item++], rec.field, scale, plus);
          rec.put();
          used = true;
        }
        break;
    }
    ++pc;
  }
}

void run_list(std::span<const Arg> args, std::string& out) {
  out.push_back(' ');
  bool prev_text = false, first = true;
  for (const Arg& a : args) {
    // Items are separated by a blank, except that two adjacent texts are joined directly.
    if (!first && !(a.kind == Arg::Text && prev_text)) out.push_back(' ');
    first = false;
    prev_text = a.kind == Arg::Text;
    switch (a.kind) {
      // Eleven columns hold the smallest 32-bit integer with its sign, and twenty hold the
      // smallest 64-bit one.
      case Arg::Int: edit_int(out, a.i, 11, -1, false); break;
      case Arg::Long: edit_int(out, a.i, 20, -1, false); break;
      case Arg::Float: edit_list_real(out, a.d, true); break;
      case Arg::Double: edit_list_real(out, a.d, false); break;
      case Arg::Bool: out.push_back(a.b ? 'T' : 'F'); break;
      case Arg::Text: out.append(a.s); break;
    }
  }
}

namespace {
// Hash and Eq are both marked transparent so that the cache can be searched with a string_view,
// without building a std::string on each lookup.
struct Hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct Eq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};
}  // namespace

// Parses a format on its first use in a thread and returns the stored program afterwards, without
// a lock. The reference stays valid as the cache grows, and a format that fails to parse throws
// before anything is stored.
const Program& compiled(std::string_view fmt) {
  thread_local std::unordered_map<std::string, std::unique_ptr<Program>, Hash, Eq> cache;
  auto it = cache.find(fmt);
  if (it != cache.end()) return *it->second;
  auto prog = std::make_unique<Program>(Parser(fmt).parse());
  return *cache.emplace(std::string(fmt), std::move(prog)).first->second;
}

// One vector per thread, returned with whatever it still holds. Calls on the same thread share it,
// so nested uses would overwrite one another.
std::vector<Arg>& scratch() {
  thread_local std::vector<Arg> v;
  return v;
}

}  // namespace detail

std::string format_args(std::string_view fmt, std::span<const Arg> args) {
  std::string out;
  detail::run(detail::compiled(fmt), args, out);
  return out;
}

// Collects the arguments in a local vector in the order of the items, then follows the same path
// as format_args.
std::string format(std::string_view fmt, const std::vector<Item>& items) {
  std::vector<Arg> v;
  v.reserve(items.size());
  for (const Item& it : items) detail::push_arg(v, it);
  return format_args(fmt, v);
}

}  // namespace fortio
