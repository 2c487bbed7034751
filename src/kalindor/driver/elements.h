// Element records and private data of the lattice, set after the boundaries
// of an element have been added (position) and its properties read.
#pragma once

namespace kalindor {

// Entry boundary of a dipole, quadrupole or multipole block: kind 1, code 0,
// no private data.
void elmbeg();

// Exit boundary of such a block with its block code (1: dipole or 2-pole
// multipole, else the azimuthal order) and its properties (m, m, strength,
// rad): for a code other than 1 the code and the four reals are appended as
// private data and the record becomes kind 1, code 1.
void elmend(int code, double h_offset, double v_offset, double strength, double alpha, int& error);

// thin_quadrupole at the last boundary: kind 0, code 1 and 32 private reals,
// the thin-lens kick matrix and its companion (effective length L, k).
void thnset(double length, double k, int& error);

// discrete_free at the last boundary: kind 0, code type; nint private
// integers and nreal private reals reserved (left undefined).
void dfrset(int type, int nint, int nreal, int& error);

// Fills the private data reserved by dfrset from the lists read (at most
// the reserved counts, the rest stays undefined).
void dfrfil(const int* ints, int nint, const double* reals, int nreal);

}  // namespace kalindor
