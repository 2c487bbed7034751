// The parallel programs divide the pushes over their processes and still
// write the serial program's files: every file of a run folder equals the
// serial run's byte for byte, at 1 to 4 processes, with more processes than
// particles, under MPICH and Open MPI; standard output and the log differ
// only in the lines of the build and the timing.
// GCC 12 at -O1 with the sanitizers reports the states that the inlined
// library regex compiler moves into its automaton as maybe uninitialised: a
// known false positive of the library code, which constructs every state.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "fortio/format.h"
#include "beam_tables.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

struct Launcher {
  std::string name;
  std::vector<std::string> command;  // launcher and its options before "-n N"
  std::string program;
};

std::vector<Launcher> launchers() {
  std::vector<Launcher> l;
#ifdef VORIX_MPI_BIN
  l.push_back({"mpich", {MPIRUN_MPICH}, VORIX_MPI_BIN});
#endif
#ifdef VORIX_OMPI_BIN
  l.push_back({"ompi", {MPIRUN_OMPI, "--allow-run-as-root", "--oversubscribe"}, VORIX_OMPI_BIN});
#endif
  return l;
}

// Output without the lines that name the build, the process count or the
// time the run took, and without blank lines.
std::string comparable(const std::string& text) {
  static const std::regex varying(
      "^( {15}[^ ].*, (MPICH|Open MPI) \\(.*| +The Vorix developers, 2026 *| {25}[ 0-9]\\d\\.[ 0-9]\\d\\.\\d{4}  .*|"
      " *working (on .*cores )?\\.\\.\\.| *execution (time|started|finished).*| *finished simulation.*| *|"
      " FFT3D_PAR[12] disabled| FFT3D_PAR3 enabled)$");
  std::istringstream in(text);
  std::string line, kept;
  while (std::getline(in, line))
    if (!std::regex_match(line, varying)) kept += line + '\n';
  return kept;
}

// The first line in which two texts differ, both versions; empty when equal.
std::string first_difference(const std::string& a, const std::string& b) {
  std::istringstream ia(a), ib(b);
  std::string la, lb;
  for (int n = 1;; ++n) {
    const bool ga = static_cast<bool>(std::getline(ia, la)), gb = static_cast<bool>(std::getline(ib, lb));
    if (!ga && !gb) return {};
    if (ga != gb || la != lb) return "line " + std::to_string(n) + ":\n  " + (ga ? la : "(end)") + "\n  " + (gb ? lb : "(end)");
  }
}

// Runs the decks one after the other in one folder, serially and then in
// parallel on each process count, and compares every file the serial runs
// wrote.  A later deck may read an earlier one's output, each chain its own.
// `output` sees the screen output of every parallel run with its process count.
// `adjust` turns a parallel run's screen output into what the serial run
// prints, for decks that make the parallel build add lines of its own.
void expect_serial_files(const std::string& name, const std::vector<std::string>& decks,
                         const std::function<void(const fs::path&)>& inputs, const std::vector<int>& counts,
                         const std::function<void(const std::string&, int)>& output = {},
                         const std::function<std::string(const std::string&)>& adjust = {}) {
  const fs::path ref = e2e::scratch_dir(name + "_serial");
  inputs(ref);
  std::vector<std::string> serial;
  for (const std::string& deck : decks) {
    const e2e::Result r = e2e::run(VORIX_BIN, {deck}, ref);
    ASSERT_EQ(r.status, 0) << deck << "\n" << r.output;
    serial.push_back(r.output);
  }
  for (const Launcher& l : launchers()) {
    for (int np : counts) {
      // More processes than cores: Open MPI's waiting processes spin, which
      // makes such a run many times slower; MPICH runs it.
      if (np > 4 && l.name == "ompi") continue;
      const fs::path dir = e2e::scratch_dir(name + "_" + l.name + "_" + std::to_string(np));
      inputs(dir);
      const std::string where = l.name + " at " + std::to_string(np) + " processes";
      for (std::size_t d = 0; d < decks.size(); ++d) {
        std::vector<std::string> args(l.command.begin() + 1, l.command.end());
        args.insert(args.end(), {"-n", std::to_string(np), l.program, decks[d]});
        const e2e::Result r = e2e::run(l.command[0], args, dir, {}, 120);
        ASSERT_EQ(r.status, 0) << decks[d] << ", " << where << "\n" << r.output;
        EXPECT_NE(r.output.find(np > 1 ? "working on" : "working ..."), std::string::npos) << where;
        if (output) output(r.output, np);
        EXPECT_EQ(first_difference(comparable(adjust ? adjust(r.output) : r.output), comparable(serial[d])), "")
            << decks[d] << ", " << where;
      }
      for (const auto& f : fs::directory_iterator(ref)) {
        const std::string file = f.path().filename().string();
        if (file.front() == '.') continue;
        const std::string mine = e2e::read_file(dir / file), theirs = e2e::read_file(f.path());
        const bool log = file.find(".Log.") != std::string::npos;
        EXPECT_EQ(log ? first_difference(comparable(mine), comparable(theirs)) : first_difference(mine, theirs), "")
            << file << ", " << where;
      }
    }
  }
}

void expect_serial_files(const std::string& name, const std::string& deck,
                         const std::function<void(const fs::path&)>& inputs, const std::vector<int>& counts,
                         const std::function<void(const std::string&, int)>& output = {},
                         const std::function<std::string(const std::string&)>& adjust = {}) {
  expect_serial_files(name, std::vector<std::string>{deck}, inputs, counts, output, adjust);
}

// The example deck and its ten particles, with steps ten times longer
// (175 instead of 1750) to keep the many runs short.
void example_inputs(const fs::path& dir) {
  std::string deck = e2e::read_file(fs::path(EXAMPLES_DIR) / "example.in");
  const std::size_t h = deck.find("H_max=0.001");
  ASSERT_NE(h, std::string::npos);
  deck.replace(h, 11, "H_max=0.01");
  e2e::write_file(dir / "example.in", deck);
  e2e::write_file(dir / "example.ini", e2e::read_file(fs::path(EXAMPLES_DIR) / "example.ini"));
}

TEST(VorixParallel, ExampleDriftWritesTheSerialFiles) {
  expect_serial_files("par_example", "example", example_inputs, {1, 2, 3, 4, 12});
}

// 2000 electrons (or n) of 2 MeV/c and 0.5 pC each with transverse angles;
// every 97th moves backwards.  With `probes` five of them are probe
// particles: column 10 (in the master's block) leaves an aperture of 3 mm
// radius from 0.1 m at its entrance and column 1990 (in the last process's
// block) halfway along it, column 1200 crosses the bunch axis at about
// 0.05 m, column 600 is a passive probe and column 1500 an active one.
std::string bunch_rows(int n = 2000, bool probes = false) {
  std::string rows = fortio::format("(1P,8E12.4,2I4)", 0.0, 0.0, 0.0, 0.0, 0.0, 2.0e6, 0.0, -5.0e-4, 1, 5) + "\n";
  for (int i = 1; i < n; ++i) {
    const double a = std::fmod(i * 0.6180339887, 1.0) * 2 - 1, b = std::fmod(i * 0.4142135624, 1.0) * 2 - 1;
    const double c = std::fmod(i * 0.7320508076, 1.0) * 2 - 1;
    double x = 1e-3 * a, y = 1e-3 * b, px = 2.5e4 * b, py = -2.5e4 * a;
    const double pz = i % 97 == 0 ? -2.0e6 - 1e5 * (i % 3) : 1e4 * c;
    int status = 5;
    if (probes && (i == 10 || i == 1990)) {
      x = i == 10 ? 2.5e-3 : 2e-3;
      px = i == 10 ? 2e4 : 1e4;
      y = py = 0;
    }
    if (probes && i == 1200) {
      x = 1e-3, y = 2e-4, px = -4e4, py = -8e3;
    }
    if (probes && (i == 10 || i == 1200 || i == 1500 || i == 1990)) status = 3;
    if (probes && i == 600) status = 0;
    rows += fortio::format("(1P,8E12.4,2I4)", x, y, 2e-3 * c, px, py, pz, 0.0, -5.0e-4, 1, status) + "\n";
  }
  return rows;
}

// The bunch with its probes through an aperture of 3 mm radius from 0.1 m
// to 0.3 m, which takes the widest in every block; the backward ones are
// removed ("L_RM_BACK"); snapshots at two checkpoints, core and trace-space
// emittances, the probes' ".track." rows, and the sub-ensemble emittances
// of the particles that cross the bunch axis from 0.01 m to 0.2 m (a probe
// that crosses is a probe no more, and the probes after it in the walk take
// other row numbers).
void losses_inputs(const fs::path& dir) {
  e2e::write_file(dir / "losses.in",
                  "&NEWRUN\n  Head='losses in every block'\n  RUN=1\n  Distribution='losses.ini'\n"
                  "  Auto_Phase=F\n  Track_All=T\n  H_max=0.05\n  Max_step=1000\n  L_RM_BACK=T\n  Z_MIN=-0.01\n/\n"
                  "&OUTPUT\n  ZSTART=0.0, ZSTOP=0.4, Zemit=4, Zphase=2\n  RefS=T, EmitS=T, PhaseS=T, TrackS=T\n"
                  "  C_EMITS=T, TR_EMITS=T, CROSS_START=0.01, CROSS_END=0.2\n/\n"
                  "&CHARGE\n  LSPCH=F\n/\n"
                  "&APERTURE\n  LAPERT=T, FILE_APERTURE(1)='RAD', AP_R(1)=3.0, AP_Z1(1)=0.1, AP_Z2(1)=0.3\n/\n");
  e2e::write_file(dir / "losses.ini", bunch_rows(2000, true));
}

// A space-charge deck for the particle file `distribution`: `newrun`,
// `output` and `charge` add their groups' keywords, `more` further groups.
std::string spch_deck(const std::string& distribution, const std::string& head, const std::string& newrun,
                      const std::string& output, const std::string& charge, const std::string& more = "") {
  return "&NEWRUN\n  Head='" + head + "'\n  RUN=1\n  Distribution='" + distribution + "'\n"
         "  Auto_Phase=F\n  Track_All=T\n  Max_step=1000\n  L_RM_BACK=T\n" + newrun + "/\n"
         "&OUTPUT\n  RefS=T, EmitS=T, PhaseS=T\n" + output + "/\n"
         "&CHARGE\n  LSPCH=T, " + charge + "/\n" + more;
}

// An aperture of 1 mm radius over the first 0.1 m.
const char* const small_aperture =
    "&APERTURE\n  LAPERT=T, FILE_APERTURE(1)='RAD', AP_R(1)=1.0, AP_Z1(1)=0.0, AP_Z2(1)=0.1\n/\n";

// The same bunch with its space charge on the ring grid and its mirror
// charges at a cathode 5 mm behind it, about 25 steps, losses on an aperture from
// the start: the field, the binning and the losses' charge in every block.
void ring_inputs(const fs::path& dir) {
  e2e::write_file(dir / "ring.in", spch_deck("ring.ini", "ring grid", "  H_max=0.005\n  Z_CATHODE=-0.005\n",
                                             "  ZSTART=0.0, ZSTOP=0.015, Zemit=2, Zphase=1\n",
                                             "LMIRROR=T, NRAD=6, NLONG_IN=8\n", small_aperture));
  e2e::write_file(dir / "ring.ini", bunch_rows());
}

TEST(VorixParallel, RingGridWritesTheSerialFiles) {
  expect_serial_files("par_ring", "ring", ring_inputs, {1, 2, 3, 4});
}

// The same bunch on a 3D grid of 16^3 nodes (the FFT or the multigrid
// solver), with aperture losses; `newrun` may keep the backward particles,
// which then leave the grid of a reused field.
std::function<void(const fs::path&)> grid3d_inputs(const std::string& name, const std::string& solver,
                                                   const std::string& newrun = "  H_max=0.005\n") {
  return [=](const fs::path& dir) {
    e2e::write_file(dir / (name + ".in"),
                    spch_deck(name + ".ini", "3D grid", newrun, "  ZSTART=0.0, ZSTOP=0.015, Zemit=2, Zphase=1\n",
                              solver + "=T, LMIRROR=F, NXF=16, NYF=16, NZF=16\n", small_aperture));
    e2e::write_file(dir / (name + ".ini"), bunch_rows());
  };
}

// The parallel build's three "FFT3D_PAR" lines follow each other once for
// every start of the 3D scaling, printed by the master alone, so as often on
// every process count.
TEST(VorixParallel, FftGridWritesTheSerialFiles) {
  int resets = -1;
  auto fft3d_lines = [&](const std::string& out, int np) {
    const std::string lines = " FFT3D_PAR1 disabled\n FFT3D_PAR2 disabled\n FFT3D_PAR3 enabled\n";
    int n = 0, any = 0;
    for (std::size_t at = out.find(lines); at != std::string::npos; at = out.find(lines, at + 1)) ++n;
    for (std::size_t at = out.find("FFT3D_PAR"); at != std::string::npos; at = out.find("FFT3D_PAR", at + 1)) ++any;
    EXPECT_GE(n, 1) << np << " processes";
    EXPECT_EQ(any, 3 * n) << np << " processes";
    if (resets < 0) resets = n;
    EXPECT_EQ(n, resets) << np << " processes";
  };
  expect_serial_files("par_fft", "fft", grid3d_inputs("fft", "LSPCH3D"), {1, 2, 3, 4}, fft3d_lines);
}

// The backward particles of every block run off the 3D grid: each process
// records the warnings of its own particles, the master prints those of all
// in the serial order at the end of the step, and the tables are the serial
// ones.
TEST(VorixParallel, BunchPartlyOffTheFftGridWarnsAsTheSerialRun) {
  auto warnings = [](const std::string& out, int np) {
    int n = 0;
    for (std::size_t at = out.find("WARNING: particle outside grid"); at != std::string::npos;
         at = out.find("WARNING: particle outside grid", at + 1))
      ++n;
    EXPECT_GE(n, 10) << np << " processes";
  };
  expect_serial_files("par_fft_off", "fftoff", grid3d_inputs("fftoff", "LSPCH3D", "  H_max=0.005\n  L_RM_BACK=F\n"),
                      {1, 2, 3, 4}, warnings);
}

TEST(VorixParallel, MultigridWritesTheSerialFiles) {
  expect_serial_files("par_mg", "mg", grid3d_inputs("mg", "LSPCH3DMG"), {1, 2, 3, 4});
}

// 1000 of those electrons on the ring grid until their head reaches
// "Z_TRANS" at 7 mm, on both grids while the bunch straddles it, then on the
// 3D grid alone (FFT or multigrid): the handover of the charge between the
// two solvers and of each one's field onto the other's nodes in every block.
// The serial ".tcheck." table shows that the deck passes all three states:
// ring-grid rows, rows of zeros with the bunch about the plane, 3D rows.
std::function<void(const fs::path&)> transition_inputs(const std::string& name, const std::string& solver) {
  return [=](const fs::path& dir) {
    e2e::write_file(dir / (name + ".in"),
                    spch_deck(name + ".ini", "transition", "  H_max=0.0025\n",
                              "  ZSTART=0.0, ZSTOP=0.015, Zemit=3, Zphase=1, TCHECKS=T\n",
                              solver + "=T, Z_TRANS=0.007, MIN_GRID_TRANS=0.2E-3, MAX_COUNT=0\n"
                                       "  NRAD=6, NLONG_IN=8, NXF=16, NYF=16, NZF=16\n"));
    e2e::write_file(dir / (name + ".ini"), bunch_rows(1000));
  };
}

TEST(VorixParallel, TransitionTo3dWritesTheSerialFiles) {
  // The multigrid's own solve is replicated: two divided counts suffice for it.
  for (const auto& [name, solver, counts] : {std::tuple{"trans", "L2D_3D", std::vector<int>{1, 2, 3, 4}},
                                             std::tuple{"transmg", "L2D_3DMG", std::vector<int>{2, 3}}}) {
    SCOPED_TRACE(solver);
    expect_serial_files(std::string("par_") + name, name, transition_inputs(name, solver), counts);
    std::istringstream in(e2e::read_file(fs::path(E2E_WORK_DIR) / (std::string("par_") + name + "_serial") /
                                         (std::string(name) + ".tcheck.001")));
    int ring = 0, mixed = 0, solid = 0;
    for (std::string l; std::getline(in, l);) {
      std::istringstream c(l);
      std::vector<double> r;
      for (double v; c >> v;) r.push_back(v);
      if (r.size() != 8) continue;
      if (l.size() != 108)
        ++solid;
      else if (r[2] == 0 && r[3] == 0 && r[4] == 0 && r[5] == 0 && r[6] == 0 && r[0] > 0.003)
        ++mixed;
      else
        ++ring;
    }
    EXPECT_GT(ring, 0);
    EXPECT_GT(mixed, 0);
    EXPECT_GT(solid, 0);
  }
}

// The ring-grid bunch 5 mm in front of a curved cathode of 20 contour points
// (a cap of 20 mm radius out to 4.75 mm, its apex towards the bunch): the
// contour's ring charges from the field of every block's charge, and their
// field on the grid.
void curved_cathode_inputs(const fs::path& dir) {
  e2e::write_file(dir / "curved.in",
                  spch_deck("curved.ini", "curved cathode", "  H_max=0.005\n  Z_CATHODE=-0.005\n",
                            "  ZSTART=0.0, ZSTOP=0.01, Zemit=2, Zphase=1\n",
                            "LMIRROR=F, NRAD=6, NLONG_IN=8\n"
                            "  L_CURVED_CATHODE=T, R_ZERO=-0.02, CATHODE_CONTOUR='cathode.dat'\n"));
  std::string contour;
  const double r0 = 0.02;
  for (int i = 0; i < 20; ++i) {
    const double r = 0.25e-3 * i;
    contour += fortio::format("(1P,3E18.10,I2)", -0.005 - r * r / (2 * r0), r, -r / r0, 1) + "\n";
  }
  e2e::write_file(dir / "cathode.dat", contour);
  e2e::write_file(dir / "curved.ini", bunch_rows(1000));
}

TEST(VorixParallel, CurvedCathodeWritesTheSerialFiles) {
  expect_serial_files("par_curved", "curved", curved_cathode_inputs, {1, 2, 3, 4});
}

TEST(VorixParallel, LossesInEveryBlockWriteTheSerialFiles) {
  expect_serial_files("par_losses", "losses", losses_inputs, {1, 2, 3, 4});
}

// The bunch without the removal of backward particles and with "DEBUNCH"
// at 3 rms lengths: the backward particles of every block leave the bunch
// in the first steps, some below "Z_MIN", the others debunched, and the
// space charge on the ring grid is rescaled by the charge each takes away;
// the density table's spheres hold some of the bunch each.
void debunch_inputs(const fs::path& dir) {
  e2e::write_file(dir / "debunch.in",
                  "&NEWRUN\n  Head='debunched in every block'\n  RUN=1\n  Distribution='debunch.ini'\n"
                  "  Auto_Phase=F\n  Track_All=T\n  H_max=0.05\n  Max_step=1000\n  DEBUNCH=3\n/\n"
                  "&OUTPUT\n  ZSTART=0.0, ZSTOP=0.1, Zemit=2, Zphase=1\n  RefS=T, EmitS=T, PhaseS=T\n"
                  "  DensityS=T, S_RAD=0.0015, C_EMITS=T, TR_EMITS=T\n/\n"
                  "&CHARGE\n  LSPCH=T, NRAD=6, NLONG_IN=8\n/\n");
  e2e::write_file(dir / "debunch.ini", bunch_rows());
}

// The parallel build's warning that "DEBUNCH" is untested there, the one
// line and warning it adds to the serial output.
std::string without_debunch_warning(const std::string& text) {
  const std::string note = "     debunch is untested in parallel mode\n";
  std::string t = text;
  const std::size_t at = t.find(note);
  EXPECT_NE(at, std::string::npos) << text;
  if (at == std::string::npos) return t;
  t.erase(at, note.size());
  EXPECT_EQ(t.find(note), std::string::npos) << text;
  const std::regex count("Tracking ended with +([0-9]+) warning\\(s\\)");
  std::smatch m;
  if (!std::regex_search(t, m, count)) return t;
  const int n = std::stoi(m[1].str()) - 1;
  const std::size_t from = static_cast<std::size_t>(m.position(0));
  t.replace(from, static_cast<std::size_t>(m.length(0)),
            n > 0 ? fortio::format("('Tracking ended with ',I5,' warning(s)')", n) : std::string());
  return t;
}

TEST(VorixParallel, DebunchedAndLostBelowZminInEveryBlockWriteTheSerialFiles) {
  const fs::path probe = e2e::scratch_dir("par_debunch_probe");
  debunch_inputs(probe);
  const e2e::Result r = e2e::run(VORIX_BIN, {"debunch"}, probe);
  ASSERT_EQ(r.status, 0) << r.output;
  // The deck does what it is for: particles debunched (passive) and lost
  // below "Z_MIN"; they are every 97th particle of the file, so they lie
  // in every process's block.
  const std::regex passive("passive particles \\(lost out of bunch\\) += +([0-9]+)"),
      zmin("particles lost with z<Zmin += +([0-9]+)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.output, m, passive)) << r.output;
  EXPECT_GE(std::stoi(m[1].str()), 4);
  ASSERT_TRUE(std::regex_search(r.output, m, zmin)) << r.output;
  EXPECT_GE(std::stoi(m[1].str()), 4);
  expect_serial_files("par_debunch", "debunch", debunch_inputs, {1, 2, 3, 4}, {}, without_debunch_warning);
}

// A monopole wake of 1 pF at 0.15 m on the same bunch, the backward
// particles removed before it: unformatted snapshots after the kick, at the
// checkpoints and every second step.
void wake_inputs(const fs::path& dir) {
  e2e::write_file(dir / "wake.in",
                  "&NEWRUN\n  Head='wake'\n  RUN=1\n  Distribution='wake.ini'\n"
                  "  Auto_Phase=F\n  Track_All=T\n  H_max=0.05\n  Max_step=1000\n  L_RM_BACK=T\n  Z_MIN=-0.01\n/\n"
                  "&OUTPUT\n  ZSTART=0.0, ZSTOP=0.3, Zemit=3, Zphase=1\n  RefS=T, EmitS=T, PhaseS=T, Binary=T\n"
                  "  T_PhaseS=T, Step_width=2, Step_max=5\n/\n"
                  "&CHARGE\n  LSPCH=F\n/\n"
                  "&WAKE\n  LWAKE=T\n  WK_TYPE(1)='Monopole_Method_F', WK_FILENAME(1)='c.wak', WK_Z(1)=0.15\n"
                  "  WK_N_BIN(1)=50, WK_SUB(1)=1, WK_IP_METHOD(1)=2, WK_SMOOTH(1)=0.5\n"
                  "  WK_SCREEN(1)=T, WK_TESTFILE(1)='wake.test'\n/\n");
  e2e::write_file(dir / "c.wak", "0 0\n0 0\n1e-12 0\n");
  e2e::write_file(dir / "wake.ini", bunch_rows());
}

TEST(VorixParallel, WakeKickAndUnformattedSnapshotsWriteTheSerialFiles) {
  expect_serial_files("par_wake", "wake", wake_inputs, {1, 2, 3, 4});
}

// 1000 electrons waiting on a cathode disk of 1 mm radius (status -1; the
// probes -3 and -6) with emission times spread over 5 ps, which the steps
// of 0.1 ps emit over 50 steps into a static field of 20 MV/m, with their
// space charge and its mirror on a small ring grid.  The second pass of the
// deck adds the field-dependent charge ("Q_SCHOTTKY", "SRT_Q_SCHOTTKY"), which
// holds a fifth of the electrons back at the cathode.
void emission_inputs(const fs::path& dir) {
  e2e::write_file(dir / "emit.in",
                  "&NEWRUN\n  Head='emission'\n  RUN=1, LOOP=T, NLOOP=2\n  Distribution='emit.ini'\n"
                  "  Auto_Phase=F\n  Track_All=T\n  H_max=1e-4, H_min=1e-4\n  Max_step=1000\n/\n"
                  "&NEWRUN\n  Q_Schottky=0.1, SRT_Q_Schottky=0.05\n/\n"
                  "&OUTPUT\n  ZSTART=0.0, ZSTOP=2e-5, Zemit=10, Zphase=2\n  RefS=T, EmitS=T, PhaseS=T, CathodeS=T, TrackS=T\n/\n"
                  "&CHARGE\n  LSPCH=T, LMIRROR=T, NRAD=3, NLONG_IN=4\n/\n"
                  "&CAVITY\n  LEFIELD=T, FILE_EFIELD(1)='ez.dat', NUE(1)=0.0, MAXE(1)=-20.0, C_POS(1)=0.0\n/\n");
  std::string field;
  for (int i = 0; i <= 10; ++i) field += fortio::format("(1P,2E12.4)", 0.01 * i, 1.0) + "\n";
  e2e::write_file(dir / "ez.dat", field);
  std::string rows = fortio::format("(1P,8E12.4,2I4)", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, -1e-4, 1, -1) + "\n";
  for (int i = 1; i < 1000; ++i) {
    const double a = std::fmod(i * 0.6180339887, 1.0), b = std::fmod(i * 0.4142135624, 1.0) * 2 * M_PI;
    const double c = std::fmod(i * 0.7320508076, 1.0);
    const int status = i == 100 || i == 437 ? -3 : i == 805 ? -6 : -1;
    rows += fortio::format("(1P,8E12.4,2I4)", 1e-3 * std::sqrt(a) * std::cos(b), 1e-3 * std::sqrt(a) * std::sin(b), 0.0,
                           200 * std::cos(b), 200 * std::sin(b), 300 + 100 * a, (c - 0.5) * 5e-3, -1e-4, 1, status) +
            "\n";
  }
  e2e::write_file(dir / "emit.ini", rows);
}

// The first pass emits every particle, the second holds some back.
void emission_output(const std::string& out, int np) {
  EXPECT_NE(out.find("particles lost due to cathode field    =          0"), std::string::npos) << np;
  EXPECT_EQ(out.find("particles lost due to cathode field    =          0", out.find("Loop number   2")),
            std::string::npos)
      << np;
}

// The bunch through the aperture to an unformatted snapshot at 0.15 m, and
// that snapshot read back as "DISTRIBUTION" and tracked on to 0.3 m on the
// ring grid: each process writes its own records of the shared file in the
// serial framing, and the run that reads it takes the same bunch as the
// serial chain does, so that both runs' files equal the serial chain's.
void snapshot_chain_inputs(const fs::path& dir) {
  e2e::write_file(dir / "first.in",
                  "&NEWRUN\n  Head='to the snapshot'\n  RUN=1\n  Distribution='first.ini'\n"
                  "  Auto_Phase=F\n  Track_All=T\n  H_max=0.05\n  Max_step=1000\n  L_RM_BACK=T\n  Z_MIN=-0.01\n/\n"
                  "&OUTPUT\n  ZSTART=0.0, ZSTOP=0.15, Zemit=3, Zphase=1\n  RefS=T, EmitS=T, PhaseS=T, Binary=T\n/\n"
                  "&CHARGE\n  LSPCH=F\n/\n" + std::string(small_aperture));
  e2e::write_file(dir / "first.ini", bunch_rows(1000));
  e2e::write_file(dir / "second.in", spch_deck("first.0015.001", "from the snapshot", "  H_max=0.01\n",
                                               "  ZSTART=0.15, ZSTOP=0.2, Zemit=2, Zphase=1\n",
                                               "NRAD=6, NLONG_IN=8\n"));
}

TEST(VorixParallel, UnformattedSnapshotReadBackTracksOnAsTheSerialChain) {
  // Two and three processes: blocks even and uneven; the writers' offsets
  // themselves are held at 1-4 processes by the wake case above.
  expect_serial_files("par_chain", std::vector<std::string>{"first", "second"}, snapshot_chain_inputs, {2, 3});
  const fs::path ref = fs::path(E2E_WORK_DIR) / "par_chain_serial";
  // 1000 records of 80 bytes, the snapshot the second deck read.
  EXPECT_EQ(fs::file_size(ref / "first.0015.001"), 80000u);
  EXPECT_NE(e2e::read_file(ref / "second.Log.001").find("first.0015.001"), std::string::npos);
}

// An equidistant 3D map 2 cm wide, and a particle that stands outside its
// mesh in a worker's block on three processes (and four for the first case).  "push": four
// electrons of 5 MeV, the last one 1.5 cm off the axis.  "cathode": ten
// electrons waiting on the cathode inside the map, with the field-dependent
// charge, whose field every process looks up at the point of each emitted
// particle; the ninth is emitted 1.5 cm off the axis.  The run still stops
// with the serial status and prints the mesh's lines as often as the serial
// run does.  "rf map": the same cathode in a 3D map of six component files,
// whose edge the serial run warns of and goes on, while the parallel
// programs stop there (status 1), with the warning once.
TEST(VorixParallel, ParticleOutsideAMapInAWorkersBlockStopsTheRunWithItsLines) {
  std::string map = "-0.01 0.01 1\n-0.01 0.01 1\n0 0.1 2\n1 0 0\n0 0 0\n";
  for (int n = 0; n < 12; ++n) map += "0 0 1\n";
  const std::string cavity = "&CAVITY\n  LEFIELD=T\n  FILE_EFIELD(1)='E3D_edge', NUE(1)=0.0, MAXE(1)=-10.0, C_POS(1)=0.0\n/\n";
  const double pz = 5.4e6;
  std::string push_rows = fortio::format("(1P,8E12.4,2I4)", 0.0, 0.0, 0.0, 0.0, 0.0, pz, 0.0, -1e-4, 1, 5) + "\n";
  for (double x : {1e-3, -1e-3, 1.5e-2})
    push_rows += fortio::format("(1P,8E12.4,2I4)", x, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, -1e-4, 1, 5) + "\n";
  std::string cathode_rows = fortio::format("(1P,8E12.4,2I4)", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, -1e-4, 1, -1) + "\n";
  for (int i = 1; i < 10; ++i)
    cathode_rows += fortio::format("(1P,8E12.4,2I4)", i == 8 ? 1.5e-2 : 1e-4 * i, 0.0, 0.0, 0.0, 0.0, 300.0,
                                   -2e-3 + 4e-4 * i, -1e-4, 1, -1) +
                    "\n";
  const std::string cathode_deck =
      "&NEWRUN\n  Head='map edge at the cathode'\n  RUN=1\n  Distribution='edge.ini'\n"
      "  Auto_Phase=F\n  Track_All=T\n  H_max=1e-4, H_min=1e-4\n  Max_step=1000\n"
      "  Q_Schottky=0.1, SRT_Q_Schottky=0.05\n/\n"
      "&OUTPUT\n  ZSTART=0.0, ZSTOP=2e-5, Zemit=2, Zphase=1\n  RefS=T, EmitS=T\n/\n"
      "&CHARGE\n  LSPCH=F\n/\n";
  // The six components on the corners of the same 2 cm wide box, Ez alone.
  std::string corners = "2 -0.01 0.01\n2 -0.01 0.01\n2 0 0.1\n", ez = corners;
  for (int n = 0; n < 4; ++n) {
    corners += "0 0\n";
    ez += "1 1\n";
  }
  struct Case {
    std::string deck, rows;
    int status = -1;  // the parallel runs' status, when not the serial run's
    std::vector<int> counts{3};
  };
  const Case cases[] = {
      {"&NEWRUN\n  Head='map edge'\n  RUN=1\n  Distribution='edge.ini'\n"
       "  Auto_Phase=F\n  Track_All=T\n  H_max=0.01\n  Max_step=1000\n/\n"
       "&OUTPUT\n  ZSTART=0.0, ZSTOP=0.2, Zemit=2, Zphase=1\n  RefS=T, EmitS=T\n/\n"
       "&CHARGE\n  LSPCH=F\n/\n" + cavity,
       push_rows, -1, {3, 4}},
      {cathode_deck + cavity, cathode_rows},
      {cathode_deck + "&CAVITY\n  LEFIELD=T\n  FILE_EFIELD(1)='3D_edge', NUE(1)=0.0, MAXE(1)=-10.0, C_POS(1)=0.0\n/\n",
       cathode_rows, 1},
  };
  auto count = [](const std::string& text) {
    int n = 0;
    for (std::size_t at = text.find("outside mesh of cavity number"); at != std::string::npos;
         at = text.find("outside mesh of cavity number", at + 1))
      ++n;
    return n;
  };
  for (std::size_t c = 0; c < std::size(cases); ++c) {
    const std::string name = "par_map_edge" + std::to_string(c);
    auto inputs = [&](const fs::path& dir) {
      e2e::write_file(dir / "edge.in", cases[c].deck);
      e2e::write_file(dir / "E3D_edge", map);
      e2e::write_file(dir / "edge.ini", cases[c].rows);
      for (const char* k : {"ex", "ey", "bx", "by", "bz"}) e2e::write_file(dir / (std::string("3D_edge.") + k), corners);
      e2e::write_file(dir / "3D_edge.ez", ez);
    };
    const fs::path ref = e2e::scratch_dir(name + "_serial");
    inputs(ref);
    const e2e::Result serial = e2e::run(VORIX_BIN, {"edge"}, ref);
    if (cases[c].status < 0) {
      ASSERT_NE(serial.status, 0) << serial.output;
    }
    ASSERT_GE(count(serial.output), 1) << serial.output;
    for (const Launcher& l : launchers()) {
      for (int np : cases[c].counts) {
        const fs::path dir = e2e::scratch_dir(name + "_" + l.name + "_" + std::to_string(np));
        inputs(dir);
        std::vector<std::string> args(l.command.begin() + 1, l.command.end());
        args.insert(args.end(), {"-n", std::to_string(np), l.program, "edge"});
        const e2e::Result r = e2e::run(l.command[0], args, dir, {}, 120);
        const std::string where = "case " + std::to_string(c) + ", " + l.name + " at " + std::to_string(np) + " processes";
        EXPECT_EQ(r.status, cases[c].status < 0 ? serial.status : cases[c].status) << where << "\n" << r.output;
        EXPECT_NE(r.output.find("working on"), std::string::npos) << where << "\n" << r.output;
        EXPECT_EQ(count(r.output), count(serial.output)) << where << "\n" << r.output;
      }
    }
  }
}

// Three passes of an error study ("LOOP") on a bunch thinned to about half
// its 600 particles ("N_RED"), with offsets of the bunch and of a
// quadrupole drawn anew in every pass from the seed in "NORRAN": the master
// alone reads and thins the bunch, so every process must continue from its
// generator for the next pass's element errors to be the master's.  The
// error table and the advanced seed are among the compared files.
void errors_inputs(const fs::path& dir) {
  e2e::write_file(dir / "errors.in",
                  "&NEWRUN\n  Head='error study'\n  RUN=1, NLOOP=3\n  Distribution='errors.ini'\n"
                  "  Auto_Phase=F\n  Track_All=T\n  H_max=0.05\n  N_RED=2\n/\n"
                  "&OUTPUT\n  ZSTART=0.0, ZSTOP=0.3, Zemit=3, Zphase=1\n  RefS=T, EmitS=T, PhaseS=T\n/\n"
                  "&ERROR\n  LOOP=T, LERROR=T, ERRORS=T, LOG_ERROR=T\n  ERR_XOFF=0.1, ERR_YOFF=0.1\n"
                  "  ERR_Q_XOFF(1)=5E-4, ERR_Q_YOFF(1)=5E-4\n  FOM(1)='hor offset', FOM(2)='ver offset'\n/\n"
                  "&CHARGE\n  LSPCH=F\n/\n"
                  "&QUADRUPOLE\n  LQUAD=T\n  Q_LENGTH(1)=0.1, Q_GRAD(1)=0.2, Q_POS(1)=0.15, Q_BORE(1)=0.01\n/\n");
  e2e::write_file(dir / "errors.ini", bunch_rows(600));
  e2e::write_file(dir / "NORRAN", "4711\n");
}

// A bunch of 600 through the first 0.1 m of a 1.3 GHz standing-wave cavity
// whose stored energy is only about 1 mJ ("E_STORED"), so that the energy
// every particle exchanges with it moves the amplitude of the ".Fields."
// table, with the widest particles lost on an aperture: the lost-and-found
// tallies of the ".LandF." rows ("LANDFS") sum every block's losses and
// beam-loading energies.
void beam_load_inputs(const fs::path& dir) {
  e2e::write_file(dir / "loaded.in",
                  "&NEWRUN\n  Head='beam loading'\n  RUN=1\n  Distribution='loaded.ini'\n"
                  "  Auto_Phase=F\n  Track_All=T\n  H_max=0.01\n  Max_step=1000\n  LANDFS=T\n/\n"
                  "&OUTPUT\n  ZSTART=0.0, ZSTOP=0.1, Zemit=4, Zphase=2\n  RefS=T, EmitS=T, PhaseS=T\n/\n"
                  "&CHARGE\n  LSPCH=F\n/\n"
                  "&APERTURE\n  LAPERT=T, FILE_APERTURE(1)='RAD', AP_R(1)=1.0, AP_Z1(1)=0.0, AP_Z2(1)=0.1\n/\n"
                  "&CAVITY\n  LEFIELD=T\n  FILE_EFIELD(1)='cav.dat', NUE(1)=1.3, MAXE(1)=10.0, PHI(1)=0.0, C_POS(1)=0.0\n"
                  "  E_STORED(1)=1E-5\n/\n");
  e2e::write_file(dir / "cav.dat", e2e::cosine_table(1.3, 9, 900));
  e2e::write_file(dir / "loaded.ini", bunch_rows(600));
}

// Emittances at the checkpoints' planes ("LOCAL_EMIT"): steps of about
// 1 mm, so that the 4 mm long bunch takes several steps to pass a plane and
// the checkpoint is reached only when the last particle of every block has;
// the widest are lost on an aperture, with their values at the plane taken
// from the step's start.  The bunch leaves out the particles that do not
// move forward, which would never reach a plane.
void local_emit_inputs(const fs::path& dir) {
  e2e::write_file(dir / "local.in",
                  "&NEWRUN\n  Head='local emittance'\n  RUN=1\n  Distribution='local.ini'\n"
                  "  Auto_Phase=F\n  Track_All=T\n  H_max=0.003\n  Max_step=1000\n  LOCAL_EMIT=T\n/\n"
                  "&OUTPUT\n  ZSTART=0.0, ZSTOP=0.1, Zemit=4, Zphase=2\n  RefS=T, EmitS=T, PhaseS=T\n/\n"
                  "&CHARGE\n  LSPCH=F\n/\n"
                  "&APERTURE\n  LAPERT=T, FILE_APERTURE(1)='RAD', AP_R(1)=1.0, AP_Z1(1)=0.0, AP_Z2(1)=0.1\n/\n");
  std::istringstream rows(bunch_rows(600));
  std::string row, forward;
  for (int i = 0; std::getline(rows, row); ++i)
    if (i == 0 || i % 97 != 0) forward += row + "\n";
  e2e::write_file(dir / "local.ini", forward);
}

// Ten electrons of 2 MeV/c, 1 cm long, 0.4 MeV/c wide, and elements that
// take a value of their own from the first particle of the walk to meet
// them: a dipole given by its bending radius alone, off the axis so that
// the reference does not set it before the bunch; a quadrupole given by its
// strength just beyond the last checkpoint, which only the bunch's head
// reaches; a plasma with a laser wavelength, whose wake slips from the
// first particle evaluated in the run.  Each deck holds one of them, so
// that none keeps the run on the whole bunch for another.
void first_particle_inputs(const fs::path& dir) {
  const std::string newrun = "  Auto_Phase=F\n  Track_All=T\n  H_max=0.01\n  Max_step=1000\n/\n";
  const std::string output = "&OUTPUT\n  ZSTART=0.0, ZSTOP=ZEND, Zemit=3, Zphase=1\n  RefS=T, EmitS=T, PhaseS=T\n/\n"
                             "&CHARGE\n  LSPCH=F\n/\n";
  auto deck = [&](const std::string& name, const std::string& zend, const std::string& element) {
    std::string out = output;
    out.replace(out.find("ZEND"), 4, zend);
    e2e::write_file(dir / (name + ".in"), "&NEWRUN\n  Head='" + name + " from its first particle'\n  RUN=1\n"
                                              "  Distribution='first.ini'\n" + newrun + out + element);
  };
  deck("dipole", "0.3",
       "&DIPOLE\n  LDIPOLE=T\n  D_Type(1)='horizontal'\n"
       "  D1(1)=(0.0001,0.05), D2(1)=(0.05,0.05), D3(1)=(0.0001,0.15), D4(1)=(0.05,0.15)\n"
       "  D_Gap(1,1)=0.02, D_Gap(2,1)=0.02, D_radius(1)=1.0\n/\n");
  deck("quad", "0.1", "&QUADRUPOLE\n  LQUAD=T\n  Q_LENGTH(1)=0.02, Q_K(1)=5.0, Q_POS(1)=0.115, Q_BORE(1)=0.001\n/\n");
  deck("plasma", "0.1",
       "&CAVITY\n  LEFIELD=T\n  FILE_EFIELD(1)='plasma.dat', C_POS(1)=0.05, PHI(1)=180.0, NUE(1)=1.0,\n"
       "  P_N=1e17, E_A0=1.0, E_SIGZ=1e-5, E_SIG=5e-3, E_ZR=1000.0, E_Z0=0.05, E_LAM=8e-7\n/\n");
  e2e::write_file(dir / "plasma.dat", "0.0 1.0\n0.001 1.0\n");
  std::string rows = fortio::format("(1P,8E12.4,2I4)", 0.0, 0.0, 0.0, 0.0, 0.0, 2.0e6, 0.0, -5.0e-4, 1, 5) + "\n";
  for (int i = 1; i < 10; ++i) {
    const double a = std::fmod(i * 0.6180339887, 1.0) * 2 - 1, b = std::fmod(i * 0.4142135624, 1.0) * 2 - 1;
    const double c = std::fmod(i * 0.7320508076, 1.0) * 2 - 1;
    rows += fortio::format("(1P,8E12.4,2I4)", 1e-3 * a, 1e-3 * b, 1e-2 * c, 2.5e4 * b, -2.5e4 * a, 2e5 * c, 0.0,
                           -5.0e-4, 1, 5) +
            "\n";
  }
  e2e::write_file(dir / "first.ini", rows);
}

// The processes wait on the whole bunch until the element has met its first
// particle, so that all take the serial run's particle, and divide after it.
TEST(VorixParallel, ElementsSetByTheirFirstParticleWriteTheSerialFiles) {
  expect_serial_files("par_first", std::vector<std::string>{"dipole", "quad", "plasma"}, first_particle_inputs, {2, 3});
}

// Decks whose reading or run state the processes must share.
struct SharedStateCase {
  const char* deck;
  void (*inputs)(const fs::path&);
  void (*output)(const std::string&, int) = nullptr;  // checks of each parallel run's screen output
};

TEST(VorixParallel, SharedReadingAndRunStateWriteTheSerialFiles) {
  const SharedStateCase cases[] = {{"errors", errors_inputs},
                                   {"loaded", beam_load_inputs},
                                   {"local", local_emit_inputs},
                                   {"emit", emission_inputs, emission_output}};
  for (const SharedStateCase& c : cases) {
    SCOPED_TRACE(c.deck);
    expect_serial_files(std::string("par_") + c.deck, c.deck, c.inputs, {1, 2, 3, 4}, c.output);
  }
}


// A particle file that every process counts before the master reads it, and
// whose counting meets a fault: an unformatted file that ends inside its last
// record, a text line longer than a line may be.  The run stops with status 1
// and prints the fault once, as the serial run does.
TEST(VorixParallel, ParticleFileFaultMetWhileCountingIsReportedOnce) {
  std::string record(80, '\0');
  const std::int32_t length = 72;
  std::memcpy(&record[0], &length, 4);
  std::memcpy(&record[76], &length, 4);
  const struct {
    const char* name;
    std::string rows;
    const char* message;
  } cases[] = {{"truncated", record + record + record.substr(0, 50), "the file ends inside the record"},
               {"long line", " 0 0 0 0 0 2E6 0 -1E-4 1 5\n" + std::string(std::size_t{1} << 21, ' ') + "0\n",
                "the line is longer than"}};
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto inputs = [&](const fs::path& dir) {
      e2e::write_file(dir / "broken.in",
                      "&NEWRUN\n  RUN=1\n  Distribution='broken.ini'\n  Auto_Phase=F\n/\n"
                      "&OUTPUT\n  ZSTOP=0.1\n/\n&CHARGE\n  LSPCH=F\n/\n");
      e2e::write_file(dir / "broken.ini", c.rows);
    };
    const fs::path ref = e2e::scratch_dir("par_broken_serial");
    inputs(ref);
    const e2e::Result serial = e2e::run(VORIX_BIN, {"broken"}, ref);
    ASSERT_EQ(serial.status, 1) << serial.output;
    ASSERT_EQ(count(serial.output, c.message), 1) << serial.output;
    for (const Launcher& l : launchers()) {
      const fs::path dir = e2e::scratch_dir("par_broken_" + l.name);
      inputs(dir);
      std::vector<std::string> args(l.command.begin() + 1, l.command.end());
      args.insert(args.end(), {"-n", "3", l.program, "broken"});
      const e2e::Result r = e2e::run(l.command[0], args, dir, {}, 120);
      EXPECT_EQ(r.status, 1) << l.name << "\n" << r.output;
      EXPECT_EQ(count(r.output, c.message), 1) << l.name << "\n" << r.output;
      EXPECT_EQ(count(r.output, "Program stops"), 1) << l.name << "\n" << r.output;
    }
  }
}

}  // namespace
