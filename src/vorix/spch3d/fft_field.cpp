#include "vorix/spch3d/fft_field.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <vector>

#include "vorix/core/constants.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/store.h"
#include "vorix/parallel/chunk_sums.h"
#include "vorix/parallel/division.h"
#include "vorix/parallel/exact_sum.h"
#include "vorix/parallel/parallel.h"
#include "vorix/spch3d/fft.h"
#include "vorix/spch3d/fft_slabs.h"
#include "vorix/spch3d/set_scale3d.h"

namespace vorix {

namespace {

// Angle of the principal axis 0.5 atan(2 c / d), moved into the quadrant
// that the sign of the covariance c asks for; 0 when both are 0.
double principal_angle(double c, double d) {
  if (c == 0 && d == 0) return 0;
  double a = 0.5 * std::atan(2 * c / d);
  if (c > 0 && a < 0) a += half_pi;
  if (c <= 0 && a > 0) a -= half_pi;
  return a;
}

// Rotation of the grid: the angles about y and x and their sines and
// cosines, kept from the rest frame to the fields.
struct Rotation {
  double c1 = 1, s1 = 0, c2 = 1, s2 = 0;
  // Principal axes to boost axes.
  void back(double& x, double& y, double& z) const {
    const double y0 = c2 * y + s2 * z, z0 = c2 * z - s2 * y;
    const double x0 = c1 * x + s1 * z0, z1 = c1 * z0 - s1 * x;
    x = x0;
    y = y0;
    z = z1;
  }
};

float single(double v) { return static_cast<float>(v); }

// Adds the time since the last lap to `phase` while the split is taken.
class Laps {
 public:
  Laps() : on_(fft_field_split.on) {
    if (on_) last_ = std::chrono::steady_clock::now();
  }
  void lap(double FftFieldSplit::*phase) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    fft_field_split.*phase += std::chrono::duration<double>(now - last_).count();
    last_ = now;
  }

 private:
  bool on_;
  std::chrono::steady_clock::time_point last_;
};

// One smoothing pass along the axis `dim` (1 x, 2 y, 3 z) of the potential
// in the real part of rho, over nodes 1..n+1 of each axis; the end values of
// every line stay.
void smooth(int dim, int nx, int ny, int nz) {
  auto& s = spch3d;
  double* buf = s.rtmp.data();
  const int n[4] = {0, nx + 1, ny + 1, nz + 1};
  const int a = dim == 1 ? 2 : 1, b = dim == 3 ? 2 : 3;  // the two other axes
  for (int p = 1; p <= n[a]; ++p)
    for (int q = 1; q <= n[b]; ++q) {
      auto at = [&](int k) -> std::complex<double>& {
        int idx[4];
        idx[dim] = k;
        idx[a] = p;
        idx[b] = q;
        return s.rho(idx[1], idx[2], idx[3]);
      };
      for (int k = 1; k <= n[dim]; ++k) buf[k - 1] = at(k).real();
      for (int k = 2; k <= n[dim] - 1; ++k)
        at(k) = {static_cast<double>(single(0.25 * buf[k - 2] + 0.5 * buf[k - 1] + 0.25 * buf[k])), 0.0};
    }
}

}  // namespace

int grid_cell(double v, double vmin, double hinv, int n0, int nf) {
  const double g = (v - vmin) * hinv + 2;
  if (!(g >= 1 && g < nf + 2)) return 0;
  int i = static_cast<int>(g);
  if (i == n0 + 1) i = n0 + 2;
  if (i == nf - n0 + 1) i = nf - n0;
  return i;
}

double int_green(double x, double y, double z) {
  const double r = std::sqrt(x * x + y * y + z * z);
  return y * z * std::log(x + r) + x * z * std::log(y + r) + x * y * std::log(z + r) -
         (x * x * std::atan(y * z / (x * r)) + y * y * std::atan(x * z / (y * r)) + z * z * std::atan(x * y / (z * r))) /
             2;
}

namespace {
// The sums of the field set-up: the bunch's charge and momenta, the
// rest-frame moments and the cell charges.
struct FftSums {
  ChunkSums<5> bunch;
  ChunkSums<10> moments;
  ExactGrid cells;
  // Division of work by planes: counts and displacements in elements.
  std::vector<int> counts, displs;
  // The potential's nodes 1 .. NF+2 of each axis, gathered by z planes.
  std::vector<double> potential;
  // The own particles that deposit charge, in column order, and their
  // charges in single precision, taken while their columns are read for the
  // moments: the deposit then reads only the rest-frame coordinates.
  std::vector<int> deposit_column;
  std::vector<double> deposit_q;
};
VORIX_BLOCK(FftSums, fft_sums)

// This process's planes lo .. hi of n planes of `size` elements, and every
// process's block in counts and displs.
void plane_block(FftSums& fs, int n, int size, int& lo, int& hi) {
  const std::size_t np = static_cast<std::size_t>(n_procs());
  if (fs.counts.size() != np) fs.counts.assign(np, 0);
  if (fs.displs.size() != np) fs.displs.assign(np, 0);
  par_partition(fs.counts.data(), fs.displs.data(), n, n_procs(), size);
  const std::size_t me = static_cast<std::size_t>(my_rank());
  lo = fs.displs[me] / size + 1;
  hi = lo + fs.counts[me] / size - 1;
}
// After a divided inverse transform each process holds the z planes of its
// slab of the potential; every process receives the real parts of the
// others' nodes 1 .. NF+2, which the smoothing and the fields read.
void gather_potential(FftSums& fs, const FftLines& lines) {
  Spch3d& s = spch3d;
  const int nx = s.nxf + 2, ny = s.nyf + 2, nz = s.nzf + 2;
  const int plane = nx * ny, np = n_procs();
  if (fs.counts.size() != static_cast<std::size_t>(np)) fs.counts.assign(static_cast<std::size_t>(np), 0);
  if (fs.displs.size() != static_cast<std::size_t>(np)) fs.displs.assign(static_cast<std::size_t>(np), 0);
  for (int r = 0; r < np; ++r) {
    int lo, hi;
    slab_columns(s.nz2, lines, r, lo, hi);
    fs.counts[static_cast<std::size_t>(r)] = std::max(0, hi - lo + 1) * plane;
    fs.displs[static_cast<std::size_t>(r)] = hi < lo ? 0 : (lo - 1) * plane;
  }
  if (fs.potential.size() < static_cast<std::size_t>(plane) * nz) fs.potential.resize(static_cast<std::size_t>(plane) * nz);
  int lo, hi;
  slab_columns(s.nz2, lines, my_rank(), lo, hi);
  auto walk = [&](int z_lo, int z_hi, bool pack) {
    double* p = fs.potential.data() + static_cast<std::size_t>(z_lo - 1) * plane;
    for (int k = z_lo; k <= z_hi; ++k)
      for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i, ++p) {
          if (pack)
            *p = s.rho(i, j, k).real();
          else
            s.rho(i, j, k).real(*p);
        }
  };
  walk(lo, hi, true);
  par_allgatherv_buf(ParType::r8, fs.potential.data(), fs.counts.data(), fs.displs.data());
  walk(1, nz, false);
}

}  // namespace

void setup_3dfield() {
  Laps laps;
  Spch3d& s = spch3d;
  Emitt& e = emitt;
  const Vector& v = vector;
  const int n = input.n_part;
  const double xm = e.xmean(0), ym = e.ymean(0), zm = e.zmean(0);
  auto active = [&](int k) { return v.ivec(3, k) >= 2; };
  // In the transition zone the charge behind "Z_TRANS" is on the ring grid:
  // the FFT grid spans the whole bunch, so that the ring nodes lie on it,
  // but holds the charge of the particles in front only.
  const bool head_only = contrl.l_transition;
  const double z_trans = grid.z_trans;
  auto deposited = [&](int k) { return active(k) && !(head_only && !(v.pvec(3, k) > z_trans)); };

  // Every loop over the particles runs over the own columns; the sums are
  // added chunk by chunk and the extents are the extremes over the
  // processes, so that every process forms the same grid.
  FftSums& fs = fft_sums;
  const int first = own_first(), last = own_last(n);

  // 1. Mean momentum, charge and laboratory extents of the active bunch.
  double lab_min[3] = {0, 0, 0}, lab_max[3] = {0, 0, 0};
  fs.bunch.start(n);
  for (int k = first; k <= last; ++k) {
    if (!active(k)) continue;
    const double qk = v.pvec(8, k), wk = std::abs(qk);
    fs.bunch.add(k, {qk, wk, wk * v.pvec(4, k), wk * v.pvec(5, k), wk * v.pvec(6, k)});
    const double d[3] = {v.pvec(1, k) - xm, v.pvec(2, k) - ym, v.pvec(3, k) - zm};
    for (int a = 0; a < 3; ++a) {
      lab_min[a] = std::min(lab_min[a], d[a]);
      lab_max[a] = std::max(lab_max[a], d[a]);
    }
  }
  const auto [q, w, px, py, pz] = fs.bunch.total();
  if (par_divided()) {
    par_allreduce(ParOp::min, lab_min[0], lab_min[1], lab_min[2]);
    par_allreduce(ParOp::max, lab_max[0], lab_max[1], lab_max[2]);
  }
  e.qsum(0) = q;
  const double p[3] = {w > 0 ? px / w : 0, w > 0 ? py / w : 0, w > 0 ? pz / w : 0};
  const double p2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
  const double gamma = std::sqrt(1 + p2);
  e.gam_mean = gamma;

  // 2.-3. Boost and field matrices.
  const double vb = p2 != 0 ? (gamma - 1) / p2 : 0;
  for (int a = 1; a <= 3; ++a)
    for (int b = 1; b <= 3; ++b) {
      s.b_mat(a, b) = (a == b ? 1.0 : 0.0) + vb * p[a - 1] * p[b - 1];
      s.field_mat(a, b) = (a == b ? gamma : 0.0) - p[a - 1] * p[b - 1] / (1 + gamma);
    }
  s.field_mat(4, 1) = 0, s.field_mat(4, 2) = -p[2], s.field_mat(4, 3) = p[1];
  s.field_mat(5, 1) = p[2], s.field_mat(5, 2) = 0, s.field_mat(5, 3) = -p[0];
  s.field_mat(6, 1) = -p[1], s.field_mat(6, 2) = p[0], s.field_mat(6, 3) = 0;

  // 4.-5. Rest-frame coordinates and their second moments.
  fs.moments.start(n);
  const std::size_t own = static_cast<std::size_t>(std::max(last - first + 1, 0));
  if (fs.deposit_column.size() < own) fs.deposit_column.resize(own), fs.deposit_q.resize(own);
  int n_deposited = 0;
  double q_max = 0;
  for (int k = first; k <= last; ++k) {
    const double d[3] = {v.pvec(1, k) - xm, v.pvec(2, k) - ym, v.pvec(3, k) - zm};
    for (int a = 1; a <= 3; ++a)
      s.r_part(a, k) = s.b_mat(a, 1) * d[0] + s.b_mat(a, 2) * d[1] + s.b_mat(a, 3) * d[2];
    if (!active(k)) continue;
    if (deposited(k)) {
      const double qs = static_cast<double>(single(v.pvec(8, k)));
      fs.deposit_column[static_cast<std::size_t>(n_deposited)] = k;
      fs.deposit_q[static_cast<std::size_t>(n_deposited)] = qs;
      ++n_deposited;
      q_max = std::max(q_max, std::abs(qs));
    }
    const double wk = std::abs(v.pvec(8, k));
    const double x = s.r_part(1, k), y = s.r_part(2, k), z = s.r_part(3, k);
    fs.moments.add(k, {wk, wk * x, wk * y, wk * z, wk * x * x, wk * y * y, wk * z * z, wk * x * y, wk * x * z,
                       wk * y * z});
  }
  const auto [sw, sx, sy, sz, sxx, syy, szz, sxy, sxz, syz] = fs.moments.total();
  const double W = sw > 0 ? sw : 1;
  const double cxx = sxx - sx * sx / W, cyy = syy - sy * sy / W, czz = szz - sz * sz / W;
  const double cxz = sxz - sx * sz / W;

  // 6.-7. The principal axes: about y, then about x.
  Rotation rot;
  const double t1 = principal_angle(cxz, czz - cxx);
  rot.s1 = std::sin(t1);
  rot.c1 = std::cos(t1);
  const double c1 = rot.c1, s1 = rot.s1;
  const double den = 2 * c1 * c1 - 1;
  // The rotated z moment; where 2 c1^2 - 1 vanishes the quotient form is 0/0.
  const double zr = std::abs(den) < 1e-8 ? c1 * c1 * czz + 2 * s1 * c1 * cxz + s1 * s1 * cxx
                                         : (czz * c1 * c1 - cxx * s1 * s1) / den;
  const double cyz = syz * c1 + sxy * s1 - sy * (sz * c1 + sx * s1) / W;
  const double t2 = principal_angle(cyz, zr - cyy);
  rot.s2 = std::sin(t2);
  rot.c2 = std::cos(t2);

  // 8. Rotate onto the principal axes; extents of the active particles.
  int n_active = 0;
  const int own_deposited = n_deposited;
  double rmin[3] = {0, 0, 0}, rmax[3] = {0, 0, 0};
  for (int k = first; k <= last; ++k) {
    const double x = s.r_part(1, k), y = s.r_part(2, k), z = s.r_part(3, k);
    const double x2 = rot.c1 * x - rot.s1 * z, z2 = rot.c1 * z + rot.s1 * x;
    const double y3 = rot.c2 * y - rot.s2 * z2, z3 = rot.c2 * z2 + rot.s2 * y;
    s.r_part(1, k) = x2;
    s.r_part(2, k) = y3;
    s.r_part(3, k) = z3;
    if (!active(k)) continue;
    ++n_active;
    const double r[3] = {x2, y3, z3};
    for (int a = 0; a < 3; ++a) {
      rmin[a] = std::min(rmin[a], r[a]);
      rmax[a] = std::max(rmax[a], r[a]);
    }
  }
  if (par_divided()) {
    par_allreduce(ParOp::sum, n_active, n_deposited);
    par_allreduce(ParOp::min, rmin[0], rmin[1], rmin[2]);
    par_allreduce(ParOp::max, rmax[0], rmax[1], rmax[2]);
  }
  // 9. Too small a bunch: no field.
  if (!(rmin[2] < rmax[2]) || !(rmin[0] < rmax[0]) || !(rmin[1] < rmax[1]) || n_active <= 5) {
    s.xgmi = rmin[0], s.xgma = rmax[0];
    s.ygmi = rmin[1], s.ygma = rmax[1];
    s.zgmi = rmin[2], s.zgma = rmax[2];
    contrl.l_few_part = true;
    return;
  }
  // 10. Grid along the principal axes.
  const int nf[3] = {s.nxf, s.nyf, s.nzf}, n0[3] = {s.nx0, s.ny0, s.nz0};
  double h[3];
  for (int a = 0; a < 3; ++a) h[a] = (rmax[a] - rmin[a]) / (nf[a] - 2 * n0[a] - 1);
  s.grid3hx = h[0], s.grid3hy = h[1], s.grid3hz = h[2];
  s.grid3hxi = 1 / h[0], s.grid3hyi = 1 / h[1], s.grid3hzi = 1 / h[2];
  s.xgmi = rmin[0] - n0[0] * h[0], s.xgma = rmax[0] + n0[0] * h[0];
  s.ygmi = rmin[1] - n0[1] * h[1], s.ygma = rmax[1] + n0[1] * h[1];
  s.zgmi = rmin[2] - n0[2] * h[2], s.zgma = rmax[2] + n0[2] * h[2];
  contrl.l_few_part = false;
  laps.lap(&FftFieldSplit::rest_frame);

  // Convolution: 1.-2. the charge per cell.  The charge lies in the cells
  // NY0+2 .. NYF-NY0 and NZ0+2 .. NZF-NZ0; its transform reads only the
  // planes of those z cells (the other x lines are zero), and the Green's
  // function then fills the whole array: only those planes are cleared.
  FftLines charge_lines;
  charge_lines.b_lo = s.ny0 + 2, charge_lines.b_hi = s.nyf - s.ny0;
  charge_lines.c_lo = s.nz0 + 2, charge_lines.c_hi = s.nzf - s.nz0;
  std::fill(&s.rho(1, 1, charge_lines.c_lo), &s.rho(s.nx2, s.ny2, charge_lines.c_hi) + 1,
            std::complex<double>(0.0, 0.0));
  // Five or fewer particles in front of "Z_TRANS" make no 3D field: the
  // grid and its map stand, its tables hold no charge.
  // The active particles lie within the extents, so their cells are those
  // of the charged block NX0+2 .. NXF-NX0 (and likewise in y and z); each
  // cell's charge is the exact sum of its charges.
  const bool deposit = n_deposited > 5;
  const int bx = s.nxf - 2 * s.nx0 - 1, by = s.nyf - 2 * s.ny0 - 1, bz = s.nzf - 2 * s.nz0 - 1;
  if (deposit) {
    if (fs.cells.size() != static_cast<long>(bx) * by * bz) fs.cells.resize(static_cast<long>(bx) * by * bz);
    fs.cells.start(q_max);
  }
  for (int m = 0; m < own_deposited && deposit; ++m) {
    const int k = fs.deposit_column[static_cast<std::size_t>(m)];
    const int i = grid_cell(s.r_part(1, k), s.xgmi, s.grid3hxi, s.nx0, s.nxf);
    const int j = grid_cell(s.r_part(2, k), s.ygmi, s.grid3hyi, s.ny0, s.nyf);
    const int l = grid_cell(s.r_part(3, k), s.zgmi, s.grid3hzi, s.nz0, s.nzf);
    if (i == 0 || j == 0 || l == 0) continue;
    fs.cells.add((i - s.nx0 - 2) + static_cast<long>(bx) * ((j - s.ny0 - 2) + static_cast<long>(by) * (l - s.nz0 - 2)),
                 fs.deposit_q[static_cast<std::size_t>(m)]);
  }
  if (deposit) {
    fs.cells.reduce();
    long c = 0;
    for (int l = s.nz0 + 2; l <= s.nzf - s.nz0; ++l)
      for (int j = s.ny0 + 2; j <= s.nyf - s.ny0; ++j)
        for (int i = s.nx0 + 2; i <= s.nxf - s.nx0; ++i) s.rho(i, j, l) = {fs.cells.value(c++), 0.0};
  }
  laps.lap(&FftFieldSplit::deposit);
  // 3. Transform of the charge.  In a parallel run the transforms are
  // divided by slabs: each process ends with its x slab of the transform.
  const bool slabs = par_mode() && n_procs() > 1;
  auto transform = [slabs](int na, int nb, int nc, int isign, fortio::Array<std::complex<double>, 3>& a,
                           fortio::Array<std::complex<double>, 3>& b, const FftLines& lines) {
    if (slabs)
      fft3d_slabs(na, nb, nc, isign, a, b, lines);
    else
      fft3d(na, nb, nc, isign, a, b, lines);
  };
  transform(s.nx2, s.ny2, s.nz2, 1, s.rho, s.rhoxtr, charge_lines);
  laps.lap(&FftFieldSplit::transforms);
  // 4. The Green's function: the mean of 1/(4 pi r) over a cell displaced by
  // whole steps, from the primitive at the corners of the half-step lattice
  // (neighbouring cells share their corners), mirrored into the doubled grid.
  const int gx = s.nxf + 2, gy = s.nyf + 2, gz = s.nzf + 2;
  if (!s.green_corners.same_shape({fortio::Bounds{1, gx}, fortio::Bounds{1, gy}, fortio::Bounds{1, gz}}))
    s.green_corners.allocate(fortio::Bounds{1, gx}, fortio::Bounds{1, gy}, fortio::Bounds{1, gz});
  // In a parallel run each process evaluates its block of corner planes and
  // every process receives the others'.
  {
    int m_lo = 1, m_hi = gz;
    const bool split = par_mode() && n_procs() > 1;
    if (split) plane_block(fs, gz, gx * gy, m_lo, m_hi);
    for (int m = m_lo; m <= m_hi; ++m)
      for (int l = 1; l <= gy; ++l)
        for (int k = 1; k <= gx; ++k) s.green_corners(k, l, m) = int_green((k - 1.5) * h[0], (l - 1.5) * h[1], (m - 1.5) * h[2]);
    if (split) par_allgatherv_buf(ParType::r8, s.green_corners.data(), fs.counts.data(), fs.displs.data());
  }
  const double g0 = 0.07957747154594243 * s.grid3hxi * s.grid3hyi * s.grid3hzi;
  auto& grn = *s.grn;
  const auto& F = s.green_corners;
  for (int m = 1; m <= s.nzf + 1; ++m)
    for (int l = 1; l <= s.nyf + 1; ++l)
      for (int k = 1; k <= s.nxf + 1; ++k) {
        const double g = g0 * (F(k + 1, l + 1, m + 1) - F(k + 1, l + 1, m) - F(k + 1, l, m + 1) + F(k + 1, l, m) -
                               F(k, l + 1, m + 1) + F(k, l + 1, m) + F(k, l, m + 1) - F(k, l, m));
        const int ks[2] = {k, k == 1 ? 1 : s.nx2 - k + 2};
        const int ls[2] = {l, l == 1 ? 1 : s.ny2 - l + 2};
        const int ms[2] = {m, m == 1 ? 1 : s.nz2 - m + 2};
        for (int a = 0; a < 2; ++a)
          for (int b = 0; b < 2; ++b)
            for (int c = 0; c < 2; ++c) grn(ks[a], ls[b], ms[c]) = {g, 0.0};
      }
  laps.lap(&FftFieldSplit::green);
  // 5.-7. Its transform, the product and the transform back.
  FftLines green_lines;
  green_lines.mirrored = true;
  transform(s.nx2, s.ny2, s.nz2, 1, grn, s.grnxtr, green_lines);
  const int total = s.nx2 * s.ny2 * s.nz2;
  {
    int x_lo = 1, x_hi = s.nx2;
    if (slabs) slab_columns(s.nx2, green_lines, my_rank(), x_lo, x_hi);
    const std::size_t slab = static_cast<std::size_t>(s.nz2) * s.ny2;
    std::complex<double>* a = s.rhoxtr.data();
    const std::complex<double>* b = s.grnxtr.data();
    const std::size_t end = slab * static_cast<std::size_t>(std::max(x_hi, 0));
    for (std::size_t i = slab * static_cast<std::size_t>(x_lo - 1); i < end; ++i)
      a[i] = a[i] * b[i] / static_cast<double>(total);
  }
  // Only the cells 1 .. NF+2 of the potential are read.
  FftLines potential_lines;
  potential_lines.out_a = s.nzf + 2, potential_lines.out_b = s.nyf + 2;
  transform(s.nz2, s.ny2, s.nx2, -1, s.rhoxtr, s.rho, potential_lines);
  if (slabs) gather_potential(fs, potential_lines);
  laps.lap(&FftFieldSplit::transforms);
  // 8. Smoothing of the potential: along z, then x, then y.
  for (int k = 0; k < s.smooth_z; ++k) smooth(3, s.nxf, s.nyf, s.nzf);
  for (int k = 0; k < s.smooth_x; ++k) smooth(1, s.nxf, s.nyf, s.nzf);
  for (int k = 0; k < s.smooth_y; ++k) smooth(2, s.nxf, s.nyf, s.nzf);
  // 9. Fields on the cell faces [V/m]; 112.94126 is 1/epsilon0 in V m/nC.
  const auto& rho = s.rho;
  for (int k = 1; k <= s.nzf + 1; ++k)
    for (int j = 1; j <= s.nyf + 1; ++j)
      for (int i = 1; i <= s.nxf + 1; ++i) {
        const double phi = rho(i, j, k).real();
        s.sc3exg(i, j, k) = 112.94126 * s.grid3hxi * (phi - rho(i + 1, j, k).real());
        s.sc3eyg(i, j, k) = 112.94126 * s.grid3hyi * (phi - rho(i, j + 1, k).real());
        s.sc3ezg(i, j, k) = 112.94126 * s.grid3hzi * (phi - rho(i, j, k + 1).real());
      }
  // 10.-11. Node fields, in place (only higher indices are read), turned back
  // from the principal axes to the boost axes.
  for (int k = 1; k <= s.nzf; ++k)
    for (int j = 1; j <= s.nyf; ++j)
      for (int i = 1; i <= s.nxf; ++i) {
        double ex = 0.25 * (s.sc3exg(i, j, k) + s.sc3exg(i, j + 1, k) + s.sc3exg(i, j, k + 1) + s.sc3exg(i, j + 1, k + 1));
        double ey = 0.25 * (s.sc3eyg(i, j, k) + s.sc3eyg(i + 1, j, k) + s.sc3eyg(i, j, k + 1) + s.sc3eyg(i + 1, j, k + 1));
        double ez = 0.25 * (s.sc3ezg(i, j, k) + s.sc3ezg(i + 1, j, k) + s.sc3ezg(i, j + 1, k) + s.sc3ezg(i + 1, j + 1, k));
        const double ey1 = rot.c2 * ey + rot.s2 * ez, ez1 = rot.c2 * ez - rot.s2 * ey;
        const double ex2 = rot.c1 * ex + rot.s1 * ez1, ez2 = rot.c1 * ez1 - rot.s1 * ex;
        s.sc3exg(i, j, k) = ex2;
        s.sc3eyg(i, j, k) = ey1;
        s.sc3ezg(i, j, k) = ez2;
      }
  // 12. The grid map: node (1,1,1) and the cell edges in the boost axes.
  double o[3] = {s.xgmi, s.ygmi, s.zgmi};
  double ex[3] = {s.xgmi + h[0], s.ygmi, s.zgmi}, ey[3] = {s.xgmi, s.ygmi + h[1], s.zgmi},
         ez[3] = {s.xgmi, s.ygmi, s.zgmi + h[2]};
  for (double* c : {o, ex, ey, ez}) rot.back(c[0], c[1], c[2]);
  s.xgmi = o[0], s.ygmi = o[1], s.zgmi = o[2];
  double m[3][3];
  for (int a = 0; a < 3; ++a) {
    m[a][0] = ex[a] - o[a];
    m[a][1] = ey[a] - o[a];
    m[a][2] = ez[a] - o[a];
  }
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      // Cofactor of m[b][a] over the determinant.
      const int r0 = (b + 1) % 3, r1 = (b + 2) % 3, c0 = (a + 1) % 3, c1i = (a + 2) % 3;
      s.g_mat(a + 1, b + 1) = (m[r0][c0] * m[r1][c1i] - m[r0][c1i] * m[r1][c0]) / det;
    }
  // 13.-14. Reference of the reuse rule; the scale factors restart at 1.
  set_reference3d();
  s.ex_scale = s.ey_scale = s.ez3_scale = 1;
  s.scale3_time = vector.t_run;
  // 15. Laboratory spacings.
  s.grid3hx = (lab_max[0] - lab_min[0]) / (s.nxf - 2 * s.nx0 - 1);
  s.grid3hy = (lab_max[1] - lab_min[1]) / (s.nyf - 2 * s.ny0 - 1);
  s.grid3hz = (lab_max[2] - lab_min[2]) / (s.nzf - 2 * s.nz0 - 1);
  laps.lap(&FftFieldSplit::fields);
}

}  // namespace vorix
