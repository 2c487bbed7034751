// The "lattice" layer read through the tokenizer: element blocks, their
// records and private data, the section lengths and the listing.
#include "kalindor/driver/lattice.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fortio/format.h"
#include "fortio/number.h"
#include "kalindor/core/latcom.h"
#include "layer_input.h"

namespace kalindor {
namespace {

using testing::LayerInput;

// Runs lattice texts through the lattice layer and checks the tables it fills, its screen output
// and the listing latout.dat. Each test wraps its text in a LayerInput, hands the lattice function
// to run, and then reads err, the returned output and the shared tables latcom and latnam, which
// hold what that run left. Boundaries, elements and private data are counted from 1. One long beam
// line covers the accepted input; the other tests cover a block cut short, a negative section, a
// listing that cannot be written and a table of faulty texts.
constexpr double pi = 3.141592653589793;

// The checks below depend on the order and number of the position records: boundaries 1 and 2
// belong to the dipole, 3 and 4 to the quadrupole, 5 to the thin lens, 6 and 7 to the multipole
// and 8 to discrete_free.
const char* beam_line = R"(lattice {
  dipole { position { delta_s = 1, marker = b1 }
           properties { r = 1 }
           position { delta_s = 0.5; marker = b1_end } }
  quadrupole { position { delta_s = 0.3 }
               properties { strength = 2.5, alpha = 90, horizontal_offset = 1e-3 }
               position { delta_s = 0.2 } }
  thin_quadrupole { position { delta_s = 0.4, marker = lens }
                    properties { effective_length = 0.1 quadrupole_k = 3 } }
  multipole { position { delta_s = 0.1 duty = no } properties { poles = 6 strength = 7 }
              position { delta_s = 0.1 } }
  discrete_free { position { delta_s = 0.5 } properties { type = 9 integer = 2 real = 3 }
                  integer_array { 4 5 } real_array { 0.25 } }
}
)";

TEST(LatticeLayer, ElementsRecordsAndListing) {
  LayerInput in(beam_line);
  int err = 0;
  const std::string out = in.run("lattice", lattice, err);
  ASSERT_EQ(err, 0) << out;
  ASSERT_EQ(latcom.nfb, 8);
  // The dipole turns the path clockwise by 0.5 rad along a chord of 2 sin(0.25).
  EXPECT_NEAR(std::hypot(latcom.fbd(1, 2) - 1, latcom.fbd(2, 2)), 2 * std::sin(0.25), 1e-12);
  EXPECT_NEAR(std::atan2(latcom.fbd(4, 2), latcom.fbd(3, 2)), -0.5, 1e-12);
  // The radius r = 1 is stored at the boundary that ends the dipole.
  EXPECT_DOUBLE_EQ(latcom.fbd(8, 2), 1.0);
  EXPECT_EQ(latnam.marker[1], "b1");
  EXPECT_EQ(latnam.marker[3], "undefined");
  EXPECT_TRUE(latcom.duty[1]);
  EXPECT_FALSE(latcom.duty[5]);  // thin elements default to no duty
  // The multipole's entry, switched off by duty = no in the input and not by a default.
  EXPECT_FALSE(latcom.duty[6]);
  // Element records: kind, code, end of private integers, end of private reals.
  const int rec[8][4] = {{1, 0, 0, 0},  {1, 0, 0, 0},  {1, 0, 0, 0},  {1, 1, 1, 4},
                         {0, 1, 1, 36}, {1, 0, 1, 36}, {1, 1, 2, 40}, {0, 9, 4, 43}};
  // Columns 3 and 4 are running ends, so an element's private data starts one past the end of the
  // element before. The last row ends at 4 integers and 43 reals after 2 and 40, which gives
  // discrete_free integers 3 to 4 and reals 41 to 43.
  for (int k = 1; k <= 8; ++k)
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(latcom.elm(j, k), rec[k - 1][j - 1]) << k << "," << j;
  // The quadrupole carries its order, half its four poles, by the same rule that gives 3 for six
  // poles.
  EXPECT_EQ(latcom.ila(1), 2);
  EXPECT_DOUBLE_EQ(latcom.rla(1), 1e-3);
  EXPECT_DOUBLE_EQ(latcom.rla(3), 2.5);
  // Angles are given in degrees and stored in radians: 90 becomes pi/2.
  EXPECT_NEAR(latcom.rla(4), pi / 2, 1e-15);
  // The thin lens's reals start at 5, after the quadrupole's four. They are stored column by
  // column with four rows, so (2, 1) is at offset 1 and (4, 3) at 3 + 2 * 4 = 11. The size of the
  // kick is 3 * 0.1 = 0.3.
  EXPECT_DOUBLE_EQ(latcom.rla(5 + 1), -0.3);  // thin-lens kick -kL at (2, 1)
  EXPECT_DOUBLE_EQ(latcom.rla(5 + 11), 0.3);  // +kL at (4, 3)
  EXPECT_EQ(latcom.ila(2), 3);                // six poles: order 3
  EXPECT_EQ(latcom.ila(3), 4);
  EXPECT_EQ(latcom.ila(4), 5);
  // real = 3 reserves three slots but real_array gives one value; a slot left without a value
  // holds the undefined marker and not 0.
  EXPECT_DOUBLE_EQ(latcom.rla(41), 0.25);
  EXPECT_DOUBLE_EQ(latcom.rla(42), -9.87654321e301);  // not given
  // One section line per region between boundaries, then the end line.
  for (int k = 1; k <= 7; ++k) {
    // The section number is searched in its fixed width of 12 columns, blanks included.
    const auto pos = out.find(" section" + fortio::format("(I12)", k));
    ASSERT_NE(pos, std::string::npos) << out;
    double len = 0;
    // The 7 skips the characters of length= so that the number runs from here to the end of the
    // line.
    const auto at = out.find("length=", pos) + 7;
    ASSERT_TRUE(fortio::parse_real(out.substr(at, out.find('\n', at) - at), len));
    // Row 7 is the path length at a boundary, so a section's length is the difference of two
    // neighbours; section 1, along the dipole, has 0.5.
    EXPECT_NEAR(len, latcom.fbd(7, k + 1) - latcom.fbd(7, k), 1e-12);
  }
  EXPECT_NE(out.find(" end of lattice definition\n"), std::string::npos);
  const std::string listing = in.read("latout.dat");
  int blocks = 0;
  // Each search starts one character past the last hit, otherwise the same block would be found
  // again. One block is expected per boundary.
  for (auto p = listing.find(" i="); p != std::string::npos; p = listing.find(" i=", p + 1)) ++blocks;
  EXPECT_EQ(blocks, 8);
  EXPECT_NE(listing.find("  marker=b1_end  duty= T"), std::string::npos) << listing;
  EXPECT_NE(listing.find("  private integers"), std::string::npos);
  EXPECT_NE(listing.find("  private reals"), std::string::npos);
}

TEST(LatticeLayer, BlockEndingAfterPropertiesKeepsItsEntryOnly) {
  LayerInput in("lattice { dipole { position { delta_s = 1 } properties { r = 2 } } }\n");
  int err = 0;
  in.run("lattice", lattice, err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(latcom.nfb, 1);
  // Without a second position the dipole never gets an exit, and its r = 2 is not written to the
  // entry boundary.
  EXPECT_DOUBLE_EQ(latcom.fbd(8, 1), 0.0);
}

TEST(LatticeLayer, NegativeSectionFailsAfterTheListing) {
  // The first boundary lies at 1 and the second is placed absolutely at rho = 0.5, psi = 0, that
  // is 0.5 before it.
  LayerInput in(
      "lattice { quadrupole { position { delta_s = 1 } properties { strength = 1 }"
      " position { rho = 0.5 psi = 0 } } }\n");
  int err = 0;
  const std::string out = in.run("lattice", lattice, err);
  EXPECT_EQ(err, 1);
  const auto end = out.find(" end of lattice definition\n");
  ASSERT_NE(end, std::string::npos) << out;
  // Searching from the end line onwards proves the order: the listing is finished first and the
  // layer fails afterwards.
  EXPECT_NE(out.find(" error in lattice\n", end), std::string::npos) << out;
}

// A listing that cannot be written (its output directory is missing) fails
// the layer with a message naming the file, and gives its data unit back.
TEST(LatticeLayer, UnwritableListingFailsTheLayer) {
  LayerInput in("lattice { quadrupole { position { delta_s = 1 } properties { strength = 1 }"
                " position { delta_s = 0.5 } } }\n");
  // Changed only after LayerInput is built, because the path is extended from the directory
  // already set in ficom. The lattice text itself is valid, so the missing directory is the only
  // cause of failure.
  ficom.outdir += "/missing";
  int err = 0;
  const std::string out = in.run("lattice", lattice, err);
  EXPECT_EQ(err, 1);
  const auto named = out.find(" cannot open output file: " + ficom.outdir + "/latout.dat\n");
  ASSERT_NE(named, std::string::npos) << out;
  EXPECT_NE(out.find(" error in lattice\n", named), std::string::npos) << out;
  for (int u = unit_data_first; u <= unit_data_last; ++u) EXPECT_FALSE(ficom.busy[u]) << u;
}

// The name also becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
struct LayerError {
  const char* name;
  const char* text;
  const char* message;  // the first message of the failure
};

// The case by its name in test listings.
void PrintTo(const LayerError& c, std::ostream* os) { *os << c.name; }

class LatticeErrors : public ::testing::TestWithParam<LayerError> {};

TEST_P(LatticeErrors, FailTheLayer) {
  const auto& c = GetParam();
  LayerInput in(c.text);
  int err = 0;
  const std::string out = in.run("lattice", lattice, err);
  EXPECT_NE(err, 0);
  // The trailing newline makes the message match to the end of its line, so a longer message with
  // the same beginning would not pass.
  EXPECT_NE(out.find(std::string(" ") + c.message + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" error in lattice\n"), std::string::npos) << out;
}

// The position cases fix the order inside a block: properties must come between the two positions,
// and a third position is refused. In the two cases near the integer limit, one integer and one
// real are already reserved, so adding 2147483647 to 1 would overflow a 32-bit int, and a test on
// that sum could miss the full table.
INSTANTIATE_TEST_SUITE_P(
    Cases, LatticeErrors,
    ::testing::Values(
        LayerError{"odd_poles",
                   "lattice { multipole { position { delta_s = 1 } properties { poles = 5 } "
                   "position { delta_s = 1 } } }",
                   "undefined or invalid pole number"},
        LayerError{"no_poles",
                   "lattice { multipole { position { delta_s = 1 } properties { strength = 5 } "
                   "position { delta_s = 1 } } }",
                   "undefined or invalid pole number"},
        LayerError{"dipole_strength",
                   "lattice { dipole { position { delta_s = 1 } properties { strength = 5 } } }",
                   "error in assign: unknown identifyer"},
        LayerError{"third_position",
                   "lattice { dipole { position { delta_s = 1 } properties { r = 5 } "
                   "position { delta_s = 1 } position { delta_s = 1 } } }",
                   "error in dipole/multipole"},
        LayerError{"second_position_first",
                   "lattice { dipole { position { delta_s = 1 } position { delta_s = 1 } } }",
                   "error in dipole/multipole"},
        LayerError{"thin_without_k",
                   "lattice { thin_quadrupole { position { delta_s = 1 } "
                   "properties { effective_length = 1 } } }",
                   "error in thin_quadrupole_properties"},
        LayerError{"free_negative",
                   "lattice { discrete_free { position { delta_s = 1 } "
                   "properties { type = 1 integer = -1 real = 0 } } }",
                   "error in dicrete_free"},
        // Counts near the integer limit after data already reserved: the
        // room test must not wrap round.
        LayerError{"free_integers_beyond_the_table",
                   "lattice { discrete_free { position { delta_s = 1 } "
                   "properties { type = 1 integer = 1 real = 1 } } "
                   "discrete_free { position { delta_s = 1 } "
                   "properties { type = 1 integer = 2147483647 real = 0 } } }",
                   "increase ilalen (latcom)"},
        LayerError{"free_reals_beyond_the_table",
                   "lattice { discrete_free { position { delta_s = 1 } "
                   "properties { type = 1 integer = 1 real = 1 } } "
                   "discrete_free { position { delta_s = 1 } "
                   "properties { type = 1 integer = 0 real = 2147483647 } } }",
                   "increase rlalen (latcom)"},
        LayerError{"free_twice",
                   "lattice { discrete_free { position { delta_s = 1 } "
                   "properties { type = 1 integer = 1 real = 0 } integer_array { 1 } integer_array { 2 } } }",
                   "error in dicrete_free"},
        LayerError{"element_word", "lattice { drift { } }", "error in lattice"},
        LayerError{"position_value", "lattice { dipole { position { delta_s = one } } }", "error in lyrass"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kalindor
