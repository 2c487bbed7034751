// Module `scan_mod`: the ten figure-of-merit slots and the state of the scan
// step.  Slot i points at the variable that holds figure of merit i; readers
// take the value through it at the moment they read.  An empty slot points at
// fom_dum, which stays 0.
#pragma once

#include "vorix/core/state.h"

namespace vorix {

// The value an empty slot reads; nothing writes it.
inline double fom_dum = 0;

struct ScanMod {
  double* fom_1 = &fom_dum;
  double* fom_2 = &fom_dum;
  double* fom_3 = &fom_dum;
  double* fom_4 = &fom_dum;
  double* fom_5 = &fom_dum;
  double* fom_6 = &fom_dum;
  double* fom_7 = &fom_dum;
  double* fom_8 = &fom_dum;
  double* fom_9 = &fom_dum;
  double* fom_10 = &fom_dum;
  double* set_point = nullptr;  // the element-table entry that the scan changes
  double set_value = 0;         // scan value of the current run (deck units)
  double d_set = 0;             // step between two scan values of the current pass
  double norm = 1;              // deck units to the units of the entry
  // Kind of element scanned: 0 none, 1 cavity, 2 solenoid, 3 quadrupole,
  // 4 aperture, 5 dipole, 6 element group, 7 laser.
  int elem = 0;
  int j1 = 0;                   // first of two numbers given with the parameter
  int jj = 1;                   // element number given with the parameter
  // A figure of merit reads the densities: the bunch loop evaluates them at
  // the checkpoints even when their table is off.
  bool l_fom_dens = false;

  // Slot i (1 to 10).
  double*& fom(int i) {
    double** s[10] = {&fom_1, &fom_2, &fom_3, &fom_4, &fom_5, &fom_6, &fom_7, &fom_8, &fom_9, &fom_10};
    return *s[i - 1];
  }
  double fom_value(int i) { return *fom(i); }
};
VORIX_BLOCK(ScanMod, scan_mod)

}  // namespace vorix
