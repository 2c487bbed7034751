// Laser fields of &LASER.
#pragma once

#include <string>

namespace vorix {

// The point counts nx, ny, nz and the number of frequency components nl of
// the laser field-map file `name`, read from its header; the deck reader
// sizes the map store with the largest over all map lasers.
void get_map_size(const std::string& name, int& nx, int& ny, int& nz, int& nl);

// Completes column j of the laser table: waist, wave number, frequency,
// Rayleigh length, phase offset, rotation, the amplitude quantities derived
// from the one the deck gives, the map of a map laser; prints its summary and
// flags overlapping z-ranges.  Stops on an incomplete laser.
void readl(int& j);

// The map set-up of map laser j alone (readl runs the same steps).
void setup_laser(int& j);

// Laser field at (x, y, z) [m] and time t [ns]: E [V/m] and c*B [V/m] of
// the first laser whose z-range holds z, or the sum of every laser holding it
// when the first overlaps a later one; j the last laser that contributed, 0
// when none did (then the fields are left as passed, or 0 off a map).
void getl(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
          double& by, double& bz, double t, int& j);

// getl at the n points (x[a], y[a], z[a]), n at most block_lanes, at one
// time, point by point the values getl gives, laser by laser over the points.
void getl_lanes(int n, const double* x, const double* y, const double* z, double t, double* ex, double* ey,
                double* ez, double* bx, double* by, double* bz, int* j);

// The field of map laser il at (x, y, z) in its own frame, without offsets or
// rotation; x, y, z come back relative to the map origin, il as 0 when the
// point is off the map.
void laser_field(double& x, double& y, double& z, double& ex, double& ey, double& ez, double& bx, double& by,
                 double& bz, double t, int& il);

}  // namespace vorix
