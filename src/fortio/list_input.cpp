/*
 * Turns list-directed text into values, one record at a time. load_record fetches a line from the
 * stream or the held text into rec_, and next scans rec_ from col_, fetching further records as it
 * runs out. Every typed read takes its token from next, and all but the text one go through
 * read_as, which hands it to a parser from number.h. Slash, comma and repeat state lives in the
 * reader between calls, so one record can serve many reads until new_read drops it.
 */
#include "fortio/list_input.h"

#include "fortio/files.h"
#include "fortio/number.h"

namespace fortio {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool ends_value(char c) { return is_blank(c) || c == ',' || c == '/'; }

}  // namespace

ListReader::ListReader(std::string_view text) : text_(text) {}
ListReader::ListReader(std::istream& in) : in_(&in) {}

bool ListReader::load_record() {
  if (eof_) return false;
  if (in_) {
    const LineStatus s = read_line(*in_, rec_);
    if (s == LineStatus::too_long) throw ReadError(too_long_text());
    if (s != LineStatus::ok) {
      eof_ = true;
      have_rec_ = false;
      return false;
    }
  } else {
    if (text_pos_ >= text_.size()) {
      eof_ = true;
      have_rec_ = false;
      return false;
    }
    size_t nl = text_.find('\n', text_pos_);
    if (nl == std::string::npos) nl = text_.size();
    rec_.assign(text_, text_pos_, nl - text_pos_);
    // After a last line without '\n' this is one past the size, which the >= test above accepts. A
    // final '\n' gives no extra empty record.
    text_pos_ = nl + 1;
  }
  col_ = 0;
  have_rec_ = true;
  return true;
}

// col_ needs no reset because load_record sets it to 0. Clearing rep_left_ drops unused copies:
// after "5*1" with two items read, the other three are lost. eof_ stays set, so an exhausted input
// stays exhausted.
void ListReader::new_read() {
  have_rec_ = false;  // the next value starts a new record
  slash_ = false;
  after_value_ = false;
  rep_left_ = 0;
}

bool ListReader::next(std::string& token, bool& is_null) {
  if (slash_) return false;
  // Copies left over from "r*v" are served before any more text is scanned. For a null, token is
  // not touched.
  if (rep_left_ > 0) {
    --rep_left_;
    is_null = rep_null_;
    if (!rep_null_) token = rep_token_;
    return true;
  }
  for (;;) {
    if (!have_rec_ || col_ >= rec_.size()) {
      if (!load_record()) return false;
      continue;  // the end of a record separates like a blank
    }
    char c = rec_[col_];
    if (is_blank(c)) {
      ++col_;
      continue;
    }
    if (c == ',') {
      ++col_;
      // In "1,,2" the first comma only closes the 1 and clears after_value_; the second finds it
      // clear and yields a null, then 2 is read.
      if (after_value_) {  // the comma that ends the previous value
        after_value_ = false;
        continue;
      }
      is_null = true;
      return true;
    }
    if (c == '/') {
      ++col_;
      slash_ = true;
      return false;
    }
    break;
  }
  after_value_ = true;

  // A repeat count: digits and '*' at the start of the value.
  long rep = 0;
  size_t j = col_;
  while (j < rec_.size() && rec_[j] >= '0' && rec_[j] <= '9') ++j;
  // Without the '*' col_ has not moved, so the digits are read again below as an ordinary value.
  if (j > col_ && j < rec_.size() && rec_[j] == '*') {
    for (size_t k = col_; k < j; ++k) {
      rep = rep * 10 + (rec_[k] - '0');
      // Checked after each digit, so rep is at most 100000000 before the next multiplication and
      // cannot overflow a 32-bit long.
      if (rep > 100000000L) throw ReadError("repeat count too large in list input: " + rec_);
    }
    if (rep == 0) throw ReadError("zero repeat count in list input: " + rec_);
    col_ = j + 1;
  }

  // A repeated value is built in rep_token_, which must outlive this call to serve the later
  // copies.
  std::string& out = rep > 0 ? rep_token_ : token;
  out.clear();
  bool null = false;
  char q = col_ < rec_.size() ? rec_[col_] : ' ';
  if (q == '\'' || q == '"') {
    ++col_;
    for (;;) {
      if (col_ >= rec_.size()) {  // the text goes on in the next record
        // Records are joined with nothing between them. At the end of the input the text collected
        // so far becomes the value.
        if (!load_record()) break;
        continue;
      }
      char c = rec_[col_++];
      if (c == q) {
        if (col_ < rec_.size() && rec_[col_] == q) {
          out.push_back(q);
          ++col_;
          continue;
        }
        break;
      }
      out.push_back(c);
    }
  } else if (col_ >= rec_.size() || ends_value(q)) {
    null = true;  // "r*" followed by a separator: r null values
  } else {
    size_t k = col_;
    while (k < rec_.size() && !ends_value(rec_[k])) ++k;
    out.assign(rec_, col_, k - col_);
    col_ = k;
  }

  if (rep > 0) {
    rep_null_ = null;
    // This call delivers the first copy: "3*7" returns 7 now and leaves rep_left_ at 2.
    rep_left_ = rep - 1;
    if (!null) token = rep_token_;
  }
  is_null = null;
  return true;
}

template <class T, class P>
bool ListReader::read_as(T& v, P parse, const char* what) {
  std::string tok;
  bool null = false;
  if (!next(tok, null)) return false;
  if (null) return true;
  // Parsing into a local keeps the caller's item intact when the text is bad and the throw leaves
  // this function.
  T x;
  if (!parse(tok, x)) throw ReadError(std::string("bad ") + what + " in list input: '" + tok + "'");
  v = x;
  return true;
}

bool ListReader::read(int& v) {
  return read_as(v, [](std::string_view s, int& x) { return parse_int(s, x); }, "integer");
}
bool ListReader::read(long& v) {
  return read_as(v, [](std::string_view s, long& x) { return parse_int(s, x); }, "integer");
}
bool ListReader::read(long long& v) {
  return read_as(v, [](std::string_view s, long long& x) { return parse_int(s, x); }, "integer");
}
bool ListReader::read(double& v) {
  return read_as(v, [](std::string_view s, double& x) { return parse_real(s, x); }, "real");
}
bool ListReader::read(float& v) {
  return read_as(v, [](std::string_view s, float& x) { return parse_real(s, x); }, "real");
}
bool ListReader::read(bool& v) {
  return read_as(v, [](std::string_view s, bool& x) { return parse_logical(s, x); }, "logical");
}
bool ListReader::read(std::string& v) {
  std::string tok;
  bool null = false;
  if (!next(tok, null)) return false;
  if (!null) v = std::move(tok);
  return true;
}

bool read_list_value(std::string_view line, std::string& value) {
  ListReader r(line);
  std::string tok;
  bool null = false;
  if (!r.next(tok, null) || null) return false;
  value = std::move(tok);
  return true;
}

}  // namespace fortio
