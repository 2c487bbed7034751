// Mirror charges of the bunch at a flat cathode ("LMIRROR") and the node
// columns behind the tail while the bunch leaves the cathode.
#pragma once

namespace vorix {

// At the start of a ring-grid computation: once the image field has fallen
// below a thousandth of the direct field, "LMIRROR" and "L_CURVED_CATHODE"
// are switched off and the position is reported.
void mirror_switch_off();

// Mirror table of node k for the source ring r1..r2 (mer_gen(k, -1 .. 2n + 3),
// mez_gen), from the direct table of that node: the field of the image of a
// ring cell at the rest-frame distance (J - 1) dzp + z_mir.
void mirror_table(int k, double r1, double r2, double dzp, double z_mir);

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
