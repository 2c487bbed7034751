// Meshes of straight triangles and curved boundary elements, and a writer
// of the finite-element solver's two files, FEMOUT.<suffix> and
// COEFDAT.<suffix>, in text or binary form, for a mesh, its modes and one
// cubic per element and mode; and the cubic of w = r^2 z on an element with
// a straight map, whose field is Er = -r/fem_enorm, Ez = 2 z/fem_enorm,
// Bphi = fem_bnorm r z.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "fortio/unformatted.h"

namespace vorix::test {

struct FemTri {  // corners 1..3 as (z, r)
  double z[3], r[3];
};
struct FemCurved {  // corners 1..3 (1 and 3 end the curved side) and cb1..cb4
  double z[3], r[3], cb[4];
};
struct FemMesh {
  std::vector<FemTri> tri;
  std::vector<FemCurved> cur;
};

// A structured mesh over z0 <= z <= z0 + len, 0 <= r <= rw: nz by nr
// rectangles, each cut along its rising diagonal into two triangles; in the
// outer row the triangle on the wall is a curved element whose side from
// (z_i, rw) to (z_i+1, rw) bulges outwards by t (1 - t) bulge (its apex the
// inner corner at z_i).
inline FemMesh structured_mesh(double z0, double len, double rw, int nz, int nr, double bulge) {
  FemMesh m;
  const auto zg = [&](int i) { return z0 + len * i / nz; };
  const auto rg = [&](int j) { return rw * j / nr; };
  for (int i = 0; i < nz; ++i)
    for (int j = 0; j < nr; ++j) {
      const double za = zg(i), zb = zg(i + 1), ra = rg(j), rb = rg(j + 1);
      m.tri.push_back({{za, zb, zb}, {ra, ra, rb}});
      if (j < nr - 1)
        m.tri.push_back({{za, zb, za}, {ra, rb, rb}});
      else
        m.cur.push_back({{za, za, zb}, {rb, ra, rb}, {bulge, 0, 0, 0}});
    }
  return m;
}

using FemCubic = std::array<double, 10>;  // c1..c10 of w(xi, eta)

struct FemSolverFiles {
  FemMesh mesh;
  int first = 1, last = 1;               // "FIRST RES", "LAST  RES"
  std::vector<int> numbers{1};           // the number of each mode header
  std::vector<double> freqs{1300};       // [MHz]
  std::vector<double> enorm{1};          // the normalisation given with each mode
  int first_number = 1;                  // number of straight triangle 1 in COEFDAT
  bool curvilin = true;                  // text form: the curved-element section
  int extra_triangle_lines = 0;          // text form: lines beyond the triangles
  // The cubic of element e (n > 0 triangle n, -k curved element k) in mode
  // position m (1-based).
  std::function<FemCubic(int e, int m)> cubic;
};

// w = r^2 z with r = r1 + (r2 - r1) xi + (r3 - r1) eta and z likewise.
inline FemCubic r2z_cubic(const double* r, const double* z) {
  // Polynomials in (xi, eta) of degree up to 3 as p[i][j] for xi^i eta^j.
  using Poly = std::array<std::array<double, 4>, 4>;
  const auto linear = [](const double* v) {
    Poly p{};
    p[0][0] = v[0];
    p[1][0] = v[1] - v[0];
    p[0][1] = v[2] - v[0];
    return p;
  };
  const auto mul = [](const Poly& a, const Poly& b) {
    Poly c{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; i + j < 4; ++j)
        for (int k = 0; k + i < 4; ++k)
          for (int l = 0; l + j < 4 && k + i + l + j < 4; ++l) c[i + k][j + l] += a[i][j] * b[k][l];
    return c;
  };
  const Poly w = mul(mul(linear(r), linear(r)), linear(z));
  return {w[0][0], w[1][0], w[0][1], w[2][0], w[1][1], w[0][2], w[3][0], w[2][1], w[1][2], w[0][3]};
}

// Every element in every mode with the cubic of r^2 z.
inline std::function<FemCubic(int, int)> r2z_for(const FemMesh& m) {
  return [&m](int e, int) {
    if (e > 0) return r2z_cubic(m.tri[e - 1].r, m.tri[e - 1].z);
    return r2z_cubic(m.cur[-e - 1].r, m.cur[-e - 1].z);
  };
}

inline std::string num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// Writes FEMOUT.<suffix> and COEFDAT.<suffix> into the folder dir (the
// working directory when empty).
inline void write_fem_files(const std::string& suffix, const FemSolverFiles& s, bool binary,
                            const std::string& dir = "") {
  const std::string at = dir.empty() ? std::string() : dir + "/";
  const FemMesh& m = s.mesh;
  const int ntri = static_cast<int>(m.tri.size()), ncur = static_cast<int>(m.cur.size());
  const int modes = static_cast<int>(s.numbers.size());
  if (binary) {
    fortio::UnformattedWriter w;
    w.open(at + "FEMOUT." + suffix);
    w.write(s.first, s.last);
    w.write(ntri, ncur, 3);
    for (int n = 1; n <= ntri; ++n) w.write(n, 1, 2, 3);
    for (int k = 1; k <= ncur; ++k) w.write(k, 4, 5, 6);
    for (const FemCurved& c : m.cur) w.write(c.cb[0], c.cb[1], c.cb[2], c.cb[3]);
    w.write(1, 2, 3);        // the metal list
    w.write(1234);           // matrix size
    w.write(std::string("solver"));
    w.write(2);              // nodes
    w.write(1, 0.5, 0.5);
    w.write(2, 0.7, 0.1);
    for (int i = 0; i < modes; ++i) {
      w.write(s.numbers[i]);
      w.write(s.freqs[i]);
      for (int j = 0; j < 12; ++j) w.write(1.0 * j, 2.0);
    }
    w.close();
    fortio::UnformattedWriter c;
    c.open(at + "COEFDAT." + suffix);
    for (int n = 1; n <= ntri; ++n)
      for (int i = 0; i < modes; ++i) {
        const FemTri& t = m.tri[n - 1];
        c.write(s.first_number + n - 1);
        c.write(s.enorm[i]);
        c.write(t.r[0], t.r[1], t.r[2], t.z[0], t.z[1], t.z[2]);
        c.write(s.cubic(n, i + 1));
      }
    for (int k = 1; k <= ncur; ++k)
      for (int i = 0; i < modes; ++i) {
        const FemCurved& e = m.cur[k - 1];
        c.write(k);
        c.write(s.enorm[i], e.cb[0], e.cb[1], e.cb[2], e.cb[3]);
        c.write(e.r[0], e.r[1], e.r[2], e.z[0], e.z[1], e.z[2]);
        c.write(s.cubic(-k, i + 1));
      }
    c.close();
    return;
  }
  std::FILE* f = std::fopen((at + "FEMOUT." + suffix).c_str(), "w");
  std::fprintf(f, " *** eigenmode solver output ***\n INPUT DATA\n  TRIANGLE   MIDPOINT\n  NO :  Z  :  R\n");
  for (int n = 1; n <= ntri + s.extra_triangle_lines; ++n) std::fprintf(f, " %6d : 0.1 : 0.2\n", n);
  std::fprintf(f, " ----------------\n");
  if (s.curvilin) {
    std::fprintf(f, " CURVILINEAR TRIANGLES\n  NO   MIDPOINT\n  NO :  Z  :  R\n");
    for (int k = 1; k <= ncur; ++k) std::fprintf(f, " %6d : 0.3 : 0.4\n", k);
    std::fprintf(f, " ----------------\n CURVILINEAR BOUNDARY\n  OTHER COEFFICIENTS\n  K : T : CB1 : CB2 : CB3 : CB4\n");
    for (int k = 1; k <= ncur; ++k) {
      const FemCurved& c = m.cur[k - 1];
      std::fprintf(f, " %6d : 1 : %s : %s : %s : %s\n", k, num(c.cb[0]).c_str(), num(c.cb[1]).c_str(),
                   num(c.cb[2]).c_str(), num(c.cb[3]).c_str());
    }
  }
  std::fprintf(f, " METAL BOUNDARY\n  1 2 3\n MATRIX SIZE : N : 1234\n FIRST RESONANT MODE : N : %d\n"
               " LAST  RESONANT MODE : N : %d\n OUTPUT DATA\n", s.first, s.last);
  for (int i = 0; i < modes; ++i)
    std::fprintf(f, " RESONANT MODE NUMBER = %d\n  EIGENVALUE : 1.5\n FREQUENCY : MHZ : %s : Q\n", s.numbers[i],
                 num(s.freqs[i]).c_str());
  std::fclose(f);
  f = std::fopen((at + "COEFDAT." + suffix).c_str(), "w");
  const auto values = [&](const double* v, int n) {
    for (int i = 0; i < n; ++i) std::fprintf(f, " %s", num(v[i]).c_str());
    std::fprintf(f, "\n");
  };
  for (int n = 1; n <= ntri; ++n)
    for (int i = 0; i < modes; ++i) {
      const FemTri& t = m.tri[n - 1];
      const int number = s.first_number + n - 1;
      std::fprintf(f, " %d\n %s\n", number, num(s.enorm[i]).c_str());
      const double c[6] = {t.r[0], t.r[1], t.r[2], t.z[0], t.z[1], t.z[2]};
      values(c, 6);
      values(s.cubic(n, i + 1).data(), 10);
      if (number > 89999) std::fprintf(f, " 1\n 2\n 3\n 4\n");
    }
  for (int k = 1; k <= ncur; ++k)
    for (int i = 0; i < modes; ++i) {
      const FemCurved& e = m.cur[k - 1];
      std::fprintf(f, " %d\n", k);
      const double a[5] = {s.enorm[i], e.cb[0], e.cb[1], e.cb[2], e.cb[3]};
      values(a, 5);
      const double c[6] = {e.r[0], e.r[1], e.r[2], e.z[0], e.z[1], e.z[2]};
      values(c, 6);
      values(s.cubic(-k, i + 1).data(), 10);
    }
  std::fclose(f);
}

}  // namespace vorix::test
