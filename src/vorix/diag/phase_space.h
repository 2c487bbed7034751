// Phase-space snapshots of the whole bunch, in the particle file format that
// the tracker reads as input (deck/particle_file.h), so that a run can go on
// from any snapshot: the reference record first with absolute values, then
// one record per particle with z, pz and t relative to it, momenta in eV/c.
#pragma once

#include <string>

namespace vorix {

// The code of a snapshot file name: n with at least four digits (leading
// zeros), and with as many as it needs beyond that or below zero, so that no
// snapshot overwrites another: "0100", "9999", "12345", "-0012".
std::string snapshot_code(long long n);

// The code of a checkpoint snapshot at bunch position z [m]: the integer
// nearest to (z - zdump.name_origin) * zdump.name_scale, halves away from
// zero, as snapshot_code writes it.
std::string position_code(double z);

// Writes the snapshot named by the base name, the code and the run number
// (gun.0100.001) on unit 18, as text rows in fnames.fmt_part or, with
// "BINARY", as unformatted records of 72 bytes, and notes it in the log.
// ltime for the snapshots taken every "STEP_WIDTH" steps; a checkpoint
// snapshot (ltime false) is skipped at a bunch position already written.
// A failed write stops the run with a message naming the file.
void save_phase_space(const std::string& code, bool ltime);

}  // namespace vorix
