/*
 * Builds the bunch from a brace block of keywords followed by rows of numbers. particles empties
 * the bunch through ptcini, then reads keyword after keyword; array passes the token stream to
 * ptcvrx or ptcfmt, which check each number and hand over complete rows. Those readers stop at the
 * brace that closes the whole layer, so the other keywords must stand before array, and format
 * above all, since it picks the reader. The brace returns in word, and ptcset then finishes the
 * bunch with the collected format and momentum mode.
 */
#include "kalindor/driver/particles.h"

#include <string>

#include "fortio/format.h"
#include "kalindor/driver/bunch.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/ptccom.h"

namespace kalindor {

namespace {

// The value after "=".
bool item_value(std::string& value, int& error) {
  int kind = 0;
  getspc("=", error);
  if (error == 0) getags(value, kind, error);
  return error == 0;
}

// A real of the particles layer; one that cannot be tracked is refused with a
// line naming it, its file and its line.
void particle_real(const std::string& text, double& v, int& error) {
  cvreal(text, v, error);
  // Text that converts without an error can still be infinite or too large, so the value is tested
  // separately.
  if (error == 0 && !finite_input(v)) {
    int unit = 0, e = 0;
    fiunit(unit, e);
    fimsg(not_finite(unit, text));
    if (prplac.word == text) inperr("not a finite number of at most 1e150 in magnitude:");
    error = 1;
  }
}

}  // namespace

// ctptcl and pref are not reset here: ptcfmt sets the first from its reference line, particles the
// second when a momentum is given as a number.
void ptcini(int& error) {
  ptccom.npart = 0;
  ptccom.qtot = 0;
  ptccom.regions_assigned = false;
  ptccom.reference_point_x = 0;
  ptccom.reference_point_y = 0;
  ptccom.reference_point_phi = 0;
  error = 0;
}

void ptcvrx(std::string& word, int& error) {
  int kind = 0;
  std::string tok;
  while (error == 0) {
    // The first token of a row is read as a word, so that a "#file" block
    // may stand between particles.
    getcmd(word, error);
    if (error != 0 || word == "}") break;
    // A row has ten tokens, eight reals and two integers, and is stored only when all of them have
    // been read.
    double row[8];
    int status = 0, species = 0;
    particle_real(word, row[0], error);
    for (int j = 1; j < 8 && error == 0; ++j) {
      getags(tok, kind, error);
      if (error == 0) particle_real(tok, row[j], error);
    }
    if (error == 0) getags(tok, kind, error);
    if (error == 0) cvint(tok, species, error);  // read, not used
    if (error == 0) getags(tok, kind, error);
    if (error == 0) cvint(tok, status, error);
    if (error == 0) ptcvrw(row, status, error);
  }
  if (error == 0 && ptccom.npart == 0) {
    error = 1;
    inperr("no particle in the array before");
  }
  if (error != 0) fimsg("error in array with particles");
}

void ptcfmt(std::string& word, int& error) {
  int kind = 0;
  std::string tok;
  bool reference = true;
  while (error == 0) {
    getcmd(word, error);
    if (error != 0 || word == "}") break;
    if (reference) {
      // The reference line: the bunch's c*t and six values not used.
      reference = false;
      particle_real(word, ptccom.ctptcl, error);
      // These six tokens are passed over without conversion, so they need not be numbers.
      for (int j = 1; j < 7 && error == 0; ++j) getags(tok, kind, error);
      continue;
    }
    double row[7];
    particle_real(word, row[0], error);
    for (int j = 1; j < 7 && error == 0; ++j) {
      getags(tok, kind, error);
      if (error == 0) particle_real(tok, row[j], error);
    }
    // Rows of fmt1 and fmt2 are stored alike here; the format is given to ptcset at the end of the
    // layer.
    if (error == 0) ptcrow(row, error);
  }
  if (error == 0 && ptccom.npart == 0) {
    error = 1;
    inperr("no particle in the array before");
  }
  if (error != 0) fimsg("error in array with particles");
}

void particles(int& error) {
  ptcini(error);
  int format = ptc_fmt1, mode = ref_particle;
  std::string word, value;
  getspc("{", error);
  if (error == 0) getcmd(word, error);
  while (error == 0) {
    if (word == "format") {
      if (item_value(value, error)) {
        if (value == "fmt1")
          format = ptc_fmt1;
        else if (value == "fmt2")
          format = ptc_fmt2;
        else if (value == "vorix")
          format = ptc_vorix;
        else {
          error = 1;
          inperr("unknown format");
        }
      }
    } else if (word == "reference_momentum") {
      if (item_value(value, error)) {
        if (value == "reference_particle") {
          mode = ref_particle;
        } else if (value == "average") {
          mode = ref_average;
        } else {
          double p = 0;
          particle_real(value, p, error);
          if (error == 0) {
            mode = ref_given;
            // Turns eV/c into a dimensionless momentum by dividing by the rest energy: for an
            // electron, 5.11e6 gives about 10.
            ptccom.pref = p * echarge / mec2_joule;
          }
        }
      }
    } else if (word == "reference_point_x") {
      if (item_value(value, error)) particle_real(value, ptccom.reference_point_x, error);
    } else if (word == "reference_point_y") {
      if (item_value(value, error)) particle_real(value, ptccom.reference_point_y, error);
    } else if (word == "reference_point_phi") {
      double phi = 0;
      if (item_value(value, error)) particle_real(value, phi, error);
      // Degrees become radians, 90 giving pi / 2; after an error the angle keeps its value.
      if (error == 0) ptccom.reference_point_phi = phi / 180 * pi;
    } else if (word == "array") {
      getspc("=", error);
      if (error == 0) {
        if (format == ptc_vorix)
          ptcvrx(word, error);
        else
          ptcfmt(word, error);
      }
      // Skipping the getcmd below keeps that brace for the next pass; reading on would lose it and
      // run past the layer.
      continue;  // word holds the "}" that closes the layer
    } else if (word == "}") {
      ptcset(format, mode, error);
      fimsg("end of particles definition, npart =" + fortio::list(ptccom.npart));
      fimsg(" ", 1);
      return;
    } else {
      error = 1;
      inperr("unknown word");
    }
    if (error == 0) getcmd(word, error);
  }
  // Reached only with an error, since a closing brace returns above.
  fimsg("error in particles");
}

}  // namespace kalindor
