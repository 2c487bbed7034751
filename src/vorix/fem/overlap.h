// Geometry of the mesh elements of a finite-element data set against the
// rectangular cells of its hash: point in triangle, element-cell overlap and
// the area of an element inside a cell, for straight triangles and for curved
// boundary elements.  Coordinates are z along the axis and r the radius; a
// cell is z1 <= z <= z2, r1 <= r <= r2.  Corner tables zt(1..3), rt(1..3)
// are passed as zt[0..2], rt[0..2].
#pragma once

namespace vorix {

// The three edge products of the point (z, r) against the corners: a[0] for
// edge 1-2, a[1] for 2-3, a[2] for 3-1; their sum is twice the signed area.
inline void tri_edge_areas(double z, double r, const double* zt, const double* rt, double* a) {
  a[0] = (rt[0] - r) * (zt[1] - z) - (rt[1] - r) * (zt[0] - z);
  a[1] = (rt[1] - r) * (zt[2] - z) - (zt[1] - z) * (rt[2] - r);
  a[2] = (zt[0] - z) * (rt[2] - r) - (rt[0] - r) * (zt[2] - z);
}

// The point lies inside or on the triangle, whichever the corners'
// orientation; a triangle of zero area holds no point.  Inline: the point
// location tests every candidate of a cell with it.
inline bool in_tr(double z, double r, const double* zt, const double* rt) {
  double a[3];
  tri_edge_areas(z, r, zt, rt, a);
  const double s = a[0] + a[1] + a[2];
  // No side may see the point on the other side than the triangle's
  // orientation; collinear corners (s = 0) have no interior to hold it.
  // Written without branches: which candidate holds a point is not
  // predictable.
  const bool pos = (s > 0) & (a[0] >= 0) & (a[1] >= 0) & (a[2] >= 0);
  const bool neg = (s < 0) & (a[0] <= 0) & (a[1] <= 0) & (a[2] <= 0);
  return pos | neg;
}

// The triangle and the cell overlap: the cell's corners all in the triangle,
// the triangle in the cell widened by 1e-05 of its lengths, or an edge
// crossing the cell.
bool is_cross(double z1, double z2, double r1, double r2, const double* zt, const double* rt);

// Curved element k of data set jf and the cell overlap: a fan of ten
// triangles from the apex to the curved side, pushed 20 % beyond the side.
bool is_cross_cur(double z1, double z2, double r1, double r2, int k, int jf);

// Area of the part of the unit square below the segment (x1, y1)-(x2, y2),
// x1 <= x2.
double under_area(double x1, double x2, double y1, double y2);

// Area of the part of the triangle inside the cell, in mesh units.
double cross_area(double z1, double z2, double r1, double r2, const double* zt, const double* rt);

// Area of the part of curved element k of data set jf inside the cell: the
// sum over ten triangles from the apex to the pieces of the curved side.
double cross_area_cur(double z1, double z2, double r1, double r2, int k, int jf);

// Smallest and largest value over [t0, t1] of the cubic
// c(1) + c(2) t + c(3) t^2 + c(4) t^3 (c as c[0..3]).
void get_minmax3(double& fmin, double& fmax, const double* c, double t0, double t1);

// The curved side of element k of data set jf as two cubics in t (corner 1
// at t = 0, corner 3 at t = 1): cz for z(t), cr for r(t), coefficients of
// t^0..t^3.
void cur_side_cubics(int k, int jf, double* cz, double* cr);

}  // namespace vorix
