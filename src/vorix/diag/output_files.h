// Opening and closing of the output tables of a scan step.
#pragma once

namespace vorix {
// Opens the output tables that the output switches select, each named by the
// base name, its extension and the run number.
void open_sav_file();
// Closes the output tables and lists the tables written.
void clos_sav_file();
}  // namespace vorix
