// Travelling-wave and tapered structures of the cavity table.
#pragma once

namespace vorix {

// Set-up of the travelling-wave structure i.
void setup_tws(int i);
// Field of the travelling-wave structure i at the point (x, y, z) of its own
// frame; getem turns it back when the structure is rotated.
void traveling_wave(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
                    double& by, double& bz, double t, int i);

// traveling_wave at the m points L[0 .. m-1] of the lanes x, y, z (m at most
// block_lanes) into the lanes f[0 .. 5][L[a]], point by point the values
// traveling_wave gives: the intervals searched from point to point, the RF
// phase once, the interpolation and the wave on vector lanes.
void traveling_wave_lanes(int i, int m, const int* L, const double* x, const double* y, const double* z, double t,
                          double* const* f);

// Set-up of the tapered structure i.
void setup_taper(int i);
// Field of the tapered structure i in its own frame; getem turns it back.
void tapered_structure(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
                       double& by, double& bz, double t, int i);
// tapered_structure at the points L[0 .. m-1] of the lanes, in that order,
// as traveling_wave_lanes; the RF phase formed once.
void tapered_structure_lanes(int i, int m, const int* L, const double* x, const double* y, const double* z,
                             double t, double* const* f);

}  // namespace vorix
