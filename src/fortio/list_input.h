// List-directed input.  Values are separated by blanks, by a comma (with or
// without blanks around it) or by the end of a record; a slash ends the read
// and leaves the remaining items unchanged.  Texts may be quoted with '...'
// or "..." (a doubled quote stands for one; a quoted text may go on over the
// end of a record); an unquoted text ends at a blank, comma or slash.
// "r*v" stands for r copies of v and "r*" for r null values; a null value
// (nothing between two commas, a comma at the start of the read) leaves its
// item unchanged.
//
//   fortio::ListReader r(line);
//   int n; double x; std::string name;
//   r.read(n); r.read(x); r.read(name);
//
// Each Fortran READ statement begins at a new record: call new_read() before
// the next statement's items when one reader serves several statements.
#pragma once

#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fortio {

class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ListReader {
 public:
  explicit ListReader(std::string_view text);  // records separated by '\n'
  explicit ListReader(std::istream& in);       // records read as needed

  // The next value of the current read: its text (quotes removed) or a null.
  // False at the slash that ended the read and at the end of the input.
  bool next(std::string& token, bool& is_null);

  // A record longer than max_line_length (fortio/files.h), a zero repeat
  // count or one above 100000000 throws ReadError.
  //
  // Typed reads: true when the item was satisfied (a value, or a null that
  // leaves v unchanged); false, v unchanged, after a slash or at the end of
  // the input.  A value that is not of the item's type throws ReadError.
  bool read(int& v);
  bool read(long& v);
  bool read(long long& v);
  bool read(double& v);
  bool read(float& v);
  bool read(bool& v);  // T, F, .TRUE., .false., ...
  bool read(std::string& v);

  // Ends the current read: the rest of its last record is skipped and the
  // next value comes from the next record.
  void new_read();

  bool at_end() const { return eof_; }          // the input is exhausted
  bool ended_by_slash() const { return slash_; }  // the read met a slash

 private:
  bool load_record();
  template <class T, class P>
  bool read_as(T& v, P parse, const char* what);

  std::istream* in_ = nullptr;
  std::string text_;
  size_t text_pos_ = 0;
  std::string rec_;
  size_t col_ = 0;
  bool have_rec_ = false;
  bool eof_ = false;
  bool slash_ = false;
  bool after_value_ = false;  // a value was read since the last comma
  long rep_left_ = 0;
  bool rep_null_ = false;
  std::string rep_token_;
};

// The first list-directed value of a line, as a prompt reads its answer: it
// ends at a blank, comma or slash unless it is quoted.  False, value
// unchanged, when the line holds no value (empty, null or a slash first).
bool read_list_value(std::string_view line, std::string& value);

}  // namespace fortio
