// A table row that cannot be written ends the run: the writer prints its
// message with the name of the table's file and "Program stops", and the
// run stops.  Each table is opened on /dev/full, which takes no byte.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>

#include "particle_fixture.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/fnames.h"
#include "vorix/core/input.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"
#include "vorix/diag/emittance.h"
#include "vorix/diag/output_files.h"
#include "vorix/run/bunch_loop.h"
#include "vorix/core/stop.h"
#include "vorix/run/force.h"
#include "vorix/run/phasing.h"
#include "vorix/run/push.h"
#include "vorix/run/reference.h"
#include "vorix/run/status.h"
#include "vorix/core/store.h"

namespace vorix {
namespace {

using testing::make_store;
using testing::set_particle;

// Every column of the store holds an electron (species 1), as the particle
// reader sets them: the loop takes a particle's species from the store.
void electrons(int n) {
  for (int k = 0; k < n; ++k) vector.ivec(2, k) = 1;
}

// The reference electron at z = 0 with pz = 2 (beta*gamma) in the work
// vectors and in column 0 of a store of `n` columns.
void reference(int n = 1) {
  make_store(n, /*larmor=*/true);
  input.h_max = input.h_max_save = 0.01;
  input.z_min = -1;
  input.max_step = 100000;
  fnames.fmt_row9 = "(1P,9E12.4)";
  set_particle(0, 5, 0, 0, 0, 0, 0, 2.0);
  put_data(0, vector.yvec, vector.iyvec, 1.0);
  electrons(n);
  input.n_part = 1;
  vector.t_run = 0;
}

void push_reference() {
  int iret = 0;
  push_single(true, iret, 0.1);
}

// Four electrons drifting from z = 0 to one phase-space checkpoint.
void bunch() {
  make_store(4);
  input.n_part = 4;
  for (int k = 0; k < 4; ++k) {
    set_particle(k, 5, 1e-3 * k, 0, 1e-4 * k, 0, 0, 4.0 + 0.1 * k);
    put_data(k, vector.yvec, vector.iyvec, 1.0);
  }
  electrons(4);
  beam_monitor();
  input.h_max = 1e-2;
  input.h_min = 1e-4;
  input.max_step = 1000;
  input.z_min = -1e15;
  zdump.n_check = 1;
  zdump.z_dump(1) = zdump.zstop = 0.05;
  zdump.dump_kind(1) = 2.0;
  zdump.dump_tol = 1e-4;
}

// A reference electron in front of one 0.1 m long cavity without a field.
void cavity_ahead() {
  reference(2);
  input.h_max = input.h_max_save = 0.05;
  zdump.zstop = 2.0;
  auto& c = cavity;
  c.n_cav = 1;
  c.field_table.allocate({1, 2}, {1, 5}, {1, 1});
  c.field_table(1, 1, 1) = 0.1;
  c.field_table(2, 1, 1) = 0.2;
  c.n_points(1) = 2;
  c.nue(1) = 1.3;
  c.omega(1) = 2 * 3.14159265359 * 1.3;
  input.z_first = 0.2;
  contrl.phase_mode = 2;
}

struct Case {
  const char* table;       // what fails
  int unit;
  std::string Filenames::*file;  // member holding the table's name; null: composed name
  const char* extension;   // extension of the table's file
  const char* message;
  std::function<void()> setup;
  std::function<void()> run;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.table; }

class TableWriteFailure : public ::testing::TestWithParam<Case> {};

TEST_P(TableWriteFailure, StopsNamingTheFile) {
  const Case& c = GetParam();
  c.setup();
  fnames.base_name = "wfail";
  fnames.run_text = run_number_text(7);
  const std::string name = output_file_name(c.extension);
  if (c.file != nullptr) filenames.*(c.file) = name + std::string(80 - name.size(), ' ');
  ASSERT_TRUE(open_unit(c.unit, "/dev/full", "w"));
  ::testing::internal::CaptureStdout();
  bool stopped = false;
  try {
    c.run();
  } catch (const ProgramStop& s) {
    stopped = s.status == 1;
  } catch (...) {
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  close_all_units();
  EXPECT_TRUE(stopped) << c.table;
  const std::string expected = "\n          " + std::string(c.message) + "\n          " + name +
                               "\n          Program stops\n\n";
  EXPECT_NE(out.find(expected), std::string::npos) << c.table << ":\n" << out;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TableWriteFailure,
    ::testing::Values(
        Case{"ref", unit_ref, &Filenames::ref_file, ".ref.", "Error writing reference particle data",
             [] { reference(); }, push_reference},
        Case{"phis", unit_phis, nullptr, ".PHIS.", "Error writing phase data",
             [] {
               reference();
               contrl.phis = true;
             },
             push_reference},
        Case{"track", unit_track, &Filenames::track_file, ".track.", "Error writing trajectory data",
             [] {
               make_store(1);
               set_particle(0, 3, 0, 0, 0, 0, 0, 1.0);  // a probe particle
               contrl.tracks = true;
             },
             [] {
               double dydt[9] = {};
               sum_force(0.0, vector.yvec.data(), dydt, 1);
             }},
        Case{"landf", unit_landf, &Filenames::landf_file, ".LandF.", "Error writing Lost and Found data",
             [] {
               bunch();
               contrl.landfs = true;
             },
             trackall},
        Case{"cathode", unit_cathode, &Filenames::cathode_file, ".Cathode.", "Error writing cathode field data",
             [] {
               bunch();
               contrl.l_spch_on = true;
               contrl.cathodes = true;
             },
             trackall},
        Case{"fields", unit_fields, &Filenames::fields_file, ".Fields.", "Error writing cavity field data",
             [] {
               bunch();
               contrl.l_fields = true;
               fnames.fmt_fields = "(1P,002E12.4)";  // no cavity: z and t
             },
             trackall},
        Case{"pscan", unit_pscan, &Filenames::pscan_file, ".PScan.", "Error writing phase scan data",
             cavity_ahead, [] { phas_scan(0.0, 2 * 3.14159265359, 360, 2); }},
        Case{"lost_part", unit_lost_part, &Filenames::lost_part_file, ".Lost_Part.",
             "Error writing lost particle data",
             [] {
               make_store(2);
               vector.ivec(3, 0) = 5;
               vector.ivec(3, 1) = -15;  // lost on an aperture
               input.n_part = 2;
               fnames.fmt_part = "(1P,8E12.4,2I4)";
               c_aperture.max_secondary = 100;
             },
             clean_stack}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.table); });

}  // namespace
}  // namespace vorix
