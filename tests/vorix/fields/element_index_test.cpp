// The index by z of the solenoid and quadrupole tables gives the fields and
// element numbers of the plain search from the first element, bit for bit:
// overlapping, touching, tilted and far-apart elements, points on and
// beside every boundary.
#include "vorix/fields/element_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fields_fixture.h"
#include "vorix/core/field_search.h"
#include "vorix/core/quad.h"
#include "vorix/core/set_q.h"
#include "vorix/core/sol.h"
#include "vorix/fields/quadrupole.h"
#include "vorix/fields/solenoid.h"

namespace vorix {
namespace {

using testing::padded;

struct Sample {
  double b[3];
  int j;
};

bool same(const Sample& a, const Sample& b) { return a.j == b.j && std::memcmp(a.b, b.b, sizeof a.b) == 0; }

class ElementIndex : public testing::FieldFiles {};

TEST_F(ElementIndex, SameFieldsAsThePlainSearch) {
  // Solenoids: 1 and 2 overlap, 3 touches 2, 4 is tilted, 5 lies far away.
  write_profile("s.dat", -0.1, 0.1, 41, [](double z) { return std::exp(-z * z / 0.002); });
  const double s_pos[] = {0.0, 0.15, 0.35, 0.2, 7.0};
  sol.n_sol = 5;
  for (int k = 1; k <= 5; ++k) {
    sol.file_bfield(k) = padded("s.dat");
    sol.s_pos(k) = s_pos[k - 1];
    sol.maxb(k) = 0.1 * k;
    sol.s_higher_order(k) = true;
  }
  sol.s_yrot(4) = 0.2;
  tables(7, 50, 0);
  // Quadrupoles: a chain of overlapping ones, a rolled and a tilted one, a
  // doublet, and a short one far away.
  quad.q_bore.fill(0.02);
  quad.n_quad = 8;
  for (int k = 1; k <= 8; ++k) {
    quad.q_pos(k) = 0.12 * k;
    quad.q_length(k) = 0.1;
    quad.q_grad(k) = 1 + k;
  }
  quad.q_zrot(3) = 0.3;
  quad.q_xrot(5) = 0.1;
  quad.q_type(6) = padded("doublet"), quad.q_dist(6) = 0.05;
  quad.q_pos(8) = 9;
  const std::string out = run([] {
    for (int k = 1; k <= 5; ++k) readb(k);
    temp_file.temp_buf.deallocate();
    tables(6, 1, 1);
    for (int k = 1; k <= 8; ++k) readq(k);
  });
  ASSERT_FALSE(stopped) << out;
  set_q.q_from_grad.fill(false);

  // Points: a grid over the line and every element boundary with its two
  // neighbouring doubles, on and off the axis.
  std::vector<double> zs;
  for (double z = -0.3; z <= 9.2; z += 0.0071) zs.push_back(z);
  auto edges = [&](double e) {
    zs.push_back(e);
    zs.push_back(std::nextafter(e, -1e9));
    zs.push_back(std::nextafter(e, 1e9));
  };
  for (int k = 1; k <= 5; ++k) edges(sol.s_bfield(1, 1, k)), edges(sol.s_bfield(sol.s_npts(k), 1, k));
  for (int k = 1; k <= 8; ++k)
    for (int i = 1; i <= 8; ++i) edges(quad.q_bounds(i, k));

  auto sample = [&](bool solenoids) {
    std::vector<Sample> r;
    for (double z : zs)
      for (double x : {0.0, 0.004, -0.02}) {
        Sample s{{1, 2, 3}, -1};
        if (solenoids)
          getb(x, 0.003, z, s.b[0], s.b[1], s.b[2], s.j);
        else
          getq(x, 0.003, z, s.b[0], s.b[1], s.b[2], s.j);
        r.push_back(s);
      }
    return r;
  };
  const std::vector<Sample> sol_fast = sample(true), quad_fast = sample(false);
  EXPECT_GT(field_search.sol_index.nb, 1);
  EXPECT_GT(field_search.quad_index.nb, 1);
  plain_z_index(field_search.sol_index, sol.n_sol);
  plain_z_index(field_search.quad_index, quad.n_quad);
  const std::vector<Sample> sol_plain = sample(true), quad_plain = sample(false);
  int covered = 0, summed = 0;
  for (std::size_t i = 0; i < sol_fast.size(); ++i) {
    ASSERT_TRUE(same(sol_fast[i], sol_plain[i])) << "solenoid point " << i;
    ASSERT_TRUE(same(quad_fast[i], quad_plain[i])) << "quadrupole point " << i;
    covered += (sol_fast[i].j > 0) + (quad_fast[i].j > 0);
    summed += sol_fast[i].j == 2 || quad_fast[i].j >= 2;
  }
  EXPECT_GT(covered, 1000);
  EXPECT_GT(summed, 100);
}

}  // namespace
}  // namespace vorix
