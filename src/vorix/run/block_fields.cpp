#include "vorix/run/block_fields.h"

#include <type_traits>

#include "vorix/core/contrl.h"
#include "vorix/fields/cavity.h"
#include "vorix/fields/dipole.h"
#include "vorix/fields/laser.h"
#include "vorix/fields/quadrupole.h"
#include "vorix/fields/solenoid.h"
#include "vorix/run/force_stage.h"
#include "vorix/run/push_block.h"

namespace vorix {
namespace {

constexpr int B = block_lanes;

// The fields one routine gives at the block's points, and the element that
// gave each (0: none, the lane's values unused).
struct LaneFields {
  alignas(64) double ex[B], ey[B], ez[B], bx[B], by[B], bz[B];
  int j[B];
};

// Adds the fields of the lanes whose element gave one, as add_external adds
// them; magnetic alone with no electric part.  Every lane is computed and
// the others keep their force, so that the loop runs on vector registers.
void add_lanes(const LaneFields& l, bool electric, const double* bx, const double* by, const double* bz,
               double* fx, double* fy, double* fz) {
  auto add = [&](auto e) __attribute__((always_inline)) {
    // Local copies, which nothing else can write, so that the loop runs on
    // vector registers.
    alignas(64) double vx[B], vy[B], vz[B], gx[B], gy[B], gz[B];
    for (int i = 0; i < B; ++i) {
      vx[i] = bx[i], vy[i] = by[i], vz[i] = bz[i];
      gx[i] = fx[i], gy[i] = fy[i], gz[i] = fz[i];
    }
    for (int i = 0; i < B; ++i) {
      const double beta[3] = {vx[i], vy[i], vz[i]};
      double f[3] = {gx[i], gy[i], gz[i]};
      if (decltype(e)::value)
        force_detail::add_lorentz(f, beta, l.ex[i], l.ey[i], l.ez[i], l.bx[i], l.by[i], l.bz[i]);
      else
        force_detail::add_lorentz(f, beta, 0, 0, 0, l.bx[i], l.by[i], l.bz[i]);
      const bool on = l.j[i] > 0;
      gx[i] = on ? f[0] : gx[i];
      gy[i] = on ? f[1] : gy[i];
      gz[i] = on ? f[2] : gz[i];
    }
    for (int i = 0; i < B; ++i) fx[i] = gx[i], fy[i] = gy[i], fz[i] = gz[i];
  };
  if (electric)
    on_lanes([&]() __attribute__((always_inline)) { add(std::true_type{}); });
  else
    on_lanes([&]() __attribute__((always_inline)) { add(std::false_type{}); });
}

}  // namespace

void add_external_lanes(const PushBlock& b, double t, const double (&y)[6][block_lanes], const double* bx,
                        const double* by, const double* bz, int istage, double* fx, double* fy, double* fz) {
  const Contrl& c = contrl;
  const int n = b.n;
  const double *X = y[0], *Y = y[1], *Z = y[2];
  LaneFields l{};  // lanes from n on stay without a field
  if (c.lefield) {
    if (!getem_lanes(n, X, Y, Z, t, istage, l.ex, l.ey, l.ez, l.bx, l.by, l.bz, l.j))
      for (int i = 0; i < n; ++i) {
        block_to_work_vectors(b, i);
        getem(X[i], Y[i], Z[i], l.ex[i], l.ey[i], l.ez[i], l.bx[i], l.by[i], l.bz[i], t, l.j[i], istage);
      }
    add_lanes(l, true, bx, by, bz, fx, fy, fz);
  }
  if (c.llaser) {
    getl_lanes(n, X, Y, Z, t, l.ex, l.ey, l.ez, l.bx, l.by, l.bz, l.j);
    add_lanes(l, true, bx, by, bz, fx, fy, fz);
  }
  if (c.lbfield) {
    getb_lanes(n, X, Y, Z, l.bx, l.by, l.bz, l.j);
    add_lanes(l, false, bx, by, bz, fx, fy, fz);
  }
  if (c.lquad) {
    if (!getq_lanes(n, X, Y, Z, l.bx, l.by, l.bz, l.j))
      for (int i = 0; i < n; ++i) {
        block_to_work_vectors(b, i);
        getq(X[i], Y[i], Z[i], l.bx[i], l.by[i], l.bz[i], l.j[i]);
      }
    add_lanes(l, false, bx, by, bz, fx, fy, fz);
  }
  if (c.ldipole) {
    if (!getd_lanes(n, X, Y, Z, l.bx, l.by, l.bz, l.j))
      for (int i = 0; i < n; ++i) {
        block_to_work_vectors(b, i);
        getd(X[i], Y[i], Z[i], l.bx[i], l.by[i], l.bz[i], l.j[i], 0);
      }
    add_lanes(l, false, bx, by, bz, fx, fy, fz);
  }
}

}  // namespace vorix
