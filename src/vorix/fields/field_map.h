// 3D field maps of the cavities: RF maps from six component files (each
// component on a grid of its own, unevenly spaced nodes) and equidistant
// maps (one file, one evenly spaced grid, sine and cosine parts of E and B).
#pragma once

#include <string>

#include "fortio/array.h"

namespace vorix {

// Size probe of the 3D RF map of cavity j ("FILE_EFIELD" `name`): the
// largest node counts along x, y and z of the component files it reads;
// size = 3 (rows of the cavity's field table).
void get_maf_size(const std::string& name, int& nx, int& ny, int& nz, int& size, int j);

// Size probe of the equidistant 3D map of cavity j: node counts from the
// header; size = 3.
void get_eqd_size(const std::string& name, int& nx, int& ny, int& nz, int& size, int j);

// Set-up of the 3D RF map of cavity ic: reads the component files into map
// map_index(ic), places the map at "C_POS", gives the cavity its "C_NUMB"
// periods, normalises the map to "MAXE" and prints the summary.  A field
// pointer reads nothing and rescales its target's map through time_factor.
void setup_threedim(int ic);
// Field of the 3D RF map of cavity ic at the point (x, y, z) of the cavity
// frame, turned back into the beam-line frame when the cavity is rotated;
// ic = 0 and all six fields 0 when the point lies outside the transverse
// extent of a grid it searches.
void three_dim(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
               double& by, double& bz, double t, int& ic);

// Cell searches on column j of the node list a (x nodes 1..nx, y nodes
// nx+1..nx+ny, z nodes nx+ny+1..nx+ny+nz), from the remembered position
// iold: the position k of the cell's upper node, g(k-1) < v <= g(k).
// lookupx and lookupy give 0 for a point outside (the first node is
// outside, the last inside) and print the one-time mesh warning of cavity
// ic; lookupz takes the first or last cell for a z outside.
int lookupx(int iold, const fortio::Array<double, 2>& a, int nx, int ny, int nz, double x, int j, int ic);
int lookupy(int iold, const fortio::Array<double, 2>& a, int nx, int ny, int nz, double y, int j, int ic);
int lookupz(int iold, const fortio::Array<double, 2>& a, int nx, int ny, int nz, double z, int j);

// The eight corner values node (x fastest, lower corner first) of the cell
// with upper nodes ix, iy, iz of map j in field f, and its corners
// coord = (x1, y1, z1, x2, y2, z2) from the node list a.
void cubemaker(int ix, int iy, int iz, int nx, int ny, int nz, int j, double* node, double* coord,
               const fortio::Array<double, 2>& a, const fortio::Array<double, 4>& f);
// Trilinear interpolation in the cell (linear extrapolation outside it).
double trilinear(double x, double y, double z, const double* node, const double* coord);

// Set-up of the equidistant 3D map of cavity i, as setup_threedim.
void setup_ethreedim(int i);
// Field of the equidistant 3D map of cavity ic, like three_dim, except that
// a point outside the transverse extent is an error: the message (unless
// the mesh warnings are muted), l_quit, zero fields, ic unchanged.
void ethree_dim(double x, double y, double z, double& ex, double& ey, double& ez, double& bx,
                double& by, double& bz, double t, int& ic);

}  // namespace vorix
