// The field library of retarded fields: settings, state and entry point.
//
// The library computes, for one observation point, the retarded field of the
// bunch moving along the reference path: a line charge with the line density
// of fldbunch.h, spread transversely by the kernels of fldconv.h, mirrored
// by shielding plates.  Results are scaled by 1/(4 pi eps0), so fields come
// out in V/m (the magnetic field as cB), potentials in V and V s/m, per
// coulomb of bunch charge when "q0" is 1.
//
// The library has no error arguments: a fault prints its message through
// flderr and ends the process at once (fldstp), which in the parallel build
// ends the whole job.
#pragma once

#include <string>
#include <string_view>

#include "kalindor/fieldlib/fldcom.h"

namespace kalindor {

// Writes the first length characters of text (blank-padded when shorter) as
// one line beginning with a blank on standard output of this process.
void flderr(std::string_view text, int length);
void flderr(std::string_view text);
// The library's error stop: ends the process with exit status 1.
[[noreturn]] void fldstp();

// Version record of the library: count = 1; for index 1 the record line
// (80 characters), else 80 blanks.
void fldver(std::string& line, int index, int& count);
// Line 1 of the version record without its trailing blanks, to the file unit
// (6: standard output) and through flderr.
void fldvpr(int unit);

// Settings of the library by name (trailing blanks of the name ignored):
// "hc", "q0", "sigmat", "xnsigt", "Rintmi"/"rintmi", "Rintma"/"rintma",
// "Slow"/"slow", "Shigh"/"shigh", "sstpma", "relacc" store the value and mark
// it defined; "hmax" stores it; "method", "sigmaz", "sigmar" choose the
// transverse convolution; "xnsigz" is accepted; "notalman", "nogamma2",
// "zsymmetry", "1dmirror", "1dpoleex" set their flag when the value rounds
// to 1; "check" validates the settings and stops listing every slot that is
// undefined or out of range.  An unknown name stops.
void finit(std::string_view name, double value);

// The force per unit charge on a test particle at time t [s], position r
// (path frame), Lorentz factor gamma, unit direction n:
// F(1..3) = E + (beta n - beta_p t_p) x cB, F(4..14) = quantities 4..14 of
// the bunch field (Fld15 order).  F has 14 values.
void fldfrc(double t, const Vec3& r, double gamma, const Vec3& n, std::array<double, 14>& F);

// The reference path through the one-record cache: the record at s and its
// velocity factor sqrt(1 - 1/gamma^2).  The cached record serves when it is
// valid, for the same s exactly and a level not above the cached one;
// otherwise pthset asks the path again, at level 3, 7, 15 or 31 (the request
// rounded up).  pthinv marks the cache invalid.
void pthget(double s, int level, Path11& record, double& beta);
void pthset(double s, int level);
void pthinv();

// The points of the reference path in [lo, hi], descending, into knots (at
// most knots_max; count receives how many): within a segment between two
// points the squared curvature keeps its zero-ness, so a change between a
// straight and a curved part stands only at one of them.  False when the
// path is not the reference path (a test's own path), whose changes may
// stand anywhere.
inline constexpr int knots_max = 102;
bool pthknt(double lo, double hi, double* knots, int& count);

}  // namespace kalindor
