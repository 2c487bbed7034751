// Reading of a layer whose reader is not built yet: its block is skipped
// whole, with a note on the screen, so that an input with every layer runs.
#pragma once

#include <string_view>

namespace kalindor {

void skip_layer(std::string_view layer, int& error);

}  // namespace kalindor
