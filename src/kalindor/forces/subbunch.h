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

}  // namespace kalindor
