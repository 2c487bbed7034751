#include "kalindor/forces/subbunch.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "fortio/format.h"
#include "kalindor/comm/comm.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/invtrig.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/core/trig.h"
#include "kalindor/fieldlib/fldlib.h"
#include "kalindor/forces/boxes.h"
#include "kalindor/forces/forces.h"
#include "kalindor/forces/gmesh.h"
#include "kalindor/fieldlib/path.h"
#include "kalindor/forces/sort2.h"
#include "kalindor/forces/testfile.h"
#include "kalindor/motion/push.h"

namespace kalindor {

namespace {

// The progress line of the source loop, on standard output of the master.
void progress(int d, int npart) {
  std::fputs((fortio::list(" isrc       =", d, " npart =", npart) + "\n").c_str(), stdout);
}

}  // namespace

void subbunch_library(double beta1) {
  const auto& f = frccom;
  finit("q0", 1);
  finit("xnsigt", 5);
  finit("relacc", 1e-4);
  finit("zsymmetry", 1);
  finit("1dmirror", 1);
  finit("hc", f.shield);
  finit("hmax", f.shield_max);
  finit("rintmi", f.rintmi);
  finit("notalman", 0);
  finit("nogamma2", 0);
  finit("1dpoleex", 0);
  finit("method", f.frcshp);
  finit("sigmat", f.sigma_long / (clight * beta1));
  if (f.frcshp == 3) finit("sigmar", f.sigma_rad);
  finit("sigmaz", f.sigma_vert);
}

void force2(fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double time, fortio::Array<double, 2>& forces,
            int& err) {
  err = 0;
  bool master = false;
  int iproc = 0, nproc = 0;
  cmpinf(master, iproc, nproc);
  const auto& f = frccom;
  const auto& b = ptccom;
  const int npart = b.npart;

  // The field library: a Gaussian sub-bunch cut at 5 sigma, free of images
  // unless the plates are given, its length in time from the first
  // particle's speed.
  const double p1 = npart > 0 ? xph(4, 1) : 0;
  const double beta1 = p1 / std::sqrt(p1 * p1 + 1);
  subbunch_library(beta1);

  for (int i = 1; i <= npart; ++i)
    for (int j = 1; j <= 3; ++j) forces(j, i) = 0;

  // Every process builds every source's path and computes the observation
  // particles that fall to it, cyclically by the count n.
  std::array<double, 14> field{};
  for (int d = 1; d <= npart; ++d) {
    if (b.source(d) != 0) {
      setpth(&xph(1, d), &iph(1, d), latcom.nfb, time);
      const double q = xph(7, d);
      int n = 0;
      for (int i = 1; i <= npart; ++i) {
        if (b.active(d) != 0) ++n;
        if (b.active(i) == 0 || n % nproc + 1 != iproc) continue;
        const double pi_ = xph(4, i);
        const double gamma = std::sqrt(pi_ * pi_ + 1);
        Vec3 r{}, dir{};
        double t = 0;
        pthptc(xph(1, i), xph(2, i), 0, xph(5, i), 0, time, r.data(), dir.data(), t);
        fldfrc(t, r, gamma, dir, field);
        double v[2] = {field[0], field[1]};
        pthrot(v);
        forces(1, i) += q * v[0];
        forces(2, i) += q * v[1];
      }
    }
    if (master && (d == 1 || d == npart || (npart > 899 && d % 100 == 0))) progress(d, npart);
  }

  // Into each particle's frame: along its direction and across it.
  for (int i = 1; i <= npart; ++i) {
    if (b.active(i) == 0) continue;
    const double c = trig::cos(xph(5, i)), s = trig::sin(xph(5, i));
    const double f1 = forces(1, i), f2 = forces(2, i);
    forces(1, i) = ev_to_mec * (c * f1 + s * f2);
    forces(2, i) = ev_to_mec * (c * f2 - s * f1);
  }

  sumarr(forces.data(), 3, npart);

  if (f.ltest && master) {
    fimsg("ctsig =" + fortio::list(f.sigma_long / beta1));
    if (f.frcshp == 3) {
      fimsg("sigmar=" + fortio::list(f.sigma_rad));
      fimsg("sigmaz=" + fortio::list(f.sigma_vert));
    }
    fimsg(" ", 1);
    const bool ok = write_values("fc2.dat", [&](auto, std::FILE* fp) {
      for (int i = 1; i <= npart; ++i)
        std::fputs((fortio::format("(4(1x,e13.6))", xph(1, i) - xph(1, 1), xph(2, i) - xph(2, 1), forces(1, i),
                                   forces(2, i)) +
                    "\n")
                       .c_str(),
                   fp);
    });
    if (!ok) err = 1;
  }
  if (err != 0) fimsg("error in force2");
}

namespace {

// The loop length's progress step: lines at the first and last index and at
// every multiple of the step.
int progress_step(int length) {
  return length >= 1000000 ? 1000000 : length >= 100000 ? 100000 : length >= 10000 ? 10000 : 1000;
}
bool progress_due(int index, int first, int last, int step) {
  return index == first || index == last || index % step == 0;
}
void say(const std::string& line) { std::fputs((line + "\n").c_str(), stdout); }

// A field source seen by the observation points: its position and the
// cosine and sine of its azimuth, taken once for all the points.
struct Source {
  double x, y, c, s;
  Source(const fortio::Array<double, 2>& xph, int i)
      : x(xph(1, i)), y(xph(2, i)), c(trig::cos(xph(5, i))), s(trig::sin(xph(5, i))) {}
  // The relative position of the k-th point of the visiting order: along
  // and across the source's direction.
  void relative(int k, double uv[2]) const {
    const auto& b = boxcom;
    const double dx = b.olat(1, k) - x, dy = b.olat(2, k) - y;
    uv[0] = c * dx + s * dy;
    uv[1] = -s * dx + c * dy;
  }
};

// This process's observation points (j mod nproc + 1 = me) in ascending u
// along particle 1's direction, into boxcom.order(1:count), their X, Y in
// that order into olat and their accumulators oacc cleared: seen from any
// source the points then run through the mesh columns nearly in order, and
// memory in storage order.  Each point's accumulator still receives the
// sources in index order.
int mesh_order(int me, int nproc, double c1, double s1) {
  auto& b = boxcom;
  int count = 0;
  for (int j = 1; j <= b.nobs; ++j) {
    if (j % nproc + 1 != me) continue;
    ++count;
    b.okey(count) = (b.lat(1, j) - b.x0) * c1 + (b.lat(2, j) - b.y0) * s1;
    b.order(count) = j;
  }
  sort2(count, &b.okey(1), &b.order(1));
  for (int k = 1; k <= count; ++k) {
    b.olat(1, k) = b.lat(1, b.order(k));
    b.olat(2, k) = b.lat(2, b.order(k));
    b.oacc(1, k) = b.oacc(2, k) = b.oacc(3, k) = 0;
  }
  return count;
}

// The centre record of the field sources and its field region; false when
// the sources carry no charge.
bool centre_record(const fortio::Array<double, 2>& xph, const fortio::Array<int, 2>& iph) {
  auto& b = boxcom;
  const auto& p = ptccom;
  double q = 0, x = 0, y = 0, mom = 0, sn = 0, cs = 0;
  int region = latcom.nfb + 1;
  for (int i = 1; i <= p.npart; ++i) {
    if (!p.source(i)) continue;
    const double qi = xph(7, i);
    q += qi;
    x += qi * xph(1, i);
    y += qi * xph(2, i);
    mom += qi * xph(4, i);
    sn += trig::sin(xph(5, i));
    cs += trig::cos(xph(5, i));
    region = std::min(region, iph(1, i));
  }
  if (!(q != 0)) return false;
  b.centre[0] = x / q;
  b.centre[1] = y / q;
  b.centre[2] = 0;
  b.centre[3] = mom / q;
  b.centre[4] = trig::atan2(sn / q, cs / q);
  b.centre[5] = 0;
  b.centre[6] = 1;
  // The first boundary ahead of the centre.  The line that ends an arc is
  // passed only moving along its normal, and that of a bend of more than
  // half a turn only within its last half turn: such a bend starts on the
  // far side of its exit line.
  // In such a bend the centre has the whole turns of a source there, which
  // went round the bend with it; one without a source there is taken as
  // placed in it.
  const auto turns_in = [&](int k) {
    if (!long_bend(k)) return 0;
    for (int i = 1; i <= p.npart; ++i)
      if (p.source(i) && iph(1, i) == k) return turns_beside(k, b.centre, &xph(1, i), iph(2, i));
    return placed_turns(k, b.centre);
  };
  const auto& f = latcom.fbd;
  const auto passed = [&](int k) {
    const bool beyond = (f(1, k) - b.centre[0]) * f(5, k) + (f(2, k) - b.centre[1]) * f(6, k) <= 0;
    return beyond && (f(8, k) == 0 || cs * f(5, k) + sn * f(6, k) > 0) && !short_of_exit(k, b.centre, turns_in(k));
  };
  while (region <= latcom.nfb && passed(region)) ++region;
  b.centre_region = region;
  b.centre_turns = turns_in(region);
  return true;
}

}  // namespace

void force3(int method, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double ct,
            fortio::Array<double, 2>& forces, int& err) {
  err = 0;
  bool master = false;
  int me = 0, nproc = 0;
  cmpinf(master, me, nproc);
  const auto& f = frccom;
  const auto& p = ptccom;
  auto& b = boxcom;
  auto& g = grncom;
  const int npart = p.npart;
  const double p1 = xph(4, 1);
  b.gamma1 = std::sqrt(p1 * p1 + 1);
  b.beta = p1 / b.gamma1;
  b.phi1 = xph(5, 1);
  subbunch_library(b.beta);
  const bool boxes = method == frc_csr_p_to_m || method == frc_csr_g_to_m;
  const bool green = method == frc_csr_g_to_p || method == frc_csr_g_to_m;
  boxset(npart, xph, f.sigma_long, f.sigma_rad, p.active, boxes);
  const int nobs = b.nobs;
  for (int j = 1; j <= nobs; ++j) {
    b.lat(1, j) = b.x0 + b.obs(1, j);
    b.lat(2, j) = b.y0 + b.obs(2, j);
  }
  double angles[20], heights[20];
  if (green) bounda(bndmsh, nullptr, 0.01 * std::min(f.sigma_long, f.sigma_rad), angles, heights, b.poly, 20);
  for (int j = 1; j <= nobs; ++j) b.obs(1, j) = b.obs(2, j) = b.obs(3, j) = 0;
  const double c1 = trig::cos(b.phi1), s1 = trig::sin(b.phi1);
  auto mine = [&](int j) { return j % nproc + 1 == me; };

  if (!green) {
    // One path per source; the library for every pair.
    std::array<double, 14> F{};
    for (int i = 1; i <= npart; ++i) {
      if (!p.source(i)) continue;
      setpth(&xph(1, i), &iph(1, i), latcom.nfb, ct);
      const double q = xph(7, i);
      for (int j = 1; j <= nobs; ++j) {
        if (!mine(j)) continue;
        Vec3 r{}, n{};
        double t = 0;
        pthptc(b.lat(1, j), b.lat(2, j), 0, b.phi1, 0, ct, r.data(), n.data(), t);
        fldfrc(t, r, b.gamma1, n, F);
        double v[2] = {F[0], F[1]};
        pthrot(v);
        b.obs(1, j) += q * v[0];
        b.obs(2, j) += q * v[1];
        b.obs(3, j) += q * F[5];
      }
      if (master && npart > 999 && i % 100 == 0) say(fortio::list("isrc=", i, " npart=", npart));
    }
    for (int j = 1; j <= nobs; ++j) {
      if (!mine(j)) continue;
      const double a = b.obs(1, j), c = b.obs(2, j);
      b.obs(1, j) = ev_to_mec * (a * c1 + c * s1);
      b.obs(2, j) = ev_to_mec * (c * c1 - a * s1);
      b.obs(3, j) *= ev_to_mec;
    }
  } else {
    const bool reuse = g.valid && ct == g.time && g.first == 1 && g.last == g.nx && f.loldms;
    if (reuse && master) say(" using old green's function");
    g.valid = false;
    bool sources = true;
    if (!reuse) sources = centre_record(xph, iph);
    if (sources) {
      const int icentre[2] = {b.centre_region, b.centre_turns};
      setpth(b.centre, icentre, latcom.nfb, ct);
      if (!reuse) {
        double r[3], n[3], t = 0;
        pthptc(b.centre[0], b.centre[1], 0, b.centre[4], 0, ct, r, n, t);
        g.ctime = t;
        for (int k = 0; k < 3; ++k) g.cdir[k] = n[k];
        g.cgamma = b.gamma1;
        g.cbeta = b.beta;
      }
      bounda(bndgrn, &xph, 0, angles, heights, g.poly, 20);
      const int nmine = mesh_order(me, nproc, c1, s1);
      const int step = progress_step(npart);
      bool first = true, again = false;
      do {
        if (!reuse)
          gmesh0(first, again);
        else
          again = false;
        const bool shared = nproc > 1 && !reuse;
        if (shared) {
          const double est = static_cast<double>(npart) * nobs / 111.5 / std::max(g.hi, 1) *
                             (std::floor(static_cast<double>(g.nmesh) / maxgre()) + 1);
          if (master) say(fortio::list("--- required flags ? ---: ", est));
          const bool all = est > 1;
          if (all) {
            for (int q = 1; q <= g.hi; ++q) g.computed(q) = 1;
          } else {
            for (int i = 1; i <= npart; ++i) {
              if (p.source(i)) {
                const Source src(xph, i);
                for (int k = 1; k <= nmine; ++k) {
                  double uv[2];
                  src.relative(k, uv);
                  bool outside = false;
                  gmesh1(uv, outside);
                }
              }
              if (master && progress_due(i, 1, npart, step))
                say(fortio::list(" isrc_gmesh1=", i, " npart =", npart));
            }
          }
          if (g.hi < 1) {
            first = false;
            continue;
          }
          // Every process marks alike when all points are required.
          if (!all) {
            orlarr(&g.computed(1), g.hi);
            int n = g.hi;
            bclarr(&g.computed(1), n);
          }
          // Compute pass: the c-th required point of the slice by process
          // (c mod nproc) + 1, the others zero, summed and shared.  A point
          // not required keeps its coordinates on the master only, so that
          // the sum leaves them in place for a later evaluation that reuses
          // the meshes and needs the point.
          const int cstep = progress_step(g.hi);
          int count = 0;
          for (int q = 1; q <= g.hi; ++q) {
            if (g.computed(q)) {
              ++count;
              if (count % nproc + 1 == me) {
                const double at[2] = {g.values(1, q), g.values(2, q)};
                double fv[2], bz;
                grnpnt(at, fv, bz);
                g.values(1, q) = fv[0], g.values(2, q) = fv[1], g.values(3, q) = bz;
              } else {
                g.values(1, q) = g.values(2, q) = g.values(3, q) = 0;
              }
            } else if (!master) {
              g.values(1, q) = g.values(2, q) = g.values(3, q) = 0;
            }
            const int global = g.offset + q;
            if (master && progress_due(global, g.offset + 1, g.offset + g.hi, cstep))
              say(fortio::list(" i_green    =", global, " ngreen=", g.nmesh));
          }
          sumarr(&g.values(1, 1), 3, g.hi);
          int cols = g.hi;
          bcarr(&g.values(1, 1), 3, cols);
        }
        // Accumulate pass.
        for (int i = 1; i <= npart; ++i) {
          if (p.source(i)) {
            const double q = xph(7, i) * ev_to_mec;
            const Source src(xph, i);
            const double ci = src.c, si = src.s;
            for (int k = 1; k <= nmine; ++k) {
              double uv[2], fv[2], bz;
              src.relative(k, uv);
              bool found = false, outside = false;
              gmesh2(uv, found, outside, fv, bz);
              if (!found) {
                if (!(outside && first)) continue;
                grnpnt(uv, fv, bz);
              }
              const double A = fv[0] * ci - fv[1] * si + (s1 - si) * b.beta * bz;
              const double B = fv[0] * si + fv[1] * ci - (c1 - ci) * b.beta * bz;
              b.oacc(1, k) += q * (A * c1 + B * s1);
              b.oacc(2, k) += q * (B * c1 - A * s1);
              b.oacc(3, k) += q * bz;
            }
          }
          if (master && progress_due(i, 1, npart, step)) say(fortio::list(" isrc_gmesh2=", i, " npart =", npart));
        }
        first = false;
      } while (again);
      for (int k = 1; k <= nmine; ++k)
        for (int m = 1; m <= 3; ++m) b.obs(m, b.order(k)) = b.oacc(m, k);
      g.valid = true;
      g.time = ct;
    }
  }
  sumarr(&b.obs(1, 1), 3, nobs);
  if (master) mshfrc(npart, xph, p.active, forces);
}

void grnpnt(const double point[2], double field[2], double& bz) {
  const auto& g = grncom;
  const Vec3 r{point[0], point[1], 0};
  const Vec3 n{g.cdir[0], g.cdir[1], g.cdir[2]};
  std::array<double, 14> F;
  fldfrc(g.ctime, r, g.cgamma, n, F);
  field[0] = F[0];
  field[1] = F[1];
  bz = F[5];
}

}  // namespace kalindor
