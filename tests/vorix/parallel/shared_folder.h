// A scratch folder for a whole MPI job: the master makes it and every
// process learns its name.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "vorix/parallel/parallel.h"

namespace vorix::test {

inline std::string make_shared_folder(const std::string& prefix) {
  std::string dir;
  if (is_master()) {
    dir = (std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  par_bcast_chr(dir);
  return dir;
}

// Removed once every process is done with it.
inline void remove_shared_folder(const std::string& dir) {
  par_barrier();
  if (is_master()) std::filesystem::remove_all(dir);
}

}  // namespace vorix::test
