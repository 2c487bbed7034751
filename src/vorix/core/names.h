// The texts of the deck as the routines compare and open them: names are
// kept blank-padded to their declared length, and an element entry names a
// file (or a built-in shape) by the part after its directory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorix {

// The text without its trailing blanks.
std::string trimmed(std::string_view s);

// An element entry counts as given when its first non-blank character is
// above the blank (a name that begins with a control character is empty).
bool entry_given(std::string_view name);

// The name that classifies an element entry: the entry's own file name, in
// upper case, without its directory part (everything up to and including
// its last "/" or "\"), trailing blanks removed, at most `keep` characters.
// The directory part is removed before the name is cut, so that a long
// directory path never decides the kind.
std::string entry_file_name(std::string_view entry, std::size_t keep);

// An aperture entry that names a built-in shape ("RAD", "SCR", "COL", "CIR")
// rather than a table file; the set-up turns its "AP_R" and "AP_GR" from mm
// into m.
bool builtin_aperture_entry(std::string_view entry);

}  // namespace vorix
