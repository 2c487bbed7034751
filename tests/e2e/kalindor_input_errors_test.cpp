// Input mistakes of the CSR tracker: after the messages of the routines that
// failed, one line names the word read, the file and the line it stands in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kalindor_builds.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// One bend from an include, a two-particle bunch, a step limit and a run to
// the bend's exit.  The line numbers of the cases count in these texts.
const std::string main_input =
    "! one bend and a two-particle bunch\n"            // 1
    "#file { name = line.inc }\n"                       // 2
    "particles { array = 0 0 0 0 0 0 0\n"               // 3
    "  0 0 0 1e9 0 0 -1e-12\n"                          // 4
    "  1e-4 0 0 0 0 0 -1e-12 }\n"                       // 5
    "track_step { ct_step_max = 0.1 }\n"                // 6
    "tracker { end_time_marker = bend_exit }\n"         // 7
    "exit\n";                                           // 8
const std::string include =
    "lattice {\n"                                                // 1
    "  dipole { position { delta_s = 1 } properties { r = 10 }\n"  // 2
    "    position { delta_s = 0.5 marker = bend_exit } }\n"       // 3
    "}\n";                                                        // 4

struct Mistake {
  const char* name;
  const char* file;     // the file the mistake is made in
  const char* wrong;    // the text replaced
  const char* written;  // what stands instead
  const char* line;     // the line that names the place
};

// The case by its name in test listings.
void PrintTo(const Mistake& c, std::ostream* os) { *os << c.name; }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

const Mistake mistakes[] = {
    {"misspelled_keyword", "line.inc", "delta_s = 0.5", "delat_s = 0.5",
     "at line 3 of line.inc: unknown word \"delat_s\" in layer \"lattice\""},
    {"negative_arc", "line.inc", "delta_s = 0.5 marker", "delta_s = -0.5 marker",
     "at line 3 of line.inc: invalid value of delta_s: \"-0.5\" in layer \"lattice\""},
    {"wrong_case", "line.inc", "r = 10", "R = 10",
     "at line 2 of line.inc: unknown word \"R\" in layer \"lattice\""},
    {"missing_equals", "kalndr.in", "ct_step_max = 0.1", "ct_step_max 0.1",
     "at line 6 of kalndr.in: \"=\" expected instead of \"0.1\" in layer \"track_step\""},
    {"missing_brace", "line.inc", "bend_exit } }\n}\n", "bend_exit } }\n",
     "at line 3 of kalndr.in: a \"}\" is missing before the layer command \"particles\" in layer \"lattice\""},
    {"missing_brace_at_the_end", "kalndr.in", "bend_exit }\nexit\n", "bend_exit\n",
     "at the end of the input: a \"}\" is missing before the layer command \"exit\" in layer \"tracker\""},
    {"open_block_at_the_end", "kalndr.in", "exit\n", "track_accuracy { a { }\n",
     "at the end of the input: a \"}\" is missing in layer \"track_accuracy\""},
    {"unknown_layer", "kalndr.in", "track_step {", "trackstep {",
     "at line 6 of kalndr.in: unknown layer command \"trackstep\""},
    {"missing_include", "kalndr.in", "name = line.inc", "name = lines.inc",
     "at line 2 of kalndr.in: cannot open the include file \"lines.inc\""},
    {"unknown_marker", "kalndr.in", "end_time_marker = bend_exit", "end_time_marker = bend_end",
     "at line 7 of kalndr.in: unknown marker \"bend_end\" in layer \"tracker\""},
    {"unknown_format", "kalndr.in", "particles { array", "particles { format = fmt9 array",
     "at line 3 of kalndr.in: unknown format \"fmt9\" in layer \"particles\""},
    {"not_a_number_in_a_row", "kalndr.in", "1e-4 0 0 0", "1e-4 0 O 0",
     "at line 5 of kalndr.in: not a number: \"O\" in layer \"particles\""},
    {"not_a_number_as_a_value", "line.inc", "r = 10", "r = 1O",
     "at line 2 of line.inc: not a number: \"1O\" in layer \"lattice\""},
    {"negative_step", "kalndr.in", "ct_step_max = 0.1", "ct_step_max = -0.1",
     "at line 6 of kalndr.in: invalid value of ct_step_max: \"-0.1\" in layer \"track_step\""},
    {"unknown_global_command", "kalndr.in", "#file {", "#include {",
     "at line 2 of kalndr.in: unknown global command \"#include\""},
};

class KalindorInputError : public ::testing::TestWithParam<Mistake> {};

TEST_P(KalindorInputError, NamesTheWordTheFileAndTheLine) {
  const Mistake& m = GetParam();
  const fs::path dir = e2e::scratch_dir(std::string("kalindor_input_error_") + m.name);
  const bool in_main = std::string(m.file) == "kalndr.in";
  e2e::write_file(dir / "kalndr.in", in_main ? replaced(main_input, m.wrong, m.written) : main_input);
  e2e::write_file(dir / "line.inc", in_main ? include : replaced(include, m.wrong, m.written));
  const e2e::Result r = e2e::run_kalindor_serial(dir);
  EXPECT_EQ(r.status, 1) << r.output;
  // The place comes after the routines' own messages: no error line
  // follows it, and it stands once.
  const std::string expected = e2e::kalindor_line(m.line);
  const auto at = r.output.find(expected);
  ASSERT_NE(at, std::string::npos) << r.output;
  EXPECT_NE(r.output.rfind("error", at), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("\n error", at), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(" at line "), r.output.rfind(" at line ")) << "one place line:\n" << r.output;
}

INSTANTIATE_TEST_SUITE_P(Mistakes, KalindorInputError, ::testing::ValuesIn(mistakes),
                         [](const auto& info) { return std::string(info.param.name); });

// The same input without a mistake runs to the bend's exit: the cases above
// fail for their one change alone.
TEST(KalindorInputError, TheUnchangedInputRuns) {
  const fs::path dir = e2e::scratch_dir("kalindor_input_error_none");
  e2e::write_file(dir / "kalndr.in", main_input);
  e2e::write_file(dir / "line.inc", include);
  const e2e::Result r = e2e::run_kalindor_serial(dir);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("integrated step error="), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("at line"), std::string::npos) << r.output;
}

}  // namespace
