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

// The rows of a program's result table whose lines are all `fields` numbers
// of `width` characters each; a line of another length fails the test.
inline std::vector<std::vector<double>> table_rows(const std::filesystem::path& file, int fields, int width) {
  const std::string text = read_file(file);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    EXPECT_EQ(line.size(), static_cast<size_t>(fields) * static_cast<size_t>(width)) << file << ": " << line;
  return number_rows(file);
}

// The rows of the numbered files stem_0001.dat, stem_0002.dat, ... in dir,
// up to the first missing one or the ninth.
inline std::vector<std::vector<std::vector<double>>> numbered_files(const std::filesystem::path& dir,
                                                                    const std::string& stem) {
  std::vector<std::vector<std::vector<double>>> files;
  for (int k = 1; k <= 9; ++k) {
    const std::string name = stem + "_000" + std::to_string(k) + ".dat";
    if (!std::filesystem::exists(dir / name)) break;
    files.push_back(number_rows(dir / name));
  }
  return files;
}

}  // namespace e2e
