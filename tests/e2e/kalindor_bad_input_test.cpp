// Whole runs of the CSR tracker on inputs a hostile user writes: each case
// gives the files of the run, the exit status and a fragment of the output;
// the inputs are compared byte for byte after the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

const std::string bunch_inc = "particles { array = 0 0 0 0 0 0 0\n 0 0 0 1e6 0 0 1e-12 }\n";
const std::string lattice = "lattice { dipole { position { delta_s = 1 } properties { r = 2 } } }\n";

struct Case {
  const char* name;
  Files files;
  int status;
  std::string fragment;
};

std::vector<Case> cases() {
  return {
      {"a_run_is_fine", {{"kalndr.in", "#file { name = b.inc }\n" + lattice + "exit\n"}, {"b.inc", bunch_inc}}, 0,
       "end of lattice definition"},
      {"log_onto_the_input",
       {{"kalndr.in", "io_path { logfile = kalndr.in }\nexit\n"}},
       1,
       " is the input file kalndr.in"},
      {"log_onto_an_open_include",
       {{"kalndr.in", "#file { name = sub/inc }\nexit\n"}, {"sub/inc", "io_path { logfile = ./sub/../sub/inc }\n"}},
       1,
       " is the input file sub/inc"},
      {"lattice_table_onto_a_read_include",
       {{"kalndr.in", "#file { name = latout.dat }\n" + lattice + "exit\n"}, {"latout.dat", bunch_inc}},
       1,
       " is the input file latout.dat"},
  };
}

class KalindorBadInput : public ::testing::TestWithParam<Case> {};

TEST_P(KalindorBadInput, StopsWithItsMessageAndLeavesTheInputs) {
  const Case& c = GetParam();
  const fs::path dir = e2e::scratch_dir(std::string("kalindor_bad_") + c.name);
  for (const auto& [name, text] : c.files) {
    fs::create_directories((dir / name).parent_path());
    e2e::write_file(dir / name, text);
  }
  const e2e::Result r = e2e::run(KALINDOR_SERIAL_BIN, {}, dir, {}, 30);
  EXPECT_EQ(r.status, c.status) << r.output;
  EXPECT_NE(r.output.find(c.fragment), std::string::npos) << r.output;
  for (const auto& [name, text] : c.files) EXPECT_EQ(e2e::read_file(dir / name), text) << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, KalindorBadInput, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
