// A &CAVITY deck set up in a scratch folder of its own: table files written
// there, the element set-up run with standard output captured.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/core/state.h"
#include "vorix/core/stop.h"
#include "vorix/deck/defaults.h"
#include "vorix/deck/element_setup.h"
#include "../../support/test_scratch.h"

namespace vorix::test {

// One record of an on-axis field table.  Its name differs from every other
// test type in vorix::test: two types of one name are one type to the
// linker, which would then pick one layout for both.
struct FieldRow {
  double z, e;
};

// Rows of f(z) at n + 1 equidistant points from z0 to z1.
inline std::vector<FieldRow> sampled(double z0, double z1, int n, const std::function<double(double)>& f) {
  std::vector<FieldRow> rows;
  for (int k = 0; k <= n; ++k) {
    const double z = z0 + (z1 - z0) * k / n;
    rows.push_back({z, f(z)});
  }
  return rows;
}

class CavityDeck : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh();
    dir_ = test_scratch::folder();
  }
  void TearDown() override {
  }
  // Program-start state and the deck defaults, with the cavities switched on.
  static void fresh() {
    reset_state();
    set_defaults();
    contrl.lefield = true;
  }
  // Cavity j: its table file `name` with these rows, frequency [GHz] and
  // peak field [MV/m].
  static void table(int j, const std::string& name, const std::vector<FieldRow>& rows, double ghz = 1.3,
                    double maxe = 10) {
    std::ofstream out(name);
    out.precision(17);
    for (const FieldRow& r : rows) out << r.z << " " << r.e << "\n";
    text_file(j, name);
    cavity.nue(j) = ghz;
    cavity.maxe(j) = maxe;
  }
  static void text_file(int j, const std::string& name) {
    cavity.file_efield(j) = name + std::string(150 - name.size(), ' ');
  }
  // Runs the element set-up; `stopped` tells whether it ended by exit_prog.
  std::string run() {
    stopped = false;
    ::testing::internal::CaptureStdout();
    try {
      setup_elements();
    } catch (const ProgramStop&) {
      stopped = true;
    }
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }
  // Decks the set-up must refuse: each stops with its message.
  struct Refusal {
    const char* what;
    std::function<void()> deck;
    const char* message;
  };
  void expect_refused(const std::vector<Refusal>& cases) {
    for (const Refusal& k : cases) {
      SCOPED_TRACE(k.what);
      fresh();
      k.deck();
      const std::string out = run();
      EXPECT_TRUE(stopped);
      EXPECT_TRUE(contains(out, k.message)) << out;
    }
  }
  static double col(int n, int k, int j = 1) { return cavity.field_table(n, k, j); }
  static bool contains(const std::string& s, const std::string& what) { return s.find(what) != std::string::npos; }

  bool stopped = false;
  std::filesystem::path dir_;
};

}  // namespace vorix::test
