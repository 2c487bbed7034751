/*
 * Cleans blank-padded deck texts and reduces an element entry to an upper-case file name, whose
 * first letters decide whether an aperture is a built-in shape.
 */
#include "vorix/core/names.h"

namespace vorix {

std::string trimmed(std::string_view s) {
  const auto e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

bool entry_given(std::string_view name) {
  const auto i = name.find_first_not_of(' ');
  // The cast keeps bytes above 127 from comparing as negative where char is signed.
  return i != std::string_view::npos && static_cast<unsigned char>(name[i]) > ' ';
}

std::string entry_file_name(std::string_view entry, std::size_t keep) {
  std::string s = trimmed(entry);
  const auto slash = s.find_last_of("/\\");
  if (slash != std::string::npos) s.erase(0, slash + 1);
  if (s.size() > keep) s.resize(keep);
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}

// The words that make an aperture entry a built-in shape; any other entry
// names a table file.
bool builtin_aperture_entry(std::string_view entry) {
  // Only the prefix counts: "dir/col_5" becomes "COL_5" and matches "COL".
  const std::string fname = entry_file_name(entry, 80);
  for (std::string_view w : {"RAD", "SCR", "COL", "CIR"})
    if (fname.compare(0, w.size(), w) == 0) return true;
  return false;
}

}  // namespace vorix
