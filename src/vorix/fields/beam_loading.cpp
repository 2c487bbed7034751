// Stand-ins until filling, decay and beam loading are built: a deck with a
// filling or decaying cavity stops at its set-up; the amplitudes stay as
// the set-up left them.
#include "vorix/fields/beam_loading.h"

#include "vorix/fields/cavity.h"

namespace vorix {

void ini_cavity_field(int ic) { cavity_kind_not_available("filling and decaying cavity fields", ic); }

void scale_cavity_field(double) {}

void beam_load(double, double) {}

}  // namespace vorix
