// Whole runs of the CSR tracker with the mesh force methods csr_p_to_m,
// csr_g_to_p and csr_g_to_m: a bunch into a bend on every build, whose bunch
// and green monitor files agree with the serial build's; the three methods
// give forces of one size; four particles track through drifts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kalindor_builds.h"
#include "kalindor_bunches.h"
#include "number_rows.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using Files = std::vector<std::vector<std::vector<double>>>;

constexpr int n_part = 40;
constexpr double bend_radius = 10;

struct Method {
  const char* name;
  bool boxes;  // observation points at the corners of occupied boxes
  bool green;  // the sources' field from the Green's-function mesh
};
const Method methods[] = {{"csr_p_to_m", true, false}, {"csr_g_to_p", false, true}, {"csr_g_to_m", true, true}};

// 40 particles of 5 GeV/c, 1 nC, sigma_z = 50 um by quiet start, spread
// over y within +-2 um, 0.1 m before a bend of R = 10 m, tracked 0.1 m into
// it with sub-bunches of 30 um: boxes of 15 um by 15 um hold 4 and more
// particles near the centre.  The bunch is written every 0.05 m; a green
// monitor in fmt1 records the mesh set-up of the steps at 0.15 and 0.2 m.
std::string input(const Method& m) {
  std::string s =
      "lattice { dipole { position { delta_s = 0.1 } properties { r = 10 } position { delta_s = 0.3 } }\n"
      "  dipole { position { delta_s = 0.1 } } }\n"
      "#file { name = bunch.inc }\n"
      "forces { type = " + std::string(m.name) + " sigma_long = 30e-6 }\n"
      "online_monitor { name = bunch.dat format = fmt3 start_time_c0 = 0 end_time_c0 = 0.2 time_step_c0 = 0.05 }\n";
  if (m.green)
    s += "online_monitor { name = green.dat type = green format = fmt1 start_time_c0 = 0.15 end_time_c0 = 0.2\n"
         "  time_step_c0 = 0.05 }\n";
  return s + "tracker { end_time_c0 = 0.2 }\nexit\n";
}

struct MethodRun {
  e2e::Result result;
  Files bunch;  // bunch_0001.dat ...
  Files green;  // green_0001.dat ...
};

MethodRun run_method(const Method& m, const e2e::KalindorBuild& b, const std::string& folder) {
  const fs::path dir = e2e::scratch_dir("kalindor_mesh_" + std::string(m.name) + "_" + folder);
  e2e::write_file(dir / "kalndr.in", input(m));
  e2e::write_file(dir / "bunch.inc", e2e::quiet_line_bunch(n_part, 50e-6, 5e9, 1e-9, 2e-6));
  MethodRun r;
  r.result = b.run(dir);
  EXPECT_EQ(r.result.status, 0) << r.result.output;
  r.bunch = e2e::numbered_files(dir, "bunch");
  r.green = e2e::numbered_files(dir, "green");
  return r;
}

// The "boxes =" lines of a run: boxes, e_points, p_points of each.
std::vector<std::vector<int>> box_lines(const std::string& output) {
  std::vector<std::vector<int>> lines;
  std::istringstream in(output);
  for (std::string l; std::getline(in, l);) {
    if (l.find_first_not_of(' ') == std::string::npos || l.compare(l.find_first_not_of(' '), 7, "boxes =") != 0)
      continue;
    std::istringstream w(l);
    std::string tok;
    std::vector<int> n;
    for (const char* word : std::initializer_list<const char*>{"boxes", "=", nullptr, "e_points=", nullptr, "p_points=", nullptr}) {
      w >> tok;
      if (word == nullptr)
        n.push_back(std::stoi(tok));
      else
        EXPECT_EQ(tok, word) << l;
    }
    lines.push_back(n);
  }
  return lines;
}

// Every force evaluation of a box method writes its boxes, some of them
// occupied; each box has at most 4 corners of its own and at least 4
// particles, so the observation points never outnumber the particles.
void expect_boxes(const MethodRun& r, const Method& m) {
  const auto lines = box_lines(r.result.output);
  if (!m.boxes) {
    EXPECT_TRUE(lines.empty()) << r.result.output;
    return;
  }
  ASSERT_FALSE(lines.empty()) << r.result.output;
  int most = 0;
  for (const auto& n : lines) {
    most = std::max(most, n[0]);
    EXPECT_LE(n[1], 4 * n[0]);
    EXPECT_LE(n[2] + 4 * n[0], n_part);
    EXPECT_LE(n[1] + n[2], n_part);
  }
  EXPECT_GT(most, 0) << "no force evaluation used a box";
}

// A green file in fmt1, one value a record: 20 and the polygon's u
// values, 20 and its v values, the path points as four lists (count and
// values: c*t, x, y, curvature), then the c*t of the step.  `complete` is
// false, with the test failed, when the file holds anything else.
struct GreenFile {
  std::vector<double> u, v, ct, x, y, curvature;
  double step_ct = 0;
  bool complete = false;
};

GreenFile green_file(const std::vector<std::vector<double>>& rows, std::size_t number) {
  GreenFile g;
  std::vector<double> r;
  for (const auto& row : rows) {
    EXPECT_EQ(row.size(), 1u) << "green file " << number << ": one value a record";
    if (row.size() != 1) return g;
    r.push_back(row[0]);
  }
  std::size_t at = 0;
  auto list = [&](std::vector<double>& values, const char* what) {
    const bool counted = at < r.size() && r[at] >= 0 && r[at] == std::floor(r[at]) && at + 1 + r[at] <= r.size();
    EXPECT_TRUE(counted) << "green file " << number << ": " << what << " is no count and its values";
    if (!counted) return false;
    values.assign(r.begin() + at + 1, r.begin() + at + 1 + static_cast<std::size_t>(r[at]));
    at += 1 + values.size();
    return true;
  };
  if (!(list(g.u, "polygon u") && list(g.v, "polygon v") && list(g.ct, "path c*t") && list(g.x, "path x") &&
        list(g.y, "path y") && list(g.curvature, "path curvature")))
    return g;
  EXPECT_EQ(at + 1, r.size()) << "green file " << number << " ends with the step's c*t";
  if (at + 1 != r.size()) return g;
  g.step_ct = r.back();
  g.complete = true;
  return g;
}

// Each green file holds the polygon of 20 vertices and four path lists of
// one length; it goes with the bunch file of the same step; its polygon
// holds every relative position of two particles along the bunch, and the
// centre's path has the bend's curvature.
void expect_green_files(const MethodRun& r) {
  ASSERT_EQ(r.green.size(), 2u);
  for (std::size_t k = 0; k < r.green.size(); ++k) {
    const GreenFile g = green_file(r.green[k], k + 1);
    ASSERT_TRUE(g.complete);
    EXPECT_EQ(g.u.size(), 20u);
    EXPECT_EQ(g.v.size(), 20u);
    ASSERT_FALSE(g.ct.empty());
    EXPECT_EQ(g.x.size(), g.ct.size());
    EXPECT_EQ(g.y.size(), g.ct.size());
    EXPECT_EQ(g.curvature.size(), g.ct.size());
    const auto same = std::find_if(r.bunch.begin(), r.bunch.end(), [&](const auto& f) {
      return std::fabs(f[0][0] - g.step_ct) <= 1e-13 * g.step_ct;
    });
    ASSERT_NE(same, r.bunch.end()) << "no bunch file at c*t " << g.step_ct;
    EXPECT_GE(g.step_ct, 0.15 + 0.05 * static_cast<double>(k));
    double lo = 0, hi = 0;
    for (std::size_t i = 1; i < same->size(); ++i) {
      lo = std::min(lo, (*same)[i][4]);
      hi = std::max(hi, (*same)[i][4]);
    }
    EXPECT_LE(*std::min_element(g.u.begin(), g.u.end()), -(hi - lo));
    EXPECT_GE(*std::max_element(g.u.begin(), g.u.end()), hi - lo);
    EXPECT_TRUE(std::any_of(g.curvature.begin(), g.curvature.end(),
                            [](double c) { return std::fabs(c - 1 / bend_radius) < 1e-6 / bend_radius; }))
        << "the path points miss the bend";
  }
}

// The polygon, path points and step c*t of a build's green files are the
// serial build's, each list within 1e-6 of its largest value.
void expect_same_green_files(const Files& got, const Files& ref) {
  ASSERT_EQ(got.size(), ref.size());
  for (std::size_t k = 0; k < ref.size(); ++k) {
    const GreenFile a = green_file(got[k], k + 1), b = green_file(ref[k], k + 1);
    ASSERT_TRUE(a.complete && b.complete);
    EXPECT_NEAR(a.step_ct, b.step_ct, 1e-6 * b.step_ct);
    for (const auto& [p, q] : {std::pair{&a.u, &b.u}, std::pair{&a.v, &b.v}, std::pair{&a.ct, &b.ct},
                               std::pair{&a.x, &b.x}, std::pair{&a.y, &b.y}, std::pair{&a.curvature, &b.curvature}}) {
      ASSERT_EQ(p->size(), q->size()) << "green file " << k + 1;
      double scale = 0;
      for (double w : *q) scale = std::max(scale, std::fabs(w));
      for (std::size_t i = 0; i < q->size(); ++i)
        EXPECT_NEAR((*p)[i], (*q)[i], 1e-6 * scale) << "green file " << k + 1 << " list value " << i + 1;
    }
  }
}

struct Case {
  std::size_t method, build;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << methods[c.method].name << " on " << e2e::kalindor_builds()[c.build].name;
}

std::vector<Case> every_case() {
  std::vector<Case> c;
  for (std::size_t m = 0; m < std::size(methods); ++m)
    for (std::size_t b = 0; b < e2e::kalindor_builds().size(); ++b) c.push_back({m, b});
  return c;
}

class KalindorMeshMethods : public ::testing::TestWithParam<Case> {};

// Every build tracks the bunch into the bend with each mesh method and
// writes the serial build's bunch files, each column within 1e-6 of its rms
// over the bunch, and its green files; the box methods use boxes and the
// force acts in the bend.
TEST_P(KalindorMeshMethods, EveryBuildAgreesWithTheSerialBuild) {
  static const std::vector<e2e::KalindorBuild> builds = e2e::kalindor_builds();
  const Method& m = methods[GetParam().method];
  const e2e::KalindorBuild& b = builds[GetParam().build];
  if (b.skip) GTEST_SKIP() << "NO_WINE=1: kalindor_win32.exe is not run under wine";
  ASSERT_EQ(b.ready, "");
  const MethodRun ref = run_method(m, builds.front(), "serial_for_" + b.name);
  ASSERT_EQ(ref.bunch.size(), 5u);
  double f1 = 0;
  for (std::size_t i = 1; i < ref.bunch.back().size(); ++i) f1 += std::fabs(ref.bunch.back()[i][7]);
  EXPECT_GT(f1, 0) << "no longitudinal force in the bend";
  const MethodRun got = GetParam().build == 0 ? ref : run_method(m, b, b.name);
  expect_boxes(got, m);
  if (m.green)
    expect_green_files(got);
  else
    EXPECT_TRUE(got.green.empty());
  if (GetParam().build == 0) return;
  e2e::expect_same_bunch_files(got.bunch, ref.bunch, n_part, 1e-6);
  expect_same_green_files(got.green, ref.green);
}

INSTANTIATE_TEST_SUITE_P(EveryMethodAndBuild, KalindorMeshMethods, ::testing::ValuesIn(every_case()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(methods[info.param.method].name) + "_" +
                                  e2e::kalindor_builds()[info.param.build].name;
                         });

// The three methods give the bunch forces of one size deep in the bend:
// the rms over the bunch of the longitudinal and of the transverse force
// agree within 5 % in the files at 0.15 and 0.2 m.
TEST(KalindorMeshMethods, TheThreeMethodsGiveForcesOfOneSize) {
  const e2e::KalindorBuild serial = e2e::kalindor_builds().front();
  std::vector<MethodRun> runs;
  for (const Method& m : methods) runs.push_back(run_method(m, serial, "size"));
  for (const MethodRun& r : runs) ASSERT_EQ(r.bunch.size(), 5u);
  for (std::size_t k : {3u, 4u})
    for (std::size_t c : {7u, 8u}) {
      const double ref = e2e::column_rms(runs[0].bunch[k], c);
      EXPECT_GT(ref, 0);
      for (std::size_t m = 1; m < runs.size(); ++m)
        EXPECT_NEAR(e2e::column_rms(runs[m].bunch[k], c), ref, 0.05 * ref)
            << methods[m].name << " against " << methods[0].name << ", file " << k + 1 << " column " << c + 1;
    }
}

// Four electrons of 1 GeV/c on a line, `spacing` apart, over two drifts of
// 1 m with sub-bunches of 0.1 mm, written at 1.5 m: every mesh method tracks
// them to the end of the run, also where the particles lie well within one
// sub-bunch (1 um apart).
struct DriftCase {
  const char* name;
  double spacing;
};

// The case by its name in test listings.
void PrintTo(const DriftCase& c, std::ostream* os) { *os << c.name; }

class KalindorMeshDrift : public ::testing::TestWithParam<std::tuple<std::size_t, DriftCase>> {};

TEST_P(KalindorMeshDrift, FourParticlesTrackThroughTwoDrifts) {
  const Method& m = methods[std::get<0>(GetParam())];
  const DriftCase& c = std::get<1>(GetParam());
  const double x[4] = {0, -c.spacing, c.spacing, 2 * c.spacing};
  std::ostringstream in;
  in.precision(17);
  in << "lattice { dipole { position { delta_s = 1 } } dipole { position { delta_s = 1 } } }\n"
        "particles { array = 0 0 0 0 0 0 0\n 0 0 0 1e9 0 0 -1e-12\n";
  for (int i = 1; i < 4; ++i) in << " " << x[i] << " 0 0 0 0 0 -1e-12\n";
  in << "}\nforces { type = " << m.name << " sigma_long = 1e-4 }\n"
     << "tracker { end_time_c0 = 1.5 }\nmonitor { name = end.dat format = fmt3 }\nexit\n";
  const fs::path dir = e2e::scratch_dir("kalindor_mesh_drift_" + std::string(m.name) + "_" + c.name);
  e2e::write_file(dir / "kalndr.in", in.str());
  const e2e::Result r = e2e::run_kalindor_serial(dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("integrated step error="), std::string::npos) << r.output;
  const auto end = e2e::number_rows(dir / "end.dat");
  ASSERT_EQ(end.size(), 5u);
  for (std::size_t i = 1; i < end.size(); ++i)
    for (double v : end[i]) EXPECT_TRUE(std::isfinite(v)) << "row " << i;
  if (m.green || c.spacing < 1e-3) return;
  // Without boxes (one particle to a cell) csr_p_to_m is the field of each
  // sub-bunch at each particle: in a drift the Coulomb field of a Gaussian
  // line charge shortened by gamma^2, q / (4 pi eps0 gamma^2 d^2) (1 + 3
  // sigma^2/d^2 + 15 sigma^4/d^4) at a distance d, within 1 % of the
  // largest force (the library's accuracy against the self-field of each
  // sub-bunch).
  const double p = 1e9 / 510973.7048278002, gamma2 = p * p + 1, s2 = 1e-8;
  std::vector<double> want(4, 0.0);
  double largest = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (j == i) continue;
      const double d = x[i] - x[j];
      want[i] += 8.9875517873681764e9 * 1e-12 / (gamma2 * d * d) * (1 + 3 * s2 / (d * d) + 15 * s2 * s2 / (d * d * d * d)) *
                 (d > 0 ? 1 : -1);
    }
    largest = std::max(largest, std::fabs(want[i]));
  }
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(end[i + 1][7], want[i], 0.01 * largest) << "particle " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, KalindorMeshDrift,
                         ::testing::Combine(::testing::Range<std::size_t>(0, std::size(methods)),
                                            ::testing::Values(DriftCase{"1mm", 1e-3}, DriftCase{"1um", 1e-6})),
                         [](const auto& info) {
                           return std::string(methods[std::get<0>(info.param)].name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
