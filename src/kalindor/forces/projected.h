// The projected CSR kernel: the longitudinal electric field, per coulomb of
// source charge, that a Gaussian line charge of rms length sigma moving along
// the reference path at the speed of the reference momentum produces at one
// observation point of the path, tabulated over the present path offset of
// the charge (source minus observer, negative behind), optionally with the
// image charges of two parallel shielding plates.
//
// The kernel record rec(1..) (rec[0] is slot 1):
//   1 sigma of the source charge along the path (m)   2 gamma
//   3 path coordinate of the observation point        4, 5 offsets of the first and last point
//   6 kernel valid                                    7 spline valid
//   8 plate distance (in csrker: vertical offset)     9 largest image offset
//   10 .. 9+nf kernel values (V/m per C), 10+nf .. 9+2nf their spline's second derivatives
//
// The curvature table path(1:2, 1:m+1): from path coordinate path(1,j) on the
// reference path has the signed radius path(2,j) (0 straight); before
// path(1,1) it is a straight line.
#pragma once

#include <string>

#include "fortio/array.h"

namespace kalindor {

inline constexpr int narcsr_kernel = 50000;  // points of the coarse kernel grid (narcsr)
// Length of a kernel record of nf points.
constexpr int prjrec_length(int nf) { return 9 + 2 * nf; }

// The kernel on the requested grid, unless slot 6 is 1: on a coarse grid of
// about 0.2 sigma and splined onto the fine one when that is finer.
void csr3(const fortio::Array<double, 2>& path, int m, double* rec, int nf);
// Direct computation of the kernel, with the images of the plates.
void csr2(const fortio::Array<double, 2>& path, int m, double* rec, int nf);
// Free-space kernel of one charge at the vertical offset in slot 8.
void csrker(const fortio::Array<double, 2>& path, int m, double* rec, int nf);
// The kernel at path offset y by cubic spline through the table.
void csrint(const fortio::Array<double, 2>& path, int m, double* rec, int nf, double y, double& value);

// Version record of the projected-CSR routines: count = 1; for index 1 the
// record line (80 characters), else 80 blanks.
void prjver(std::string& record, int index, int& count);

}  // namespace kalindor
