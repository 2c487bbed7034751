// Apertures of &APERTURE.
#pragma once

namespace vorix {

// Sets up aperture j of &APERTURE (built-in shape or aperture table).
void ini_aperture(int& j);

}  // namespace vorix
