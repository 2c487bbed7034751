// GCC 12 reports overlapping copies inside std::string's operator+ where a
// text literal stands before a string: a known false positive of the inlined
// library code, not of this file's.
#pragma GCC diagnostic ignored "-Wrestrict"
#include "vorix/deck/namelist.h"

#include <cctype>
#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>

#include "fortio/files.h"
#include "fortio/format.h"
#include "fortio/number.h"
#include "vorix/core/stop.h"

namespace vorix::nml {
namespace {

// A carriage return counts as a blank, so one left at the end of a line by the Deck constructor,
// which splits at '\n' alone, does not disturb the reading.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }
// The '\n' is here because Scanner::peek() returns it past the last character of a line, so a
// token or a bare repeat count such as "3*" also ends at the line end.
bool ends_token(char c) { return is_blank(c) || c == ',' || c == '/' || c == '!' || c == '\n'; }

// Changes ASCII letters only, so the result does not depend on the locale and other bytes pass
// through as they are.
std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::integer: return "INTEGER";
    case Kind::logical: return "LOGICAL";
    case Kind::real: return "REAL(8)";
    case Kind::complex: return "COMPLEX(8)";
    case Kind::character: return "CHARACTER";
  }
  return "";
}

// A fault of the group being read: the text says what and where.
struct Failure {
  std::string message;
};

// Walks the deck character by character; the end of a line reads as '\n'.
class Scanner {
 public:
  Scanner(const Deck& deck, std::size_t line, std::size_t col) : d_(deck), line_(line), col_(col) {}

  bool eof() const { return line_ >= d_.size(); }
  bool eol() const { return eof() || col_ >= d_.line(line_).size(); }
  char peek() const { return eol() ? '\n' : d_.line(line_)[col_]; }
  // Looks ahead without moving and without leaving the line: past its end the result is '\n',
  // which stops the callers' loops over digits, blanks and name characters.
  char peek_at(std::size_t k) const {
    if (eof()) return '\n';
    const std::string& l = d_.line(line_);
    return col_ + k < l.size() ? l[col_ + k] : '\n';
  }
  // Moves along the current line only; the step to the next line is left to skip(true). A column
  // past the end still reads as the line end, since eol() compares with >=.
  void get() { ++col_; }
  std::size_t line() const { return line_; }
  std::size_t col() const { return col_; }
  void set_col(std::size_t c) { col_ = c; }

  // Skips blanks and comments; line ends too when `lines` is set.
  void skip(bool lines) {
    // A comment is passed by jumping to the end of its line. The next pass then meets eol() and
    // either stops there or goes on to the following line, so a run of empty and comment lines is
    // crossed in one call.
    while (!eof()) {
      if (eol()) {
        if (!lines) return;
        ++line_;
        col_ = 0;
        continue;
      }
      const char c = peek();
      if (is_blank(c)) {
        ++col_;
      } else if (c == '!') {
        col_ = d_.line(line_).size();
      } else {
        return;
      }
    }
  }

  std::string name() {
    std::string s;
    while (!eol() && is_name_char(peek())) s.push_back(peek()), get();
    return s;
  }

  // Text up to the next separator on this line.
  std::string token() {
    std::string s;
    while (!eol() && !ends_token(peek())) s.push_back(peek()), get();
    return s;
  }

 private:
  const Deck& d_;
  std::size_t line_;
  std::size_t col_;
};

class GroupReader {
 public:
  // `group` must already be in upper case, because run() folds only the deck's side of the
  // comparison; read_group sees to that.
  GroupReader(Deck& deck, std::string_view group, std::span<const Keyword> keys)
      : deck_(deck), group_(group), keys_(keys) {}

  ReadResult run();

 private:
  std::string where(std::size_t line) const {
    return " in &" + group_ + " at line " + std::to_string(line + 1) + " of " + deck_.file_name();
  }
  [[noreturn]] void fail(const std::string& what, std::size_t line) const {
    throw Failure{what + where(line)};
  }
  [[noreturn]] void fail_here(Scanner& s, const std::string& what) const { fail(what, s.line()); }

  // The comparison is exact and run() passes the name in upper case, so an entry of the table
  // spelled in lower case would not be found. Of two entries with the same name the first is
  // taken.
  const Keyword* find(const std::string& name) const {
    for (const Keyword& k : keys_)
      if (k.name == name) return &k;
    return nullptr;
  }
  bool at_group_end(Scanner& s);
  void rest_of_closing_line(Scanner& s);
  bool looks_like_name(const Scanner& s) const;
  std::vector<std::size_t> subscripts(Scanner& s, const Keyword& k);
  long subscript_value(Scanner& s, const Keyword& k);
  // Reads the values of keyword k into the elements `slots`; true when the
  // group ended with them.
  bool values(Scanner& s, const Keyword& k, const std::vector<std::size_t>& slots);
  Value one_value(Scanner& s, const Keyword& k);
  Value scalar_from_token(Scanner& s, const Keyword& k, const std::string& tok);

  Deck& deck_;
  std::string group_;
  std::span<const Keyword> keys_;
  // Counted from 0 like Deck::pos; set once the opening line is found and used by at_group_end to
  // say which group was left open.
  std::size_t open_line_ = 0;
};

ReadResult GroupReader::run() {
  // The opening line: "&" and the full group name, first non-blank.
  std::size_t l = deck_.pos;
  std::size_t col = 0;
  for (; l < deck_.size(); ++l) {
    const std::string& line = deck_.line(l);
    std::size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i >= line.size() || line[i] != '&') continue;
    std::size_t j = i + 1;
    while (j < line.size() && is_name_char(line[j])) ++j;
    // The name is taken up to the first character that cannot belong to one and compared whole, so
    // a longer group name with the same beginning does not match, unlike in seek_namelist.
    if (upper(std::string_view(line).substr(i + 1, j - i - 1)) == group_) {
      col = j;
      break;
    }
  }
  if (l >= deck_.size()) {
    // With the position at the end, further reads also report absent until the caller moves the
    // position back.
    deck_.pos = deck_.size();
    return {Status::absent, ""};
  }
  open_line_ = l;
  // Scanning starts right after the group name, so items may follow on the opening line itself.
  Scanner s(deck_, l, col);
  try {
    for (;;) {
      s.skip(true);
      while (!s.eof() && s.peek() == ',') {
        s.get();
        s.skip(true);
      }
      if (at_group_end(s)) break;
      // Kept before the name is read, since the "=" may be searched for on later lines; the
      // message should name the line of the keyword.
      const std::size_t item_line = s.line();
      if (!is_letter(s.peek())) fail_here(s, "keyword expected, found \"" + fortio::shown_text(s.token()) + "\"");
      const std::string name = upper(s.name());
      const Keyword* k = find(name);
      if (k == nullptr) fail(("unknown keyword \"" + fortio::shown_text(name)) + "\"", item_line);
      // An opening parenthesis has to stand on the line of the keyword, whereas the "=" below may
      // follow on a later line.
      s.skip(false);
      std::vector<std::size_t> slots;
      if (s.peek() == '(') {
        slots = subscripts(s, *k);
      } else {
        const std::size_t n = k->count();
        slots.resize(n);
        // Without subscripts the values run over the whole array in storage order; elements for
        // which no value is given keep what they hold.
        for (std::size_t i = 0; i < n; ++i) slots[i] = i;
      }
      s.skip(true);
      if (s.eof() || s.peek() != '=') fail("\"=\" expected after \"" + fortio::shown_text(name) + "\"", item_line);
      s.get();
      // True means that the group end has been consumed. On false the scanner stands at the first
      // letter of the next keyword, which the next pass reads.
      if (values(s, *k, slots)) break;
    }
  } catch (const Failure& f) {
    // The position moves past the line of the fault, so a later read goes on behind it; at the end
    // of the deck it is held at the deck size.
    deck_.pos = s.eof() ? deck_.size() : s.line() + 1;
    return {Status::failed, f.message};
  }
  deck_.pos = s.line() + 1;
  return {Status::ok, ""};
}

// At the closing "/" or "&END" (consumed, true); at the opening of another
// group or at the end of the deck the group was not closed.
bool GroupReader::at_group_end(Scanner& s) {
  const std::string opened = "&" + group_ + " opened at line " + std::to_string(open_line_ + 1) +
                             " is not closed by \"/\" before ";
  // Thrown directly and not through fail(), because this message carries its own places: the
  // opening line and what was met instead of the end.
  if (s.eof()) throw Failure{opened + "the end of " + deck_.file_name()};
  const char c = s.peek();
  if (c == '/') {
    s.get();
    rest_of_closing_line(s);
    return true;
  }
  // A "$" is taken like an ampersand, so "$END" closes a group as well, and the word END is
  // matched without regard to case.
  if (c == '&' || c == '$') {
    const std::size_t c0 = s.col();
    s.get();
    const std::string name = upper(s.name());
    if (name == "END") {
      rest_of_closing_line(s);
      return true;
    }
    s.set_col(c0);
    throw Failure{opened + "\"" + std::string(1, c) + name + "\" at line " + std::to_string(s.line() + 1) +
                  " of " + deck_.file_name()};
  }
  return false;
}

// The read of a group ends with its closing line: items written after the
// closing "/" would never be read, so anything but blanks and a comment
// there is a fault of the deck.
void GroupReader::rest_of_closing_line(Scanner& s) {
  // This passes blanks and a comment, so anything short of the line end is a leftover item. The
  // text shown in the message is cut before a following "!".
  s.skip(false);
  if (s.eol()) return;
  std::size_t e = s.col();
  const std::string& line = deck_.line(s.line());
  while (e < line.size() && line[e] != '!') ++e;
  std::string_view rest = trim_right(std::string_view(line).substr(s.col(), e - s.col()));
  fail_here(s, "\"" + fortio::shown_text(rest) + "\" after the end of the group would not be read");
}

// A name followed by "=" or "(" on its line starts the next item.
bool GroupReader::looks_like_name(const Scanner& s) const {
  // Needed because a logical value may also begin with a letter: in "L = T, F" the T is followed
  // by a comma and is a value, while in "L = T TOL = 1" the word TOL is followed by "=" and ends
  // the values. The scanner is not moved.
  std::size_t k = 0;
  while (is_name_char(s.peek_at(k))) ++k;
  while (is_blank(s.peek_at(k))) ++k;
  const char c = s.peek_at(k);
  return c == '=' || c == '(';
}

long GroupReader::subscript_value(Scanner& s, const Keyword& k) {
  std::string t;
  if (s.peek() == '+' || s.peek() == '-') t.push_back(s.peek()), s.get();
  while (is_digit(s.peek())) t.push_back(s.peek()), s.get();
  long v = 0;
  if (!fortio::parse_int(t, v)) fail_here(s, "bad subscript of \"" + k.name + "\"");
  return v;
}

// Entered with the scanner at the "(" and left just behind the ")". The result lists the storage
// positions to fill, in the order in which values() will use them.
std::vector<std::size_t> GroupReader::subscripts(Scanner& s, const Keyword& k) {
  if (k.rank == 0) fail_here(s, "\"" + k.name + "\" is a scalar and takes no subscript");
  s.get();  // '('
  long first[2], last[2], step[2];
  bool section = false;
  int dims = 0;
  for (;;) {
    // Tested before the arrays are written, as they have room for two dimensions.
    if (dims == 2) fail_here(s, "\"" + k.name + "\" takes " + std::to_string(k.rank) + " subscript(s)");
    // A second subscript on an array of rank 1 borrows the bounds of the first dimension for the
    // moment; the comparison of dims with the rank after the loop then refuses it.
    const int d = dims < k.rank ? dims : 0;
    s.skip(false);
    // The full extent is the default for whatever is left out: with bounds 1:10, "A(:4)" becomes 1
    // to 4 and "A(3:)" becomes 3 to 10.
    first[dims] = k.lo[d];
    last[dims] = k.hi[d];
    step[dims] = 1;
    if (s.peek() != ':') first[dims] = subscript_value(s, k);
    s.skip(false);
    if (s.peek() == ':') {
      section = true;
      s.get();
      s.skip(false);
      if (s.peek() != ':' && s.peek() != ',' && s.peek() != ')')
        last[dims] = subscript_value(s, k);
      s.skip(false);
      if (s.peek() == ':') {
        s.get();
        s.skip(false);
        step[dims] = subscript_value(s, k);
        if (step[dims] == 0) fail_here(s, "zero stride in a subscript of \"" + k.name + "\"");
        s.skip(false);
      }
    } else {
      // A plain index is a range of one element, so "A(:,7)" goes through the same counting as a
      // true section.
      last[dims] = first[dims];
    }
    ++dims;
    if (s.peek() == ',') {
      s.get();
      continue;
    }
    if (s.peek() == ')') {
      s.get();
      break;
    }
    fail_here(s, "bad subscript of \"" + k.name + "\"");
  }
  if (dims != k.rank)
    fail_here(s, "\"" + k.name + "\" takes " + std::to_string(k.rank) + " subscript(s), " +
                     std::to_string(dims) + " given");
  // Bounds of every element the subscripts name.
  // Element counts and the last element are formed in 128 bits, so that
  // subscripts and strides near the limits of a long cannot overflow; once the
  // first and last element are within the bounds every count fits a long.
  using wide = __int128;
  // Number of steps that stay within the range, in either direction: 1:9:2 gives (9-1)/2+1 = 5 and
  // 9:1:-4 gives 8/4+1 = 3. A range that runs against its stride counts 0.
  auto count_of = [&](int d) -> wide {
    const wide f = first[d], l = last[d], st = step[d];
    if (st > 0) return l >= f ? (l - f) / st + 1 : 0;
    return f >= l ? (f - l) / (-st) + 1 : 0;
  };
  for (int d = 0; d < dims; ++d) {
    const wide n = count_of(d);
    // An empty range names no element, so its bounds are not tested. It leaves a section without
    // slots, and any value given for it is then refused by values() as one too many.
    if (n == 0) continue;
    // The last element reached can lie before the written upper limit: 1:10:4 has 3 elements and
    // ends at 1+2*4 = 9, so it is accepted for an array that ends at 9.
    const wide end = first[d] + (n - 1) * wide(step[d]);
    for (wide v : {wide(first[d]), end}) {
      if (v < k.lo[d] || v > k.hi[d]) {
        std::string b = std::to_string(k.lo[0]) + ":" + std::to_string(k.hi[0]);
        if (k.rank == 2) b += ", " + std::to_string(k.lo[1]) + ":" + std::to_string(k.hi[1]);
        fail_here(s, "subscript " + std::to_string(static_cast<long>(v)) + " of \"" + k.name +
                         "\" is outside its bounds (" + b + ")");
      }
    }
  }
  const long ext0 = k.hi[0] - k.lo[0] + 1;
  // Storage position with the first dimension contiguous: for bounds 1:6 and 1:4, element (3,2) is
  // 2 + 1*6 = 8, counted from 0.
  auto linear = [&](long i0, long i1) {
    std::size_t p = static_cast<std::size_t>(i0 - k.lo[0]);
    if (k.rank == 2) p += static_cast<std::size_t>((i1 - k.lo[1]) * ext0);
    return p;
  };
  std::vector<std::size_t> slots;
  if (!section) {
    // One element: the values fill the array from it on.
    for (std::size_t p = linear(first[0], k.rank == 2 ? first[1] : 0); p < k.count(); ++p) slots.push_back(p);
    return slots;
  }
  const long n0 = static_cast<long>(count_of(0));
  const long n1 = k.rank == 2 ? static_cast<long>(count_of(1)) : 1;
  // The second dimension is the outer loop to keep the order of storage. The strides are applied
  // here, so a negative one yields descending slots.
  for (long j = 0; j < n1; ++j)
    for (long i = 0; i < n0; ++i)
      slots.push_back(linear(first[0] + i * step[0], k.rank == 2 ? first[1] + j * step[1] : 0));
  return slots;
}

Value GroupReader::scalar_from_token(Scanner& s, const Keyword& k, const std::string& tok) {
  Value v;
  v.kind = k.kind;
  const std::string bad = "\"" + fortio::shown_text(tok) + "\" is not " + (k.kind == Kind::integer ? "an " : "a ") +
                          kind_name(k.kind) + " value for \"" + k.name + "\"";
  switch (k.kind) {
    case Kind::integer: {
      long long x = 0;
      // Parsed in a wider type and then tested against the range of int, so 3000000000 is reported
      // and not wrapped to another number.
      if (!fortio::parse_int(tok, x) || x < INT_MIN || x > INT_MAX) fail_here(s, bad);
      v.i = static_cast<int>(x);
      break;
    }
    case Kind::real:
      if (!fortio::parse_real(tok, v.re)) fail_here(s, bad);
      break;
    case Kind::logical:
      if (!fortio::parse_logical(tok, v.b)) fail_here(s, bad);
      break;
    // No bare token can be a complex value or a text. Both cases end in fail_here, which does not
    // return, so neither falls through.
    case Kind::complex:
      fail_here(s, bad + " (a complex value is written (re, im))");
    case Kind::character:
      fail_here(s, bad + " (a text stands between apostrophes or quotation marks)");
  }
  return v;
}

// The first character picks the form: a quote, a parenthesis, or a plain token. values() has
// already passed blanks, comments, commas and the group end, so a value does begin here.
Value GroupReader::one_value(Scanner& s, const Keyword& k) {
  const char c = s.peek();
  if (c == '\'' || c == '"') {
    const std::size_t l0 = s.line();
    s.get();
    std::string text;
    for (;;) {
      if (s.eol() || s.line() != l0) fail(("text without its closing quote for \"" + k.name) + "\"", l0);
      const char ch = s.peek();
      s.get();
      if (ch == c) {
        // Only the delimiter that opened the text is special: 'it''s' gives it's, and a quotation
        // mark between apostrophes is an ordinary character.
        if (s.peek() == c) {
          text.push_back(c);
          s.get();
          continue;
        }
        break;
      }
      text.push_back(ch);
    }
    // Without this test the rest of 'abc'def would be taken as a further value.
    if (!ends_token(s.peek())) fail_here(s, "unexpected text after the closing quote for \"" + k.name + "\"");
    if (k.kind != Kind::character)
      fail_here(s, "the text '" + fortio::shown_text(text) + "' is not " + (k.kind == Kind::integer ? "an " : "a ") +
                       kind_name(k.kind) + " value for \"" + k.name + "\"");
    Value v;
    v.kind = Kind::character;
    v.s = std::move(text);
    return v;
  }
  if (c == '(') {
    const std::size_t l0 = s.line();
    if (k.kind != Kind::complex)
      fail_here(s, std::string("a complex value is not ") + (k.kind == Kind::integer ? "an " : "a ") +
                       kind_name(k.kind) + " value for \"" + k.name + "\"");
    s.get();
    Value v;
    v.kind = Kind::complex;
    // Blanks, comments and line ends may surround each part, so the value can spread over lines;
    // faults are therefore reported at l0, the line of the opening parenthesis. The closing
    // character is ',' for the real part and ')' for the imaginary one.
    auto part = [&](char closing) {
      s.skip(true);
      std::string t;
      while (!s.eol() && !is_blank(s.peek()) && s.peek() != ',' && s.peek() != ')' && s.peek() != '/' &&
             s.peek() != '!')
        t.push_back(s.peek()), s.get();
      s.skip(true);
      double x = 0;
      if (s.eof() || !fortio::parse_real(t, x) || s.peek() != closing)
        fail(("malformed complex value for \"" + k.name) + "\" (written (re, im))", l0);
      s.get();
      return x;
    };
    v.re = part(',');
    v.im = part(')');
    return v;
  }
  return scalar_from_token(s, k, s.token());
}

// Here n is the next slot to fill, and null values advance it without a store. For "1,,3" the 1
// goes to slot 0, the second comma skips slot 1 and the 3 goes to slot 2.
bool GroupReader::values(Scanner& s, const Keyword& k, const std::vector<std::size_t>& slots) {
  std::size_t n = 0;
  bool after_value = false;  // a value was taken since the last comma
  // Has to be called before n advances by r, since the store loop indexes slots without a test of
  // its own.
  auto room = [&](long r) {
    if (n + static_cast<std::size_t>(r) > slots.size())
      fail_here(s, "too many values for \"" + k.name + "\" (room for " + std::to_string(slots.size()) + ")");
  };
  for (;;) {
    s.skip(true);
    if (s.eof()) return at_group_end(s);
    const char c = s.peek();
    if (c == ',') {
      s.get();
      // A comma after a value merely separates. One with no value before it stands for a null
      // value, so "A = ,5" leaves the first element alone, while the single trailing comma in "A =
      // 1,2," needs no slot.
      if (!after_value) {
        room(1);
        ++n;
      }
      after_value = false;
      continue;
    }
    if (c == '/' || c == '&' || c == '$') return at_group_end(s);
    if (is_letter(c) && looks_like_name(s)) return false;
    // An optional repeat count "r*".
    long r = 1;
    bool nulls = false;
    // The digits are looked at before they are consumed, so a number without "*", such as 12.5, is
    // left whole for one_value.
    if (is_digit(c)) {
      std::size_t j = 0;
      while (is_digit(s.peek_at(j))) ++j;
      if (s.peek_at(j) == '*') {
        std::string digits;
        for (std::size_t q = 0; q < j; ++q) digits.push_back(s.peek()), s.get();
        s.get();  // '*'
        if (!fortio::parse_int(digits, r) || r <= 0)
          fail_here(s, "bad repeat count \"" + fortio::shown_text(digits) + "*\" for \"" + k.name + "\"");
        nulls = ends_token(s.peek());
      }
    }
    room(r);
    if (nulls) {
      n += static_cast<std::size_t>(r);
    } else {
      const Value v = one_value(s, k);
      // A text is never cut to its length: a file name so cut could name
      // another file.
      if (k.kind == Kind::character && k.length > 0) {
        // Trailing blanks do not count towards the length. For an empty or all-blank text
        // find_last_not_of gives npos, and adding 1 wraps it to 0.
        const std::size_t used = v.s.find_last_not_of(' ') + 1;
        if (used > k.length)
          fail_here(s, "the value of \"" + k.name + "\" is longer than its " + std::to_string(k.length) +
                           " characters: \"" + fortio::shown_text(v.s) + "\"");
      }
      for (long q = 0; q < r; ++q) k.store(slots[n++], v);
    }
    // Set after nulls too, so the comma behind "3*" is a separator and does not skip a fourth
    // element.
    after_value = true;
  }
}

// Text of one element as namelist input.
std::string value_text(const Keyword& k, const Value& v) {
  // The blanks around the list-directed form are removed, because one behind "*" would turn the
  // repeated value into nulls when the text is read back.
  auto real_text = [](double x) {
    std::string t = fortio::list(x);
    std::size_t a = t.find_first_not_of(' ');
    std::size_t b = t.find_last_not_of(' ');
    return a == std::string::npos ? std::string("0") : t.substr(a, b - a + 1);
  };
  switch (k.kind) {
    case Kind::integer: return std::to_string(v.i);
    case Kind::logical: return v.b ? "T" : "F";
    case Kind::real: return real_text(v.re);
    case Kind::complex: {
      std::string t(1, '(');
      t += real_text(v.re);
      t += ',';
      t += real_text(v.im);
      t += ')';
      return t;
    }
    case Kind::character: {
      std::string t = "'";
      // Trailing blanks are dropped and apostrophes doubled, the reverse of what one_value does;
      // an all-blank text becomes ''.
      for (char ch : trim_right(v.s)) {
        t.push_back(ch);
        if (ch == '\'') t.push_back('\'');
      }
      t.push_back('\'');
      return t;
    }
  }
  return "";
}

}  // namespace

// A scalar has an empty product and so one element; a dimension whose upper bound lies below its
// lower one makes the count 0.
std::size_t Keyword::count() const {
  std::size_t n = 1;
  for (int d = 0; d < rank; ++d) n *= static_cast<std::size_t>(hi[d] >= lo[d] ? hi[d] - lo[d] + 1 : 0);
  return n;
}

Deck::Deck(std::string file_name, std::string_view text) : file_name_(std::move(file_name)) {
  std::size_t a = 0;
  while (a < text.size()) {
    std::size_t b = text.find('\n', a);
    if (b == std::string_view::npos) b = text.size();
    lines_.emplace_back(text.substr(a, b - a));
    // Steps over the '\n', so a text that ends with one does not gain an empty last line: "a\nb\n"
    // gives two lines.
    a = b + 1;
  }
}

bool Deck::load(const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  if (!in) return false;
  // A name that opens but cannot be read (a directory) counts as a file
  // that cannot be opened: the file buffer reports it by throwing.
  Deck deck;
  deck.file_name_ = file_name;
  std::string line;
  try {
    for (;;) {
      const fortio::LineStatus s = fortio::read_line(in, line);
      if (s == fortio::LineStatus::end) break;
      if (s == fortio::LineStatus::too_long) {
        fortio::write(stdout, "(/,10X,'Error reading file ',A,', line ',I0,': ',A,/,10X,'Program stops',/)",
                      file_name, deck.lines_.size() + 1, fortio::too_long_text());
        exit_prog();
      }
      deck.lines_.push_back(line);
    }
  } catch (const std::ios_base::failure&) {
    return false;
  }
  // Lines are gathered in a local deck and moved over only after this test, so a failed load
  // leaves the present contents alone. A successful one also puts the position back to 0.
  if (in.bad()) return false;
  *this = std::move(deck);
  return true;
}

bool seek_namelist(Deck& deck, std::string_view name) {
  name = trim_right(name);
  const std::size_t n = name.size();
  for (std::size_t l = 0; l < deck.size(); ++l) {
    std::string_view line = deck.line(l);
    // Only the first 512 characters of a line are searched, so an ampersand indented further is
    // not found.
    if (line.size() > 512) line = line.substr(0, 512);
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] != '&') continue;
    if (line.size() < i + 1 + n) continue;
    if (upper(line.substr(i + 1, n)) != name) continue;
    deck.pos = l;
    return true;
  }
  // Leaves nothing to read, so a read_group that follows an unsuccessful search reports absent.
  deck.pos = deck.size();
  return false;
}

ReadResult read_group(Deck& deck, std::string_view group, std::span<const Keyword> keys) {
  return GroupReader(deck, upper(trim_right(group)), keys).run();
}

std::string write_group(std::string_view group, std::span<const Keyword> keys) {
  constexpr std::size_t width = 100;
  std::string out = " &" + std::string(group) + "\n";
  for (const Keyword& k : keys) {
    std::string line = " " + k.name + "=";
    const std::size_t n = k.count();
    std::size_t i = 0;
    bool first = true;
    while (i < n) {
      const std::string t = value_text(k, k.fetch(i));
      std::size_t j = i + 1;
      while (j < n && value_text(k, k.fetch(j)) == t) ++j;
      const std::string item = (j - i > 1 ? std::to_string(j - i) + "*" : std::string()) + t + ",";
      // The added 1 is the blank between items. The first item stays beside its keyword however
      // long it is, and an item is not split, so a line can exceed the width.
      if (!first && line.size() + 1 + item.size() > width) {
        out += line + "\n";
        line = "  ";
      } else if (!first) {
        line += " ";
      }
      line += item;
      first = false;
      i = j;
    }
    out += line + "\n";
  }
  out += " /\n";
  return out;
}

}  // namespace vorix::nml
