// Mirror charges of the bunch at a flat cathode ("LMIRROR").
#pragma once

namespace vorix {

// At the start of a ring-grid computation: once the image field has fallen
// below a thousandth of the direct field, "LMIRROR" and "L_CURVED_CATHODE"
// are switched off and the position is reported.
void mirror_switch_off();

}  // namespace vorix
