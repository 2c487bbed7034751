/*
 * Checks the keyword table that ties the names in a deck to members of the global blocks. A lookup
 * by group and name yields a row; the row gives type, bounds and storage, and its offset turns
 * indices into an element of the block. The last test hands the same rows to the namelist reader
 * and writer and follows values from deck text into the blocks. The tests write into these shared
 * blocks and do not restore them, so a test that depends on start values has to set the defaults
 * itself.
 */
#include "vorix/deck/keywords.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/core/dipole.h"
#include "vorix/core/input.h"
#include "vorix/core/steer.h"
#include "vorix/core/wakefield.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/defaults.h"
#include "vorix/deck/namelist.h"

namespace {

using vorix::DeckKeyword;
using vorix::find_keyword;
using vorix::Group;
using vorix::group_keywords;
using vorix::KeyType;

// Copies the names in the order group_keywords gives them, which the order tests below rely on.
std::vector<std::string> names(Group g) {
  std::vector<std::string> out;
  for (const DeckKeyword* k : group_keywords(g)) out.emplace_back(k->name);
  return out;
}

TEST(Keywords, LookupIgnoresCaseAndTrailingBlanks) {
  const DeckKeyword* k = find_keyword(Group::cavity, "MAXE");
  ASSERT_NE(k, nullptr);
  // Comparing pointers shows that every spelling reaches the same row, not just an equal one.
  EXPECT_EQ(find_keyword(Group::cavity, "maxe"), k);
  EXPECT_EQ(find_keyword(Group::cavity, "MaXe   "), k);
  EXPECT_EQ(k->type, KeyType::real);
  // The beginning of a name is not enough; only trailing blanks are forgiven.
  EXPECT_EQ(find_keyword(Group::cavity, "MAX"), nullptr);
  EXPECT_EQ(find_keyword(Group::cavity, "NO_SUCH_KEY"), nullptr);
  // Known elsewhere, but not declared by this group.
  EXPECT_EQ(find_keyword(Group::newrun, "MAXE"), nullptr);
  EXPECT_EQ(find_keyword(Group::output, "RUN"), nullptr);
  EXPECT_EQ(find_keyword(Group::fem, "LOOP"), nullptr);

  Group g{};
  // For groups the leading "&" is optional and case is ignored, but an extra letter, as in
  // "&WAKES", makes the name unknown.
  ASSERT_TRUE(vorix::find_group("&steering_parameters", g));
  EXPECT_EQ(g, Group::steering_parameters);
  ASSERT_TRUE(vorix::find_group("Wake", g));
  EXPECT_EQ(g, Group::wake);
  EXPECT_FALSE(vorix::find_group("&WAKES", g));
}

// A keyword that several groups declare is one row with one storage.
TEST(Keywords, SharedKeywordsHaveOneStorage) {
  const DeckKeyword* a = find_keyword(Group::newrun, "ZSTOP");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(find_keyword(Group::output, "zstop"), a);
  // The row is const but its storage is not: real() refers to the member itself, so the assignment
  // shows up in zdump at once.
  a->real() = 1.5;
  EXPECT_EQ(vorix::zdump.zstop, 1.5);
  EXPECT_EQ(find_keyword(Group::csr, "WK_FILENAME"), find_keyword(Group::wake, "WK_FILENAME"));
  EXPECT_EQ(find_keyword(Group::scan, "FOM"), find_keyword(Group::error, "FOM"));

  int loop_groups = 0;
  for (int g = 0; g < vorix::n_groups; ++g)
    if (find_keyword(static_cast<Group>(g), "LOOP")) ++loop_groups;
  // Some groups, &FEM among them, have no LOOP. A new group that declares it changes this number.
  EXPECT_EQ(loop_groups, 13);

  // Every name stands once in the table and every row has its own member.
  std::set<std::string> seen;
  // Two rows with the same address would overwrite each other's values without any error from the
  // reader.
  std::set<void*> bases;
  for (const DeckKeyword& k : vorix::keywords()) {
    EXPECT_TRUE(seen.insert(k.name).second) << k.name;
    EXPECT_TRUE(bases.insert(k.base).second) << k.name;
    // A row without a group could not be found through any group lookup.
    EXPECT_NE(k.groups, 0u) << k.name;
    // The length is positive for texts and for no other type.
    EXPECT_EQ(k.type == KeyType::text, k.length > 0) << k.name;
  }
}

// Declaration order is the order of the namelist output of a group.
TEST(Keywords, GroupsInDeclarationOrder) {
  const std::vector<std::string> output_head = {"ZSTART", "ZSTOP",    "ZEMIT",   "ZPHASE",
                                                "SCREEN", "SCR_XROT", "SCR_YROT", "STEP_WIDTH"};
  const auto output = names(Group::output);
  // Must hold before the next line, which steps eight elements into the vector.
  ASSERT_GE(output.size(), output_head.size());
  EXPECT_EQ(std::vector<std::string>(output.begin(), output.begin() + 8), output_head);
  EXPECT_EQ(output.back(), "REVERSE_OUTPUT");

  const std::vector<std::string> error_head = {"LOOP",    "LERROR",          "ERRORS", "LOG_ERROR",
                                               "LEXTEND", "SUPPRESS_OUTPUT", "FOM",    "ERR_CUTOFF"};
  const auto error = names(Group::error);
  EXPECT_EQ(std::vector<std::string>(error.begin(), error.begin() + 8), error_head);

  const auto scan = names(Group::scan);
  EXPECT_EQ(std::vector<std::string>(scan.begin(), scan.begin() + 4),
            (std::vector<std::string>{"LOOP", "LSCAN", "LEXTEND", "SCAN_PARA"}));
  EXPECT_EQ(scan.back(), "FOM");

  // &WAKE is &CSR without its own CSR settings.
  const auto wake = names(Group::wake);
  const auto csr = names(Group::csr);
  EXPECT_EQ(std::vector<std::string>(wake.begin(), wake.begin() + 3),
            (std::vector<std::string>{"LOOP", "LWAKE", "WK_TYPE"}));
  // The 22 names of &WAKE less LOOP and LWAKE leave 20, starting at WK_TYPE. They must equal the
  // last 20 of the 33 in &CSR, in the same order, so a wake keyword added to one group alone fails
  // here.
  EXPECT_EQ(std::vector<std::string>(csr.end() - 20, csr.end()),
            std::vector<std::string>(wake.begin() + 2, wake.end()));

  const auto newrun = names(Group::newrun);
  EXPECT_EQ(std::vector<std::string>(newrun.begin(), newrun.begin() + 5),
            (std::vector<std::string>{"VERSION", "HEAD", "RUN", "LOOP", "NLOOP"}));
  EXPECT_EQ(newrun.back(), "S_RAD");

  // Number of keywords each group declares.
  const std::pair<Group, std::size_t> counts[] = {
      {Group::newrun, 70},    {Group::output, 41},   {Group::scan, 18},    {Group::modules, 13},
      {Group::error, 57},     {Group::charge, 52},   {Group::csr, 33},     {Group::wake, 22},
      {Group::aperture, 23},  {Group::fem, 1},       {Group::cavity, 56},  {Group::solenoid, 12},
      {Group::quadrupole, 18}, {Group::dipole, 26},  {Group::laser, 28},
      {Group::steering_parameters, 1}};
  // Adding or removing a keyword means changing the count of every group that declares it.
  for (const auto& [g, n] : counts) EXPECT_EQ(group_keywords(g).size(), n) << vorix::group_name(g);
}

TEST(Keywords, IndexBoundsAndElementStorage) {
  struct Expect {
    Group g;
    const char* name;
    int rank;
    // Bounds are inclusive. Dimensions a keyword does not have are given as 0 and not compared.
    long lo0, hi0, lo1, hi1;
  };
  const Expect table[] = {
      {Group::cavity, "FILE_EFIELD", 1, 1, 501, 0, 0}, {Group::cavity, "PHI", 1, 0, 500, 0, 0},
      {Group::csr, "WK_SCREEN", 1, 0, 500, 0, 0},      {Group::solenoid, "FILE_BFIELD", 1, 1, 71, 0, 0},
      {Group::aperture, "AP_GR", 2, 1, 500, 1, 40},    {Group::modules, "MODULE", 2, 1, 50, 1, 50},
      {Group::steering_parameters, "STAT", 2, 1, 2, -100, 100},
      {Group::newrun, "H_MAX", 0, 0, 0, 0, 0},
  };
  for (const Expect& e : table) {
    const DeckKeyword* k = find_keyword(e.g, e.name);
    ASSERT_NE(k, nullptr) << e.name;
    EXPECT_EQ(k->rank, e.rank) << e.name;
    if (e.rank >= 1) {
      EXPECT_EQ(k->bounds[0].lo, e.lo0) << e.name;
      EXPECT_EQ(k->bounds[0].hi, e.hi0) << e.name;
    }
    if (e.rank == 2) {
      EXPECT_EQ(k->bounds[1].lo, e.lo1) << e.name;
      EXPECT_EQ(k->bounds[1].hi, e.hi1) << e.name;
      // For AP_GR, with bounds (1:500, 1:40), this accepts (500,1); the next lines refuse (501,1)
      // and (1,0), so each dimension is tested by itself.
      EXPECT_TRUE(k->in_bounds(e.hi0, e.lo1));
      EXPECT_FALSE(k->in_bounds(e.hi0 + 1, e.lo1));
      EXPECT_FALSE(k->in_bounds(e.lo0, e.lo1 - 1));
      EXPECT_FALSE(k->in_bounds(e.lo0));  // one index for two dimensions
    } else if (e.rank == 1) {
      EXPECT_TRUE(k->in_bounds(e.lo0));
      EXPECT_TRUE(k->in_bounds(e.hi0));
      EXPECT_FALSE(k->in_bounds(e.lo0 - 1));
      EXPECT_FALSE(k->in_bounds(e.hi0 + 1));
    } else {
      // A scalar takes no index, not even 1, yet counts as one element.
      EXPECT_FALSE(k->in_bounds(1));
      EXPECT_EQ(k->count(), 1u);
    }
  }

  // An element reached through the row is the block's element.
  const DeckKeyword* stat = find_keyword(Group::steering_parameters, "STAT");
  // The second index runs from -100 to 100 with zero included, which makes 201 values and 402
  // elements in all.
  EXPECT_EQ(stat->count(), 2u * 201u);
  stat->logical(stat->offset(2, -100)) = true;
  EXPECT_TRUE(vorix::steer.stat(2, -100));
  // If the first index runs fastest, (1,-99) directly follows (2,-100), so an offset that is one
  // too large would show here.
  EXPECT_FALSE(vorix::steer.stat(1, -99));
  const DeckKeyword* gr = find_keyword(Group::aperture, "AP_GR");
  // An index near the end of both dimensions, where a wrong stride would lead to another element.
  gr->real(gr->offset(499, 40)) = 2.5;
  EXPECT_EQ(vorix::c_aperture.ap_gr(499, 40), 2.5);
  const DeckKeyword* phi = find_keyword(Group::cavity, "PHI");
  // PHI starts at index 0, so its first element must not be taken for index 1.
  phi->real(phi->offset(0)) = 90.0;
  EXPECT_EQ(vorix::cavity.phi(0), 90.0);
  // Texts are kept at their declared length.
  const DeckKeyword* ty = find_keyword(Group::dipole, "D_TYPE");
  // The text has 15 characters and is cut to the 10 that D_TYPE holds.
  ty->set_text(ty->offset(2), "horizontal bend");
  EXPECT_EQ(vorix::dipole.d_type(2), "horizontal");
}

// The rows drive the namelist reader and writer: a group read lands in the
// members; &WAKE, read after &CSR, keeps what &CSR gave unless it gives it
// again; &OUTPUT, read after &NEWRUN, wins for their shared keywords.
TEST(Keywords, DriveTheNamelistReader) {
  // Clears what the tests above left in the shared blocks.
  vorix::set_defaults();
  vorix::nml::Deck deck("t.in",
                        "&NEWRUN ZSTOP=1.0, Run=3 /\n"
                        "&OUTPUT zstop=2.0 /\n"
                        "&CSR WK_FILENAME(1)='wake.dat', WK_Z(2)=0.5 /\n"
                        "&WAKE LWAKE=T, WK_Z(2)=0.7 /\n"
                        "&CAVITY MAXE(2)=20, FILE_EFIELD(1)='gun.dat', PHI(0)=5 /\n"
                        "&DIPOLE D1(2)=(0.1,0.2) /\n");
  // The order of this list decides which value lasts. ZSTOP is 1.0 after &NEWRUN and 2.0 after
  // &OUTPUT; WK_Z(2) goes from 0.5 to 0.7, while WK_FILENAME(1), absent from &WAKE, keeps its &CSR
  // value.
  for (Group g : {Group::newrun, Group::output, Group::csr, Group::wake, Group::cavity, Group::dipole}) {
    const auto keys = vorix::namelist_keys(g);
    const auto r = vorix::nml::read_group(deck, vorix::group_name(g), keys);
    EXPECT_EQ(r.status, vorix::nml::Status::ok) << vorix::group_name(g) << ": " << r.message;
  }
  EXPECT_EQ(vorix::zdump.zstop, 2.0);
  EXPECT_EQ(vorix::input.run, 3);
  // Texts are padded with blanks to 150 characters: 8 for the name and 142 blanks. A comparison
  // with the bare name would fail.
  EXPECT_EQ(vorix::wakefield.wk_filename(1), "wake.dat" + std::string(142, ' '));
  EXPECT_EQ(vorix::wakefield.wk_z(2), 0.7);
  EXPECT_TRUE(vorix::contrl.lwake);
  EXPECT_EQ(vorix::cavity.maxe(2), 20.0);
  // Index 0 is a valid subscript in the deck too, and the 5 written without a decimal point is
  // read as a real.
  EXPECT_EQ(vorix::cavity.phi(0), 5.0);
  EXPECT_EQ(vorix::cavity.file_efield(1), "gun.dat" + std::string(143, ' '));
  EXPECT_EQ(vorix::dipole.d1(2), std::complex<double>(0.1, 0.2));

  // The echo of a group holds its keywords with the current values.
  const std::string echo = vorix::nml::write_group("DIPOLE", vorix::namelist_keys(Group::dipole));
  // Only the presence of the names is checked, not the layout of the echo.
  EXPECT_NE(echo.find("LDIPOLE"), std::string::npos);
  EXPECT_NE(echo.find("D4"), std::string::npos);
  EXPECT_NE(echo.find("PZINI"), std::string::npos);
}

}  // namespace
