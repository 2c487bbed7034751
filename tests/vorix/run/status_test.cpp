// Status codes: the probe set, the transitions of check_stat as one table,
// the charge that leaves the bunch, and the debunch check.
#include "vorix/run/status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "particle_fixture.h"
#include "vorix/core/bunch.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/spch.h"
#include "vorix/core/zdump.h"

namespace vorix {
namespace {

using testing::make_store;
using testing::set_particle;

TEST(ProbeCount, ExactlyTheProbeCodes) {
  const std::vector<int> probes = {0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33,
                                   -3, -6, -14, -17, -20, -22, -86, -90, -92};
  for (int s = -120; s <= 40; ++s) {
    // Starts at -1, neither of the two answers, so a call that leaves the flag alone fails for
    // every status. The range reaches past both ends of the list, so unlisted codes are checked to
    // give 0 as well.
    int iflag = -1;
    probe_count(s, iflag);
    const bool expect = std::find(probes.begin(), probes.end(), s) != probes.end();
    EXPECT_EQ(iflag, expect ? 1 : 0) << "status " << s;
  }
}

// One transition: a particle with `status` and `pz` goes through a single check_stat(iflag) and
// must come out with status `after`.
struct StatCase {
  const char* what;
  int status;
  // 2 stands for an aperture hit, 3 for a position below "Z_MIN", 4 and 5 for the end markers; 0,
  // 1 and 6 change nothing by themselves.
  int iflag;
  bool rm_back;
  // Only the sign matters in the table: a negative pz is backward motion, and it counts only
  // together with rm_back.
  double pz;
  int after;
  // Drives three checks at once: the bunch charge, the request for a new field and the
  // changed-bunch flag must all move together or all stay.
  bool loses_charge;
};

// The case by its name in test listings.
void PrintTo(const StatCase& c, std::ostream* os) { *os << c.what; }

class CheckStat : public ::testing::TestWithParam<StatCase> {};

TEST_P(CheckStat, Transition) {
  const StatCase& c = GetParam();
  make_store(2);
  contrl.l_rm_back = c.rm_back;
  emitt.qsum(0) = -10.0;
  // The last argument is the particle's charge. Losing -2 from a bunch of -10 leaves -8, and whole
  // numbers like these are exact in floating point, so the test can compare with EXPECT_EQ.
  set_particle(1, c.status, 0, 0, 0.5, 0, 0, c.pz, -2.0);
  check_stat(c.iflag);
  EXPECT_EQ(vector.iyvec(3), c.after);
  EXPECT_EQ(emitt.qsum(0), c.loses_charge ? -8.0 : -10.0);
  EXPECT_EQ(contrl.l_new_field, c.loses_charge);
  EXPECT_EQ(grid.l_bunch_changed, c.loses_charge);
}

// Losses of probes with status 0, 3, 6 or 33 end in codes that probe_count still recognises: 3
// becomes -17 on an aperture, -90 below "Z_MIN" and -86 when moving backwards. The waiting status
// -3 is different: it goes to -89, which is not a probe code.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckStat,
    ::testing::Values(
        // nothing happened
        StatCase{"flag0_active", 5, 0, false, 1.0, 5, false},
        StatCase{"flag1_probe", 3, 1, false, 1.0, 3, false},
        // aperture: status - 20 up to 5, then secondaries -21 / -22
        StatCase{"ap_active", 5, 2, false, 1.0, -15, true},
        StatCase{"ap_cross", 4, 2, false, 1.0, -16, true},
        StatCase{"ap_probe", 3, 2, false, 1.0, -17, true},
        StatCase{"ap_active2", 2, 2, false, 1.0, -18, true},
        StatCase{"ap_passive", 1, 2, false, 1.0, -19, true},
        StatCase{"ap_passive_probe", 0, 2, false, 1.0, -20, true},
        StatCase{"ap_secondary", 8, 2, false, 1.0, -21, true},
        StatCase{"ap_secondary_probe", 6, 2, false, 1.0, -22, true},
        StatCase{"ap_secondary_36", 36, 2, false, 1.0, -21, true},
        // below "Z_MIN"
        StatCase{"zmin_active", 5, 3, false, 1.0, -89, true},
        StatCase{"zmin_probe", 3, 3, false, 1.0, -90, true},
        StatCase{"zmin_secondary_probe", 33, 3, false, 1.0, -90, true},
        StatCase{"zmin_waiting_probe", -3, 3, false, 1.0, -89, true},
        // end markers of the reference push: no charge change
        StatCase{"ref_behind_end", 5, 4, false, 1.0, -95, false},
        StatCase{"ref_max_step", 5, 5, false, 1.0, -94, false},
        StatCase{"other_flag", 5, 6, false, 1.0, 5, false},
        // backward motion wins over every flag, once "L_RM_BACK" is set
        StatCase{"back_active", 5, 0, true, -0.1, -85, true},
        StatCase{"back_probe", 3, 2, true, -0.1, -86, true},
        StatCase{"back_over_flag4", 5, 4, true, -0.1, -85, true},
        StatCase{"back_over_flag5", 0, 5, true, -0.1, -86, true},
        StatCase{"back_without_switch", 5, 0, false, -0.1, 5, false},
        StatCase{"back_waiting_ignored", -1, 0, true, -0.1, -1, false},
        StatCase{"forward_with_switch", 5, 0, true, 0.1, 5, false}),
    [](const auto& info) { return std::string(info.param.what); });

// The lost energy is the kinetic energy in MeV times the size of the charge, whatever its sign:
// (3.1623 - 1) * 0.511003 * 2 = 2.210, added to the 0.5 already there. The particle count goes up
// by one, not by the charge.
TEST(CheckStat, ApertureLossCountsTheLostEnergy) {
  make_store(2);
  set_particle(1, 5, 0, 0, 0.5, 0, 0, 3.0, -2.0);  // gamma = sqrt(10)
  zdump.n_lost_lf = 1;
  zdump.e_lost_lf = 0.5;
  check_stat(2);
  EXPECT_EQ(zdump.n_lost_lf, 2);
  EXPECT_NEAR(zdump.e_lost_lf, 0.5 + (std::sqrt(10.0) - 1) * 0.511003 * 2.0, 1e-12);
}

TEST(CheckStat, ChargeRescalesTheStoredFieldWithChargeScaling) {
  make_store(2);
  grid.l_qscale = true;
  contrl.l_spch_on = true;
  contrl.l_q_change = true;
  emitt.qsum(0) = -4.0;
  spch.er_scale = spch.ez_scale = 2.0;
  spch.cez = 1e5;
  set_particle(1, 5, 0, 0, 0.5, 0, 0, 1.0, -1.0);
  check_stat(3);
  // The pending change has the opposite sign to the lost charge: -4 + 1 = -3. Both scales and cez
  // then shrink by the same ratio 3/4.
  EXPECT_EQ(emitt.dq_pending, 1.0);
  EXPECT_EQ(emitt.qsum(0), -3.0);
  EXPECT_DOUBLE_EQ(spch.er_scale, 1.5);
  EXPECT_DOUBLE_EQ(spch.ez_scale, 1.5);
  EXPECT_DOUBLE_EQ(spch.cez, 0.75e5);
  EXPECT_FALSE(contrl.l_q_change);
}

// Within the particle loop the charges of the losses leave the bunch at its
// end, in walk order: the field is scaled by the charge that is left.
TEST(CheckStat, LossesWithinTheLoopRescaleTheFieldAtItsEnd) {
  make_store(3);
  grid.l_qscale = true;
  contrl.l_spch_on = true;
  emitt.qsum(0) = -4.0;
  spch.er_scale = 2.0;
  // While losses are deferred, check_stat still sets the new status at once; only the charge and
  // the field scale wait for apply_losses.
  defer_losses(true);
  // The losses are entered against the walk order, position 2 before position 1.
  set_walk_position(2);
  set_particle(2, 5, 0, 0, 0.5, 0, 0, 1.0, -1.0);
  check_stat(3);
  set_walk_position(1);
  set_particle(1, 5, 0, 0, 0.5, 0, 0, 1.0, -0.5);
  check_stat(3);
  EXPECT_EQ(vector.iyvec(3), -89);
  EXPECT_EQ(emitt.qsum(0), -4.0);  // the pushes after a loss see the step's field
  EXPECT_EQ(spch.er_scale, 2.0);
  defer_losses(false);
  apply_losses();
  EXPECT_EQ(emitt.qsum(0), -2.5);
  // The two losses, 1.0 and 0.5, leave 2.5 of 4.0, so the scale falls from 2.0 to 1.25.
  EXPECT_DOUBLE_EQ(spch.er_scale, 2.0 * 2.5 / 4.0);
  EXPECT_TRUE(contrl.l_new_field);
  apply_losses();  // applied once
  EXPECT_EQ(emitt.qsum(0), -2.5);
}

TEST(CheckStat, LostReferenceParticleWarnsOncePerCall) {
  make_store(1);
  contrl.l_rm_back = true;
  set_particle(0, 5, 0, 0, 1.25, 0, 0, -0.5);
  ::testing::internal::CaptureStdout();
  check_stat(0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(vector.iyvec(3), -85);
  EXPECT_EQ(input.n_warn, 1);
  // The text in a 45-character field, then the value in G12.4 and " m".
  EXPECT_EQ(out, "\n     WARNING: Lost reference particle at  z =        1.250     m\n\n");

  // The end markers return before the test; another flag makes it again.
  ::testing::internal::CaptureStdout();
  // The status is still -85 from the first call. The warning follows from that lost status, not
  // from a new transition, so it is counted again.
  check_stat(6);
  EXPECT_EQ(input.n_warn, 2);
  set_particle(0, 5, 0, 0, 1.25, 0, 0, 0.5);
  check_stat(4);
  // The capture spans both calls. A length of exactly one warning shows that flag 6 printed it and
  // flag 4 printed nothing, although flag 4 also gives a negative status.
  EXPECT_EQ(::testing::internal::GetCapturedStdout().size(), out.size());
  EXPECT_EQ(input.n_warn, 2);
}

TEST(CheckStat, LeavingParticleGivesTheLocalPlaneItsStartValues) {
  make_store(3, false, /*local_emit=*/true);
  // Each row holds its own number, so a value in the local plane tells which row it was copied
  // from. Row 8, the charge, is left out, and gamma from row 9 takes its place.
  for (int r = 1; r <= 9; ++r) vector.pvec(r, 2) = r;
  set_particle(2, 5, 0, 0, 0.5, 0, 0, 1.0);
  check_stat(2);
  for (int r = 1; r <= 7; ++r) EXPECT_EQ(vector.pvec_loc(r, 2), r);
  EXPECT_EQ(vector.pvec_loc(8, 2), 9);  // gamma
}

TEST(CheckDebunch, ActiveParticlesBeyondTheLimitBecomePassive) {
  make_store(7);
  // With the mean at 1.0 and a limit of 0.2, columns 1 and 2 are 0.3 away, one ahead and one
  // behind: 3 becomes 0 and 4 becomes 1, so a probe stays a probe. Column 3 is only 0.1 away. The
  // last three are far out but already passive, waiting or lost, and keep their status.
  const int status[7] = {5, 3, 4, 2, 1, -1, -15};
  const double z[7] = {1.0, 1.3, 0.7, 1.1, 5.0, 5.0, 5.0};
  for (int k = 0; k < 7; ++k) {
    vector.ivec(3, k) = status[k];
    vector.pvec(3, k) = z[k];
    vector.pvec(8, k) = -1.0;
  }
  input.n_part = 7;
  emitt.zmean(0) = 1.0;
  emitt.qsum(0) = -4.0;
  bunch.debunch_limit = 0.2;

  // The positions already exceed the limit here, so the emission switch alone holds the check
  // back.
  contrl.l_emission = true;  // still emitting: nothing happens
  check_debunch();
  EXPECT_EQ(vector.ivec(3, 1), 3);

  contrl.l_emission = false;
  check_debunch();
  const int after[7] = {5, 0, 1, 2, 1, -1, -15};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(vector.ivec(3, k), after[k]) << "column " << k;
  // Two particles of charge -1 became passive, and their charge leaves the bunch just as that of a
  // lost particle does.
  EXPECT_EQ(emitt.qsum(0), -2.0);
  EXPECT_TRUE(contrl.l_new_field);
  EXPECT_TRUE(grid.l_bunch_changed);
}

TEST(CheckDebunch, ParticleExactlyAtTheLimitStaysActive) {
  make_store(1);
  vector.ivec(3, 0) = 5;
  // 1.5 - 1.0 is exactly 0.5 in binary, so this really tests equality; a limit such as 0.2 would
  // leave the outcome to rounding.
  vector.pvec(3, 0) = 1.5;
  input.n_part = 1;
  emitt.zmean(0) = 1.0;
  bunch.debunch_limit = 0.5;
  check_debunch();
  EXPECT_EQ(vector.ivec(3, 0), 5);
}

}  // namespace
}  // namespace vorix
