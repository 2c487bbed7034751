// Whole runs of vorix on real decks: the example deck reads cleanly and
// leaves its log with the deck echo; a faulty deck stops with status 1 and
// its message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_program.h"

namespace {

namespace fs = std::filesystem;

TEST(VorixDeck, ExampleDeckReadsAndEchoesToTheLog) {
  const fs::path dir = e2e::scratch_dir("deck_example");
  for (const char* f : {"example.in", "example.ini"})
    e2e::write_file(dir / f, e2e::read_file(fs::path(EXAMPLES_DIR) / f));
  const e2e::Result r = e2e::run(VORIX_BIN, {"example"}, dir);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("\n     Vorix example deck: drift of a small bunch"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\n     neglecting space charge forces \n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Error"), std::string::npos) << r.output;
  const std::string log = e2e::read_file(dir / "example.Log.001");
  EXPECT_EQ(log.rfind(" Echo Input deck\n &NEWRUN\n", 0), 0u) << log;
  EXPECT_NE(log.find("\n DISTRIBUTION='example.ini',\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\n ZSTOP=0.50000000000000000,\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" /\n End of Input deck\n"), std::string::npos) << log;
}

TEST(VorixDeck, FaultyDeckStopsWithItsMessage) {
  const fs::path dir = e2e::scratch_dir("deck_faulty");
  e2e::write_file(dir / "bad.in", "&NEWRUN\n Head='faulty'\n ZSTOPP=1.0\n/\n");
  const e2e::Result r = e2e::run(VORIX_BIN, {"bad"}, dir);
  EXPECT_EQ(r.status, 1) << r.output;
  const std::string block = "\n          Error reading PARAMETERS NEWRUN\n          Program stops\n\n";
  const std::string reason = "          unknown keyword \"ZSTOPP\" in &NEWRUN at line 3 of bad.in\n";
  // The message block, the group echoed, the block again and last what was wrong.
  const std::size_t first = r.output.find(block + " &NEWRUN\n");
  ASSERT_NE(first, std::string::npos) << r.output;
  EXPECT_EQ(r.output.substr(r.output.size() - block.size() - reason.size()), block + reason) << r.output;
  EXPECT_EQ(r.output.find("Goodbye."), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(dir / "bad.Log.001"));
}

}  // namespace
