// Element groups: elements moved, rotated and scaled together.
#pragma once

#include <string_view>

namespace vorix {
// Keeps the unperturbed values of the group members.
void ini_mod();
// First stage of applying the groups, before the element readers.
void set_mod_ante();
// Second stage, after the element readers.
void set_mod_post();
// A scan of the value `name` ("C_POS", "Q_XROT", ...) of element `number`
// of the scan kind `kind` (1 cavity, 2 solenoid, 3 quadrupole, 4 aperture):
// when the element is a group member and the value is one the groups set,
// the member's unperturbed value becomes `value` (in the units of the
// element table), so that both stages place the member as a deck read with
// that value does, and the result is true.
bool module_member_scanned(int kind, int number, std::string_view name, double value);
}  // namespace vorix
