// Every whole-program case of the CSR tracker on every build: the serial
// program, the MPI program on one and three processes, and the 32-bit
// Windows console program under wine.  Each run must end with the case's
// status and print its messages; each build other than the serial one must
// print what the serial build prints and write the same files, apart from
// the banner lines that name its release and capacity and, for the Windows
// program, its CRLF line ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fortio/number.h"
#include "kalindor_builds.h"
#include "kalindor_cases.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

const std::vector<e2e::KalindorCase> cases = e2e::kalindor_cases();
const std::vector<e2e::KalindorBuild> builds = e2e::kalindor_builds();


using Files = std::map<std::string, std::string>;  // path in the folder -> contents

Files folder_files(const fs::path& dir) {
  Files f;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) f[fs::relative(e.path(), dir).generic_string()] = e2e::read_file(e.path());
  return f;
}

struct Outcome {
  e2e::Result result;
  Files written;  // the files the run created or changed
};

// Runs case c on build b in a folder of its own; `variant` tells folders of
// the same case and build apart.
Outcome run_case(const e2e::KalindorCase& c, const e2e::KalindorBuild& b,
                 const std::string& variant = "") {
  const fs::path dir = e2e::scratch_dir("kalindor_" + c.name + "_" + b.name + variant);
  for (const auto& [name, text] : c.files) {
    fs::create_directories((dir / name).parent_path());
    e2e::write_file(dir / name, text);
  }
  if (c.prepare) c.prepare(dir);
  const Files before = folder_files(dir);
  Outcome o;
  o.result = b.run(dir);
  for (const auto& [name, text] : folder_files(dir)) {
    const auto it = before.find(name);
    if (it == before.end() || it->second != text) o.written[name] = text;
  }
  return o;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  if (from == to) return;
  for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
}

// The text with LF line ends, without the launcher's notes, and with build
// b's own banner lines in the serial build's words.
std::string neutral(std::string text, const e2e::KalindorBuild& b) {
  replace_all(text, "\r\n", "\n");
  text = e2e::without_launcher_notes(text);
  const e2e::BannerLines& ref = builds.front().banner;
  replace_all(text, b.banner.release, ref.release);
  replace_all(text, b.banner.capacity, ref.capacity);
  replace_all(text, b.banner.projected, ref.projected);
  return text;
}

std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> lines;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Two numbers as printed differ only in their digits (the same width, sign,
// point and exponent form), so that a difference in how the C library
// prints a number is never taken for rounding.
bool same_form(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && !(digit(a[i]) && digit(b[i]))) return false;
  return true;
}

// Two lines hold the same words, and numbers of the same form that agree to
// a relative tol or to an absolute 1e-13: a last-bit difference enters the
// results through positions and path lengths of the order of 1 m, so a
// result that comes out of a cancellation differs by some 1e-16 absolute.
bool same_within(const std::string& a, const std::string& b, double tol) {
  constexpr double abs_tol = 1e-13;
  std::istringstream ia(a), ib(b);
  std::string ta, tb;
  for (;;) {
    const bool more_a = static_cast<bool>(ia >> ta);
    const bool more_b = static_cast<bool>(ib >> tb);
    if (more_a != more_b) return false;
    if (!more_a) return true;
    if (ta == tb) continue;
    double x = 0, y = 0;
    if (!same_form(ta, tb) || !fortio::parse_real(ta, x) || !fortio::parse_real(tb, y)) return false;
    if (!(std::abs(x - y) <= std::max(tol * std::max(std::abs(x), std::abs(y)), abs_tol))) return false;
  }
}

// Empty when got is want (numbers as same_within when tol > 0), else where
// they first differ.
std::string difference(const std::string& want, const std::string& got, double tol) {
  if (want == got) return {};
  const std::vector<std::string> w = split_lines(want), g = split_lines(got);
  for (std::size_t i = 0; i < std::min(w.size(), g.size()); ++i)
    if (w[i] != g[i] && !(tol > 0 && same_within(w[i], g[i], tol)))
      return "line " + std::to_string(i + 1) + "\n  serial: " + w[i] + "\n  this:   " + g[i];
  if (w.size() != g.size())
    return std::to_string(w.size()) + " lines from the serial build, " + std::to_string(g.size()) + " from this";
  return tol > 0 ? std::string() : "the texts differ in their line ends";
}

std::vector<std::string> names(const Files& f) {
  std::vector<std::string> n;
  for (const auto& kv : f) n.push_back(kv.first);
  return n;
}

// Build b's results are the serial build's.
void expect_same_as_serial(const Outcome& ref, const Outcome& got, const e2e::KalindorBuild& b,
                           const e2e::KalindorCase& c) {
  const double tol = b.tolerance > 0 && c.tolerance > 0 ? std::max(b.tolerance, c.tolerance) : 0;
  EXPECT_EQ(got.result.status, ref.result.status);
  EXPECT_EQ(difference(ref.result.output, neutral(got.result.output, b), tol), "")
      << "screen output\n" << got.result.output;
  EXPECT_EQ(names(got.written), names(ref.written));
  for (const auto& [name, text] : ref.written) {
    const auto it = got.written.find(name);
    if (it != got.written.end()) {
      EXPECT_EQ(difference(text, neutral(it->second, b), tol), "") << name;
    }
  }
}

class KalindorBuilds : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(KalindorBuilds, GiveTheSerialBuildsResults) {
  const e2e::KalindorCase& c = cases[std::get<0>(GetParam())];
  const e2e::KalindorBuild& b = builds[std::get<1>(GetParam())];
  if (b.skip) GTEST_SKIP() << "NO_WINE=1: kalindor_win32.exe is not run under wine";
  ASSERT_EQ(b.ready, "");

  const Outcome got = run_case(c, b);
  ASSERT_FALSE(HasFatalFailure());
  const std::string out = neutral(got.result.output, b);
  EXPECT_EQ(got.result.status, c.status) << out;
  for (const std::string& m : c.messages) EXPECT_NE(out.find(m), std::string::npos) << m << "\n" << out;
  for (const std::string& f : c.outputs) EXPECT_EQ(got.written.count(f), 1u) << f;
  // No output ever overwrites an input of the run.
  for (const auto& [name, text] : c.files) EXPECT_EQ(got.written.count(name), 0u) << name;
  // Its banner names the build's own release and capacity.
  if (out.find(e2e::kalindor_line("Kalindor")) != std::string::npos) {
    std::string own = got.result.output;
    replace_all(own, "\r\n", "\n");
    for (const std::string* l : {&b.banner.release, &b.banner.capacity, &b.banner.projected})
      EXPECT_NE(own.find(*l), std::string::npos) << *l << own;
  }
  if (&b == &builds.front()) return;
  const Outcome ref = run_case(c, builds.front(), "_for_" + b.name);
  ASSERT_FALSE(HasFatalFailure());
  expect_same_as_serial(ref, got, b, c);
}

INSTANTIATE_TEST_SUITE_P(
    EveryCase, KalindorBuilds,
    ::testing::Combine(::testing::Range<std::size_t>(0, cases.size()),
                       ::testing::Range<std::size_t>(0, builds.size())),
    [](const ::testing::TestParamInfo<KalindorBuilds::ParamType>& info) {
      return cases[std::get<0>(info.param)].name + "_" + builds[std::get<1>(info.param)].name;
    });

// Every build reads an input whose lines end in CR LF, as Windows editors
// write them, as it reads the same input with LF ends.
class KalindorCrlf : public ::testing::TestWithParam<std::size_t> {};

TEST_P(KalindorCrlf, InputWithCrlfLineEndsGivesTheSameResults) {
  const e2e::KalindorBuild& b = builds[GetParam()];
  if (b.skip) GTEST_SKIP() << "NO_WINE=1: kalindor_win32.exe is not run under wine";
  ASSERT_EQ(b.ready, "");
  const e2e::KalindorCase& lf =
      *std::find_if(cases.begin(), cases.end(), [](const auto& c) { return c.name == "every_layer"; });
  e2e::KalindorCase crlf = lf;
  for (auto& [name, text] : crlf.files) replace_all(text, "\n", "\r\n");
  const Outcome want = run_case(lf, b, "_lf");
  const Outcome got = run_case(crlf, b, "_crlf");
  EXPECT_EQ(got.result.status, 0) << got.result.output;
  EXPECT_EQ(got.result.output, want.result.output);
  // Its output files, written by the same program, are the same bytes.
  EXPECT_EQ(names(got.written), names(want.written));
  for (const auto& [name, text] : want.written)
    if (got.written.count(name)) {
      EXPECT_EQ(got.written.at(name), text) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryBuild, KalindorCrlf, ::testing::Range<std::size_t>(0, builds.size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return builds[info.param].name; });

// A time grid, and the deck of a bunch of 4 read at c*t 0.3 and tracked
// on through the bend under its projected force; after_a_run: another
// bunch of 4, a fifth as long, is tracked there first, along the grid to
// c*t 0.3.  It writes the sub-bunch length of every step of the new
// bunch's run and that bunch at its end.
const std::pair<std::string, std::string> grid_file{"grid.txt", "0.1\n0.2\n0.3\n0.4\n0.5\n"};

std::string new_bunch_deck(bool after_a_run) {
  const std::string first = after_a_run ? "particles { array = 0 0 0 0 0 0 0\n 0 0 0 5e8 0 0 -2e-10\n"
                                          " 3e-5 0 0 2e4 0 0 -2e-10\n -4e-5 0 0 -1e4 0 0 -2e-10\n"
                                          " 6e-5 0 0 3e4 0 0 -2e-10 }\n"
                                          "tracker { end_time_c0 = 0.3 }\n"
                                        : "";
  return "lattice { dipole { position { delta_s = 0.01 } properties { r = 5 } position { delta_s = 1 } } }\n"
         "forces { type = projected sigma_long = relative relative_long = 0.1 }\n"
         "track_step { time_grid_file = grid.txt }\n" +
         first +
         "particles { array = 0.3 0 0 0 0 0 0\n 0 0 0 5e8 0 0 -2e-10\n 1e-4 0 0 2e4 0 0 -2e-10\n"
         " -2e-4 0 0 -1e4 0 0 -2e-10\n 3e-4 0 0 3e4 0 0 -2e-10 }\n"
         "online_monitor { name = sizes.dat type = subbunch start_time_c0 = 0 end_time_c0 = 9 time_step_c0 = all }\n"
         "tracker { delta_time_c0 = 0.2 }\n"
         "monitor { name = screen.dat format = fmt3 }\n";
}

// A run tracks the bunch the input gives it: a new bunch read into the
// records of the last run's bunch, at the c*t where that run ended, is
// tracked as by a program whose first run starts from it.
TEST(KalindorRuns, ANewBunchIsTrackedAsByAProgramThatStartsFromIt) {
  e2e::KalindorCase after, alone;
  after.name = "new_bunch_after_a_run";
  after.files = {{"kalndr.in", new_bunch_deck(true)}, grid_file};
  alone.name = "new_bunch_alone";
  alone.files = {{"kalndr.in", new_bunch_deck(false)}, grid_file};
  const Outcome a = run_case(after, builds.front()), b = run_case(alone, builds.front());
  ASSERT_EQ(a.result.status, 0) << a.result.output;
  ASSERT_EQ(b.result.status, 0) << b.result.output;
  for (const char* f : {"sizes.dat", "screen.dat"}) {
    ASSERT_EQ(a.written.count(f), 1u) << f;
    ASSERT_EQ(b.written.count(f), 1u) << f;
    EXPECT_EQ(a.written.at(f), b.written.at(f)) << f;
  }
}

#ifdef KALINDOR_MPI_BIN
// The projected method's step divided over 2, 3 and 4 processes (each
// pushing its own block of the bunch, computing its particles' terms of the
// rms sizes, line density and step error, with the ordered sums passed on
// through the processes) gives the serial build's bytes.  The bunches:
// 15 particles (blocks of 8 and 7, 4 4 4 3; on 3 processes it is a case of
// the table above); 7 with an uncharged one in the
// block of processor 2 and processor 4 holding one particle; 3 particles,
// fewer than the processes (the master steps alone); 4 particles of sub-bunch
// length 1 um, one so slow that at the end of the first step the bunch
// needs a grid of more points than it can hold: the evaluation fails in the
// divided step, with its messages once and status 1 on every process;
// 16 particles of which ten lie within a grid cell of one another, spread
// over every process's block, so that they add onto the same moments of the
// line density (their order, the master's first, shows in the last bits);
// 7 of which particle 6 (a slave's) runs across the path and never reaches
// the bend: the step control's look-ahead to it, which the processes make
// on their blocks between divided steps, is then made again on the whole
// bunch, so that its message is printed as the serial build prints it.
// Between divided steps the slaves keep their blocks: an online monitor of
// particle 7 (a slave's) writes during the bend, where the steps go on
// divided, and the 3-particle bunch has no particle 7, so that monitor
// warns that it is not active.
// A run from a new bunch at the c*t where the last run ended, in the same
// records: the step control of that run, on a time grid, left the rms sizes
// of its last step unasked; the new run forms the sub-bunch length of its
// own bunch, on every process count.
struct SharedStep {
  const char* name;
  std::string deck;
  std::vector<int> counts;
  std::vector<std::pair<std::string, std::string>> more = {};  // further input files
};

std::string projected_bend(const std::string& bunch) {
  return "io_path { logfile = run.log }\n"
         "lattice { dipole { position { delta_s = 0.5 } properties { r = 10 }\n"
         "  position { delta_s = 1 marker = screen } } }\n"
         "particles { array = 0 0 0 0 0 0 0\n" + bunch + "}\n"
         "forces { type = projected sigma_long = relative relative_long = 0.1 }\n"
         "online_monitor { name = steps.dat type = steps start_time_c0 = 0 end_time_c0 = 9 time_step_c0 = all }\n"
         "online_monitor { name = p7.dat particle = 7 format = fmt3 start_time_c0 = 0.3 end_time_c0 = 9\n"
         "  time_step_c0 = 0.4 }\n"
         "tracker { end_time_marker = screen }\n"
         "monitor { name = screen.dat format = fmt3 }\n";
}

TEST(KalindorStepShared, EveryProcessCountGivesTheSerialBuildsBytes) {
  const e2e::KalindorCase& dipole =
      *std::find_if(cases.begin(), cases.end(), [](const auto& k) { return k.name == "projected_dipole"; });
  const std::vector<SharedStep> table = {
      {"projected_dipole", dipole.files.front().second, {2, 4}},
      {"uncharged_in_a_block",
       projected_bend(" 0 0 0 5e8 0 0 -2e-10\n 3e-5 0 0 2e4 0 0 -2e-10\n -4e-5 1e-5 0 -1e4 0 0 0\n"
                      " 6e-5 0 1e-5 3e4 0 0 -2e-10\n -2e-5 0 0 -2e4 0 0 -2e-10\n 1e-5 -1e-5 0 1e4 0 0 -2e-10\n"
                      " -7e-5 0 0 -3e4 0 0 -2e-10\n"),
       {3, 4}},
      {"particles_sharing_a_grid_cell",
       projected_bend(" 0 0 0 5e8 0 0 -2e-10\n 1.004e-05 0 0 29000 0 0 -2.7e-10\n 1.007e-05 0 0 28000 0 0 -2.4e-10\n"
                      " -6.5e-05 1e-05 0 -14000 0 0 -2e-10\n 1.011e-05 0 0 27000 0 0 -2.1e-10\n"
                      " 1.015e-05 0 0 26000 0 0 -1.8e-10\n -3.2e-05 0 0 22000 0 0 -2e-10\n"
                      " 1.019e-05 0 0 25000 0 0 -1.5e-10\n 1.022e-05 0 0 24000 0 0 -1.2e-10\n"
                      " 5.9e-05 1e-05 0 -1600 0 0 -2e-10\n 1.026e-05 0 0 23000 0 0 -2.9e-10\n"
                      " 1.03e-05 0 0 22000 0 0 -2.6e-10\n 6.8e-05 0 0 23000 0 0 -2e-10\n"
                      " 1.033e-05 0 0 21000 0 0 -2.3e-10\n 1.037e-05 0 0 20000 0 0 -2e-10\n"
                      " 4.1e-05 1e-05 0 4400 0 0 -2e-10\n"),
       {3, 4}},
      {"particle_that_never_reaches_a_boundary",
       projected_bend(" 0 0 0 5e8 0 0 -2e-10\n 3e-5 0 0 2e4 0 0 -2e-10\n -4e-5 1e-5 0 -1e4 0 0 -2e-10\n"
                      " 6e-5 0 1e-5 3e4 0 0 -2e-10\n -2e-5 0 0 -2e4 0 0 -2e-10\n 1e-5 -1e-5 0 -5e8 5e8 0 -2e-10\n"
                      " -7e-5 0 0 -3e4 0 0 -2e-10\n"),
       {4}},
      {"fewer_particles_than_processes",
       projected_bend(" 0 0 0 5e8 0 0 -2e-10\n 3e-5 0 0 2e4 0 0 -2e-10\n -4e-5 0 0 -1e4 0 0 -2e-10\n"), {4}},
      {"grid_too_large_after_a_step",
       "lattice { dipole { position { delta_s = 0.5 } properties { r = 10 } position { delta_s = 1 } } }\n"
       "particles { array = 0 0 0 0 0 0 0\n 0 0 0 1e6 0 0 -1e-12\n 5e-6 0 0 0 0 0 -1e-12\n"
       " -5e-6 0 0 0 0 0 -1e-12\n 0 0 0 -9.99e5 0 0 -1e-12 }\n"
       "forces { type = projected sigma_long = 1e-6 }\n"
       "tracker { end_time_c0 = 0.2 }\n",
       {4}},
      {"new_bunch_where_the_last_run_ended", new_bunch_deck(true), {2}, {grid_file}},
  };
  for (const SharedStep& t : table) {
    SCOPED_TRACE(t.name);
    e2e::KalindorCase c;
    c.name = std::string("shared_") + t.name;
    c.files = {{"kalndr.in", t.deck}};
    c.files.insert(c.files.end(), t.more.begin(), t.more.end());
    const Outcome ref = run_case(c, builds.front());
    ASSERT_FALSE(HasFatalFailure());
    for (int np : t.counts) {
      const e2e::KalindorBuild b{"mpi_np" + std::to_string(np), e2e::banner_lines(false, 300000),
                                 [np](const std::filesystem::path& d) { return e2e::run_kalindor_mpi(d, np); },
                                 {}, false, 0};
      const Outcome got = run_case(c, b);
      ASSERT_FALSE(HasFatalFailure());
      expect_same_as_serial(ref, got, b, c);
    }
    if (std::string(t.name) == "grid_too_large_after_a_step") {
      EXPECT_EQ(ref.result.status, 1);
      EXPECT_NE(ref.result.output.find(e2e::kalindor_line("nsam.gt.nsamax") + e2e::kalindor_line("error in force1") +
                                       e2e::kalindor_line("error in forcei")),
                std::string::npos)
          << ref.result.output;
    } else {
      if (std::string(t.name) == "particle_that_never_reaches_a_boundary") {
        EXPECT_NE(ref.result.output.find("dutarr: particle        6 does not reach field boundary   1"),
                  std::string::npos)
            << ref.result.output;
      }
      EXPECT_EQ(ref.result.status, 0) << ref.result.output;
      EXPECT_EQ(ref.written.count("screen.dat"), 1u);
    }
  }
}
#endif

}  // namespace
