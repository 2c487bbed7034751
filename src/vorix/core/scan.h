// Block `scan`: the bunch values that the figures of merit of a scan or an
// error study read and that no other block holds.  Members in storage order;
// counts are held as reals.  Program start is zero everywhere.
#pragma once

#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct Scan {
  double t_flight = 0;         // time of flight: end time minus start time of the tracking [ns]
  double t_total = 0;          // t_flight plus "TOFF" [ns]
  double t_abs = 0;            // time at the end of the tracking [ns]
  double phi_end = 0;          // RF phase of the reference particle in the field last passed [deg]
  double e_kin_ref = 0;        // kinetic energy of the reference particle at its end [MeV]
  double n_active = 0;         // particles with status 2 or more
  double n_backward = 0;       // particles lost by backward motion
  double n_electrons = 0;      // particles of species 1
  double n_sec_wait = 0;       // secondary electrons not yet started
  double n_secondary = 0;      // secondary electrons of all generations
  fortio::FixedArray<double, 1, 10> n_sec_gen;  // secondary electrons of generation 1 to 10
  double n_lost_aperture = 0;  // particles lost on apertures
  double n_lost_zmin = 0;      // particles lost below "Z_MIN"
};
VORIX_BLOCK(Scan, scan)

}  // namespace vorix
