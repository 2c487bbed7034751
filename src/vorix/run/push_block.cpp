#include "vorix/run/push_block.h"

#include <cmath>

#include "vorix/core/constants.h"
#include "vorix/core/contrl.h"
#include "vorix/core/input.h"
#include "vorix/core/store.h"
#include "vorix/parallel/parallel.h"
#include "vorix/run/block_fields.h"
#include "vorix/run/force.h"
#include "vorix/run/force_stage.h"
#include "vorix/spch3d/interpolate.h"

namespace vorix {

static_assert(push_block_size <= grid_block && push_block_size <= ring_block, "a push block fits the blocks of grid points");

bool in_block(int k) {
  if (!par_owns(k)) return false;
  const int st = vector.ivec(3, k);
  if (st < 0) return false;
  if (!contrl.tracks) return true;
  int probe = 0;
  probe_count(st, probe);
  return probe == 0;
}

void block_gather(PushBlock& b, int c) {
  const Vector& v = vector;
  const int n_int = input.n_int;
  int species = 0;  // the species of the factor fac, taken once for a run of one species
  double fac = 0;
  int j = 0;
  for (int m = c; m >= 0 && j < PushBlock::B; --m, ++j) {
    const int k = v.ivec(1, m);
    if (!in_block(k)) break;
    // The records of the blocks after the next are asked for from memory now.
    constexpr int ahead = 4 * PushBlock::B;
    if (m >= ahead) {
      const double* p = &v.pvec(1, v.ivec(1, m - ahead));
      __builtin_prefetch(p, 1);
      __builtin_prefetch(p + 8, 1);
    }
    b.k[j] = k;
    const double* p = &v.pvec(1, k);
    for (int i = 0; i < 6; ++i) b.y[i][j] = p[i];
    b.g[j] = p[8];
    const int* from = &v.ivec(1, k);
    int* iy = b.iy[j];
    iy[0] = k;
    for (int i = 1; i < n_int; ++i) iy[i] = from[i];
    if (from[1] != species) {
      species = from[1];
      fac = konstanten.table(species, 5);
    }
    b.fac[j] = fac;
  }
  b.n = j;
}

void block_to_work_vectors(const PushBlock& b, int j) {
  Vector& v = vector;
  copy_reals(&v.pvec(1, b.k[j]), &v.yvec(1), input.n_real);
  copy_ints(b.iy[j], &v.iyvec(1), input.n_int);
}

namespace {

constexpr int B = PushBlock::B;
using Lanes = double[6][B];

// What the stages add to the momentum derivative: nothing (a drift), the
// uniform test field alone, or the fields of the switched-on sources.
enum Sources { none, uniform, fields };

// The fields of the sources for the particles of the block: the element
// fields over the block, then the 3D space-charge field of the whole block
// or the other sources particle by particle, each added in its place; a
// field routine may update the particle's integer record (the cells of the
// cylindrical grid), which the lane keeps for the next stage.
[[gnu::noinline]] void gather_fields(PushBlock& b, double t, const Lanes& y, const double* bx,
                                     const double* by, const double* bz, int istage, double* fx,
                                     double* fy, double* fz) {
  Vector& v = vector;
  const Contrl& c = contrl;
  GridBlockField sc;
  const bool sc_block = force_detail::space_charge_block(b.n, y[0], y[1], y[2], istage, sc);
  for (int j = 0; j < b.n; ++j) fx[j] = fy[j] = fz[j] = 0.0;
  if (c.lefield || c.llaser || c.lbfield || c.lquad || c.ldipole)
    add_external_lanes(b, t, y, bx, by, bz, istage, fx, fy, fz);
  if (sc_block) {
    // The particles off the grid get their warnings in order, through the
    // work vectors, and every particle its force as add_lorentz gives it.
    for (int j = 0; j < b.n; ++j)
      if (sc.off[j]) {
        block_to_work_vectors(b, j);
        grid_off_warning();
      }
    for (int j = 0; j < b.n; ++j) {
      const double beta[3] = {bx[j], by[j], bz[j]};
      double f[3] = {fx[j], fy[j], fz[j]};
      force_detail::add_test_field(f, beta);
      force_detail::add_lorentz(f, beta, sc.field[0][j], sc.field[1][j], sc.field[2][j], sc.field[3][j],
                                sc.field[4][j], sc.field[5][j]);
      fx[j] = f[0];
      fy[j] = f[1];
      fz[j] = f[2];
    }
    return;
  }
  if (!test_field.on && !c.l_spch_on) return;
  // The ring-grid field of the whole block, added in its place.
  force_detail::RingSpaceCharge ring;
  if (force_detail::ring_space_charge_block(b.n, y[0], y[1], y[2], istage, b.iy, ring)) {
    for (int j = 0; j < b.n; ++j) {
      const double beta[3] = {bx[j], by[j], bz[j]};
      double f[3] = {fx[j], fy[j], fz[j]};
      force_detail::add_test_field(f, beta);
      force_detail::add_ring_space_charge(f, beta, ring, j);
      fx[j] = f[0];
      fy[j] = f[1];
      fz[j] = f[2];
    }
    return;
  }
  for (int j = 0; j < b.n; ++j) {
    block_to_work_vectors(b, j);
    const double beta[3] = {bx[j], by[j], bz[j]};
    double f[3] = {fx[j], fy[j], fz[j]};
    force_detail::stage_beam_fields(f, beta, y[0][j], y[1][j], y[2][j], istage);
    fx[j] = f[0];
    fy[j] = f[1];
    fz[j] = f[2];
    copy_ints(&v.iyvec(1), b.iy[j], input.n_int);
  }
}

// One stage on the lanes: the operations of force_detail::stage.
template <Sources S>
[[gnu::always_inline]] inline void lane_stage(PushBlock& b, double t, const Lanes& y, Lanes& dydt,
                                              int istage) {
  alignas(64) double bx[B], by[B], bz[B];
  for (int j = 0; j < B; ++j) {
    const double gamma = istage == 1 ? b.g[j] : force_detail::gamma_of(y[3][j], y[4][j], y[5][j]);
    bx[j] = y[3][j] / gamma;
    by[j] = y[4][j] / gamma;
    bz[j] = y[5][j] / gamma;
    dydt[0][j] = c_light_ns * bx[j];
    dydt[1][j] = c_light_ns * by[j];
    dydt[2][j] = c_light_ns * bz[j];
  }
  alignas(64) double fx[B], fy[B], fz[B];
  if constexpr (S == none) {
    for (int j = 0; j < B; ++j) fx[j] = fy[j] = fz[j] = 0.0;
  } else if constexpr (S == uniform) {
    const TestField u = test_field;
    for (int j = 0; j < B; ++j) {
      fx[j] = 0.0;
      fy[j] = 0.0;
      fz[j] = 0.0;
      force_detail::add_uniform(u, bx[j], by[j], bz[j], fx[j], fy[j], fz[j]);
    }
  } else {
    for (int j = b.n; j < B; ++j) fx[j] = fy[j] = fz[j] = 0.0;
    gather_fields(b, t, y, bx, by, bz, istage, fx, fy, fz);
  }
  for (int j = 0; j < B; ++j) {
    dydt[3][j] = b.fac[j] * fx[j];
    dydt[4][j] = b.fac[j] * fy[j];
    dydt[5][j] = b.fac[j] * fz[j];
  }
}

// The four stages, the combination and the new gamma on the lanes: the
// operations of rk4 and push in the same order.
template <Sources S>
[[gnu::always_inline]] inline void lanes_rk4(PushBlock& b, double t, double h) {
  alignas(64) Lanes K1, K2, K3, K4, YT;
  Lanes& y = b.y;
  lane_stage<S>(b, t, y, K1, 1);
  const double HT = t + h / 2;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < B; ++j) YT[i][j] = force_detail::trial(y[i][j], h / 2, K1[i][j]);
  lane_stage<S>(b, HT, YT, K2, 2);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < B; ++j) YT[i][j] = force_detail::trial(y[i][j], h / 2, K2[i][j]);
  lane_stage<S>(b, HT, YT, K3, 3);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < B; ++j) YT[i][j] = force_detail::trial(y[i][j], h, K3[i][j]);
  lane_stage<S>(b, t + h, YT, K4, 4);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < B; ++j)
      y[i][j] = force_detail::rk4_step(y[i][j], h, K1[i][j], K2[i][j], K3[i][j], K4[i][j]);
  for (int j = 0; j < B; ++j) b.g[j] = force_detail::gamma_of(y[3][j], y[4][j], y[5][j]);
}

[[gnu::always_inline]] inline void lanes_rk4(PushBlock& b, double t, double h, Sources s) {
  switch (s) {
    case none: lanes_rk4<none>(b, t, h); return;
    case uniform: lanes_rk4<uniform>(b, t, h); return;
    case fields: lanes_rk4<fields>(b, t, h); return;
  }
}

// The same code compiled for each instruction set; vector registers hold
// lanes of 2 (SSE2), 4 (AVX2) or 8 (AVX-512) particles.  Additions,
// multiplications, divisions and square roots round alike in all three, and
// no fused multiply-add is formed, so the results do not depend on the choice.
[[gnu::target("avx512f")]] void rk4_avx512(PushBlock& b, double t, double h, Sources s) { lanes_rk4(b, t, h, s); }
[[gnu::target("avx2")]] void rk4_avx2(PushBlock& b, double t, double h, Sources s) { lanes_rk4(b, t, h, s); }
void rk4_sse2(PushBlock& b, double t, double h, Sources s) { lanes_rk4(b, t, h, s); }

}  // namespace

void push_block(PushBlock& b, double t, double h) {
  // Lanes beyond the block's particles hold a particle at rest, so that
  // their arithmetic stays finite.
  for (int j = b.n; j < B; ++j) {
    for (int i = 0; i < 6; ++i) b.y[i][j] = 0.0;
    b.g[j] = 1.0;
    b.fac[j] = 0.0;
  }
  const bool larmor = contrl.l_larmor && contrl.lbfield;
  if (larmor)
    for (int j = 0; j < b.n; ++j) b.bz0[j] = force_detail::solenoid_bz(b.y[0][j], b.y[1][j], b.y[2][j]);

  const Sources s = force_detail::sources_on() ? fields : test_field.on ? uniform : none;
  b.fields = s == fields;
  switch (push_lanes.isa) {
    case LaneIsa::avx512: rk4_avx512(b, t, h, s); break;
    case LaneIsa::avx2: rk4_avx2(b, t, h, s); break;
    default: rk4_sse2(b, t, h, s); break;
  }
}

void block_result(const PushBlock& b, int j, double h) {
  Vector& v = vector;
  const int k = b.k[j];
  double* y = &v.yvec(1);
  const double* old = &v.pvec(1, k);  // the store still holds the start of the step
  copy_reals(old, y, input.n_real);
  copy_ints(b.iy[j], &v.iyvec(1), input.n_int);
  for (int i = 0; i < 6; ++i) y[i] = b.y[i][j];
  y[6] += h;
  y[8] = b.g[j];
  if (contrl.l_larmor && contrl.lbfield) {
    const double BZ = force_detail::solenoid_bz(y[0], y[1], y[2]);
    const double PZ_0 = old[5], Z_0 = old[2];
    if (PZ_0 + y[5] == 0.0) return;
    y[9] += force_detail::larmor_advance(b.bz0[j], BZ, konstanten.table(v.iyvec(2), 4), PZ_0, y[5], Z_0, y[2]);
  }
}

int block_store(const PushBlock& b, int j, double h) {
  Vector& v = vector;
  Summing m = summing;  // kept in registers over the run, added to in the same order
  const double z_min = input.z_min;
  const int n_int = input.n_int;
  for (; j < b.n && !(b.y[2][j] < z_min); ++j) {
    if (j == b.n - 1) block_result(b, j, h);
    double* p = &v.pvec(1, b.k[j]);
    for (int i = 0; i < 6; ++i) p[i] = b.y[i][j];
    p[6] += h;
    p[8] = b.g[j];
    const int* iy = b.iy[j];
    if (b.fields) {
      int* to = &v.ivec(1, b.k[j]);
      for (int i = 2; i < n_int; ++i) to[i] = iy[i];  // rows 3 to n_int
    }
    if (iy[2] > 1) add_moments(m, b.k[j], p[0], p[1], p[2], p[3], p[4], p[5], p[7]);
  }
  summing = m;
  return j;
}

}  // namespace vorix
