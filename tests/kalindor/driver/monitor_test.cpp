// GCC 12 reports overlapping copies inside std::string's operator+ and
// assignment where a text literal meets a string: a known false positive of
// the inlined library code, not of this file's.
#pragma GCC diagnostic ignored "-Wrestrict"
// Monitors: the bunch files in fmt0 to fmt3 (read back as the same bunch),
// the online monitor table, arming and the output schedule.
#include "kalindor/driver/monitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "bunch_values.h"
#include "fortio/format.h"
#include "fortio/number.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/fileio.h"
#include "kalindor/motion/geometry.h"
#include "kalindor/driver/monfmt.h"
#include "kalindor/driver/particles.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/driver/tracker.h"
#include "lattice_fixture.h"
#include "layer_input.h"

namespace kalindor {
namespace {

using testing::expect_same;
using testing::LayerInput;
using testing::snapshot;

std::vector<std::vector<double>> numbers(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(text);
  std::string line, tok;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::vector<double> row;
    while (l >> tok) {
      double v = 0;
      EXPECT_TRUE(fortio::parse_real(tok, v)) << tok;
      row.push_back(v);
    }
    rows.push_back(row);
  }
  return rows;
}

// Three electrons (negative charges) in the frame of a turned reference point.
const std::string frame = "reference_point_x = 0.5 reference_point_y = -0.2 reference_point_phi = 30\n";
const std::string electrons =
    "particles { " + frame +
    " array = 0.7 0 0 0 0 0 0\n"
    "  1.0 0.1 -2e-3 4e8 2e8 1e6 -1e-12\n"
    "  1e-4 -2e-4 3e-4 1e6 -2e6 5e5 -2e-12\n"
    "  -3e-4 1e-4 0 -3e6 1e6 0 -1e-12 }\n";

std::string write_monitor(LayerInput& in, int& err) { return in.run("monitor", monitor, err); }

// fmt1 and fmt2 in a frame turned by 30 degrees and shifted: the file read
// back with the same reference point is the bunch written.
TEST(MonitorFiles, Fmt1AndFmt2ReadBackAsTheSameBunchSignIncluded) {
  for (const std::string fmt : {"fmt1", "fmt2"}) {
    LayerInput in(electrons + "monitor { name = m.dat format = " + fmt + " }\n");
    int err = 0;
    in.run("particles", particles, err);
    ASSERT_EQ(err, 0);
    const std::vector<double> bunch = snapshot();
    const double ct = ptccom.ctptcl;
    ASSERT_EQ(ptccom.qsign, -1);
    const std::string out = write_monitor(in, err);
    ASSERT_EQ(err, 0) << out;
    EXPECT_NE(out.find(" monitor=m.dat" + std::string(15, ' ') + "  ctptcl=  0.69999999999999996\n"), std::string::npos)
        << out;
    const std::string file = in.read("m.dat");
    const auto rows = numbers(file);
    ASSERT_EQ(rows.size(), 4u) << file;
    for (const auto& r : rows) EXPECT_EQ(r.size(), 7u);
    EXPECT_EQ(rows[0], (std::vector<double>{ct, 0, 0, 0, 0, 0, 0}));
    EXPECT_DOUBLE_EQ(rows[1][6], -1e-12);  // the charge as the input gave it
    EXPECT_EQ(file.substr(0, 24), "   0.70000000000000E+00 ");

    // The file read back as the bunch, with the same reference point.
    LayerInput back("particles { format = " + fmt + " " + frame + " array = " + file + " }\n");
    back.run("particles", particles, err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(ptccom.qsign, -1);
    EXPECT_EQ(ptccom.ctptcl, ct);
    expect_same(snapshot(), bunch);
  }
}

TEST(MonitorFiles, Fmt2OfACopyOfParticleOneIsZeroButTheCharge) {
  LayerInput in(
      "particles { array = 0 0 0 0 0 0 0\n 0.1 0.2 0.3 3e6 1e6 -2e5 1e-12\n 0 0 0 0 0 0 3e-12 }\n"
      "monitor { name = m.dat format = fmt2 }\n");
  int err = 0;
  in.run("particles", particles, err);
  write_monitor(in, err);
  ASSERT_EQ(err, 0);
  const auto rows = numbers(in.read("m.dat"));
  ASSERT_EQ(rows.size(), 3u);
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(rows[2][j], 0, 1e-9) << j;
  EXPECT_DOUBLE_EQ(rows[2][6], 3e-12);
}

TEST(MonitorFiles, Fmt0IsTheStoredStateAndFmt3HasNoForcesBeforeAStep) {
  LayerInput in(electrons + "monitor { name = a.dat format = fmt0 }\nmonitor { name = b.dat format = fmt3 }\n");
  int err = 0;
  in.run("particles", particles, err);
  write_monitor(in, err);
  write_monitor(in, err);
  ASSERT_EQ(err, 0);
  const auto a = numbers(in.read("a.dat"));
  ASSERT_EQ(a.size(), 3u);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 6; ++j) EXPECT_NEAR(a[i - 1][j - 1], ptccom.xph(j, i), 1e-13 * (1 + std::fabs(ptccom.xph(j, i))));
  const auto b = numbers(in.read("b.dat"));
  ASSERT_EQ(b.size(), 4u);
  ASSERT_EQ(b[0].size(), 12u);
  EXPECT_NEAR(b[0][1], std::sqrt(ptccom.pref * ptccom.pref + 1), 1e-9);
  for (int j = 2; j < 12; ++j) EXPECT_EQ(b[0][j], 0) << j;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 7; j < 10; ++j) EXPECT_EQ(b[i][j], 0);
    EXPECT_EQ(b[i][10], 1);  // field source
    EXPECT_EQ(b[i][11], 1);  // active
    EXPECT_DOUBLE_EQ(b[i][6], ptccom.xph(7, i) * ptccom.qsign);
  }
  EXPECT_EQ(b[1][4], 0);  // s - s1 of particle 1
}

TEST(MonitorFiles, LayerFailures) {
  for (const char* body : {"format = fmt4 name = x.dat", "format = fmt1", "name = x.dat colour = red"}) {
    LayerInput in(electrons + "monitor { " + body + " }\n");
    int err = 0;
    in.run("particles", particles, err);
    const std::string out = write_monitor(in, err);
    EXPECT_EQ(err, 1) << body;
    EXPECT_NE(out.find(" error in monitor\n"), std::string::npos) << out;
  }
  // An empty bunch is not written.
  LayerInput in("monitor { name = x.dat }\n");
  int err = 0;
  const std::string out = write_monitor(in, err);
  EXPECT_EQ(err, 1);
  EXPECT_NE(out.find(" error in execution of monitor\n"), std::string::npos) << out;
}

// ------------------------------------------------------------ online monitors

TEST(OnlineMonitors, NumberedNames) {
  EXPECT_EQ(monnum("phase.dat", 1), "phase_0001.dat");
  EXPECT_EQ(monnum("phase.dat", 9999), "phase_9999.dat");
  EXPECT_EQ(monnum("phase.dat", 10000), "phase_10000.dat");
  EXPECT_EQ(monnum("phase.dat", 10001), "phase_10001.dat");
  EXPECT_EQ(monnum(".dat", 2), "_0002.dat");
  EXPECT_EQ(monnum("phase", 3), "phase_0003");
  EXPECT_EQ(monnum("out/a.b.c", 4), "out/a_0004.b.c");
  EXPECT_EQ(monnum(std::string(79, 'x'), 5).size(), 80u);
}

std::string online(const std::string& name, const std::string& extra = "") {
  return "online_monitor { name = " + name + " start_time_c0 = 0 end_time_c0 = 10 time_step_c0 = 0.1 " + extra +
         " }\n";
}

TEST(OnlineMonitors, TenSlotsAndARepeatedNameReusesItsSlot) {
  std::string text;
  for (int k = 1; k <= 10; ++k) text += online("m" + std::to_string(k) + ".dat", "type = steps");
  text += online("m3.dat", "type = subbunch");
  text += online("m11.dat");
  LayerInput in(text);
  int err = 0;
  for (int k = 1; k <= 10; ++k) in.run("online_monitor", onlmon, err);
  ASSERT_EQ(err, 0);
  // Open the files of all ten.
  ptccom.npart = 0;
  onlchk(err);
  ::testing::internal::CaptureStdout();
  onlexe(err);
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(err, 0);
  const int unit3 = moncom.monunt(3);
  ASSERT_NE(unit3, 0);
  // Redefining m3.dat closes its file and takes its slot.
  in.run("online_monitor", onlmon, err);
  EXPECT_EQ(err, 0);
  EXPECT_FALSE(ficom.busy[static_cast<size_t>(unit3)]);
  EXPECT_EQ(moncom.montyp(3), mon_subbunch);
  EXPECT_EQ(moncom.monunt(3), 0);
  EXPECT_EQ(in.read("m3.dat").size(), 70u);  // its one steps record kept
  // An eleventh name finds no slot.
  const std::string out = in.run("online_monitor", onlmon, err);
  EXPECT_EQ(err, 1);
  EXPECT_NE(out.find(" error in monitor\n"), std::string::npos);
  onlclo(0, err);
  EXPECT_EQ(err, 0);
  for (int u = 20; u <= 30; ++u) EXPECT_FALSE(ficom.busy[static_cast<size_t>(u)]) << u;
}

TEST(OnlineMonitors, ArmingAgainstMarkersAndTheBunch) {
  using namespace kalindor::testing;
  LayerInput in(online("p5.dat", "particle = 5") + online("p4.dat", "particle = 4") +
                "online_monitor { name = nostep.dat start_time_c0 = 0 end_time_c0 = 1 }\n"
                "online_monitor { name = mk.dat start_time_marker = m1 start_time_shift_c0 = 0.5\n"
                "  end_time_marker = m2 time_step_c0 = all }\n"
                "online_monitor { name = now.dat start_time_c0 = now end_time_marker = zz time_step_c0 = 1 }\n");
  int err = 0;
  for (int k = 0; k < 5; ++k) in.run("online_monitor", onlmon, err);
  ASSERT_EQ(err, 0);
  drift(1.0, "m1");
  drift(2.0, "m2");
  bunch(4, 10.0, 0.25);
  inila2(err);
  ::testing::internal::CaptureStdout();
  onlchk(err);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, 0);
  EXPECT_NE(out.find(" warning: online_monitor=p5.dat               is not active"), std::string::npos) << out;
  EXPECT_NE(out.find(" warning: online_monitor=nostep.dat           is not active"), std::string::npos) << out;
  EXPECT_NE(out.find(" warning: unknown marker for online_monitor"), std::string::npos) << out;
  EXPECT_NE(out.find(" warning: online_monitor=now.dat              is not active"), std::string::npos) << out;
  EXPECT_FALSE(moncom.monact(1));
  EXPECT_TRUE(moncom.monrun(2));
  EXPECT_TRUE(moncom.monrun(4));
  EXPECT_DOUBLE_EQ(moncom.monsta(4), latcom.ctfb(1) + 0.5);
  EXPECT_DOUBLE_EQ(moncom.monend(4), latcom.ctfb(2));
  EXPECT_DOUBLE_EQ(moncom.monsta(5), 0.25);  // "now": the bunch's c*t
}

// A steps monitor every 0.1 from 0: a step over three output times writes
// once; the next output comes at the first output time after it.
TEST(OnlineMonitors, ScheduleSkipsMissedOutputs) {
  using namespace kalindor::testing;
  LayerInput in(online("s.dat", "type = steps"));
  int err = 0;
  in.run("online_monitor", onlmon, err);
  bunch(1, 10.0);
  onlchk(err);
  std::vector<double> written;
  for (double t : {0.0, 0.0, 0.05, 0.35, 0.38, 0.41, 0.42, 0.5, 10.0, 10.5, 11.0}) {
    ptccom.ctptcl = t;
    onlexe(err);
    ASSERT_EQ(err, 0);
  }
  const auto rows = numbers(in.read("s.dat"));
  std::vector<double> times;
  for (const auto& r : rows) times.push_back(r[0]);
  EXPECT_EQ(times, (std::vector<double>{0.0, 0.35, 0.41, 0.5, 10.0}));
  EXPECT_FALSE(moncom.monact(1));  // closed past its end
  EXPECT_EQ(rows[0].size(), 8u);
}

TEST(OnlineMonitors, PhaseMonitorsWriteNumberedFilesOrOneParticle) {
  using namespace kalindor::testing;
  LayerInput in("online_monitor { name = all.dat start_time_c0 = now end_time_c0 = 5 time_step_c0 = all }\n"
                "online_monitor { name = one.dat particle = 2 format = fmt0 start_time_c0 = 0 end_time_c0 = 5\n"
                "  time_step_c0 = all }\n"
                "online_monitor { name = odd.dat format = 7 start_time_c0 = 0 end_time_c0 = 5 time_step_c0 = all }\n");
  int err = 0;
  for (int k = 0; k < 3; ++k) in.run("online_monitor", onlmon, err);
  ASSERT_EQ(err, 0);
  bunch(3, 10.0);
  ::testing::internal::CaptureStdout();
  onlchk(err);
  for (double t : {0.0, 0.0, 0.5}) {
    ptccom.ctptcl = t;
    onlexe(err);
    ASSERT_EQ(err, 0);
  }
  onlclo(0, err);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(numbers(in.read("all_0001.dat")).size(), 4u);  // header and three particles
  EXPECT_EQ(numbers(in.read("all_0003.dat")).size(), 4u);
  const auto one = numbers(in.read("one.dat"));
  ASSERT_EQ(one.size(), 3u);
  EXPECT_EQ(one[2].size(), 7u);  // c*t and the six values
  EXPECT_EQ(one[2][0], 0.5);
  EXPECT_EQ(in.read("odd_0002.dat"), "");
}


// A green monitor opens a numbered file before each step due and closes it
// after the step with the c*t record; due again while its file is still
// open (the step never served), it is deactivated with error code 1.
TEST(OnlineMonitors, GreenFilesFrameOneStep) {
  using namespace kalindor::testing;
  LayerInput in("online_monitor { name = g.dat type = green start_time_c0 = 0 end_time_c0 = 1 time_step_c0 = 0.5 }\n");
  int err = 0;
  in.run("online_monitor", onlmon, err);
  bunch(1, 10.0);
  onlchk(err);
  onlgrn(0.0, err);
  ASSERT_EQ(err, 0);
  ASSERT_NE(moncom.monunt(1), 0);
  onlexe(err);
  ASSERT_EQ(err, 0);
  EXPECT_EQ(moncom.monunt(1), 0);
  EXPECT_EQ(numbers(in.read("g_0001.dat")), (std::vector<std::vector<double>>{{0.0}}));
  onlgrn(0.2, err);  // not due
  EXPECT_EQ(moncom.monunt(1), 0);
  onlgrn(0.6, err);
  ASSERT_NE(moncom.monunt(1), 0);
  onlgrn(1.0, err);
  EXPECT_EQ(err, 1);
  EXPECT_FALSE(moncom.monact(1));
  onlclo(0, err);
}

}  // namespace
}  // namespace kalindor
