// The bunch of the CSR tracker.
//
// xph(1:7, i) of particle i holds, as read, X, Y, V (m), pX, pY, pV (eV/c) and
// the charge (C); after ptcset X, Y, V (m), |p| / (m_e c), the azimuth
// atan2(pY, pX) and the elevation asin(pV / |p|) (rad), and the charge (C,
// sign-normalised so that the total charge is never negative).
// iph(1, i) is the index of the field region the particle is in, iph(2, i)
// belongs to the push.
//
// The particle arrays grow with the bunch up to the capacity maxprt() of the
// build, so that a small bunch does not hold the memory of the largest one.
#pragma once

#include <array>

#include "fortio/array.h"
#include "kalindor/core/constants.h"
#include "kalindor/core/state.h"

namespace kalindor {

// Particle capacity of this build: 2001000 in the one-process build, 300000
// in the parallel and console builds.
int maxprt();

struct Ptccom {
  double reference_point_x = 0;    // m
  double reference_point_y = 0;    // m
  double reference_point_phi = 0;  // rad (read in degrees)
  fortio::Array<double, 2> xph;    // xph(1:7, 1:capacity)
  double ctptcl = 0;               // c*t of the bunch (m)
  double pref = 0;                 // reference momentum (units of m_e c)
  double qtot = 0;                 // total charge of the field sources (C), never negative after ptcset
  std::array<double, 3> rmssz{};   // rms bunch sizes kept for the adaptive step control
  fortio::Array<int, 2> iph;       // iph(1:2, 1:capacity)
  int npart = 0;                   // number of particles
  int qsign = 1;                   // charge sign, +1 or -1
  bool regions_assigned = false;   // every particle has been placed in its field region
  fortio::Array<int, 1> active;    // active flags (4-byte), 1:capacity
  fortio::Array<int, 1> source;    // field-source flags (4-byte), 1:capacity
};
KALINDOR_BLOCK(Ptccom, ptccom)

// Makes room for at least n particles in the particle arrays of ptccom
// (existing records are kept).  n must not exceed maxprt().
void ptcres(int n);

}  // namespace kalindor
