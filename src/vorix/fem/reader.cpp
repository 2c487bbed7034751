// Reader of the finite-element solver's files into a data set: mesh counts,
// curved sides and the resonant modes from FEMOUT, the corners and fit
// coefficients of the wanted mode from COEFDAT, then the mesh extent and the
// hash.
#include "vorix/fem/reader.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "fortio/files.h"
#include "fortio/list_input.h"
#include "fortio/number.h"
#include "fortio/unformatted.h"
#include "vorix/core/femcavity.h"
#include "vorix/core/stop.h"
#include "vorix/fem/hash.h"
#include "vorix/fem/overlap.h"
#include "vorix/fem/solver_files.h"
#include "vorix/parallel/screen.h"

namespace vorix {
namespace {

// FemTextFile::next and extr_field both give strings of exactly this length, so text further right
// is cut and shorter text is filled with blanks.
constexpr int line_length = 130;
const std::string blank_line(line_length, ' ');

// Cuts s or fills it with blanks to exactly n characters.
std::string padded(const std::string& s, std::size_t n) {
  std::string t = s.substr(0, n);
  t.resize(n, ' ');
  return t;
}

// The solver file named, whole, as what it is: not found, a directory, not
// readable.
[[noreturn]] void not_found(const std::string& name) {
  // The name is shown at least 40 wide; a longer one sets its own width and is printed in full.
  say("(/,30X,A,/,10X,'File ',A,/,10X,'Program stops',/)", padded(name, std::max<std::size_t>(40, name.size())),
      fortio::open_fault(name, false));
  exit_prog();
}

// A value of a text file that cannot be read, or a marker that is missing.
[[noreturn]] void text_error(const FemTextFile& f, const std::string& what) {
  say("(/,10X,'Error while reading file: ',A,/,10X,'line ',I0,': ',A,/,10X,'Program stops',/)", f.name,
      f.line_no, what);
  exit_prog();
}

[[noreturn]] void unexpected_end(const FemTextFile& f) {
  say_list("unexspected end of file or file read error");
  // line_no counts the lines already read, so the line that could not be read is the next one.
  say("(1X,'file ',A,', line ',I0)", f.name, f.line_no + 1);
  exit_prog();
}

[[noreturn]] void mode_missing(int mode, int first, int last) {
  say("(5X,'Mode number ',I3,' is not in the data file.',/,"
      "5X,'The file contains modes from number: ',I3,' to ',I3,/,5X,'Program Stops')",
      mode, first, last);
  exit_prog();
}

// The next line, which must exist.
std::string need_line(FemTextFile& f) {
  std::string line;
  if (!f.next(line)) unexpected_end(f);
  return line;
}

// The line holding marker, which must be found.
std::string need_marker(FemTextFile& f, const std::string& marker) {
  std::string line;
  // The search runs forward only, from the line after the last one read. On failure skip_until
  // hands back a blank line and has rewound the file, so the test below tells the two outcomes
  // apart, and line_no is 0 by then and of no use in the message.
  skip_until(f, marker, line);
  if (line.find(marker) == std::string::npos) {
    say("(/,10X,'Error while reading file: ',A,/,10X,'the line holding \"',A,'\" is missing',/,"
        "10X,'Program stops',/)",
        f.name, marker);
    exit_prog();
  }
  return line;
}

// The free-form values of one text record (one line) into v[0..n-1].
template <class T>
void read_values(const FemTextFile& f, std::string_view text, T* v, int n) {
  try {
    fortio::ListReader r(text);
    for (int i = 0; i < n; ++i)
      if (!r.read(v[i])) text_error(f, "the line holds fewer than " + std::to_string(n) + " values");
  } catch (const fortio::ReadError& e) {
    text_error(f, e.what());
  }
}

// One free-form read of n values from the next records of a COEFDAT in text
// form: a read begins with a new record and goes on over as many records as
// its values take.
template <class T>
void read_record(FemTextFile& f, T* v, int n) {
  // got carries over from record to record while each record gets a new ListReader. Ten values
  // written four to a line take three records (4 + 4 + 2); whatever follows the last wanted value
  // on its line is dropped, because the next read starts with a new record.
  int got = 0;
  std::string rec;
  try {
    while (got < n) {
      if (!f.next_record(rec)) unexpected_end(f);
      fortio::ListReader r(rec);
      while (got < n && r.read(v[got])) ++got;
      // Without this stop the loop would go on to the next record and take values that belong to a
      // later read.
      if (r.ended_by_slash()) text_error(f, "a slash ends the values before " + std::to_string(n) + " were read");
    }
  } catch (const fortio::ReadError& e) {
    text_error(f, e.what());
  }
}

// Skips one record of a COEFDAT in text form.
void skip_record(FemTextFile& f) {
  std::string rec;
  if (!f.next_record(rec)) unexpected_end(f);
}

// An integer of field n of line.
int field_int(const FemTextFile& f, const std::string& line, int n) {
  std::string field;
  extr_field(line, field, n);
  int v = 0;
  read_values(f, field, &v, 1);
  return v;
}

// What FEMOUT gives: the counts, the mode range and the position of the
// wanted mode among the mode blocks (0 while no header carries it).
struct FemOut {
  // position counts mode blocks from 1 and is not the mode number. With headers 5, 6, 7, 8 in that
  // order, mode 7 has position 3, and the COEFDAT readers pick the third block of each element.
  int first = 0, last = 0, position = 0;
};

// Text form; the first line has been read.
FemOut read_femout_text(FemTextFile& f, int mode, int jf, double& freq) {
  // The markers must be asked for in the order in which they stand in the listing, since each
  // search only moves forward. The two places where the file goes back to its top are the failed
  // CURVILIN search and the explicit rewind before the mode headers.
  Femcavity& fm = femcavity;
  FemOut o;
  std::string line;
  // Straight triangles: the lines after the one after "MIDPOINT", up to
  // "----".
  need_marker(f, "INPUT DATA");
  need_marker(f, "MIDPOINT");
  need_line(f);
  int ntri = 0;
  for (;;) {
    // The closing "----" line is tested before the count goes up, so it is not taken for an
    // element.
    line = need_line(f);
    if (line.find("----") != std::string::npos) break;
    if (++ntri > 10000) {
      say_list("File contains more than 10000 Triangles ");
      say_list("Increase Parameter MAXTRI and recompile");
      say_list("PROGRAM STOP");
      exit_prog();
    }
  }
  fm.ntriangle(jf) = ntri;
  // Curved elements, when the listing has them; else the search starts
  // again at the top.
  int ncur = 0;
  // skip_until instead of need_marker, because a listing without curved elements is valid: ncur
  // then stays 0 and the later markers are searched from the first line again.
  skip_until(f, "CURVILIN", line);
  if (line.find("CURVILIN") != std::string::npos) {
    need_marker(f, "MIDPOINT");
    need_line(f);
    for (;;) {
      line = need_line(f);
      if (line.find("----") != std::string::npos) break;
      if (++ncur > 1000) {
        say_list("Files contains more than 1000 curved Triangles ");
        say_list("Increase Parameter MAXCUR and recompile");
        say_list("PROGRAM STOP");
        exit_prog();
      }
    }
  }
  fm.ncurvelin(jf) = ncur;
  // Must come before the loop below writes curvboun and before COEFDAT fills the corner and fit
  // tables, whose loops run up to these two counts.
  if (ntri > fm.fit_triang.extent(1) || ncur > fm.fit_curves.extent(1))
    text_error(f, "more elements than the data set was sized for");
  if (ncur > 0) {
    need_marker(f, "CURVILINEAR BOUN");
    need_marker(f, "OTHER");
    need_line(f);
    for (int k = 1; k <= ncur; ++k) {
      line = need_line(f);
      for (int c = 1; c <= 4; ++c) {
        std::string field;
        // Fields are counted by the colon in front of them, so coefficients 1 to 4 come from
        // behind colons 2 to 5. COEFDAT carries the four values again, and its reader overwrites
        // these.
        extr_field(line, field, c + 1);
        read_values(f, field, &fm.curvboun(k, c, jf), 1);
      }
    }
  }
  // The value is not kept; the call still moves past this line and stops the program if field 2 is
  // not an integer.
  field_int(f, need_marker(f, "MATRIX SIZE"), 2);
  o.first = field_int(f, need_marker(f, "FIRST RES"), 2);
  o.last = field_int(f, need_marker(f, "LAST  RES"), 2);
  if (mode < o.first || mode > o.last) mode_missing(mode, o.first, o.last);

  // Mode headers: the number behind the first "=", the frequency in field 2
  // of the second line after it.
  f.rewind();
  need_marker(f, "OUTPUT DATA");
  // A range of 3 to 7 asks for five headers. The count is at least 1, because no mode passes the
  // range test above when last is below first.
  for (int m = 1; m <= o.last - o.first + 1; ++m) {
    line = need_marker(f, "RESONANT MODE");
    int k = 0;
    const auto eq = line.find('=');
    // Without "=" the text is empty, and read_values stops with its message on too few values.
    read_values(f, eq == std::string::npos ? std::string_view() : std::string_view(line).substr(eq + 1), &k, 1);
    need_line(f);
    double fr = 0;
    readln(f, fr, 2);
    if (k == mode) {
      // freq is written only on a match, so the caller's value stays when no header carries the
      // mode. Should a number occur twice, the later block wins.
      o.position = m;
      freq = fr;
    }
  }
  return o;
}

// A binary solver file: records read through fortio with their length
// markers checked, counted for messages.
struct FemBinary {
  // Each access goes through get, which raises record before it reads, so a message names the
  // record being read, counted from 1. fail does not return, which is why the cases in get need no
  // break.
  fortio::UnformattedReader r;
  std::string name;
  long record = 0;

  [[noreturn]] void fail(const std::string& what) const {
    say("(/,10X,'Error in binary file: ',A,/,10X,'record ',I0,': ',A,/,10X,'Program stops',/)", name, record,
        what);
    exit_prog();
  }
  template <class... T>
  void get(T&... v) {
    ++record;
    using S = fortio::UnformattedReader::Status;
    switch (r.read(v...)) {
      case S::ok: return;
      case S::end: fail("the file ends before it");
      case S::truncated: fail("the file ends inside it");
      case S::bad_marker: fail("its length markers differ");
      case S::short_record: fail("it holds fewer values than are read");
      default: fail("read error");
    }
  }
  template <class T>
  void skip(int n) {  // n records, each by its first item
    // Each record must hold at least one item of type T, else get stops the program; n of 0 or
    // less skips nothing.
    for (int i = 0; i < n; ++i) {
      T v{};
      get(v);
    }
  }
  // Called before a count is used as a loop bound or table size; negative counts are refused as
  // well as those above limit.
  void count(int n, long limit, const char* what) const {
    if (n < 0 || n > limit)
      fail(std::to_string(n) + " " + what + ", outside 0 to " + std::to_string(limit) +
           " (the sizes of the deck read)");
  }
};

FemOut read_femout_binary(FemBinary& b, int mode, int jf, double& freq) {
  Femcavity& fm = femcavity;
  FemOut o;
  // This read bypasses get to give its own message, so the record counter is raised by hand. A
  // file that is neither the text form nor a readable binary one ends here.
  ++b.record;
  if (b.r.read(o.first, o.last) != fortio::UnformattedReader::Status::ok) {
    say("(/,10X,'Error while reading file: ',20X,A40,/,10X,'Program stops',/)", padded(b.name, 40));
    exit_prog();
  }
  if (o.last < o.first) b.fail("the last mode " + std::to_string(o.last) + " is below the first " + std::to_string(o.first));
  if (mode < o.first || mode > o.last) mode_missing(mode, o.first, o.last);
  int ntri = 0, ncur = 0, nmet = 0;
  b.get(ntri, ncur, nmet);
  b.count(ntri, fm.fit_triang.extent(1), "triangles");
  b.count(ncur, fm.fit_curves.extent(1), "curved elements");
  fm.ntriangle(jf) = ntri;
  fm.ncurvelin(jf) = ncur;
  // One record for each element, triangles and curved elements together.
  b.skip<int>(ntri + ncur);
  for (int k = 1; k <= ncur; ++k) {
    double cb[4];
    b.get(cb[0], cb[1], cb[2], cb[3]);
    for (int c = 1; c <= 4; ++c) fm.curvboun(k, c, jf) = cb[c - 1];
  }
  b.skip<int>(1);  // the metal list
  int matrix = 0, nodes = 0;
  b.get(matrix);
  b.skip<char>(1);
  b.get(nodes);
  // nodes is an int, so with this limit only a negative count can fail.
  b.count(nodes, 2147483647L, "nodes");
  b.skip<int>(nodes);
  for (int m = 1; m <= o.last - o.first + 1; ++m) {
    int k = 0;
    double fr = 0;
    b.get(k);
    b.get(fr);
    // With the number and the frequency this makes 14 records for each mode; all must be passed to
    // reach the next mode's number.
    b.skip<double>(12);
    if (k == mode) {
      o.position = m;
      freq = fr;
    }
  }
  return o;
}

// COEFDAT in text form: four lines per element and mode (eight for a
// triangle numbered above 89999); the block of the wanted mode is stored.
bool read_coefdat_text(FemTextFile& f, const FemOut& o, int jf) {
  // Elements form the outer order and modes the inner one. Blocks of other modes are passed by
  // counting lines alone, so the reader stays in step only while each block has its fixed number
  // of lines.
  Femcavity& fm = femcavity;
  const int modes = o.last - o.first + 1;
  bool normalised = false;
  double v[10];
  for (int it = 1; it <= fm.ntriangle(jf); ++it)
    for (int m = 1; m <= modes; ++m) {
      // Read for every mode, wanted or not, since it decides below whether four more lines belong
      // to the block.
      int number = 0;
      read_record(f, &number, 1);
      if (m == o.position) {
        skip_record(f);
        read_record(f, v, 6);
        // The record holds the three radii first, then the three z values: v[0..2] go to r and
        // v[3..5] to z.
        for (int c = 1; c <= 3; ++c) {
          fm.fit_t_rpos(it, c, jf) = v[c - 1];
          fm.fit_t_zpos(it, c, jf) = v[c + 2];
        }
        read_record(f, v, 10);
        for (int c = 1; c <= 10; ++c) fm.fit_triang(it, c, jf) = v[c - 1];
      } else {
        for (int i = 0; i < 3; ++i) skip_record(f);
      }
      if (number > 89999)
        for (int i = 0; i < 4; ++i) skip_record(f);
    }
  for (int k = 1; k <= fm.ncurvelin(jf); ++k)
    for (int m = 1; m <= modes; ++m) {
      if (m != o.position) {
        for (int i = 0; i < 4; ++i) skip_record(f);
        continue;
      }
      skip_record(f);
      read_record(f, v, 5);
      // Every curved element carries the normalisation, and the last one read stands. Triangle
      // blocks of the text form store none, so without curved elements the function returns false.
      fm.fem_enorm(jf) = v[0];
      normalised = true;
      // v[0] is the normalisation, so coefficient c is v[c], without the usual shift by one.
      for (int c = 1; c <= 4; ++c) fm.curvboun(k, c, jf) = v[c];
      read_record(f, v, 6);
      for (int c = 1; c <= 3; ++c) {
        fm.fit_c_rpos(k, c, jf) = v[c - 1];
        fm.fit_c_zpos(k, c, jf) = v[c + 2];
      }
      read_record(f, v, 10);
      for (int c = 1; c <= 10; ++c) fm.fit_curves(k, c, jf) = v[c - 1];
    }
  return normalised;
}

bool read_coefdat_binary(FemBinary& b, const FemOut& o, int jf) {
  Femcavity& fm = femcavity;
  const int modes = o.last - o.first + 1;
  bool normalised = false;
  // Reads one record of six values, radii before z, into whichever pair of corner tables is
  // passed; triangles and curved elements share it.
  const auto corners = [&](fortio::Array<double, 3>& rpos, fortio::Array<double, 3>& zpos, int e) {
    double v[6];
    b.get(v[0], v[1], v[2], v[3], v[4], v[5]);
    for (int c = 1; c <= 3; ++c) {
      rpos(e, c, jf) = v[c - 1];
      zpos(e, c, jf) = v[c + 2];
    }
  };
  const auto fit = [&](fortio::Array<double, 3>& coef, int e) {
    double v[10];
    b.get(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
    for (int c = 1; c <= 10; ++c) coef(e, c, jf) = v[c - 1];
  };
  // Passes one block of another mode: four records, the same number that the wanted block takes
  // below. The two must agree, or all later blocks are read out of step.
  const auto skip_block = [&] {
    b.skip<int>(1);
    b.skip<double>(3);
  };
  for (int it = 1; it <= fm.ntriangle(jf); ++it)
    for (int m = 1; m <= modes; ++m) {
      if (m != o.position) {
        skip_block();
        continue;
      }
      b.skip<int>(1);
      // Unlike the text form, the normalisation comes with triangles too, so one element of either
      // kind is enough to set normalised.
      b.get(fm.fem_enorm(jf));
      normalised = true;
      corners(fm.fit_t_rpos, fm.fit_t_zpos, it);
      fit(fm.fit_triang, it);
    }
  for (int k = 1; k <= fm.ncurvelin(jf); ++k)
    for (int m = 1; m <= modes; ++m) {
      if (m != o.position) {
        skip_block();
        continue;
      }
      b.skip<int>(1);
      double v[5];
      b.get(v[0], v[1], v[2], v[3], v[4]);
      fm.fem_enorm(jf) = v[0];
      normalised = true;
      for (int c = 1; c <= 4; ++c) fm.curvboun(k, c, jf) = v[c];
      corners(fm.fit_c_rpos, fm.fit_c_zpos, k);
      fit(fm.fit_curves, k);
    }
  return normalised;
}

}  // namespace

// Gives the record whole, first column included, as COEFDAT needs it; next builds on it for the
// listing. line_no rises only after a successful read.
bool FemTextFile::next_record(std::string& record) {
  if (fortio::read_line(in, record) != fortio::LineStatus::ok) return false;
  ++line_no;
  return true;
}

bool FemTextFile::next(std::string& line) {
  std::string raw;
  if (!next_record(raw)) return false;
  // The first character is dropped and at most 130 of the rest are kept; a line of one character
  // or none becomes blank.
  line = raw.size() > 1 ? raw.substr(1, line_length) : std::string();
  line.resize(line_length, ' ');
  return true;
}

void FemTextFile::rewind() {
  // Reading past the end leaves the stream in a failed state in which seekg would do nothing, so
  // the state is cleared first.
  in.clear();
  in.seekg(0);
  line_no = 0;
}

void readln(FemTextFile& unit, double& value, int n) {
  std::string line, field;
  if (!unit.next(line)) unexpected_end(unit);
  extr_field(line, field, n);
  read_values(unit, field, &value, 1);
}

void skip_until(FemTextFile& unit, const std::string& marker, std::string& line) {
  // The line holding the marker is consumed, so the next read gives the line after it. Occurrences
  // before the current position are not seen.
  while (unit.next(line))
    if (line.find(marker) != std::string::npos) return;
  unit.rewind();
  line = blank_line;
}

// Field n is the text between colon n and the next colon or the line's end. From "A: 12: 3.5"
// field 1 is " 12" and field 2 is " 3.5", both filled with blanks. Text before the first colon
// belongs to no field, a missing colon gives a blank field, and n below 1 leaves field unchanged.
void extr_field(const std::string& line, std::string& field, int n) {
  if (n < 1) return;
  std::size_t pos = 0;
  for (int i = 0; i < n; ++i) {
    pos = line.find(':', pos);
    if (pos == std::string::npos) {
      field = blank_line;
      return;
    }
    ++pos;
  }
  const std::size_t end = line.find(':', pos);
  field = padded(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos), line_length);
}

void fem_minmax(int jf) {
  const Femcavity& fm = femcavity;
  FemCavity& fc = fem_cavity;
  // These starting values also bound the result: zmin is at most 1000, and zmax and rmax are at
  // least 0. A data set without elements returns them as they are.
  double zmin = 1000, zmax = 0, rmax = 0;
  for (int it = 1; it <= fm.ntriangle(jf); ++it)
    for (int c = 1; c <= 3; ++c) {
      zmin = std::min(zmin, fm.fit_t_zpos(it, c, jf));
      zmax = std::max(zmax, fm.fit_t_zpos(it, c, jf));
      rmax = std::max(rmax, fm.fit_t_rpos(it, c, jf));
    }
  for (int k = 1; k <= fm.ncurvelin(jf); ++k) {
    // Only the apex is taken directly; corners 1 and 3 are the ends of the side cubics at t = 0
    // and 1 and come in through get_minmax3.
    zmin = std::min(zmin, fm.fit_c_zpos(k, 2, jf));
    zmax = std::max(zmax, fm.fit_c_zpos(k, 2, jf));
    rmax = std::max(rmax, fm.fit_c_rpos(k, 2, jf));
    double cz[4], cr[4], lo, hi;
    cur_side_cubics(k, jf, cz, cr);
    get_minmax3(lo, hi, cz, 0, 1);
    zmin = std::min(zmin, lo);
    zmax = std::max(zmax, hi);
    // A side can bulge past its corners. With r1 = r3 = 1, b1 = 0.4 and b2 = 0, r(t) = 1 + 0.4 t -
    // 0.4 t^2 peaks at 1.1 for t = 0.5, which the corners alone would miss. The smallest r is not
    // used.
    get_minmax3(lo, hi, cr, 0, 1);
    rmax = std::max(rmax, hi);
  }
  fc.fem_zmin(jf) = zmin;
  fc.fem_zmax(jf) = zmax;
  fc.fem_rmax(jf) = rmax;
}

// FEMOUT must be read before COEFDAT, because its counts and mode position steer the reading of
// the second file.
void read_fem(std::string& fem_num, int mode, int jf, double& freq) {
  const auto b = fem_num.find_first_not_of(' ');
  // The caller's string loses its leading blanks, while the suffix ends at the next blank: "  12
  // a" becomes "12 a" and gives FEMOUT.12 and COEFDAT.12.
  fem_num = b == std::string::npos ? std::string() : fem_num.substr(b);
  const std::string suffix = fem_num.substr(0, fem_num.find(' '));
  const std::string femout = "FEMOUT." + suffix, coefdat = "COEFDAT." + suffix;

  FemTextFile text;
  text.name = femout;
  text.in.open(femout);
  // On some platforms a directory can be opened as a stream, so a good stream alone does not
  // settle it.
  if (!text.in || !fortio::input_fault(femout).empty()) not_found(femout);
  std::string first;
  // "***" in the first line marks the text form; all else, an empty file included, is tried as
  // binary. The test consumes that line, so read_femout_text starts at the second.
  const bool is_text = text.next(first) && first.find("***") != std::string::npos;
  FemOut o;
  bool normalised = false;
  if (is_text) {
    o = read_femout_text(text, mode, jf, freq);
    // A mode inside the range may still have no header. Going on with position 0 would match no
    // block, since blocks count from 1, and the tables would stay unfilled.
    if (o.position == 0) mode_missing(mode, o.first, o.last);
    text.in.close();
    FemTextFile coef;
    coef.name = coefdat;
    coef.in.open(coefdat);
    if (!coef.in || !fortio::input_fault(coefdat).empty()) not_found(coefdat);
    normalised = read_coefdat_text(coef, o, jf);
  } else {
    text.in.close();
    FemBinary bin;
    bin.name = femout;
    if (!bin.r.open(femout)) not_found(femout);
    o = read_femout_binary(bin, mode, jf, freq);
    if (o.position == 0) mode_missing(mode, o.first, o.last);
    bin.r.close();
    FemBinary coef;
    coef.name = coefdat;
    if (!coef.r.open(coefdat)) not_found(coefdat);
    normalised = read_coefdat_binary(coef, o, jf);
  }
  if (!normalised) {
    say("(/,10X,'File ',A,' gives no normalisation of the field of cavity ',I0,/,"
        "10X,'(a text-form data set without curved elements)',/,10X,'Program stops',/)",
        coefdat, fem_cavity_number(jf));
    exit_prog();
  }
  // The bounds must be stored first, because settrihash lays its grid over them.
  fem_minmax(jf);
  settrihash(jf);
}

}  // namespace vorix
