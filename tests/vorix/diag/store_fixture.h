// A small bunch in the particle store for the diagnostics tests: values in
// store units (m, beta*gamma, ns, nC), gamma formed from the momenta, the
// steering table at its defaults and the species constants set.
#pragma once

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fortio/array.h"
#include "vorix/core/input.h"
#include "vorix/core/steer.h"
#include "vorix/core/constants.h"
#include "vorix/core/fnames.h"
#include "vorix/diag/output_files.h"
#include "vorix/core/store.h"

namespace vorix::test {

// The bytes of a file.
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names a snapshot test writes under: base name gun, run 1, the
// standard particle format, the particle file gun.ini, no snapshot yet.
inline void snapshot_names() {
  fnames.base_name = "gun";
  fnames.base_name.resize(150, ' ');
  fnames.run_text = run_number_text(1);
  fnames.fmt_part = "(1P,8E12.4,2I4)";
  fnames.distribution = "gun.ini";
  input.z_last_snap = -1;
}

struct StoreParticle {
  double x, y, z, px, py, pz, t, q;
  int species = 1;
  int status = 5;
  double theta = 0;  // Larmor angle (row 10 when n_real is 10)
};

inline void default_steering() {
  for (int s = -100; s <= 100; ++s) {
    steer.stat(1, s) = s >= -6;
    steer.stat(2, s) = s >= 2;
  }
}

// Puts the particles into store columns 0, 1, ... without touching the sums.
inline void fill_store(const std::vector<StoreParticle>& ps, int n_real = 9, int n_int = 5) {
  set_constants();
  default_steering();
  const long n = static_cast<long>(ps.size());
  input.n_real = n_real;
  input.n_int = n_int;
  input.n_part = static_cast<int>(n);
  vector.pvec.allocate({1, n_real}, {0, n - 1});
  vector.pvec_loc.allocate({1, 8}, {0, n - 1});
  vector.ivec.allocate({1, n_int}, {0, n - 1});
  for (long k = 0; k < n; ++k) {
    const StoreParticle& p = ps[k];
    const double v[] = {p.x, p.y, p.z, p.px, p.py, p.pz, p.t, p.q,
                        std::sqrt(1 + p.px * p.px + p.py * p.py + p.pz * p.pz)};
    for (int i = 1; i <= 9; ++i) vector.pvec(i, k) = v[i - 1];
    if (n_real == 10) vector.pvec(10, k) = p.theta;
    vector.ivec(1, k) = static_cast<int>(k);
    vector.ivec(2, k) = p.species;
    vector.ivec(3, k) = p.status;
    for (int i = 4; i <= n_int; ++i) vector.ivec(i, k) = 0;
  }
}

}  // namespace vorix::test
