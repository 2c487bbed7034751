// Error studies: every pass of a deck with "LERROR" draws new random errors
// of the elements, the element groups and the bunch about the values of the
// pass that set the study up, and with "ERRORS" appends one row of figures
// of merit to the error table (base name, ".Error.", run number).
//
// Every error is value = width * g + unperturbed value, the width from
// `errpara`, the unperturbed value from `zero_error` and g a unit Gaussian
// deviate cut at "ERR_CUTOFF".  A deviate is drawn for every value of every
// element that exists, also at width 0, so the random sequence of a pass
// depends only on how many elements and groups the deck defines.
#pragma once

namespace vorix {

// Prepares the error study once per program run: zero_error filled from the
// current deck values, the generator started when it has not been, and the
// error table opened (open_error_table).  "ERR_XYRMS" not 0 replaces
// "ERR_XRMS" and "ERR_YRMS".
void ini_errors();

// With "ERRORS" set and the table not yet open: opens the error table on
// unit 31 (appended to with "LEXTEND" when it exists, else rewritten), named
// with the run number of this pass, and binds the figures of merit with the
// label file ".lab-E.".  The deck reader calls it at every read with
// "LERROR" after the first, so the first read that sets both switches opens
// the table.
void open_error_table();

// Draws the element and group errors of the pass; with "SUPPRESS_OUTPUT"
// first clears the 16 output switches of the pass.  "ERR_XYRMS" not 0
// replaces "ERR_XRMS" and "ERR_YRMS" again, as the deck read gave them anew.
void set_errors();

// Draws the bunch errors ("QBUNCH", offsets, rms sizes and time spread) at a
// read of the particle file, after the moments of the bunch as read; with
// "LOG_ERROR" writes the deck echo with the errors ("_E.Log.").
void set_bunch_errors();

// The transverse rms sizes of the bunch come from the drawn "XRMS" and
// "YRMS" rather than from "XYRMS": an error study draws a size error.
bool size_errors_drawn();

// Appends one row to the error table (end of every pass with "ERRORS").
void out_error();

// Closes the error table (end of the program with "ERRORS").
void close_error();
}  // namespace vorix
