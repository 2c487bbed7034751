// Tracking of the reference particle.
#pragma once

namespace vorix {
// Tracks the reference particle to zend [m].
void track_ref(double zend);
}  // namespace vorix
