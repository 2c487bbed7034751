#include "kalindor/driver/step_share.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <utility>

#include "kalindor/comm/comm.h"
#include "kalindor/core/cmpcom.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/driver/trkstp.h"
#include "kalindor/forces/force1.h"
#include "kalindor/forces/forces.h"
#include "kalindor/motion/geometry.h"
#include "kalindor/motion/push_share.h"

namespace kalindor {

namespace {

using Reals = fortio::Array<double, 2>;
using Ints = fortio::Array<int, 2>;
using Flags = fortio::Array<int, 1>;

// This process's block for the step: the bunch at the start of the step,
// the two passes A and B, the forces at the start (S) and the latest forces,
// the flags.  The master's block is the first records of its whole arrays.
struct Block {
  int n = 0;
  bool lead = false;  // holds particle 1 of the bunch
  Reals* x0 = nullptr;
  Ints* i0 = nullptr;
  Reals* xa = nullptr;
  Ints* ia = nullptr;
  Reals* xb = nullptr;
  Ints* ib = nullptr;
  Reals* fs = nullptr;
  Reals* f = nullptr;
  const Flags* active = nullptr;
  const Flags* source = nullptr;
};

// The tag of the next message with processor p: a slave talks to the master
// under its own counter, to another slave under that slave's.
int tag_with(int p) { return msgtag(!cmpcom.master && p == 1 ? cmpcom.iproc : p); }

// The particles of processor p (1..nproc) for the divided step of a bunch
// of n (n >= nproc): contiguous blocks in processor order, every block at
// least one particle.  The master's block is the smaller: besides its share
// of the particles it does the work on the whole bunch (particle 1's frame,
// the grid, the spread and the convolution of the field, the step decision
// and the step control between steps), while the slaves wait for it.  Which
// process holds a particle changes no bit, since every sum runs in particle
// order.  The master's block weighs 0.9 of a slave's: in a run of the
// projected chicane on 4 processes that work is about a twelfth of the
// master's time (the kernel is made while the others add their deposits,
// the slaves keep their blocks between steps).
void step_block(int n, int nproc, int p, int& first, int& count) {
  constexpr double w = 0.9;
  const int lead = std::clamp(static_cast<int>(std::lround(n * w / (w + nproc - 1))), 1, n - (nproc - 1));
  if (p == 1) {
    first = 1;
    count = lead;
    return;
  }
  push_share_block(n - lead, nproc - 1, p - 1, first, count);
  first += lead;
}

// n doubles from the master to every process.
void share(double* v, int n) {
  int one = 1;
  bcarr(v, n, one);
}

// One ordered sum through the processes: the running values (parts of n
// doubles) arrive from the previous process (the master starts from those
// it holds), take this process's adds, and go on to the next; the last
// process sends them back, so that the master ends with the sums over the
// whole bunch in particle order.
template <class Add>
void in_order(std::initializer_list<std::pair<double*, int>> parts, Add add) {
  const int me = cmpcom.iproc, np = cmpcom.nproc;
  int err = 0;
  if (me > 1)
    for (const auto& [v, n] : parts) recdbl(v, n, me - 1, tag_with(me - 1), err);
  add();
  const int next = me == np ? 1 : me + 1;
  for (const auto& [v, n] : parts) sendbl(v, n, next, tag_with(next), err);
  if (me == 1)
    for (const auto& [v, n] : parts) recdbl(v, n, np, tag_with(np), err);
}

// Adds n records of `width` terms onto sums[0..width), record after record
// (each sum takes its terms in particle order).  The sums are held in
// registers for the loop: left in the message buffer, which the compiler
// must take to overlap the terms, each add would be stored and loaded back
// before the next particle's, and the ordered sum through the processes
// waits on every process's adds in turn.
template <int width>
void add_records(double* sums, const double* t, int n) {
  double r[width];
  std::copy_n(sums, width, r);
  for (int k = 0; k < n; ++k, t += width)
#pragma GCC unroll 8
    for (int j = 0; j < width; ++j) r[j] += t[j];
  std::copy_n(r, width, sums);
}

// Room for the terms of n particles of `size` values each.
double* terms(int n, int size) {
  auto& t = step_share.terms;
  const std::size_t want = static_cast<std::size_t>(std::max(n, 1)) * static_cast<std::size_t>(size);
  if (t.size() < want) t.resize(want);
  return t.data();
}

template <class T>
void hold(fortio::Array<T, 2>& a, int width, int n) {
  if (a.allocated() && a.extent(2) >= n) return;
  a.allocate({1, width}, {1, std::max(n, 1)});
}
void hold(Flags& a, int n) {
  if (a.allocated() && a.extent(1) >= n) return;
  a.allocate(fortio::Bounds{1, std::max(n, 1)});
}

// The line density's deposits of the block in particle order.  Each
// moment sums its particles' powers in particle order, and the direct sums
// of the density theirs, but sums of different rows are independent: so the
// block's terms are sorted (keeping their order) into chunks of rows, and
// the moments go on through the processes chunk by chunk, the density after
// them, each process adding a chunk's terms as soon as that chunk has come,
// while the one before it goes on with the next chunk.  The last process
// sends the whole table back to the master, which meanwhile does `ahead`.
template <class Ahead>
void deposit(const Block& b, const LindepGrid& lg, double* dens, double* mom, Ahead&& ahead) {
  constexpr int chunks = 8;  // chunks of moment rows; chunk `chunks` is the direct sums
  const int rows = lg.nsam + 2 * dep_cut;
  const int per = (rows + chunks - 1) / chunks;
  const int me = cmpcom.iproc, np = cmpcom.nproc;
  double* t = terms(2 * b.n, lindep_term_size);
  double* sorted = t + static_cast<std::size_t>(lindep_term_size) * static_cast<std::size_t>(b.n);
  const int m = lindep_terms(*b.f, 1, b.n, lg, t);
  const auto chunk_of = [&](const double* term) { return term[0] < 0 ? chunks : static_cast<int>(term[0]) / per; };
  int first[chunks + 2] = {};
  for (int k = 0; k < m; ++k) ++first[chunk_of(t + lindep_term_size * static_cast<std::size_t>(k)) + 1];
  for (int c = 1; c <= chunks + 1; ++c) first[c] += first[c - 1];
  int next[chunks + 1];
  std::copy(first, first + chunks + 1, next);
  for (int k = 0; k < m; ++k) {
    const double* term = t + lindep_term_size * static_cast<std::size_t>(k);
    std::copy(term, term + lindep_term_size, sorted + lindep_term_size * static_cast<std::size_t>(next[chunk_of(term)]++));
  }
  int err = 0;
  for (int c = 0; c <= chunks; ++c) {
    double* v = c < chunks ? mom + static_cast<std::size_t>(c) * per * dep_terms : dens;
    const int n = c < chunks ? std::min(per, rows - c * per) * dep_terms : lg.nsam;
    if (me > 1) recdbl(v, n, me - 1, tag_with(me - 1), err);
    lindep_add_terms(sorted + lindep_term_size * static_cast<std::size_t>(first[c]), first[c + 1] - first[c], lg,
                     dens, mom);
    if (me < np) sendbl(v, n, me + 1, tag_with(me + 1), err);
  }
  if (me == np) {
    sendbl(mom, rows * dep_terms, 1, tag_with(1), err);
    sendbl(dens, lg.nsam, 1, tag_with(1), err);
  } else if (me == 1) {
    ahead();
    recdbl(mom, rows * dep_terms, np, tag_with(np), err);
    recdbl(dens, lg.nsam, np, tag_with(np), err);
  }
}

// The comparison of pass B with pass A that an evaluation of pass B makes
// as it goes: the step errors' sums ride with the rms sums through the
// processes, and the master judges them once the field is made, so that
// the step takes one round of messages fewer per pass.  After the
// evaluation: whether the step is accepted (on every process), and on the
// master whether the evaluation made the rms sums of pass B and the sums.
struct Judge {
  double dt = 0;
  int* count = nullptr;
  double* step_error = nullptr;
  bool accept = false;
  bool rms = false;
  double sums[rms_sums] = {};
};

// One evaluation of the projected force on pass (x, ix) of the block into
// *b.f, as forcei with force1 makes it on one process; with a judge, x is
// pass B (*b.xb), compared with pass A (*b.xa) as compare in trkstp does it.
// false after a failure (err 1 on the master, which prints the messages).
bool evaluate(const Block& b, const Reals& x, const Ints& ix, double time, int& err, Judge* judge = nullptr) {
  auto& f = frccom;
  auto& p = prjfrc;
  const bool master = cmpcom.master;
  // Particle 1's frames of the rms sizes, of the path and of the step error.
  constexpr int frames = 15;
  double frame[frames] = {};
  RmsFrame rf;
  Force1Frame fr;
  StepFrame sf;
  if (master) {
    f.frccnt[frc_projected - 1] += 1;
    const bool rms = frcsub_rms();
    if (rms) rf = rmssiz_frame(x);
    force1_place(x, ix, fr);
    if (judge) sf = steper_frame(x);
    const double v[frames] = {rms ? 1.0 : 0.0, rf.x1, rf.y1, rf.v1, rf.c, rf.s,  fr.t1, fr.t2,
                              fr.x1,           fr.y1, fr.beta, sf.x1, sf.y1, sf.c, sf.s};
    std::copy(v, v + frames, frame);
  }
  share(frame, frames);
  const bool rms = frame[0] != 0;
  if (!master) {
    rf = {frame[1], frame[2], frame[3], frame[4], frame[5]};
    fr.t1 = frame[6];
    fr.t2 = frame[7];
    fr.x1 = frame[8];
    fr.y1 = frame[9];
    fr.beta = frame[10];
    sf = {frame[11], frame[12], frame[13], frame[14]};
  }
  // The rms sums, the extremes of c*t and the step errors, in particle
  // order.  The block's terms of the rms sums are formed in the pass of its
  // c*t coordinates, then added onto the running sums as they come.
  double* t = terms(b.n, rms_sums + steper_sums);
  double* ts = t + static_cast<std::size_t>(rms_sums) * static_cast<std::size_t>(std::max(b.n, 1));
  int m = 0, ms = 0;
  double ctmin = 0, ctmax = 0;
  if (rms)
    m = force1_coordinates_terms(x, b.n, b.lead, *b.source, fr, *b.f, ctmin, ctmax, rf, t);
  else
    force1_coordinates(x, b.n, b.lead, *b.source, fr, *b.f, ctmin, ctmax);
  if (judge)
    for (int i = 1; i <= b.n; ++i)
      if ((*b.source)(i)) steper_terms(sf, *b.xa, x, i, ts + static_cast<std::size_t>(steper_sums) * ms++);
  double run[rms_sums + 2 + steper_sums] = {};
  double* errors = run + rms_sums + 2;
  in_order({{run, judge ? rms_sums + 2 + steper_sums : rms_sums + 2}}, [&] {
    add_records<rms_sums>(run, t, m);
    if (b.lead) {
      run[rms_sums] = ctmin;
      run[rms_sums + 1] = ctmax;
    } else {
      if (ctmin < run[rms_sums]) run[rms_sums] = ctmin;
      if (ctmax > run[rms_sums + 1]) run[rms_sums + 1] = ctmax;
    }
    add_records<steper_sums>(errors, ts, ms);
  });
  if (judge) {
    judge->rms = rms;
    std::copy(run, run + rms_sums, judge->sums);
  }
  // The sub-bunch length and the grid.
  Force1Grid g;
  double grid[6] = {};
  if (master) {
    double rl = 0, rr = 0, rv = 0;
    if (rms) rmssiz_sizes(run, rl, rr, rv);
    int e = 0;
    frcsub_sizes(rl, rr, rv, time, frc_projected, e);
    Force1Frame check;
    bool ok = e == 0 && (ptccom.pref > 0 || force1_frame(x, ix, check, e));
    ok = ok && force1_grid(f.sigma_long, fr.beta, run[rms_sums], run[rms_sums + 1], g, e);
    const double v[6] = {ok ? 1.0 : 0.0, double(g.ng1), double(g.ng2), double(g.nsam), g.h, g.w};
    std::copy(v, v + 6, grid);
  }
  share(grid, 6);
  const auto fail = [&] {
    if (master) {
      fimsg("error in forcei");
      err = 1;
    }
    return false;
  };
  if (grid[0] == 0) return fail();
  if (!master) {
    g.ng1 = static_cast<int>(grid[1]);
    g.ng2 = static_cast<int>(grid[2]);
    g.nsam = static_cast<int>(grid[3]);
    g.h = grid[4];
    g.w = grid[5];
  }
  // The line density's moments and direct sums, in particle order.
  const int nsam = g.nsam;
  const LindepGrid lg = lindep_grid(g.ng1, g.h, g.w, nsam);
  double* dens = p.dens.data();
  double* mom = p.moments.data();
  if (master) lindep_clear(nsam, dens, mom);
  // While the others add their deposits the master makes the kernel and
  // the spread's coefficients, which need only the grid and particle 1.
  deposit(b, lg, dens, mom, [&] {
    int nf1 = 0, nf2 = 0;
    force1_kernel(fr, g, nf1, nf2);
    lindep_spread_coefficients(g.h, g.w, p.spread.data());
  });
  // The field on the grid, after the status and the judgement of the step
  // (made, with its line, once the evaluation has not failed).
  auto& field = step_share.field;
  if (field.size() < static_cast<std::size_t>(nsam) + 2) field.resize(static_cast<std::size_t>(nsam) + 2);
  if (master) {
    lindep_spread(nsam, p.spread.data(), mom, dens);
    int e = 0;
    field[0] = force1_field(fr, g, dens, e) ? 1.0 : 0.0;
    field[1] = 0;
    if (field[0] != 0 && judge) {
      double e_pos = 0, e_mom = 0;
      steper_errors(errors, e_pos, e_mom);
      field[1] = step_compare(true, e_pos, e_mom, judge->dt, *judge->count, *judge->step_error) ? 1.0 : 0.0;
    }
    std::copy(p.field.data(), p.field.data() + nsam, field.data() + 2);
  }
  share(field.data(), nsam + 2);
  if (field[0] == 0) return fail();
  if (judge) judge->accept = field[1] != 0;
  force1_interpolate(*b.f, b.n, *b.active, g, field.data() + 2);
  return true;
}

// The rms sums of pass x of the block in particle order; the master ends
// with the sizes.
void sizes(const Block& b, const Reals& x, double& sl, double& sr, double& sv) {
  double frame[5] = {};
  RmsFrame rf;
  if (cmpcom.master) {
    rf = rmssiz_frame(x);
    const double v[5] = {rf.x1, rf.y1, rf.v1, rf.c, rf.s};
    std::copy(v, v + 5, frame);
  }
  share(frame, 5);
  rf = {frame[0], frame[1], frame[2], frame[3], frame[4]};
  double* t = terms(b.n, rms_sums);
  int m = 0;
  for (int i = 1; i <= b.n; ++i)
    if ((*b.source)(i)) rmssiz_terms(rf, x, i, t + static_cast<std::size_t>(rms_sums) * m++);
  double run[rms_sums] = {};
  in_order({{run, rms_sums}}, [&] { add_records<rms_sums>(run, t, m); });
  if (cmpcom.master) rmssiz_sizes(run, sl, sr, sv);
}

// The step of every process on its block, as trkstp takes the projected
// method: the forces at the start when none are stored (then *tprd on the
// master), pass A with those forces alone, then passes B with the latest
// forces until two passes agree.  The accepted pass is *b.xb, its forces
// *b.f.  false after a failed evaluation.
bool divided_step(Block& b, double ct_old, double ct_new, bool start_forces, double* tprd, double& step_error,
                  int& err) {
  if (start_forces) {
    if (!evaluate(b, *b.x0, *b.i0, ct_old, err)) return false;
    if (tprd) *tprd = ct_old;
    std::copy_n(&(*b.f)(1, 1), 3L * b.n, &(*b.fs)(1, 1));
  }
  std::fill_n(&(*b.f)(1, 1), 3L * b.n, 0.0);
  push_share_pass(b.n, *b.x0, *b.i0, *b.xa, *b.ia, ct_old, ct_new, *b.fs, *b.f);
  if (!evaluate(b, *b.xa, *b.ia, ct_new, err)) return false;
  for (int count = 0;;) {
    push_share_pass(b.n, *b.x0, *b.i0, *b.xb, *b.ib, ct_old, ct_new, *b.fs, *b.f);
    Judge judge;
    judge.dt = ct_new - ct_old;
    judge.count = &count;
    judge.step_error = &step_error;
    if (!evaluate(b, *b.xb, *b.ib, ct_new, err, &judge)) return false;
    if (judge.accept) {
      // The sizes of the accepted pass, which the step control takes next:
      // those its evaluation summed where it took them.
      auto& m = rms_memo;
      if (judge.rms) {
        if (cmpcom.master) rmssiz_sizes(judge.sums, m.sl, m.sr, m.sv);
      } else {
        sizes(b, *b.xb, m.sl, m.sr, m.sv);
      }
      return true;
    }
    std::swap(b.xa, b.xb);
    std::swap(b.ia, b.ib);
  }
}

}  // namespace

bool step_shared(int npart, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double ct_old,
                 double ct_new, double& tprd, fortio::Array<double, 2>& fprd, double& tmeth,
                 fortio::Array<double, 2>& fmeth, double& step_error, int& err) {
  const auto& f = frccom;
  // The step keeps the slaves' blocks on the slaves only for the bunch of
  // ptccom and the forces of frcbuf, which step_share_gather fetches.
  const bool own = &xph == &ptccom.xph && &iph == &ptccom.iph && &fprd == &frcbuf.fprd && &fmeth == &frcbuf.fmeth;
  if (!(f.frctyp == frc_projected && trkfrc.evaluate == forcei && ct_new > ct_old && push_divided(npart) &&
        !f.ltest && (std::lround(f.par1) == 0 || std::lround(f.par2) <= 1) && own)) {
    step_share_gather();
    return false;
  }
  step_error = 0;
  err = 0;
  const int nproc = cmpcom.nproc;
  const bool start = tprd != ct_old;
  auto& h = step_share;
  const bool resident = h.held && !start && h.held_ct == ct_old && h.held_npart == npart;
  if (!resident) step_share_gather();
  h.held = false;
  sencmd("parallel step");
  double head[5] = {double(npart), ct_old, ct_new, start ? 1.0 : 0.0, resident ? 1.0 : 0.0};
  share(head, 5);
  for (int p = 2; p <= nproc && !resident; ++p) {
    int first = 0, count = 0, e = 0;
    step_block(npart, nproc, p, first, count);
    sendbl(&xph(1, first), 7 * count, p, tag_with(p), e);
    senint(&iph(1, first), 2 * count, p, tag_with(p), e);
    senint(&ptccom.active(first), count, p, tag_with(p), e);
    senint(&ptccom.source(first), count, p, tag_with(p), e);
    if (!start) sendbl(&fprd(1, first), 3 * count, p, tag_with(p), e);
  }
  auto& s = trkscr;
  int first = 0, count = 0;
  step_block(npart, nproc, 1, first, count);
  if (!start) std::copy_n(&fprd(1, 1), 3L * count, &s.fs(1, 1));
  Block b{count, true, &xph, &iph, &s.xa, &s.ia, &s.xb, &s.ib, &s.fs, &fprd, &ptccom.active, &ptccom.source};
  if (!divided_step(b, ct_old, ct_new, start, &tprd, step_error, err)) return true;
  // The master's block of the accepted pass and of its forces; the slaves
  // keep theirs and tell whether their blocks of the bunch and the forces
  // are all finite numbers, so that the check at the end of the step need
  // neither the records nor a pass over the whole bunch on the master.
  std::copy_n(&(*b.xb)(1, 1), 7L * count, &xph(1, 1));
  std::copy_n(&(*b.ib)(1, 1), 2L * count, &iph(1, 1));
  bool finite = all_finite(&xph(1, 1), 7L * count);
  bool forces_finite = copy_finite_forces(count, fprd, fmeth);
  for (int p = 2; p <= nproc; ++p) {
    int e = 0, block_finite[2] = {};
    recint(block_finite, 2, p, tag_with(p), e);
    finite = finite && block_finite[0] != 0;
    forces_finite = forces_finite && block_finite[1] != 0;
  }
  tmeth = ct_new;
  trkscr.forces_finite = forces_finite;
  trkscr.bunch_finite = finite;
  tprd = ct_new;
  h.held = true;
  h.held_ct = ct_new;
  h.held_npart = npart;
  h.scattered = true;
  auto& m = rms_memo;
  m.set = &xph == &ptccom.xph;
  m.data = xph.data();
  m.n = npart;
  m.ct = ct_new;
  return true;
}

void step_share_forget() {
  step_share.held = false;
  rms_memo.set = false;
}

void step_share_gather() {
  auto& h = step_share;
  if (!h.scattered) return;
  h.scattered = false;
  sencmd("parallel gather");
  auto& b = ptccom;
  auto& f = frcbuf;
  for (int p = 2; p <= cmpcom.nproc; ++p) {
    int first = 0, count = 0, e = 0;
    step_block(h.held_npart, cmpcom.nproc, p, first, count);
    recdbl(&b.xph(1, first), 7 * count, p, tag_with(p), e);
    recint(&b.iph(1, first), 2 * count, p, tag_with(p), e);
    recdbl(&f.fprd(1, first), 3 * count, p, tag_with(p), e);
    std::copy_n(&f.fprd(1, first), 3L * count, &f.fmeth(1, first));
  }
}

namespace {

// dutfnd over the blocks, on every process: the master's block is the
// first records of the bunch of ptccom, a slave's its held block.  The
// highest region and the first duty boundary ahead are a maximum and a
// minimum, the earliest and latest arrivals at that boundary taken block
// after block in particle order as dutfnd takes them particle after
// particle; a particle that never reaches it makes the look void.
bool duty_share(const Reals& xph, const Ints& iph, int n, double ct, int& next, int& found, double& ct_first,
                double& ct_last, int& highest) {
  const bool master = cmpcom.master;
  const DutyTable d = duty_table();
  int e = 0, m = 0;
  duty_first(d, iph, n, m, e);
  int err = 0;
  int first[2] = {m, e};
  if (master) {
    for (int p = 2; p <= cmpcom.nproc; ++p) {
      int got[2] = {};
      recint(got, 2, p, tag_with(p), err);
      if (got[0] > m) m = got[0];
      if (got[1] != 0 && (e == 0 || got[1] < e)) e = got[1];
    }
    first[1] = e;
  } else {
    senint(first, 2, 1, tag_with(1), err);
  }
  double boundary = first[1];
  share(&boundary, 1);
  e = static_cast<int>(boundary);
  if (e == 0) return true;
  double t1 = std::numeric_limits<double>::infinity(), t2 = -t1;
  int void_look = 0;
  duty_times(d, xph, iph, ct, n, e, false, t1, t2, void_look);
  double times[3] = {t1, t2, double(void_look)};
  if (!master) {
    sendbl(times, 3, 1, tag_with(1), err);
    return true;
  }
  for (int p = 2; p <= cmpcom.nproc; ++p) {
    recdbl(times, 3, p, tag_with(p), err);
    if (times[0] < t1) t1 = times[0];
    if (times[1] > t2) t2 = times[1];
    if (times[2] != 0) void_look = 1;
  }
  if (void_look) return false;
  duty_found(e, m, t1, t2, next, found, ct_first, ct_last, highest);
  return true;
}

}  // namespace

bool step_share_duty(int& next, int& found, double& ct_first, double& ct_last, int& highest, int& error) {
  const auto& h = step_share;
  if (!h.scattered) return false;
  error = 0;
  found = 0;
  if (duty_table().last == 0) return true;
  sencmd("parallel duty");
  double ct = ptccom.ctptcl;
  share(&ct, 1);
  int first = 0, count = 0;
  step_block(h.held_npart, cmpcom.nproc, 1, first, count);
  return duty_share(ptccom.xph, ptccom.iph, count, ct, next, found, ct_first, ct_last, highest);
}

void step_share_duty_slave() {
  auto& s = step_share;
  double ct = 0;
  share(&ct, 1);
  int next = 0, found = 0, highest = 0;
  double t1 = 0, t2 = 0;
  duty_share(s.x0, s.i0, s.count, ct, next, found, t1, t2, highest);
}

void step_share_send() {
  auto& s = step_share;
  int e = 0;
  sendbl(&s.x0(1, 1), 7 * s.count, 1, tag_with(1), e);
  senint(&s.i0(1, 1), 2 * s.count, 1, tag_with(1), e);
  sendbl(&s.fs(1, 1), 3 * s.count, 1, tag_with(1), e);
}

void step_share_slave() {
  auto& s = step_share;
  double head[5] = {};
  share(head, 5);
  const int npart = static_cast<int>(head[0]);
  const double ct_old = head[1], ct_new = head[2];
  const bool start = head[3] != 0, resident = head[4] != 0;
  int first = 0, count = 0, e = 0;
  step_block(npart, cmpcom.nproc, cmpcom.iproc, first, count);
  hold(s.x0, 7, count);
  hold(s.xa, 7, count);
  hold(s.xb, 7, count);
  hold(s.i0, 2, count);
  hold(s.ia, 2, count);
  hold(s.ib, 2, count);
  hold(s.fs, 3, count);
  hold(s.f, 3, count);
  hold(s.active, count);
  hold(s.source, count);
  if (!resident) {
    recdbl(&s.x0(1, 1), 7 * count, 1, tag_with(1), e);
    recint(&s.i0(1, 1), 2 * count, 1, tag_with(1), e);
    recint(&s.active(1), count, 1, tag_with(1), e);
    recint(&s.source(1), count, 1, tag_with(1), e);
    if (!start) recdbl(&s.fs(1, 1), 3 * count, 1, tag_with(1), e);
  }
  Block b{count, false, &s.x0, &s.i0, &s.xa, &s.ia, &s.xb, &s.ib, &s.fs, &s.f, &s.active, &s.source};
  double step_error = 0;
  int err = 0;
  if (!divided_step(b, ct_old, ct_new, start, nullptr, step_error, err)) return;
  const int finite[2] = {all_finite(&(*b.xb)(1, 1), 7L * count) ? 1 : 0, all_finite(&(*b.f)(1, 1), 3L * count) ? 1 : 0};
  senint(finite, 2, 1, tag_with(1), e);
  // The accepted pass and its forces start the next step; the master
  // fetches them when it needs the whole bunch.
  std::swap(s.x0, *b.xb);
  std::swap(s.i0, *b.ib);
  std::swap(s.fs, s.f);
  s.count = count;
}

}  // namespace kalindor
