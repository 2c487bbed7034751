// The stop of a wake type this version does not build.
#pragma once

#include <string_view>

namespace vorix {

// "<type> wakes are not available in this version", "Program stops", then
// the error stop.
[[noreturn]] void wake_type_not_available(std::string_view type);

}  // namespace vorix
