// Parameter scans: one input parameter stepped over its range, one bunch run
// per value, with a result row per run in the ".Scan." table.  The value
// runs in passes: the first pass takes "S_NUMB" equal steps from "S_MIN" to
// "S_MAX"; with "O_MIN", "O_MAX" or "O_MATCH" the scan then extends the
// interval by one step while the best value of figure of merit 1 lies at an
// end (at most 10 times), or refines: "O_DEPTH" - 1 further passes of
// "S_NUMB" values strictly inside the neighbourhood of the best value.
#pragma once

#include <span>

namespace vorix {

// The scanned parameters.  kind is the element kind of scan_mod::elem
// (0 bunch or run parameter, 1 cavity or plasma, 2 solenoid, 3 quadrupole,
// 4 aperture, 5 dipole, 6 element group, 7 laser).
struct ScanParameter {
  const char* name;          // "SCAN_PARA" without its element numbers, upper case
  int kind;
  // The entry the scan changes, for element number n (and first number m of
  // the taper parameters).
  double* (*entry)(int n, int m);
  double norm;               // deck units to the units of the entry
  int te;                    // "MAXE" only: 1 for a cavity marked "TE_", 0 for the others; -1 any
  int limit;                 // the element number runs 1..limit (0: no element number)
  bool taper;                // takes two numbers: the taper index m (1 to 4) and the cavity n
  const char* x_label;       // x-axis label of the label file
  const char* description;   // what is varied: ends every title
  bool indexed;              // the description ends with the element-number text
};

// The table in lookup order: the first row whose name matches applies
// ("MAXE" has two rows told apart by the cavity's "TE_" mark).
std::span<const ScanParameter> scan_parameters();

// Prepares the scan after a deck read with "LSCAN": finds the parameter and
// its element numbers, checks that its element kind is switched on, binds the
// figures of merit and writes the label file, keeps the element tables as
// the deck read left them, puts the first value in and re-initialises the
// elements, switches the output tables off for the scan and builds the
// scan's checkpoint table (the window, or "ZSTOP", and the wakes before its
// end).  A name not in the table, an element number that cannot be read or
// lies outside its table, and a kind switched off stop the run.
void ini_scan();

// After each run: writes its row (flushed at once), keeps the best value
// for an optimisation, chooses the next value, puts the deck read's element
// tables back, writes the value into its entry and re-initialises the
// elements.  Clears "LSCAN" after the last value.
void set_scan();

// Re-initialises the elements of the scanned kind after a value was written:
// the readers of that kind (of every kind the element groups touch, for a
// group scan) run again for every element, with the resets that let the
// scanned entry decide ("Q_K" of a "Q_GRAD" scan, "D_RADIUS" of a
// "D_STRENGTH" scan, "P_A1" of a "P_I0" scan); an automatic "Z_MIN" is formed
// anew; the space-charge solver goes back to its state after the deck read.
void scan_rescale();

// Records the figures of merit at a checkpoint of the position window.
void update_scan();
}  // namespace vorix
