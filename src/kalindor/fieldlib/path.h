// The reference path of the sub-bunch force methods: the curve that one
// reference particle follows through the lattice, from the field boundaries
// behind it to those ahead, parametrised by its own motion at constant speed.
//
// Path coordinate s: metres along the path from the reference particle's
// position at the current time (s = 0), positive ahead; a point passed at
// c*t_i has s_i = beta (c*t_i - c*t).  Path frame: origin at the reference
// particle's position, x axis along its direction angle phi0.  The path is
// planar (z, tz and kz are always 0).  One path exists at a time; every
// setpth replaces it.
#pragma once

#include <array>

#include "fortio/fixed_array.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/state.h"

namespace kalindor {

inline constexpr int maxpth = maxlat + 1;  // path points: the boundaries and the reference particle
// Room for the points that divide the path's arcs of more than three
// quarters of a turn into pieces of at most a quarter turn (an arc's
// coefficients take its two end tangents as a basis, which fails where they
// are parallel); a path with arcs of more turns than this room holds gets
// longer pieces.
inline constexpr int maxpts = 4 * maxlat + 1;

struct Pthcom {
  double x0 = 0, y0 = 0;       // origin of the path frame in the lattice frame (m)
  double phi0 = 0;             // direction angle of the reference particle (rad)
  std::array<double, 4> rot{};  // M11, M21, M12, M22: lattice-frame offset -> path frame
  double gamma = 0;            // Lorentz factor of the reference particle
  double betac = 0;            // its speed (m/s)
  double s0 = 0;               // path coordinate of the reference particle (always 0)
  double t0 = 0;               // reference time (s)
  fortio::FixedArray<double, 1, maxpts> s{};              // path coordinate of each point, ascending (m)
  fortio::FixedArray<double, 1, 4, 1, maxpts - 1> seg{};  // per segment: s_a, s_b, curvature, 1/sin(turn)
  fortio::FixedArray<double, 1, 2, 1, maxpts> tng{};      // unit tangent of each point
  fortio::FixedArray<double, 1, 2, 1, maxpts> pos{};      // position of each point (m)
  int k = 0;                                            // point that holds the reference particle
  int n = 0;                                            // number of points
  fortio::FixedArray<int, 1, maxlat> start{};           // segment search table
  bool frame = false;                                   // a path has been built
  fortio::FixedArray<bool, 1, maxpts - 1> straight{};   // segment i is straight
  fortio::FixedArray<bool, 1, maxpts - 1> small{};      // segment i turns by less than 2.45e-8 rad
};
KALINDOR_BLOCK(Pthcom, pthcom)

// The 11-value path record: time (s), Lorentz factor, position x, y, z (m),
// unit tangent, curvature vector (1/m).
using PathRecord = std::array<double, 11>;

// The points where the curvature of the path changes: up to 102 records of
// c*t, x, y and the curvature of the stretch that starts there.
using PathPoints = fortio::FixedArray<double, 1, 4, 1, maxpth + 1>;

// Builds the path of the particle (7 reals of ptccom, of which x, y, p and
// the azimuth are read) in field region `region` among nb boundaries at c*t
// ct, and hands its limits "Slow", "Shigh", "sstpma", "Rintma" to the field
// library.
void setpth(const double* particle, int region, int nb, double ct);
// The same for a particle with its iph record (region and whole turns in a
// bend); the form above takes the turns of a particle placed in its region.
void setpth(const double* particle, const int* iparticle, int nb, double ct);

// The path record at path coordinate s (all 11 values whatever the level the
// library asks for); "path: there is something wrong" stops the process when
// the segment search fails.
void path(double s, int level, PathRecord& record);

// The eight coefficients of a segment (s_a, s_b, curvature, 1/sin(turn)) at s:
// position = start + c1 Ta + c2 Tb = end + c3 Ta + c4 Tb, tangent c5 Ta + c6 Tb,
// curvature vector c7 Ta + c8 Tb, with Ta, Tb the end tangents.
void pthseg(double s, const double* segment, double* c, bool straight, bool small);

// A particle at lattice position (x, y, z), angles phi, theta and c*t ct in
// the path frame: position r, unit direction n, time t (s).
void pthptc(double x, double y, double z, double phi, double theta, double ct, double* r, double* n,
            double& t);

// Rotates v from the path frame into the lattice frame (unchanged before the
// first path).
void pthrot(double* v);

// The points where the path's curvature changes (see PathPoints).
void pthpts(PathPoints& list, int& count);

}  // namespace kalindor
