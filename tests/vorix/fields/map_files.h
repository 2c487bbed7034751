// The component files of a 3D RF field map: the three grid records and
// the value rows of each of the six components.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vorix::test {

using Nodes = std::vector<double>;
using Fn = std::function<double(double, double, double)>;

struct Map6 {
  Nodes x{-0.01, 0.01}, y{-0.01, 0.01}, z{0, 0.1};
};

// One component file: the three grid records and the value rows.
inline void component(const std::string& name, const Nodes& x, const Nodes& y, const Nodes& z, const Fn& f) {
  std::FILE* out = std::fopen(name.c_str(), "w");
  for (const Nodes* g : {&x, &y, &z}) {
    std::fprintf(out, "%zu", g->size());
    for (double v : *g) std::fprintf(out, " %.17g", v);
    std::fprintf(out, "\n");
  }
  for (double zz : z)
    for (double yy : y) {
      for (double xx : x) std::fprintf(out, " %.17g", f(xx, yy, zz));
      std::fprintf(out, "\n");
    }
  std::fclose(out);
}

// All six components of `base`: component k is f times (k + 1).
inline void six(const std::string& base, const Map6& g, const Fn& f) {
  const char* ext[6] = {".ex", ".ey", ".ez", ".bx", ".by", ".bz"};
  for (int k = 0; k < 6; ++k)
    component(base + ext[k], g.x, g.y, g.z, [&, k](double x, double y, double z) { return (k + 1) * f(x, y, z); });
}

}  // namespace vorix::test
