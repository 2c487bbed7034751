// Whole runs of the CSR tracker with the projected force: a Gaussian bunch
// through a long dipole against the steady-state field of coherent
// synchrotron radiation, the build-up of that field at the bunch centre
// after the entrance, and the same run with the charges of opposite sign.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kalindor_builds.h"
#include "number_rows.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// The standard normal quantile, by Newton steps on erfc.
double normal_quantile(double p) {
  double x = 0;
  for (int it = 0; it < 60; ++it) {
    const double f = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
    const double step = f / (std::exp(-0.5 * x * x) / std::sqrt(2 * 3.14159265358979323846));
    x -= step;
    if (std::fabs(step) < 1e-14) break;
  }
  return x;
}

// The radical inverse of i in base 2: a quiet sequence that does not follow
// the order of i, for the energy spread.
double radical_inverse(int i) {
  double x = 0, b = 0.5;
  for (unsigned k = static_cast<unsigned>(i); k; k >>= 1, b *= 0.5)
    if (k & 1u) x += b;
  return x;
}

// A bunch of 1 nC (each run gives its charge with its sign), 5 GeV/c,
// sigma_z = 50 um (quiet start, the centre particle first), sigma_delta =
// 1e-5, the centre 0.9 m before a dipole of R = 10 m and 3 m, tracked to
// 0.05 m before its exit with projected CSR on sub-bunches of 0.1 times the
// rms length.  The bunch is written every 0.5 m in fmt3, the centre particle
// at every step.
constexpr int n_part = 20000;
constexpr double sigz = 50e-6, p_ref = 5e9;

// A reference line of zeros, particle 1 absolutely, the others relative to
// it.
std::string bunch_rows(double charge) {
  std::string s = "particles { array = 0 0 0 0 0 0 0\n";
  char row[200];
  const double q = charge / n_part;
  auto z_of = [](int k) { return sigz * normal_quantile((k - 0.5) / n_part); };
  auto d_of = [](int k) { return 1e-5 * normal_quantile(radical_inverse(k) + 0.5 / n_part); };
  const int centre = n_part / 2;
  std::snprintf(row, sizeof row, " 0 0 0 %.17g 0 0 %.17g\n", p_ref * (1 + d_of(centre)), q);
  s += row;
  for (int k = 1; k <= n_part; ++k) {
    if (k == centre) continue;
    std::snprintf(row, sizeof row, " %.17g 0 0 %.17g 0 0 %.17g\n", z_of(k) - z_of(centre),
                  p_ref * (d_of(k) - d_of(centre)), q);
    s += row;
  }
  return s + "}\n";
}

std::string input() {
  return "io_path { logfile = run.log }\n"
         "lattice { dipole { position { delta_s = 0.9 } properties { r = 10 } position { delta_s = 3 marker = bend_exit } }\n"
         "  dipole { position { delta_s = 0.2 } } }\n"
         "#file { name = bunch.inc }\n"
         "forces { type = projected sigma_long = relative relative_long = 0.1 }\n"
         "online_monitor { name = bunch.dat format = fmt3 start_time_c0 = 0 end_time_c0 = 3.9 time_step_c0 = 0.5 }\n"
         "online_monitor { name = centre.dat particle = 1 format = fmt3 start_time_c0 = 0 end_time_c0 = 3.9\n"
         "  time_step_c0 = all }\n"
         "tracker { end_time_c0 = 3.85 }\n"
         "exit\n";
}

// The steady-state field of a Gaussian bunch in a bend, -A (2/3^(1/3))
// G(s/sigma), at s/sigma = -2 .. 2 (head positive), A = 1.0512 MeV/m for
// 1 nC, sigma = 50 um and R = 10 m, with the smear of the 0.1 sigma
// sub-bunches: its mean over the bunch -0.3493 A, its rms 0.2438 A.
constexpr double steady_at[5] = {-137.3e3, -510.0e3, -584.8e3, -62.5e3, 189.0e3};
constexpr double steady_mean = -367.2e3, steady_rms = 256.3e3, steady_centre = -585e3;
const double l_o = std::cbrt(24 * sigz * 10.0 * 10.0);  // 0.493 m: the transient length
constexpr double s_entry = 0.9;                          // the centre's distance to the bend at c*t = 0
// The field makes its own energy chirp, and the bend turns the chirp into a
// slip of the head against the centre of about dE' s^4 / (8 R^2) at depth s
// (dE' = 8e5 eV/m over 5 GeV): beyond 2.2 m it exceeds 0.1 sigma and the
// field of the reshaped bunch leaves the steady profile of the Gaussian.  A
// bunch of 0.1 nC keeps its shape to the exit.
constexpr double rigid_depth = 2.2;

struct DipoleRun {
  fs::path dir;
  e2e::Result result;
};

DipoleRun run_dipole(const std::string& name, double charge) {
  DipoleRun r;
  r.dir = e2e::scratch_dir(name);
  e2e::write_file(r.dir / "kalndr.in", input());
  e2e::write_file(r.dir / "bunch.inc", bunch_rows(charge));
  r.result = e2e::run_kalindor_serial(r.dir);
  return r;
}

// The numbered bunch files, each a header (c*t, gamma_ref, ...) and the
// records (u, x', z, y', s - s1, delta, q, F1, F2, F3, flags).
std::vector<std::vector<std::vector<double>>> bunch_files(const fs::path& dir) {
  return e2e::numbered_files(dir, "bunch");
}

// The bunch records at depths from 3 L_o to rigid_depth against the steady
// profile, its mean and rms, and the mean energy loss per metre.
void expect_steady_state(const DipoleRun& run) {
  const auto files = bunch_files(run.dir);
  ASSERT_GE(files.size(), 6u);
  int steady = 0;
  double first_ct = 0, first_delta = 0, last_ct = 0, last_delta = 0;
  for (const auto& f : files) {
    ASSERT_EQ(f.size(), static_cast<std::size_t>(n_part) + 1);
    const double ct = f[0][0], depth = ct - s_entry;
    double mean = 0, sq = 0, delta = 0;
    for (std::size_t i = 1; i < f.size(); ++i) {
      ASSERT_EQ(f[i].size(), 12u);
      mean += f[i][7];
      sq += f[i][7] * f[i][7];
      delta += f[i][5];
    }
    mean /= n_part;
    delta /= n_part;
    const double rms = std::sqrt(sq / n_part - mean * mean);
    if (depth < 3 * l_o || depth > rigid_depth) continue;
    ++steady;
    if (steady == 1) {
      first_ct = ct;
      first_delta = delta;
    }
    last_ct = ct;
    last_delta = delta;
    EXPECT_NEAR(mean, steady_mean, 0.02 * std::fabs(steady_mean)) << "c*t " << ct;
    EXPECT_NEAR(rms, steady_rms, 0.03 * steady_rms) << "c*t " << ct;
    for (int k = 0; k < 5; ++k) {
      // The particle nearest to s/sigma = k - 2.
      double best = 1e9, val = 0;
      for (std::size_t i = 1; i < f.size(); ++i) {
        const double off = std::fabs(f[i][4] / sigz - (k - 2));
        if (off < best) {
          best = off;
          val = f[i][7];
        }
      }
      ASSERT_LT(best, 0.01);
      EXPECT_NEAR(val, steady_at[k], 20e3) << "c*t " << ct << " s/sigma " << k - 2;
    }
    // The field changes sign at s = +1.13 sigma.
    for (std::size_t i = 1; i < f.size(); ++i) {
      const double u = f[i][4] / sigz;
      if (u > 1.0 && u < 1.05) {
        EXPECT_LT(f[i][7], 0) << u;
      }
      if (u > 1.21 && u < 1.3) {
        EXPECT_GT(f[i][7], 0) << u;
      }
    }
  }
  ASSERT_GE(steady, 2);
  // The mean energy loss per metre (beta = 1 to 1e-8).
  EXPECT_NEAR((last_delta - first_delta) / (last_ct - first_ct), -7.34e-5, 0.03 * 7.34e-5);
}

// The centre particle's field at every step: below 20 % of the steady
// value at its first record in the bend, within 5 % of it from 2 L_o on to
// last_depth (f1 scaled by scale).
void expect_build_up(const DipoleRun& run, double scale, double last_depth) {
  const auto rows = e2e::number_rows(run.dir / "centre.dat");
  ASSERT_GT(rows.size(), 20u);
  bool first_in_bend = true;
  int steady = 0;
  double deepest = 0;
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 13u);
    const double depth = r[0] - s_entry, f1 = scale * r[8];
    if (depth <= 0) continue;
    if (first_in_bend) {
      EXPECT_LT(std::fabs(f1), 0.2 * std::fabs(steady_centre)) << "depth " << depth;
      first_in_bend = false;
    }
    if (depth >= 2 * l_o && depth <= last_depth) {
      ++steady;
      deepest = depth;
      EXPECT_NEAR(f1, steady_centre, 0.05 * std::fabs(steady_centre)) << "depth " << depth << " scale " << scale;
    }
  }
  EXPECT_FALSE(first_in_bend);
  EXPECT_GT(steady, 5);
  EXPECT_GT(deepest, last_depth - 0.11);  // the records reach that depth
}

TEST(ProjectedCsrDipole, SteadyStateAndBuildUpOfOneNanocoulomb) {
  const DipoleRun run = run_dipole("kalindor_csr_dipole_1nc", -1e-9);
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  expect_steady_state(run);
  expect_build_up(run, 1.0, rigid_depth);
}

// A tenth of the charge keeps its shape: its field, times 10, stays at the
// steady value to the exit.
TEST(ProjectedCsrDipole, BuildUpToTheExitOfATenthOfTheCharge) {
  const DipoleRun run = run_dipole("kalindor_csr_dipole_01nc", -1e-10);
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  expect_build_up(run, 10.0, 2.95);
}

// The bunch is held with a positive total charge: positrons of the same
// charge give the same files, forces included; only the charge column
// shows the sign as read.
TEST(ProjectedCsrDipole, ChargesOfTheOtherSignChangeNothing) {
  const DipoleRun electrons = run_dipole("kalindor_csr_dipole_electrons", -1e-9);
  ASSERT_EQ(electrons.result.status, 0) << electrons.result.output;
  const DipoleRun positrons = run_dipole("kalindor_csr_dipole_positive", +1e-9);
  ASSERT_EQ(positrons.result.status, 0) << positrons.result.output;
  std::vector<std::pair<std::string, std::size_t>> files{{"centre.dat", 7}};  // the charge column
  for (int k = 1; fs::exists(electrons.dir / ("bunch_000" + std::to_string(k) + ".dat")); ++k)
    files.push_back({"bunch_000" + std::to_string(k) + ".dat", 6});
  ASSERT_GE(files.size(), 7u);
  for (const auto& [name, qcol] : files) {
    const auto e = e2e::number_rows(electrons.dir / name), p = e2e::number_rows(positrons.dir / name);
    ASSERT_EQ(e.size(), p.size()) << name;
    for (std::size_t i = 0; i < e.size(); ++i) {
      ASSERT_EQ(e[i].size(), p[i].size()) << name;
      const bool header = name != "centre.dat" && i == 0;
      for (std::size_t j = 0; j < e[i].size(); ++j) {
        if (j == qcol && !header) {
          ASSERT_EQ(p[i][j], -e[i][j]) << name << " row " << i;
          ASSERT_GT(p[i][j], 0) << name << " row " << i;
        } else {
          ASSERT_EQ(p[i][j], e[i][j]) << name << " row " << i << " column " << j;
        }
      }
    }
  }
}

}  // namespace
