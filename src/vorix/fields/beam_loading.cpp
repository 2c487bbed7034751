// For now the cavity amplitudes stay as the element set-up left them.
#include "vorix/fields/beam_loading.h"

namespace vorix {

void scale_cavity_field(double) {}

void beam_load(double, double) {}

}  // namespace vorix
