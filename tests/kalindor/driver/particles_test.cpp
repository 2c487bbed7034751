// The "particles" layer read through the tokenizer: items, the three row
// formats (rows also in an include file) and the reader's failures.
#include "kalindor/driver/particles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bunch_values.h"
#include "fortio/format.h"
#include "fortio/number.h"
#include "kalindor/core/ptccom.h"
#include "layer_input.h"

namespace kalindor {
namespace {

using testing::expect_same;
using testing::LayerInput;
using testing::snapshot;

// Runs one particles layer and returns the snapshot of the bunch. The destructor of LayerInput
// leaves ptccom alone, so after the call a test can still examine npart, ctptcl, pref and xph of
// the bunch read last.
std::vector<double> read_bunch(const std::string& text, const std::string& include = "") {
  LayerInput in(text);
  // Must precede the run, which meets the #file item while reading rows; the name has to match the
  // one in the layer text.
  if (!include.empty()) in.write("bunch.dat", include);
  int err = 0;
  const std::string out = in.run("particles", particles, err);
  EXPECT_EQ(err, 0) << out;
  EXPECT_NE(out.find(" end of particles definition, npart =" + fortio::list(ptccom.npart)), std::string::npos)
      << out;
  return snapshot();
}

// A snapshot of the space-charge tracker in its text form, read from an
// include file: the same particles as the fmt1 rows below.
const char* vorix_file =
    "  1.0000E-03 -2.0000E-03  5.0000E-01  1.0000E+03 -2.0000E+03  5.0000E+06  1.0000E+00 -1.0000E-03   1   "
    "5\n"
    "  2.0000E-03  0.0000E+00  1.0000E-04  3.0000E+03  0.0000E+00  1.0000E+04  1.0000E-03 -1.0000E-03   1   "
    "3\n";

TEST(ParticlesLayer, VorixFileReadsIntoTheSameBunchAsFmt1) {
  // The two rows of bunch.dat come in at #file, ahead of the inline row, which so becomes particle
  // 3.
  const auto a = read_bunch(
      "particles { format = vorix\n array =\n #file { name = bunch.dat }\n"
      "  0.0000E+00  1.0000E-03 -2.0000E-04  0.0000E+00  5.0000E+02 -2.0000E+04 -2.0000E-03 -1.0000E-03   1  "
      " 1\n"
      "}\n",
      vorix_file);
  ASSERT_EQ(ptccom.npart, 3);
  // The seventh column of the first row, 1.0, counts as 1e-9 s and gives c*t = 0.299792458 m.
  EXPECT_NEAR(ptccom.ctptcl, 1e-9 * 299792458, 1e-15);
  // Checked before the next read_bunch, which replaces the bunch in ptccom.
  EXPECT_EQ(ptccom.source(3), 0);  // status 1 is no field source
  const auto b = read_bunch(
      "particles {\n array =\n 0.2997924580 0 0 0 0 0 0\n"
      " 0.5 1e-3 -2e-3 5e6 1e3 -2e3 -1e-12\n"
      " 1e-4 1e-3 2e-3 1e4 2e3 2e3 -1e-12\n"
      " -2e-4 -1e-3 3e-3 -2e4 -1e3 2.5e3 -1e-12\n}\n");
  // In vorix rows only the third and sixth columns are relative to particle 1, in fmt1 rows the
  // first six all are. Particle 2 has 2e-3 in the first vorix column, particle 1 has 1e-3, hence
  // 1e-3 in the second fmt1 column.
  expect_same(a, b);
  EXPECT_NEAR(ptccom.ctptcl, 0.299792458, 1e-15);
}

TEST(ParticlesLayer, Fmt1AndFmt2GiveOneBunch) {
  const char* rows = " 1.5 0 0 0 0 0 0\n 0.3 0 0 20e6 0 0 1e-12\n 1e-3 2e-4 -1e-4 1e5 2e3 -1e3 2e-12 }\n";
  const auto a =
      read_bunch(std::string("particles { format = fmt1 reference_momentum = average array =\n") + rows);
  // Kept in a local because the second read overwrites ptccom.pref.
  const double pref = ptccom.pref;
  const auto b =
      read_bunch(std::string("particles { format = fmt2, reference_momentum = average; array =\n") + rows);
  expect_same(a, b);
  EXPECT_DOUBLE_EQ(ptccom.pref, pref);
  EXPECT_DOUBLE_EQ(ptccom.ctptcl, 1.5);
}

// The angle is given twice on purpose of the check below: a sum of 180 degrees would not give
// -pi/2, so the later value replaces the earlier.
TEST(ParticlesLayer, ReferenceItems) {
  read_bunch(
      "particles { reference_momentum = 510973.7048278002 reference_point_x = 1 reference_point_phi = 90\n"
      " reference_point_phi = 90 array = 0 0 0 0 0 0 0\n 2 0 0 1e6 0 0 1e-12 }\n");
  EXPECT_NEAR(ptccom.pref, 1.0, 1e-15);
  // Particle 1 at X = 2 with the reference point at X = 1 turned by 90 degrees.
  EXPECT_NEAR(ptccom.xph(1, 1), 0.0, 1e-15);
  // The offset (2 - 1, 0) = (1, 0) seen from axes turned by 90 degrees is (0, -1).
  EXPECT_NEAR(ptccom.xph(2, 1), -1.0, 1e-15);
  EXPECT_NEAR(ptccom.xph(5, 1), -3.141592653589793 / 2, 1e-15);
}

struct ParticlesError {
  // Also the suffix of the test name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  const char* text;
  // True where the failure arises in the rows, which prints the array message ahead of the layer's
  // own.
  bool array_message;
};

// The case by its name in test listings.
void PrintTo(const ParticlesError& c, std::ostream* os) { *os << c.name; }

class ParticlesErrors : public ::testing::TestWithParam<ParticlesError> {};

TEST_P(ParticlesErrors, FailTheLayer) {
  const auto& c = GetParam();
  LayerInput in(c.text);
  int err = 0;
  const std::string out = in.run("particles", particles, err);
  EXPECT_NE(err, 0);
  // Compares both ways: the message must also be absent when the case does not expect it.
  EXPECT_EQ(out.find(" error in array with particles\n") != std::string::npos, c.array_message) << out;
  EXPECT_NE(out.find(" error in particles\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("end of particles definition"), std::string::npos) << out;
}

// In empty_array the single row is the c*t row, which leaves no particle; species_real fails on
// 1.0 in the integer ninth column.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParticlesErrors,
    ::testing::Values(
        ParticlesError{"format", "particles { format = fmt3 }", false},
        ParticlesError{"item", "particles { colour = red }", false},
        ParticlesError{"equals", "particles { format fmt1 }", false},
        ParticlesError{"reference", "particles { reference_point_x = east }", false},
        ParticlesError{"empty_array", "particles { array = 0 0 0 0 0 0 0 }", true},
        ParticlesError{"empty_vorix", "particles { format = vorix array = }", true},
        ParticlesError{"row_text", "particles { array = 0 0 0 0 0 0 0\n 1 2 three 4 5 6 7 }", true},
        ParticlesError{"species_real", "particles { format = vorix array = 0 0 0 0 0 1e6 0 1 1.0 5 }", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kalindor
