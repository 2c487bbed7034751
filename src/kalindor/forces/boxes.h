// Sub-bunch boxes of the mesh force methods: the observation points (corners
// of occupied cells of sbox sigma_long by rbox sigma_rad, and the particles
// outside them), the convex polygons around point sets, and the
// interpolation of the fields at the observation points to the particles.
//
// Positions are relative to particle 1 at (x0, y0); the box frame has its u
// axis along particle 1's azimuth phi1.
#pragma once

#include "fortio/array.h"
#include "fortio/fixed_array.h"
#include "kalindor/core/state.h"
#include "kalindor/forces/gmesh.h"

namespace kalindor {

struct Boxcom {
  // obs(1:3, j): the relative position of observation point j (third 0),
  // later its field accumulators (two force components, cB_z).
  fortio::Array<double, 2> obs;
  fortio::Array<double, 2> lat;     // lat(1:2, j): X, Y of observation point j
  int nobs = 0;
  fortio::Array<int, 1> inbox;      // inbox(i): particle i lies in an occupied box
  fortio::Array<int, 1> index;      // index(i): that box, else its own observation point
  double x0 = 0, y0 = 0, cphi = 1, sphi = 0;  // box frame
  double umin = 0, umax = 0, vmin = 0, vmax = 0, du = 0, dv = 0;
  int nbu = 0, nbv = 0, nnode = 0;  // nodes in u, in v, and their product
  fortio::Array<int, 2> box;        // box(1:5, b): cell, then the observation points of its LL, LR, UL, UR corners
  int nbox = 0;
  fortio::Array<int, 2> work;       // work(i, 1:2): sort keys and their companions
  // The mesh methods' visiting order of this process's observation points:
  // order(k) in ascending u along particle 1's direction, okey(k) that u,
  // olat(1:2, k) its X, Y and oacc(1:3, k) its field accumulators.
  fortio::Array<int, 1> order;
  fortio::Array<double, 1> okey;
  fortio::Array<double, 2> olat;
  fortio::Array<double, 2> oacc;
  GreenPolygon poly{};              // polygon around the observation points
  double gamma1 = 0, beta = 0, phi1 = 0;  // particle 1
  double centre[7] = {0, 0, 0, 0, 0, 0, 0};  // centre record of the sources (methods 4, 5)
  int centre_region = 0;
  int centre_turns = 0;  // its whole turns in a bend of more than half a turn
};
KALINDOR_BLOCK(Boxcom, boxcom)

// Makes room for n particles in the arrays of boxcom.
void boxres(int n);

// The observation points of particles 1..npart: every active particle, or,
// with boxes, the corners of the cells holding more than 3 active particles
// and the active particles outside them ("boxes =" line through fimsg).
void boxset(int npart, const fortio::Array<double, 2>& xph, double sl, double sr,
            const fortio::Array<int, 1>& active, bool boxes);

// Support function of a point set: its largest extent along the direction
// angle.
using SupportFun = double (*)(const void* user, double angle);
// A convex counter-clockwise polygon of n vertices, polygon(1:2, 1:n),
// around the point set of the support function widened by margin; angles
// and heights are work arrays of n values.
void bounda(SupportFun support, const void* user, double margin, double* angles, double* heights,
            GreenPolygon& polygon, int n);
// The observation points' support function (user not read), and that of the
// relative positions between the mesh polygon and the field sources, each
// seen in its source's frame (user: the particle array xph).
double bndmsh(const void* user, double angle);
double bndgrn(const void* user, double angle);

// The forces of particles 1..npart from the observation points' summed
// fields: bilinear over an occupied box, else its own point's; turned from
// particle 1's direction to the particle's own.
void mshfrc(int npart, const fortio::Array<double, 2>& xph, const fortio::Array<int, 1>& active,
            fortio::Array<double, 2>& forces);

}  // namespace kalindor
