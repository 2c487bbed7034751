// The screen summary of the bunch from the last emittance evaluation.
#include <cstdio>

#include "fortio/format.h"
#include "vorix/core/bunch.h"
#include "vorix/core/contrl.h"
#include "vorix/diag/emittance.h"
#include "vorix/parallel/parallel.h"

namespace vorix {

namespace {
// The label is printed at its full length, so each caller pads it to align the columns and puts a
// leading blank in the unit.
void line(const char* label, double value, const char* unit) {
  // G editing picks the notation by size: 12.34567 prints as 12.35 followed by four blanks, while
  // 0.012345 takes exponent form, where 1P puts one nonzero digit before the point.
  fortio::write(stdout, "(5X,A,1P,G12.4,A)", label, value, unit);
}
}  // namespace

// Formats what emitt, bunch and contrl hold at the time of the call and recomputes no moments, so
// the evaluation has to come first. The caller chooses the emission-time lines through l_emis; the
// last two blocks depend on switches in contrl.
void output_emit(bool l_emis) {
  if (not_master()) return;
  const Emitt& e = emitt;
  // This is only a notice: there is no return, so the lines below are still printed from whatever
  // emitt holds.
  if (e.n_emit < 5) fortio::write(stdout, "(5X,'Emittance calculation suppressed for N < 5')");
  fortio::write(stdout, "(5X,A,I10)", "Particles taken into account      N = ", e.n_emit);
  line("total charge                      Q =   ", e.qsum(1), " nC");
  line("horizontal beam position          x =   ", e.xm_mm, " mm");
  line("vertical beam position            y =   ", e.ym_mm, " mm");
  // The same mean z that tr_sp_emit subtracts from the particle positions; it is shown in m, the
  // bunch length below in mm.
  line("longitudinal beam position        z =   ", e.zmean(1), " m");
  line("horizontal beam size          sig x =   ", e.sx_mm, " mm");
  line("vertical beam size            sig y =   ", e.sy_mm, " mm");
  line("longitudinal beam size        sig z =   ", e.sz_mm, " mm");
  if (l_emis) {
    line("total emission time               t =   ", bunch.t_emit_last - bunch.t_emit_first, " ns");
    line("rms emission time             sig t =   ", bunch.t_emit_rms, " ns");
  }
  line("average kinetic energy            E =   ", e.ekin_mev, " MeV");
  line("energy spread                    dE =   ", e.de_kev, " keV");
  line("average momentum                  P =   ", e.p_mev, " MeV/c");
  line("transverse beam emittance     eps x =   ", e.eps_x(1), " pi mrad mm");
  line("correlated divergence         cor x =   ", e.xxp_mrad, " mrad ");
  line("transverse beam emittance     eps y =   ", e.eps_y(1), " pi mrad mm");
  line("correlated divergence         cor y =   ", e.yyp_mrad, " mrad");
  line("longitudinal beam emittance   eps z =   ", e.eps_z(1), " pi keV mm");
  line("correlated energy spread      cor z =   ", e.dez_kev, " keV");
  // eps_ratio holds eps x / eps y; the line shows what its label says.
  fortio::write(stdout, "(5X,A,1P,G12.4)", "emittance ratio eps y/eps x         =   ",
                e.eps_ratio(1) != 0 ? 1 / e.eps_ratio(1) : 0.0);
  // tr_sp_emit sets these values to 0 for fewer than 5 counted particles or a zero weight sum.
  if (contrl.tr_emits) {
    fortio::write(stdout, "()");
    line("trace space emittance         eps x =   ", e.eps_tr(1), " pi mrad mm");
    line("trace space emittance         eps y =   ", e.eps_tr(2), " pi mrad mm");
  }
  if (contrl.lsub_cor) {
    fortio::write(stdout, "(5X,'Reduced emittances: ')");
    line("hor. emittance minus z correlation:         =   ", e.eps_x(2), " pi mrad mm");
    line("hor. emittance minus z & E correlation:     =   ", e.eps_x(3), " pi mrad mm");
    line("ver. emittance minus z correlation:         =   ", e.eps_y(2), " pi mrad mm");
    line("ver. emittance minus z & E correlation:     =   ", e.eps_y(3), " pi mrad mm");
    line("long. emitance minus 2nd order corr.:       =   ", e.eps_z(2), " pi keV mm");
    line("long. emitance minus 2nd & 3rd order corr.: =   ", e.eps_z(3), " pi keV mm");
  }
  // Pushes the finished block out of the stdio buffer, so it is not held back there while the run
  // goes on.
  std::fflush(stdout);
}

}  // namespace vorix
