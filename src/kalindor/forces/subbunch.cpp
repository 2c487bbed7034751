#include "kalindor/forces/subbunch.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "fortio/format.h"
#include "kalindor/comm/comm.h"
#include "kalindor/driver/fileio.h"
#include "kalindor/driver/latcom.h"
#include "kalindor/driver/ptccom.h"
#include "kalindor/fieldlib/fldlib.h"
#include "kalindor/forces/forces.h"
#include "kalindor/forces/gmesh.h"
#include "kalindor/forces/path.h"
#include "kalindor/forces/testfile.h"

namespace kalindor {

namespace {

// The progress line of the source loop, on standard output of the master.
void progress(int d, int npart) {
  std::fputs((fortio::list(" isrc       =", d, " npart =", npart) + "\n").c_str(), stdout);
}

}  // namespace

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

  for (int i = 1; i <= npart; ++i)
    for (int j = 1; j <= 3; ++j) forces(j, i) = 0;

  // Every process builds every source's path and computes the observation
  // particles that fall to it, cyclically by the count n.
  std::array<double, 14> field{};
  for (int d = 1; d <= npart; ++d) {
    if (b.source(d) != 0) {
      setpth(&xph(1, d), iph(1, d), latcom.nfb, time);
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
    const double c = std::cos(xph(5, i)), s = std::sin(xph(5, i));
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

void force3(fortio::Array<double, 2>&, fortio::Array<int, 2>&, double, fortio::Array<double, 2>&, int& err) {
  fimsg("force methods csr_p_to_m, csr_g_to_p, csr_g_to_m are not available in this version");
  err = 1;
  fimsg("error in force3");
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
