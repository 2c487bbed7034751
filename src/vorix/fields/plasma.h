// Plasma cavities with their a0 maps, and plasma lenses.
#pragma once

#include <string>

namespace vorix {

// The point counts of the three header records of the a0 map file `name`,
// 0 where a record is missing.
void get_plas_size(const std::string& name, int& nx, int& ny, int& nz);

// Set-up of the plasma cavity i: its a0 map or Gaussian laser, the plasma
// frequency, the peak wake field "MAXE", the density table or the built-in
// profile, and the summary.
void setup_plasma(int i);
// Plasma wake field of cavity ic at the point (x, y, z) of its frame and
// time t [ns]; k is the Runge-Kutta stage (0 outside the integrator).
// ic = 0 for a point outside the cavity's a0 map.  No magnetic field.
void plasma_field(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
                  double& by, double& bz, double t, int& ic, int k);

// Whether the next plasma wake evaluation at the run time vector.t_run
// reads the particle being pushed from the work vectors: the first one of a
// run with a laser wavelength, or one after the run time went back, starts
// the slippage at that particle.
bool plasma_reads_particle();
// The same for an evaluation at the run time t_run [ns].
bool plasma_reads_particle(double t_run);

// Set-up of the plasma lens i: "P_A1" from the current when it is 0, the
// six-point table of the ramps, the taper switches and the summary.
void setup_plasma_lens(int i);
// Field of the plasma lens i at the point (x, y, z) of its frame (getem
// turns it back into the beam-line frame): c*B of the discharge current,
// with the entrance and exit ramps and the tapers of all lenses.
void plasma_lens_field(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
                       double& by, double& bz, double t, int i);

}  // namespace vorix
