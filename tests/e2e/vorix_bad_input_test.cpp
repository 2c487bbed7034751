// Whole runs of vorix on inputs a hostile user writes: each case gives the
// files of the run, the exit status, a fragment of the message, and the
// inputs are compared byte for byte after the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

// A five-line deck of a drift to "ZSTOP" of the named particle file; extra
// keywords go into &NEWRUN.
std::string deck(const std::string& distribution, const std::string& newrun = "",
                 const std::string& output = "") {
  return "&NEWRUN\n  RUN=1, Distribution='" + distribution + "', Auto_Phase=F, H_max=0.001,\n" + newrun +
         "/\n&OUTPUT ZSTART=0, ZSTOP=0.01, Zemit=5, RefS=T, EmitS=T" + output + " /\n&CHARGE LSPCH=F /\n";
}

// Three electrons of 2 MeV/c, the reference first.
const std::string bunch =
    "0 0 0 0 0 2.0E+06 0 -1.0E-04 1 5\n"
    "1.0E-04 0 0 0 0 0 0 -1.0E-04 1 5\n"
    "0 1.0E-04 0 0 0 0 0 -1.0E-04 1 5\n";

struct Case {
  const char* name;
  Files files;
  int status;
  std::string fragment;       // of standard output and error
  std::string stdin_text;     // typed at the prompt
  std::vector<std::string> args{"run"};
};

std::vector<Case> cases() {
  return {
      {"a_result_is_fine", {{"run.in", deck("run.ini")}, {"run.ini", bunch}}, 0, "Goodbye.", ""},
      {"table_onto_particle_file",
       {{"run.in", deck("run.Xemit.001")}, {"run.Xemit.001", bunch}},
       1,
       "Error: the output file run.Xemit.001\n          is the input file run.Xemit.001\n"
       "          Program stops",
       ""},
      {"log_onto_particle_file_other_spelling",
       {{"run.in", deck("./run.Log.001")}, {"run.Log.001", bunch}},
       1,
       "Error: the output file run.Log.001\n          is the input file ./run.Log.001",
       ""},
      {"zstop_behind_start_ends_early",
       {{"run.in", deck("run.ini", "", ", ZSTOP=-1")}, {"run.ini", bunch}},
       1,
       "ATTENTION: PROGRAM IS QUITTING  EARLY !",
       ""},
      {"zero_repeat_count_at_the_prompt",
       {},
       1,
       "Error reading the project name: zero repeat count",
       "0*5\n",
       {}},
      {"huge_repeat_count_at_the_prompt",
       {},
       1,
       "Error reading the project name: repeat count too large",
       "999999999*5\n",
       {}},
  };
}

class VorixBadInput : public ::testing::TestWithParam<Case> {};

TEST_P(VorixBadInput, StopsWithItsMessageAndLeavesTheInputs) {
  const Case& c = GetParam();
  const fs::path dir = e2e::scratch_dir(std::string("bad_input_") + c.name);
  for (const auto& [name, text] : c.files) e2e::write_file(dir / name, text);
  fs::path in;
  if (!c.stdin_text.empty()) {
    in = dir.parent_path() / (std::string("bad_input_stdin_") + c.name);
    e2e::write_file(in, c.stdin_text);
  }
  const e2e::Result r = e2e::run(VORIX_BIN, c.args, dir, in, 30);
  EXPECT_EQ(r.status, c.status) << r.output;
  EXPECT_NE(r.output.find(c.fragment), std::string::npos) << r.output;
  for (const auto& [name, text] : c.files) EXPECT_EQ(e2e::read_file(dir / name), text) << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, VorixBadInput, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
