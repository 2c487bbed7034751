// Readback checks: a debugging aid for finding where a run on several
// processes departs from the same run on one process.  A check placed after
// an array is computed appends the array to a record file in a one-process
// run; in a run of the same deck on several processes the master reads the
// recorded array back, sends it to every process, and each process compares
// it with its own array and prints the differences ("diff:" lines).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fortio/array.h"
#include "fortio/unformatted.h"

namespace vorix {

// One record file: one per checked array, kept by the caller.
struct ReadbackInfo {
  int counter = 0;  // calls made with this record; 0 before the first
  int unit = 0;     // unit of the record file; 0 lets the first call choose
  int mode = -1;    // -1 off, 0 receive only, 1 record, 2 replay
  int n_diff = 0;   // differences found since the file was opened
  std::vector<double> scale_buffer;     // check_scale
  fortio::Array<double, 1> buffer_1d;   // the array of each check, as recorded
  fortio::Array<double, 2> buffer_2d;
  fortio::Array<double, 3> buffer_3d;
  fortio::Array<std::int32_t, 2> ibuffer_2d;
  std::string name;       // 100 characters (check_scale: the whole file name)
  std::string extension;  // 8 characters: ends the file name, labels the lines
  std::string file_name;  // name, ".log.", extension
  double tolerance = 0;   // largest difference not reported; 0: the default
  bool stop_on_diff = false;  // stop once more than 40 differences were found
  std::shared_ptr<fortio::UnformattedWriter> out;  // record mode
  std::shared_ptr<fortio::UnformattedReader> in;   // replay mode
};

// The tolerance taken when a record gives none: 1e-10 in single precision.
inline const double readback_default_tolerance = static_cast<double>(1e-10f);

// Set-up of a record at its first use: the free unit, the file name and the
// mode; opens the record file in a one-process run and on the master.
void readback_open(ReadbackInfo& info);

// Record (one process) or compare (several processes, collective) one array.
void readback_check_r8_1d(const fortio::Array<double, 1>& a, ReadbackInfo& info);
void readback_check_r8_2d(const fortio::Array<double, 2>& a, ReadbackInfo& info);
void readback_check_r8_3d(const fortio::Array<double, 3>& a, ReadbackInfo& info);
void readback_check_int_2d(const fortio::Array<std::int32_t, 2>& a, ReadbackInfo& info);

// Collective: the master prints the values of every process when they are
// not all equal.
void valuecheck_int(const std::string& name, std::int32_t v);
void valuecheck_int2(const std::string& name, std::int32_t v);
void valuecheck_r8(const std::string& name, double v);

// The record-and-compare scheme for one array of doubles on a unit the
// caller chooses; with fix the array takes the recorded values.
void check_scale(int unit, fortio::Array<double, 1>& a, const std::string& name, const std::string& ext,
                 ReadbackInfo& info, bool fix);

}  // namespace vorix
