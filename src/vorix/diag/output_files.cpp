/*
 * Manages the table files of a pass on the master process: open_sav_file opens those that the
 * switches in contrl select, clos_sav_file closes and lists them. Both walk through the same
 * switches, so a table added to one needs its counterpart in the other. The names are composed by
 * output_file_name from the deck's base name and the run text, which open_sav_file sets before it
 * opens a table. The block filenames carries the names from opening to closing, and open_table
 * also uses them to recognise a table that is already open.
 */
#include "vorix/diag/output_files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "fortio/format.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/fnames.h"
#include "vorix/core/input.h"
#include "vorix/core/names.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/stop.h"

namespace vorix {
namespace {

constexpr std::size_t name_len = 80;


// Blank-padded to n characters; a longer name is kept whole.
std::string padded(std::string s, std::size_t n) {
  // The test keeps resize from shortening: called bare, it would cut a string longer than n.
  if (s.size() < n) s.resize(n, ' ');
  return s;
}

// Does not return, so callers need no error path after it. The flush comes before exit_prog, so
// that the message does not depend on how the process ends.
[[noreturn]] void unable_to_open(const std::string& name) {
  fortio::write(stdout, "(/5X,\"Unable to open output file \",A30,\"Program stops\"/)", name);
  std::fflush(stdout);
  exit_prog();
}

// Opens the table `extension` on `unit` and records its name in `member`.
// When the unit already holds the file of that name (a later scan step of the
// same pass) the connection is kept as it is.
void open_table(int unit, std::string& member, std::string_view extension, const char* mode = "w") {
  const std::string name = output_file_name(extension);
  // The stored name is blank-padded and must be trimmed before it is compared with the fresh one.
  // Both conditions are needed: a closed unit has to be opened again under the same name, and a
  // new run number gives another name while the unit may still hold the old file.
  if (unit_file(unit) != nullptr && trimmed(member) == name) return;
  if (!open_output(unit, name, mode)) unable_to_open(name);
  // Recorded only after a successful opening, so the member does not name a table that was never
  // opened.
  member = padded(name, name_len);
}

// One list line of clos_sav_file: the label and the first 30 characters of
// the name.
void list_line(std::string_view label, const std::string& name) {
  fortio::write(stdout, "(5X,A,A30)", label, name);
}

}  // namespace

// Run 7 gives "007" and 17 blanks; output_file_name trims the blanks off again.
std::string run_number_text(int run) { return padded(fortio::format("(I0.3)", run), 20); }

std::string base_name_stem() {
  const std::string& b = fnames.base_name;
  // Without a blank, find returns npos and substr takes the whole name; a leading blank gives an
  // empty stem.
  return b.substr(0, b.find(' '));
}

std::string output_file_name(std::string_view extension) {
  std::string name = base_name_stem();
  name += extension;
  name += fnames.run_text;
  return trimmed(name);
}

void open_sav_file() {
  if (not_master()) return;
  const Contrl& c = contrl;
  Filenames& fn = filenames;
  // Must come before the first open_table, since output_file_name appends this text to every name.
  fnames.run_text = run_number_text(input.run);

  if (c.emits) {
    open_table(unit_xemit, fn.xemit_file, ".Xemit.");
    open_table(unit_yemit, fn.yemit_file, ".Yemit.");
    open_table(unit_zemit, fn.zemit_file, ".Zemit.");
  }
  if (c.refs) open_table(unit_ref, fn.ref_file, ".ref.");
  if (c.tchecks) open_table(unit_tcheck, fn.tcheck_file, ".tcheck.");
  if (c.tracks) open_table(unit_track, fn.track_file, ".track.");
  // The scan table belongs to the whole scan, not to one step: the flag is cleared after the first
  // opening, so later calls leave the file alone. Rows are appended only if the file exists and
  // lextend is set; otherwise it starts empty. With the error code, a failing existence test gives
  // false instead of throwing.
  if (c.l_scan_first) {
    const std::string name = output_file_name(".Scan.");
    std::error_code ec;
    const bool exists = std::filesystem::exists(name, ec);
    if (!open_output(unit_scan, name, exists && c.lextend ? "a" : "w")) unable_to_open(name);
    fn.scan_file = padded(name, name_len);
    contrl.l_scan_first = false;
  }
  if (c.landfs) {
    open_table(unit_landf, fn.landf_file, ".LandF.");
    // Six columns, the last three filled with zeros. The row is written at every call with landfs
    // set, also when open_table has kept the connection, so each scan step puts one ahead of its
    // own rows.
    const std::string row = fortio::format("(1P,6E12.4)", zdump.zstart, static_cast<double>(emitt.n_emit),
                                           emitt.qsum(0), 0.0, 0.0, 0.0);
    if (!write_table_row(unit_landf, row)) stop_writing("Error writing Lost and Found in X_read", fn.landf_file);
  }
  if (c.phase_scan) open_table(unit_pscan, fn.pscan_file, ".PScan.");
  // Remembers the switch as it stood at opening; clos_sav_file goes by this copy and not by
  // contrl.cathodes.
  fn.cathode_open = c.cathodes;
  if (c.cathodes) open_table(unit_cathode, fn.cathode_file, ".Cathode.");
  // Both variants share one unit and one name member, so the closing needs no distinction.
  if (c.c_emits) open_table(unit_cemit, fn.cemit_file, c.c99_emits ? ".C99emit." : ".Cemit.");
  if (c.l_emit2) {
    open_table(unit_xemit2, fn.xemit2_file, ".Xemit2.");
    open_table(unit_yemit2, fn.yemit2_file, ".Yemit2.");
    open_table(unit_zemit2, fn.zemit2_file, ".Zemit2.");
  }
  if (c.larmors) open_table(unit_larmor, fn.larmor_file, ".Larmor.");
  if (c.densitys) open_table(unit_density, fn.density_file, ".Density.");
  if (c.tr_emits) open_table(unit_tremit, fn.tremit_file, ".TRemit.");
  if (c.sigmas) open_table(unit_sigma, fn.sigma_mat_file, ".Sigma.");
  if (c.l_fields) open_table(unit_fields, fn.fields_file, ".Fields.");
  if (c.lclean_stack) open_table(unit_lost_part, fn.lost_part_file, ".Lost_Part.", c.binary ? "wb" : "w");
  if (c.sub_emits) {
    // The two tables share unit_sub_emit but keep their names in different members.
    if (c.l_cross)
      open_table(unit_sub_emit, fn.cr_emit_file, ".Cr_emit.");
    else
      open_table(unit_sub_emit, fn.subemit_file, ".Sub_emit.");
  }
}

void clos_sav_file() {
  if (not_master()) return;
  const Contrl& c = contrl;
  const Filenames& fn = filenames;
  bool saved = false;
  // Closes a unit and notes that at least one table was handled, which suppresses the "No files
  // saved" line at the end.
  auto close = [&saved](int unit) {
    close_unit(unit);
    saved = true;
  };

  fortio::write(stdout, "(/5X,70(\"*\")/)");
  if (c.emits) {
    close(unit_xemit);
    close(unit_yemit);
    close(unit_zemit);
    for (const std::string* name : {&fn.xemit_file, &fn.yemit_file, &fn.zemit_file})
      list_line("Emittance information saved to file    : ", *name);
  }
  if (c.landfs) {
    close(unit_landf);
    list_line("Lost & found saved to file             : ", fn.landf_file);
  }
  if (c.refs) {
    close(unit_ref);
    list_line("Ref. part. information saved to file   : ", fn.ref_file);
  }
  if (c.tchecks) {
    close(unit_tcheck);
    list_line("Time step information saved to file    : ", fn.tcheck_file);
  }
  if (c.tracks) {
    close(unit_track);
    list_line("Trajectories saved to file             : ", fn.track_file);
  }
  // Stays open until l_scan_end is set, so that the rows of further scan steps can follow.
  if (c.l_scan_end) {
    close(unit_scan);
    list_line("Scan data saved to file                : ", fn.scan_file);
  }
  // Only names the log file: nothing is closed here and saved is left as it is.
  if (c.phases || c.t_phases) list_line("Phase-space distributions logged in    : ", fnames.log_name);
  if (c.phase_scan) {
    close(unit_pscan);
    list_line("Phase scan saved to file               : ", fn.pscan_file);
  }
  if (fn.cathode_open) {
    close(unit_cathode);
    list_line("Cathode sp. charge field saved to file : ", fn.cathode_file);
  }
  if (c.c_emits) {
    close(unit_cemit);
    list_line("Core emittance data saved to file      : ", fn.cemit_file);
  }
  if (c.l_emit2) {
    close(unit_xemit2);
    close(unit_yemit2);
    close(unit_zemit2);
    for (const std::string* name : {&fn.xemit2_file, &fn.yemit2_file, &fn.zemit2_file})
      list_line("Emittance w.o. cross over particles    : ", *name);
  }
  if (c.larmors) {
    close(unit_larmor);
    list_line("Larmor angles saved to file            : ", fn.larmor_file);
  }
  if (c.densitys) {
    close(unit_density);
    list_line("Beam density saved to file             : ", fn.density_file);
  }
  if (c.tr_emits) {
    close(unit_tremit);
    list_line("Trace space emittance saved to file    : ", fn.tremit_file);
  }
  if (c.sigmas) {
    close(unit_sigma);
    list_line("Sigma matrix saved to file             : ", fn.sigma_mat_file);
  }
  if (c.l_fields) {
    close(unit_fields);
    list_line("Cavity fields saved to file            : ", fn.fields_file);
  }
  if (c.lclean_stack) {
    close(unit_lost_part);
    list_line("Lost particles saved to file           : ", fn.lost_part_file);
  }
  if (c.sub_emits) {
    close(unit_sub_emit);
    // Equal limits select the sub-ensemble name, the same test that sub_en_emit uses to name the
    // file in its error message.
    if (input.cross_start == input.cross_end)
      list_line("Emittance of subensemble saved to file : ", fn.subemit_file);
    else
      list_line("Correlation data saved to file         : ", fn.cr_emit_file);
  }
  if (!saved) fortio::write(stdout, "(5X,\"No files saved \")");
  fortio::write(stdout, "(/5X,70(\"*\")/)");
  std::fflush(stdout);
}

}  // namespace vorix
