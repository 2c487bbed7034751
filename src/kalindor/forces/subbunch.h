// The sub-bunch force methods: csr_p_to_p (force2) and csr_p_to_m,
// csr_g_to_p, csr_g_to_m (force3).
#pragma once

#include "fortio/array.h"

namespace kalindor {

// Every process's share of a sub-bunch force evaluation at c*t time.
void force2(fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double time,
            fortio::Array<double, 2>& forces, int& err);
// Methods csr_p_to_m (3), csr_g_to_p (4), csr_g_to_m (5): observation points
// from the boxes (3, 5) or every active particle (4); the field of each
// source from its own path and the library (3), or from the Green's-function
// mesh of the sources' centre (4, 5); summed onto the master, which
// interpolates the forces to the particles.  err stays 0.
void force3(int method, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double time,
            fortio::Array<double, 2>& forces, int& err);

// The field library set up for Gaussian sub-bunches of the forces layer's
// sizes and shape, in the order the sub-bunch methods give it; beta1 is the
// velocity factor of particle 1.
void subbunch_library(double beta1);

// The field of the centre sub-bunch at the relative position point (along
// and across the centre's direction, m): force components 1 and 2 into field,
// the vertical magnetic field cB_z into bz, per unit source charge, from the
// centre's time, Lorentz factor and direction kept in grncom.
void grnpnt(const double point[2], double field[2], double& bz);

}  // namespace kalindor
