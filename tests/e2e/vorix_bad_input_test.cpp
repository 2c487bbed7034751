// Whole runs of vorix on inputs a hostile user writes: each case gives the
// files of the run, the exit status, a fragment of the message, and the
// inputs are compared byte for byte after the run.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "../vorix/fem/fem_files.h"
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

// The bunch with one item of the second record replaced.
std::string bunch_with(const std::string& item) {
  return "0 0 0 0 0 2.0E+06 0 -1.0E-04 1 5\n1.0E-04 0 0 " + item + " 0 0 0 -1.0E-04 1 5\n";
}

// One unformatted record of the particle file: length words around eight
// reals and two 4-byte integers.
std::string unformatted_record(const std::array<double, 8>& r, std::int32_t species, std::int32_t status) {
  std::string rec;
  const std::int32_t len = 72;
  rec.append(reinterpret_cast<const char*>(&len), 4);
  rec.append(reinterpret_cast<const char*>(r.data()), 64);
  rec.append(reinterpret_cast<const char*>(&species), 4);
  rec.append(reinterpret_cast<const char*>(&status), 4);
  rec.append(reinterpret_cast<const char*>(&len), 4);
  return rec;
}

const std::string distribution_error = "Error reading input distribution\n          File run.ini, record 2: ";

struct Case {
  const char* name;
  Files files;
  int status;
  std::string fragment;       // of standard output and error
  std::string stdin_text{};   // typed at the prompt
  std::vector<std::string> args{"run"};
  std::string made{};         // a file the run writes
  // Makes further inputs in the folder after the files are written;
  // nullptr when there is nothing to make.
  void (*prepare)(const fs::path& dir) = nullptr;
};

// The case by its name in test listings.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A deck whose cavity 1 is the field table or solver output named file.
std::string cavity_deck(const std::string& file, const std::string& more = "") {
  return deck("run.ini") + "&CAVITY LEFIELD=T, FILE_EFIELD(1)='" + file + "', MAXE(1)=10.0, C_POS(1)=0.0" + more +
         " /\n";
}

// The solver output FEMOUT.4 of a small mesh in text form, without its
// coefficient file COEFDAT.4.
void femout_without_coefdat(const fs::path& dir) {
  using namespace vorix::test;
  FemSolverFiles s;
  s.mesh = structured_mesh(0, 0.1, 0.02, 5, 2, 0);
  s.freqs = {3000};
  s.enorm = {1};
  s.cubic = [&m = s.mesh](int e, int) {
    return e > 0 ? r2z_cubic(m.tri[e - 1].r, m.tri[e - 1].z) : r2z_cubic(m.cur[-e - 1].r, m.cur[-e - 1].z);
  };
  write_fem_files("4", s, false, dir.string());
  fs::remove(dir / "COEFDAT.4");
}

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
      {"table_onto_an_aperture_file",
       {{"run.in", deck("run.ini") + "&APERTURE LApert=T, File_Aperture(1)='run.ref.001', A_pos(1)=0.5 /\n"},
        {"run.ini", bunch},
        {"run.ref.001", "0 10\n0.1 8\n"}},
       1,
       "Error: the output file run.ref.001\n          is the input file run.ref.001",
       ""},
      {"zstop_behind_start_ends_early",
       {{"run.in", deck("run.ini", "", ", ZSTOP=-1")}, {"run.ini", bunch}},
       1,
       "ATTENTION: PROGRAM IS QUITTING  EARLY !",
       ""},
      {"not_a_number_in_the_particle_file",
       {{"run.in", deck("run.ini")}, {"run.ini", bunch_with("NaN")}},
       1,
       distribution_error + "item 4 is not a number: NaN",
       ""},
      {"square_beyond_a_double_in_the_particle_file",
       {{"run.in", deck("run.ini")}, {"run.ini", bunch_with("-2.0E+150")}},
       1,
       distribution_error + "item 4 is not a finite number of at most 1e150 in magnitude:  -2.0000+150",
       ""},
      {"infinity_in_an_unformatted_particle_file",
       {{"run.in", deck("run.ini")},
        {"run.ini", unformatted_record({0, 0, 0, 0, 0, 2e6, 0, -1e-4}, 1, 5) +
                        unformatted_record({0, 0, 0, 0, 0, 0, 0, std::numeric_limits<double>::infinity()}, 1, 5)}},
       1,
       distribution_error + "item 8 is not a finite number",
       ""},
      {"zero_repeat_count_in_the_particle_file",
       {{"run.in", deck("run.ini")}, {"run.ini", bunch_with("0*5")}},
       1,
       distribution_error + "zero repeat count",
       ""},
      {"huge_repeat_count_in_the_particle_file",
       {{"run.in", deck("run.ini")}, {"run.ini", bunch_with("999999999*5")}},
       1,
       distribution_error + "repeat count too large",
       ""},
      {"endless_line_in_the_particle_file",
       {{"run.in", deck("run.ini")}, {"run.ini", bunch + std::string((1 << 20) + 10, '1') + "\n"}},
       1,
       "File run.ini, record 4: the line is longer than 1048576 characters",
       ""},
      {"endless_line_in_the_deck",
       {{"run.in", deck("run.ini") + "!" + std::string(1 << 20, ' ') + "\n"}, {"run.ini", bunch}},
       1,
       "Error reading file run.in, line 6: the line is longer than 1048576 characters",
       ""},
      {"device_as_the_particle_file",
       {{"run.in", deck("/dev/zero")}},
       1,
       "/dev/zero",
       ""},
      {"a_long_deck_name_is_used_whole",
       {{std::string(120, 'n') + ".in", deck("run.ini")}, {"run.ini", bunch}},
       0,
       "Goodbye.",
       "",
       {std::string(120, 'n')},
       std::string(120, 'n') + ".Xemit.001"},
      {"no_store_for_secondaries",
       {{"run.in", deck("run.ini") +
                       "&APERTURE LApert=T, File_Aperture(1)='RAD', Ap_R(1)=5.0, Ap_Z1(1)=0.1, Ap_Z2(1)=0.2,\n"
                       "  SE_D0(1)=1.0, SE_EPM(1)=400.0, SE_FS(1)=1.5, Max_Secondary=-3 /\n"},
        {"run.ini", bunch}},
       1,
       "Error: MAX_SECONDARY = -3 must be positive when an aperture emits secondaries",
       ""},
      {"control_byte_in_a_deck_value",
       {{"run.in", deck("run.ini", "  Max_step=1\x07\x1b[2J,\n")}, {"run.ini", bunch}},
       1,
       "\"1\\x07\\x1B[2J\" is not an INTEGER value for \"MAX_STEP\"",
       ""},
      {"run_number_beyond_the_integers",
       {{"run.in", "&NEWRUN LOOP=T, NLOOP=2, RUN=2147483647, Distribution='run.ini', Auto_Phase=F /\n"
                   "&NEWRUN\n/\n&OUTPUT ZSTART=0, ZSTOP=0.01 /\n&CHARGE LSPCH=F /\n"},
        {"run.ini", bunch}},
       1,
       "Error: RUN = 2147483647 plus the pass number 2 exceeds the largest run number",
       ""},
      // Inputs that are no readable files are named as what they are.
      {"particle_file_is_a_directory",
       {{"run.in", deck("sub")}, {"sub/.keep", ""}},
       1,
       "          File sub                            is a directory\n          Program stops",
       ""},
      {"deck_is_a_directory",
       {{"run.in/.keep", ""}},
       1,
       "     Input is a directory: run.in",
       ""},
      // A file name is never cut to its keyword's length: the cut name
      // could be another file, which stands here.
      {"file_name_longer_than_its_keyword",
       {{"run.in", cavity_deck(std::string(150, 'f') + "g")}, {"run.ini", bunch}, {std::string(150, 'f'), "0 1\n"}},
       1,
       "the value of \"FILE_EFIELD\" is longer than its 150 characters",
       ""},
      // A finite-element cavity names the solver file that is missing.
      {"finite_element_output_missing",
       {{"run.in", cavity_deck("FEM.4", ", MODE(1)=1")}, {"run.ini", bunch}},
       1,
       "\n          FEMOUT.4\n          File not found\n",
       ""},
      {"finite_element_coefficients_missing",
       {{"run.in", cavity_deck("FEM.4", ", MODE(1)=1")}, {"run.ini", bunch}},
       1,
       "COEFDAT.4                               \n          File not found\n",
       "",
       {"run"},
       "",
       femout_without_coefdat},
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
  for (const auto& [name, text] : c.files) {
    fs::create_directories((dir / name).parent_path());
    e2e::write_file(dir / name, text);
  }
  if (c.prepare) c.prepare(dir);
  fs::path in;
  if (!c.stdin_text.empty()) {
    in = dir.parent_path() / (std::string("bad_input_stdin_") + c.name);
    e2e::write_file(in, c.stdin_text);
  }
  const e2e::Result r = e2e::run(VORIX_BIN, c.args, dir, in, 30);
  EXPECT_EQ(r.status, c.status) << r.output;
  EXPECT_NE(r.output.find(c.fragment), std::string::npos) << r.output;
  for (const auto& [name, text] : c.files) EXPECT_EQ(e2e::read_file(dir / name), text) << name;
  if (!c.made.empty()) { EXPECT_TRUE(fs::exists(dir / c.made)) << c.made; }
}

INSTANTIATE_TEST_SUITE_P(Cases, VorixBadInput, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
