/*
 * Takes the settings of the field calculation by name, stops if they are incomplete, and computes
 * the force on a particle at one time and place. finit stores values in the shared fldcom and
 * marks them in fldset. fldfrc has finit check them, drops the cached path record, gets the
 * projection, evaluates the field there and combines it into the force. Path lookups share a
 * one-entry cache in fldcom.
 */
#include "kalindor/fieldlib/fldlib.h"

#include <cmath>
#include <cstdio>

#include "fortio/format.h"
#include "kalindor/core/fileio.h"
#include "kalindor/fieldlib/fldbunch.h"
#include "kalindor/fieldlib/fldconv.h"
#include "kalindor/fieldlib/fldeval.h"
#include "kalindor/fieldlib/path.h"

namespace kalindor {

// The text is cut or blank-filled to length after one leading blank: "abc" with length 5 prints a
// blank, abc and two blanks.
void flderr(std::string_view text, int length) {
  std::string line(" ");
  const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
  line.append(text.substr(0, n));
  if (text.size() < n) line.append(n - text.size(), ' ');
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void flderr(std::string_view text) { flderr(text, static_cast<int>(text.size())); }

// Flushes all output streams before throwing, so that messages are out even if nothing catches the
// exception.
void fldstp() {
  std::fflush(nullptr);
  throw ProgramStop{1};
}

void fldver(std::string& line, int index, int& count) {
  count = 1;
  line.clear();
  if (index == 1) line = "fld_version = fld3f3_13_no_wint2  from 17.03.05";
  line.resize(80, ' ');
}

void fldvpr(int unit) {
  std::string line;
  int count = 0;
  fldver(line, 1, count);
  const std::size_t end = line.find_last_not_of(' ');
  line.resize(end == std::string::npos ? 0 : end + 1);
  if (std::FILE* f = unit == 6 ? stdout : fifile(unit)) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
    std::fflush(f);
  }
  flderr(line, line.empty() ? 1 : static_cast<int>(line.size()));
}

namespace {

// Slots of finit's defined flags.
enum Slot : int {
  slot_hc,
  slot_q0,
  slot_sigmat,
  slot_xnsigt,
  slot_always1,
  slot_always2,
  slot_always3,
  slot_rintmi,
  slot_rintma,
  slot_slow,
  slot_shigh,
  slot_sstpma,
  slot_relacc
};

// Defaults applied at the first call, one flag each.
enum Default : int { def_notalman, def_nogamma2, def_hmax, def_zsymmetry, def_1dmirror, def_1dpoleex };

void set_method(int m) {
  fldset.method = m;
  fcoini("method", m);
}

// The direction of method 1 along the vertical.
void vertical_direction() {
  fcoini("ex", 0);
  fcoini("ey", 0);
  fcoini("ez", 1);
}

// Clears the flag of a setting whose value is out of range, so unset and invalid ones are reported
// alike. A cleared flag stays cleared until finit stores that name again. The comparisons are
// false for NaN, which therefore fails too.
void finit_check() {
  auto& d = fldset.defined;
  const auto& f = fldcom;
  d[slot_hc] = d[slot_hc] && f.hc >= 0;
  d[slot_q0] = d[slot_q0] && f.q0 > 0;
  d[slot_sigmat] = d[slot_sigmat] && f.sigmat > 0;
  d[slot_xnsigt] = d[slot_xnsigt] && f.xnsigt >= 0;
  // The two limits are judged as a pair, and this flag must be settled before the next line copies
  // it: Rintmi = 2 with Rintma = 1 clears both.
  d[slot_rintmi] = d[slot_rintmi] && f.rintmi > 0 && f.rintma > f.rintmi;
  d[slot_rintma] = d[slot_rintma] && d[slot_rintmi];
  d[slot_slow] = d[slot_slow] && f.shigh > f.slow;
  d[slot_shigh] = d[slot_shigh] && d[slot_slow];
  d[slot_sstpma] = d[slot_sstpma] && f.sstpma > 0;
  d[slot_relacc] = d[slot_relacc] && f.relacc > 0;
  bool all = true;
  for (bool b : d) all = all && b;
  if (all) return;
  flderr("error in finit: undefined setings");
  struct Line {
    Slot slot;
    const char* label;
    double value;
  };
  const Line lines[] = {{slot_hc, "undefined hc    =", f.hc},         {slot_q0, "undefined q0    =", f.q0},
                        {slot_sigmat, "undefined sigmat=", f.sigmat}, {slot_xnsigt, "undefined xnsigt=", f.xnsigt},
                        {slot_rintmi, "undefined Rintmi=", f.rintmi}, {slot_rintma, "undefined Rintma=", f.rintma},
                        {slot_slow, "undefined Slow  =", f.slow},     {slot_shigh, "undefined Shigh =", f.shigh},
                        {slot_sstpma, "undefined sstpma=", f.sstpma}, {slot_relacc, "undefined relacc=", f.relacc}};
  for (const Line& l : lines) {
    if (d[l.slot]) continue;
    const std::string text = fortio::list(l.label, l.value);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
  fldstp();
}

}  // namespace

void finit(std::string_view name, double value) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  auto& f = fldcom;
  auto& s = fldset;
  if (s.first_call) {
    fcoini("method", 0);
    s.first_call = false;
    s.method = 0;
  }
  s.defined[slot_always1] = s.defined[slot_always2] = s.defined[slot_always3] = true;
  struct Once {
    Default which;
    void (*apply)();
  };
  static constexpr Once once[] = {{def_notalman, [] { fldcom.notalman = false; }},
                                  {def_nogamma2, [] { fldcom.nogamma2 = false; }},
                                  {def_hmax, [] { fldcom.hmax = 0.5; }},
                                  {def_zsymmetry, [] { fldcom.zsymmetry = false; }},
                                  {def_1dmirror, [] { fldcom.mirror1d = false; }},
                                  {def_1dpoleex, [] { fldcom.poleex1d = false; }}};
  // Defaults go in before the name is handled; applied later, they would overwrite a first call
  // setting hmax = 0.2 with 0.5.
  for (const Once& o : once)
    if (!s.default_applied[o.which]) {
      o.apply();
      s.default_applied[o.which] = true;
    }

  // The settings that store their value and mark their slot defined.
  struct Setting {
    std::string_view name, other;
    double Fldcom::*member;
    Slot slot;
  };
  static constexpr Setting settings[] = {
      {"hc", "", &Fldcom::hc, slot_hc},
      {"q0", "", &Fldcom::q0, slot_q0},
      {"sigmat", "", &Fldcom::sigmat, slot_sigmat},
      {"xnsigt", "", &Fldcom::xnsigt, slot_xnsigt},
      {"Rintmi", "rintmi", &Fldcom::rintmi, slot_rintmi},
      {"Rintma", "rintma", &Fldcom::rintma, slot_rintma},
      {"Slow", "slow", &Fldcom::slow, slot_slow},
      {"Shigh", "shigh", &Fldcom::shigh, slot_shigh},
      {"sstpma", "", &Fldcom::sstpma, slot_sstpma},
      {"relacc", "", &Fldcom::relacc, slot_relacc},
  };
  // Values are stored unjudged until the check, so paired limits may be set in either order.
  for (const Setting& st : settings)
    if (name == st.name || (!st.other.empty() && name == st.other)) {
      f.*st.member = value;
      s.defined[st.slot] = true;
      return;
    }
  struct Flag {
    std::string_view name;
    bool Fldcom::*member;
  };
  static constexpr Flag flags[] = {{"notalman", &Fldcom::notalman},
                                   {"nogamma2", &Fldcom::nogamma2},
                                   {"zsymmetry", &Fldcom::zsymmetry},
                                   {"1dmirror", &Fldcom::mirror1d},
                                   {"1dpoleex", &Fldcom::poleex1d}};
  for (const Flag& fl : flags)
    if (name == fl.name) {
      f.*fl.member = std::lround(value) == 1;
      return;
    }

  if (name == "hmax") {
    f.hmax = value;
  } else if (name == "method") {
    // A method outside 0 to 3 is ignored.
    if (!(value >= 0 && value <= 3)) return;
    // The range test above sees the unrounded value: 2.6 gives method 3, while 3.2 leaves the
    // method as it was.
    const int m = static_cast<int>(std::lround(value));
    set_method(m);
    if (m == 1) vertical_direction();
  } else if (name == "sigmaz") {
    // Zero or less turns off even a method chosen through sigmar; a positive size keeps a method
    // already set.
    if (value <= 0) {
      set_method(0);
    } else if (s.method != 0) {
      fcoini("sigmaz", value);
    } else {
      // A size without a method smears the line vertically.
      set_method(1);
      fcoini("sigmaz", value);
      vertical_direction();
    }
  } else if (name == "sigmar") {
    if (value <= 0) {
      set_method(0);
    } else {
      set_method(3);
      fcoini("sigmar", value);
    }
  } else if (name == "xnsigz") {
    // accepted without effect
  } else if (name == "check") {
    finit_check();
  } else {
    flderr("error in fld_cont/finit: unknown action");
    flderr(name);
    fldstp();
  }
}

// Needed whenever the path may have changed, because pthget compares only s and level and would
// return the old record.
void pthinv() { fldcom.pc_valid = false; }

void pthset(double s, int level) {
  auto& f = fldcom;
  // The level is rounded up, so 5 becomes 7, and the record can serve later requests at lower
  // levels.
  f.pc_level = level <= 3 ? 3 : level <= 7 ? 7 : level <= 15 ? 15 : 31;
  f.pc_s = s;
  if (fldhok.path)
    fldhok.path(s, f.pc_level, f.pc_rec);
  else
    path(s, f.pc_level, f.pc_rec);
  f.pc_valid = true;
  const double g = f.pc_rec[1];
  f.pc_beta = std::sqrt(1 - 1 / (g * g));
}

// Collects the path knots in [lo, hi], ends included, from the highest index down; past knots_max
// the lower indices are left out. With a path hook the table does not apply and the result is
// false, whereas true with count 0 means no knot in range.
bool pthknt(double lo, double hi, double* knots, int& count) {
  count = 0;
  if (fldhok.path) return false;
  const auto& p = pthcom;
  for (int i = p.n; i >= 1 && count < knots_max; --i)
    if (p.s(i) >= lo && p.s(i) <= hi) knots[count++] = p.s(i);
  return true;
}

void pthget(double s, int level, Path11& record, double& beta) {
  const auto& f = fldcom;
  // s must match exactly. After level 15 a request for 7 at the same s is a hit; after 7, a
  // request for 15 recomputes.
  if (!(f.pc_valid && level <= f.pc_level && s == f.pc_s)) pthset(s, level);
  record = f.pc_rec;
  beta = f.pc_beta;
}

// F[0..2] gets R[0..2] plus the cross product of a velocity difference with R[3..5]; the rest of F
// is copied from R, whose last value is dropped. gamma must be at least 1, or beta is not real.
void fldfrc(double t, const Vec3& r, double gamma, const Vec3& n, std::array<double, 14>& F) {
  auto& f = fldcom;
  finit("check", 0);
  pthinv();
  lamini(f.q0, f.sigmat, f.xnsigt);
  fldprj(r, f.slow, f.shigh, f.relacc * 1e-12);
  ziflag("notalman", f.notalman);
  ziflag("nogamma2", f.nogamma2);
  ziflag("extract", f.poleex1d);
  double s_p, d_p, beta_p;
  Path11 rec;
  fldprg(s_p, d_p, rec, beta_p);
  const Vec3 t_p{rec[5], rec[6], rec[7]};
  Fld15 R;
  fldcal(t, r, rec[1], t_p, R, f.hc, f.hmax, f.zsymmetry);
  const double beta = std::sqrt(1 - 1 / (gamma * gamma));
  Vec3 w;
  // The velocity, in units of c, is relative to the source at the projection. With n = t_p and
  // gamma = rec[1], w is 0 and F[0..2] equals R[0..2].
  for (int i = 0; i < 3; ++i) w[i] = beta * n[i] - beta_p * t_p[i];
  F[0] = R[0] + w[1] * R[5] - w[2] * R[4];
  F[1] = R[1] + w[2] * R[3] - w[0] * R[5];
  F[2] = R[2] + w[0] * R[4] - w[1] * R[3];
  for (int i = 3; i < 14; ++i) F[i] = R[i];
}

}  // namespace kalindor
