/*
 * Turns the ten figure-of-merit texts of a scan or error study into pointers to the live numbers
 * and writes the label file that goes with them. Each text is compared with the rows of one
 * ordered table: match_fom tries the top rows, and the horizontal, vertical, longitudinal and
 * statistics rows pass the text on to match_group, which has its own rules for combining rows. An
 * accepted row can raise a switch in contrl. set_fom drives this for each entry and stores
 * addresses rather than values, so whoever reads them later gets the numbers of that moment. Row
 * order in the table decides results and must be kept.
 */
#include "vorix/study/fom.h"

#include <cstdio>
#include <string>

#include "fortio/format.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/fnames.h"
#include "vorix/core/input.h"
#include "vorix/core/names.h"
#include "vorix/core/numutil.h"
#include "vorix/core/scan.h"
#include "vorix/core/scan_mod.h"
#include "vorix/core/scanning.h"
#include "vorix/core/stop.h"
#include "vorix/core/store.h"
#include "vorix/core/units.h"
#include "vorix/diag/output_files.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/screen.h"

namespace vorix {
namespace {

using G = FomGroup;
using R = FomRule;
using T = FomTrack;
using S = FomSwitch;

// The rows in test order.  Top-level rows first: the first that applies
// decides.  Then the groups, each with its own rules (FomRule).
const FomKey keys[] = {
    // ------------------------------------------------------------ top level
    {G::top, R::first, {"CHARGE"}, nullptr, T::any, G::top, [] { return &emitt.qsum(1); },
     R"(\fibunch charge nC )", R"(\fiBunch charge vs. )", S::none},
    {G::top, R::first, {"HOR"}, nullptr, T::any, G::horizontal, nullptr, "", "", S::none},
    {G::top, R::first, {"VER"}, nullptr, T::any, G::vertical, nullptr, "", "", S::none},
    {G::top, R::first, {"EMIT", "RATIO"}, nullptr, T::any, G::top, [] { return &emitt.eps_ratio(1); },
     R"(\fiemittance ratio \ge\dx\u /\ge\dy\u)", R"(\fiEmittance ratio vs. )", S::none},
    {G::top, R::first, {"LONG"}, nullptr, T::any, G::longitudinal, nullptr, "", "", S::none},
    {G::top, R::first, {"LENGTH"}, nullptr, T::any, G::top, [] { return &emitt.sz_mm; }, R"(\gs\fiz mm)",
     R"(\fiBunch length vs. )", S::none},
    {G::top, R::first, {"ENERGY", "MEAN"}, nullptr, T::set, G::top, [] { return &emitt.ekin_mev; }, R"(\fiE MeV)",
     R"(\fiAverage energy vs. )", S::none},
    {G::top, R::first, {"MOMENTUM"}, nullptr, T::any, G::top, [] { return &emitt.p_mev; }, R"(\fimomentum  MeV/c)",
     R"(\fiParticle momentum vs. )", S::none},
    {G::top, R::first, {"ENERGY", "RMS"}, nullptr, T::any, G::top, [] { return &emitt.de_kev; }, R"(\gD\fiE keV)",
     R"(\firms energy vs. )", S::none},
    {G::top, R::first, {"ENERGY", "COR"}, nullptr, T::any, G::top, [] { return &emitt.dez_kev; }, R"(\gD\fiE keV)",
     R"(\ficorrelated energy spread vs. )", S::none},
    {G::top, R::first, {"CX_95"}, nullptr, T::any, G::top, [] { return &emitt.core_eps(1, 1); },
     R"(\firms core emittance \gp \fimrad mm )", R"(\fiHorizontal core emittance 95% vs. )", S::core_emit},
    {G::top, R::first, {"CX_90"}, nullptr, T::any, G::top, [] { return &emitt.core_eps(2, 1); },
     R"(\firms core emittance \gp \fimrad mm )", R"(\fiHorizontal core emittance 90% vs. )", S::core_emit},
    {G::top, R::first, {"CX_80"}, nullptr, T::any, G::top, [] { return &emitt.core_eps(3, 1); },
     R"(\firms core emittance \gp \fimrad mm )", R"(\fiHorizontal core emittance 80% vs. )", S::core_emit},
    {G::top, R::first, {"CY_95"}, nullptr, T::any, G::top, [] { return &emitt.core_eps(1, 2); },
     R"(\firms core emittance \gp \fimrad mm )", R"(\fiVertical core emittance 95% vs. )", S::core_emit},
    {G::top, R::first, {"CY_90"}, nullptr, T::any, G::top, [] { return &emitt.core_eps(2, 2); },
     R"(\firms core emittance \gp \fimrad mm )", R"(\fiVertical core emittance 90% vs. )", S::core_emit},
    {G::top, R::first, {"CY_80"}, nullptr, T::any, G::top, [] { return &emitt.core_eps(3, 2); },
     R"(\firms core emittance \gp \fimrad mm )", R"(\fiVertical core emittance 80% vs. )", S::core_emit},
    {G::top, R::first, {"CZ_95"}, nullptr, T::any, G::top, [] { return &emitt.core_eps(1, 3); },
     R"(\firms core emittance \gp \fikeV mm )", R"(\fiLongitudinal core emittance 95% vs. )", S::core_emit},
    {G::top, R::first, {"CZ_90"}, nullptr, T::any, G::top, [] { return &emitt.core_eps(2, 3); },
     R"(\firms core emittance \gp \fikeV mm )", R"(\fiLongitudinal core emittance 90% vs. )", S::core_emit},
    {G::top, R::first, {"CZ_80"}, nullptr, T::any, G::top, [] { return &emitt.core_eps(3, 3); },
     R"(\firms core emittance \gp \fikeV mm )", R"(\fiLongitudinal core emittance 80% vs. )", S::core_emit},
    {G::top, R::first, {"TOF"}, nullptr, T::any, G::top, [] { return &scan.t_flight; }, R"(\fitime ns)",
     R"(\fiTime of flight vs. )", S::none},
    {G::top, R::first, {"TABS"}, nullptr, T::any, G::top, [] { return &scan.t_abs; }, R"(\fitime ns)",
     R"(\fiTime (absolute) vs. )", S::none},
    {G::top, R::first, {"TOT"}, "STAT", T::any, G::top, [] { return &scan.t_total; }, R"(\fitime ns)",
     R"(\fiTime (total) vs. )", S::none},
    {G::top, R::first, {"PHI", "END"}, nullptr, T::any, G::top, [] { return &scan.phi_end; }, R"(\fiphase deg)",
     R"(\fiEnd phase vs. )", S::none},
    {G::top, R::first, {"LARMOR", "RMS"}, nullptr, T::any, G::top, [] { return &emitt.larmor_rms; },
     R"(\firms Lamor angle rad)", R"(\firms Lamor angle vs. )", S::larmor},
    {G::top, R::first, {"LARMOR"}, nullptr, T::set, G::top, [] { return &emitt.larmor_mean; },
     R"(\fiLamor angle rad)", R"(\fiLamor angle vs. )", S::larmor},
    {G::top, R::first, {"LARMOR"}, nullptr, T::unset, G::top, [] { return &vector.larmor_ref; },
     R"(\fiLamor angle rad)", R"(\fiLamor angle vs. )", S::none},
    {G::top, R::first, {"ENERGY"}, nullptr, T::unset, G::top, [] { return &scan.e_kin_ref; },
     R"(\fikinetic energy  MeV)", R"(\fiKinetic energy vs. )", S::none},
    {G::top, R::first, {"P_DENS", "1"}, nullptr, T::any, G::top, [] { return &emitt.dens(1); },
     R"(\fiparticle density \finC/mm\u3 )", R"(\fiParticle density vs. )", S::none},
    {G::top, R::first, {"P_DENS", "2"}, nullptr, T::any, G::top, [] { return &emitt.dens(2); },
     R"(\fiparticle density \finC/mm\u3 )", R"(\fiParticle density vs. )", S::none},
    {G::top, R::first, {"P_DENS", "3"}, nullptr, T::any, G::top, [] { return &emitt.dens(3); },
     R"(\fiparticle density \finC/mm\u3 )", R"(\fiParticle density vs. )", S::none},
    {G::top, R::first, {"P_DENS", "4"}, nullptr, T::any, G::top, [] { return &emitt.dens(4); },
     R"(\fiparticle density \finC/mm\u3 )", R"(\fiParticle density vs. )", S::none},
    {G::top, R::first, {"P_DENS"}, nullptr, T::any, G::top, [] { return &emitt.dens(5); },
     R"(\fiparticle density \finC/mm\u3 )", R"(\fiParticle density vs. )", S::none},
    {G::top, R::first, {"STAT"}, nullptr, T::any, G::statistics, nullptr, "", "", S::none},

    // ----------------------------------------------------------- horizontal
    {G::horizontal, R::emit, {"EMIT"}, nullptr, T::any, G::top, [] { return &emitt.eps_x(1); },
     R"(\fihorizontal emittance \gp \fimrad mm )", R"(\fiHorizontal emittance vs. )", S::none},
    {G::horizontal, R::after_emit, {"TR"}, nullptr, T::any, G::top, [] { return &emitt.eps_tr(1); },
     R"(\fihorizontal trace space emittance \gp \fimrad mm )", R"(\fiHorizontal trace space emittance vs. )",
     S::tr_emit},
    {G::horizontal, R::after_emit, {"RED", "Z&E"}, nullptr, T::any, G::top, [] { return &emitt.eps_x(3); },
     R"(\fihorizontal emittance minus E correlation \gp \fimrad mm )", R"(\fiReduced horizontal emittance vs. )",
     S::sub_cor},
    {G::horizontal, R::after_emit, {"RED"}, "Z&E", T::any, G::top, [] { return &emitt.eps_x(2); },
     R"(\fihorizontal emittance minus z correlation \gp \fimrad mm )", R"(\fiReduced horizontal emittance vs. )",
     S::sub_cor},
    {G::horizontal, R::no_emit, {"SPOT"}, nullptr, T::any, G::top, [] { return &emitt.sx_mm; },
     R"(\fihorizontal spot size mm )", R"(\fiHorizontal spot size vs. )", S::none},
    {G::horizontal, R::no_emit, {"DIV", "COR"}, nullptr, T::any, G::top, [] { return &emitt.xxp_mrad; },
     R"(\ficorrelated divergence mrad)", R"(\fiHorizontal beam divergence vs. )", S::none},
    {G::horizontal, R::no_emit, {"DIV"}, nullptr, T::any, G::top, [] { return &emitt.sxp_mrad; },
     R"(\firms divergence mrad)", R"(\fiHorizontal beam divergence vs. )", S::none},
    {G::horizontal, R::no_emit, {"OFFSET"}, nullptr, T::any, G::top, [] { return &emitt.xm_mm; }, R"(\fioffset mm)",
     R"(\fiHorizontal beam offset vs. )", S::none},
    {G::horizontal, R::no_emit, {"ANGLE"}, nullptr, T::any, G::top, [] { return &emitt.xpm_mrad; },
     R"(\fitrajectory angle mrad)", R"(\fiHorizontal trajectory angle vs. )", S::none},
    {G::horizontal, R::every, {"SUB_EMIT"}, nullptr, T::any, G::top, [] { return &emitt.ens_eps_x; },
     R"(\fihorizontal subensemble emittance \gp \fimrad mm )", R"(\fiHorizontal subensemble emittance vs. )",
     S::none},
    {G::horizontal, R::every, {"SUB_SPOT"}, nullptr, T::any, G::top, [] { return &emitt.ens_sigx; },
     R"(\fihorizontal spot size of subensemble mm )", R"(\fiHorizontal spot size of subensemble vs. )", S::none},
    {G::horizontal, R::every, {"COH"}, nullptr, T::any, G::top, [] { return &emitt.coh_x; },
     R"(\fihorizontal coherence length nm )", R"(\fiHorizontal coherence length vs. )", S::none},

    // ------------------------------------------------------------- vertical
    {G::vertical, R::emit, {"EMIT"}, nullptr, T::any, G::top, [] { return &emitt.eps_y(1); },
     R"(\fivertical emittance \gp \fimrad mm )", R"(\fiVertical emittance vs. )", S::none},
    {G::vertical, R::after_emit, {"TR"}, nullptr, T::any, G::top, [] { return &emitt.eps_tr(2); },
     R"(\fivertical trace space emittance \gp \fimrad mm )", R"(\fiVertical trace space emittance vs. )",
     S::tr_emit},
    {G::vertical, R::after_emit, {"RED", "Z&E"}, nullptr, T::any, G::top, [] { return &emitt.eps_y(3); },
     R"(\fivertical emittance minus E correlation \gp \fimrad mm )", R"(\fiReduced vertical emittance vs. )",
     S::sub_cor},
    {G::vertical, R::after_emit, {"RED"}, "Z&E", T::any, G::top, [] { return &emitt.eps_y(2); },
     R"(\fivertical emittance minus z correlation \gp \fimrad mm )", R"(\fiReduced vertical emittance vs. )",
     S::sub_cor},
    {G::vertical, R::no_emit, {"SPOT"}, nullptr, T::any, G::top, [] { return &emitt.sy_mm; },
     R"(\fivertical spot size mm )", R"(\fiVertical spot size vs. )", S::none},
    {G::vertical, R::no_emit, {"DIV", "COR"}, nullptr, T::any, G::top, [] { return &emitt.yyp_mrad; },
     R"(\ficorrelated divergence mrad)", R"(\fiVertical beam divergence vs. )", S::none},
    {G::vertical, R::no_emit, {"DIV"}, nullptr, T::any, G::top, [] { return &emitt.syp_mrad; },
     R"(\firms divergence mrad)", R"(\fiVertical beam divergence vs. )", S::none},
    {G::vertical, R::no_emit, {"OFFSET"}, nullptr, T::any, G::top, [] { return &emitt.ym_mm; }, R"(\fioffset mm)",
     R"(\fiVertical beam offset vs. )", S::none},
    {G::vertical, R::no_emit, {"ANGLE"}, nullptr, T::any, G::top, [] { return &emitt.ypm_mrad; },
     R"(\fitrajectory angle mrad)", R"(\fiVertical trajectory angle vs. )", S::none},
    {G::vertical, R::every, {"SUB_EMIT"}, nullptr, T::any, G::top, [] { return &emitt.ens_eps_y; },
     R"(\fivertical subensemble emittance \gp \fimrad mm )", R"(\fiVertical subensemble emittance vs. )", S::none},
    {G::vertical, R::every, {"SUB_SPOT"}, nullptr, T::any, G::top, [] { return &emitt.ens_sigy; },
     R"(\fivertical spot size of subensemble mm )", R"(\fiVertical spot size of subensemble vs. )", S::none},
    {G::vertical, R::every, {"COH"}, nullptr, T::any, G::top, [] { return &emitt.coh_y; },
     R"(\fivertical coherence length nm )", R"(\fiVertical coherence length vs. )", S::none},

    // --------------------------------------------------------- longitudinal
    {G::longitudinal, R::emit, {"EMIT"}, nullptr, T::any, G::top, [] { return &emitt.eps_z(1); },
     R"(\filongitudinal emittance \gp \fimm keV )", R"(\fiLongitudinal emittance vs. )", S::none},
    {G::longitudinal, R::after_emit, {"TR"}, nullptr, T::any, G::top, [] { return &emitt.eps_tr(3); },
     R"(\filongitudinal trace space emittance \gp \gm\fim)", R"(\filongitudinal trace space emittance vs. )",
     S::tr_emit},
    {G::longitudinal, R::after_emit, {"RED", "3RD"}, nullptr, T::any, G::top, [] { return &emitt.eps_z(3); },
     R"(\filong. emit. minus 2nd & 3rd order corr. \gp \fimm keV )", R"(\fiReduced longitudinal emittance vs. )",
     S::sub_cor},
    {G::longitudinal, R::after_emit, {"RED", "2ND"}, nullptr, T::any, G::top, [] { return &emitt.eps_z(2); },
     R"(\filong. emit. minus 2nd order corr. \gp \fimm keV )", R"(\fiReduced longitudinal emittance vs. )",
     S::sub_cor},

    // ----------------------------------------------------------- statistics
    {G::statistics, R::first, {"TOT", "ELE"}, nullptr, T::any, G::top, [] { return &scan.n_electrons; },
     R"(\finumber of electrons)", R"(\fiTotal number of Electrons vs. )", S::none},
    {G::statistics, R::first, {"SEC"}, nullptr, T::any, G::top, [] { return &scan.n_secondary; },
     R"(\finumber of secondary electrons)", R"(\fiNumber of secondary Electrons vs. )", S::none},
    {G::statistics, R::first, {"ACT"}, nullptr, T::any, G::top, [] { return &scan.n_active; },
     R"(\finumber of active particles)", R"(\fiNumber of acitve Particles vs. )", S::none},
    {G::statistics, R::first, {"BAC"}, nullptr, T::any, G::top, [] { return &scan.n_backward; },
     R"(\finumber of backwards traveling particles)", R"(\fiNumber of backwards traveling Particles vs. )",
     S::none},
    {G::statistics, R::first, {"LOS"}, nullptr, T::any, G::top, [] { return &scan.n_lost_aperture; },
     R"(\finumber of lost particles)", R"(\fiNumber of lost Particles vs. )", S::none},
    {G::statistics, R::first, {"ZMI"}, nullptr, T::any, G::top, [] { return &scan.n_lost_zmin; },
     R"(\finumber of lost particles Z<Z\dmin\u)", R"(\fiNumber of lost Particles Z<Z\dmin\u vs. )", S::none},
};

// Words are looked for as plain pieces of the text, in any order and at any place, and the search
// is case-sensitive, so the text must come in the upper case of the table, as set_fom passes it.
bool applies(const FomKey& k, const std::string& text) {
  // Word slots a row does not use are null and put no condition on the text.
  for (const char* w : k.words)
    if (w != nullptr && text.find(w) == std::string::npos) return false;
  // The excluded word keeps a general row from catching a text meant for a later one: "STAT TOT
  // ELE" contains "TOT", but "STAT" rules out the total-time row, and the text goes on to the
  // statistics group and its electron count.
  if (k.absent != nullptr && text.find(k.absent) != std::string::npos) return false;
  // The same text can mean two numbers depending on track_all: "LARMOR" gives larmor_mean with it
  // and larmor_ref without. "ENERGY MEAN" without it fails here and falls through to the plain
  // "ENERGY" row, e_kin_ref; plain "ENERGY" with it finds no row at all.
  if (k.track == T::set && !contrl.track_all) return false;
  if (k.track == T::unset && contrl.track_all) return false;
  return true;
}

// Switches are only raised here, never lowered, so what one entry asks for survives the matching
// of the next, and a switch set elsewhere is left alone.
void switch_on(FomSwitch s) {
  switch (s) {
    case S::none: break;
    case S::core_emit: contrl.l_core_emit = true; break;
    case S::tr_emit: contrl.l_tr_emit = true; break;
    case S::larmor: contrl.l_larmor = true; break;
    case S::sub_cor: contrl.lsub_cor = true; break;
  }
}

// The rows of one group in their order: the emittance rows, the rows without
// "EMIT" and the rows tested in every case.
const FomKey* match_group(FomGroup g, const std::string& text) {
  // Outside the rule `first`, a later accepted row replaces an earlier one, so the last one
  // accepted is returned. That is why the general rows stand before their refinements in the
  // emittance part of the table.
  const FomKey* chosen = nullptr;
  // These three remember what earlier rows of the same walk have done; they start afresh with each
  // text.
  bool emit = false, no_emit_taken = false, every_taken = false;
  for (const FomKey& k : keys) {
    // Rows of other groups are passed over, so only the order inside a group counts, not where the
    // group stands in the table.
    if (k.group != g || !applies(k, text)) continue;
    switch (k.rule) {
      case R::first:
        // Within this switch, continue moves on to the next row of the table and leaves chosen as
        // it is, while break goes on to the assignment below it.
        if (chosen != nullptr) continue;
        break;
      case R::emit:
        // The rows with the rule after_emit test this flag, so the "EMIT" row has to stand before
        // them in its group.
        emit = true;
        break;
      case R::after_emit:
        // Refinements count only in a text with "EMIT", and the last that applies wins: "HOR EMIT
        // TR RED" goes from eps_x(1) over eps_tr(1) to eps_x(2). "LONG EMIT RED" names neither
        // "2ND" nor "3RD" and stays at eps_z(1).
        if (!emit) continue;
        break;
      case R::no_emit:
        // Here the first row wins, so the narrower one has to come first: "HOR DIV COR" takes the
        // correlated divergence, and the plain "DIV" row, which also applies, is then skipped.
        if (emit || no_emit_taken) continue;
        no_emit_taken = true;
        break;
      case R::every:
        // These rows are tested with or without "EMIT" and stand last because of it: "HOR
        // SUB_EMIT" contains "EMIT" and first chooses eps_x(1), then the subensemble row replaces
        // it by ens_eps_x. Only the first such row counts.
        if (every_taken) continue;
        every_taken = true;
        break;
    }
    chosen = &k;
    // The switch goes on for each accepted row, also for one that a later row replaces: "HOR EMIT
    // TR RED" raises both l_tr_emit and lsub_cor.
    switch_on(k.sw);
  }
  // Null when the text names the group but none of its quantities, as "HOR" alone does.
  return chosen;
}

// Works both ways: short texts are filled with blanks, and longer ones lose what is beyond 80
// characters, so a long scan name can be cut at the end of a title.
std::string padded80(std::string s) {
  s.resize(80, ' ');
  return s;
}


}  // namespace

// The span looks at the static table itself, so it and the row pointers stay valid for the whole
// run and nothing has to be freed.
std::span<const FomKey> fom_keys() { return keys; }

// Order settles texts that fit several rows: "HOR COHERENCE LENGTH" goes to the horizontal group
// because "HOR" is tested before "LENGTH". The result points into the table, or is null when no
// row fits.
const FomKey* match_fom(const std::string& text) {
  for (const FomKey& k : keys) {
    if (k.group != G::top || !applies(k, text)) continue;
    // Once a text is handed over, its group has the last word: "HOR ENERGY MEAN" finds nothing
    // among the horizontal rows and gives null, although a later top row would fit. A row whose
    // hands_to is top is itself the result.
    if (k.hands_to != G::top) return match_group(k.hands_to, text);
    switch_on(k.sw);
    return &k;
  }
  return nullptr;
}

// The caller has to fill label(1, 2), the first line of each block, and label(3, 1), the end of
// each title, beforehand. Columns 2 to 11 of rows 2 and 3 are overwritten here.
void set_fom(FomLabel& label) {
  fnames.run_text = run_number_text(input.run);
  const std::string name = output_file_name(contrl.errors ? ".lab-E." : ".lab.");
  // Only the master has the label file, but the other processes go through the same loop, since
  // the pointers and switches are needed there as well.
  const bool writer = is_master();
  if (writer && !open_output(unit_label, name, "w")) {
    fortio::write(stdout, "(/5X,'Unable to open output file ',A/5X,'Program stops'/)", name);
    std::fflush(stdout);
    exit_prog();
  }
  // Writes three lines of 80 characters, each with a line end: the common first line, then the
  // axis label and the title of the given column. It reads label at the time of the call, so the
  // column must be filled first.
  auto block = [&](int column) {
    if (!writer) return;
    std::FILE* f = unit_file(unit_label);
    for (const std::string* s : {&label(1, 2), &label(2, column), &label(3, column)}) {
      const std::string line = padded80(*s);
      if (std::fwrite(line.data(), 1, line.size(), f) != line.size() || std::fputc('\n', f) == EOF)
        stop_writing("Error writing label file", name);
    }
  };
  // Cleared before the entries are gone through, so that the flag speaks for this set alone and
  // does not keep a density from an earlier binding.
  scan_mod.l_fom_dens = false;
  for (int i = 1; i <= 10; ++i) {
    const std::string& entry = scanning.fom(i);
    // An entry of just "?" is an unused slot. It is pointed at fom_dum rather than left null, so
    // that out_error can read all ten pointers without a test.
    if (trimmed(entry) == "?") {
      scan_mod.fom(i) = &fom_dum;
      label(2, i + 1) = padded80(R"(\fino entry )");
      label(3, i + 1) = padded80(R"(\fino entry )");
    } else {
      // An unknown text ends the program instead of leaving a slot unbound, so past this test k is
      // a real row.
      const FomKey* k = match_fom(upp(entry));
      if (k == nullptr) {
        say("(/,10X,'No match for parameter:  ',A24,/,10X,'Program stops',/)", entry);
        exit_prog();
      }
      // Rows that hand over to a group have no value function, but match_fom returns the group's
      // row in their place, so value can be called here. It yields the address of the number, not
      // a copy.
      double* v = k->value();
      scan_mod.fom(i) = v;
      // Recognizes the five "P_DENS" rows by address, which relies on dens(1) to dens(5) lying one
      // after the other in memory. One such entry is enough to raise the flag.
      if (v >= &emitt.dens(1) && v <= &emitt.dens(5)) scan_mod.l_fom_dens = true;
      label(2, i + 1) = padded80(k->y_label);
      // The table titles end in "vs. " and the scan's own text completes them: with "phase" in
      // label(3, 1), the charge title becomes "Bunch charge vs. phase" behind its font code.
      label(3, i + 1) = padded80(k->title + label(3, 1));
    }
    // Written at once, while the column holds the labels of this figure: column 11 serves the
    // tenth figure and is filled anew after the loop.
    block(i + 1);
  }
  // The window only changes the wording of the position labels; the layout of the file is the same
  // in both cases.
  if (scanning.l_zwindow) {
    label(2, 11) = padded80(R"(\fiposition of optimum m )");
    label(3, 11) = padded80(R"(\fiPosition of optimum vs. )" + label(3, 1));
  } else {
    label(2, 11) = padded80(R"(\fiposition m )");
    label(3, 11) = padded80(R"(\fiEnd of run position vs. )" + label(3, 1));
  }
  // The position block comes last, after those of the ten figures, which makes eleven blocks or 33
  // lines in the file.
  block(11);
  // The test of writer comes first, so a process that never opened the unit does not try to close
  // it.
  if (writer && !close_unit(unit_label)) stop_writing("Error writing label file", name);
}

}  // namespace vorix
