// Set-up of the beam-line elements after the deck completion: the error
// study, the element groups and the element readers kind by kind.
#pragma once

#include <string_view>

namespace vorix {

// Runs after complete_deck in every pass.
void setup_elements();

// An element entry counts as given when its first non-blank character is
// above the blank (a name that begins with a control character is empty).
bool entry_given(std::string_view name);

}  // namespace vorix
