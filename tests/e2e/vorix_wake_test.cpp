// A bunch kicked by a monopole wake, run by the real vorix program: 20000
// electrons of 1 nC at the quantiles of a Gaussian of 1 mm at beta*gamma 100
// pass a capacitance of 1 pF at 0.5 m.  The wake potential is the charge
// ahead over C: the head keeps its energy, the tail loses |Q|/C = 1000 V.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fortio/unformatted.h"
#include "beam_tables.h"
#include "particle_records.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

using e2e::m_e;
using e2e::normal_quantile;
using e2e::Particle;

constexpr int n_part = 20000;
constexpr double bg = 100;

// z of particle i (0-based) relative to the bunch centre [m].
double z_of(int i) { return 1e-3 * normal_quantile((i + 0.5) / n_part); }

void write_bunch(const fs::path& p, double x0 = 0) {
  fortio::UnformattedWriter w;
  ASSERT_TRUE(w.open(p.string()));
  // The reference particle at the centre, the others relative to it.
  w.write(x0, 0.0, 0.0, 0.0, 0.0, bg * m_e, 0.0, -1.0 / n_part, 1, 5);
  for (int i = 0; i < n_part - 1; ++i) {
    const int k = i < n_part / 2 ? i : i + 1;  // the centre's slot is the reference's
    // An offset bunch gets a small spread around x0 (its rms size is taken).
    const double x = x0 == 0 ? 0.0 : x0 + (i % 2 ? 1e-6 : -1e-6);
    w.write(x, 0.0, k == n_part / 2 ? 0.0 : z_of(k), 0.0, 0.0, 0.0, 0.0, -1.0 / n_part, 1, 5);
  }
}

std::string deck(const std::string& type = "Monopole_Method_F") {
  return "&NEWRUN\n  Head='monopole wake'\n  RUN=1\n  Distribution='wake.ini'\n  Auto_Phase=F\n"
         "  Track_All=T\n  H_max=0.01\n  Max_step=100000\n/\n"
         "&OUTPUT\n  ZSTART=0.0, ZSTOP=0.6, Zemit=6, Zphase=1\n  PhaseS=T, Binary=T\n/\n"
         "&CHARGE\n  LSPCH=F\n/\n"
         "&WAKE\n  LWAKE=T\n  WK_TYPE(1)='" + type + "', WK_FILENAME(1)='c.wak', WK_Z(1)=0.5\n"
         "  WK_N_BIN(1)=100, WK_SUB(1)=1, WK_IP_METHOD(1)=2, WK_SMOOTH(1)=0.5\n"
         "  WK_SCREEN(1)=T, WK_TESTFILE(1)='wake.test'\n/\n";
}

void write_case(const fs::path& dir) {
  e2e::write_file(dir / "wake.in", deck());
  e2e::write_file(dir / "c.wak", "0 0\n0 0\n1e-12 0\n");
  write_bunch(dir / "wake.ini");
}

struct Abs {
  double z, pz;
};
std::vector<Abs> absolute(const std::vector<Particle>& rows) {
  std::vector<Abs> a;
  for (const Particle& r : rows) a.push_back({r.z + rows[0].z, (r.pz + rows[0].pz) / m_e});
  a[0] = {rows[0].z, rows[0].pz / m_e};
  return a;
}

TEST(VorixWake, CapacitanceTakesTheChargeAheadFromEveryParticle) {
  const fs::path dir = e2e::scratch_dir("wake_capacitance");
  write_case(dir);
  const e2e::Result r = e2e::run(VORIX_BIN, {"wake"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(" WAKE:"), std::string::npos) << r.output;
  const fs::path snap = dir / "wake.0050.001";
  ASSERT_TRUE(fs::exists(snap)) << r.output;
  const std::vector<Abs> s = absolute(e2e::read_records(snap));
  ASSERT_EQ(s.size(), static_cast<std::size_t>(n_part));

  double mean = 0;
  const Abs* head = &s[0];
  const Abs* tail = &s[0];
  for (const Abs& p : s) {
    mean += p.pz - bg;
    if (p.z > head->z) head = &p;
    if (p.z < tail->z) tail = &p;
  }
  mean /= n_part;
  const double full = -1000.0 / m_e;  // |Q| / C in beta*gamma
  EXPECT_NEAR(mean, full / 2, 9.7847e-4 * 1e-3);
  EXPECT_NEAR(tail->pz - bg, full, 1.957e-3 * 2e-3);
  EXPECT_NEAR(head->pz - bg, 0.0, 1.957e-3 * 2e-2);

  // The test file: one row per grid point from the one below the first
  // particle to the one above the last, in the wake's frame (here both lie
  // on grid points, up to rounding, and the rows hold eight digits).
  std::istringstream t(e2e::read_file(dir / "wake.test"));
  std::vector<double> zg;
  std::string line;
  while (std::getline(t, line)) {
    EXPECT_EQ(line.size(), 47u) << line;
    zg.push_back(std::stod(line.substr(0, 15)));
  }
  ASSERT_GE(zg.size(), 3u);
  const double z_first = tail->z - 0.5, z_last = head->z - 0.5;
  const double dz = zg[1] - zg[0];
  EXPECT_LE(zg.front(), z_first + 1e-9);
  EXPECT_GT(zg.front() + dz, z_first - 1e-9);
  EXPECT_GE(zg.back(), z_last - 1e-9);
  EXPECT_LT(zg.back() - dz, z_last + 1e-9);
}

// The same bunch through another wake: the momenta of the snapshot after it
// (px and pz in beta*gamma, in the laboratory frame).
std::vector<Particle> run_wake(const std::string& name, const std::string& type, const std::string& table,
                               double x0) {
  const fs::path dir = e2e::scratch_dir(name);
  e2e::write_file(dir / "wake.in", deck(type));
  e2e::write_file(dir / "c.wak", table);
  write_bunch(dir / "wake.ini", x0);
  const e2e::Result r = e2e::run(VORIX_BIN, {"wake"}, dir);
  EXPECT_EQ(r.status, 0) << r.output;
  return e2e::read_records(dir / "wake.0050.001");
}

// A Taylor wake of one code-0 component is the monopole wake of the full
// model (the two take the speed of light apart by 1.06e-7).
TEST(VorixWake, TaylorCodeZeroIsTheMonopoleWake) {
  const std::string table = "2 0\n30 0\n1e-12 0\n0 1e12\n0.01 3e12\n";
  const std::vector<Particle> m = run_wake("wake_mono", "Monopole_Method_F", table, 0);
  std::string comp = table;
  comp.replace(comp.find("1e-12 0"), 7, "1e-12 0 0");
  const std::vector<Particle> t = run_wake("wake_taylor", "Taylor_Method_F", "1 0\n" + comp, 0);
  ASSERT_EQ(m.size(), t.size());
  ASSERT_EQ(m.size(), static_cast<std::size_t>(n_part));
  for (std::size_t k = 1; k < m.size(); ++k) {
    const double dm = m[k].pz + m[0].pz - bg * m_e, dt = t[k].pz + t[0].pz - bg * m_e;
    ASSERT_NEAR(dt, dm, 3e-7 * std::abs(dm) + 1e-6) << k;
  }
}

// A dipole wake W'(s) = W' s on a bunch offset by 1 mm: the mean horizontal
// kick is x0 W' |Q| sigma / sqrt(pi) = 564.19 eV for the electrons.
TEST(VorixWake, DipoleWakeKicksAnOffsetBunch) {
  const std::vector<Particle> d = run_wake("wake_dipole", "Dipole_Method_P", "2 0\n0 0\n1.0 1e18\n", 1e-3);
  ASSERT_EQ(d.size(), static_cast<std::size_t>(n_part));
  // Transverse momenta are stored whole for every particle.
  double mean = 0;
  for (const Particle& p : d) mean += p.px;
  mean /= n_part;
  const double expect = 1e-3 * 1e18 * 1e-9 * 1e-3 / std::sqrt(M_PI);  // [eV/c]
  EXPECT_NEAR(mean, expect, expect * 5e-3);
}

#ifdef VORIX_MPI_BIN
TEST(VorixWake, TwoProcessesWriteTheSerialSnapshot) {
  const fs::path serial = e2e::scratch_dir("wake_serial");
  write_case(serial);
  ASSERT_EQ(e2e::run(VORIX_BIN, {"wake"}, serial).status, 0);
  const fs::path dir = e2e::scratch_dir("wake_mpich");
  write_case(dir);
  const e2e::Result r = e2e::run(MPIRUN_MPICH, {"-n", "2", VORIX_MPI_BIN, "wake"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(e2e::read_file(dir / "wake.0050.001"), e2e::read_file(serial / "wake.0050.001"));
  EXPECT_EQ(e2e::read_file(dir / "wake.test"), e2e::read_file(serial / "wake.test"));
}
#endif

}  // namespace
