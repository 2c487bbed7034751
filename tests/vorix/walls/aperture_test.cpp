#include "vorix/core/stop.h"
#include "vorix/walls/aperture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vorix/core/alloc_values.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/contrl.h"
#include "vorix/core/input.h"
#include "../run/particle_fixture.h"
#include "vorix/core/fnames.h"
#include "vorix/core/units.h"
#include "vorix/deck/alloc.h"
#include "vorix/core/random.h"
#include "vorix/run/status.h"
#include "vorix/core/store.h"
#include "../../support/test_scratch.h"

namespace vorix {
namespace {

namespace fs = std::filesystem;

// Runs f with standard output captured; `stopped` tells whether it ended
// through exit_prog.  Returns what was printed.
template <class F>
std::string captured(F f, bool& stopped) {
  stopped = false;
  ::testing::internal::CaptureStdout();
  try {
    f();
  } catch (const ProgramStop&) {
    stopped = true;
  }
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// Each test runs in a scratch folder of its own, with state reset and room
// for five apertures with tables of up to 20 rows.
class Apertures : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_scratch::folder();
    c_aperture.n_ap = 5;
    alloc_values.n_alloc = 20;
    alloc(2);
    // The particle being pushed: work vectors and a store of one column.
    vector.yvec.allocate(fortio::Bounds{1, 10});
    vector.iyvec.allocate(fortio::Bounds{1, 5});
    vector.pvec.allocate(fortio::Bounds{1, 9}, fortio::Bounds{0, 0});
    vector.iyvec(1) = 0;
  }
  void TearDown() override {
  }

  // Aperture i with the entry name and values already in m (as the element
  // set-up leaves them); its table, if any, is the text `rows`.
  std::string set(int i, const std::string& entry, double r, double z1, double z2, const std::string& rows = "") {
    CAperture& a = c_aperture;
    a.file_aperture(i) = entry;
    a.ap_r(i) = r;
    a.ap_z1_deck(i) = z1;
    a.ap_z2_deck(i) = z2;
    if (!rows.empty()) std::ofstream(entry) << rows;
    bool stopped = false;
    const std::string out = captured([&] { ini_aperture(i); }, stopped);
    EXPECT_FALSE(stopped) << out;
    return out;
  }
  // The particle's position before the step (its store column) and momentum.
  void start(double x, double y, double z, double px, double py, double pz) {
    vector.pvec(1, 0) = x;
    vector.pvec(2, 0) = y;
    vector.pvec(3, 0) = z;
    vector.yvec(4) = px;
    vector.yvec(5) = py;
    vector.yvec(6) = pz;
  }

  fs::path dir_;
};

int test_at(double x, double y, double z) {
  int istat = 0;
  aperture(x, y, z, istat);
  return istat;
}

// One table of geometries: a particle inside, on and outside each kind of
// wall, with the wall code that holds it (0 = open) and the loss flag.
TEST_F(Apertures, EveryKindOfWallStopsWhatIsInIt) {
  const double mm = 1e-3;
  struct Case {
    const char* what;
    const char* entry;
    double r;
    double x, y, z;
    int code;
  } cases[] = {
      {"pipe: inside", "RAD", 10 * mm, 5 * mm, 0, 0.5, 0},
      {"pipe: on the wall", "rad", 10 * mm, 10 * mm, 0, 0.5, -1},
      {"pipe: outside", "RAD", 10 * mm, 6 * mm, 9 * mm, 0.5, -1},
      {"pipe: beyond the wall but at z = AP_Z1", "RAD", 10 * mm, 20 * mm, 0, 0.0, 0},
      {"pipe: beyond the wall but at z = AP_Z2", "RAD", 10 * mm, 20 * mm, 0, 1.0, 0},
      {"pipe: beyond the wall behind the aperture", "RAD", 10 * mm, 20 * mm, 0, 1.5, 0},
      {"pipe of radius 0: on the axis", "RAD", 0, 0, 0, 0.5, -1},
      {"disc: inside the disc", "RAD", -10 * mm, 0, 5 * mm, 0.5, -1},
      {"disc: on its rim", "RAD", -10 * mm, 0, -10 * mm, 0.5, -1},
      {"disc: outside", "RAD", -10 * mm, 11 * mm, 0, 0.5, 0},
      {"screen x: open side", "SCR_X", 2 * mm, 1 * mm, 50 * mm, 0.5, 0},
      {"screen x: on its plane", "SCR_X", 2 * mm, 2 * mm, 0, 0.5, -2},
      {"screen x: beyond it", "scr_x", 2 * mm, 3 * mm, 0, 0.5, -2},
      {"screen x at negative x: open side", "SCR_X", -2 * mm, -1 * mm, 0, 0.5, 0},
      {"screen x at negative x: on its plane", "SCR_X", -2 * mm, -2 * mm, 0, 0.5, -2},
      {"screen x at negative x: beyond it", "SCR_X", -2 * mm, -3 * mm, 0, 0.5, -2},
      {"screen y: open side", "SCR_Y", 2 * mm, 9 * mm, 1 * mm, 0.5, 0},
      {"screen y: beyond it", "SCR_Y", 2 * mm, 0, 3 * mm, 0.5, -3},
      {"collimator x: in the slit", "COL_X", 2 * mm, -1.9 * mm, 9 * mm, 0.5, 0},
      {"collimator x: on a jaw", "COL_X", 2 * mm, -2 * mm, 0, 0.5, -4},
      {"collimator x: in a jaw", "COL_X", 2 * mm, 3 * mm, 0, 0.5, -4},
      {"collimator y: in the slit", "COL_Y", 2 * mm, 9 * mm, 1.9 * mm, 0.5, 0},
      {"collimator y: on a jaw", "col_y", 2 * mm, 0, 2 * mm, 0.5, -5},
      {"collimator y: in the other jaw", "COL_Y", 2 * mm, 0, -3 * mm, 0.5, -5},
      {"screen without its axis letter has no wall", "SCR_Q", 2 * mm, 9 * mm, 9 * mm, 0.5, 0},
  };
  for (const Case& c : cases) {
    reset_state();
    c_aperture.n_ap = 1;
    set(1, c.entry, c.r, 0.0, 1.0);
    double xf, yf, zf;
    aperture_frame(1, c.x, c.y, c.z, xf, yf, zf);
    const bool in_range = 0.0 < zf && zf < 1.0;
    EXPECT_EQ(in_range ? aperture_wall(1, xf, yf, zf) : 0, c.code) << c.what;
    EXPECT_EQ(test_at(c.x, c.y, c.z), c.code != 0 ? 2 : 0) << c.what;
  }
}

// Rings: opaque between each pair of radii, edges included; the pairs the
// deck leaves at 0 are no rings, so the axis stays open.
TEST_F(Apertures, RingSetStopsBetweenEachPairOfRadii) {
  CAperture& a = c_aperture;
  a.n_ap = 1;
  a.ap_gr(1, 1) = 0.01;
  a.ap_gr(1, 2) = 0.02;
  a.ap_gr(1, 3) = 0.03;
  a.ap_gr(1, 4) = 0.04;
  set(1, "CIR", 0, 0, 1);
  struct Case {
    double r;
    int code;
  } cases[] = {{0.0, 0},  {0.005, 0}, {0.01, 10}, {0.015, 10}, {0.02, 10},
               {0.025, 0}, {0.03, 10}, {0.04, 10}, {0.045, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(aperture_wall(1, 0, c.r, 0.5), c.code) << "r = " << c.r;
    EXPECT_EQ(test_at(c.r, 0, 0.5), c.code != 0 ? 2 : 0) << "r = " << c.r;
  }
}

// A tabulated profile: rows z [m] relative to "A_POS" and radius [mm]; a
// linear wall between the rows, the smaller radius on a step.
TEST_F(Apertures, TableProfileInterpolatesAndTakesTheSmallerRadiusOnAStep) {
  CAperture& a = c_aperture;
  a.n_ap = 1;
  a.a_pos(1) = 0.5;
  set(1, "profile.dat", 0, 0, 0, "0.0 10.0\n0.5, 10.0\n\n1.0D0 6.0\n1.0 4.0\n2.0 4.0\n");
  EXPECT_EQ(a.ap_n_rows(1), 5);
  EXPECT_DOUBLE_EQ(a.ap_z1(1), 0.5);
  EXPECT_DOUBLE_EQ(a.ap_z2(1), 2.5);
  const double r_flat = a.ap_tab(1, 2, 1);
  EXPECT_DOUBLE_EQ(r_flat, 0.01);
  struct Case {
    const char* what;
    double r, z;
    int start;  // segment the search starts from
    int code;
  } cases[] = {
      {"flat part inside", 0.0099, 0.75, 1, 0},
      {"flat part on the wall", r_flat, 0.75, 4, 1},
      {"sloped part inside (wall 8 mm at z = 1.25)", 0.0079, 1.25, 1, 0},
      {"sloped part outside", 0.0081, 1.25, 4, 2},
      {"on the step from below", 0.005, 1.5, 1, 3},
      {"on the step from above", 0.005, 1.5, 4, 3},
      {"just before the step", 0.005, 1.5 - 1e-9, 4, 0},
      {"after the step", 0.0041, 2.0, 1, 4},
  };
  for (const Case& c : cases) {
    aperture_search.i_old(1) = c.start;
    EXPECT_EQ(aperture_wall(1, c.r, 0, c.z), c.code) << c.what;
    aperture_search.i_old(1) = c.start;
    EXPECT_EQ(test_at(0, c.r, c.z), c.code != 0 ? 2 : 0) << c.what;
  }
  // A negative radius makes the profile a disc: lost within |R| of the axis.
  set(2, "disc.dat", 0, 0, 0, "0 -2\n1 -2\n");
  EXPECT_EQ(aperture_wall(2, 0.0019, 0, 0.5), 1);
  EXPECT_EQ(aperture_wall(2, 0.0021, 0, 0.5), 0);
}

// Offsets move the wall, a tilt turns its axis: a particle on the tilted
// axis of a pipe is open, one on the beam axis at the same z is in the wall.
TEST_F(Apertures, OffsetAndTiltMoveTheWall) {
  CAperture& a = c_aperture;
  a.n_ap = 1;
  a.a_xoff(1) = 0.005;
  set(1, "RAD", 0.01, 0, 1);
  EXPECT_EQ(test_at(0.014, 0, 0.5), 0);
  EXPECT_EQ(test_at(-0.006, 0, 0.5), 2);
  EXPECT_FALSE(a.ap_rotated(1));

  reset_state();
  a.n_ap = 1;
  const double theta = 0.1, d = 0.5;  // tilt in the z-x plane; distance from the centre
  a.a_xrot(1) = theta;
  set(1, "RAD", 0.01, -1, 1);
  EXPECT_TRUE(a.ap_rotated(1));
  EXPECT_EQ(test_at(std::tan(theta) * d, 0, d), 0);
  EXPECT_EQ(test_at(0, 0, d), 2);  // |sin(theta) d| = 50 mm off the tilted axis
  double xf, yf, zf;
  aperture_frame(1, std::tan(theta) * d, 0, d, xf, yf, zf);
  EXPECT_NEAR(xf, 0, 1e-15);
  EXPECT_NEAR(zf, d / std::cos(theta), 1e-15);

  // A screen in x turned by 90 degrees about z stops in y.
  reset_state();
  a.n_ap = 1;
  a.a_zrot(1) = 3.14159265359 / 2;
  set(1, "SCR_X", 0.002, 0, 1);
  EXPECT_EQ(test_at(0, 0.003, 0.5) + test_at(0, -0.003, 0.5), 2);
  EXPECT_EQ(test_at(0.003, 0, 0.5) + test_at(-0.003, 0, 0.5), 0);

  // Angles of 0 after a change make the aperture unrotated again.
  a.a_zrot(1) = 0;
  set(1, "SCR_X", 0.002, 0, 1);
  EXPECT_FALSE(a.ap_rotated(1));
}

// The frame transformation and its inverse undo each other, for points and
// for directions, whatever the three angles.
TEST_F(Apertures, FrameTransformationIsUndoneExactly) {
  CAperture& a = c_aperture;
  a.n_ap = 1;
  a.a_xoff(1) = 0.003;
  a.a_yoff(1) = -0.002;
  a.a_xrot(1) = 0.3;
  a.a_yrot(1) = -0.2;
  a.a_zrot(1) = 1.1;
  set(1, "RAD", 0.01, 1, 3);
  const double p[3] = {0.004, -0.007, 2.6};
  double x, y, z;
  aperture_frame(1, p[0], p[1], p[2], x, y, z);
  aperture_to_lab(1, x, y, z);
  EXPECT_NEAR(x, p[0], 1e-15);
  EXPECT_NEAR(y, p[1], 1e-15);
  EXPECT_NEAR(z, p[2], 1e-15);
  // Directions keep their length, and the frame's z axis comes out as the
  // direction between two lab points that differ only in frame z.
  double vx = 0, vy = 0, vz = 1;
  aperture_vector_to_lab(1, vx, vy, vz);
  EXPECT_NEAR(vx * vx + vy * vy + vz * vz, 1, 1e-15);
  double ax = 0, ay = 0, az = 1.5, bx = 0, by = 0, bz = 2.5;
  aperture_to_lab(1, ax, ay, az);
  aperture_to_lab(1, bx, by, bz);
  EXPECT_NEAR(bx - ax, vx, 1e-15);
  EXPECT_NEAR(by - ay, vy, 1e-15);
  EXPECT_NEAR(bz - az, vz, 1e-15);
}

// Overlapping apertures are reported, and a particle in the range of both
// is tested against the later one too.
TEST_F(Apertures, OverlapsAreReportedAndBothAperturesTested) {
  CAperture& a = c_aperture;
  a.n_ap = 3;
  set(1, "RAD", 0.02, 0, 1);
  const std::string out = set(2, "RAD", 0.01, 0.5, 1.5);
  EXPECT_EQ(out, "     apertures number:   1 and   2 overlap!\n");
  EXPECT_TRUE(a_overlap.a_overlap(1));
  EXPECT_EQ(test_at(0.015, 0, 0.75), 2);  // open in 1, in the wall of 2
  EXPECT_EQ(test_at(0.015, 0, 0.25), 0);
  // Touching ranges count as overlapping.
  EXPECT_EQ(set(3, "RAD", 0.01, 1.5, 2.0), "     apertures number:   2 and   3 overlap!\n");
  EXPECT_TRUE(a_overlap.a_overlap(2));
  EXPECT_FALSE(a_overlap.a_overlap(3));
}

// With "Z_MIN" left at its default, it is lowered to the start of an aperture.
TEST_F(Apertures, AutomaticZminFollowsTheApertures) {
  contrl.l_zmin_auto = true;
  input.z_min = 0.3;
  c_aperture.n_ap = 1;
  set(1, "RAD", 0.01, 0.1, 1);
  EXPECT_DOUBLE_EQ(input.z_min, 0.1);
}

// Set-up failures stop with a message; a table file that is missing, empty
// or malformed is named in it.
TEST_F(Apertures, FaultyApertureStopsNamingIt) {
  struct Case {
    const char* what;
    const char* entry;
    const char* rows;  // nullptr: no file
    double z1, z2;
    const char* text;
  } cases[] = {
      {"z1 = z2", "RAD", nullptr, 1.0, 1.0, "          Error: Aperture  1 z1 > z2\n          Program stops\n"},
      {"z1 > z2", "COL_X", nullptr, 2.0, 1.0, "Error: Aperture  1 z1 > z2"},
      {"a table of one row", "one.dat", "0.5 10\n", 0, 0, "Error: Aperture  1 z1 > z2"},
      {"missing file", "missing.dat", nullptr, 0, 0, "File not found: missing.dat\n"},
      {"empty file", "empty.dat", "\n  \n", 0, 0, nullptr},
      {"not a number", "text.dat", "0 10\n0.5 ten\n", 0, 0, nullptr},
      {"half a row at the end", "half.dat", "0 10\n0.5\n", 0, 0, nullptr},
      {"z going back", "back.dat", "0 10\n1 10\n0.5 10\n", 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    reset_state();
    c_aperture.n_ap = 1;
    alloc_values.n_alloc = 20;
    alloc(2);
    c_aperture.file_aperture(1) = std::string(c.entry) + std::string(20, ' ');
    c_aperture.ap_z1_deck(1) = c.z1;
    c_aperture.ap_z2_deck(1) = c.z2;
    fs::remove(c.entry);
    if (c.rows) std::ofstream(c.entry) << c.rows;
    bool stopped = false;
    const std::string out = captured([] { ini_aperture(1); }, stopped);
    EXPECT_TRUE(stopped) << c.what;
    // nullptr: the read error, its name in 80 columns and the stop line.
    const std::string text =
        c.text ? std::string(c.text)
               : "\nError while reading file: " + (c.entry + std::string(80, ' ')).substr(0, 80) +
                     "\n          Program stops\n\n";
    EXPECT_NE(out.find(text), std::string::npos) << c.what << "\n" << out;
    if (c.rows) {
      EXPECT_NE(out.find("     Reading aperture data from: " + std::string(c.entry)), std::string::npos) << out;
      EXPECT_NE(out.find("Program stops"), std::string::npos) << out;
    }
  }
}

// pos_corr: where the straight step from the stored position to the new one
// crosses the wall, and the wall normal pointing into the open region.
TEST_F(Apertures, HitPointAndNormalOfEachWall) {
  CAperture& a = c_aperture;
  struct Case {
    const char* what;
    const char* entry;
    double r;
    const char* rows;
    double p0[3], p1[3];
    double hit[3], normal[3];
  } cases[] = {
      {"pipe, radial step", "RAD", 0.01, nullptr, {0.008, 0, 0.5}, {0.012, 0, 0.6}, {0.01, 0, 0.55}, {-1, 0, 0}},
      {"pipe, through its front face", "RAD", 0.01, nullptr, {0.02, 0, -0.1}, {0.02, 0, 0.1}, {0.02, 0, 0}, {0, 0, -1}},
      {"disc, transverse step: first crossing of the circle", "RAD", -0.01, nullptr,
       {0.02, 0.006, 0.5}, {0, 0.006, 0.5}, {0.008, 0.006, 0.5}, {0.8, 0.6, 0}},
      {"screen x", "SCR_X", 0.002, nullptr, {0.001, 0.001, 0.5}, {0.003, 0.001, 0.7}, {0.002, 0.001, 0.6}, {-1, 0, 0}},
      {"screen x at negative x", "SCR_X", -0.002, nullptr, {0, 0, 0.5}, {-0.004, 0, 0.5}, {-0.002, 0, 0.5}, {1, 0, 0}},
      {"collimator y, lower jaw", "COL_Y", 0.002, nullptr, {0, -0.001, 0.5}, {0, -0.003, 0.5}, {0, -0.002, 0.5}, {0, 1, 0}},
      {"collimator y, upper jaw", "COL_Y", 0.002, nullptr, {0, 0.001, 0.5}, {0, 0.005, 0.9}, {0, 0.002, 0.6}, {0, -1, 0}},
      {"table, flat part", "flat.dat", 0, "0 10\n1 10\n", {0, 0.008, 0.5}, {0, 0.012, 0.7}, {0, 0.01, 0.6}, {0, -1, 0}},
      {"table of negative radii: a disc struck from outside", "disc.dat", 0, "0 -10\n1 -10\n",
       {0, 0.02, 0.5}, {0, 0.005, 0.7}, {0, 0.01, 0.5 + 0.2 * 2.0 / 3.0}, {0, 1, 0}},
      {"table, step of the profile", "step.dat", 0, "0 10\n1 10\n1 5\n2 5\n",
       {0.0075, 0, 0.9}, {0.0075, 0, 1.1}, {0.0075, 0, 1.0}, {0, 0, -1}},
      {"table, entered outside its first radius", "late.dat", 0, "0.5 10\n1.5 10\n",
       {0.02, 0, 0.4}, {0.02, 0, 0.6}, {0.02, 0, 0.5}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    reset_state();
    a.n_ap = 1;
    alloc_values.n_alloc = 20;
    alloc(2);
    vector.yvec.allocate(fortio::Bounds{1, 10});
    vector.iyvec.allocate(fortio::Bounds{1, 5});
    vector.pvec.allocate(fortio::Bounds{1, 9}, fortio::Bounds{0, 0});
    set(1, c.entry, c.r, 0, 1, c.rows ? c.rows : "");
    start(c.p0[0], c.p0[1], c.p0[2], c.p1[0] - c.p0[0], c.p1[1] - c.p0[1], c.p1[2] - c.p0[2]);
    double x = c.p1[0], y = c.p1[1], z = c.p1[2];
    const int iw = aperture_wall(1, x, y, z);
    ASSERT_NE(iw, 0) << c.what;
    double nx, ny, nz;
    pos_corr(x, y, z, nx, ny, nz, 1, iw);
    EXPECT_NEAR(x, c.hit[0], 1e-12) << c.what;
    EXPECT_NEAR(y, c.hit[1], 1e-12) << c.what;
    EXPECT_NEAR(z, c.hit[2], 1e-12) << c.what;
    EXPECT_NEAR(nx, c.normal[0], 1e-12) << c.what;
    EXPECT_NEAR(ny, c.normal[1], 1e-12) << c.what;
    EXPECT_NEAR(nz, c.normal[2], 1e-12) << c.what;
  }
}

// On a sloped segment the normal is the cone's: at right angles to the
// wall line in the r-z plane, pointing into the open region.  The hit lies
// where the path radius meets the interpolated wall.
TEST_F(Apertures, NormalOfASlopedTableWallIsTheConeNormal) {
  c_aperture.n_ap = 1;
  set(1, "cone.dat", 0, 0, 0, "0 10\n1 5\n");  // narrowing from 10 mm to 5 mm
  const double r = 0.0075;                         // the wall radius at z = 0.5
  const double phi = 0.7;
  const double cx = r * std::cos(phi), cy = r * std::sin(phi);
  start(cx, cy, 0.4, 0, 0, 1);
  double x = cx, y = cy, z = 0.6;
  const int iw = aperture_wall(1, x, y, z);
  ASSERT_EQ(iw, 1);
  double nx, ny, nz;
  pos_corr(x, y, z, nx, ny, nz, 1, iw);
  EXPECT_NEAR(z, 0.5, 1e-12);
  EXPECT_NEAR(std::hypot(x, y), r, 1e-12);
  const double slope = -0.005;  // dR/dz [m/m]
  const double nr = nx * std::cos(phi) + ny * std::sin(phi);
  EXPECT_NEAR(nx * std::sin(phi) - ny * std::cos(phi), 0, 1e-15);  // no azimuthal part
  EXPECT_NEAR(nr * nr + nz * nz, 1, 1e-14);
  EXPECT_NEAR(nr * slope + nz * 1, 0, 1e-15);  // at right angles to the wall line (slope, 1)
  EXPECT_LT(nr, 0);                            // towards the axis: into the open region
}

// Ring sets: a step from the ring's hole strikes its inner surface, a step
// from outside its outer surface.
TEST_F(Apertures, RingWallIsStruckOnTheSideTheParticleComesFrom) {
  CAperture& a = c_aperture;
  a.n_ap = 1;
  a.ap_gr(1, 1) = 0.01;
  a.ap_gr(1, 2) = 0.02;
  set(1, "CIR", 0, 0, 1);
  struct Case {
    double r0, r1, z0, z1;
    double r_hit, z_hit, n_r;
  } cases[] = {{0.005, 0.012, 0.4, 0.5, 0.01, 0.4 + 0.1 * 5.0 / 7.0, -1},
               {0.03, 0.015, 0.4, 0.5, 0.02, 0.4 + 0.1 * 10.0 / 15.0, 1},
               {0.005, 0.015, 0.5, 0.5, 0.01, 0.5, -1}};
  const double phi = 2.0;
  for (const Case& c : cases) {
    start(c.r0 * std::cos(phi), c.r0 * std::sin(phi), c.z0, 0, 0, 1);
    double x = c.r1 * std::cos(phi), y = c.r1 * std::sin(phi), z = c.z1;
    ASSERT_EQ(aperture_wall(1, x, y, z), 10);
    double nx, ny, nz;
    pos_corr(x, y, z, nx, ny, nz, 1, 10);
    EXPECT_NEAR(std::hypot(x, y), c.r_hit, 1e-12);
    EXPECT_NEAR(z, c.z_hit, 1e-12);
    EXPECT_NEAR(nx, c.n_r * std::cos(phi), 1e-12);
    EXPECT_NEAR(ny, c.n_r * std::sin(phi), 1e-12);
    EXPECT_NEAR(nz, 0, 1e-15);
  }
}

// Total reflection: a particle striking a pipe almost parallel to it stays
// in the bunch at the hit point with its radial momentum reversed; one that
// strikes it head-on is lost.
TEST_F(Apertures, GrazingHitIsReflectedHeadOnHitIsLost) {
  CAperture& a = c_aperture;
  a.n_ap = 1;
  a.theta_tot(1) = 80;  // reflected when the incidence is more than 80 degrees from the normal
  set(1, "RAD", 0.01, 0, 1);
  EXPECT_TRUE(a.ap_reflect(1));
  EXPECT_NEAR(a.ap_cos_tot(1), std::cos(80 * 3.14159265359 / 180), 1e-15);

  // Grazing: 0.57 degrees to the wall.
  start(0.0099, 0, 0.5, 0.01, 0, 1.0);
  double x = 0.0101, y = 0, z = 0.52;
  int istat = 0;
  aperture(x, y, z, istat);
  EXPECT_EQ(istat, 0);
  EXPECT_NEAR(x, 0.01, 1e-12);
  EXPECT_NEAR(y, 0, 1e-15);
  EXPECT_NEAR(z, 0.51, 1e-12);
  EXPECT_NEAR(vector.yvec(4), -0.01, 1e-15);
  EXPECT_NEAR(vector.yvec(5), 0, 1e-15);
  EXPECT_NEAR(vector.yvec(6), 1.0, 1e-15);

  // Head-on: 5.7 degrees from the normal.
  start(0.0099, 0, 0.5, 1.0, 0, 0.1);
  x = 0.0101, y = 0, z = 0.5002;
  istat = 0;
  aperture(x, y, z, istat);
  EXPECT_EQ(istat, 2);
  EXPECT_NEAR(x, 0.01, 1e-12);  // lost at the hit point
  EXPECT_NEAR(z, 0.5001, 1e-12);
  EXPECT_EQ(vector.yvec(4), 1.0);
  EXPECT_EQ(vector.yvec(6), 0.1);

  // A tilted pipe reflects about its own wall: in its frame the radial
  // momentum is reversed, the axial one kept, and the hit point lies on the
  // tilted wall.
  reset_state();
  a.n_ap = 1;
  vector.yvec.allocate(fortio::Bounds{1, 10});
  vector.iyvec.allocate(fortio::Bounds{1, 5});
  vector.pvec.allocate(fortio::Bounds{1, 9}, fortio::Bounds{0, 0});
  a.theta_tot(1) = 85;
  a.a_yrot(1) = 0.05;
  set(1, "RAD", 0.01, 0, 1);
  double p0[3] = {0, 0.0095, 0.5}, p1[3] = {0, 0.0105, 0.6};  // in the frame of the pipe
  aperture_to_lab(1, p0[0], p0[1], p0[2]);
  aperture_to_lab(1, p1[0], p1[1], p1[2]);
  start(p0[0], p0[1], p0[2], 10 * (p1[0] - p0[0]), 10 * (p1[1] - p0[1]), 10 * (p1[2] - p0[2]));
  x = p1[0], y = p1[1], z = p1[2];
  istat = 0;
  aperture(x, y, z, istat);
  EXPECT_EQ(istat, 0);
  double xf, yf, zf;
  aperture_frame(1, x, y, z, xf, yf, zf);
  EXPECT_NEAR(std::hypot(xf, yf), 0.01, 1e-12);
  EXPECT_NEAR(zf, 0.55, 1e-12);
  // The momentum in the frame: the frame image of a displacement along it.
  double q0[3], q1[3];
  aperture_frame(1, p0[0], p0[1], p0[2], q0[0], q0[1], q0[2]);
  aperture_frame(1, p0[0] + vector.yvec(4), p0[1] + vector.yvec(5), p0[2] + vector.yvec(6), q1[0], q1[1], q1[2]);
  EXPECT_NEAR(q1[0] - q0[0], 0, 1e-12);
  EXPECT_NEAR(q1[1] - q0[1], -0.01, 1e-12);
  EXPECT_NEAR(q1[2] - q0[2], 1.0, 1e-12);
}

TEST_F(Apertures, NegativeReflectionAngleWarnsAndLeavesReflectionOff) {
  c_aperture.n_ap = 1;
  c_aperture.theta_tot(1) = -5;
  const std::string out = set(1, "RAD", 0.01, 0, 1);
  EXPECT_EQ(out, "\n     WARNING: Angle of total reflection is invalid for aperture   1\n");
  EXPECT_FALSE(c_aperture.ap_reflect(1));
}

// The segment found is kept per aperture and is the start of the next search.
TEST_F(Apertures, TableSearchStartsFromTheLastSegment) {
  c_aperture.n_ap = 1;
  set(1, "long.dat", 0, 0, 0, "0 10\n1 10\n2 10\n3 10\n4 10\n");
  EXPECT_EQ(aperture_wall(1, 0.02, 0, 3.5), 4);
  EXPECT_EQ(aperture_search.i_old(1), 4);
  EXPECT_EQ(aperture_wall(1, 0.02, 0, 0.5), 1);
  EXPECT_EQ(aperture_search.i_old(1), 1);
  aperture_search.i_old(1) = 99;  // kept from a longer table of an earlier pass
  EXPECT_EQ(aperture_wall(1, 0.02, 0, 2.5), 3);
}

// A particle stopped by a wall takes the aperture-loss code of its status
// and, with stack cleaning, leaves the store as a row of ".Lost_Part.".
TEST_F(Apertures, LostParticleTakesItsLossCodeAndGoesToTheLostParticleTable) {
  struct Case {
    int status, lost;
  } cases[] = {{5, -15}, {4, -16}, {3, -17}, {2, -18}, {1, -19}, {0, -20}, {8, -21}, {6, -22}};
  const int n = 1 + static_cast<int>(std::size(cases));
  testing::make_store(n);
  contrl.l_secondary = true;
  alloc(22);
  contrl.lclean_stack = true;
  c_aperture.n_ap = 1;
  set(1, "RAD", 0.01, 0, 1);
  // Column 0: a reference particle on the axis, which stays.
  testing::set_particle(0, 5, 0, 0, 0.5, 0, 0, 2);
  int istat = 0;
  aperture(vector.yvec(1), vector.yvec(2), vector.yvec(3), istat);
  EXPECT_EQ(istat, 0);
  check_stat(istat);
  put_data(0, vector.yvec, vector.iyvec, 1.0);
  for (int k = 1; k < n; ++k) {
    const Case& c = cases[k - 1];
    testing::set_particle(k, c.status, 0.02, -0.001 * k, 0.5, 0, 0, 2);
    istat = 0;
    aperture(vector.yvec(1), vector.yvec(2), vector.yvec(3), istat);
    EXPECT_EQ(istat, 2) << "status " << c.status;
    check_stat(istat);
    EXPECT_EQ(vector.iyvec(3), c.lost) << "status " << c.status;
    put_data(k, vector.yvec, vector.iyvec, 1.0);
    vector.ivec(2, k) = 1;  // species, as the particle-file reader stores it
  }
  EXPECT_TRUE(contrl.l_clean);
  input.n_part = n;
  c_aperture.max_secondary = 100;
  fnames.fmt_part = "(1P,8E12.4,2I4)";
  fnames.fmt_part.resize(20, ' ');
  ASSERT_TRUE(open_unit(32, "t.Lost_Part.001", "w"));
  clean_stack();
  close_unit(32);
  EXPECT_EQ(input.n_part, 1);
  EXPECT_FALSE(contrl.l_quit);
  std::ifstream in("t.Lost_Part.001");
  std::string line;
  int k = 0;
  while (std::getline(in, line)) {
    ++k;
    ASSERT_LE(k, n - 1) << line;
    ASSERT_EQ(line.size(), 8u * 12 + 8) << line;
    EXPECT_DOUBLE_EQ(std::stod(line.substr(0, 12)), 0.02) << line;            // x [m]
    EXPECT_DOUBLE_EQ(std::stod(line.substr(12, 12)), -0.001 * k) << line;     // y [m]
    EXPECT_EQ(std::stoi(line.substr(96, 4)), 1) << line;                      // species
    EXPECT_EQ(std::stoi(line.substr(100, 4)), cases[k - 1].lost) << line;     // status
  }
  EXPECT_EQ(k, n - 1);
}

// With secondary emission the primary stays lost and its secondaries start
// at the hit point on the wall, moving into the open region.
TEST_F(Apertures, SecondariesStartAtTheHitPointIntoTheOpenRegion) {
  testing::make_store(200);
  contrl.l_secondary = true;
  alloc(22);
  contrl.l_random_used = true;
  int seed = 4711;
  r_unif_in(seed);
  CAperture& a = c_aperture;
  a.n_ap = 1;
  a.max_secondary = 200;
  a.se_d0(1) = 20;    // the yield at the primary's energy
  a.se_fs(1) = 2;
  a.se_epm(1) = 511;  // keV: the primary's kinetic energy
  a.se_esc(1) = 5;    // eV
  set(1, "RAD", 0.01, 0, 1);
  ASSERT_TRUE(a.se_switch(1));
  const double g = 2, p = std::sqrt(g * g - 1), dir = std::hypot(0.002, 0.02);
  testing::set_particle(0, 5, 0.011, 0, 0.52, p * 0.002 / dir, 0, p * 0.02 / dir);
  vector.pvec(1, 0) = 0.009;  // where the step started
  vector.pvec(2, 0) = 0;
  vector.pvec(3, 0) = 0.5;
  input.n_part = 1;
  int istat = 0;
  aperture(vector.yvec(1), vector.yvec(2), vector.yvec(3), istat);
  EXPECT_EQ(istat, 2);
  EXPECT_NEAR(vector.yvec(1), 0.01, 1e-12);
  EXPECT_NEAR(vector.yvec(3), 0.51, 1e-12);
  ASSERT_GT(input.n_part, 1);
  for (int k = 1; k < input.n_part; ++k) {
    EXPECT_NEAR(vector.pvec(1, k), 0.01, 1e-12);
    EXPECT_NEAR(vector.pvec(2, k), 0, 1e-12);
    EXPECT_NEAR(vector.pvec(3, k), 0.51, 1e-12);
    EXPECT_LE(vector.pvec(4, k), 0);  // the wall normal is -x
    EXPECT_EQ(vector.ivec(3, k), 8);
  }
}

}  // namespace
}  // namespace vorix
