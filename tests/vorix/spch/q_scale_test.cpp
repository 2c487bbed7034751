// The charge rescaling of the stored space-charge field.
#include "vorix/spch/space_charge.h"

#include <gtest/gtest.h>

#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/spch.h"
#include "vorix/core/state.h"

namespace vorix {
namespace {

// The pending change always reaches the bunch charge; the stored field
// follows it only with "L_QSCALE", space charge on and an old charge to
// scale from.  dq_pending is left for the caller, l_q_change is cleared.
TEST(QScale, ChargeAlwaysChangesTheFieldOnlyWhenItCanScale) {
  struct Case {
    const char* what;
    bool l_qscale, spch_on;
    double q_old;
    bool scales;
  } cases[] = {
      {"scaled", true, true, -4.0, true},
      {"without L_QSCALE", false, true, -4.0, false},
      {"space charge off", true, false, -4.0, false},
      {"no old charge", true, true, 0.0, false},
  };
  for (const Case& c : cases) {
    reset_state();
    grid.l_qscale = c.l_qscale;
    contrl.l_spch_on = c.spch_on;
    contrl.l_q_change = true;
    emitt.qsum(0) = c.q_old;
    emitt.dq_pending = -1.0;
    spch.er_scale = 2.0;
    spch.ez_scale = 3.0;
    spch.cez = 4.0e5;
    q_scale();
    EXPECT_EQ(emitt.qsum(0), c.q_old - 1.0) << c.what;
    EXPECT_EQ(emitt.dq_pending, -1.0) << c.what;
    EXPECT_FALSE(contrl.l_q_change) << c.what;
    const double f = c.scales ? (c.q_old - 1.0) / c.q_old : 1.0;
    EXPECT_DOUBLE_EQ(spch.er_scale, 2.0 * f) << c.what;
    EXPECT_DOUBLE_EQ(spch.ez_scale, 3.0 * f) << c.what;
    EXPECT_DOUBLE_EQ(spch.cez, 4.0e5 * f) << c.what;
  }
}

}  // namespace
}  // namespace vorix
