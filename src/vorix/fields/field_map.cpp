// Stand-ins until the 3D field maps are built: a deck with a 3D-map cavity
// stops at its size probe with a message naming the element kind.
#include "vorix/fields/field_map.h"

#include "vorix/fields/cavity.h"

namespace vorix {

void get_maf_size(const std::string&, int&, int&, int&, int&, int j) {
  cavity_kind_not_available("3D field maps", j);
}

void get_eqd_size(const std::string&, int&, int&, int&, int&, int j) {
  cavity_kind_not_available("equidistant 3D field maps", j);
}

void setup_threedim(int ic) { cavity_kind_not_available("3D field maps", ic); }

void three_dim(double, double, double, double&, double&, double&, double&, double&, double&, double,
               int& ic) {
  ic = 0;
}

void setup_ethreedim(int i) { cavity_kind_not_available("equidistant 3D field maps", i); }

void ethree_dim(double, double, double, double&, double&, double&, double&, double&, double&, double,
                int& ic) {
  ic = 0;
}

}  // namespace vorix
