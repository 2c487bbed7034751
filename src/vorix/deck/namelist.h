// Namelist syntax of the input deck: the search for a group's opening line,
// the read of one group into the members its keywords bind to, and the
// namelist output of a group (log echo and error echo).
//
// A group opens with "&NAME" on a line whose first non-blank character is the
// ampersand, holds items "KEYWORD = values" separated by commas, blanks or line
// ends, and closes with "/" (or "&END"), after which only a comment may stand
// on that line.  "!" starts a comment that runs to the end of the line.  Keywords and group names are matched without regard to
// case.  An array keyword may carry subscripts, one per dimension: an element
// "A(3)" (the values fill the array from there on, first index fastest) or a
// section "A(2:4)", "A(:,7)", "A(1:9:2)" (the values fill the section).  A value
// may carry a repeat count ("3*0.5", "3*" for three null values); a null value
// (nothing between two commas) leaves its element unchanged.  Texts stand
// between apostrophes or quotation marks, the delimiter doubled standing for
// itself, and end on their own line; complex values are "(re, im)".
//
// The reader knows nothing of the program's blocks: a group is given as a
// list of Keyword entries, each with the element count of its storage and the
// accessors that store and fetch one element.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorix::nml {

enum class Kind { integer, logical, real, complex, character };

// One element value.  A text is kept as read; the binding pads or cuts it to
// its declared length.
struct Value {
  Kind kind = Kind::integer;
  int i = 0;
  bool b = false;
  double re = 0;
  double im = 0;
  std::string s;
};

// What one keyword binds to.  Elements are numbered in storage order from 0.
struct Keyword {
  std::string name;        // upper case
  Kind kind = Kind::real;
  int rank = 0;            // 0 for a scalar, 1 or 2 for an array
  long lo[2] = {1, 1};     // lower bounds of the dimensions
  long hi[2] = {1, 1};     // upper bounds
  std::size_t length = 0;  // a text longer than this is an error (0: no limit here)
  std::function<void(std::size_t, const Value&)> store;
  std::function<Value(std::size_t)> fetch;

  std::size_t count() const;  // number of elements
};

// The lines of a deck file, with the read position (the next line to read,
// counted from 0; messages count lines from 1).
class Deck {
 public:
  Deck() = default;
  Deck(std::string file_name, std::string_view text);

  // Reads the whole file; false when it cannot be opened or read.  A line
  // longer than fortio::max_line_length stops the run naming the file and
  // the line.
  bool load(const std::string& file_name);

  const std::string& file_name() const { return file_name_; }
  std::size_t size() const { return lines_.size(); }
  const std::string& line(std::size_t i) const { return lines_[i]; }

  std::size_t pos = 0;

 private:
  std::string file_name_;
  std::vector<std::string> lines_;
};

// Finds the first line of the deck whose first non-blank character is an
// ampersand followed by `name` (upper case; trailing blanks ignored): the
// characters after the ampersand are compared in upper case over the length
// of the name only, so a line opening "&NEWRUNX" is found as NEWRUN.  The deck
// is rewound first; on success the position is that line.
bool seek_namelist(Deck& deck, std::string_view name);

enum class Status { ok, absent, failed };

struct ReadResult {
  Status status = Status::ok;
  std::string message;     // why the read failed: keyword, line and deck file
};

// Reads the next copy of group `group` (upper case) from the deck position on:
// lines are skipped up to one that opens the group ("&" and the full group
// name, first non-blank on its line); the items are then read up to the
// closing "/" and the position is set to the line after it.  `absent` when no
// opening line follows.  On failure the items read before the fault have been
// stored.
ReadResult read_group(Deck& deck, std::string_view group, std::span<const Keyword> keys);

// Namelist output of a group: the group line, every keyword in the given
// order with all its elements (runs of equal values as repeat counts), and
// the closing slash; each line starts with a blank and ends with '\n'.  The
// output reads back to the same values.
std::string write_group(std::string_view group, std::span<const Keyword> keys);

}  // namespace vorix::nml
