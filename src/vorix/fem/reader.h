// Reader of the finite-element eigenmode solver's output: the main output
// FEMOUT.<suffix> (mesh tables and resonant modes) and the coefficient file
// COEFDAT.<suffix> (per element and mode its corners and ten fit
// coefficients), each in text form (the solver's printed listing, whose first
// line holds "***") or in binary form (unformatted sequential records).
#pragma once

#include <fstream>
#include <string>

namespace vorix {

// A solver file in text form on its unit: lines are read as 130 characters
// from column 2 on, and counted for messages.
struct FemTextFile {
  std::ifstream in;
  std::string name;
  long line_no = 0;
  // The next line, cut or blank-padded to 130 characters; false at the end
  // of the file or on a read error.
  bool next(std::string& line);
  // The next record whole (a free-form read takes all of it).
  bool next_record(std::string& record);
  void rewind();
};

// Reads the solver files named by the suffix fem_num (left-adjusted in
// place, cut at its first blank) into data set jf, keeping the wanted
// resonant mode; freq [MHz] is its frequency.  Then computes the mesh
// extent and builds the hash.
void read_fem(std::string& fem_num, int mode, int jf, double& freq);

// The next line of the file; value from its field n, read in free form.  At
// the end of the file or on a read error the run stops.
void readln(FemTextFile& unit, double& value, int n);

// Reads lines into line until one holds marker; at the end of the file the
// file is rewound and line set to blanks.
void skip_until(FemTextFile& unit, const std::string& marker, std::string& line);

// Field n (n >= 1) of line: the text between its n-th colon and the next
// one, or the end of the line; blank when the line has fewer colons.  For
// n < 1 field is left as it is.
void extr_field(const std::string& line, std::string& field, int n);

// Smallest and largest z and largest r of the mesh of data set jf, over the
// corners and the curved sides.
void fem_minmax(int jf);

}  // namespace vorix
