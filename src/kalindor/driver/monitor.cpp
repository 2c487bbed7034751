/*
 * Writes bunch data to files, either at once for a monitor layer or on a schedule in c*t during
 * tracking. onlmon reads a schedule into one slot of the arrays in moncom, which the online
 * functions share by index; onlchk must then turn markers into c*t values and arm the slot before
 * tracking. Around a step, onlgrn opens the files of the green type and onlexe completes and
 * closes them; onlexe also writes the other types. Both ask due, which advances the schedule as it
 * answers. A slot with monact false is free and is skipped.
 */
#include "kalindor/driver/monitor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fortio/format.h"
#include "kalindor/core/fileio.h"
#include "kalindor/core/latcom.h"
#include "kalindor/driver/monfmt.h"
#include "kalindor/driver/step_share.h"
#include "kalindor/core/parser.h"
#include "kalindor/core/ptccom.h"
#include "kalindor/driver/tracker.h"
#include "kalindor/forces/forces.h"

namespace kalindor {

namespace {

// Format code of "fmt0" .. "fmt3", -1 for any other text.
int format_code(const std::string& text) {
  for (int k = 0; k <= 3; ++k)
    if (txteq(text, "fmt" + std::to_string(k))) return k;
  return -1;
}

// The first boundary whose marker is name (0: none).
int marker_boundary(const std::string& name) {
  for (int k = 1; k <= latcom.nfb; ++k)
    if (txteq(latnam.marker[k], name)) return k;
  return 0;
}

// Due at c*t t: the next output time has come.  The start moves on by the
// whole intervals already passed, so that missed outputs are skipped rather
// than made up.
bool due(int j, double t) {
  auto& m = moncom;
  // With start 1, interval 0.5 and two outputs made, the next is due at 2.
  const double when = m.monsta(j) + m.moncnt(j) * m.monstp(j);
  // The negated >= makes a NaN on either side mean not due.
  if (!(t >= when)) return false;
  // At t = 3.2 in that example, trunc(1.2 / 0.5) = 2 intervals move the start to 2; with the count
  // then 3, the next output falls at 3.5. An interval of 0 skips the division and leaves the
  // monitor due at every call from its start on.
  if (m.monstp(j) > 0) m.monsta(j) += std::trunc((t - when) / m.monstp(j)) * m.monstp(j);
  m.moncnt(j) += 1;
  return true;
}

// Opens the file of online monitor j for writing into unit; false (the
// monitor deactivated, its unit free again, the lines naming the file
// printed) when the open fails, with the open's status in e.
bool open_file(int j, const std::string& name, int& unit, int& e) {
  unit = 0;
  e = 0;
  fiopou(name, unit, e);
  if (e == 0) return true;
  if (unit != 0) {
    int c = 0;
    ficlos(unit, c);
  }
  moncom.monact(j) = false;
  fimsg("error in execution of monitor");
  fimsg("cannot open output file: " + fipath(ficom.outdir, name));
  return false;
}

// Opens the monitor's own file when none is open; false (the status added
// to err) when the open fails.
bool open_own(int j, int& err) {
  auto& m = moncom;
  // Unit 0 stands for no open file, so the file is opened at the first output and later records go
  // to the same unit.
  if (m.monunt(j) != 0) return true;
  int unit = 0, e = 0;
  if (!open_file(j, m.monnam(j), unit, e)) {
    err += std::abs(e);
    return false;
  }
  m.monunt(j) = unit;
  return true;
}

// Appends one record to the monitor's open file.
void append(int j, const std::string& record, int& err) {
  std::FILE* f = fifile(moncom.monunt(j));
  // Flushing after each record hands it to the system even if the run stops early. A failure is
  // counted in err but leaves the monitor active, unlike a failed open.
  const bool ok = f && std::fwrite(record.data(), 1, record.size(), f) == record.size() &&
                  std::fputc('\n', f) != EOF && std::fflush(f) == 0;
  if (!ok) {
    fimsg("error in execution of monitor");
    err += 1;
  }
}

}  // namespace

std::string monnum(const std::string& name, int count) {
  // The i4.4 edit pads to four digits, 7 giving 0007, but has no room for a fifth, so counts from
  // 10000 on are written in full.
  const std::string digits = count < 10000 ? fortio::format("(i4.4)", count) : std::to_string(count);
  const std::string number = "_" + digits;
  const std::string base = name.substr(0, name.find_last_not_of(' ') + 1);
  // With count 3, a.b.dat gives a_0003.b.dat, and .dat gives _0003.dat.
  const auto dot = base.find('.');
  std::string out;
  if (dot == std::string::npos)
    out = base + number;
  else if (dot == 0)
    out = number + base;
  else
    out = base.substr(0, dot) + number + base.substr(dot);
  if (out.size() > 80) out.resize(80);
  return out;
}

void onlini(int& err) {
  // Clearing monact is enough to free a slot, since onlmon takes the first one without it.
  for (int j = 1; j <= maxmon; ++j) moncom.monact(j) = false;
  err = 0;
}

void monitor(int& err) {
  static const std::string names[2] = {"format", "name"};
  static const int last[2] = {1, 2};
  static const bool enabled[2] = {true, true};
  std::string text[2];
  int kinds[2] = {};
  bool given[2] = {};
  auto& m = moncom;
  m.mlyfmt = 1;
  err = 0;
  assign(getcmd, getags, 2, names, last, 2, text, enabled, given, kinds, err);
  // Just fmt0 to fmt3 pass here, while onlmon also takes a plain integer; without the keyword the
  // format 1 set above stays.
  if (err == 0 && given[0]) {
    m.mlyfmt = format_code(text[0]);
    if (m.mlyfmt < 0) {
      err = 1;
      keyerr("format", "unknown format");
    }
  }
  if (err == 0 && !given[1]) {
    err = 1;
    inperr("no name given before");
  }
  if (err == 0) {
    m.mlynam = text[1];
    monexe(m.mlynam, m.mlyfmt, err);
  }
  if (err != 0) {
    err = 1;
    fimsg("error in monitor");
  }
}

void onlmon(int& err) {
  static const std::string names[11] = {"name",          "type",          "format",
                                        "particle",      "start_time_c0", "start_time_marker",
                                        "start_time_shift_c0", "end_time_c0", "end_time_marker",
                                        "end_time_shift_c0",   "time_step_c0"};
  static const int last[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  static const bool enabled[11] = {true, true, true, true, true, true, true, true, true, true, true};
  enum { k_name, k_type, k_fmt, k_part, k_sta, k_smk, k_ssh, k_end, k_emk, k_esh, k_stp };
  std::string text[11];
  int kinds[11] = {};
  bool given[11] = {};
  err = 0;
  assign(getcmd, getags, 11, names, last, 11, text, enabled, given, kinds, err);
  auto& m = moncom;
  // key: the keyword whose value is wrong, if one is.
  auto fail = [&](int key = -1) {
    err = 1;
    if (key >= 0) badkey(names[key]);
    fimsg("error in monitor");
  };
  if (err != 0) return fail();
  // A layer without a name is dropped without an error and takes no slot.
  if (!given[k_name]) return;

  // The slot: the one of the same name (closed first), else the first free.
  int j = 0;
  for (int k = 1; k <= maxmon && j == 0; ++k)
    if (m.monact(k) && txteq(m.monnam(k), text[k_name])) j = k;
  if (j != 0) {
    int e = 0;
    onlclo(j, e);
  } else {
    for (int k = 1; k <= maxmon && j == 0; ++k)
      if (!m.monact(k)) j = k;
  }
  if (j == 0) {
    inperr("all online monitors in use at");
    return fail();
  }
  m.monact(j) = true;
  m.monrun(j) = false;
  m.monnam(j) = text[k_name];
  m.monunt(j) = 0;
  // Start, end and interval are not yet known as numbers; onlchk arms the monitor only when all
  // three flags are true.
  m.monsgv(j) = m.monegv(j) = m.monigv(j) = false;

  auto number = [&](int k, double& v) {
    int e = 0;
    cvreal(text[k], v, e);
    return e == 0;
  };
  // A time given by a marker (required) and a shift added to its c*t.
  auto by_marker = [&](int k_marker, int k_shift, std::string& marker, double& shift) {
    // False has two causes, a missing marker or an unreadable shift; the callers tell them apart
    // by given.
    if (!given[k_marker]) return false;
    marker = text[k_marker];
    shift = 0;
    return !given[k_shift] || number(k_shift, shift);
  };
  // type
  m.montyp(j) = mon_phase;
  if (given[k_type]) {
    // The index found here is stored as the type code that is compared with the mon_ constants, so
    // the order of the names must follow them.
    static const char* const types[4] = {"phase", "steps", "subbunch", "green"};
    int t = -1;
    for (int k = 0; k < 4; ++k)
      if (txteq(text[k_type], types[k])) t = k;
    if (t < 0) return fail(k_type);
    m.montyp(j) = t;
  }
  // format
  m.monfmt(j) = 1;
  if (given[k_fmt]) {
    // The text fmt2 gives 2; other text must read as an integer, which is stored as it is.
    int f = format_code(text[k_fmt]);
    if (f < 0) {
      int e = 0;
      cvint(text[k_fmt], f, e);
      if (e != 0) return fail(k_fmt);
    }
    m.monfmt(j) = f;
  }
  // particle
  m.monprt(j) = 0;
  // 0 stands for the whole bunch. For the phase type, onlchk later compares the number with the
  // size of the bunch.
  if (given[k_part] && !txteq(text[k_part], "all")) {
    int n = 0, e = 0;
    cvint(text[k_part], n, e);
    if (e != 0 || n < 1) return fail(k_part);
    m.monprt(j) = n;
  }
  // start
  double v = 0;
  m.monsmk(j) = std::string(undefined_text);
  m.monemk(j) = std::string(undefined_text);
  // monsgv stays false, so that onlchk puts in the bunch's c*t when it arms the monitor. If both
  // are given, start_time_c0 takes precedence over start_time_marker.
  if (given[k_sta] && txteq(text[k_sta], "now")) {
    m.monsmk(j) = "now";
    m.monsta(j) = 0;
  } else if (given[k_sta]) {
    if (!number(k_sta, v)) return fail(k_sta);
    m.monsta(j) = v;
    m.monsgv(j) = true;
  } else if (!by_marker(k_smk, k_ssh, m.monsmk(j), m.monsta(j))) {
    if (!given[k_smk]) inperr("no start_time_c0 or start_time_marker before");
    return fail(k_ssh);
  }
  // end
  if (given[k_end]) {
    if (!number(k_end, v)) return fail(k_end);
    m.monend(j) = v;
    m.monegv(j) = true;
  } else if (!by_marker(k_emk, k_esh, m.monemk(j), m.monend(j))) {
    if (!given[k_emk]) inperr("no end_time_c0 or end_time_marker before");
    return fail(k_esh);
  }
  // interval
  if (given[k_stp]) {
    // The word all is stored as 0, which due takes as every step from the start on. Without the
    // keyword monigv stays false and onlchk drops the monitor.
    if (txteq(text[k_stp], "all")) {
      m.monstp(j) = 0;
    } else {
      if (!number(k_stp, v) || v < 0) return fail(k_stp);
      m.monstp(j) = v;
    }
    m.monigv(j) = true;
  }
}

void onlchk(int& err) {
  err = 0;
  auto& m = moncom;
  for (int j = 1; j <= maxmon; ++j) {
    // A running monitor keeps its resolved times and its count; resolving it again would restart
    // its numbering.
    if (!m.monact(j) || m.monrun(j)) continue;
    if (!m.monsgv(j)) {
      // Lattice markers are looked up first, so a marker called now wins over the word.
      const int k = marker_boundary(m.monsmk(j));
      if (k != 0) {
        // monsta holds the shift until here: a shift of 0.2 to a marker at 1.5 gives a start of
        // 1.7.
        m.monsta(j) += latcom.ctfb(k);
        m.monsgv(j) = true;
      } else if (txteq(m.monsmk(j), "now")) {
        m.monsta(j) = ptccom.ctptcl;
        m.monsgv(j) = true;
      } else {
        fimsg("warning: unknown marker for online_monitor");
      }
    }
    if (!m.monegv(j)) {
      const int k = marker_boundary(m.monemk(j));
      if (k != 0) {
        m.monend(j) += latcom.ctfb(k);
        m.monegv(j) = true;
      } else {
        fimsg("warning: unknown marker for online_monitor");
      }
    }
    // The whole bunch, monprt 0, passes the particle test. A monitor that fails any condition
    // gives up its slot with a warning, and err stays 0.
    const bool armed = m.monsgv(j) && m.monegv(j) && m.monigv(j) &&
                       (m.montyp(j) != mon_phase || m.monprt(j) <= ptccom.npart);
    m.monact(j) = m.monrun(j) = armed;
    if (armed) {
      m.moncnt(j) = 0;
    } else {
      std::string name = m.monnam(j).substr(0, 20);
      name.resize(20, ' ');
      fimsg("warning: online_monitor=" + name + " is not active");
    }
  }
}

void onlgrn(double ct, int& err) {
  err = 0;
  auto& m = moncom;
  for (int j = 1; j <= maxmon; ++j) {
    // due must come last because it moves the schedule on: asked for a monitor that fails another
    // test, it would use up an output.
    if (!m.monact(j) || m.montyp(j) != mon_green || !(m.monend(j) >= ct) || !due(j, ct)) continue;
    const std::string name = monnum(m.monnam(j), m.moncnt(j));
    if (m.monunt(j) != 0) {
      // The file of the last step is still open.
      m.monact(j) = false;
      err = err != 0 ? err : 1;
      continue;
    }
    int unit = 0, e = 0;
    if (!open_file(j, name, unit, e)) {
      if (err == 0) err = std::abs(e);
      continue;
    }
    m.monunt(j) = unit;
  }
}

void onlexe(int& err) {
  err = 0;
  auto& m = moncom;
  const double t = ptccom.ctptcl;
  for (int j = 1; j <= maxmon; ++j) {
    if (!m.monact(j)) continue;
    if (m.montyp(j) == mon_green) {
      // The c*t after the step goes in as the closing record. Setting the unit back to 0 lets
      // onlgrn open the next numbered file.
      if (m.monunt(j) != 0) {
        append(j, fortio::list(t), err);
        int e = 0;
        ficlos(m.monunt(j), e);
        if (e != 0) {
          m.monact(j) = false;
          err += std::abs(e);
        }
        m.monunt(j) = 0;
      }
      continue;
    }
    // An output falling exactly at the end is still made; the monitor is closed at the first step
    // beyond it.
    if (m.monend(j) < t) {
      int e = 0;
      onlclo(j, e);
      err += e;
      continue;
    }
    if (!due(j, t)) continue;
    switch (m.montyp(j)) {
      case mon_steps: {
        // The break leaves only the switch: open_own has already turned this monitor off and added
        // to err, and the remaining monitors are still served.
        if (!open_own(j, err)) break;
        const auto& c = frccom.frccnt;
        append(j,
               fortio::format("(2(1x,e15.7),1x,i1,5(1x,i6))", t, stpcom.errsum, stpcom.dutflg ? 1 : 0, c[0],
                              c[1], c[2], c[3], c[4]),
               err);
        break;
      }
      case mon_subbunch:
        if (!open_own(j, err)) break;
        append(j, fortio::format("(4(1x,e15.7))", t, frccom.sigma_long, frccom.sigma_rad, frccom.sigma_vert),
               err);
        break;
      default:
        // The records of the bunch, whole on the master.
        step_share_gather();
        // One particle continues in a single file kept open, while the whole bunch goes to a new
        // numbered file each time and monunt stays 0.
        if (m.monprt(j) >= 1) {
          if (!open_own(j, err)) break;
          int e = 0;
          monrec(m.monunt(j), m.monprt(j), m.monprt(j), m.monfmt(j), true, e);
          if (e == 0 && std::fflush(fifile(m.monunt(j))) != 0) e = 1;
          err += std::abs(e);
        } else {
          int e = 0;
          monexe(monnum(m.monnam(j), m.moncnt(j)), m.monfmt(j), e);
          err += std::abs(e);
        }
        break;
    }
  }
}

void onlclo(int j, int& err) {
  err = 0;
  auto& m = moncom;
  const int lo = j == 0 ? 1 : j, hi = j == 0 ? maxmon : j;
  for (int k = lo; k <= hi; ++k) {
    if (k < 1 || k > maxmon || !m.monact(k)) continue;
    // Turned off before the close, so the slot is free even when ficlos fails, and closing it a
    // second time does nothing.
    m.monact(k) = false;
    if (m.monunt(k) != 0) {
      int e = 0;
      ficlos(m.monunt(k), e);
      err += std::abs(e);
    }
  }
}

}  // namespace kalindor
