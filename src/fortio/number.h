// The free-form number reader used by every input of both programs.  It takes
// what a Fortran program writes: "1.0D+00", "1.0d-3", "1.0E-05", "1.0-100"
// (exponent without its letter), ".5", "+3", "3.", "-0".  Blanks around the
// number are ignored; anything else after it makes the text invalid.
#pragma once

#include <string_view>

namespace fortio {

// A real in any Fortran form (an integer is a real too).  False, with v
// unchanged, for an invalid text or a value beyond the range of the type;
// a value below the smallest one reads as 0.  Each type is rounded once,
// straight from the text.
bool parse_real(std::string_view s, double& v);
bool parse_real(std::string_view s, float& v);

// An optionally signed integer.  False, with v unchanged, for anything else
// (a point or an exponent included) and for values out of range.
bool parse_int(std::string_view s, long long& v);
bool parse_int(std::string_view s, long& v);
bool parse_int(std::string_view s, int& v);

// A logical as list-directed input gives it: an optional point, then T or F
// in either case, then anything ("T", ".false.", ".TRUE.", "Fail").
bool parse_logical(std::string_view s, bool& v);

}  // namespace fortio
