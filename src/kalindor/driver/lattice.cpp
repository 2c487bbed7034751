// GCC 12 reports overlapping copies inside std::string's operator+ where a
// text literal stands before a string: a known false positive of the inlined
// library code, not of this file's.
#pragma GCC diagnostic ignored "-Wrestrict"
#include "kalindor/driver/lattice.h"

#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "fortio/format.h"
#include "kalindor/driver/elements.h"
#include "kalindor/core/fileio.h"
#include "kalindor/motion/geometry.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/ptccom.h"

namespace kalindor {

namespace {

// Factor from degrees in the input to the radians kept in memory: 90 becomes pi / 2.
constexpr double deg = pi / 180;

// Reads the next word and requires it to be expected.
bool next_is(std::string& word, const char* expected, int& error) {
  // On a mismatch word keeps what was read instead and error becomes 1, so a caller can chain
  // calls with && and needs no message of its own.
  getcmd(word, error);
  if (error != 0) return false;
  if (word != expected) {
    error = 1;
    inperr("\"" + std::string(expected) + "\" expected instead of");
    return false;
  }
  return true;
}

// A position body read and its boundary added with the region radius r.
bool add_position(double r, bool duty_preset, int& error) {
  // The values pass from posass to position() untouched, and nothing is added when the body could
  // not be read. duty starts from the caller's preset, which only an explicit "duty" replaces.
  std::array<double, 4> values{};
  std::string marker;
  bool duty = duty_preset;
  posass(values, marker, duty, error);
  if (error != 0) return false;
  position(r, values, marker, duty, error);
  return error == 0;
}

}  // namespace

void posass(std::array<double, 4>& values, std::string& marker, bool& duty, int& error) {
  static const std::string names[6] = {"rho", "psi", "delta_s", "delta_psi", "marker", "duty"};
  static const int last[6] = {1, 2, 3, 4, 5, 6};
  static const bool enabled[6] = {true, true, true, true, true, true};
  std::string text[6];
  int kinds[6] = {};
  bool given[6] = {};
  // A value not given stays undefined_real, which keeps it distinct from a given 0.
  values.fill(undefined_real);
  marker = std::string(undefined_text);
  assign(getcmd, getags, 6, names, last, 6, text, enabled, given, kinds, error);
  for (int i = 0; i < 4 && error == 0; ++i) {
    if (!given[i]) continue;
    cvreal(text[i], values[i], error);
    // Indices 1 and 3 are psi and delta_psi, given in degrees; rho and delta_s are lengths and
    // stay as read.
    if (error == 0 && (i == 1 || i == 3)) values[i] *= deg;
  }
  if (error == 0 && given[4]) marker = text[4];
  // Without the key duty is left alone, so the preset holds: true for the dipole and multipole
  // blocks, false for the thin elements.
  if (error == 0 && given[5]) duty = cvyes(text[5]);
  if (error != 0) fimsg("error in lyrass");
}

void dipole_multipole_properties(double& r, double& strength, double& alpha, double& h_offset,
                                 double& v_offset, int& code, int& error) {
  static const std::string names[6] = {"r",    "strength", "alpha", "horizontal_offset", "vertical_offset",
                                       "poles"};
  static const int last[6] = {1, 2, 3, 4, 5, 6};
  // The code on entry selects the keys: a dipole (1) takes only r, a quadrupole (2) takes
  // strength, alpha and the offsets, a multipole (0) takes those and poles. This must be evaluated
  // before code is overwritten below.
  const bool enabled[6] = {code == 1, code != 1, code != 1, code != 1, code != 1, code == 0};
  std::string text[6];
  int kinds[6] = {};
  bool given[6] = {};
  // Keys not given or not enabled count as 0, so a multipole always hands back r = 0.
  double v[5] = {0, 0, 0, 0, 0};
  assign(getcmd, getags, 6, names, last, 6, text, enabled, given, kinds, error);
  for (int i = 0; i < 5 && error == 0; ++i)
    if (enabled[i] && given[i]) cvreal(text[i], v[i], error);
  if (error == 0 && code == 0) {
    int poles = 0;
    if (given[5]) cvint(text[5], poles, error);
    // The pole number has no default and must be even and at least 2: 6 poles give code 3, while 5
    // or 0 is refused.
    if (error == 0 && (!given[5] || poles < 2 || poles % 2 != 0)) {
      fimsg("undefined or invalid pole number");
      error = 1;
      if (given[5])
        badkey("poles");
      else
        inperr("no poles given before");
    }
    if (error == 0) code = poles / 2;
  }
  if (error != 0) {
    fimsg("error in dipole/multipole_properties");
    return;
  }
  // The outputs are set only after everything was read without error; alpha is turned into radians
  // here.
  r = v[0];
  strength = v[1];
  alpha = v[2] * deg;
  h_offset = v[3];
  v_offset = v[4];
}

// Accepts three forms: a position alone, a position with properties, or position, properties,
// position. Only the last one has an exit boundary and reaches elmend.
void dipole_multipole(int& error, int code) {
  std::string word;
  getspc("{", error);
  if (error == 0 && next_is(word, "position", error) && add_position(0, true, error)) {
    // Has to run between the two positions, since it marks the boundary just added as the entry.
    elmbeg();
    getcmd(word, error);
    if (error == 0 && word == "properties") {
      double r = 0, strength = 0, alpha = 0, h = 0, v = 0;
      dipole_multipole_properties(r, strength, alpha, h, v, code, error);
      if (error == 0) getcmd(word, error);
      if (error == 0 && word == "position") {
        // The exit boundary carries the radius of the region in front of it. A multipole of 2
        // poles also has code 1 by now, but its r is 0, so its region is straight.
        if (add_position(code == 1 ? r : 0, true, error)) elmend(code, h, v, strength, alpha, error);
        if (error == 0) next_is(word, "}", error);
      } else if (error == 0 && word != "}") {
        error = 1;
        inperr("\"position\" or \"}\" expected instead of");
      }
    } else if (error == 0 && word != "}") {
      error = 1;
      inperr("\"properties\" or \"}\" expected instead of");
    }
  } else if (error == 0) {
    error = 1;
  }
  if (error != 0) fimsg("error in dipole/multipole");
}

void thin_quadrupole_properties(double& length, double& k, int& error) {
  static const std::string names[2] = {"effective_length", "quadrupole_k"};
  static const int last[2] = {1, 2};
  static const bool enabled[2] = {true, true};
  std::string text[2];
  int kinds[2] = {};
  bool given[2] = {};
  assign(getcmd, getags, 2, names, last, 2, text, enabled, given, kinds, error);
  // Neither value has a default here, unlike the properties of a dipole or multipole block.
  if (error == 0 && (!given[0] || !given[1])) {
    error = 1;
    inperr("effective_length and quadrupole_k are both needed before");
  }
  if (error == 0) cvreal(text[0], length, error);
  if (error == 0) cvreal(text[1], k, error);
  if (error != 0) fimsg("error in thin_quadrupole_properties");
}

void thin_quadrupole(int& error) {
  std::string word;
  double length = 0, k = 0;
  getspc("{", error);
  if (error == 0 && next_is(word, "position", error) && add_position(0, false, error) &&
      next_is(word, "properties", error)) {
    thin_quadrupole_properties(length, k, error);
    // The kick is set only once the closing brace was found, and it applies to the boundary added
    // above.
    if (error == 0 && next_is(word, "}", error)) thnset(length, k, error);
  } else if (error == 0) {
    error = 1;
  }
  if (error != 0) fimsg("error in thin_quadrupole");
}

void dicrete_free_properties(int& type, int& nint, int& nreal, int& error) {
  static const std::string names[3] = {"type", "integer", "real"};
  static const int last[3] = {1, 2, 3};
  static const bool enabled[3] = {true, true, true};
  std::string text[3];
  int kinds[3] = {};
  bool given[3] = {};
  assign(getcmd, getags, 3, names, last, 3, text, enabled, given, kinds, error);
  if (error == 0 && (!given[0] || !given[1] || !given[2])) {
    error = 1;
    inperr("type, integer and real are all needed before");
  }
  if (error == 0) cvint(text[0], type, error);
  if (error == 0) cvint(text[1], nint, error);
  if (error == 0) cvint(text[2], nreal, error);
  if (error != 0) fimsg("error in dicrete_free_properties");
}

void dicrete_free(int& error) {
  std::string word;
  getspc("{", error);
  if (error == 0 && next_is(word, "position", error) && add_position(0, false, error) &&
      next_is(word, "properties", error)) {
    int type = 0, nint = 0, nreal = 0;
    dicrete_free_properties(type, nint, nreal, error);
    // Must come before the arrays are read, because it reserves the room they are stored in.
    if (error == 0) dfrset(type, nint, nreal, error);
    // Columns 3 and 4 of elm hold running totals, so those of the previous boundary tell where
    // this one's private data begin. With elm(3, k - 1) = 4 and nint = 2, the integers go to
    // ila(5) and ila(6).
    const int k = latcom.nfb;
    const int i0 = k > 1 ? latcom.elm(3, k - 1) : 0, r0 = k > 1 ? latcom.elm(4, k - 1) : 0;
    bool ints_read = false, reals_read = false;
    while (error == 0) {
      getcmd(word, error);
      if (error != 0 || word == "}") break;
      // The arrays may come in either order or be left out, but a second one of the same kind ends
      // as an unexpected word.
      if (word == "integer_array" && !ints_read) {
        ints_read = true;
        getiar(getags, std::span<int>(latcom.ila.data() + i0, nint), nint, error);
      } else if (word == "real_array" && !reals_read) {
        reals_read = true;
        getrar(getags, std::span<double>(latcom.rla.data() + r0, nreal), nreal, error);
      } else {
        error = 1;
        inperr("unexpected word");
      }
    }
  } else if (error == 0) {
    error = 1;
  }
  if (error != 0) fimsg("error in dicrete_free");
}

void lattice(int& error) {
  // Done before the body is read, so the new elements do not follow on those of an earlier lattice
  // layer.
  latini(error);
  std::string word;
  getspc("{", error);
  while (error == 0) {
    getcmd(word, error);
    if (error != 0 || word == "}") break;
    if (word == "dipole") {
      dipole_multipole(error, 1);
    } else if (word == "quadrupole") {
      dipole_multipole(error, 2);
    } else if (word == "multipole") {
      // Code 0 leaves the order open until the poles key is read.
      dipole_multipole(error, 0);
    } else if (word == "thin_quadrupole") {
      thin_quadrupole(error);
    } else if (word == "discrete_free") {
      dicrete_free(error);
    } else {
      error = 1;
      inperr("unknown element");
    }
  }
  if (error != 0) {
    fimsg("error in lattice");
    return;
  }
  int negative = 0;
  // Neighbouring boundaries enclose a section, so nfb boundaries give nfb - 1 lengths and a single
  // one gives none. Path coordinates 1 and 1.5 give a length of 0.5.
  for (int k = 1; k < latcom.nfb; ++k) {
    const double len = latcom.fbd(7, k + 1) - latcom.fbd(7, k);
    std::fputs((fortio::list("section", k, " length=", len) + "\n").c_str(), stdout);
    // A negative length is only counted here, so that all sections are still printed and
    // latout.dat is written before the layer fails. A length of 0 is accepted.
    if (len < 0) ++negative;
  }
  latout(error);
  fimsg("end of lattice definition");
  if (negative > 0 || error != 0) {
    error = 1;
    fimsg("error in lattice");
  }
}

void latout(int& error) {
  int unit = 0;
  fiopou("latout.dat", unit, error);
  if (error != 0) {
    // A listing that cannot be written is reported, not silently dropped.
    fimsg("cannot open output file: " + fipath(ficom.outdir, "latout.dat"));
    // A separate variable, so that closing the unit cannot change the error being reported.
    int err = 0;
    if (unit != 0) ficlos(unit, err);  // the unit stays busy after a failed open
    error = 1;
    return;
  }
  std::FILE* f = fifile(unit);
  auto line = [f](const std::string& text) { std::fputs((text + "\n").c_str(), f); };
  const std::string rule(48, '-');
  for (int k = 1; k <= latcom.nfb; ++k) {
    line(fortio::list(rule));
    line(fortio::list("i=", k, "  marker=", marker_name(k), "  duty=", latcom.duty[k]));
    line("");
    for (int j = 1; j <= 8; ++j) line(fortio::list(latcom.fbd(j, k)));
    line("");
    for (int j = 1; j <= 4; ++j) line(fortio::list(latcom.elm(j, k)));
    // The totals of the previous boundary mark where this one's private data start; equal totals
    // mean it has none and the heading is left out.
    const int i0 = k > 1 ? latcom.elm(3, k - 1) : 0, r0 = k > 1 ? latcom.elm(4, k - 1) : 0;
    if (latcom.elm(3, k) > i0) {
      line("");
      line(fortio::list("  private integers"));
      for (int j = i0 + 1; j <= latcom.elm(3, k); ++j) line(fortio::list(latcom.ila(j)));
    }
    if (latcom.elm(4, k) > r0) {
      line("");
      line(fortio::list("  private reals"));
      for (int j = r0 + 1; j <= latcom.elm(4, k); ++j) line(fortio::list(latcom.rla(j)));
    }
  }
  line(fortio::list(rule));
  // The stream has to be asked before ficlos ends its use. Both results count, since buffered text
  // may fail to reach the disk only on closing.
  const bool written = std::ferror(f) == 0;
  ficlos(unit, error);
  if (!written || error != 0) {
    fimsg("cannot write output file: " + fipath(ficom.outdir, "latout.dat"));
    error = 1;
  }
}

}  // namespace kalindor
