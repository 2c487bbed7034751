// The bunch files of the monitors: one whole file (monexe) and the records
// of a range of particles on an open unit (monrec), in one of four formats:
//
//   fmt0  the tracker's own coordinates: x, y, z (m), P (m_e c), theta, psi (rad)
//   fmt1  the particle input format fmt1: a reference line (c*t and six
//         zeros), particle 1 absolute in the frame of the reference point,
//         the others relative to it (m, eV/c, C)
//   fmt2  as fmt1, the relative rows in the frame of particle 1's direction
//   fmt3  relative to the reference path: u, x', z, y', s - s1, delta, q,
//         the three self-forces (eV/m) and the field-source and active flags
//
// Every number is written after one blank as E22.14; a flag as one digit.
// Charges are written with the bunch's sign, so that a file read back as a
// bunch keeps it.
#pragma once

#include <string>
#include "kalindor/core/constants.h"

namespace kalindor {

// Writes the whole bunch to the file name (under the output directory) in
// format fmt; a code other than 0..3 writes an empty file.
void monexe(const std::string& name, int fmt, int& err);

// Writes the records of particles first..last to an open data unit; ctcol
// set puts the bunch's c*t in front of every record.
void monrec(int unit, int first, int last, int fmt, bool ctcol, int& err);

// Coordinates along the reference path of a point (x, y) in field region r
// of a particle with direction dir (rad) and whole turns `turns` in its
// bend (its iph record's second integer): path coordinate s, transverse
// offset u (to the left) and the angle phi of the path tangent there.
void path_coordinates(double x, double y, double dir, int r, int turns, double& s, double& u, double& phi);

}  // namespace kalindor
