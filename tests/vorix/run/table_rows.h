// The rows of a text table written by a run, each row its numbers in order,
// for the tests of the phase scan, the reference particle and the push.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vorix::testing {

inline std::vector<std::vector<double>> read_rows(const std::string& name) {
  std::ifstream in(name);
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::vector<double> r;
    double x;
    while (s >> x) r.push_back(x);
    rows.push_back(r);
  }
  return rows;
}

}  // namespace vorix::testing
