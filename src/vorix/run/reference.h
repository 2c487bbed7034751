// Tracking of the reference particle: once on its own orbit from the
// particle file ("on axis") and, unless "TRACK_ON_AXIS" is set, once more
// displaced from the axis ("off axis"), with its printout, the ".ref." table
// and the results that a parameter scan reads (block scan).
#pragma once

namespace vorix {

// Tracks the reference particle (column 0 of the store, in the work vectors)
// to zend [m].  Leaves the store unchanged, the on-axis results in scan and
// emitt, and contrl.l_quit set when the particle was lost and
// "CHECK_REF_PART" is set.  l_larmor and the secondary-emission switches of
// the apertures are as before the call.
void track_ref(double zend);

// Explains a lost reference particle on standard output from its position
// and status in the work vectors.
void lost_ref();

// Unit of the phase rows written with "PHIS"; track_ref opens it as the deck
// base name, ".PHIS." and the run number.
inline constexpr int unit_phis = 56;

}  // namespace vorix
