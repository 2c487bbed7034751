// Particle records of the vorix particle and snapshot files, as the
// whole-program runs write and read them, with the program's constants the
// expected values need.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "fortio/unformatted.h"

namespace e2e {

inline constexpr double c_light = 0.299792458;  // [m/ns]
inline constexpr double m_e = 511003.0;         // electron rest energy of the program [eV]

// One particle as the file holds it: the reference absolute, the others with
// z, pz and t relative to the reference.
struct Particle {
  double x, y, z, px, py, pz, t, q;
  int species, status;
};

// The records of an unformatted snapshot, as they stand in the file.
inline std::vector<Particle> read_records(const std::filesystem::path& p) {
  std::vector<Particle> rows;
  fortio::UnformattedReader r;
  EXPECT_TRUE(r.open(p.string())) << p;
  Particle q{};
  while (r.read(q.x, q.y, q.z, q.px, q.py, q.pz, q.t, q.q, q.species, q.status) ==
         fortio::UnformattedReader::Status::ok)
    rows.push_back(q);
  return rows;
}

}  // namespace e2e
