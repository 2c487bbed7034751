// The numbers of a text file, one row a line, as the free-format reader of
// the programs reads them; a token that is not a number fails the test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fortio/number.h"
#include "run_program.h"

namespace e2e {

inline std::vector<std::vector<double>> number_rows(const std::filesystem::path& file) {
  std::vector<std::vector<double>> rows;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);) {
    std::istringstream l(line);
    std::vector<double> row;
    for (std::string tok; l >> tok;) {
      double v = 0;
      EXPECT_TRUE(fortio::parse_real(tok, v)) << file << ": " << tok;
      row.push_back(v);
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace e2e
