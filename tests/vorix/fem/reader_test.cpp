/*
 * Checks read_fem against files the tests write themselves with write_fem_files, in a text and a
 * binary form. A test describes a mesh and its element cubics in a FemSolverFiles, writes the
 * files under a suffix, sizes the arrays with fem_alloc and then reads one mode into a data set.
 * Results are taken from the shared femcavity and fem_cavity; refused input is judged by the
 * stopped flag and the captured message.
 */
#include "vorix/fem/reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fem_mesh.h"
#include "fem_scratch.h"
#include "vorix/core/femcavity.h"
#include "vorix/fem/hash.h"

namespace vorix::test {
namespace {

// Fixture for reads that must succeed: read reports a stop as a failure, so the tests of refused
// files call read_fem directly.
class FemReader : public FemScratch {
 protected:
  // Two modes of one mesh with a bulging wall row: mode position 1 has the
  // cubic of r^2 z, position 2 twice it; the normalisations 2 and 3.
  static FemSolverFiles two_modes(const FemMesh& m) {
    FemSolverFiles s;
    s.mesh = m;
    // Mode numbers 4 and 5 differ from their positions 1 and 2, so mixing them up is noticed: mode
    // 5 must give the second frequency, 2998.25, and the doubled cubic.
    s.first = 4;
    s.last = 5;
    s.numbers = {4, 5};
    // Both values are exact in binary, which lets the tests compare frequencies with EXPECT_EQ.
    s.freqs = {1300.5, 2998.25};
    s.enorm = {2, 3};
    // The sign of e selects the element list: 2 means m.tri[1], -1 means m.cur[0].
    s.cubic = [&m = s.mesh](int e, int pos) {
      FemCubic c = e > 0 ? r2z_cubic(m.tri[e - 1].r, m.tri[e - 1].z) : r2z_cubic(m.cur[-e - 1].r, m.cur[-e - 1].z);
      for (double& v : c) v *= pos;
      return c;
    };
    return s;
  }
  // Reads one mode into data set jf and returns its frequency. The blanks around the suffix are
  // part of the test, and the start value -1 shows up in a comparison if read_fem leaves freq
  // unset.
  double read(const std::string& suffix, int mode, int jf) {
    double freq = -1;
    std::string num = "  " + suffix + "   ";
    const std::string out = captured([&] { read_fem(num, mode, jf, freq); });
    EXPECT_FALSE(stopped) << out;
    return freq;
  }
};

TEST_F(FemReader, TextAndBinaryFormsGiveTheSameDataSet) {
  const FemMesh m = structured_mesh(0, 0.1, 0.02, 12, 4, 1e-4);
  FemSolverFiles s = two_modes(m);
  write_fem_files("t", s, false);
  write_fem_files("b", s, true);
  fem_alloc(2, static_cast<int>(m.tri.size()), static_cast<int>(m.cur.size()));
  // The second pass reads into the same arrays without a new fem_alloc, so coefficients left over
  // from mode 4 would fail against the doubled ones of mode 5.
  for (int mode : {4, 5}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(read("t", mode, 1), s.freqs[mode - 4]);
    EXPECT_EQ(read("b", mode, 2), s.freqs[mode - 4]);
    const Femcavity& f = femcavity;
    EXPECT_EQ(f.ntriangle(1), static_cast<int>(m.tri.size()));
    EXPECT_EQ(f.ncurvelin(1), static_cast<int>(m.cur.size()));
    EXPECT_EQ(f.fem_enorm(1), s.enorm[mode - 4]);
    for (int n = 1; n <= f.ntriangle(1); ++n) {
      const FemCubic c = s.cubic(n, mode - 3);
      for (int i = 1; i <= 10; ++i) ASSERT_EQ(f.fit_triang(n, i, 1), c[i - 1]) << n;
      for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(f.fit_t_zpos(n, i, 1), m.tri[n - 1].z[i - 1]);
        ASSERT_EQ(f.fit_t_rpos(n, i, 1), m.tri[n - 1].r[i - 1]);
      }
    }
    for (int k = 1; k <= f.ncurvelin(1); ++k) {
      for (int i = 1; i <= 10; ++i) ASSERT_EQ(f.fit_curves(k, i, 1), s.cubic(-k, mode - 3)[i - 1]);
      for (int i = 1; i <= 4; ++i) ASSERT_EQ(f.curvboun(k, i, 1), m.cur[k - 1].cb[i - 1]);
    }
    // The binary data set is the text one.
    for (auto* a : {&f.fit_triang, &f.fit_curves, &f.fit_t_rpos, &f.fit_t_zpos, &f.fit_c_rpos, &f.fit_c_zpos,
                    &f.curvboun})
      for (long i = 1; i <= a->extent(1); ++i)
        for (long j = 1; j <= a->extent(2); ++j) ASSERT_EQ((*a)(i, j, 1), (*a)(i, j, 2));
    for (int jf : {1, 2}) {
      EXPECT_EQ(fem_cavity.fem_zmin(jf), 0);
      EXPECT_DOUBLE_EQ(fem_cavity.fem_zmax(jf), 0.1);
      // The bulge b t (1 - t) peaks at t = 1/2 with b / 4, giving 0.02 + 0.000025 = 0.020025.
      EXPECT_DOUBLE_EQ(fem_cavity.fem_rmax(jf), 0.02 + 1e-4 / 4);
      EXPECT_EQ(ifind_triang(0.005, 0.05, jf), ifind_triang(0.005, 0.05, 1));
    }
    // Rules out that the lookups above agree merely by both returning 0. The test does not call
    // settrihash, so finding an element also shows that read_fem built the cell lists.
    EXPECT_NE(ifind_triang(0.005, 0.05, 1), 0);
  }
}

// A straight triangle numbered above 89999 carries four more lines in every
// block of the text form; one numbered 89999 does not.
TEST_F(FemReader, TriangleNumbersAbove89999CarryEightLines) {
  FemMesh m;
  m.tri.push_back({{0, 0.1, 0.1}, {0, 0, 0.01}});
  m.tri.push_back({{0, 0.1, 0}, {0, 0.01, 0.01}});
  m.cur.push_back({{0, 0, 0.1}, {0.02, 0.01, 0.02}, {1e-4, 0, 0, 0}});
  FemSolverFiles s = two_modes(m);
  s.first_number = 89999;
  write_fem_files("9", s, false);
  fem_alloc(1, 2, 1);
  for (int mode : {4, 5}) {
    read("9", mode, 1);
    EXPECT_EQ(femcavity.fit_triang(2, 1, 1), s.cubic(2, mode - 3)[0]);
    EXPECT_EQ(femcavity.fit_curves(1, 10, 1), s.cubic(-1, mode - 3)[9]);
    EXPECT_EQ(femcavity.fem_enorm(1), s.enorm[mode - 4]);
  }
}

// The suffix is the text before the first blank, whole: 30 characters.
TEST_F(FemReader, LongSuffixIsReadWhole) {
  const FemMesh m = structured_mesh(0, 0.1, 0.02, 3, 2, 0);
  FemSolverFiles s;
  s.mesh = m;
  s.cubic = r2z_for(s.mesh);
  const std::string suffix = "cavity_field_number_123456789x";
  ASSERT_EQ(suffix.size(), 30u);
  write_fem_files(suffix, s, false);
  // Room to spare: the mesh has 3 * (2 * 2 - 1) = 9 triangles and 3 curved elements.
  fem_alloc(1, 20, 5);
  EXPECT_EQ(read(suffix, 1, 1), 1300);
}

// Files the reader refuses, each with its message.
TEST_F(FemReader, Refused) {
  const FemMesh m = structured_mesh(0, 0.1, 0.02, 3, 2, 0);
  // change edits the input before the files are written, after damages the written files, and
  // message need only be part of the output.
  struct Case {
    const char* what;
    std::function<void(FemSolverFiles&)> change;  // of the files
    bool binary;
    std::function<void()> after;                  // on the written files
    int mode;
    std::string message;
  };
  const auto cut_last = [](const std::string& name, long bytes) {
    std::filesystem::resize_file(name, std::filesystem::file_size(name) - bytes);
  };
  const auto nothing = [](FemSolverFiles&) {};
  // The numbers follow from the 9 triangles and 3 curved elements of m: 10001 - 9 extra lines
  // reach the 10001st, 4 * (9 + 3) = 48 is the record that loses its last 6 bytes, and the mesh of
  // 6 steps has 6 * 3 = 18 triangles where 9 were allocated.
  const std::vector<Case> cases = {
      {"no FEMOUT", nothing, false, [] { std::filesystem::remove("FEMOUT.3"); }, 1,
       "\n                              FEMOUT.3                                \n"
       "          File not found\n          Program stops\n\n"},
      {"no COEFDAT", nothing, true, [] { std::filesystem::remove("COEFDAT.3"); }, 1,
       "\n                              COEFDAT.3                               \n"
       "          File not found\n          Program stops\n\n"},
      {"a mode beyond LAST", [](FemSolverFiles& s) { s.last = 2, s.numbers = {1, 2}, s.freqs = {1, 2}, s.enorm = {1, 1}; },
       false, [] {}, 3,
       "     Mode number   3 is not in the data file.\n"
       "     The file contains modes from number:   1 to   2\n     Program Stops\n"},
      {"a mode below FIRST, binary", [](FemSolverFiles& s) { s.first = 2, s.last = 2, s.numbers = {2}; }, true,
       [] {}, 1,
       "     Mode number   1 is not in the data file.\n"
       "     The file contains modes from number:   2 to   2\n     Program Stops\n"},
      {"a mode no header carries", [](FemSolverFiles& s) { s.last = 2, s.numbers = {1, 3}, s.freqs = {1, 2}, s.enorm = {1, 1}; },
       false, [] {}, 2, "     Mode number   2 is not in the data file.\n"},
      {"the 10001st triangle line", [](FemSolverFiles& s) { s.extra_triangle_lines = 10001 - 9; }, false, [] {},
       1,
       " File contains more than 10000 Triangles \n Increase Parameter MAXTRI and recompile\n PROGRAM STOP\n"},
      {"the end of the file in readln", nothing, false,
       [&] { cut_last("FEMOUT.3", std::string(" FREQUENCY : MHZ : 1300 : Q\n").size()); }, 1,
       " unexspected end of file or file read error\n file FEMOUT.3, line "},
      {"a truncated binary record", nothing, true, [&] { cut_last("COEFDAT.3", 6); }, 1,
       "\n          Error in binary file: COEFDAT.3\n          record " + std::to_string(4 * (9 + 3)) +
           ": the file ends inside it\n"
       "          Program stops\n"},
      {"a count above the allocation", [](FemSolverFiles& s) { s.mesh = structured_mesh(0, 0.1, 0.02, 6, 2, 0); },
       true, [] {}, 1,
       "\n          Error in binary file: FEMOUT.3\n"
       "          record 2: 18 triangles, outside 0 to 9 (the sizes of the deck read)\n"},
      {"a missing marker", nothing, false,
       [] {
         std::ifstream in("FEMOUT.3");
         std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         // The replacement also has 11 characters, so nothing else in the file moves. If the
         // marker were absent, find would give npos and replace would throw.
         text.replace(text.find("MATRIX SIZE"), 11, "MATRIX DIM ");
         // The temporary stream closes at the end of this statement, so the text is on file before
         // read_fem opens it.
         std::ofstream("FEMOUT.3") << text;
       },
       1, "\n          Error while reading file: FEMOUT.3\n          the line holding \"MATRIX SIZE\" is missing\n"},
      {"an unreadable first binary record", nothing, true, [] { std::ofstream("FEMOUT.3") << "xy"; }, 1,
       "\n          Error while reading file:                     FEMOUT.3                                \n"
       "          Program stops\n"},
      {"a text form without curved elements", [](FemSolverFiles& s) { s.curvilin = false, s.mesh.cur.clear(); },
       false, [] {}, 1,
       "\n          File COEFDAT.3 gives no normalisation of the field of cavity 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the stop of the previous case, which would otherwise satisfy the check below. The
    // arrays are then sized for m, not for the changed mesh, as the 18-triangle case requires.
    reset_state();
    fem_alloc(1, static_cast<int>(m.tri.size()), static_cast<int>(m.cur.size()));
    cavity.file_efield(1) = "FEM.3" + std::string(145, ' ');
    FemSolverFiles s;
    s.mesh = m;
    c.change(s);
    // Set after change, which may replace the mesh.
    s.cubic = r2z_for(s.mesh);
    write_fem_files("3", s, c.binary);
    c.after();
    double freq = 0;
    std::string num = "3";
    const std::string out = captured([&] { read_fem(num, c.mode, 1, freq); });
    EXPECT_TRUE(stopped);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    // This refusal comes late: the element counts are already stored when the missing
    // normalisation stops the read. The case is picked by its text, so both strings must change
    // together.
    if (std::string(c.what) == "a text form without curved elements") {
      EXPECT_EQ(femcavity.ncurvelin(1), 0);
      EXPECT_EQ(femcavity.ntriangle(1), static_cast<int>(s.mesh.tri.size()));
    }
  }
}

// A triangle table of exactly 10000 lines is read.
TEST_F(FemReader, TenThousandTrianglesAreRead) {
  FemSolverFiles s;
  // 400 steps of 2 * 13 - 1 = 25 triangles make exactly 10000, and the wall row adds 400 curved
  // elements.
  s.mesh = structured_mesh(0, 0.1, 0.02, 400, 13, 0);
  ASSERT_EQ(s.mesh.tri.size(), 10000u);
  s.cubic = r2z_for(s.mesh);
  write_fem_files("10k", s, false);
  fem_alloc(1, 10000, 1000);
  read("10k", 1, 1);
  EXPECT_EQ(femcavity.ntriangle(1), 10000);
  EXPECT_EQ(femcavity.ncurvelin(1), 400);
}

}  // namespace
}  // namespace vorix::test
