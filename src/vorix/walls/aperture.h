// Apertures of &APERTURE: material walls along the beam line (circular pipes,
// discs, sets of concentric rings, half-plane screens, slit collimators and
// pipes with a tabulated radius profile), each optionally displaced and
// rotated.  After every push a particle is tested against the aperture that
// covers its position; a particle in a wall is flagged lost (flag 2, which
// check_stat turns into an aperture-loss status code).  With secondary
// emission the hit point on the wall is found and the secondaries created;
// with total reflection a particle that strikes the wall at a grazing angle
// is mirrored at the wall and kept.
//
// Positions and lengths are in m.  Wall codes, as aperture hands them to
// pos_corr: -1 circular wall ("RAD"), -2 screen in x, -3 screen in y,
// -4 collimator in x, -5 collimator in y, 10 ring set ("CIR"), t >= 1 a
// table, the particle lying between rows t and t + 1.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

// Saved state of the aperture test, kept for the whole program run.
struct ApertureSearch {
  fortio::FixedArray<int, 1, 500> i_old{1};  // per aperture the table segment found last time
  bool loverlap = false;                     // an overlapping aperture was met in this search
};
VORIX_BLOCK(ApertureSearch, aperture_search)

// Prepares aperture i from its deck values: rotation, kind, squared radii,
// the z range (a built-in shape's from "AP_Z1", "AP_Z2" and "A_POS"),
// the table of a profile file, overlap report, secondary emission and total
// reflection.  Stops on a missing, empty or unreadable table file and on
// "AP_Z1" >= "AP_Z2".
void ini_aperture(int i);

// Tests the particle at (x, y, z) [m] against the apertures; sets istat = 2
// when it is in a wall.  With secondary emission or total reflection at that
// aperture x, y, z become the hit point on the wall, and a reflected particle
// gets istat = 0 back.  Reads the momentum (rows 4 to 6) and store column of
// the work vectors yvec and iyvec.
void aperture(double& x, double& y, double& z, int& istat);

// Where the step of the particle being pushed crossed the wall of aperture i.
// In: (x, y, z) the new position in aperture i's frame and the wall code iw;
// the start of the step is the particle's column of the store.  Out: the hit
// point in the laboratory frame and the unit wall normal (nx, ny, nz),
// laboratory frame, pointing into the open region.
void pos_corr(double& x, double& y, double& z, double& nx, double& ny, double& nz, int i, int iw);

// Total reflection of the particle being pushed at a wall with unit normal
// (nx, ny, nz): when its incidence is more grazing than "THETA_TOT"(i) its
// momentum is mirrored at the wall plane and istat = 0.
void tot_reflect(double nx, double ny, double nz, int i, int& istat);

// Prepares total reflection of aperture i ("THETA_TOT"(i) not 0).
void ini_reflect(int i);

// Position in the frame of aperture i (offsets removed, rotations applied
// about the centre of its z range), and back.
void aperture_frame(int i, double x, double y, double z, double& xf, double& yf, double& zf);
void aperture_to_lab(int i, double& x, double& y, double& z);
// A direction from the frame of aperture i into the laboratory frame.
void aperture_vector_to_lab(int i, double& vx, double& vy, double& vz);

// The wall code of aperture i at the frame position (xf, yf, zf), 0 when the
// position is open.  The z range is not looked at; for a table the segment
// search starts from the segment found last time and stores the new one.
int aperture_wall(int i, double xf, double yf, double zf);

}  // namespace vorix
