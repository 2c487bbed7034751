// Element groups: elements moved, rotated and scaled together.
#pragma once

namespace vorix {
// Keeps the unperturbed values of the group members.
void ini_mod();
// First stage of applying the groups, before the element readers.
void set_mod_ante();
// Second stage, after the element readers.
void set_mod_post();
}  // namespace vorix
