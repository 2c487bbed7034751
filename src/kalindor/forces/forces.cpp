/*
 * Turns the force settings of the input into one force evaluation on the bunch. force checks the
 * layer's texts and stores them in the shared block frccom, together with the sigma and wake
 * tables read from data files. forcei then runs one evaluation: the projected method goes straight
 * to force1_sized, while the other methods first have frcsub work out the sub-bunch sizes and then
 * share the work with the slaves through frcims. The sizes are written back into frccom, where the
 * force routines find them, so they must be set before frcims sends them out.
 */
#include "kalindor/forces/forces.h"

#include <cmath>
#include <string>

#include "fortio/format.h"
#include "fortio/list_input.h"
#include "kalindor/comm/comm.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/latcom.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/forces/force1.h"
#include "kalindor/forces/slaves.h"
#include "kalindor/forces/subbunch.h"

namespace kalindor {

// Puts the force block in its starting state. The parameters par1 to par5 are cleared here and not
// in force, so a later force layer that omits one of them keeps the value of an earlier layer.
void frcini(int& err) {
  frccom.frctyp = frc_none;
  frccom.frccnt.fill(0);
  frccom.par1 = frccom.par2 = frccom.par3 = frccom.par4 = frccom.par5 = 0;
  err = 0;
}

namespace {

// The next free-format number of a data file, records read as needed (a
// record may hold several numbers, a value may stand on a later record).
// Returns 0, -1 at the end of the file, 1 when the text is no number or the
// record cannot be read, 2 when the number cannot be tracked (token holds
// its text).
struct NumberStream {
  int unit;
  std::string line;
  std::string token;
  std::size_t pos = 0;  // next character of line
  bool have = false;

  // Loops until a token is found, so blank records and records of separators alone are passed
  // over. The token is cut at blanks, commas or tabs, and pos is left behind it for the next call.
  int next(double& v) {
    for (;;) {
      if (have) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == ',' || line[pos] == '\t')) ++pos;
        if (pos < line.size()) {
          std::size_t e = pos;
          while (e < line.size() && line[e] != ' ' && line[e] != ',' && line[e] != '\t') ++e;
          token = line.substr(pos, e - pos);
          pos = e;
          int err = 0;
          cvreal(token, v, err);
          if (err != 0) return 1;
          // The value is handed over in v even when 2 is returned; token then still holds the text
          // the caller needs for its message.
          return finite_input(v) ? 0 : 2;
        }
      }
      int err = 0;
      firdln(unit, line, err);
      if (err < 0) return -1;
      if (err != 0) return 1;
      pos = 0;
      have = true;
    }
  }
  // The rest of the current record is not read.
  void new_row() { have = false; }
};

// Closes a data file after reading; false when the close fails.
bool close_input(int unit) {
  int e = 0;
  ficlin(unit, e);
  return e == 0;
}

// The sigma file: rows c*t, sigma_long, sigma_rad, sigma_vert.
bool read_sigma_file(const std::string& name) {
  fimsg("read subbunch properties");
  int unit = 0, err = 0;
  fiopin(name, unit, err);
  if (err != 0) return false;
  auto& f = frccom;
  NumberStream in{unit, {}, {}};
  int n = 0;
  bool ok = true;
  for (;;) {
    double row[4] = {};
    in.new_row();
    int st = in.next(row[0]);
    // The end of the file counts as a normal end only here, before the first number of a row. Met
    // in columns 2 to 4, it leaves st negative and ends in the row error below.
    if (st < 0) break;
    for (int c = 1; c < 4 && st == 0; ++c) st = in.next(row[c]);
    if (st == 2) {
      fimsg("error in sigma file: " + not_finite(unit, in.token));
      ok = false;
      break;
    }
    if (st != 0) {
      // An unreadable number or a row cut short by the end of the file.
      fimsg("error in sigma file: row " + std::to_string(n + 1) + " is not four numbers, " + fiwhere(unit));
      ok = false;
      break;
    }
    // Equal times in successive rows pass, and only a step back fails. The search in frcsub_sizes
    // needs this order.
    if (n >= 1 && row[0] < f.sigtab(1, n)) {
      fimsg("first column with c*time is not increasing");
      ok = false;
      break;
    }
    // A column that no sigma setting takes from the file may hold zero or negative numbers, but it
    // must still be present.
    if ((f.lflong && row[1] <= 0) || (f.lfrad && row[2] <= 0) || (f.lfvert && row[3] <= 0)) {
      fimsg("file with nonepositive subbunch length");
      ok = false;
      break;
    }
    ++n;
    for (int c = 0; c < 4; ++c) f.sigtab(c + 1, n) = row[c];
    // The row is stored before this test, so a table of up to matist - 1 rows is accepted and row
    // matist ends the reading with an error.
    if (n > matist - 1) {
      fimsg("too many points in file: increase matist");
      ok = false;
      break;
    }
  }
  if (ok && n == 0) {
    fimsg("error in sigma file: no rows in " + finame(unit));
    ok = false;
  }
  f.nsigtb = n;
  // The file is closed on the failing paths too, since the errors above leave the loop and do not
  // return.
  const bool closed = close_input(unit);
  return ok && closed;
}

// The wake file: comment lines (any line holding "!"), sigwak, stpwak,
// n1wak, n2wak and the wake values, one item a line.
bool read_wake_file(const std::string& name) {
  fimsg(std::string("read wakefile: " + name).substr(0, 72));
  int unit = 0, err = 0;
  fiopin(name, unit, err);
  if (err != 0) return false;
  auto& f = frccom;
  std::string line, unfit;
  // A number that was readable but not finite has set unfit, and that message then takes the place
  // of the general one passed in. The file is closed on each failure that comes through here.
  auto fail = [&](const std::string& text) {
    fimsg(unfit.empty() ? text : "error in wake file: " + unfit);
    close_input(unit);
    return false;
  };
  // The first number of the next record; false when it is missing or cannot
  // be tracked (then unfit names it, and the failure says so).
  auto first_number = [&](double& v) {
    std::string token;
    std::size_t p = line.find_first_not_of(" \t,");
    if (p == std::string::npos) return false;
    const std::size_t e = line.find_first_of(" \t,", p);
    token = line.substr(p, e == std::string::npos ? std::string::npos : e - p);
    int e2 = 0;
    cvreal(token, v, e2);
    if (e2 == 0 && !finite_input(v)) {
      unfit = not_finite(unit, token);
      return false;
    }
    return e2 == 0;
  };
  auto next_record = [&]() {
    int e = 0;
    firdln(unit, line, e, 72);
    return e;
  };
  // Comments, each shown through the message printer.
  for (;;) {
    const int e = next_record();
    if (e != 0) {
      return fail(e < 0 ? "error in wake file: end of file before sigwak in " + finame(unit)
                        : "error in wake file: unreadable line, " + fiwhere(unit));
    }
    // The first line without "!" is kept in line and already holds sigwak, so the next step parses
    // it without reading another record.
    if (line.find('!') == std::string::npos) break;
    fimsg(line);
  }
  double v = 0;
  if (!first_number(v) || !(v > 0)) return fail("error in wake file: ??? sigwak.le.0");
  f.sigwak = v;
  auto item = [&](double& x) { return next_record() == 0 && first_number(x); };
  if (!item(v) || !(v > 0)) return fail("error in wake file: ??? stpwak.le.0");
  f.stpwak = v;
  // Indices as integers: a value that is not a whole number in range fails.
  auto whole = [](double x, int& k) {
    if (!(std::fabs(x) <= 2147483647.0) || x != std::trunc(x)) return false;
    k = static_cast<int>(x);
    return true;
  };
  int n1 = 0, n2 = 0;
  // The table must reach at least three sigwak to either side of zero. With sigwak = 2 and stpwak
  // = 0.5, n1 may be at most -12 and n2 at least 12, which makes 25 values.
  if (!item(v) || !whole(v, n1) || n1 * f.stpwak > -3 * f.sigwak)
    return fail("error in wake file: ??? n1wak*stpwak > -3*sigwak");
  f.n1wak = n1;
  if (!item(v) || !whole(v, n2) || n2 * f.stpwak < 3 * f.sigwak)
    return fail("error in wake file: ??? n2wak*stpwak < 3*sigwak");
  f.n2wak = n2;
  // Formed in long long because n2 - n1 can exceed the range of int when both are large and of
  // opposite sign. Both end points count, hence the + 1.
  const long long count = static_cast<long long>(n2) - static_cast<long long>(n1) + 1;
  if (count > narcsr) return fail("error in wake file: ??? n2wak-n1wak+1.>.narcsr");
  for (long long k = 1; k <= count; ++k) {
    if (!item(v)) return fail("error in wake file: ??? data array");
    f.wakdat(static_cast<int>(k)) = v;
  }
  return close_input(unit);
}

}  // namespace

// Reads one force layer: assign splits it into texts by key, and apply checks them in order and
// stops at the first one it refuses. Settings stored before that point stay in frccom, and err is
// 1.
void force(int& err) {
  static const std::string names[21] = {"type",         "sigma_long", "relative_long", "test",
                                        "shape",        "sigma_rad",  "sigma_vert",    "relative_vert",
                                        "rintmi",       "sigma_file", "use_old_mesh",  "sbox",
                                        "rbox",         "shield",     "shield_max",    "par1",
                                        "par2",         "par3",       "par4",          "par5",
                                        "wake_file"};
  static const int last[21] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  static const bool enabled[21] = {true, true, true, true, true, true, true, true, true, true, true,
                                   true, true, true, true, true, true, true, true, true, true};
  // Positions in names, text and given, so the order here must match names. k_par1 to k_par5 must
  // stay adjacent because the loop over the parameters adds 0 to 4 to k_par1.
  enum {
    k_type, k_slong, k_rlong, k_test, k_shape, k_srad, k_svert, k_rvert, k_rintmi, k_sfile, k_old,
    k_sbox, k_rbox, k_shield, k_shmax, k_par1, k_par2, k_par3, k_par4, k_par5, k_wake
  };
  std::string text[21];
  int kinds[21] = {};
  bool given[21] = {};
  auto& f = frccom;
  // The sizes and source flags start afresh, so that a "file" or "relative" of an earlier layer
  // cannot override a plain number given in this one.
  f.sigma_long = f.sigma_rad = f.sigma_vert = 0;
  f.sbox = f.rbox = 0.5;
  f.shield = 0;
  f.shield_max = 0.3;
  f.lsigtb = f.lflong = f.lfrad = f.lfvert = false;
  f.lrlong = f.lrrad = f.lrvert = false;
  f.loldms = true;
  f.lwake = false;
  err = 0;
  assign(getcmd, getags, 21, names, last, 21, text, enabled, given, kinds, err);

  auto is = [&](int k, const char* word) { return txteq(text[k], word); };
  // A number of the layer, false when it is not one or fails its check.
  auto number = [&](int k, double& v, auto check) {
    // The value is written to v before check sees it, so v may hold a refused number when this
    // returns false.
    int e = 0;
    cvreal(text[k], v, e);
    return (e == 0 && check(v)) || badkey(names[k]);
  };
  auto positive = [](double x) { return x > 0; };
  auto factor = [](double x) { return x > 0 && x <= 2; };

  auto apply = [&]() -> bool {
    static const char* const types[6] = {"none", "projected", "csr_p_to_p", "csr_p_to_m", "csr_g_to_p",
                                         "csr_g_to_m"};
    if (!given[k_type]) {
      inperr("no type given before");
      return false;
    }
    int t = -1;
    for (int i = 0; i < 6; ++i)
      if (is(k_type, types[i])) t = i;
    if (t < 0) return badkey(names[k_type]);
    // The position in types is the method number that forcei receives and counts: "projected" is 1
    // and "csr_g_to_m" is 5.
    f.frctyp = t;
    if (t >= 1) {
      if (!given[k_slong]) {
        inperr("no sigma_long given before");
        return false;
      }
      if (is(k_slong, "file")) {
        f.lflong = true;
      } else if (is(k_slong, "relative")) {
        f.lrlong = true;
        if (!given[k_rlong]) inperr("no relative_long given before");
        if (!given[k_rlong] || !number(k_rlong, f.relative_long, factor)) return false;
      } else {
        f.lrlong = false;
        if (!number(k_slong, f.sigma_long, positive)) return false;
      }
      if (given[k_shield] && !number(k_shield, f.shield, [](double x) { return x >= 0; })) return false;
      if (given[k_shmax] && !number(k_shmax, f.shield_max, positive)) return false;
    }
    if (t >= 2) {
      f.frcshp = 2;
      if (given[k_shape] && !is(k_shape, "sphere") && !is(k_shape, "ellipsoid")) return badkey(names[k_shape]);
      // An ellipsoid with neither sigma_rad nor sigma_vert given stays a sphere (frcshp 2), and
      // its sbox and rbox are then not read. lrrad stands for a radial size equal to the
      // longitudinal one, used when sigma_rad is omitted.
      if (given[k_shape] && is(k_shape, "ellipsoid") && (given[k_srad] || given[k_svert])) {
        f.frcshp = 3;
        f.lrrad = true;
        if (given[k_srad]) {
          if (is(k_srad, "file")) {
            f.lfrad = true;
          } else {
            f.lrrad = false;
            if (!number(k_srad, f.sigma_rad, positive)) return false;
          }
        }
        // Without sigma_vert the vertical size follows the bunch: relative_vert = 1 makes it the
        // full vertical rms size at each evaluation.
        if (!given[k_svert]) {
          f.lrvert = true;
          f.relative_vert = 1;
        } else if (is(k_svert, "file")) {
          f.lfvert = true;
        } else if (is(k_svert, "relative")) {
          f.lrvert = true;
          if (!given[k_rvert]) inperr("no relative_vert given before");
          if (!given[k_rvert] || !number(k_rvert, f.relative_vert, factor)) return false;
        } else {
          f.lrvert = false;
          if (!number(k_svert, f.sigma_vert, positive)) return false;
        }
        if (given[k_sbox]) {
          if (!number(k_sbox, f.sbox, positive)) return false;
          if (f.sbox > 1) fimsg("warning: large sbox");
        }
        if (given[k_rbox]) {
          if (!number(k_rbox, f.rbox, positive)) return false;
          if (f.rbox > 1) fimsg("warning: large rbox");
        }
      }
      f.rintmi = 1e-9;
      if (given[k_rintmi] && !number(k_rintmi, f.rintmi, positive)) return false;
      if (given[k_old]) f.loldms = cvyes(text[k_old]);
    }
    // Tested after all three sizes have been handled, so that one reading of the file serves every
    // column asked for and checks just those.
    const bool from_file = f.lflong || f.lfrad || f.lfvert;
    if (from_file && t >= 1) {
      if (!given[k_sfile]) {
        fimsg("file with subbunch properties is not specified");
        inperr("no sigma_file given before");
        return false;
      }
      if (!read_sigma_file(text[k_sfile])) {
        keyerr(names[k_sfile], "cannot use the sigma file");
        return false;
      }
      f.lsigtb = true;
    }
    f.ltest = given[k_test] && cvyes(text[k_test]);
    double* const par[5] = {&f.par1, &f.par2, &f.par3, &f.par4, &f.par5};
    for (int i = 0; i < 5; ++i)
      if (given[k_par1 + i] && !number(k_par1 + i, *par[i], [](double) { return true; })) return false;
    // Read for any type, "none" included, so a bad wake file fails the layer even when no force is
    // chosen.
    if (given[k_wake]) {
      f.lwake = true;
      if (!read_wake_file(text[k_wake])) {
        keyerr(names[k_wake], "cannot use the wake file");
        return false;
      }
    }
    return true;
  };
  if (err == 0 && !apply()) err = 1;
  if (err != 0) {
    err = 1;
    fimsg("error in force");
  }
}

void frcsub(const fortio::Array<double, 2>& xph, const fortio::Array<int, 2>&, double time, int method,
            int& err) {
  double rl = 0, rr = 0, rv = 0;
  if (frcsub_rms()) rmssiz(ptccom.npart, xph, ptccom.source, rl, rr, rv);
  frcsub_sizes(rl, rr, rv, time, method, err);
}

// The rms sizes can be skipped only when all three dimensions come from the sigma file. With a
// single one from elsewhere they are formed, even if that one is a fixed number.
bool frcsub_rms() {
  const auto& f = frccom;
  return !(f.lflong && f.lfrad && f.lfvert);
}

// Takes the rms sizes rl, rr, rv of the bunch and sets the sizes for this time. The source flags
// are not changed, so each later evaluation starts again from the file, the rms sizes or the fixed
// numbers.
void frcsub_sizes(double rl, double rr, double rv, double time, int method, int& err) {
  err = 0;
  auto& f = frccom;
  double tl = 0, tr = 0, tv = 0;
  if (f.lflong || f.lfrad || f.lfvert) {
    const int n = f.nsigtb;
    int j0 = 0, j1 = 0;  // rows interpolated between, weight of row j1
    double a = 0;
    // Outside the table the end row holds; there is no extrapolation. A table of one row always
    // ends in one of these two branches, so the search below has at least two rows.
    if (time <= f.sigtab(1, 1)) {
      j0 = j1 = 1;
    } else if (time >= f.sigtab(1, n)) {
      j0 = j1 = n;
    } else {
      int j = 2;
      while (f.sigtab(1, j) < time) ++j;
      j0 = j - 1;
      j1 = j;
      const double dt = f.sigtab(1, j) - f.sigtab(1, j - 1);
      a = dt > 0 ? (time - f.sigtab(1, j - 1)) / dt : 0;
    }
    // Linear between the rows. With sigma_long 1 at c*t = 0 and 3 at c*t = 2, time 0.5 gives a =
    // 0.25 and tl = 0.75 + 0.75 = 1.5.
    tl = (1 - a) * f.sigtab(2, j0) + a * f.sigtab(2, j1);
    tr = (1 - a) * f.sigtab(3, j0) + a * f.sigtab(3, j1);
    tv = (1 - a) * f.sigtab(4, j0) + a * f.sigtab(4, j1);
  }
  // A size from the file goes before a relative one, and that before the fixed number, which is
  // read from the field it is written back to and so keeps its value.
  const double sl = f.lflong ? tl : f.lrlong ? f.relative_long * rl : f.sigma_long;
  double sr = f.sigma_rad, sv = f.sigma_vert;
  bool ok = sl > 0;
  // The projected method needs only the longitudinal size, so its other two pass through unchecked
  // and unchanged.
  if (method != frc_projected) {
    if (f.frcshp == 2) {
      sr = sv = sl;
    } else {
      sr = f.lfrad ? tr : f.lrrad ? sl : f.sigma_rad;
      sv = f.lfvert ? tv : f.lrvert ? f.relative_vert * rv : f.sigma_vert;
    }
    ok = ok && sr > 0 && sv > 0;
  }
  if (!ok) {
    err = 1;
    fimsg("error in frcsub (sub-bunch dimensions)");
    return;
  }
  // The field library follows a sub-bunch over five of its lengths along
  // the path in steps set by the lattice: one longer than the whole lattice
  // has no path to follow and would take work without end.
  const double lattice = latcom.nfb >= 1 ? latcom.fbd(7, latcom.nfb) : 0;
  if (method != frc_projected && latcom.nfb >= 1 && !(sl <= lattice)) {
    err = 1;
    fimsg("error in frcsub: sub-bunch length " + fortio::format("(1P,E9.3)", sl) + " m exceeds the lattice, " +
          fortio::format("(1P,E9.3)", lattice) + " m");
    return;
  }
  // Stored only after every check, so a failed call leaves the previous sizes in place.
  f.sigma_long = sl;
  f.sigma_rad = sr;
  f.sigma_vert = sv;
}

void forcei(int method, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double time,
            fortio::Array<double, 2>& forces, int& err) {
  err = 0;
  const int n = ptccom.npart;
  // Counted before the evaluation runs, so one that fails is included. Method m has its count at
  // index m - 1.
  if (method >= 1 && method <= 5) frccom.frccnt[static_cast<std::size_t>(method - 1)] += 1;
  if (method == frc_projected) {
    force1_sized(xph, iph, time, forces, err);
  } else if (method >= 1 && method <= 5) {
    frcsub(xph, iph, time, method, err);
    if (err == 0) {
      // The command must go out before frcims, whose exchanges the slaves have to join. It is sent
      // only once the sizes are good, so that an error in frcsub does not leave them waiting for
      // data.
      sencmd("parallel forces");
      frcims(method, xph, iph, time, forces, err);
    }
  } else {
    // Method 0, or any number outside 1 to 5, is no error: it gives zero force to all n particles.
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= 3; ++j) forces(j, i) = 0;
  }
  if (err != 0) fimsg("error in forcei");
}

// Run by the master and the slaves alike, with the exchanges in the same order on each. method and
// time are references because a slave gets their values here.
void frcims(int& method, fortio::Array<double, 2>& xph, fortio::Array<int, 2>& iph, double& time,
            fortio::Array<double, 2>& forces, int& err) {
  err = 0;
  // The bunch, then the time, the sub-bunch sizes that frcsub has just set on
  // the master, and the method; the slaves never run frcsub.
  senxph(ptccom.npart, xph, iph, time);
  auto& f = frccom;
  double v[5] = {time, f.sigma_long, f.sigma_rad, f.sigma_vert, static_cast<double>(method)};
  int one = 1;
  bcarr(v, 5, one);
  if (!cmpcom.master) {
    time = v[0];
    f.sigma_long = v[1];
    f.sigma_rad = v[2];
    f.sigma_vert = v[3];
    // The method travels as a double among the other values; small whole numbers are exact in a
    // double, so rounding gives back the same method and all processes take the same branch below.
    method = static_cast<int>(std::lround(v[4]));
  }
  if (method == frc_csr_p_to_p)
    force2(xph, iph, time, forces, err);
  else
    force3(method, xph, iph, time, forces, err);
  if (err != 0) fimsg("error in frcims");
}

}  // namespace kalindor
