// Time dependence of the cavity amplitudes.  A filling field rises towards
// its full value and a decaying one falls from it with the filling time
// "C_TAU"; beam loading takes the energy the particles gain out of the field
// stored in the cavity that holds them.  All three act on time_factor, which
// every field evaluation multiplies in.
#include "vorix/fields/beam_loading.h"

#include <cmath>

#include "vorix/core/cavity.h"
#include "vorix/core/numutil.h"
#include "vorix/core/stop.h"
#include "vorix/parallel/screen.h"

namespace vorix {

void ini_cavity_field(int ic) {
  Cavity& c = cavity;
  if (c.c_tau(ic) <= 0) {
    say_list(" Error: filling time Tau has to be larger than zero");
    say_list(" Program stops");
    exit_prog();
  }
  // "T_NULL" is how long the field has been filling (or decaying) when the
  // bunch clock reads 0.
  if (c.l_fill(ic)) c.time_factor(ic) = 1 - std::exp(-c.t_null(ic) / c.c_tau(ic));
  if (c.l_decay(ic)) c.time_factor(ic) = std::exp(-c.t_null(ic) / c.c_tau(ic));
  say("(5X,'gradient at t=t0                   ',1P,G12.4,' MV/m')", c.time_factor(ic) * c.maxe(ic));
}

void scale_cavity_field(double h) {
  Cavity& c = cavity;
  // The exact one-step solutions of d(factor)/dt = (target - factor)/tau,
  // target 1 for a filling and 0 for a decaying field: the factor does not
  // depend on how the time is cut into steps, and a loss to the beam in
  // between carries over as a lower start.
  for (int i = 1; i <= c.n_cav; ++i) {
    if (c.l_fill(i)) c.time_factor(i) = 1 + (c.time_factor(i) - 1) * std::exp(-h / c.c_tau(i));
    if (c.l_decay(i)) c.time_factor(i) = c.time_factor(i) * std::exp(-h / c.c_tau(i));
  }
}

void load_cavity(int i, double de) {
  Cavity& c = cavity;
  // Stored energy [mJ]: E_STORED [mJ m^2/MV^2] times the square of the
  // present peak field [MV/m].
  const double a = c.maxe(i) * c.time_factor(i);
  const double w = c.e_stored_mj(i) * a * a;
  // The field scales as the square root of the energy left.  A particle
  // that takes more than the cavity holds leaves it empty and asks the
  // tracking to end.
  if (w != 0) c.time_factor(i) = c.time_factor(i) * srt(1 - de / w, "beam loading");
}

void beam_load(double de, double z) {
  for_each_loaded_cavity(z, [de](int i) { load_cavity(i, de); });
}

}  // namespace vorix
