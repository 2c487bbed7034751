/*
 * Draws the random errors of an error study and writes them over the live deck values. ini_errors
 * copies the unperturbed values into zero_error; set_errors (elements and groups) and
 * set_bunch_errors (charge, offsets, sizes) then add a fresh deviate to those copies, so errors do
 * not pile up from pass to pass. The copies therefore have to exist before the first draw.
 * open_error_table binds the figures of merit through set_fom, and out_error later reads them
 * through the bound pointers to append one row. File work is left to the master, while the draws
 * and the binding run in every process that makes the calls.
 */
#include "vorix/study/errors.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fortio/format.h"
#include "vorix/core/bunch.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/constants.h"
#include "vorix/core/contrl.h"
#include "vorix/core/dipole.h"
#include "vorix/core/emitt.h"
#include "vorix/core/err_file.h"
#include "vorix/core/errpara.h"
#include "vorix/core/fnames.h"
#include "vorix/core/input.h"
#include "vorix/core/mod_para.h"
#include "vorix/core/names.h"
#include "vorix/core/quad.h"
#include "vorix/core/random.h"
#include "vorix/core/scan_mod.h"
#include "vorix/core/sol.h"
#include "vorix/core/stop.h"
#include "vorix/core/units.h"
#include "vorix/core/zero_error.h"
#include "vorix/deck/deck_reader.h"
#include "vorix/diag/output_files.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/screen.h"
#include "vorix/study/fom.h"

namespace vorix {

// Saved switch: the error table has been opened in this program run.
struct ErrorTableState {
  // Raised before the file is opened and not cleared by close_error, so the table is opened at
  // most once. Processes without the file raise it too.
  bool opened = false;
};
VORIX_BLOCK(ErrorTableState, error_table_state)

namespace {


// A copy of n table values, indices lo to n.
template <class Table>
void keep(fortio::Array<double, 1>& a, long lo, long n, const Table& t) {
  // The bounds follow the source: phi0 starts at 0 and the other tables at 1, so a copy is indexed
  // exactly like the table it came from.
  a.deallocate();
  a.allocate(fortio::Bounds{lo, n});
  for (long i = lo; i <= n; ++i) a(i) = t(i);
}

// One perturbed value: width * g + unperturbed, g drawn whatever the width.
void perturb(double& value, double width, double unperturbed) {
  // The old content of value is not read, which keeps errors of earlier passes out. With width
  // 0.5, unperturbed 10 and g = -1.2 the result is 9.4; with width 0 it is the unperturbed value
  // again.
  const double g = gaus(errpara.err_cutoff);
  value = width * g + unperturbed;
}

// Must run while the blocks still hold deck values: after a draw it would store perturbed numbers
// as the base. Whole tables are copied, whatever the number of elements in use, so the loops of
// set_errors find a base up to their limits of 50, 70 and 500.
void save_unperturbed() {
  ZeroError& z = zero_error;
  const CAperture& a = c_aperture;
  const Cavity& c = cavity;
  const Sol& s = sol;
  const Quad& q = quad;
  const Dipole& d = dipole;
  const ModPara& m = mod_para;
  const Input& in = input;
  keep(z.a_xoff0, 1, 500, a.a_xoff);
  keep(z.a_yoff0, 1, 500, a.a_yoff);
  keep(z.a_xrot0, 1, 500, a.a_xrot);
  keep(z.a_yrot0, 1, 500, a.a_yrot);
  keep(z.a_zrot0, 1, 500, a.a_zrot);
  keep(z.c_xoff0, 1, 500, c.c_xoff);
  keep(z.c_yoff0, 1, 500, c.c_yoff);
  keep(z.c_xrot0, 1, 500, c.c_xrot);
  keep(z.c_yrot0, 1, 500, c.c_yrot);
  keep(z.c_zrot0, 1, 500, c.c_zrot);
  keep(z.phi0, 0, 500, c.phi);
  keep(z.maxe0, 1, 500, c.maxe);
  keep(z.s_xoff0, 1, 70, s.s_xoff);
  keep(z.s_yoff0, 1, 70, s.s_yoff);
  keep(z.s_xrot0, 1, 70, s.s_xrot);
  keep(z.s_yrot0, 1, 70, s.s_yrot);
  keep(z.maxb0, 1, 70, s.maxb);
  keep(z.q_xoff0, 1, 500, q.q_xoff);
  keep(z.q_yoff0, 1, 500, q.q_yoff);
  keep(z.q_xrot0, 1, 500, q.q_xrot);
  keep(z.q_yrot0, 1, 500, q.q_yrot);
  keep(z.q_zrot0, 1, 500, q.q_zrot);
  keep(z.q_grad0, 1, 500, q.q_grad);
  keep(z.q_k0, 1, 500, q.q_k);
  keep(z.d_xoff0, 1, 500, d.d_xoff);
  keep(z.d_yoff0, 1, 500, d.d_yoff);
  keep(z.d_zoff0, 1, 500, d.d_zoff);
  keep(z.d_xrot0, 1, 500, d.d_xrot);
  keep(z.d_yrot0, 1, 500, d.d_yrot);
  keep(z.d_zrot0, 1, 500, d.d_zrot);
  keep(z.d_strength0, 1, 500, d.d_strength);
  keep(z.d_radius0, 1, 500, d.d_radius);
  keep(z.mod_xoff0, 1, 50, m.mod_xoff);
  keep(z.mod_yoff0, 1, 50, m.mod_yoff);
  keep(z.mod_xrot0, 1, 50, m.mod_xrot);
  keep(z.mod_yrot0, 1, 50, m.mod_yrot);
  keep(z.mod_zrot0, 1, 50, m.mod_zrot);
  keep(z.mod_efield0, 1, 50, m.mod_efield);
  keep(z.mod_phase0, 1, 50, m.mod_phase);
  keep(z.mod_bfield0, 1, 50, m.mod_bfield);
  z.allocated = true;
  z.qbunch0 = in.qbunch;
  z.xoff0 = in.xoff;
  z.yoff0 = in.yoff;
  z.toff0 = in.toff;
  // A positive "XYRMS" takes precedence over both single sizes: with 0.75 there, both bases are
  // 0.75 whatever "XRMS" and "YRMS" hold.
  z.xrms0 = in.xyrms > 0 ? in.xyrms : in.xrms;
  z.yrms0 = in.xyrms > 0 ? in.xyrms : in.yrms;
  z.zrms0 = in.zrms;
  z.trms0 = in.trms;
}

// The "SUPPRESS_OUTPUT" switches: the log, the output tables and the phase
// scan of the pass.
void suppress_output() {
  Contrl& c = contrl;
  for (bool* f : {&c.l_log, &c.emits, &c.l_emit2, &c.c_emits, &c.tr_emits, &c.sigmas, &c.larmors, &c.densitys,
                  &c.landfs, &c.phases, &c.t_phases, &c.tracks, &c.refs, &c.tchecks, &c.cathodes, &c.phase_scan})
    *f = false;
  // Without the phase scan the cavities are phased (or not) as without it.
  c.phase_mode = c.auto_phase ? 1 : 0;
}

nml::Value real_value(double x) {
  nml::Value v;
  v.kind = nml::Kind::real;
  v.re = x;
  return v;
}

// Whether the set-up has turned the radii of aperture j into m.
bool radius_in_m(int j) {
  // The order of the tests matters: the entry name is looked up only for j up to n_ap, although
  // the callbacks below ask for the whole table.
  return contrl.lapert && j <= c_aperture.n_ap && builtin_aperture_entry(c_aperture.file_aperture(j));
}

// The deck echo with the errors applied: the eleven groups as the log writes
// them, "PHI" in degree from the deck phases and the aperture radii in mm.
// The members are not touched: the converted values are copies.
void write_error_log() {
  if (!is_master()) return;
  const std::string name = base_name_stem() + "_E.Log." + trimmed(run_number_text(input.run));
  if (!open_output(unit_error_log, name, "w")) {
    say("(/,5X,'Unable to open output file ',A,/,5X,'Program stops',/)", name);
    exit_prog();
  }
  const std::vector<ShownValue> aperture{
      {"AP_R",
       [](std::size_t k) {
         // k counts the shown values from 0, while the apertures count from 1.
         const int j = static_cast<int>(k) + 1;
         const double r = c_aperture.ap_r(j);
         return real_value(radius_in_m(j) ? r * 1000 : r);
       }},
      {"AP_GR",
       [](std::size_t k) {
         // The two-index table comes as one running count with the aperture index fastest, 500 to
         // a ring: k = 1203 gives j = 204 and ring = 3. The 500 has to match the first extent of
         // ap_gr.
         const int j = static_cast<int>(k % 500) + 1, ring = static_cast<int>(k / 500) + 1;
         const double r = c_aperture.ap_gr(j, ring);
         return real_value(radius_in_m(j) ? r * 1000 : r);
       }},
  };
  const std::vector<ShownValue> phases{
      {"PHI",
       [](std::size_t k) {
         // "PHI" starts at index 0, so k is the index itself, without the + 1 of the apertures.
         const int j = static_cast<int>(k);
         const Cavity& c = cavity;
         // Cavities in use show the deck phase turned from rad to degree, pi/2 as 90. Index 0,
         // entries beyond n_cav and a deck without cavity fields show phi as it stands.
         if (j >= 1 && contrl.lefield && j <= c.n_cav) return real_value(c.phi_deck(j) * 180 / pi);
         return real_value(c.phi(j));
       }},
  };
  std::FILE* f = unit_file(unit_error_log);
  fortio::write_list(f, "Echo Input deck incl. errors");
  for (Group g : {Group::newrun, Group::output, Group::scan, Group::modules, Group::error, Group::charge,
                  Group::aperture, Group::cavity, Group::solenoid, Group::quadrupole, Group::dipole}) {
    const std::string text = g == Group::aperture ? group_text(g, aperture)
                             : g == Group::cavity ? group_text(g, phases)
                                                  : group_text(g);
    std::fputs(text.c_str(), f);
  }
  fortio::write_list(f, "End of Input deck");
  if (!close_unit(unit_error_log)) stop_writing("Error writing the log file", name);
}

// "ERR_XYRMS" not 0 is the width of both transverse sizes.  Every deck read
// gives "ERR_XRMS" and "ERR_YRMS" anew, so every pass applies the rule:
// otherwise the passes after the first would draw with the deck's own widths.
void round_beam_widths() {
  if (errpara.err_xyrms != 0) errpara.err_xrms = errpara.err_yrms = errpara.err_xyrms;
}

}  // namespace

// The base values are saved before anything can be drawn, and the generator is started only when
// it has not been used, so a random sequence already under way continues instead of starting over.
void ini_errors() {
  // 1, 4, 5.
  save_unperturbed();
  round_beam_widths();
  // 2.
  if (!contrl.l_random_used) ini_random();
  // 3.
  open_error_table();
}

void open_error_table() {
  // With "ERRORS" off the function returns without raising the switch, so a later call can still
  // open the table.
  if (error_table_state.opened || !contrl.errors) return;
  error_table_state.opened = true;
  fnames.run_text = run_number_text(input.run);
  const std::string name = output_file_name(".Error.");
  // Shorter names are filled with blanks to 80 characters, a name of 20 getting 60 of them; longer
  // names stay whole.
  err_file.err_file = name.size() < 80 ? name + std::string(80 - name.size(), ' ') : name;
  if (is_master()) {
    // The error_code form of exists does not throw: when the check itself fails it returns false,
    // and the table is rewritten rather than appended to.
    std::error_code ec;
    const bool append = contrl.lextend && std::filesystem::exists(name, ec);
    if (!open_output(unit_error, name, append ? "a" : "w")) {
      say("(/,5X,'Unable to open output file ',A30,'Program stops',/)", err_file.err_file);
      exit_prog();
    }
  }
  // set_fom reads label(1, 2) and label(3, 1) without setting them, so they must be filled here.
  // Being blank, they leave the titles ending at "vs. ". All processes make this call because it
  // also binds the pointers, not just writes the label file.
  FomLabel label;
  for (long i = 1; i <= 3; ++i)
    for (long k = 1; k <= 12; ++k) label(i, k) = std::string(80, ' ');
  set_fom(label);
}

// The order of the blocks and of the lines in them fixes which deviate goes to which value; moving
// or adding a line changes the results of an existing random sequence. Two cavities and one
// solenoid take 2 * 7 + 5 = 19 deviates.
void set_errors() {
  if (contrl.suppress_output) suppress_output();
  round_beam_widths();
  const Errpara& e = errpara;
  const ZeroError& z = zero_error;
  if (contrl.lmodule) {
    ModPara& m = mod_para;
    // The list ends at the first entry not given, so groups after a gap get no errors. The limit
    // is tested first, which keeps the index inside the table; the loops below work alike.
    for (int i = 1; i <= 50 && entry_given(m.module(i, 1)); ++i) {
      perturb(m.mod_xoff(i), e.err_mod_xoff(i), z.mod_xoff0(i));
      perturb(m.mod_yoff(i), e.err_mod_yoff(i), z.mod_yoff0(i));
      perturb(m.mod_xrot(i), e.err_mod_xrot(i), z.mod_xrot0(i));
      perturb(m.mod_yrot(i), e.err_mod_yrot(i), z.mod_yrot0(i));
      perturb(m.mod_zrot(i), e.err_mod_zrot(i), z.mod_zrot0(i));
      perturb(m.mod_phase(i), e.err_mod_phase(i), z.mod_phase0(i));
      perturb(m.mod_efield(i), e.err_mod_efield(i), z.mod_efield0(i));
      perturb(m.mod_bfield(i), e.err_mod_bfield(i), z.mod_bfield0(i));
    }
  }
  if (contrl.lapert) {
    CAperture& a = c_aperture;
    for (int i = 1; i <= 500 && entry_given(a.file_aperture(i)); ++i) {
      perturb(a.a_xoff(i), e.err_a_xoff(i), z.a_xoff0(i));
      perturb(a.a_yoff(i), e.err_a_yoff(i), z.a_yoff0(i));
      perturb(a.a_xrot(i), e.err_a_xrot(i), z.a_xrot0(i));
      perturb(a.a_yrot(i), e.err_a_yrot(i), z.a_yrot0(i));
      perturb(a.a_zrot(i), e.err_a_zrot(i), z.a_zrot0(i));
    }
  }
  if (contrl.lefield) {
    // "PHI" is still in degree: the deck reader turns it into rad later.
    Cavity& c = cavity;
    for (int i = 1; i <= 500 && entry_given(c.file_efield(i)); ++i) {
      perturb(c.c_xoff(i), e.err_c_xoff(i), z.c_xoff0(i));
      perturb(c.c_yoff(i), e.err_c_yoff(i), z.c_yoff0(i));
      perturb(c.c_xrot(i), e.err_c_xrot(i), z.c_xrot0(i));
      perturb(c.c_yrot(i), e.err_c_yrot(i), z.c_yrot0(i));
      perturb(c.c_zrot(i), e.err_c_zrot(i), z.c_zrot0(i));
      perturb(c.phi(i), e.err_phi(i), z.phi0(i));
      perturb(c.maxe(i), e.err_maxe(i), z.maxe0(i));
    }
  }
  if (contrl.lbfield) {
    Sol& s = sol;
    for (int i = 1; i <= 70 && entry_given(s.file_bfield(i)); ++i) {
      perturb(s.s_xoff(i), e.err_s_xoff(i), z.s_xoff0(i));
      perturb(s.s_yoff(i), e.err_s_yoff(i), z.s_yoff0(i));
      perturb(s.s_xrot(i), e.err_s_xrot(i), z.s_xrot0(i));
      perturb(s.s_yrot(i), e.err_s_yrot(i), z.s_yrot0(i));
      perturb(s.maxb(i), e.err_maxb(i), z.maxb0(i));
    }
  }
  if (contrl.lquad) {
    Quad& q = quad;
    // A quadrupole counts as present with a positive length or with a type, so one given by its
    // type alone does not end the list.
    for (int i = 1; i <= 500 && (q.q_length(i) > 0 || entry_given(q.q_type(i))); ++i) {
      perturb(q.q_xoff(i), e.err_q_xoff(i), z.q_xoff0(i));
      perturb(q.q_yoff(i), e.err_q_yoff(i), z.q_yoff0(i));
      perturb(q.q_xrot(i), e.err_q_xrot(i), z.q_xrot0(i));
      perturb(q.q_yrot(i), e.err_q_yrot(i), z.q_yrot0(i));
      perturb(q.q_zrot(i), e.err_q_zrot(i), z.q_zrot0(i));
      // Gradient and q_k each take a deviate, whichever of them the deck uses, which makes seven
      // for each quadrupole.
      perturb(q.q_grad(i), e.err_q_grad(i), z.q_grad0(i));
      perturb(q.q_k(i), e.err_q_k(i), z.q_k0(i));
    }
  }
  if (contrl.ldipole) {
    Dipole& d = dipole;
    for (int i = 1; i <= 500 && entry_given(d.d_type(i)); ++i) {
      perturb(d.d_xoff(i), e.err_d_xoff(i), z.d_xoff0(i));
      perturb(d.d_yoff(i), e.err_d_yoff(i), z.d_yoff0(i));
      perturb(d.d_zoff(i), e.err_d_zoff(i), z.d_zoff0(i));
      perturb(d.d_xrot(i), e.err_d_xrot(i), z.d_xrot0(i));
      perturb(d.d_yrot(i), e.err_d_yrot(i), z.d_yrot0(i));
      perturb(d.d_zrot(i), e.err_d_zrot(i), z.d_zrot0(i));
      perturb(d.d_strength(i), e.err_d_strength(i), z.d_strength0(i));
      perturb(d.d_radius(i), e.err_d_radius(i), z.d_radius0(i));
    }
  }
}

// "ERR_XYRMS" is not looked at here: it counts only once round_beam_widths has copied it into the
// two widths.
bool size_errors_drawn() { return contrl.lerror && (errpara.err_xrms != 0 || errpara.err_yrms != 0); }

// The tests for open values come before the draws, since perturb overwrites the very members they
// look at. The log is written last so that it shows the drawn values.
void set_bunch_errors() {
  const Errpara& e = errpara;
  ZeroError& z = zero_error;
  Input& in = input;
  const Emitt& m = emitt;
  // 1. The deck leaves the value open: the distribution's own.  A round beam
  // given by "XYRMS" keeps its sizes about "XYRMS".
  if (in.qbunch == 0) z.qbunch0 = m.qsum(1);
  if (!(in.xyrms > 0)) {
    // -1 marks a size the deck leaves open. Without a width the base stays -1, and perturb writes
    // -1 back, so the size remains open.
    if (in.xrms == -1 && e.err_xrms != 0) z.xrms0 = m.sx_mm;
    if (in.yrms == -1 && e.err_yrms != 0) z.yrms0 = m.sy_mm;
  }
  if (in.zrms == -1 && e.err_zrms != 0) z.zrms0 = m.sz_mm;
  if (in.trms == -1 && e.err_trms != 0) z.trms0 = bunch.t_emit_rms;
  // 2.
  perturb(in.qbunch, e.err_qbunch, z.qbunch0);
  perturb(in.xoff, e.err_xoff, z.xoff0);
  perturb(in.yoff, e.err_yoff, z.yoff0);
  perturb(in.toff, e.err_toff, z.toff0);
  // The two sizes take separate deviates even when both widths come from "ERR_XYRMS": about 0.5
  // with width 0.01, deviates 1 and -2 give 0.51 and 0.48.
  perturb(in.xrms, e.err_xrms, z.xrms0);
  perturb(in.yrms, e.err_yrms, z.yrms0);
  perturb(in.zrms, e.err_zrms, z.zrms0);
  perturb(in.trms, e.err_trms, z.trms0);
  // 4.
  if (contrl.log_error) write_error_log();
}

void out_error() {
  if (not_master()) return;
  const ScanMod& sm = scan_mod;
  // The run number, zmean(1) and ten figures make twelve numbers, which fill the format's single
  // line. The figures are read through their pointers at this moment, so the call has to come
  // while they still belong to the pass.
  const std::string row =
      fortio::format("(1P,12E14.6)", static_cast<double>(input.run), emitt.zmean(1), *sm.fom_1, *sm.fom_2,
                     *sm.fom_3, *sm.fom_4, *sm.fom_5, *sm.fom_6, *sm.fom_7, *sm.fom_8, *sm.fom_9, *sm.fom_10);
  if (!write_table_row(unit_error, row)) {
    say("(/,10X,'Error writing error data',/,10X,'Program stops',/)");
    contrl.l_quit = true;
  }
}

void close_error() {
  if (not_master()) return;
  if (!close_unit(unit_error)) {
    say("(/,10X,'Error writing error data',/,10X,'Program stops',/)");
    contrl.l_quit = true;
    // Without this return the message that the results were saved would follow the one about the
    // failed write.
    return;
  }
  say("(5X,'Error results saved to file            : ',A30)", err_file.err_file);
}

}  // namespace vorix
