// The deck read of one pass.  The groups are found by their opening line and
// read in a fixed order; a group that sets "LOOP" in its first copy stands
// "NLOOP" times in the deck, and pass i reads copy 1 and then copies 2 to i
// over it.  Every keyword is bound through the one keyword table, so the
// reader, the defaults and the echo agree on names, types and bounds.
#include "vorix/deck/deck_reader.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "fortio/format.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/core/fnames.h"
#include "vorix/core/input.h"
#include "vorix/core/laser.h"
#include "vorix/core/names.h"
#include "vorix/core/quad.h"
#include "vorix/core/sol.h"
#include "vorix/core/steer.h"
#include "vorix/core/units.h"
#include "vorix/core/wakefield.h"
#include "vorix/deck/checkpoints.h"
#include "vorix/deck/completion.h"
#include "vorix/deck/defaults.h"
#include "vorix/deck/element_setup.h"
#include "vorix/deck/namelist.h"
#include "vorix/diag/output_files.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/screen.h"
#include "vorix/core/stop.h"

namespace vorix {
namespace {

constexpr const char* steering_file = "Vorix_steering.par";
constexpr int log_unit = 19;


// The keywords of a group in declaration order, bound once.
const std::vector<nml::Keyword>& entries(Group g) {
  static const auto table = [] {
    std::array<std::vector<nml::Keyword>, n_groups> t;
    for (int i = 0; i < n_groups; ++i)
      t[i] = namelist_keys(static_cast<Group>(i));
    return t;
  }();
  return table[static_cast<int>(g)];
}

// A file that cannot be opened: its name right-justified in 100 columns.
[[noreturn]] void open_failure(const std::string& name) {
  std::string field = name.size() >= 100 ? name.substr(0, 100) : std::string(100 - name.size(), ' ') + name;
  say("(/,10X,'Unable to open input file ',A,/,10X,'Program stops',/)", field);
  exit_prog();
}

// The message block of a failed group read.
void message_block(Group g) {
  say("(/,10X,'Error reading PARAMETERS ',A)", std::string(group_name(g)));
  if (g == Group::fem) say("(10X,'THE NAMELIST FEM IS OBDSOLETE')");
  say("(10X,'Program stops',/)");
}

// What the read found wrong, naming the group, the keyword and the line; it
// follows the message blocks, so that it is the last line of the run.
void reason_line(const std::string& reason) { say("(10X,A)", reason); }

[[noreturn]] void group_failure(Group g, const std::string& reason) {
  message_block(g);
  if (is_master()) std::fputs(group_text(g).c_str(), stdout);
  message_block(g);
  reason_line(reason);
  exit_prog();
}

// Reads the next copy of a group; false when no further copy opens.
bool read_copy(nml::Deck& deck, Group g) {
  const nml::ReadResult r = nml::read_group(deck, group_name(g), entries(g));
  if (r.status == nml::Status::failed) group_failure(g, r.message);
  return r.status == nml::Status::ok;
}

// Passes over the copies pass i does not use.  A &CSR or &WAKE copy ends at
// a line holding a slash anywhere, every other group's copy at a line that
// begins with one.
void skip_copies(nml::Deck& deck, Group g) {
  const bool anywhere = g == Group::csr || g == Group::wake;
  for (int copy = input.i_pass + 1; copy <= input.n_loop; ++copy) {
    for (;;) {
      if (deck.pos >= deck.size()) {
        message_block(g);
        reason_line("the deck " + deck.file_name() + " ends before copy " + std::to_string(copy) + " of " +
                    std::to_string(input.n_loop) + " of &" + std::string(group_name(g)) +
                    " (\"NLOOP\") is closed by \"/\"");
        exit_prog();
      }
      std::string_view line = deck.line(deck.pos++);
      if (line.size() > 100) line = line.substr(0, 100);
      bool ends = false;
      if (anywhere) {
        ends = line.find('/') != std::string_view::npos;
      } else {
        const auto i = line.find_first_not_of(" \t");
        ends = i != std::string_view::npos && line[i] == '/';
      }
      if (ends) break;
    }
  }
}

// A group found by the search: the first copy, and for a group that sets
// "LOOP" there the copies of this pass.
void read_found_group(nml::Deck& deck, Group g) {
  const std::size_t found_at = deck.pos;
  contrl.loop = false;
  if (!read_copy(deck, g)) {
    group_failure(g, "line " + std::to_string(found_at + 1) + " of " + deck.file_name() + " opens no group &" +
                         std::string(group_name(g)) + " (another name begins with it)");
  }
  if (g == Group::newrun) input.n_loop = deck_local.nloop;
  if (g == Group::output || g == Group::fem || g == Group::error) return;
  if (!contrl.loop) return;
  contrl.l_loop = true;
  const int run_first = input.run;
  for (int copy = 2; copy <= input.i_pass; ++copy)
    if (!read_copy(deck, g)) break;
  skip_copies(deck, g);
  if (g == Group::newrun) input.run = run_first;
}

// &ERROR shares "FOM" and "LEXTEND" with &SCAN: an error study without a
// scan takes them from &ERROR, otherwise the &SCAN values stand.
void read_error_group(nml::Deck& deck) {
  const DeckKeyword* fom = find_keyword(Group::scan, "FOM");
  std::vector<std::string> saved_fom;
  for (std::size_t k = 0; k < fom->count(); ++k) saved_fom.push_back(fom->text(k));
  const bool saved_lextend = contrl.lextend;
  read_found_group(deck, Group::error);
  bool restore = !contrl.lerror;
  if (contrl.lerror) {
    if (contrl.loop) contrl.l_loop = true;
    if (contrl.lscan) {
      say("(/,5X,'WARNING: Mixing of SCAN and ERROR, FOM parameters set to SCAN')");
      restore = true;
    } else if (contrl.suppress_output) {
      contrl.l_log = false;
    }
  }
  if (restore) {
    contrl.errors = false;
    contrl.suppress_output = false;
    contrl.lextend = saved_lextend;
    for (std::size_t k = 0; k < fom->count(); ++k) fom->text(k) = saved_fom[k];
  }
}

void read_steering_file() {
  steer.stat.fill(false);
  for (int k = -6; k <= 100; ++k) steer.stat(1, k) = true;
  for (int k = 2; k <= 100; ++k) steer.stat(2, k) = true;
  std::error_code ec;
  if (!std::filesystem::exists(steering_file, ec)) return;
  nml::Deck deck;
  if (!deck.load(steering_file)) open_failure(steering_file);
  const nml::ReadResult r =
      nml::read_group(deck, group_name(Group::steering_parameters), entries(Group::steering_parameters));
  if (r.status != nml::Status::failed) return;
  auto block = [] {
    say("(/,10X,'Error reading Steering_parameters')");
    say("(10X,'Program stops',/)");
  };
  block();
  if (is_master()) std::fputs(group_text(Group::steering_parameters).c_str(), stdout);
  block();
  reason_line(r.message);
  exit_prog();
}

void write_echo() {
  fnames.run_text = run_number_text(input.run);
  std::string base = fnames.base_name;
  base = base.substr(0, base.find(' '));
  std::string name = base + ".Log." + trimmed(fnames.run_text);
  fnames.log_name = name;
  if (fnames.log_name.size() < 150) fnames.log_name.resize(150, ' ');
  if (!contrl.l_log || !is_master()) return;
  if (!open_output(log_unit, name, "w")) {
    say("(/,10X,'Unable to open log file ',A,/,10X,'Program stops',/)", name);
    exit_prog();
  }
  std::FILE* log = unit_file(log_unit);
  fortio::write_list(log, "Echo Input deck");
  for (Group g : {Group::newrun, Group::output, Group::scan, Group::modules, Group::error, Group::charge,
                  Group::aperture, Group::wake, Group::cavity, Group::laser, Group::solenoid,
                  Group::quadrupole, Group::dipole, Group::steering_parameters})
    std::fputs(group_text(g).c_str(), log);
  fortio::write_list(log, "End of Input deck");
  if (std::ferror(log)) {
    say("(/,10X,'Error writing the log file ',A,/,10X,'Program stops',/)", name);
    exit_prog();
  }
}

// The files this pass reads: the deck, the steering file, the particle file
// and the element, aperture and wake files the deck names.  No output file of
// the pass may be one of them.
void note_deck_inputs(const std::string& deck_name) {
  run_inputs = RunInputs{};
  note_input(deck_name);
  std::error_code ec;
  if (std::filesystem::exists(steering_file, ec)) note_input(steering_file);
  note_input(fnames.distribution);
  auto note_all = [](const auto& names) {
    for (const std::string& n : names) note_input(n);
  };
  note_all(cavity.file_efield);
  note_all(cavity.file_a0);
  note_all(sol.file_bfield);
  note_all(quad.q_type);
  note_all(laser.l_type);
  note_all(c_aperture.file_aperture);
  note_all(wakefield.wk_filename);
}

}  // namespace

std::string group_text(Group g) { return nml::write_group(group_name(g), entries(g)); }

std::string group_text(Group g, const std::vector<ShownValue>& shown) {
  std::vector<nml::Keyword> keys = entries(g);
  for (nml::Keyword& k : keys)
    for (const ShownValue& v : shown)
      if (k.name == v.name) k.fetch = v.fetch;
  return nml::write_group(group_name(g), keys);
}

void read_deck() {
  set_defaults();
  const std::string deck_name = trimmed(fnames.deck_name);
  nml::Deck deck;
  if (!deck.load(deck_name)) open_failure(deck_name);
  contrl.l_loop = false;
  if (!nml::seek_namelist(deck, "NEWRUN")) {
    say("(1X,74('-'),/,/,10X,'Namelist NEWRUN not found. This namelist is required.',/,"
        "10X,'Program stops',/)");
    exit_prog();
  }
  read_found_group(deck, Group::newrun);
  for (Group g : {Group::output, Group::scan, Group::modules, Group::error, Group::charge, Group::csr,
                  Group::wake, Group::aperture, Group::fem, Group::cavity, Group::solenoid, Group::quadrupole,
                  Group::dipole, Group::laser}) {
    if (!nml::seek_namelist(deck, group_name(g))) continue;
    if (g == Group::error) {
      read_error_group(deck);
      continue;
    }
    read_found_group(deck, g);
    if (g == Group::fem && contrl.lfem) {
      say("(1X,74('-'),/,' FEM:',/,/,/,10X,'THE NAMELIST FEM IS OBSOLETE',/,10X,'Programm Stops')");
      exit_prog();
    }
  }
  read_steering_file();
  const long long run = static_cast<long long>(input.run) + input.i_pass - 1;
  if (run > std::numeric_limits<int>::max() || run < std::numeric_limits<int>::min()) {
    say("(/,10X,'Error: RUN = ',I0,' plus the pass number ',I0,' exceeds the largest run number',/,"
        "10X,'Program stops',/)",
        input.run, input.i_pass);
    exit_prog();
  }
  input.run = static_cast<int>(run);
  note_deck_inputs(deck_name);
  write_echo();
}

void read_parameters() {
  read_deck();
  complete_deck();
  setup_elements();
  build_checkpoint_table();
}

}  // namespace vorix
