// Error studies: random element and bunch errors and the error table.
#pragma once

namespace vorix {
// Prepares the error study once per program run.
void ini_errors();
// Draws the element errors of the pass.
void set_errors();
// Draws the bunch errors and applies them to the bunch parameters.
void set_bunch_errors();
// Appends one row to the error table (end of every pass with "ERRORS").
void out_error();
// Closes the error table (end of the program with "ERRORS").
void close_error();
}  // namespace vorix
