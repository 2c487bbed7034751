// The tracking step with iterated self-forces.
#pragma once

namespace kalindor {

// Advances the bunch from its c*t to ct_new; step_error is the relative step
// error of the last comparison (0 when none was made).
void trkadv(double ct_new, double& step_error);

}  // namespace kalindor
