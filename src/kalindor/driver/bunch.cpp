#include "kalindor/driver/bunch.h"

#include <cmath>
#include <string>

#include "fortio/format.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/invtrig.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/core/trig.h"

namespace kalindor {

namespace {

// A 32-character text followed by a value in free format.
void report(const char* text, double value) { fimsg(std::string(text) + fortio::list(value)); }

bool room(int& error) {
  if (ptccom.npart >= maxprt()) {
    fimsg("npart.ge.maxprt");
    inperr("more particles than this build holds (maxprt), at");
    error = 1;
    return false;
  }
  return true;
}

}  // namespace

void ptcrow(const double* row, int& error) {
  error = 0;
  if (!room(error)) return;
  const int i = ptccom.npart + 1;
  ptcres(i);
  ptccom.npart = i;
  for (int j = 0; j < 7; ++j) ptccom.xph(j + 1, i) = row[j];
  ptccom.active(i) = 1;
  ptccom.source(i) = row[6] != 0;
}

void ptcvrw(const double* row, int status, int& error) {
  error = 0;
  if (!room(error)) return;
  const int i = ptccom.npart + 1;
  ptcres(i);
  ptccom.npart = i;
  // The tracker's X is the space-charge tracker's z: (z, x, y, pz, px, py, q).
  const double stored[7] = {row[2], row[0], row[1], row[5], row[3], row[4], row[7] * 1e-9};
  for (int j = 0; j < 7; ++j) ptccom.xph(j + 1, i) = stored[j];
  ptccom.active(i) = 1;
  ptccom.source(i) = row[7] != 0 && (status == 3 || status == 5);
  if (i == 1) ptccom.ctptcl = row[6] * 1e-9 * clight;
}

void ptcset(int format, int mode, int& error) {
  error = 0;
  auto& p = ptccom;
  const int n = p.npart;
  const double phi = p.reference_point_phi;
  const double c = trig::cos(phi), s = trig::sin(phi);
  const double x0 = p.reference_point_x, y0 = p.reference_point_y;
  double p1 = 0, psum = 0, qtot = 0;

  if (n >= 1) {
    double ref[6];  // particle 1 as read
    for (int j = 0; j < 6; ++j) ref[j] = p.xph(j + 1, 1);
    const double rx = c * (ref[0] - x0) + s * (ref[1] - y0);
    const double ry = -s * (ref[0] - x0) + c * (ref[1] - y0);
    const double rv = ref[2];
    p1 = std::sqrt(ref[3] * ref[3] + ref[4] * ref[4] + ref[5] * ref[5]);
    const double px = c * ref[3] + s * ref[4];
    const double py = -s * ref[3] + c * ref[4];
    const double pv = ref[5];
    p.xph(1, 1) = rx;
    p.xph(2, 1) = ry;
    p.xph(3, 1) = rv;
    p.xph(4, 1) = p1 * ev_to_mec;
    p.xph(5, 1) = trig::atan2(py, px);
    p.xph(6, 1) = trig::asin(pv / p1);
    psum = p1;

    // The matrix that takes the relative rows into the lattice frame.
    double m[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
    if (format == ptc_fmt2) {
      // Along the reference direction, the horizontal and the vertical
      // transverse axes, of particle 1's momentum as placed in the lattice
      // frame: the rows turn with the frame as particle 1 does, and a bunch
      // written in fmt2 reads back as itself.
      const double ml = px / p1, ll = py / p1, nl = pv / p1;
      const double o = std::sqrt(ml * ml + ll * ll);
      const double f[3][3] = {{ml, -ll / o, -nl * ml / o}, {ll, ml / o, -nl * ll / o}, {nl, 0, o}};
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) m[a][b] = f[a][b];
    }
    for (int i = 2; i <= n; ++i) {
      double d[6];
      for (int j = 0; j < 6; ++j) d[j] = p.xph(j + 1, i);
      if (format == ptc_vorix) {
        // The space-charge tracker writes x, y, px, py absolute and only z,
        // pz and t relative to its reference particle.
        d[1] -= ref[1];
        d[2] -= ref[2];
        d[4] -= ref[4];
        d[5] -= ref[5];
      }
      double q[3], u[3];
      for (int a = 0; a < 3; ++a) {
        q[a] = m[a][0] * d[0] + m[a][1] * d[1] + m[a][2] * d[2];
        u[a] = m[a][0] * d[3] + m[a][1] * d[4] + m[a][2] * d[5];
      }
      const double mx = px + u[0], my = py + u[1], mv = pv + u[2];
      const double pa = std::sqrt(mx * mx + my * my + mv * mv);
      p.xph(1, i) = rx + q[0];
      p.xph(2, i) = ry + q[1];
      p.xph(3, i) = rv + q[2];
      p.xph(4, i) = pa * ev_to_mec;
      p.xph(5, i) = trig::atan2(my, mx);
      p.xph(6, i) = trig::asin(mv / pa);
      psum += pa;
    }
    for (int i = 1; i <= n; ++i)
      if (p.source(i)) qtot += p.xph(7, i);
  }

  const double average = n > 0 ? ev_to_mec * psum / n : 0;
  if (mode == ref_particle) p.pref = p1 * ev_to_mec;
  if (mode == ref_average) p.pref = average;
  if (qtot < 0) {
    p.qsign = -1;
    qtot = -qtot;
    for (int i = 1; i <= n; ++i) p.xph(7, i) = -p.xph(7, i);
  } else {
    p.qsign = 1;
  }
  p.qtot = qtot;

  report("momentum of reference particle =", p1 * ev_to_mec);
  report("averaged momentum              =", average);
  report("reference momentum             =", p.pref);
  report("total charge / C               =", p.qtot * p.qsign);
}

}  // namespace kalindor
