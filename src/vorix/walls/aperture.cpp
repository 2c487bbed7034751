#include "vorix/walls/aperture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "fortio/files.h"
#include "fortio/format.h"
#include "fortio/list_input.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/contrl.h"
#include "vorix/core/input.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/screen.h"
#include "vorix/core/names.h"
#include "vorix/core/stop.h"
#include "vorix/core/numutil.h"
#include "vorix/walls/secondary.h"
#include "vorix/core/constants.h"
#include "vorix/core/store.h"

namespace vorix {
namespace {


// A table that cannot be used: a value that is not a number, a row without
// its radius, rows going back in z, more rows than were counted, or no row.
[[noreturn]] void table_read_error(int i) {
  say("(/,'Error while reading file: ',A80,/,10X,'Program stops',/)", c_aperture.file_aperture(i));
  exit_prog();
}

// Reads the profile file of aperture i into ap_tab(:, :, i): rows of z [m,
// relative to "A_POS"] and radius [mm], in z order (two rows may share one z:
// a step in the profile), up to the end of the file.
void read_table(int i) {
  CAperture& a = c_aperture;
  say("(5X,'Reading aperture data from: ',A80)", a.file_aperture(i));
  const std::string name = trimmed(a.file_aperture(i));
  std::ifstream in(name);
  if (const std::string why = fortio::open_fault(name, static_cast<bool>(in)); !why.empty()) {
    if (why == "not found")
      say("(/,10X,'File not found: ',A,/,10X,'Program stops',/)", name);
    else
      say("(/,10X,'File ',A,' ',A,/,10X,'Program stops',/)", name, why);
    exit_prog();
  }
  const bool have_slice = a.ap_tab.allocated() && i <= a.ap_tab.ubound(3);
  const long capacity = have_slice ? a.ap_tab.extent(1) : 0;
  fortio::ListReader r(in);
  int j = 0;
  try {
    for (;;) {
      double z = 0, rad = 0;
      if (!r.read(z)) {
        if (r.ended_by_slash()) table_read_error(i);
        break;  // end of file
      }
      if (!r.read(rad)) table_read_error(i);
      r.new_read();
      if (++j > capacity) table_read_error(i);
      a.ap_tab(j, 1, i) = z + a.a_pos(i);
      a.ap_tab(j, 2, i) = rad * 0.001;
      if (j > 1 && a.ap_tab(j, 1, i) < a.ap_tab(j - 1, 1, i))
        table_read_error(i);
    }
  } catch (const fortio::ReadError&) {
    table_read_error(i);
  }
  if (j == 0) table_read_error(i);
  a.ap_n_rows(i) = j;
  a.ap_z1(i) = a.ap_tab(1, 1, i);
  a.ap_z2(i) = a.ap_tab(j, 1, i);
}

// Cosines and sines of the rotation angles of aperture i.
struct Rot {
  double cx, sx, cy, sy, cz, sz;
};
Rot rotation(int i) {
  const CAperture& a = c_aperture;
  return {a.ap_cos_x(i), -a.ap_nsin_x(i), a.ap_cos_y(i), -a.ap_nsin_y(i), a.ap_cos_z(i), -a.ap_nsin_z(i)};
}

// Undoes the three rotations of the frame for a vector (b, e, w) of the
// frame: returns the laboratory components (X, Y, d).
void unrotate(const Rot& q, double& u, double& v, double& w) {
  const double b = q.cz * u - q.sz * v;
  const double e = q.sz * u + q.cz * v;
  const double aa = q.cy * w - q.sy * e;
  const double yy = q.sy * w + q.cy * e;
  const double d = q.cx * aa - q.sx * b;
  const double xx = q.sx * aa + q.cx * b;
  u = xx;
  v = yy;
  w = d;
}

// --- the table profile -----------------------------------------------------

double tab_z(int t, int i) { return c_aperture.ap_tab(t, 1, i); }
double tab_r(int t, int i) { return c_aperture.ap_tab(t, 2, i); }

// Wall radius of segment t at z; the smaller radius on a step of the profile.
double table_radius(int i, int t, double z) {
  const double z0 = tab_z(t, i), z1 = tab_z(t + 1, i), r0 = tab_r(t, i), r1 = tab_r(t + 1, i);
  if (z1 == z0) return std::min(r0, r1);
  return r0 + (z - z0) * (r1 - r0) / (z1 - z0);
}

// Segment of the table of aperture i that holds z (z_t <= z <= z_(t+1)),
// searched from the one found last time.  A position exactly on a step of
// the profile (two rows at one z) takes the step itself, so that it meets
// the smaller of the two radii whichever side the search came from.
int table_segment(int i, double z) {
  const int nseg = c_aperture.ap_n_rows(i) - 1;
  int t = std::clamp(aperture_search.i_old(i), 1, nseg);
  while (t > 1 && z < tab_z(t, i)) --t;
  while (t < nseg && tab_z(t + 1, i) < z) ++t;
  if (t < nseg && z == tab_z(t + 1, i) && tab_z(t + 2, i) == z) {
    ++t;
  } else if (t > 1 && z == tab_z(t, i) && tab_z(t - 1, i) == z) {
    --t;
  }
  aperture_search.i_old(i) = t;
  return t;
}

// --- hit point and wall normal ---------------------------------------------

struct Vec {
  double x, y, z;
};
Vec along(const Vec& p0, const Vec& p1, double f) {
  return {p0.x + f * (p1.x - p0.x), p0.y + f * (p1.y - p0.y), p0.z + f * (p1.z - p0.z)};
}

// The normal of a wall met where no direction is defined (on the axis, or
// with a step of zero length): facing the particle, against its path.
Vec facing(const Vec& p0, const Vec& p1) {
  const double dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (d == 0) return {0, 0, -1};
  return {-dx / d, -dy / d, -dz / d};
}

// First crossing of the transverse path from p0 to p1 with the circle of
// radius rw (the step does not move in z): of the two roots the first one
// ahead of p0 in the direction of motion.
Vec line_circle(const Vec& p0, const Vec& p1, double rw, const char* tag) {
  const double dx = p1.x - p0.x, dy = p1.y - p0.y;
  const double qa = dx * dx + dy * dy;
  if (qa == 0) return p1;
  const double qb = 2 * (p0.x * dx + p0.y * dy);
  const double qc = p0.x * p0.x + p0.y * p0.y - rw * rw;
  const double root = srt(qb * qb - 4 * qa * qc, tag);
  const double q = -0.5 * (qb + (qb >= 0 ? root : -root));
  double t1 = q != 0 ? q / qa : 0, t2 = q != 0 ? qc / q : 0;
  if (t1 > t2) std::swap(t1, t2);
  const double t = t1 >= 0 ? t1 : t2;
  return along(p0, p1, t);
}

// Crossing of the path with the cylinder r = rw: transverse line-circle
// intersection for a step without motion in z, else at the z where the
// radius, taken as linear in z along the step, reaches rw.
Vec cylinder_hit(const Vec& p0, const Vec& p1, double rw) {
  if (p1.z == p0.z) return line_circle(p0, p1, rw, "Pos_corr 5");
  const double r0 = srt(p0.x * p0.x + p0.y * p0.y, "Pos_corr 1");
  const double r1 = srt(p1.x * p1.x + p1.y * p1.y, "Pos_corr 2");
  if (r1 == r0) return p1;
  return along(p0, p1, (rw - r0) / (r1 - r0));
}

// Radial unit normal at h: sign -1 points to the axis (wall outside the
// open region), +1 away from it.
Vec radial(const Vec& h, double sign, const Vec& p0, const Vec& p1) {
  const double r = srt(h.x * h.x + h.y * h.y, "Pos_corr 7");
  if (r == 0) return facing(p0, p1);
  return {sign * h.x / r, sign * h.y / r, 0};
}

// Normal of the table wall at the hit point h on segment t.  The wall is the
// cone traced by |R(z)|; for a pipe-like profile (R > 0, open inside) the
// normal of r = W(z) pointing into the open region is (-r_hat + W' z_hat) /
// sqrt(1 + W'^2), for a disc-like profile (R <= 0, open outside) its
// opposite.  A step of the profile (two rows at one z) taken from the side
// is the cylinder of the smaller radius.
Vec table_normal(int i, int t, const Vec& h, const Vec& p0, const Vec& p1) {
  const double za = tab_z(t, i), zb = tab_z(t + 1, i), ra = tab_r(t, i), rb = tab_r(t + 1, i);
  const double slope = zb > za ? (std::abs(rb) - std::abs(ra)) / (zb - za) : 0.0;
  const double rw = table_radius(i, t, h.z);
  const double r = srt(h.x * h.x + h.y * h.y, "Pos_corr 7");
  if (r == 0) return facing(p0, p1);
  const double q = srt(1 + slope * slope, "Pos_corr 8");
  const double sign = rw > 0 ? -1.0 : 1.0;
  return {sign * h.x / (r * q), sign * h.y / (r * q), -sign * slope / q};
}

// Hit point and normal for a table wall, the particle lying in segment t.
void table_hit(int i, int t, const Vec& p0, const Vec& p1, Vec& h, Vec& n) {
  const int nrow = c_aperture.ap_n_rows(i);
  t = std::clamp(t, 1, nrow - 1);
  if (p1.z == p0.z) {
    h = line_circle(p0, p1, std::abs(table_radius(i, t, p0.z)), "Pos_corr 6");
    n = table_normal(i, t, h, p0, p1);
    return;
  }
  const double r0 = srt(p0.x * p0.x + p0.y * p0.y, "Pos_corr 3");
  const double r1 = srt(p1.x * p1.x + p1.y * p1.y, "Pos_corr 4");
  const double dz_path = p1.z - p0.z;
  const double k = (r1 - r0) / dz_path;
  const bool forward = p0.z < p1.z;
  // From the segment of the new position back towards the start of the step:
  // the first segment whose line the path crosses within the segment.
  for (int s = t; s >= 1 && s <= nrow - 1; s += forward ? -1 : 1) {
    const double za = tab_z(s, i), zb = tab_z(s + 1, i), ra = tab_r(s, i), rb = tab_r(s + 1, i);
    if (forward ? zb < p0.z : za > p0.z) break;  // wholly behind the start of the step
    if (zb > za) {
      // Wall |R(z)| = |r_a| + slope (z - z_a) against the path radius
      // R0 + k (z - z0).
      const double slope = (std::abs(rb) - std::abs(ra)) / (zb - za);
      if (slope == k) continue;
      const double dz = (r0 - std::abs(ra) + (za - p0.z) * slope) / (slope - k);
      const double zc = p0.z + dz;
      if (za <= zc && zc <= zb) {
        h = along(p0, p1, dz / dz_path);
        n = table_normal(i, s, h, p0, p1);
        return;
      }
    } else if (zb == za) {
      const Vec q = along(p0, p1, (za - p0.z) / dz_path);
      const double rq2 = q.x * q.x + q.y * q.y;
      const double lo = std::min(ra * ra, rb * rb), hi = std::max(ra * ra, rb * rb);
      if (lo < rq2 && rq2 < hi) {
        h = q;
        n = {0, 0, forward ? -1.0 : 1.0};
        return;
      }
    }
  }
  // No segment holds the crossing.  A step that came from before the first
  // row (or, moving backwards, from beyond the last) entered the profile
  // through its end plane outside the wall radius there: it struck that end
  // face.  Otherwise (a crossing lost to rounding) the new position itself is
  // taken, with the wall normal of its own segment.
  if (forward && p0.z <= tab_z(1, i)) {
    h = along(p0, p1, (tab_z(1, i) - p0.z) / dz_path);
    h.z = tab_z(1, i);
    n = {0, 0, -1};
  } else if (!forward && p0.z >= tab_z(nrow, i)) {
    h = along(p0, p1, (tab_z(nrow, i) - p0.z) / dz_path);
    h.z = tab_z(nrow, i);
    n = {0, 0, 1};
  } else {
    h = p1;
    n = table_normal(i, t, h, p0, p1);
  }
}

// Ring sets have no rule of their own: each ring is a thick-walled tube
// between its inner and outer radius.  A step from inside the ring's hole
// strikes the inner surface (normal towards the axis), a step from outside
// strikes the outer surface (normal away from the axis), each found as for a
// circular pipe or disc.  A step that starts inside the ring material (a
// start point that was already in the wall) is taken to hit at its new
// position, on the nearer of the two surfaces.
void ring_hit(int i, const Vec& p0, const Vec& p1, Vec& h, Vec& n) {
  const CAperture& a = c_aperture;
  const double r12 = p1.x * p1.x + p1.y * p1.y;
  int k = 1;
  for (; k <= 39; k += 2)
    if (a.ap_gr2(i, k + 1) != 0 && a.ap_gr2(i, k) <= r12 && r12 <= a.ap_gr2(i, k + 1)) break;
  if (k > 39) {  // not in any ring (cannot happen for a loss found by aperture)
    h = p1;
    n = facing(p0, p1);
    return;
  }
  const double inner = std::abs(a.ap_gr(i, k)), outer = std::abs(a.ap_gr(i, k + 1));
  const double r0 = std::sqrt(p0.x * p0.x + p0.y * p0.y);
  if (r0 < inner) {
    h = cylinder_hit(p0, p1, inner);
    n = radial(h, -1, p0, p1);
  } else if (r0 > outer) {
    h = cylinder_hit(p0, p1, outer);
    n = radial(h, 1, p0, p1);
  } else {
    h = p1;
    const double r1 = std::sqrt(r12);
    n = radial(h, r1 - inner <= outer - r1 ? -1 : 1, p0, p1);
  }
}

}  // namespace

void aperture_frame(int i, double x, double y, double z, double& xf, double& yf, double& zf) {
  const CAperture& a = c_aperture;
  const double xx = x - a.a_xoff(i), yy = y - a.a_yoff(i);
  if (!a.ap_rotated(i)) {
    xf = xx;
    yf = yy;
    zf = z;
    return;
  }
  const Rot q = rotation(i);
  const double zc = (a.ap_z1(i) + a.ap_z2(i)) / 2;
  const double d = z - zc;
  const double aa = q.cx * d + q.sx * xx;  // "A_XROT", in the z-x plane
  const double b = q.cx * xx - q.sx * d;
  const double e = q.cy * yy - q.sy * aa;  // "A_YROT", in the y-z plane
  zf = zc + q.cy * aa + q.sy * yy;
  xf = q.cz * b + q.sz * e;  // "A_ZROT", in the x-y plane
  yf = q.cz * e - q.sz * b;
}

void aperture_to_lab(int i, double& x, double& y, double& z) {
  const CAperture& a = c_aperture;
  if (a.ap_rotated(i)) {
    const double zc = (a.ap_z1(i) + a.ap_z2(i)) / 2;
    double w = z - zc;
    unrotate(rotation(i), x, y, w);
    z = zc + w;
  }
  x += a.a_xoff(i);
  y += a.a_yoff(i);
}

void aperture_vector_to_lab(int i, double& vx, double& vy, double& vz) {
  if (c_aperture.ap_rotated(i)) unrotate(rotation(i), vx, vy, vz);
}

int aperture_wall(int i, double xf, double yf, double zf) {
  const CAperture& a = c_aperture;
  const double r2 = xf * xf + yf * yf;
  if (a.ap_pipe(i)) return r2 >= a.ap_r2(i) ? -1 : 0;
  if (a.ap_rings(i)) {
    // A pair whose outer radius is 0 is an unused ring of the list (the
    // deck fills only as many pairs as it needs); it would otherwise stop a
    // particle exactly on the axis, the reference particle among them.
    for (int k = 1; k <= 39; k += 2)
      if (a.ap_gr2(i, k + 1) != 0 && a.ap_gr2(i, k) <= r2 && r2 <= a.ap_gr2(i, k + 1)) return 10;
    return 0;
  }
  if (a.ap_disc(i)) return r2 <= a.ap_r2(i) ? -1 : 0;
  const double r = a.ap_r(i);
  switch (a.ap_kind(i)) {
    case 1:
      return (r >= 0 ? xf >= r : xf <= r) ? -2 : 0;
    case 2:
      return (r >= 0 ? yf >= r : yf <= r) ? -3 : 0;
    case 3:
      return std::abs(xf) >= r ? -4 : 0;
    case 4:
      return std::abs(yf) >= r ? -5 : 0;
    default:
      break;
  }
  // A "SCR" or "COL" entry without its axis letter has neither a kind nor a
  // table: it has no wall.
  if (a.ap_n_rows(i) < 2) return 0;
  const int t = table_segment(i, zf);
  const double rw = table_radius(i, t, zf);
  const bool lost = rw > 0 ? r2 >= rw * rw : r2 <= rw * rw;
  return lost ? t : 0;
}

void ini_aperture(int i) {
  CAperture& a = c_aperture;
  // 1. Rotation.
  if (a.a_xrot(i) != 0 || a.a_yrot(i) != 0 || a.a_zrot(i) != 0) {
    a.ap_rotated(i) = true;
    a.ap_cos_x(i) = std::cos(a.a_xrot(i));
    a.ap_nsin_x(i) = -std::sin(a.a_xrot(i));
    a.ap_cos_y(i) = std::cos(a.a_yrot(i));
    a.ap_nsin_y(i) = -std::sin(a.a_yrot(i));
    a.ap_cos_z(i) = std::cos(a.a_zrot(i));
    a.ap_nsin_z(i) = -std::sin(a.a_zrot(i));
  } else {
    a.ap_rotated(i) = false;
  }
  // 2. Kind.
  a.ap_pipe(i) = a.ap_disc(i) = a.ap_rings(i) = false;
  a.ap_kind(i) = 0;
  a.ap_n_rows(i) = 0;
  // 3. The entry's own name, without its directory part.
  const std::string name = entry_file_name(a.file_aperture(i), 80);
  const std::string word = name.substr(0, 3);
  const char axis = name.size() >= 5 ? name[4] : ' ';
  if (word == "RAD") {
    a.ap_r2(i) = a.ap_r(i) * a.ap_r(i);
    if (a.ap_r(i) >= 0)
      a.ap_pipe(i) = true;
    else
      a.ap_disc(i) = true;
  } else if (word == "CIR") {
    for (int k = 1; k <= 40; ++k) a.ap_gr2(i, k) = a.ap_gr(i, k) * a.ap_gr(i, k);
    a.ap_rings(i) = true;
  } else if (word == "SCR") {
    if (axis == 'X') a.ap_kind(i) = 1;
    if (axis == 'Y') a.ap_kind(i) = 2;
  } else if (word == "COL") {
    if (axis == 'X') a.ap_kind(i) = 3;
    if (axis == 'Y') a.ap_kind(i) = 4;
  } else {
    read_table(i);
  }
  // A built-in shape's range is formed anew at every set-up from the deck's
  // values, so that a set-up repeated within a pass never moves it twice.
  if (a.ap_n_rows(i) == 0) {
    a.ap_z1(i) = a.ap_z1_deck(i) + a.a_pos(i);
    a.ap_z2(i) = a.ap_z2_deck(i) + a.a_pos(i);
  }
  // 8.
  if (a.ap_z1(i) >= a.ap_z2(i)) {
    say("(/,10X,'Error: Aperture',I3,' z1 > z2',/,10X,'Program stops',/)", i);
    exit_prog();
  }
  // 9.
  if (contrl.l_zmin_auto) input.z_min = std::min(input.z_min, a.ap_z1(i));
  // 10. Overlaps with earlier apertures; touching ranges count.
  for (int k = 1; k < i; ++k) {
    if (a.ap_z1(k) <= a.ap_z2(i) && a.ap_z1(i) <= a.ap_z2(k)) {
      say("(5X,'apertures number: ',I3,' and ',I3,' overlap!')", k, i);
      a_overlap.a_overlap(k) = true;
    }
  }
  // 11, 12.
  if (a.se_d0(i) > 0) ini_secondary(i);
  if (a.theta_tot(i) != 0) ini_reflect(i);
}

void ini_reflect(int i) {
  CAperture& a = c_aperture;
  if (a.theta_tot(i) < 0) {
    say("(/,5X,'WARNING: Angle of total reflection is invalid for aperture',I4)", i);
    return;
  }
  a.ap_reflect(i) = true;
  a.ap_cos_tot(i) = std::cos(a.theta_tot(i) / 180 * pi);
}

void pos_corr(double& x, double& y, double& z, double& nx, double& ny, double& nz, int i, int iw) {
  const CAperture& a = c_aperture;
  const Vector& v = vector;
  Vec p1{x, y, z};
  Vec p0 = p1;
  // The start of the step: the particle's column of the store still holds
  // its position before the step.
  if (v.iyvec.allocated() && v.pvec.allocated()) {
    const long k = v.iyvec(1);
    if (k >= v.pvec.lbound(2) && k <= v.pvec.ubound(2))
      aperture_frame(i, v.pvec(1, k), v.pvec(2, k), v.pvec(3, k), p0.x, p0.y, p0.z);
  }
  const double pz = v.yvec.allocated() ? v.yvec(6) : 0.0;
  Vec h = p1, n{0, 0, -1};
  const bool table = !a.ap_pipe(i) && !a.ap_disc(i) && !a.ap_rings(i) && a.ap_kind(i) == 0;
  bool done = false;
  if (!table) {
    // Walls parallel to the axis: a step from before the front face (or,
    // moving back, from beyond the back face) may have struck that face.
    double zface = 0, nface = 0;
    if (pz > 0 && p0.z <= a.ap_z1(i)) {
      zface = a.ap_z1(i);
      nface = -1;
    } else if (pz < 0 && p0.z >= a.ap_z2(i)) {
      zface = a.ap_z2(i);
      nface = 1;
    }
    if (nface != 0) {
      Vec q = along(p0, p1, (zface - p0.z) / (p1.z - p0.z));
      q.z = zface;
      if (aperture_wall(i, q.x, q.y, q.z) != 0) {
        h = q;
        n = {0, 0, nface};
        done = true;
      } else {
        p0 = q;
      }
    }
  }
  if (!done) {
    if (a.ap_pipe(i) || a.ap_disc(i)) {
      h = cylinder_hit(p0, p1, std::abs(a.ap_r(i)));
      n = radial(h, a.ap_pipe(i) ? -1 : 1, p0, p1);
    } else if (a.ap_rings(i)) {
      ring_hit(i, p0, p1, h, n);
    } else if (a.ap_kind(i) != 0) {
      // Screens (kinds 1, 2) and collimator jaws (3, 4): the path point on
      // the blocking plane; the normal points away from the blocked side.
      const bool in_x = a.ap_kind(i) == 1 || a.ap_kind(i) == 3;
      const double c0 = in_x ? p0.x : p0.y, c1 = in_x ? p1.x : p1.y;
      const double r = a.ap_r(i);
      double plane, side;
      if (a.ap_kind(i) <= 2) {
        plane = r;
        side = r >= 0 ? -1 : 1;
      } else {
        plane = c1 > 0 ? r : -r;
        side = c1 > 0 ? -1 : 1;
      }
      h = c1 != c0 ? along(p0, p1, (plane - c0) / (c1 - c0)) : p1;
      if (c1 != c0) (in_x ? h.x : h.y) = plane;
      n = in_x ? Vec{side, 0, 0} : Vec{0, side, 0};
    } else {
      table_hit(i, iw, p0, p1, h, n);
    }
  }
  aperture_to_lab(i, h.x, h.y, h.z);
  aperture_vector_to_lab(i, n.x, n.y, n.z);
  x = h.x;
  y = h.y;
  z = h.z;
  nx = n.x;
  ny = n.y;
  nz = n.z;
}

void tot_reflect(double nx, double ny, double nz, int i, int& istat) {
  auto& yv = vector.yvec;
  const double px = yv(4), py = yv(5), pz = yv(6);
  const double p = std::sqrt(px * px + py * py + pz * pz);
  if (p == 0) return;  // at rest: no incidence to compare
  const double pn = px * nx + py * ny + pz * nz;
  const double c = -pn / p;  // cosine between the reversed direction and the normal
  if (c < c_aperture.ap_cos_tot(i)) {
    yv(4) = px - 2 * pn * nx;
    yv(5) = py - 2 * pn * ny;
    yv(6) = pz - 2 * pn * nz;
    istat = 0;
  }
}

void aperture(double& x, double& y, double& z, int& istat) {
  const CAperture& a = c_aperture;
  ApertureSearch& st = aperture_search;
  st.loverlap = false;
  for (int i = 1;; ++i) {
    double xf = 0, yf = 0, zf = 0;
    for (; i <= a.n_ap; ++i) {
      aperture_frame(i, x, y, z, xf, yf, zf);
      if (a.ap_z1(i) < zf && zf < a.ap_z2(i)) break;
    }
    if (i > a.n_ap) return;
    if (a_overlap.a_overlap(i)) st.loverlap = true;
    const int iw = aperture_wall(i, xf, yf, zf);
    if (iw != 0) {
      istat = 2;
      double nx = 0, ny = 0, nz = 0;
      bool hit = false;
      if (a.se_switch(i)) {
        pos_corr(xf, yf, zf, nx, ny, nz, i, iw);
        hit = true;
        x = xf;
        y = yf;
        z = zf;
        if (vector.yvec.allocated()) {  // the secondaries start at the hit point
          vector.yvec(1) = x;
          vector.yvec(2) = y;
          vector.yvec(3) = z;
        }
        secondary(nx, ny, nz, i);
        if (contrl.l_quit) return;
        st.loverlap = false;
      }
      if (a.ap_reflect(i)) {
        if (!hit) {
          pos_corr(xf, yf, zf, nx, ny, nz, i, iw);
          x = xf;
          y = yf;
          z = zf;
        }
        tot_reflect(nx, ny, nz, i, istat);
        if (contrl.l_quit) return;
        st.loverlap = false;
      }
    }
    if (!st.loverlap) return;
  }
}

}  // namespace vorix
