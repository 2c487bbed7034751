// Block `mg_fields`: the &CHARGE settings of the multigrid solver.
#pragma once

#include <array>
#include <string>

#include "fortio/array.h"
#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct MgFields {
  double mg_error = 0;                         // "MG_ERROR" relative residual tolerance
  fortio::Array<double, 1> mg_work;            // (1:n_mg_nodes) the solver's scratch vector, alloc code 14
  fortio::Array<double, 1> mg_inner;           // (1:n_mg_nodes) free-node start value and solution
  fortio::Array<double, 1> mg_lines;           // grid-line coordinates of the three axes (1:n_mg_lines)
  fortio::Array<double, 1> mg_phi;             // (1:n_mg_nodes) potential at every node
  fortio::Array<double, 1> mg_rho;             // (1:n_mg_nodes) macro charge per node [nC]
  std::string solver = std::string(8, ' ');    // "SOLVER" "MG", "MGCG", "CG" or "SOR"
  std::string xlow_mg = std::string(10, ' ');  // "XLOW_MG" face kinds: "D" Dirichlet, else open
  std::string xupp_mg = std::string(10, ' ');  // "XUPP_MG"
  std::string ylow_mg = std::string(10, ' ');  // "YLOW_MG"
  std::string yupp_mg = std::string(10, ' ');  // "YUPP_MG"
  std::string zlow_mg = std::string(10, ' ');  // "ZLOW_MG"
  std::string zupp_mg = std::string(10, ' ');  // "ZUPP_MG"
  // Face codes: 0 Dirichlet, 1 open.
  int bc_xlow = 1, bc_xupp = 1, bc_ylow = 1, bc_yupp = 1, bc_zlow = 1, bc_zupp = 1;
  int solver_code = 0;  // 0 "MG", 1 "MGCG", 2 "CG", 3 "SOR"
  int mg_state = 0;     // solver storage: 0 first solve, 1 same sizes, 2 sizes may have changed
  int n_mg_lines = 0;   // (2 NXF + 1) + (2 NYF + 1) + (2 NZF + 1)
  int n_mg_nodes = 0;   // allocated (2 NXF + 1)(2 NYF + 1)(2 NZF + 1); then NX NY NZ of the grid
  std::array<int, 3> n_lines{};  // NX, NY, NZ of the last grid
  // Warnings of one deck read about the solver's result: nothing solved, and
  // tolerance not reached.
  bool warned_unsolved = false, warned_tolerance = false;
  // Test hook: when 0 or more, the solver is not called and this is its result.
  int test_result = -1;
};
VORIX_BLOCK(MgFields, mg_fields)

}  // namespace vorix
