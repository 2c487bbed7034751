// The emittance tables of a whole run: a bunch of electrons of one energy
// drifting through free space.  At a common time t every particle has moved
// by c t p/(gamma m), the same linear map for all of them, so the
// normalised emittance stays what it was, the rms size follows from the
// initial moments, and the energy has no spread.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fortio/unformatted.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

constexpr double c_light = 0.299792458;  // [m/ns]
constexpr double m_e = 511003.0;         // electron rest energy of the program [eV]
constexpr double p0 = 3.0e6;             // momentum of every electron [eV/c]

struct Electron {
  double x, y, z, px, py, pz;  // m, eV/c
};

// Twelve electrons of momentum p0 in directions within 10 mrad of the axis,
// spread over 1 mm; x and px correlated, y and py not.
std::vector<Electron> bunch() {
  std::vector<Electron> e;
  for (int i = 0; i < 12; ++i) {
    const double a = 0.9 * i + 0.3, b = 1.7 * i + 0.1;
    const double x = 1e-3 * std::cos(a), y = 1e-3 * std::sin(b);
    const double px = p0 * (4e-3 * std::sin(a) + 3e-3 * x / 1e-3), py = p0 * 5e-3 * std::cos(b);
    const double pz = std::sqrt(p0 * p0 - px * px - py * py);
    e.push_back({x, y, 2e-4 * std::sin(a + b), px, py, pz});
  }
  return e;
}

void write_particles(const fs::path& p, const std::vector<Electron>& e) {
  fortio::UnformattedWriter w;
  ASSERT_TRUE(w.open(p.string()));
  for (std::size_t i = 0; i < e.size(); ++i) {
    const double dz = i == 0 ? 0 : e[0].z, dpz = i == 0 ? 0 : e[0].pz;
    w.write(e[i].x, e[i].y, e[i].z - dz, e[i].px, e[i].py, e[i].pz - dpz, 0.0, -1e-4, 1, 5);
  }
}

std::vector<std::vector<double>> rows(const fs::path& p) {
  std::vector<std::vector<double>> out;
  std::istringstream in(e2e::read_file(p));
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(line.size(), 84u) << line;  // seven columns of twelve
    std::vector<double> r;
    for (std::size_t c = 0; c + 12 <= line.size(); c += 12) r.push_back(std::stod(line.substr(c, 12)));
    out.push_back(r);
  }
  return out;
}

// Centred second moments of the bunch drifted to time t [ns].
struct Moments {
  double zmean, sx, sy, eps_x, eps_y;
};
Moments drifted(const std::vector<Electron>& e, double t) {
  const double gm = std::sqrt(m_e * m_e + p0 * p0);  // gamma m [eV]
  const double n = static_cast<double>(e.size());
  double sx = 0, sy = 0, sz = 0, spx = 0, spy = 0, sxx = 0, syy = 0, spxpx = 0, spypy = 0, sxpx = 0, sypy = 0;
  for (const Electron& p : e) {
    const double x = p.x + c_light * t * p.px / gm, y = p.y + c_light * t * p.py / gm;
    const double bx = p.px / m_e, by = p.py / m_e;
    sx += x;
    sy += y;
    sz += p.z + c_light * t * p.pz / gm;
    spx += bx;
    spy += by;
    sxx += x * x;
    syy += y * y;
    spxpx += bx * bx;
    spypy += by * by;
    sxpx += x * bx;
    sypy += y * by;
  }
  const double mx = sx / n, my = sy / n, mpx = spx / n, mpy = spy / n;
  const double vx = sxx / n - mx * mx, vy = syy / n - my * my;
  const double cx = sxpx / n - mx * mpx, cy = sypy / n - my * mpy;
  return {sz / n, std::sqrt(vx), std::sqrt(vy), 1e6 * std::sqrt(vx * (spxpx / n - mpx * mpx) - cx * cx),
          1e6 * std::sqrt(vy * (spypy / n - mpy * mpy) - cy * cy)};
}

TEST(VorixEmittanceTables, DriftKeepsTheEmittanceAndSpreadsTheBunchAsTheMomentsSay) {
  const fs::path dir = e2e::scratch_dir("emittance_drift");
  const std::vector<Electron> e = bunch();
  write_particles(dir / "drift.ini", e);
  e2e::write_file(dir / "drift.in",
                  "&NEWRUN\n  Head='drift of twelve electrons of one energy'\n  RUN=3\n"
                  "  Distribution='drift.ini'\n  Auto_Phase=F\n  Track_All=T\n  H_max=0.002\n"
                  "  Max_step=100000\n/\n"
                  "&OUTPUT\n  ZSTART=0.0, ZSTOP=1.0, Zemit=4\n  EmitS=T\n/\n"
                  "&CHARGE\n  LSPCH=F\n/\n");
  const e2e::Result r = e2e::run(VORIX_BIN, {"drift"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;

  const auto x = rows(dir / "drift.Xemit.003"), y = rows(dir / "drift.Yemit.003"), z = rows(dir / "drift.Zemit.003");
  ASSERT_GE(x.size(), 4u);
  ASSERT_EQ(y.size(), x.size());
  ASSERT_EQ(z.size(), x.size());
  const double gm1 = std::sqrt(1 + (p0 / m_e) * (p0 / m_e)) - 1;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Columns 1 and 2 are printed to four digits: the moments are formed at
    // the printed time, to a relative 1e-4.
    const double t = x[i][1];
    const Moments m = drifted(e, t);
    EXPECT_NEAR(x[i][0], m.zmean, 1e-4 * std::max(m.zmean, 1e-2)) << "row " << i;
    EXPECT_NEAR(x[i][3], 1e3 * m.sx, 2e-4 * 1e3 * m.sx) << "row " << i;
    EXPECT_NEAR(y[i][3], 1e3 * m.sy, 2e-4 * 1e3 * m.sy) << "row " << i;
    EXPECT_NEAR(x[i][5], m.eps_x, 1e-4 * m.eps_x) << "row " << i;
    EXPECT_NEAR(y[i][5], m.eps_y, 1e-4 * m.eps_y) << "row " << i;
    EXPECT_NEAR(z[i][2], 1e-6 * gm1 * m_e, 1e-4 * 1e-6 * gm1 * m_e) << "row " << i;  // MeV
    EXPECT_NEAR(z[i][4], 0, 1e-6) << "row " << i;                                     // keV
    EXPECT_NEAR(z[i][5], 0, 1e-6) << "row " << i;                                     // keV mm
  }
  // The bunch reached the end of the line, where the size has grown.
  EXPECT_NEAR(x.back()[0], 1.0, 1e-4);
  EXPECT_GT(x.back()[3], 1.5 * x.front()[3]);
}

}  // namespace

// A deck that asks for space charge tracks the bunch with its own field on
// each grid and through each transition, to its tables.
TEST(VorixEmittanceTables, SpaceChargeRunsOnEveryGrid) {
  struct Case {
    const char* name;
    const char* charge;
  };
  const Case cases[] = {
      {"emittance_spch", "  LSPCH=T\n"},
      {"emittance_spch_mg", "  LSPCH=T, LSPCH3DMG=T\n"},
      {"emittance_spch_trans", "  LSPCH=T, L2D_3D=T, Z_TRANS=0.5\n"},
      {"emittance_spch_trans_mg", "  LSPCH=T, L2D_3DMG=T, Z_TRANS=0.5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = e2e::scratch_dir(c.name);
    write_particles(dir / "drift.ini", bunch());
    e2e::write_file(dir / "drift.in",
                    "&NEWRUN\n  Head='drift with space charge'\n  RUN=3\n"
                    "  Distribution='drift.ini'\n  Auto_Phase=F\n  Track_All=T\n  H_max=0.002\n/\n"
                    "&OUTPUT\n  ZSTART=0.0, ZSTOP=1.0, Zemit=4\n  EmitS=T\n/\n"
                    "&CHARGE\n" + std::string(c.charge) + "/\n");
    const e2e::Result r = e2e::run(VORIX_BIN, {"drift"}, dir);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(rows(dir / "drift.Xemit.003").size(), 5u);
  }
}

namespace {

// The numbers of every row of a table, with the width of the rows.
std::vector<std::vector<double>> table(const fs::path& p, std::size_t width) {
  std::vector<std::vector<double>> out;
  std::istringstream in(e2e::read_file(p));
  for (std::string line; std::getline(in, line);) {
    std::vector<double> r;
    for (std::size_t c = 0; c + width <= line.size(); c += width) r.push_back(std::stod(line.substr(c, width)));
    out.push_back(r);
  }
  return out;
}

// Every further table of the emittance monitor on a drift of a bunch whose
// particles share one pz: the trace-space, core and sub-ensemble emittances
// in x are then the normalised emittance of ".Xemit.", and the first sigma
// entry the square of its rms size.
TEST(VorixEmittanceTables, EveryFurtherTableHasItsRowsAndAgreesWithTheEmittance) {
  const fs::path dir = e2e::scratch_dir("emittance_all_tables");
  std::vector<Electron> e = bunch();
  for (Electron& p : e) p.pz = p0;
  write_particles(dir / "drift.ini", e);
  e2e::write_file(dir / "drift.in",
                  "&NEWRUN\n  Head='every emittance table'\n  RUN=3\n"
                  "  Distribution='drift.ini'\n  Auto_Phase=F\n  Track_All=T\n  H_max=0.002\n"
                  "  Max_step=100000\n/\n"
                  "&OUTPUT\n  ZSTART=0.0, ZSTOP=0.5, Zemit=3\n  EmitS=T\n  LSUB_COR=T\n  LARMORS=T\n"
                  "  SIGMAS=T\n  TR_EMITS=T\n  C_EMITS=T\n  SUB_EMITS=T\n  DENSITYS=T\n  S_RAD=0.01\n/\n"
                  "&CHARGE\n  LSPCH=F\n/\n");
  const e2e::Result r = e2e::run(VORIX_BIN, {"drift"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;

  const auto x = table(dir / "drift.Xemit.003", 12);
  ASSERT_GE(x.size(), 3u);
  struct Table {
    const char* name;
    std::size_t width, columns;
  };
  const Table tables[] = {{"drift.Xemit2.003", 12, 7}, {"drift.Yemit2.003", 12, 7}, {"drift.Zemit2.003", 12, 7},
                          {"drift.Larmor.003", 12, 4}, {"drift.Sigma.003", 17, 23},  {"drift.TRemit.003", 12, 5},
                          {"drift.Cemit.003", 12, 13}, {"drift.Sub_emit.003", 12, 8}};
  for (const Table& t : tables) {
    SCOPED_TRACE(t.name);
    const auto rows = table(dir / t.name, t.width);
    ASSERT_EQ(rows.size(), x.size());
    for (const auto& row : rows) EXPECT_EQ(row.size(), t.columns);
  }
  const auto tr = table(dir / "drift.TRemit.003", 12), ce = table(dir / "drift.Cemit.003", 12);
  const auto sub = table(dir / "drift.Sub_emit.003", 12), sig = table(dir / "drift.Sigma.003", 17);
  for (std::size_t i = 0; i < x.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const double eps = x[i][5];  // printed to five digits
    EXPECT_NEAR(tr[i][2], eps, 1e-4 * eps);
    EXPECT_NEAR(ce[i][1], eps, 1e-4 * eps);
    EXPECT_NEAR(sub[i][4], eps, 1e-4 * eps);
    const double sx = x[i][3] / 1000;
    EXPECT_NEAR(sig[i][2], sx * sx, 2e-4 * sx * sx);
  }
  // The density table has a row per time step, more than the checkpoints.
  const auto dens = table(dir / "drift.Density.003", 12);
  EXPECT_GT(dens.size(), x.size());
  for (const auto& row : dens) EXPECT_EQ(row.size(), 12u);
  // The screen summary prints the trace-space and reduced emittances.
  EXPECT_NE(r.output.find("trace space emittance         eps x ="), std::string::npos);
  EXPECT_NE(r.output.find("Reduced emittances:"), std::string::npos);
}

TEST(VorixEmittanceTables, DensitySpheresWithoutRadiusStopAtTheDeck) {
  const fs::path dir = e2e::scratch_dir("emittance_density_radius");
  write_particles(dir / "drift.ini", bunch());
  e2e::write_file(dir / "drift.in",
                  "&NEWRUN\n  RUN=3\n  Distribution='drift.ini'\n  Auto_Phase=F\n/\n"
                  "&OUTPUT\n  ZSTART=0.0, ZSTOP=0.5\n  DENSITYS=T\n  S_RAD=0\n/\n");
  const e2e::Result r = e2e::run(VORIX_BIN, {"drift"}, dir);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Error: S_RAD =    0.000     must be positive for the density monitor (DENSITYS)\n"),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(dir / "drift.Density.003"));
}

}  // namespace
