// Formatted output checked against what a Fortran processor prints; each
// expected text is derived by hand from the edit-descriptor rules.
#include "fortio/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

struct Case {
  const char* fmt;
  std::vector<fortio::Item> items;
  const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.fmt << " -> \"" << c.expected << '"'; }

class FormatTable : public ::testing::TestWithParam<Case> {};

TEST_P(FormatTable, PrintsAsFortran) {
  const Case& c = GetParam();
  EXPECT_EQ(fortio::format(c.fmt, c.items), c.expected) << "format " << c.fmt;
}

const double inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Integers, FormatTable,
    ::testing::Values(Case{"(I4)", {7}, "   7"}, Case{"(I4.4)", {7}, "0007"},
                      Case{"(I5.3)", {-7}, " -007"}, Case{"(I3)", {1000}, "***"},
                      Case{"(I3)", {-99}, "-99"}, Case{"(I3)", {-100}, "***"},
                      Case{"(I3.0)", {0}, "   "},
                      Case{"(SP,I3.0,'|',I0.0,'|')", {0, 0}, "   | |"}, Case{"(I0,'|')", {-42}, "-42|"},
                      Case{"(I20)", {-9223372036854775807LL - 1}, "-9223372036854775808"},
                      Case{"(SP,I3,SS,I3)", {5, 5}, " +5  5"}));

INSTANTIATE_TEST_SUITE_P(
    Fixed, FormatTable,
    ::testing::Values(
        Case{"(F6.2)", {3.456}, "  3.46"}, Case{"(F6.2)", {-3.456}, " -3.46"},
        Case{"(F7.2)", {-123.456}, "-123.46"}, Case{"(F4.1)", {99.96}, "****"},
        // the zero before the point is dropped only when it does not fit
        Case{"(F5.3)", {0.5}, "0.500"}, Case{"(F4.3)", {0.5}, ".500"},
        Case{"(F5.3)", {-0.5}, "-.500"}, Case{"(F3.3)", {0.5}, "***"},
        Case{"(F3.0)", {0.2}, " 0."}, Case{"(F0.3)", {3.14159}, "3.142"},
        Case{"(F0.3)", {0.5}, ".500"},
        // exact binary value rounded to nearest: 0.125 is a tie, 0.135 lies above
        Case{"(F6.2)", {0.125}, "  0.12"}, Case{"(F6.2)", {0.375}, "  0.38"},
        // negative values keep their sign when they round to zero
        Case{"(F5.2)", {-0.001}, "-0.00"}, Case{"(F5.2)", {-0.0}, "-0.00"},
        // the scale factor multiplies F output
        Case{"(1P,F8.3)", {1.5}, "  15.000"}, Case{"(-1P,F8.3)", {15.0}, "   1.500"},
        // a value whose scaled form has more digits than the field
        Case{"(3P,F5.0)", {1.7976931348623157e308}, "*****"},
        Case{"(1P,F5.1)", {-1e300}, "*****"},
        Case{"(F8.2,F5.2)", {inf, -inf}, "Infinity -Inf"},
        Case{"(F0.2,'|',F0.2)", {-inf, inf}, "-Inf|Inf"},  // minimal width: the short form
        Case{"(F6.1)", {3}, "   3.0"}));  // an integer given to F is converted

INSTANTIATE_TEST_SUITE_P(
    Exponent, FormatTable,
    ::testing::Values(
        Case{"(E12.4)", {12.3456}, "  0.1235E+02"}, Case{"(E10.4)", {12.3456}, "0.1235E+02"},
        Case{"(E9.4)", {12.3456}, ".1235E+02"}, Case{"(E8.4)", {12.3456}, "********"},
        Case{"(1P,E12.4)", {-12.3456}, " -1.2346E+01"},
        Case{"(1PE12.4)", {-12.3456}, " -1.2346E+01"},
        Case{"(2P,E12.4)", {12.3456}, "  12.346E+00"},
        Case{"(-1P,E12.4)", {12.3456}, "  0.0123E+03"},
        // rounding that carries into the exponent
        Case{"(1P,E12.4)", {9.999996}, "  1.0000E+01"}, Case{"(E12.4)", {9.99996}, "  0.1000E+02"},
        Case{"(E12.4)", {0.0}, "  0.0000E+00"}, Case{"(1P,E12.4)", {0.0}, "  0.0000E+00"},
        Case{"(E12.4)", {-0.0}, " -0.0000E+00"}, Case{"(E10.3)", {-1.5e-20}, "-0.150E-19"},
        // three-digit exponents drop the letter; Ee keeps it
        Case{"(1P,E10.3)", {1e100}, " 1.000+100"}, Case{"(1P,E10.3)", {1e-100}, " 1.000-100"},
        Case{"(E10.3)", {1e-310}, " 0.100-309"}, Case{"(E10.3E3)", {1e100}, "0.100E+101"},
        Case{"(E10.3E1)", {1e10}, "**********"},
        Case{"(D10.3)", {1.5}, " 0.150D+01"}, Case{"(ES12.4)", {12345.678}, "  1.2346E+04"},
        Case{"(ES10.3)", {0.0}, " 0.000E+00"}, Case{"(3P,ES10.3)", {1.0}, " 1.000E+00"},
        Case{"(E10.3)", {std::nan("")}, "       NaN"}));

INSTANTIATE_TEST_SUITE_P(
    General, FormatTable,
    ::testing::Values(
        // zero: F(w-4).(d-1) and four blanks, with or without scale factor
        Case{"(G12.4)", {0.0}, "   0.000    "}, Case{"(1P,G12.4)", {0.0}, "   0.000    "},
        // lower boundary 0.1 - 0.5E-5
        Case{"(G12.4)", {0.1}, "  0.1000    "}, Case{"(G12.4)", {0.099996}, "  0.1000    "},
        Case{"(G12.4)", {0.09999}, "  0.9999E-01"},
        Case{"(1P,G12.4)", {0.09999}, "  9.9990E-02"},
        // upper boundary 10^4 - 0.5
        Case{"(G12.4)", {9999.4}, "   9999.    "}, Case{"(G12.4)", {9999.5}, "  0.1000E+05"},
        Case{"(G12.4)", {1e4}, "  0.1000E+05"},
        // a value on a range limit goes to the upper range
        Case{"(G12.4)", {99.995}, "   100.0    "},
        Case{"(G12.4)", {12.345678}, "   12.35    "},
        Case{"(1P,G12.4)", {12.345678}, "   12.35    "},
        Case{"(G12.4)", {-0.5}, " -0.5000    "}, Case{"(G10.3)", {0.0999}, " 0.999E-01"},
        Case{"(G8.4)", {1000.0}, "********"},
        // F(w-4) leaves no column for the number: the whole field is starred
        Case{"(G4.2)", {-75.4}, "****"}, Case{"(G1.1)", {1.0}, "*"},
        Case{"(G3.3E4,'|')", {-0.95}, "***|"},
        Case{"(G12.4E3)", {1e-5}, " 0.1000E-004"}, Case{"(G12.4E3)", {1.0}, "  1.000     "},
        Case{"(1P,3G12.4)", {0.5, 1.0e-3, -2.5e6}, "  0.5000      1.0000E-03 -2.5000E+06"},
        // the scale factor set for G stays in force for a later F
        Case{"(1P,G12.4,F8.3)", {12345.678, 1.5}, "  1.2346E+04  15.000"},
        Case{"(G5,G3,G4)", {42, true, "abcdef"}, "   42  Tabcd"},
        // REAL(4) values are compared in single precision
        Case{"(G12.4)", {0.1f}, "  0.1000    "}));

INSTANTIATE_TEST_SUITE_P(
    TextAndPosition, FormatTable,
    ::testing::Values(
        Case{"(A5)", {"abcdefg"}, "abcde"}, Case{"(A5,'|')", {"ab"}, "ab   |"},
        Case{"(A,'|')", {"ab"}, "ab|"}, Case{"(L3,L1)", {true, false}, "  TF"},
        Case{"(5X,'Parameter file is:  ',A10,'|')", {"run.in"},
             "     Parameter file is:  run.in    |"},
        Case{"('It''s',1X,\"q\"\"\",3HabC)", {}, "It's q\"abC"},
        Case{"(I2,T1,I1)", {45, 7}, "75"}, Case{"(I2,TR3,I1)", {45, 7}, "45   7"},
        Case{"(I2,4X,TL3,I1)", {45, 7}, "45 7"},
        Case{"(I3,5X)", {1}, "  1"}));  // positioning alone writes no blanks

INSTANTIATE_TEST_SUITE_P(
    Structure, FormatTable,
    ::testing::Values(
        Case{"(1P,2E12.4,2I4)", {1.0, -2.5e-3, 3, 44}, "  1.0000E+00 -2.5000E-03   3  44"},
        Case{"(2I3,/,I3)", {1, 2, 3}, "  1  2\n  3"},
        Case{"(I1,2/,I1)", {1, 2}, "1\n\n2"},
        Case{"(/,' x',/)", {}, "\n x\n"},
        Case{"(3(I2,','))", {1, 2, 3}, " 1, 2, 3,"},
        Case{"(2(I2,'a'),'z')", {1, 2}, " 1a 2az"},
        // output ends at the first data descriptor without an item
        Case{"(I2,' x',I2,' y')", {1}, " 1 x"}, Case{"(' x=',I3)", {}, " x="},
        Case{"(I5)", {}, ""}, Case{"(A,':',I3,:,' x')", {"ab", 1}, "ab:  1"},
        // reversion: to the start without groups, else to the last top-level group
        Case{"(2I3)", {1, 2, 3, 4, 5}, "  1  2\n  3  4\n  5"},
        Case{"(' a',I2,2(' b',I1))", {1, 2, 3, 4, 5, 6, 7}, " a 1 b2 b3\n b4 b5\n b6 b7"},
        Case{"(I1,(I2),(I3))", {1, 2, 3, 4, 5}, "1 2  3\n  4\n  5"},
        Case{"(I1,2(I2,(I3)))", {1, 2, 3, 4, 5, 6, 7, 8}, "1 2  3 4  5\n 6  7 8"},
        // the scale factor survives reversion
        Case{"(1P,E10.2)", {1.0, 2.0}, "  1.00E+00\n  2.00E+00"}));

TEST(Format, VariadicArgumentsAndContainers) {
  std::vector<double> v{1.0, 2.0, 3.0};
  std::string name = "Q1";
  EXPECT_EQ(fortio::format("(A3,3F5.1,I3)", name, v, 7L), "Q1   1.0  2.0  3.0  7");
  EXPECT_EQ(fortio::format("(F5.1,I3,A2)", 1.5f, static_cast<short>(-2), 'x'), "  1.5 -2x ");
  fortio::Format f("(I3,F6.2)");
  EXPECT_EQ(f(4, 0.5), "  4  0.50");
  EXPECT_EQ(f(5, 1.25), "  5  1.25");
}

TEST(Format, WriteEndsRecordsAndNoAdvanceDoesNot) {
  std::ostringstream os;
  fortio::write(os, "(I2,/,I2)", 1, 2);
  fortio::write_noadvance(os, "(A)", "Enter: ");
  EXPECT_EQ(os.str(), " 1\n 2\nEnter: ");
}

TEST(Format, MismatchesAndBadFormatsThrow) {
  EXPECT_THROW(fortio::format("(I5)", 1.5), fortio::FormatError);
  EXPECT_THROW(fortio::format("(A5)", 3), fortio::FormatError);
  EXPECT_THROW(fortio::format("(L2)", 1), fortio::FormatError);
  EXPECT_THROW(fortio::format("(I5", 1), fortio::FormatError);
  EXPECT_THROW(fortio::format("(F5)", 1.0), fortio::FormatError);
  EXPECT_THROW(fortio::format("(Q5)", 1), fortio::FormatError);
  EXPECT_THROW(fortio::format("('abc)", 1), fortio::FormatError);
  // a format without data descriptors cannot take items: no endless loop
  EXPECT_THROW(fortio::format("('x')", 1), fortio::FormatError);
}

struct ListCase {
  std::string got;
  const char* expected;
};

TEST(ListOutput, StandardWidths) {
  const ListCase cases[] = {
      {fortio::list(1), "           1"},
      {fortio::list("n =", 5), " n =           5"},
      {fortio::list(5, "x"), "           5 x"},
      {fortio::list("a", "b"), " ab"},
      {fortio::list(1099511627776LL), "        1099511627776"},
      {fortio::list(1.0), "   1.0000000000000000     "},
      {fortio::list(-1.0), "  -1.0000000000000000     "},
      {fortio::list(0.0), "   0.0000000000000000     "},
      {fortio::list(0.1), "  0.10000000000000001     "},
      {fortio::list(1e16), "   10000000000000000.     "},
      {fortio::list(1e20), "   1.0000000000000000E+020"},
      {fortio::list(1.0f), "   1.00000000    "},
      {fortio::list(0.01f), "   9.99999978E-03"},
      {fortio::list(true, false), " T F"},
  };
  for (const ListCase& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace
