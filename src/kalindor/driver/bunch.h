// The bunch as read and its set-up: rows stored as they come, then turned
// into the tracker's representation (positions in the lattice frame,
// momentum magnitude and two angles) by ptcset.
#pragma once

namespace kalindor {

// Row formats of the "particles" layer.
enum PtcFormat : int { ptc_fmt1 = 1, ptc_fmt2 = 2, ptc_vorix = 3 };

// Reference-momentum modes: the first particle's, the average, a given value.
enum PtcRefMode : int { ref_particle = 1, ref_average = 2, ref_given = 3 };

// Appends one fmt1/fmt2 row: X, Y, V (m), pX, pY, pV (eV/c), charge (C).
// error = 1 with "npart.ge.maxprt" when the bunch is full.
void ptcrow(const double* row, int& error);

// Appends one row of the space-charge tracker's particle file: x, y, z (m),
// px, py, pz (eV/c), t (ns), q (nC) and the status code; the first row's t
// gives the bunch's c*t.
void ptcvrw(const double* row, int status, int& error);

// Set-up after the rows: particle 1 absolute, the others relative to it,
// rotated into the frame of the reference point; reference momentum, total
// charge and charge sign; the four report lines.
void ptcset(int format, int mode, int& error);

}  // namespace kalindor
