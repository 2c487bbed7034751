// A layer input written to a scratch folder and opened as the main input, so
// that the layer readers read it through the tokenizer.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kalindor/core/fileio.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/state.h"
#include "../../support/test_scratch.h"

namespace kalindor::testing {

class LayerInput {
 public:
  explicit LayerInput(const std::string& text) {
    static int count = 0;
    dir_ = test_scratch::folder() / ("layer_" + std::to_string(++count));
    std::filesystem::create_directories(dir_);
    write("kalndr.in", text);
    reset_state();
    const std::string path = (dir_ / "kalndr.in").string();
    int err = 0;
    fiinit(path, static_cast<int>(path.size()), err);
    parini(err);
    ficom.indir = dir_.string();
    ficom.outdir = dir_.string();
  }
  ~LayerInput() {
    fiunits = Fiunit{};  // closes the files; the blocks read stay for the test to examine
    ficom = Ficom{};
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void write(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name) << text; }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Reads the layer word and runs its reader; returns what it printed, each
  // line without its trailing blanks.
  template <class Reader>
  std::string run(const std::string& layer, Reader reader, int& error) const {
    ::testing::internal::CaptureStdout();
    std::string word;
    getcmd(word, error);
    if (error == 0 && word == layer) reader(error);
    const std::string raw = ::testing::internal::GetCapturedStdout();
    if (word != layer) ADD_FAILURE() << "layer word " << word;
    std::string out, line;
    std::istringstream in(raw);
    while (std::getline(in, line)) {
      line.erase(line.find_last_not_of(' ') + 1);
      out += line + "\n";
    }
    return out;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace kalindor::testing
