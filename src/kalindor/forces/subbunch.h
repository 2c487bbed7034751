// The sub-bunch force methods: csr_p_to_p (force2) and csr_p_to_m,
// csr_g_to_p, csr_g_to_m (force3).
#pragma once

#include "fortio/array.h"

namespace kalindor {

// Every process's share of a sub-bunch force evaluation at c*t time.
void force2(fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double time,
            fortio::Array<double, 2>& forces, int& err);
void force3(fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double time,
            fortio::Array<double, 2>& forces, int& err);

// The field of the centre sub-bunch at the relative position point (along
// and across the centre's direction, m): force components 1 and 2 into field,
// the vertical magnetic field cB_z into bz, per unit source charge, from the
// centre's time, Lorentz factor and direction kept in grncom.
void grnpnt(const double point[2], double field[2], double& bz);

}  // namespace kalindor
