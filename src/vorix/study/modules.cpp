// Element groups (&MODULES): apertures, cavities, solenoids and quadrupoles
// moved, tilted and scaled together as if mounted on one girder.
//
// Every member starts from its unperturbed values in zero_mod.  The first
// stage, before the element readers, sets the members' offsets, positions,
// angles and field factors; quadrupoles, whose position is a deck value, are
// also swung about the pivot there.  The other members know their centre only
// from their tables, so the second stage, after the readers, swings them: a
// member at distance d from the pivot moves sideways by d sin(angle) and
// towards the pivot to d cos(XROT) cos(YROT) (a rigid rotation for small
// angles).
#include "vorix/core/constants.h"
#include "vorix/study/modules.h"

#include <cmath>
#include <string>
#include <string_view>

#include "fortio/list_input.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/field_search.h"
#include "vorix/core/input.h"
#include "vorix/core/mod_para.h"
#include "vorix/core/names.h"
#include "vorix/core/numutil.h"
#include "vorix/core/quad.h"
#include "vorix/core/sol.h"
#include "vorix/core/stop.h"
#include "vorix/core/zero_mod.h"
#include "vorix/parallel/screen.h"

namespace vorix {
namespace {

enum class Member { unknown, aperture, cavity, solenoid, quadrupole };

struct Entry {
  Member kind = Member::unknown;
  int number = 1;
};


bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

[[noreturn]] void bad_entry(const std::string& text) {
  say("(/,10X,'Error in Module definition: ',A,/,10X,'Program stops')", trimmed(text));
  exit_prog();
}

[[noreturn]] void not_found(Member kind, int number) {
  const char* what = kind == Member::aperture ? "Aperture" : kind == Member::cavity ? "Cavity"
                     : kind == Member::solenoid                                    ? "Solenoid"
                                                                                   : "Quadrupole";
  say("(/,10X,'Error in Module definition: ',A,' No.: ',I4,' not found',/,10X,'Program stops')", what, number);
  exit_prog();
}

// Type word before the first "(" (compared whole, in upper case, so that it
// must begin in the first column) and the number between the first "(" and
// the first ")".  An entry without both, or whose number cannot be read,
// stops the run; so does a number outside its element table.
Entry read_entry(const std::string& text) {
  const auto open = text.find('(');
  const auto close = text.find(')');
  if (open == std::string::npos || close == std::string::npos || close < open) bad_entry(text);
  Entry e;
  try {
    fortio::ListReader r(text.substr(open + 1, close - open - 1));
    if (!r.read(e.number)) bad_entry(text);
  } catch (const fortio::ReadError&) {
    bad_entry(text);
  }
  const std::string word = trimmed(upp(text.substr(0, open)));
  if (word == "APERTURE") e.kind = Member::aperture;
  if (word == "CAVITY") e.kind = Member::cavity;
  if (word == "SOLENOID") e.kind = Member::solenoid;
  if (word == "QUADRUPOLE") e.kind = Member::quadrupole;
  const int limit = e.kind == Member::solenoid ? 70 : 500;
  if (e.kind != Member::unknown && (e.number < 1 || e.number > limit)) not_found(e.kind, e.number);
  return e;
}

// Calls f(group, entry, text) for the entries of the groups: the groups end
// at the first whose first entry is blank, the entries of a group at its
// first blank entry.
template <class F>
void each_entry(F f) {
  for (int i = 1; i <= 50 && !blank(mod_para.module(i, 1)); ++i)
    for (int j = 1; j <= 50 && !blank(mod_para.module(i, j)); ++j)
      f(i, read_entry(mod_para.module(i, j)), mod_para.module(i, j));
}

void fill(fortio::Array<double, 1>& a, long n, auto value) {
  a.deallocate();
  a.allocate(fortio::Bounds{1, n});
  for (int j = 1; j <= n; ++j) a(j) = value(j);
}

}  // namespace

void ini_mod() {
  ZeroMod& z = zero_mod;
  const CAperture& a = c_aperture;
  const Cavity& c = cavity;
  const Quad& q = quad;
  const Sol& s = sol;
  fill(z.a_xrot0, 500, [&](int j) { return a.a_xrot(j); });
  fill(z.a_yrot0, 500, [&](int j) { return a.a_yrot(j); });
  fill(z.a_zrot0, 500, [&](int j) { return a.a_zrot(j); });
  fill(z.a_xoff0, 500, [&](int j) { return a.a_xoff(j); });
  fill(z.a_yoff0, 500, [&](int j) { return a.a_yoff(j); });
  fill(z.a_pos0, 500, [&](int j) { return a.a_pos(j); });
  fill(z.c_xrot0, 500, [&](int j) { return c.c_xrot(j); });
  fill(z.c_yrot0, 500, [&](int j) { return c.c_yrot(j); });
  fill(z.c_zrot0, 500, [&](int j) { return c.c_zrot(j); });
  fill(z.c_xoff0, 500, [&](int j) { return c.c_xoff(j); });
  fill(z.c_yoff0, 500, [&](int j) { return c.c_yoff(j); });
  fill(z.c_pos0, 500, [&](int j) { return c.c_pos(j); });
  fill(z.q_xrot0, 500, [&](int j) { return q.q_xrot(j); });
  fill(z.q_yrot0, 500, [&](int j) { return q.q_yrot(j); });
  fill(z.q_zrot0, 500, [&](int j) { return q.q_zrot(j); });
  fill(z.q_xoff0, 500, [&](int j) { return q.q_xoff(j); });
  fill(z.q_yoff0, 500, [&](int j) { return q.q_yoff(j); });
  fill(z.q_pos0, 500, [&](int j) { return q.q_pos(j); });
  fill(z.q_grad0, 500, [&](int j) { return q.q_grad(j); });
  fill(z.q_k0, 500, [&](int j) { return q.q_k(j); });
  fill(z.s_xrot0, 70, [&](int j) { return s.s_xrot(j); });
  fill(z.s_yrot0, 70, [&](int j) { return s.s_yrot(j); });
  fill(z.s_xoff0, 70, [&](int j) { return s.s_xoff(j); });
  fill(z.s_yoff0, 70, [&](int j) { return s.s_yoff(j); });
  fill(z.s_pos0, 70, [&](int j) { return s.s_pos(j); });
  fill(z.maxb0, 70, [&](int j) { return s.maxb(j); });
  z.allocated = true;
  // An entry of no known type is skipped by both stages; it is reported
  // once, here, at the deck read.
  each_entry([](int i, const Entry& e, const std::string& text) {
    if (e.kind != Member::unknown) return;
    say("(/,5X,'WARNING: Module ',I0,': unknown element type in entry ',A,' (skipped)')", i, trimmed(text));
    input.n_warn += 1;
  });
}

void set_mod_ante() {
  const ModPara& m = mod_para;
  const ZeroMod& z = zero_mod;
  each_entry([&](int i, const Entry& e, const std::string&) {
    const int j = e.number;
    const double xrot = m.mod_xrot(i), yrot = m.mod_yrot(i), zrot = m.mod_zrot(i);
    const double xoff = m.mod_xoff(i), yoff = m.mod_yoff(i), zoff = m.mod_zoff(i);
    switch (e.kind) {
      case Member::aperture: {
        CAperture& a = c_aperture;
        a.a_xrot(j) = z.a_xrot0(j) + xrot;
        a.a_yrot(j) = z.a_yrot0(j) + yrot;
        a.a_zrot(j) = z.a_zrot0(j) + zrot;
        a.a_xoff(j) = z.a_xoff0(j) + xoff;
        a.a_yoff(j) = z.a_yoff0(j) + yoff;
        a.a_pos(j) = z.a_pos0(j) + zoff;
        break;
      }
      case Member::cavity: {
        Cavity& c = cavity;
        c.amp_factor(j) = m.mod_efield(i);
        c.phi_offset(j) = m.mod_phase(i) * pi / 180;
        c.c_xrot(j) = z.c_xrot0(j) + xrot;
        c.c_yrot(j) = z.c_yrot0(j) + yrot;
        c.c_zrot(j) = z.c_zrot0(j) + zrot;
        c.c_xoff(j) = z.c_xoff0(j) + xoff;
        c.c_yoff(j) = z.c_yoff0(j) + yoff;
        c.c_pos(j) = z.c_pos0(j) + zoff;
        // The second stage swings the cavity's field anew (groups with a
        // rotation) or leaves it in place.
        c.z_shift(j) = 0;
        break;
      }
      case Member::solenoid: {
        // A solenoid is round: the group's roll does not act on it.
        Sol& s = sol;
        s.s_xrot(j) = z.s_xrot0(j) + xrot;
        s.s_yrot(j) = z.s_yrot0(j) + yrot;
        s.s_xoff(j) = z.s_xoff0(j) + xoff;
        s.s_yoff(j) = z.s_yoff0(j) + yoff;
        s.s_pos(j) = z.s_pos0(j) + zoff;
        s.maxb(j) = m.mod_bfield(i) * z.maxb0(j);
        break;
      }
      case Member::quadrupole: {
        Quad& q = quad;
        q.q_xrot(j) = z.q_xrot0(j) + xrot;
        q.q_yrot(j) = z.q_yrot0(j) + yrot;
        q.q_zrot(j) = z.q_zrot0(j) + zrot;
        q.q_grad(j) = z.q_grad0(j) * m.mod_bfield(i);
        q.q_k(j) = z.q_k0(j) * m.mod_bfield(i);
        const double zq = z.q_pos0(j) + zoff;
        const double d = zq - m.mod_zpos(i);
        if (xrot == 0 && yrot == 0) {
          q.q_xoff(j) = z.q_xoff0(j) + xoff;
          q.q_yoff(j) = z.q_yoff0(j) + yoff;
          q.q_pos(j) = zq;
        } else {
          q.q_xoff(j) = z.q_xoff0(j) + xoff + std::sin(xrot) * d;
          q.q_yoff(j) = z.q_yoff0(j) + yoff + std::sin(yrot) * d;
          q.q_pos(j) = m.mod_zpos(i) + d * std::cos(xrot) * std::cos(yrot);
        }
        break;
      }
      case Member::unknown:
        break;
    }
  });
}

void set_mod_post() {
  const ModPara& m = mod_para;
  each_entry([&](int i, const Entry& e, const std::string&) {
    const double xrot = m.mod_xrot(i), yrot = m.mod_yrot(i), pivot = m.mod_zpos(i);
    if (xrot == 0 && yrot == 0) return;
    const int j = e.number;
    const double sx = std::sin(xrot), sy = std::sin(yrot), cc = std::cos(yrot) * std::cos(xrot);
    // Sideways move of a member whose centre lies d from the pivot; returns
    // how far it comes towards the pivot.
    auto swing = [&](double& xoff, double& yoff, double d) {
      xoff += sx * d;
      yoff += sy * d;
      return d - cc * d;
    };
    switch (e.kind) {
      case Member::aperture: {
        CAperture& a = c_aperture;
        if (j > a.n_ap) not_found(e.kind, j);
        const double s = swing(a.a_xoff(j), a.a_yoff(j), (a.ap_z1(j) + a.ap_z2(j)) / 2 - pivot);
        a.ap_z1(j) -= s;
        a.ap_z2(j) -= s;
        for (int p = 1; p <= a.ap_n_rows(j); ++p) a.ap_tab(p, 1, j) -= s;
        break;
      }
      case Member::cavity: {
        Cavity& c = cavity;
        if (j > c.n_cav) not_found(e.kind, j);
        const double zc = (c.field_table(1, 1, j) + c.field_table(c.n_points(j), 1, j)) / 2;
        // The table stays; the field routine evaluates it at z - z_shift.
        c.z_shift(j) = -swing(c.c_xoff(j), c.c_yoff(j), zc - pivot);
        break;
      }
      case Member::solenoid: {
        Sol& so = sol;
        if (j > so.n_sol) not_found(e.kind, j);
        const int n = so.s_npts(j);
        const double s = swing(so.s_xoff(j), so.s_yoff(j), (so.s_bfield(1, 1, j) + so.s_bfield(n, 1, j)) / 2 - pivot);
        for (int p = 1; p <= n; ++p) so.s_bfield(p, 1, j) -= s;
        field_search.sol_index.stale = true;
        break;
      }
      case Member::quadrupole:  // placed by the first stage
      case Member::unknown:
        break;
    }
  });
}

bool module_member_scanned(int kind, int number, std::string_view name, double value) {
  ZeroMod& z = zero_mod;
  if (!z.allocated) return false;
  struct Copy {
    Member kind;
    const char* name;
    fortio::Array<double, 1> ZeroMod::*values;
  };
  static const Copy copies[] = {
      {Member::aperture, "A_XROT", &ZeroMod::a_xrot0},   {Member::aperture, "A_YROT", &ZeroMod::a_yrot0},
      {Member::aperture, "A_ZROT", &ZeroMod::a_zrot0},   {Member::aperture, "A_XOFF", &ZeroMod::a_xoff0},
      {Member::aperture, "A_YOFF", &ZeroMod::a_yoff0},   {Member::aperture, "A_POS", &ZeroMod::a_pos0},
      {Member::cavity, "C_XROT", &ZeroMod::c_xrot0},     {Member::cavity, "C_YROT", &ZeroMod::c_yrot0},
      {Member::cavity, "C_ZROT", &ZeroMod::c_zrot0},     {Member::cavity, "C_XOFF", &ZeroMod::c_xoff0},
      {Member::cavity, "C_YOFF", &ZeroMod::c_yoff0},     {Member::cavity, "C_POS", &ZeroMod::c_pos0},
      {Member::quadrupole, "Q_XROT", &ZeroMod::q_xrot0}, {Member::quadrupole, "Q_YROT", &ZeroMod::q_yrot0},
      {Member::quadrupole, "Q_ZROT", &ZeroMod::q_zrot0}, {Member::quadrupole, "Q_XOFF", &ZeroMod::q_xoff0},
      {Member::quadrupole, "Q_YOFF", &ZeroMod::q_yoff0}, {Member::quadrupole, "Q_POS", &ZeroMod::q_pos0},
      {Member::quadrupole, "Q_GRAD", &ZeroMod::q_grad0}, {Member::quadrupole, "Q_K", &ZeroMod::q_k0},
      {Member::solenoid, "S_XROT", &ZeroMod::s_xrot0},   {Member::solenoid, "S_YROT", &ZeroMod::s_yrot0},
      {Member::solenoid, "S_XOFF", &ZeroMod::s_xoff0},   {Member::solenoid, "S_YOFF", &ZeroMod::s_yoff0},
      {Member::solenoid, "S_POS", &ZeroMod::s_pos0},     {Member::solenoid, "MAXB", &ZeroMod::maxb0},
  };
  const Member which = kind == 1   ? Member::cavity
                       : kind == 2 ? Member::solenoid
                       : kind == 3 ? Member::quadrupole
                       : kind == 4 ? Member::aperture
                                   : Member::unknown;
  const Copy* copy = nullptr;
  for (const Copy& c : copies)
    if (c.kind == which && name == c.name) copy = &c;
  if (copy == nullptr) return false;
  bool member = false;
  each_entry([&](int, const Entry& e, const std::string&) { member = member || (e.kind == which && e.number == number); });
  if (member) (z.*(copy->values))(number) = value;
  return member;
}

}  // namespace vorix
