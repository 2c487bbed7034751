// The index by z of the solenoid and quadrupole tables (ZIndex of block
// `field_search`): which elements may cover a point at a given z, in table
// order, so that the field routines keep "the first covering element, then
// the later ones when it overlaps" while looking at a few elements only.
#pragma once

#include <functional>

#include "vorix/core/field_search.h"

namespace vorix {

// Builds the index of elements 1..n.  range(k, lo, hi) gives the z range of
// element k and returns true when the element is tilted, which makes it a
// candidate at every z.
void build_z_index(ZIndex& ix, int n, const std::function<bool(int, double&, double&)>& range);

// The plain search: one bin that lists elements 1..n at every z, so the
// field routines test every element from the first (timings and the test
// that the index gives the same fields).
void plain_z_index(ZIndex& ix, int n);

// The bin of the index that lists the candidates at z (nb outside the span).
inline int z_bin(const ZIndex& ix, double z) {
  int b = ix.nb;
  if (z >= ix.z_lo && z <= ix.z_hi) {
    b = static_cast<int>((z - ix.z_lo) * ix.inv_w);
    if (b >= ix.nb) b = ix.nb - 1;
  }
  return b;
}

// The candidates at z: elements [*begin, *end) in table order; every element
// that covers a point at z is among them.
struct Candidates {
  const int* begin;
  const int* end;
};
inline Candidates z_candidates(const ZIndex& ix, double z) {
  const int b = z_bin(ix, z);
  const int* e = ix.elements.data();
  return {e + ix.first[b], e + ix.first[b + 1]};
}

// The element search once for a block of n points at z[0 .. n-1]: the
// element that the search of each point alone finds first, when it is one
// element for all of them.  range(k, lo, hi) gives the z range of element k
// and whether it is tilted, as for build_z_index.  The element k that the
// first point finds is every point's when it is untilted, its range holds
// all the points, and no element before it in the lists of the points' bins
// is tilted or has a range that meets the points' z span.  Returns that
// element; 0 when no candidate of any point is tilted or meets the span
// (no element covers a point); -1 when the points are to be searched one by
// one.
template <class Range>
inline int block_element(const ZIndex& ix, int n, const double* z, Range&& range) {
  int b_lo = z_bin(ix, z[0]), b_hi = b_lo;
  double z_lo = z[0], z_hi = z[0];
  for (int i = 1; i < n; ++i) {
    const int b = z_bin(ix, z[i]);
    b_lo = b < b_lo ? b : b_lo;
    b_hi = b > b_hi ? b : b_hi;
    z_lo = z[i] < z_lo ? z[i] : z_lo;
    z_hi = z[i] > z_hi ? z[i] : z_hi;
  }
  if (b_hi == ix.nb && b_lo < ix.nb) return -1;  // some points inside the span, some outside
  if (b_hi - b_lo > 64) return -1;               // a block spread over many bins
  const int* e = ix.elements.data();
  // The first point's element.
  int k = 0;
  double k_lo = 0, k_hi = 0;
  const int b0 = z_bin(ix, z[0]);
  for (const int* c = e + ix.first[b0]; c != e + ix.first[b0 + 1]; ++c) {
    if (range(*c, k_lo, k_hi)) return -1;
    if (k_lo <= z[0] && z[0] <= k_hi) {
      k = *c;
      break;
    }
  }
  if (k > 0 && !(k_lo <= z_lo && z_hi <= k_hi)) return -1;
  // The elements before it in every bin the points fall in (all of them
  // when there is none): none may be tilted or meet the span.
  for (int b = b_lo; b <= b_hi; ++b)
    for (const int* c = e + ix.first[b]; c != e + ix.first[b + 1] && *c != k; ++c) {
      double lo, hi;
      if (range(*c, lo, hi) || (lo <= z_hi && z_lo <= hi)) return -1;
    }
  return k;
}

}  // namespace vorix

namespace vorix {

// The field of a table at a point: the first candidate that covers it
// (field(k, fx, fy, fz) true), and when that element is flagged as
// overlapping (overlaps(k)) the sum over it and every later candidate that
// covers the point.  j is the last contributing element, 0 (the outputs left
// as they are) when none covers the point.
template <class Field, class Overlaps>
inline void covering_field(const Candidates& c, Field&& field, Overlaps&& overlaps, double& bx, double& by,
                           double& bz, int& j) {
  j = 0;
  const int* e = c.begin;
  double fx, fy, fz;
  for (; e != c.end; ++e)
    if (field(*e, fx, fy, fz)) break;
  if (e == c.end) return;
  j = *e;
  bx = fx, by = fy, bz = fz;
  if (!overlaps(j)) return;
  double sx = fx, sy = fy, sz = fz;
  for (++e; e != c.end; ++e) {
    if (!field(*e, fx, fy, fz)) continue;
    j = *e;
    sx += fx, sy += fy, sz += fz;
  }
  bx = sx, by = sy, bz = sz;
}

// The interval j (1..n-1, between z[j-1] and z[j]) of a profile of n
// ascending points that holds zp (z[0] <= zp <= z[n-1]), searched from the
// interval found last, i_old, which is brought into 1..n-1 first (a shorter
// profile may have been read since) and updated.
inline int profile_interval(const double* z, int n, double zp, int& i_old) {
  int j = i_old;
  if (j > n - 1) j = n - 1;
  if (j < 1) j = 1;
  if (zp >= z[j - 1]) {
    while (zp > z[j]) ++j;
  } else {
    while (z[j - 1] > zp) --j;
  }
  i_old = j;
  return j;
}

}  // namespace vorix
