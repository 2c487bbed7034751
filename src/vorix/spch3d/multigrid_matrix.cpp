/*
 * Assembles one level's matrix in a single walk over its free nodes, x innermost and z outermost.
 * Each node owns the box reaching halfway to its neighbours. A box face adds its area over the
 * step to the diagonal and, when the neighbour is free, the negative of it as a coupling. The
 * counter e runs over the entries of A and JA, l over the rows in IA and factors.
 */
#include "vorix/spch3d/multigrid_matrix.h"

namespace vorix {

namespace {
// The missing neighbour beyond an outer line has step 0; its face then carries no flux instead of
// an infinite one.
double inverse_step(double h) { return h > mg_tiny ? 1.0 / h : 0.0; }
}  // namespace

void mg_matrix(const std::array<int, 3>& n, const double* hx, const double* hy, const double* hz,
               const MgLines& meshlines, const std::array<int, 3>& nl, double* A, int* IA, int* JA,
               double* factors, const MgBounds& bounds, const MgParams& params) {
  const double* x = meshlines[0].data();
  const double* y = meshlines[1].data();
  const double* z = meshlines[2].data();
  // The far field falls off as 1/r from the centre of the grid box.
  double xc = 0, yc = 0, zc = 0;
  if (bounds.open == 1) {
    xc = (x[0] + x[n[0] - 1]) / 2;
    yc = (y[0] + y[n[1] - 1]) / 2;
    zc = (z[0] + z[n[2] - 1]) / 2;
  }
  const int is = bounds.xlow_skip, ie = nl[0] - 1 - bounds.xupp_skip;
  const int js = bounds.ylow_skip, je = nl[1] - 1 - bounds.yupp_skip;
  const int ks = bounds.zlow_skip, ke = nl[2] - 1 - bounds.zupp_skip;
  const MgFree fr = mg_free(nl, bounds);
  const int nxi = fr.nxi, P = fr.p;

  int e = 0, l = 0;
  // The coordinates of the level's own lines, summed from the first finest
  // line along the level's steps.
  double zk = z[0];
  for (int k = 0; k <= ke; zk += hz[k], ++k) {
    if (k < ks) continue;
    const double hzm = k > 0 ? hz[k - 1] : 0.0, hzp = hz[k];
    double yj = y[0];
    for (int j = 0; j <= je; yj += hy[j], ++j) {
      if (j < js) continue;
      const double hym = j > 0 ? hy[j - 1] : 0.0, hyp = hy[j];
      double xi = x[0];
      for (int i = 0; i <= ie; xi += hx[i], ++i) {
        if (i < is) continue;
        const double hxm = i > 0 ? hx[i - 1] : 0.0, hxp = hx[i];
        const double ax = (hym + hyp) * (hzm + hzp) / 4;
        const double ay = (hzm + hzp) * (hxm + hxp) / 4;
        const double az = (hym + hyp) * (hxm + hxp) / 4;
        factors[l] = (hxm + hxp) * (hym + hyp) * (hzm + hzp) / 8;
        double cxm = inverse_step(hxm), cxp = inverse_step(hxp);
        double cym = inverse_step(hym), cyp = inverse_step(hyp);
        double czm = inverse_step(hzm), czp = inverse_step(hzp);
        if (bounds.open == 1 && (i == is || i == ie || j == js || j == je || k == ks || k == ke)) {
          const double r = std::sqrt((xi - xc) * (xi - xc) + (yj - yc) * (yj - yc) + (zk - zc) * (zk - zc));
          if (i == is && params.xlow == 1) cxm = 1 / r;
          if (i == ie && params.xupp == 1) cxp = 1 / r;
          if (j == js && params.ylow == 1) cym = 1 / r;
          if (j == je && params.yupp == 1) cyp = 1 / r;
          if (k == ks && params.zlow == 1) czm = 1 / r;
          if (k == ke && params.zupp == 1) czp = 1 / r;
        }
        // A skipped outer plane stays in the diagonal but gets no coupling, which holds its
        // potential at 0. With all steps 1, an inner node has 6 here and six couplings of -1.
        A[e] = (cxm + cxp) * ax + (cym + cyp) * ay + (czm + czp) * az;
        IA[l] = e;
        JA[e++] = l;
        auto couple = [&](bool present, double value, int column) {
          if (!present) return;
          A[e] = value;
          JA[e++] = column;
        };
        // The order matters: mg_sweep takes row 0's last entry as its farthest coupling.
        couple(k > ks, -az * czm, l - P);
        couple(j > js, -ay * cym, l - nxi);
        couple(i > is, -ax * cxm, l - 1);
        couple(i < ie, -ax * cxp, l + 1);
        couple(j < je, -ay * cyp, l + nxi);
        couple(k < ke, -az * czp, l + P);
        ++l;
      }
    }
  }
  // Closes the last row, so IA needs fr.n + 1 entries.
  IA[fr.n] = e;
}

}  // namespace vorix
