// Block `mg_fields`: the &CHARGE settings of the multigrid solver.
#pragma once

#include <string>

#include "fortio/array.h"
#include "fortio/fixed_array.h"
#include "vorix/core/state.h"

namespace vorix {

struct MgFields {
  double mg_error = 0;                          // "MG_ERROR" relative residual tolerance
  fortio::Array<double, 1> mg_work1, mg_work2;  // (1:n_mgnode), alloc code 14
  fortio::Array<double, 1> mg_lines;            // grid-line coordinates of the three axes (1:n_mgline)
  fortio::Array<double, 1> mg_work3, mg_work4;  // (1:n_mgnode)
  std::string solver = std::string(8, ' ');     // "SOLVER" "MG", "MGCG", "CG" or "SOR"
  std::string xlow_mg = std::string(10, ' ');   // "XLOW_MG" face kinds: "D" Dirichlet, else open
  std::string xupp_mg = std::string(10, ' ');   // "XUPP_MG"
  std::string ylow_mg = std::string(10, ' ');   // "YLOW_MG"
  std::string yupp_mg = std::string(10, ' ');   // "YUPP_MG"
  std::string zlow_mg = std::string(10, ' ');   // "ZLOW_MG"
  std::string zupp_mg = std::string(10, ' ');   // "ZUPP_MG"
  int n_mgnode = 0;  // (2 NXF + 1)(2 NYF + 1)(2 NZF + 1)
  int n_mgline = 0;  // (2 NXF + 1) + (2 NYF + 1) + (2 NZF + 1)
  fortio::FixedArray<int, 1, 6> mg_bc;  // face codes of xlow .. zupp: 0 Dirichlet, 1 open
  int mg_solver = 0;                    // 0 "MG", 1 "MGCG", 2 "CG", 3 "SOR"
  int mg_count = 0;                     // solver calls of the program run
};
VORIX_BLOCK(MgFields, mg_fields)

}  // namespace vorix
