// Mirror charges of the bunch at a flat cathode ("LMIRROR") and the node
// columns behind the tail while the bunch leaves the cathode.
#pragma once

namespace vorix {

// At the start of a ring-grid computation: once the image field has fallen
// below a thousandth of the direct field, "LMIRROR" and "L_CURVED_CATHODE"
// are switched off and the position is reported.
void mirror_switch_off();

// After the tables and the superposition of source ring 1, outside emission:
// the image field over the direct field, into scalefac.field_ratio.
void mirror_field_ratio();

// After all source rings of a pass: the cathode-start state (the nodes
// behind the tail and the field on the cathode plane while the tail is
// within half a cell of it).  dz and dzp are the laboratory and rest-frame
// cell lengths, gam gamma of the pass, d the tail's distance from the cathode.
void cathode_start(double dz, double dzp, double gam, double d);

// After the longitudinal node table: the nodes that the cathode-start state
// moved go back to the grid.
void cathode_start_restore(double dz, double d);

// Multi-class mode with "LMIRROR", after all passes: the node columns -2 to 0
// from the cathode-plane field summed over the passes.
void mirror_melange_columns();

}  // namespace vorix
