/*
 * Checks the conversion of text to real, integer and logical values in Fortran notation. The parse
 * functions report success by their return value, and the real and integer ones must leave the
 * target alone on failure, so the rejection tests preload it and look for the old value. Rounding
 * and range are checked against the target's own type.
 */
#include "fortio/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct RealCase {
  const char* text;
  double value;
};

// The exponent letter may be missing when a sign is there: 2.5+3 is 2500. A value too small for
// the type, such as 1e-400, is accepted as zero.
TEST(ParseReal, AcceptsFortranForms) {
  const RealCase cases[] = {
      {"1.0D+00", 1.0}, {"1.0d-3", 1.0e-3}, {"1.0E-05", 1.0e-5}, {"1.0-100", 1.0e-100},
      {"2.5+3", 2500.0}, {".5", 0.5},        {"+3", 3.0},         {"3.", 3.0},
      {"-0", -0.0},     {"  -1.25e2  ", -125.0}, {"7", 7.0},     {"1.e5", 1e5},
      {"0.1000000000000000055511151231257827", 0.1}, {"1e-400", 0.0},
      {"-2.5E+001", -25.0}, {"\t4.0d0\r", 4.0},
  };
  for (const RealCase& c : cases) {
    double v = 99;
    ASSERT_TRUE(fortio::parse_real(c.text, v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  double z = 1;
  // -0.0 compares equal to 0.0, so the table above cannot see a lost sign.
  ASSERT_TRUE(fortio::parse_real("-0", z));
  EXPECT_TRUE(std::signbit(z));
  float f = 0;
  ASSERT_TRUE(fortio::parse_real("1.5E-1", f));
  EXPECT_EQ(f, 0.15f);
}

TEST(ParseReal, SingleRoundsOnceToFloat) {
  // Just above the midpoint of 1 and 1 + 2^-23: nearer the upper float; a
  // double in between would hold the midpoint itself and round down to 1.
  float f = 0;
  // The text exceeds the midpoint 1 + 2^-24 by about 1.1e-19, far below the 2.2e-16 spacing of
  // doubles there.
  ASSERT_TRUE(fortio::parse_real("1.00000005960464477550", f));
  EXPECT_EQ(f, 1.0f + 0x1p-23f);
  // The largest float as printed with nine digits lies above it but rounds to it.
  ASSERT_TRUE(fortio::parse_real("3.40282347E+38", f));
  EXPECT_EQ(f, std::numeric_limits<float>::max());
  ASSERT_TRUE(fortio::parse_real("-3.4028235e38", f));
  EXPECT_EQ(f, -std::numeric_limits<float>::max());
  ASSERT_TRUE(fortio::parse_real("1e-50", f));
  EXPECT_EQ(f, 0.0f);
}

TEST(ParseReal, RejectsGarbageAndKeepsValue) {
  for (const char* t : {"", " ", ".", "+", "-.", "e5", "1.0x", "1.0E", "1.0E+", "1.0-", "1.0 2",
                        "1..0", "1.0E5.0", "0x10", "1,0", "abc", "1.0E999", "inf", "nan",
                        "1.0Q0", "--1"}) {
    double v = 42;
    EXPECT_FALSE(fortio::parse_real(t, v)) << t;
    EXPECT_EQ(v, 42) << t;
  }
  // 1e39 fits a double but not a float, whose largest value is about 3.4e38, so it is refused and
  // not turned into infinity.
  float f = 1;
  EXPECT_FALSE(fortio::parse_real("1e39", f));
}

TEST(ParseInt, FormsAndRange) {
  long long v = 0;
  EXPECT_TRUE(fortio::parse_int("+3", v));
  EXPECT_EQ(v, 3);
  EXPECT_TRUE(fortio::parse_int(" -42 ", v));
  EXPECT_EQ(v, -42);
  EXPECT_TRUE(fortio::parse_int("-9223372036854775808", v));
  // 9223372036854775808 does not fit a long long, so the minimum has to be written as a
  // difference.
  EXPECT_EQ(v, -9223372036854775807LL - 1);
  EXPECT_FALSE(fortio::parse_int("9223372036854775808", v));
  int i = 5;
  for (const char* t : {"3.", "1e3", "", "-", "12a", "2147483648", "1 2"}) {
    EXPECT_FALSE(fortio::parse_int(t, i)) << t;
    EXPECT_EQ(i, 5) << t;
  }
  EXPECT_TRUE(fortio::parse_int("-2147483648", i));
  EXPECT_EQ(i, -2147483647 - 1);
}

TEST(ParseLogical, Forms) {
  struct {
    const char* t;
    bool v;
  } cases[] = {{"T", true}, {"f", false}, {".TRUE.", true}, {".false.", false}, {".t", true},
               {"Fail", false}};
  for (auto& c : cases) {
    // Starting from the opposite value exposes a parse that succeeds without writing.
    bool b = !c.v;
    ASSERT_TRUE(fortio::parse_logical(c.t, b)) << c.t;
    EXPECT_EQ(b, c.v) << c.t;
  }
  bool b = true;
  EXPECT_FALSE(fortio::parse_logical("yes", b));
  EXPECT_FALSE(fortio::parse_logical(".", b));
  EXPECT_FALSE(fortio::parse_logical("1", b));
}

}  // namespace
