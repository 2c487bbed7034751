// Online monitor 1 as a green monitor of format fmt1 named "g.dat", due from
// c*t 0 to 1, writing into a scratch output folder; the numbers of a file
// it wrote, read back.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kalindor/core/fileio.h"
#include "kalindor/driver/monitor.h"
#include "../../support/test_scratch.h"

namespace kalindor::testing {

class GreenMonitor {
 public:
  explicit GreenMonitor(const std::string& tag)
      : dir_(test_scratch::folder() / ("green_" + tag)) {
    std::filesystem::create_directories(dir_);
    ficom.outdir = dir_.string();
    auto& m = moncom;
    m.monact(1) = true;
    m.montyp(1) = mon_green;
    m.monfmt(1) = 1;
    m.monnam(1) = "g.dat";
    m.monend(1) = 1;
  }
  ~GreenMonitor() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::vector<double> numbers(const std::string& file) const {
    std::ifstream in(dir_ / file);
    std::vector<double> got;
    for (double v; in >> v;) got.push_back(v);
    return got;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace kalindor::testing
