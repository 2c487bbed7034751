// Figures of merit: the ten "FOM" texts of &SCAN and &ERROR bound to the
// bunch values they name, and the label file that names the result columns.
//
// A text is recognised by key words that may occur anywhere in it, in upper
// case ("x divergence" contains "VER" and is the vertical divergence).  The
// keys stand in one table, fom_keys(), in the order they are tested: the
// top-level rows first (the first that applies decides; a group row hands
// the text to its group), then the rows of each group with their rules.
#pragma once

#include <span>
#include <string>

#include "fortio/fixed_array.h"

namespace vorix {

// Label array: column k holds x-axis label (row 1), y-axis label (row 2) and
// title (row 3).  Column 1 row 3 is what is varied, column 2 row 1 the x-axis
// label of every block; figure of merit i fills rows 2 and 3 of column i+1.
using FomLabel = fortio::FixedArray<std::string, 1, 3, 1, 12>;

enum class FomGroup { top, horizontal, vertical, longitudinal, statistics };

// How a row of a group is tested:
//   first      the first row of its group that applies is taken (top level,
//              statistics);
//   emit       the "EMIT" row: recognises the group and opens the emittance rows;
//   after_emit tested only after "EMIT" applied; a later one replaces an earlier;
//   no_emit    only without "EMIT": the first that applies is taken;
//   every      tested in every case: the first that applies replaces the choice.
enum class FomRule { first, emit, after_emit, no_emit, every };

// What "TRACK_ALL" must be for the row to apply.
enum class FomTrack { any, set, unset };

// Computation switched on when the row is taken.
enum class FomSwitch { none, core_emit, tr_emit, larmor, sub_cor };

struct FomKey {
  FomGroup group;
  FomRule rule;
  const char* words[3];      // all must occur (nullptr ends the list)
  const char* absent;        // must not occur (nullptr: none)
  FomTrack track;
  FomGroup hands_to;         // a top-level row naming a group; top for a value row
  double* (*value)();        // the bound variable (nullptr for a group row)
  const char* y_label;
  const char* title;
  FomSwitch sw;
};

// The key table in test order.
std::span<const FomKey> fom_keys();

// The key that the upper-case text selects, or nullptr for no match.  Sets
// the switches of every row that applies, as the binding does.
const FomKey* match_fom(const std::string& text);

// Binds the ten slots of scan_mod to the "FOM" texts, switches on the
// computations they need and writes the label file (base name, ".lab." or
// ".lab-E." with "ERRORS", the run number).  An entry that matches no key
// stops the run.
void set_fom(FomLabel& label);

}  // namespace vorix
