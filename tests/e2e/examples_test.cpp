// The examples under examples/, run as a user runs them: every figure their
// READMEs state is met within its stated tolerance, and the figures that
// physics fixes in closed form agree with it.
// GCC 12 at -O1 with the sanitizers reports the states that the inlined
// library regex compiler moves into its automaton as maybe uninitialised: a
// known false positive of the library code, which constructs every state.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kalindor_builds.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

constexpr double pi = 3.141592653589793;
constexpr double c_light = 0.299792458;  // m/ns
constexpr double mec2 = 510998.95;       // eV

// A figure of a README: "| `key` | what | value | tolerance |", the
// tolerance in percent.
struct Figure {
  std::string key, what;
  double value = 0, tolerance = 0;
};

std::vector<Figure> readme_figures(const fs::path& readme) {
  std::vector<Figure> f;
  std::istringstream in(e2e::read_file(readme));
  const std::regex row(R"(^\| `([^`]+)` \| ([^|]+) \| ([-+0-9.eE]+) \| ([0-9.]+) % \|\s*$)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row))
      f.push_back({m[1], m[2], std::stod(m[3]), std::stod(m[4]) / 100});
  }
  return f;
}

void expect_figure(const Figure& f, double got) {
  EXPECT_NEAR(got, f.value, f.tolerance * std::abs(f.value)) << f.key << ": " << f.what;
}

// Copies an example's files into a fresh folder.
fs::path example_copy(const std::string& name) {
  const fs::path dir = e2e::scratch_dir("example_" + name);
  for (const auto& e : fs::directory_iterator(fs::path(EXAMPLES_DIR) / name))
    fs::copy_file(e.path(), dir / e.path().filename());
  return dir;
}

std::vector<std::vector<double>> numbers(const fs::path& file) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(e2e::read_file(file));
  for (std::string line; std::getline(in, line);) {
    std::istringstream l(line);
    std::vector<double> r;
    for (double v; l >> v;) r.push_back(v);
    if (!r.empty()) rows.push_back(r);
  }
  return rows;
}

// The number after the first occurrence of label in text.
double number_after(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

// ------------------------------------------------------------------ the gun
// The model the example's field table was made from (make_inputs.py): the
// pi-mode standing wave of a 1.6-cell gun at 1.3 GHz.
constexpr double f_rf = 1.3;                       // GHz
constexpr double cell = c_light / f_rf / 2;         // m
constexpr double z_iris = 0.6 * cell, z_exit = z_iris + cell;
constexpr double e_peak = 60e6;                     // V/m ("MAXE")

double gun_field(double z) {
  if (z < 0 || z > z_exit) return 0;
  if (z <= z_iris) return std::cos(0.5 * pi * z / z_iris);
  return -std::sin(pi * (z - z_iris) / cell);
}

// Kinetic energy [MeV] at the gun's exit of an electron leaving the cathode
// at rest (momentum p0) at RF phase phi: the on-axis motion
// dp/dt = e E(z) cos(w t + phi), integrated by fourth-order Runge-Kutta.
double gun_gain(double phi, double p0) {
  const double w = 2 * pi * f_rf;
  double z = 0, p = p0 / mec2, t = 0;  // p in units of m c, t in ns
  const double dt = 1e-4;
  auto rhs = [&](double zz, double pp, double tt, double& dz, double& dp) {
    dz = pp / std::sqrt(1 + pp * pp) * c_light;
    dp = e_peak * gun_field(zz) * std::cos(w * tt + phi) * c_light / mec2;
  };
  while (z < z_exit + 0.01 && t < 5) {
    double z1, p1, z2, p2, z3, p3, z4, p4;
    rhs(z, p, t, z1, p1);
    rhs(z + 0.5 * dt * z1, p + 0.5 * dt * p1, t + 0.5 * dt, z2, p2);
    rhs(z + 0.5 * dt * z2, p + 0.5 * dt * p2, t + 0.5 * dt, z3, p3);
    rhs(z + dt * z3, p + dt * p3, t + dt, z4, p4);
    z += dt * (z1 + 2 * z2 + 2 * z3 + z4) / 6;
    p += dt * (p1 + 2 * p2 + 2 * p3 + p4) / 6;
    t += dt;
    if (p < 0) return -1;  // pushed back onto the cathode
  }
  return (std::sqrt(1 + p * p) - 1) * mec2 * 1e-6;
}

// The largest gain over the phase: a scan in 2 degree steps, refined in
// steps of 0.05 degree around the best.
double best_gun_gain(double p0) {
  double best = -1, at = 0;
  for (int i = 0; i < 180; ++i)
    if (const double g = gun_gain(2 * i * pi / 180, p0); g > best) best = g, at = 2 * i;
  for (int i = -40; i <= 40; ++i) best = std::max(best, gun_gain((at + 0.05 * i) * pi / 180, p0));
  return best;
}

// The solenoid of the example: a current sheet of 0.2 m and 50 mm radius,
// its table spanning 0.3 m either side of its centre at S_POS, peak MAXB.
double solenoid_field(double z) {
  constexpr double length = 0.2, radius = 0.05, s_pos = 0.33, b_peak = 0.20;
  auto shape = [&](double u) {
    const double u1 = u + 0.5 * length, u2 = u - 0.5 * length;
    return 0.5 * (u1 / std::hypot(u1, radius) - u2 / std::hypot(u2, radius));
  };
  const double u = z - s_pos;
  return std::abs(u) <= 0.3 ? b_peak * shape(u) / shape(0) : 0;
}

TEST(Examples, GunMeetsItsReadmeAndItsPhysics) {
  // Under the sanitizers the gun runs for many minutes: the release suite
  // runs it, the sanitizer run its unit tests and the smaller cases.
  if (const char* s = std::getenv("E2E_TIMEOUT_SCALE"); s != nullptr && std::atoi(s) > 1)
    GTEST_SKIP() << "the gun example runs in the release suite";
  const fs::path dir = example_copy("gun");
  const e2e::Result r = e2e::run(VORIX_BIN, {"gun"}, dir, {}, 280);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;

  const std::string gain_line = "Cavity number   Energy gain [MeV]  at  Phase [deg]\n";
  const double gain = number_after(r.output, gain_line + "           1");
  const std::vector<Figure> figures = readme_figures(fs::path(EXAMPLES_DIR) / "gun" / "README.md");
  ASSERT_EQ(figures.size(), 7u);
  for (const Figure& f : figures) {
    if (f.key == "gain") {
      expect_figure(f, gain);
      continue;
    }
    const auto colon = f.key.find(':');
    ASSERT_NE(colon, std::string::npos) << f.key;
    const auto rows = numbers(dir / f.key.substr(0, colon));
    ASSERT_FALSE(rows.empty()) << f.key;
    const std::size_t col = std::stoul(f.key.substr(colon + 1));
    ASSERT_GE(rows.back().size(), col) << f.key;
    EXPECT_NEAR(rows.back()[0], 1.5, 1e-6) << f.key << ": the last row is at ZSTOP";
    expect_figure(f, rows.back()[col - 1]);
  }

  // The reference particle's gain is the on-axis motion's in the field
  // (the table is smoothed: 0.3 %).
  const double p0 = std::sqrt(2 * mec2 * 0.55 / 3) * std::sqrt(2 / pi);
  EXPECT_NEAR(gain, best_gun_gain(p0), 0.003 * gain);
  // At the cathode the emittance is the thermal one, sigma_x sigma_px / (m c).
  const double thermal = 0.5 * std::sqrt(2 * 0.55 / (3 * mec2)) * 1e3;  // mm mrad
  EXPECT_NEAR(number_after(r.output, "transverse beam emittance     eps x ="), thermal, 0.02 * thermal);
  // The Larmor angle of the reference particle is -integral e Bz / (2 p) dz
  // along its path (an electron), from its own momentum in gun.ref.001.
  const auto ref = numbers(dir / "gun.ref.001");
  ASSERT_GT(ref.size(), 100u);
  double larmor = 0;
  for (std::size_t i = 1; i < ref.size(); ++i) {
    const double z = 0.5 * (ref[i][0] + ref[i - 1][0]), p = 0.5 * (ref[i][2] + ref[i - 1][2]) * 1e6;
    larmor -= solenoid_field(z) * c_light * 1e9 / (2 * p) * (ref[i][0] - ref[i - 1][0]);
  }
  EXPECT_NEAR(ref.back()[4], larmor, 0.005 * std::abs(larmor));
  // Every particle is emitted and reaches the end.
  EXPECT_NE(r.output.find("     particles at the cathode               =          0\n"), std::string::npos);
  EXPECT_NEAR(number_after(r.output.substr(r.output.rfind("Particles taken into account")), "total charge                      Q ="),
              -0.1, 1e-4);
}

// -------------------------------------------------------------- the chicane
struct MonitorBunch {
  double ct = 0, p_ref = 0;
  // relative to particle 1: ahead [m], x [m], x' , delta; particle 1 first
  std::vector<double> s, x, xp, delta;
};

// An fmt2 monitor file: reference line, particle 1 absolute, the others
// relative in particle 1's frame.
MonitorBunch read_fmt2(const fs::path& file) {
  const auto rows = numbers(file);
  MonitorBunch b;
  if (rows.size() < 3) return b;
  b.ct = rows[0][0];
  b.p_ref = std::sqrt(rows[1][3] * rows[1][3] + rows[1][4] * rows[1][4] + rows[1][5] * rows[1][5]);
  b.s.push_back(0), b.x.push_back(0), b.xp.push_back(0), b.delta.push_back(0);
  for (std::size_t i = 2; i < rows.size(); ++i) {
    const auto& r = rows[i];
    b.s.push_back(r[0]);
    b.x.push_back(r[1]);
    b.xp.push_back(r[4] / (b.p_ref + r[3]));
    b.delta.push_back(r[3] / b.p_ref);
  }
  return b;
}

double mean(const std::vector<double>& v) {
  double s = 0;
  for (double a : v) s += a;
  return s / static_cast<double>(v.size());
}

double rms(const std::vector<double>& v) {
  const double m = mean(v);
  double s = 0;
  for (double a : v) s += (a - m) * (a - m);
  return std::sqrt(s / static_cast<double>(v.size()));
}

double emittance_n(const MonitorBunch& b) {
  const double mx = mean(b.x), mp = mean(b.xp);
  double xx = 0, pp = 0, xp = 0;
  for (std::size_t i = 0; i < b.x.size(); ++i) {
    xx += (b.x[i] - mx) * (b.x[i] - mx);
    pp += (b.xp[i] - mp) * (b.xp[i] - mp);
    xp += (b.x[i] - mx) * (b.xp[i] - mp);
  }
  const double n = static_cast<double>(b.x.size());
  return std::sqrt(xx * pp - xp * xp) / n * (b.p_ref / mec2) * 1e6;  // mm mrad
}

TEST(Examples, ChicaneMeetsItsReadmeAndItsPhysics) {
  const fs::path dir = example_copy("chicane");
  const e2e::Result r = e2e::run_kalindor_serial(dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const MonitorBunch start = read_fmt2(dir / "start.dat");
  const MonitorBunch end = read_fmt2(dir / "end.dat");
  ASSERT_EQ(start.s.size(), 2000u);
  ASSERT_EQ(end.s.size(), 2000u);

  const double p_start = start.p_ref * (1 + mean(start.delta));
  const double p_end = end.p_ref * (1 + mean(end.delta));
  const std::vector<Figure> figures = readme_figures(fs::path(EXAMPLES_DIR) / "chicane" / "README.md");
  ASSERT_EQ(figures.size(), 5u);
  for (const Figure& f : figures) {
    if (f.key == "compression") expect_figure(f, rms(start.s) / rms(end.s));
    else if (f.key == "length_end") expect_figure(f, rms(end.s) * 1e3);
    else if (f.key == "momentum_loss") expect_figure(f, (p_start - p_end) * 1e-3);
    else if (f.key == "emittance_start") expect_figure(f, emittance_n(start));
    else if (f.key == "emittance_end") expect_figure(f, emittance_n(end));
    else ADD_FAILURE() << "unknown figure " << f.key;
  }

  // The chicane's own compression: the path through four rectangular bends
  // of radius R over Lb, Ld between the outer pairs and Lm in the middle,
  // for the momentum p0 (1 + delta), gives R56 and T566; a faster particle
  // also gains L_run / gamma^2 per delta over the run.  CSR changes the
  // length by about 1 %.
  constexpr double radius = 3, lb = 0.3, ld = 2, lm = 0.5;
  auto path = [&](double d) {
    const double rr = radius * (1 + d), th = std::asin(lb / rr);
    return 4 * rr * th + 2 * ld / std::cos(th) + lm;
  };
  const double h = 1e-5;
  const double r56 = (path(h) - path(-h)) / (2 * h);
  const double t566 = (path(h) - 2 * path(0) + path(-h)) / (2 * h * h);
  const double gamma = std::sqrt(1 + std::pow(start.p_ref / mec2, 2));
  const double run = end.ct - start.ct;
  EXPECT_NEAR(r56, -0.0446, 0.0001) << "the geometry the README states";
  std::vector<double> predicted;
  for (std::size_t i = 0; i < start.s.size(); ++i) {
    const double d = start.delta[i];
    predicted.push_back(start.s[i] - (r56 - run / (gamma * gamma)) * d - t566 * d * d);
  }
  EXPECT_NEAR(rms(end.s), rms(predicted), 0.02 * rms(predicted));
  // The bunch loses energy to its radiation and keeps its charge.
  EXPECT_GT(p_start - p_end, 0);
}

}  // namespace
