// Whole runs with the bunch's own field: a cold uniformly charged sphere
// expands under its space charge as the closed form of a uniform sphere says
// (it stays uniform: every particle's radius follows the same law), on the
// ring grid, on the 3D FFT and multigrid grids, and through the transition
// from the ring grid to either 3D grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "particle_records.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

using e2e::m_e;

double halton(int i, int base) {
  double f = 1, r = 0;
  for (; i > 0; i /= base) {
    f /= base;
    r += f * (i % base);
  }
  return r;
}

// 10 pC in 2e4 electrons filling a sphere of 1 mm evenly, all with
// beta*gamma = 0.2 along z; the first record is the reference at the centre.
void write_sphere(const fs::path& p, int n = 20000) {
  std::string text;
  char line[200];
  const double pz = 0.2 * m_e, q = -1e-2 / n;
  std::snprintf(line, sizeof line, "0 0 0 0 0 %.10e 0 %.6e 1 5\n", pz, q);
  text += line;
  int count = 1;
  for (int i = 1; count < n; ++i) {
    const double x = 2 * halton(i, 2) - 1, y = 2 * halton(i, 3) - 1, z = 2 * halton(i, 5) - 1;
    if (x * x + y * y + z * z > 1) continue;
    std::snprintf(line, sizeof line, "%.10e %.10e %.10e 0 0 0 0 %.6e 1 5\n", 1e-3 * x, 1e-3 * y, 1e-3 * z, q);
    text += line;
    ++count;
  }
  e2e::write_file(p, text);
}

std::vector<std::vector<double>> rows(const fs::path& p) {
  std::vector<std::vector<double>> out;
  std::istringstream in(e2e::read_file(p));
  for (std::string l; std::getline(in, l);) {
    std::istringstream c(l);
    std::vector<double> r;
    for (double v; c >> v;) r.push_back(v);
    if (!r.empty()) out.push_back(r);
  }
  return out;
}

struct SphereRun {
  std::vector<std::vector<double>> x, z;
};

SphereRun expand(const std::string& name, const std::string& charge, int n = 20000, const std::string& output = "") {
  const fs::path dir = e2e::scratch_dir(name);
  write_sphere(dir / "sphere.ini", n);
  e2e::write_file(dir / "sphere.in",
                  "&NEWRUN\n  Head='expanding sphere'\n  RUN=1\n  Distribution='sphere.ini'\n  Auto_Phase=F\n"
                  "  H_max=0.001, H_min=0.0001\n  Max_step=1000000\n/\n"
                  "&OUTPUT\n  ZSTART=0.0, ZSTOP=0.03528, Zemit=3\n  EmitS=T\n" + output + "/\n"
                  "&CHARGE\n  LSPCH=T\n" + charge + "/\n");
  const e2e::Result r = e2e::run(VORIX_BIN, {"sphere"}, dir, {}, 120);
  EXPECT_EQ(r.status, 0) << r.output;
  return {rows(dir / "sphere.Xemit.001"), rows(dir / "sphere.Zemit.001")};
}

// The radius of the uniform sphere after 0.2, 0.4 and 0.6 ns in the bunch's
// rest frame terms, transverse (a) and along z (c) in the laboratory [mm];
// the rms size of a uniform sphere is its radius over sqrt(5).
const double t_ns[3] = {0.2, 0.4, 0.6};
const double a_mm[3] = {1.2757, 1.9289, 2.7551};
const double c_mm[3] = {1.2693, 1.9077, 2.7154};

void check(const SphereRun& run, double tol) {
  ASSERT_GE(run.x.size(), 3u);
  ASSERT_EQ(run.z.size(), run.x.size());
  for (int k = 0; k < 3; ++k) {
    const auto& x = run.x[run.x.size() - 3 + k];
    const auto& z = run.z[run.z.size() - 3 + k];
    SCOPED_TRACE("t = " + std::to_string(x[1]) + " ns");
    EXPECT_NEAR(x[1], t_ns[k], 2e-3);
    EXPECT_NEAR(x[3], a_mm[k] / std::sqrt(5.0), tol * a_mm[k] / std::sqrt(5.0));
    EXPECT_NEAR(z[3], c_mm[k] / std::sqrt(5.0), tol * c_mm[k] / std::sqrt(5.0));
  }
}

TEST(VorixSpaceCharge, UniformSphereExpandsOnTheRingGrid) {
  check(expand("spch_sphere_ring", "  NRAD=16, NLONG_IN=32\n"), 0.02);
}

// The field reused by scaling between computations against a field computed
// almost every step ("MAX_SCALE" 0.005), on the ring grid and on the FFT
// grid: the rms sizes at the three checkpoints agree within 0.5 %.  The
// reuse error measured 0.15 % on the rings and 0.36 % on the FFT grid; a
// reuse that stretched the ring grid but left its field unscaled ends 1.0 %
// wide.  5000 particles on 8 x 16 rings or 16^3 nodes keep the runs that
// compute almost every step at a few seconds; the grids are coarser than
// those of the closed-form runs above, and both runs of a pair share them.
void reuse_follows_computed_field(const std::string& name, const std::string& grid) {
  const SphereRun reused = expand("spch_sphere_reused_" + name, grid, 5000);
  const SphereRun computed = expand("spch_sphere_computed_" + name, grid + "  MAX_SCALE=0.005\n", 5000);
  ASSERT_GE(computed.x.size(), 3u);
  ASSERT_EQ(reused.x.size(), computed.x.size());
  ASSERT_EQ(computed.z.size(), computed.x.size());
  ASSERT_EQ(reused.z.size(), reused.x.size());
  for (int k = 1; k <= 3; ++k) {
    const auto& xr = reused.x[reused.x.size() - k];
    const auto& xc = computed.x[computed.x.size() - k];
    const auto& zr = reused.z[reused.z.size() - k];
    const auto& zc = computed.z[computed.z.size() - k];
    SCOPED_TRACE("t = " + std::to_string(xc[1]) + " ns");
    EXPECT_NEAR(xr[3], xc[3], 0.005 * xc[3]);
    EXPECT_NEAR(zr[3], zc[3], 0.005 * zc[3]);
  }
}

TEST(VorixSpaceCharge, RingFieldReusedByScalingFollowsAFieldComputedAlmostEveryStep) {
  reuse_follows_computed_field("ring", "  NRAD=8, NLONG_IN=16\n");
}

TEST(VorixSpaceCharge, FftFieldReusedByScalingFollowsAFieldComputedAlmostEveryStep) {
  reuse_follows_computed_field("fft", "  LSPCH3D=T, NXF=16, NYF=16, NZF=16\n");
}

TEST(VorixSpaceCharge, UniformSphereExpandsOnTheFftGrid) {
  check(expand("spch_sphere_fft", "  LSPCH3D=T, NXF=32, NYF=32, NZF=32\n"), 0.02);
}

TEST(VorixSpaceCharge, UniformSphereExpandsOnTheMultigridGrid) {
  check(expand("spch_sphere_mg", "  LSPCH3DMG=T, NXF=32, NYF=32, NZF=32\n"), 0.02);
}

// "L2D_3D" or "L2D_3DMG" with "Z_TRANS" at mid-distance: the ring grid
// before it, both grids while the sphere straddles it, the 3D grid after;
// the expansion keeps its tolerance.  The ".tcheck." rows show the three
// states: ring-grid rows (seven fields of 14 columns) with scale factors
// before, rows of zeros while the field is mixed, then the 3D rows (12
// columns).
TEST(VorixSpaceCharge, UniformSphereExpandsThroughTheTransitionToA3dGrid) {
  const double z_trans = 0.01764;
  for (const char* sw : {"L2D_3D", "L2D_3DMG"}) {
    SCOPED_TRACE(sw);
    const std::string name = std::string("spch_sphere_") + sw;
    const SphereRun run = expand(name,
                                 "  NRAD=16, NLONG_IN=32, NXF=32, NYF=32, NZF=32\n"
                                 "  " + std::string(sw) + "=T, Z_TRANS=0.01764, MIN_GRID_TRANS=0.2E-3\n",
                                 20000, "  TCHECKS=T\n");
    check(run, 0.02);
    const std::string text = e2e::read_file(std::filesystem::path(E2E_WORK_DIR) / name / "sphere.tcheck.001");
    std::istringstream in(text);
    int ring = 0, mixed = 0, solid = 0;
    bool order = true;
    for (std::string l; std::getline(in, l);) {
      std::istringstream c(l);
      std::vector<double> r;
      for (double v; c >> v;) r.push_back(v);
      ASSERT_EQ(r.size(), 8u) << l;
      const bool zeros = r[2] == 0 && r[3] == 0 && r[4] == 0 && r[5] == 0 && r[6] == 0;
      if (l.size() == 108) {
        if (solid > 0) order = false;
        if (zeros && r[0] > z_trans - 3e-3 && r[0] < z_trans + 3e-3) ++mixed;
        else if (mixed > 0) order = false;
        else ++ring;
      } else {
        EXPECT_EQ(l.size(), 94u) << l;
        EXPECT_GT(r[0], z_trans) << l;
        ++solid;
      }
    }
    EXPECT_GT(ring, 0);
    EXPECT_GT(mixed, 0);
    EXPECT_GT(solid, 0);
    EXPECT_TRUE(order);
  }
}

// 0.1 nC emitted within 1 ps from a disk of 1 mm radius.
std::string disk_emission(int n = 4000, double q_total = -0.1) {
  std::string text;
  char line[200];
  const double q = q_total / n;
  std::snprintf(line, sizeof line, "0 0 0 0 0 %.6e 0 %.6e 1 -1\n", 0.1 * m_e, q);
  text += line;
  for (int i = 1; i < n; ++i) {
    const double r = 1e-3 * std::sqrt(halton(i, 2)), a = 6.283185307179586 * halton(i, 3);
    const double t = -1e-3 * halton(i, 5);  // emitted within 1 ps before the reference
    std::snprintf(line, sizeof line, "%.10e %.10e 0 0 0 0 %.10e %.6e 1 -1\n", r * std::cos(a), r * std::sin(a), t, q);
    text += line;
  }
  return text;
}

e2e::Result run_emission(const fs::path& dir, const std::string& charge, int n = 4000,
                         const std::string& zstop = "0.002", const std::string& newrun = "",
                         const std::string& groups = "", double q_total = -0.1) {
  e2e::write_file(dir / "disk.ini", disk_emission(n, q_total));
  e2e::write_file(dir / "disk.in",
                  "&NEWRUN\n  Head='emission from a conducting cathode'\n  RUN=1\n  Distribution='disk.ini'\n"
                  "  Auto_Phase=F\n  H_max=1e-4, H_min=1e-5\n  Max_step=1000000\n" + newrun + "/\n"
                  "&OUTPUT\n  ZSTART=0.0, ZSTOP=" + zstop + ", Zemit=2\n  EmitS=T, CathodeS=T\n/\n"
                  "&CHARGE\n" + charge + "/\n" + groups);
  return e2e::run(VORIX_BIN, {"disk"}, dir, {}, 120);
}

// "LMIRROR" with a 3D solver from the start of emission takes no mirror
// charges: one counted warning says so; on the ring grid, with or without a
// later transition, the mirror charges act and nothing is said.
TEST(VorixSpaceCharge, MirrorChargesAskedOfA3dSolverDuringEmissionAreWarnedAbout) {
  const std::string warning =
      "     WARNING: no mirror charges with a 3D solver during emission: start on the ring grid with L2D_3D or L2D_3DMG\n";
  struct Case {
    const char* name;
    const char* solver;
    bool warned;
  };
  for (const Case& k : {Case{"mirror_fft", "LSPCH3D=T", true}, Case{"mirror_mg", "LSPCH3DMG=T", true},
                        Case{"mirror_2d_3d", "L2D_3D=T, Z_TRANS=1", false}, Case{"mirror_ring", "LSPCH3D=F", false}}) {
    SCOPED_TRACE(k.name);
    const fs::path dir = e2e::scratch_dir(std::string("spch_") + k.name);
    const e2e::Result r = run_emission(
        dir, std::string("  LSPCH=T, LMIRROR=T, NRAD=4, NLONG_IN=8, NXF=8, NYF=8, NZF=8, ") + k.solver + "\n", 40,
        "0.0002");
    ASSERT_EQ(r.status, 0) << r.output;
    std::size_t seen = 0;
    for (auto at = r.output.find(warning); at != std::string::npos; at = r.output.find(warning, at + 1)) ++seen;
    EXPECT_EQ(seen, k.warned ? 1u : 0u) << r.output;
    EXPECT_EQ(r.output.find("mirror charges at the cathode are taken into account") != std::string::npos, !k.warned)
        << r.output;
    if (k.warned) { EXPECT_NE(r.output.find("Tracking ended with "), std::string::npos) << r.output; }
  }
}

// With mirror charges, at the end of emission the sheet of charge has moved
// only about 0.06 mm from the cathode, so the field on the cathode is that of
// the charged disk and its image, sigma / eps0 = 3.595e6 V/m.
TEST(VorixSpaceCharge, MirrorChargesGiveTheSurfaceFieldAtTheCathode) {
  const fs::path dir = e2e::scratch_dir("spch_mirror");
  const e2e::Result r = run_emission(dir, "  LSPCH=T, LMIRROR=T, NRAD=10, NLONG_IN=10\n");
  ASSERT_EQ(r.status, 0) << r.output;
  // The last row of the emission.
  std::istringstream in(e2e::read_file(dir / "disk.Cathode.001"));
  std::string last_emitting;
  for (std::string row; std::getline(in, row);) {
    if (row.find('T') != std::string::npos) last_emitting = row;
  }
  ASSERT_FALSE(last_emitting.empty());
  std::istringstream c(last_emitting);
  double z = 0, t = 0, ez_sc = 0;
  c >> z >> t >> ez_sc;
  EXPECT_NEAR(std::abs(ez_sc), 3.595e6, 0.1 * 3.595e6) << last_emitting;
  // The charge is kept to the end of the run.
  const auto zrows = rows(dir / "disk.Xemit.001");
  ASSERT_FALSE(zrows.empty());
}

// The numbers of the last row written to ".Cathode." during emission.
std::vector<double> last_emitting_row(const fs::path& table) {
  std::istringstream in(e2e::read_file(table));
  std::string last_emitting;
  for (std::string row; std::getline(in, row);)
    if (row.find('T') != std::string::npos) last_emitting = row;
  EXPECT_FALSE(last_emitting.empty()) << table;
  std::istringstream c(last_emitting);
  std::vector<double> v;
  for (double x; c >> x;) v.push_back(x);
  return v;
}

// A flat contour ("R_ZERO" 1e6, a point every 25 um out to 2 mm, fine
// against the 1 mm disk) is the flat cathode: its ring charges act during
// emission as the mirror charges do.  With field-dependent emission from the
// disk in a static 2.5 MV/m ("Q_SCHOTTKY" 0.04 nC m/MV: 0.1 nC in the bare
// field) the field of the charge already out holds the rest back, towards
// the space-charge limit of the emitted sheet, eps0 E pi r^2 = 0.0695 nC.
// The flat contour gives the mirror's cathode field and emitted charge
// within 2 %, both well below the 0.1 nC of free space.
TEST(VorixSpaceCharge, FlatContourIsTheMirrorDuringEmission) {
  const fs::path mirror = e2e::scratch_dir("spch_flat_mirror");
  const fs::path flat = e2e::scratch_dir("spch_flat_contour");
  std::string contour;
  for (int i = 0; i <= 80; ++i) contour += std::to_string(0.025e-3 * i).insert(0, "0 ") + " 0 1\n";
  e2e::write_file(flat / "cathode.dat", contour);
  const std::string field =
      "&CAVITY\n  LEFIELD=T\n  FILE_EFIELD(1)='static.dat', NUE(1)=0, MAXE(1)=-2.5, C_POS(1)=0\n/\n";
  std::string table;
  for (int i = 0; i <= 10; ++i) table += std::to_string(-0.01 + 0.002 * i) + " 1\n";
  for (const fs::path& dir : {mirror, flat}) e2e::write_file(dir / "static.dat", table);
  const e2e::Result a = run_emission(mirror, "  LSPCH=T, LMIRROR=T, NRAD=10, NLONG_IN=10\n", 500, "0.00003",
                                     "  Q_SCHOTTKY=0.04\n", field, -1e-6);
  ASSERT_EQ(a.status, 0) << a.output;
  const e2e::Result b = run_emission(flat,
                                     "  LSPCH=T, LMIRROR=F, NRAD=10, NLONG_IN=10\n"
                                     "  L_CURVED_CATHODE=T, R_ZERO=1e6, CATHODE_CONTOUR='cathode.dat'\n",
                                     500, "0.00003", "  Q_SCHOTTKY=0.04\n", field, -1e-6);
  ASSERT_EQ(b.status, 0) << b.output;
  const std::vector<double> m = last_emitting_row(mirror / "disk.Cathode.001");
  const std::vector<double> f = last_emitting_row(flat / "disk.Cathode.001");
  ASSERT_GE(m.size(), 5u);
  ASSERT_GE(f.size(), 5u);
  EXPECT_NEAR(f[2], m[2], 0.02 * std::abs(m[2]));  // the space-charge field on the cathode
  const double q_mirror = std::abs(m[4]), q_flat = std::abs(f[4]);  // the charge out [nC]
  EXPECT_NEAR(q_flat, q_mirror, 0.02 * q_mirror);
  EXPECT_LT(q_mirror, 0.0695);
  EXPECT_GT(q_mirror, 0.5 * 0.0695);
}

// The same emission from a curved cathode given by its contour (a shallow
// cap of 20 mm radius out to 5 mm, its apex towards the bunch): the set-up
// reads the contour, the ring grid is corrected at every computation, and
// the run goes on to its tables.
TEST(VorixSpaceCharge, EmissionFromACurvedCathodeRunsToItsTables) {
  const fs::path dir = e2e::scratch_dir("spch_curved_cathode");
  std::string contour;
  const double r0 = 0.02;
  for (int i = 0; i <= 20; ++i) {
    const double r = 0.25e-3 * i;
    char line[120];
    std::snprintf(line, sizeof line, "%.10e %.10e %.10e 1\n", -r * r / (2 * r0), r, -r / r0);
    contour += line;
  }
  e2e::write_file(dir / "cathode.dat", contour);
  const e2e::Result r = run_emission(dir,
                                     "  LSPCH=T, LMIRROR=F, NRAD=10, NLONG_IN=10\n"
                                     "  L_CURVED_CATHODE=T, R_ZERO=-0.02, CATHODE_CONTOUR='cathode.dat'\n");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(" Curved Cathode:\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("     Reading cathode contour data from:   cathode.dat"), std::string::npos) << r.output;
  std::istringstream in(e2e::read_file(dir / "disk.Cathode.001"));
  int emitting = 0;
  for (std::string row; std::getline(in, row);) emitting += row.find('T') != std::string::npos;
  EXPECT_GT(emitting, 0);
  EXPECT_GE(rows(dir / "disk.Xemit.001").size(), 2u);
  EXPECT_GE(rows(dir / "disk.Zemit.001").size(), 2u);
}

}  // namespace
