/*
 * Ties every keyword of the input deck to the program variable it sets, and answers name lookups,
 * writes defaults and supplies the namelist reader's callbacks from that one table. The rows are
 * made by kw, tx and fl, which take type, rank and bounds from the bound variable at compile time
 * and keep only an untyped pointer to it. Element access goes through a flat index counted from 0,
 * which offset computes and count limits. Writing through a row changes the global variable at
 * once, so defaults have to be applied before the values of a deck are read.
 */
#include "vorix/deck/keywords.h"

#include <cassert>
#include <cctype>
#include <type_traits>

#include "fortio/fixed_array.h"
#include "vorix/core/bunch.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/contrl.h"
#include "vorix/core/csr.h"
#include "vorix/core/dipole.h"
#include "vorix/core/emitt.h"
#include "vorix/core/errpara.h"
#include "vorix/core/fnames.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/laser.h"
#include "vorix/core/mg_fields.h"
#include "vorix/core/mod_para.h"
#include "vorix/core/plasmacavity.h"
#include "vorix/core/quad.h"
#include "vorix/core/scanning.h"
#include "vorix/core/sol.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/steer.h"
#include "vorix/core/wakefield.h"
#include "vorix/core/zdump.h"

namespace vorix {
namespace {

// The position in this list is the numeric value of the Group enumerator, since group_name and
// find_group convert between the two by a plain cast. A new group must take the same place in
// both. The names are upper case and without blanks, as same_name expects of its table side.
constexpr std::array<std::string_view, n_groups> k_group_names = {
    "NEWRUN", "OUTPUT", "SCAN", "MODULES", "ERROR", "CHARGE", "CSR", "WAKE",
    "APERTURE", "FEM", "CAVITY", "SOLENOID", "QUADRUPOLE", "DIPOLE", "LASER",
    "STEERING_PARAMETERS"};

// Gives each group its own bit, so that one row can belong to several groups: the enumerator with
// value 3 becomes 8. The unsigned 32-bit mask leaves room for 32 groups.
constexpr std::uint32_t bit(Group g) { return 1u << static_cast<int>(g); }
// The masks carry the groups' deck names so that a table row can say NEWRUN | OUTPUT. They are
// local to this file's unnamed namespace.
constexpr std::uint32_t NEWRUN = bit(Group::newrun);
constexpr std::uint32_t OUTPUT = bit(Group::output);
constexpr std::uint32_t SCAN = bit(Group::scan);
constexpr std::uint32_t MODULES = bit(Group::modules);
constexpr std::uint32_t ERROR = bit(Group::error);
constexpr std::uint32_t CHARGE = bit(Group::charge);
constexpr std::uint32_t CSR = bit(Group::csr);
constexpr std::uint32_t WAKE = bit(Group::wake);
constexpr std::uint32_t APERTURE = bit(Group::aperture);
constexpr std::uint32_t FEM = bit(Group::fem);
constexpr std::uint32_t CAVITY = bit(Group::cavity);
constexpr std::uint32_t SOLENOID = bit(Group::solenoid);
constexpr std::uint32_t QUADRUPOLE = bit(Group::quadrupole);
constexpr std::uint32_t DIPOLE = bit(Group::dipole);
constexpr std::uint32_t LASER = bit(Group::laser);
// Shorter than the name in the deck, which does no harm: lookups use the text in k_group_names and
// never the name of the mask.
constexpr std::uint32_t STEERING = bit(Group::steering_parameters);
// "LOOP" is declared by every group except &OUTPUT, &FEM and &STEERING_PARAMETERS.
constexpr std::uint32_t LOOP_GROUPS = NEWRUN | SCAN | MODULES | ERROR | CHARGE | CSR | WAKE |
                                      APERTURE | CAVITY | SOLENOID | QUADRUPOLE | DIPOLE | LASER;

// Element type, rank and bounds of a bound member, taken from its C++ type so
// that the table cannot disagree with the block.
template <class M>
struct Shape {
  using elem = M;
  // Rank 0 marks a single value. Loops over the dimensions then do not run at all, so count gives
  // 1 and the zero-filled bounds are not looked at.
  static constexpr int rank = 0;
  static std::array<KeyBounds, 2> bounds() { return {}; }
  // The address loses its type here. The KeyType stored beside it in the row is what lets the
  // accessors cast it back, so the two must come from the same member.
  static void* base(M& m) { return &m; }
};
// Chosen for array members. The element type, not the array type, decides the keyword's type, so
// an array of double is a real keyword just as a single double is.
template <class T, long... B>
struct Shape<fortio::FixedArray<T, B...>> {
  using A = fortio::FixedArray<T, B...>;
  using elem = T;
  static constexpr int rank = A::rank;
  // The row stores two pairs of bounds, and only one- and two-index forms of in_bounds and offset
  // exist. A member with three dimensions is stopped at compile time instead of writing past the
  // end of b below.
  static_assert(rank <= 2, "keywords have at most two dimensions");
  static std::array<KeyBounds, 2> bounds() {
    std::array<KeyBounds, 2> b{};
    // The array type numbers its dimensions from 1 and the row from 0, so dimension 1 goes into
    // b[0]. For a one-dimensional array b[1] stays zero.
    for (int d = 1; d <= rank; ++d) b[d - 1] = {A::lbound(d), A::ubound(d)};
    return b;
  }
  // Points at the first element, the one at the lower bounds, and not at an element with index 0.
  // The offsets are counted from here, with the elements taken to lie one after the other and the
  // first index running fastest.
  static void* base(A& a) { return a.data(); }
};

// Maps the C++ type to the keyword type by exact match. A float or long member is not converted
// but refused, because the accessors cast the stored address to exactly int, double, bool, complex
// or string.
template <class T>
constexpr KeyType kind_of() {
  if constexpr (std::is_same_v<T, int>) return KeyType::integer;
  else if constexpr (std::is_same_v<T, double>) return KeyType::real;
  else if constexpr (std::is_same_v<T, bool>) return KeyType::logical;
  else if constexpr (std::is_same_v<T, std::complex<double>>) return KeyType::complex;
  else {
    // The condition depends on T, so it is tested only when a type reaches this last branch. Any
    // type other than a string then fails to compile.
    static_assert(std::is_same_v<T, std::string>, "unsupported keyword type");
    return KeyType::text;
  }
}

// A type of its own, so that a missing default is told apart from every real value, 0 and the
// empty text included, and make can decide on it at compile time.
struct NoDefault {};
constexpr NoDefault keep{};  // the defaults leave the keyword alone

// Common constructor behind kw, tx and fl. The member is taken by reference and only its address
// is kept, so it has to outlive the table; the rows below bind members of the global blocks.
template <class M, class D>
DeckKeyword make(const char* name, std::uint32_t groups, int length, M& member, const D& def) {
  using S = Shape<M>;
  using T = typename S::elem;
  // For a row declared with keep this stays as KeyDefault initialises itself, and the branch below
  // is not even compiled.
  KeyDefault d;
  if constexpr (!std::is_same_v<D, NoDefault>) {
    // Catches a text given to a number and the reverse. It accepts conversions between numbers, so
    // a default of 2.5 on an integer member would pass and be cut to 2.
    static_assert(std::is_convertible_v<D, T>, "default does not fit the member type");
    // The conversion fixes which alternative the default holds. A literal 0 on a double member is
    // stored as a double and a character literal as a string; otherwise apply_default would call
    // the accessor of another type and trip its assertion.
    d = T(def);
  }
  // The values are positional and must follow the order of the members in DeckKeyword. The size is
  // that of one element, also for arrays.
  return DeckKeyword{name, groups, kind_of<T>(), length, S::rank, S::bounds(), d, S::base(member),
                 sizeof(T)};
}

// A number or logical keyword.
template <class M, class D>
DeckKeyword kw(const char* name, std::uint32_t groups, M& member, const D& def) {
  // Texts are refused because this helper passes length 0, and set_text would then cut every value
  // down to nothing.
  static_assert(kind_of<typename Shape<M>::elem>() != KeyType::text, "texts are declared with tx");
  return make(name, groups, 0, member, def);
}
// A text keyword of `length` characters.
template <class M, class D>
DeckKeyword tx(const char* name, std::uint32_t groups, int length, M& member, const D& def) {
  // The counterpart of the check in kw: for a number the length would have no meaning, since only
  // the text routines use it.
  static_assert(kind_of<typename Shape<M>::elem>() == KeyType::text, "not a text member");
  return make(name, groups, length, member, def);
}
// A text keyword of `length` characters that names a file.  A longer value
// stops the read, since the name cut to the length could be another file;
// other texts (the title, the type and option words) are cut as before.
template <class M, class D>
DeckKeyword fl(const char* name, std::uint32_t groups, int length, M& member, const D& def) {
  // Builds an ordinary text row and then marks it. The mark has its effect in namelist_keys, which
  // hands the length to the reader for marked rows only.
  DeckKeyword k = tx(name, groups, length, member, def);
  k.names_file = true;
  return k;
}

// Complex zero, used as the default of D1 to D4 in the dipole group.
const std::complex<double> c00{0.0, 0.0};

// Each row gives the name, the groups, the length for texts, the bound member and the default. The
// order matters, since group_keywords lists a group's keywords in the order of these rows. A row
// with several groups writes to one and the same member from each of them, and its default is
// shared too. One default serves a whole array, as apply_default copies it into every element.
// Names must be upper case, or same_name will never match them.
std::vector<DeckKeyword> build_table() {
  return {
      // ---------------------------------------------------------------- &NEWRUN, &OUTPUT
      kw("VERSION", NEWRUN, input.version, 1),
      tx("HEAD", NEWRUN, 150, fnames.head, ""),
      kw("RUN", NEWRUN, input.run, 1),
      kw("LOOP", LOOP_GROUPS, contrl.loop, keep),
      kw("NLOOP", NEWRUN, deck_local.nloop, keep),
      fl("DISTRIBUTION", NEWRUN, 150, fnames.distribution, keep),
      kw("N_RED", NEWRUN, input.n_red, 1),
      kw("XOFF", NEWRUN, input.xoff, 0.0),
      kw("XP", NEWRUN, input.xp, 0.0),
      kw("YOFF", NEWRUN, input.yoff, 0.0),
      kw("YP", NEWRUN, input.yp, 0.0),
      kw("ZOFF", NEWRUN, input.zoff, 0.0),
      kw("TOFF", NEWRUN, input.toff, 0.0),
      kw("XRMS", NEWRUN, input.xrms, -1.0),
      kw("YRMS", NEWRUN, input.yrms, -1.0),
      kw("XYRMS", NEWRUN, input.xyrms, -1.0),
      kw("ZRMS", NEWRUN, input.zrms, -1.0),
      kw("TRMS", NEWRUN, input.trms, -1.0),
      kw("TAU", NEWRUN, input.tau, 0.0),
      kw("ION_MASS", NEWRUN, input.ion_mass, 0.0),
      kw("QBUNCH", NEWRUN, input.qbunch, 0.0),
      kw("Q_SCHOTTKY", NEWRUN, input.q_schottky, 0.0),
      kw("SRT_Q_SCHOTTKY", NEWRUN, input.srt_q_schottky, 0.0),
      kw("COR_PX", NEWRUN, input.cor_px, 0.0),
      kw("COR_PY", NEWRUN, input.cor_py, 0.0),
      kw("TRACK_ALL", NEWRUN, contrl.track_all, true),
      kw("TRACK_ON_AXIS", NEWRUN, contrl.track_on_axis, false),
      kw("AUTO_PHASE", NEWRUN, contrl.auto_phase, true),
      kw("PHASE_SCAN", NEWRUN, contrl.phase_scan, false),
      kw("CHECK_REF_PART", NEWRUN, contrl.check_ref_part, true),
      kw("L_RM_BACK", NEWRUN, contrl.l_rm_back, false),
      kw("LMONITOR", NEWRUN, contrl.lmonitor, false),
      kw("H_MAX", NEWRUN, input.h_max, 0.001),
      kw("H_MIN", NEWRUN, input.h_min, 0.0),
      kw("DEBUNCH", NEWRUN, bunch.debunch, 0.0),
      kw("MAX_STEP", NEWRUN, input.max_step, 100000),
      kw("Z_MIN", NEWRUN, input.z_min, 1.0e15),
      kw("Z_CATHODE", NEWRUN, zdump.z_cathode, 1.0e15),
      kw("LPROMPT", NEWRUN, sys.lprompt, true),
      kw("ZSTART", NEWRUN | OUTPUT, zdump.zstart, 0.0),
      kw("ZSTOP", NEWRUN | OUTPUT, zdump.zstop, 0.3),
      kw("ZEMIT", NEWRUN | OUTPUT, zdump.n_check, 100),
      kw("ZPHASE", NEWRUN | OUTPUT, zdump.zphase, 1),
      kw("SCREEN", NEWRUN | OUTPUT, zdump.screen, -1.0e15),
      kw("SCR_XROT", OUTPUT, zdump.scr_xrot, 0.0),
      kw("SCR_YROT", OUTPUT, zdump.scr_yrot, 0.0),
      kw("STEP_WIDTH", NEWRUN | OUTPUT, input.step_width, keep),
      kw("STEP_MAX", NEWRUN | OUTPUT, input.step_max, keep),
      kw("HIGH_RES", NEWRUN | OUTPUT, contrl.high_res, false),
      kw("BINARY", NEWRUN | OUTPUT, contrl.binary, false),
      kw("LMAGNETIZED", NEWRUN | OUTPUT, contrl.lmagnetized, false),
      kw("LPROJECT_EMIT", NEWRUN | OUTPUT, contrl.lproject_emit, false),
      kw("LOCAL_EMIT", NEWRUN | OUTPUT, contrl.local_emit, false),
      kw("LSUB_ROT", NEWRUN | OUTPUT, contrl.lsub_rot, false),
      kw("LSUB_COR", NEWRUN | OUTPUT, contrl.lsub_cor, false),
      kw("LSUB_COUP", NEWRUN | OUTPUT, contrl.lsub_coup, false),
      kw("ROT_ANG", OUTPUT, emitt.rot_ang, 0.0),
      kw("LSUB_LARMOR", OUTPUT, contrl.lsub_larmor, keep),
      kw("CROSS_START", OUTPUT, input.cross_start, 0.0),
      kw("CROSS_END", OUTPUT, input.cross_end, 0.0),
      kw("REFS", NEWRUN | OUTPUT, contrl.refs, false),
      kw("EMITS", NEWRUN | OUTPUT, contrl.emits, false),
      kw("C_EMITS", NEWRUN | OUTPUT, contrl.c_emits, false),
      kw("C99_EMITS", NEWRUN | OUTPUT, contrl.c99_emits, false),
      kw("TR_EMITS", NEWRUN | OUTPUT, contrl.tr_emits, false),
      kw("SUB_EMITS", NEWRUN | OUTPUT, contrl.sub_emits, false),
      kw("SIGMAS", NEWRUN | OUTPUT, contrl.sigmas, keep),
      kw("PHASES", NEWRUN | OUTPUT, contrl.phases, false),
      kw("T_PHASES", NEWRUN | OUTPUT, contrl.t_phases, false),
      kw("LDISCARD", OUTPUT, contrl.ldiscard, false),
      kw("TRACKS", NEWRUN | OUTPUT, contrl.tracks, false),
      kw("TCHECKS", NEWRUN | OUTPUT, contrl.tchecks, false),
      kw("CATHODES", NEWRUN | OUTPUT, contrl.cathodes, false),
      kw("LANDFS", NEWRUN | OUTPUT, contrl.landfs, false),
      kw("LARMORS", NEWRUN | OUTPUT, contrl.larmors, false),
      kw("DENSITYS", NEWRUN | OUTPUT, contrl.densitys, false),
      kw("S_RAD", NEWRUN | OUTPUT, input.s_rad, 1000.0),
      kw("ALL_PROBE", OUTPUT, contrl.all_probe, false),
      kw("PHIS", OUTPUT, contrl.phis, false),
      kw("REVERSE_OUTPUT", OUTPUT, contrl.reverse_output, false),

      // ---------------------------------------------------------------- &MODULES
      kw("LMODULE", MODULES, contrl.lmodule, keep),
      tx("MODULE", MODULES, 40, mod_para.module, ""),
      kw("MOD_ZPOS", MODULES, mod_para.mod_zpos, 0.0),
      kw("MOD_XOFF", MODULES, mod_para.mod_xoff, 0.0),
      kw("MOD_YOFF", MODULES, mod_para.mod_yoff, 0.0),
      kw("MOD_ZOFF", MODULES, mod_para.mod_zoff, 0.0),
      kw("MOD_XROT", MODULES, mod_para.mod_xrot, 0.0),
      kw("MOD_YROT", MODULES, mod_para.mod_yrot, 0.0),
      kw("MOD_ZROT", MODULES, mod_para.mod_zrot, 0.0),
      kw("MOD_EFIELD", MODULES, mod_para.mod_efield, 1.0),
      kw("MOD_PHASE", MODULES, mod_para.mod_phase, 0.0),
      kw("MOD_BFIELD", MODULES, mod_para.mod_bfield, 1.0),

      // ---------------------------------------------------------------- &SCAN and &ERROR
      // The two groups share "LEXTEND" and "FOM"; their rows interleave so
      // that both declaration orders hold.
      kw("LSCAN", SCAN, contrl.lscan, false),
      kw("LERROR", ERROR, contrl.lerror, false),
      kw("ERRORS", ERROR, contrl.errors, false),
      kw("LOG_ERROR", ERROR, contrl.log_error, false),
      kw("LEXTEND", SCAN | ERROR, contrl.lextend, false),
      kw("SUPPRESS_OUTPUT", ERROR, contrl.suppress_output, true),
      tx("SCAN_PARA", SCAN, 40, scanning.scan_para, ""),
      kw("S_MIN", SCAN, scanning.s_min, keep),
      kw("S_MAX", SCAN, scanning.s_max, keep),
      kw("S_NUMB", SCAN, scanning.s_numb, keep),
      kw("O_MIN", SCAN, scanning.o_min, false),
      kw("O_MAX", SCAN, scanning.o_max, false),
      kw("O_MATCH", SCAN, scanning.o_match, false),
      kw("O_DEPTH", SCAN, scanning.o_depth, keep),
      kw("MATCH_VALUE", SCAN, scanning.match_value, keep),
      kw("L_MIN", SCAN, scanning.l_min, false),
      kw("L_MAX", SCAN, scanning.l_max, false),
      kw("S_ZMIN", SCAN, scanning.s_zmin, keep),
      kw("S_ZMAX", SCAN, scanning.s_zmax, keep),
      kw("S_DZ", SCAN, scanning.s_dz, keep),
      tx("FOM", SCAN | ERROR, 40, scanning.fom, "?"),
      kw("ERR_CUTOFF", ERROR, errpara.err_cutoff, 3.0),
      kw("ERR_QBUNCH", ERROR, errpara.err_qbunch, keep),
      kw("ERR_XOFF", ERROR, errpara.err_xoff, keep),
      kw("ERR_YOFF", ERROR, errpara.err_yoff, keep),
      kw("ERR_TOFF", ERROR, errpara.err_toff, keep),
      kw("ERR_XRMS", ERROR, errpara.err_xrms, keep),
      kw("ERR_YRMS", ERROR, errpara.err_yrms, keep),
      kw("ERR_XYRMS", ERROR, errpara.err_xyrms, keep),
      kw("ERR_ZRMS", ERROR, errpara.err_zrms, keep),
      kw("ERR_TRMS", ERROR, errpara.err_trms, keep),
      kw("ERR_A_XOFF", ERROR, errpara.err_a_xoff, 0.0),
      kw("ERR_A_YOFF", ERROR, errpara.err_a_yoff, 0.0),
      kw("ERR_A_XROT", ERROR, errpara.err_a_xrot, 0.0),
      kw("ERR_A_YROT", ERROR, errpara.err_a_yrot, 0.0),
      kw("ERR_A_ZROT", ERROR, errpara.err_a_zrot, 0.0),
      kw("ERR_C_XOFF", ERROR, errpara.err_c_xoff, 0.0),
      kw("ERR_C_YOFF", ERROR, errpara.err_c_yoff, 0.0),
      kw("ERR_C_XROT", ERROR, errpara.err_c_xrot, 0.0),
      kw("ERR_C_YROT", ERROR, errpara.err_c_yrot, 0.0),
      kw("ERR_C_ZROT", ERROR, errpara.err_c_zrot, 0.0),
      kw("ERR_PHI", ERROR, errpara.err_phi, 0.0),
      kw("ERR_MAXE", ERROR, errpara.err_maxe, 0.0),
      kw("ERR_S_XOFF", ERROR, errpara.err_s_xoff, 0.0),
      kw("ERR_S_YOFF", ERROR, errpara.err_s_yoff, 0.0),
      kw("ERR_S_XROT", ERROR, errpara.err_s_xrot, 0.0),
      kw("ERR_S_YROT", ERROR, errpara.err_s_yrot, 0.0),
      kw("ERR_MAXB", ERROR, errpara.err_maxb, 0.0),
      kw("ERR_Q_XOFF", ERROR, errpara.err_q_xoff, 0.0),
      kw("ERR_Q_YOFF", ERROR, errpara.err_q_yoff, 0.0),
      kw("ERR_Q_XROT", ERROR, errpara.err_q_xrot, 0.0),
      kw("ERR_Q_YROT", ERROR, errpara.err_q_yrot, 0.0),
      kw("ERR_Q_ZROT", ERROR, errpara.err_q_zrot, 0.0),
      kw("ERR_Q_GRAD", ERROR, errpara.err_q_grad, 0.0),
      kw("ERR_Q_K", ERROR, errpara.err_q_k, 0.0),
      kw("ERR_D_XOFF", ERROR, errpara.err_d_xoff, 0.0),
      kw("ERR_D_YOFF", ERROR, errpara.err_d_yoff, 0.0),
      kw("ERR_D_ZOFF", ERROR, errpara.err_d_zoff, 0.0),
      kw("ERR_D_XROT", ERROR, errpara.err_d_xrot, 0.0),
      kw("ERR_D_YROT", ERROR, errpara.err_d_yrot, 0.0),
      kw("ERR_D_ZROT", ERROR, errpara.err_d_zrot, 0.0),
      kw("ERR_D_STRENGTH", ERROR, errpara.err_d_strength, keep),
      kw("ERR_D_RADIUS", ERROR, errpara.err_d_radius, keep),
      kw("ERR_MOD_XOFF", ERROR, errpara.err_mod_xoff, 0.0),
      kw("ERR_MOD_YOFF", ERROR, errpara.err_mod_yoff, 0.0),
      kw("ERR_MOD_XROT", ERROR, errpara.err_mod_xrot, 0.0),
      kw("ERR_MOD_YROT", ERROR, errpara.err_mod_yrot, 0.0),
      kw("ERR_MOD_ZROT", ERROR, errpara.err_mod_zrot, 0.0),
      kw("ERR_MOD_EFIELD", ERROR, errpara.err_mod_efield, 0.0),
      kw("ERR_MOD_PHASE", ERROR, errpara.err_mod_phase, 0.0),
      kw("ERR_MOD_BFIELD", ERROR, errpara.err_mod_bfield, 0.0),

      // ---------------------------------------------------------------- &CHARGE
      kw("LSPCH", CHARGE, contrl.lspch, false),
      kw("LSPCH3D", CHARGE, contrl.lspch3d, false),
      kw("LSPCH3DMG", CHARGE, contrl.lspch3dmg, false),
      kw("L2D_3D", CHARGE, contrl.l2d_3d, false),
      kw("L2D_3DMG", CHARGE, contrl.l2d_3dmg, false),
      kw("MELANGE", CHARGE, contrl.melange, 0),
      kw("LMIRROR", CHARGE, contrl.lmirror, true),
      kw("LINERT", CHARGE, contrl.linert, false),
      kw("L_CURVED_CATHODE", CHARGE, contrl.l_curved_cathode, false),
      fl("CATHODE_CONTOUR", CHARGE, 150, grid.cathode_contour, ""),
      kw("R_ZERO", CHARGE, grid.r_zero, 0.0),
      kw("Z_TRANS", CHARGE, grid.z_trans, keep),
      kw("MIN_GRID_TRANS", CHARGE, grid.min_grid_trans, 0.0),
      kw("NRAD", CHARGE, grid.nrad, 10),
      kw("CELL_VAR", CHARGE, grid.cell_var, 2.0),
      kw("NLONG_IN", CHARGE, grid.nlong_in, 10),
      kw("NX0", CHARGE, spch3d.nx0, 2),
      kw("NY0", CHARGE, spch3d.ny0, 2),
      kw("NZ0", CHARGE, spch3d.nz0, 2),
      kw("NXF", CHARGE, spch3d.nxf, 8),
      kw("NYF", CHARGE, spch3d.nyf, 8),
      kw("NZF", CHARGE, spch3d.nzf, 8),
      kw("N_MIN", CHARGE, grid.n_min, 30.0),
      kw("MIN_GRID", CHARGE, grid.min_grid, 0.0),
      kw("MAX_SCALE", CHARGE, grid.max_scale, 0.05),
      kw("MAX_COUNT", CHARGE, grid.max_count, 40),
      kw("EXP_CONTROL", CHARGE, grid.exp_control, 0.1),
      kw("L_QSCALE", CHARGE, grid.l_qscale, true),
      kw("MERGE_1", CHARGE, merge_plot.merge_1, 0),
      kw("MERGE_2", CHARGE, merge_plot.merge_2, 0),
      kw("MERGE_3", CHARGE, merge_plot.merge_3, 0),
      kw("MERGE_4", CHARGE, merge_plot.merge_4, 0),
      kw("MERGE_5", CHARGE, merge_plot.merge_5, 0),
      kw("MERGE_6", CHARGE, merge_plot.merge_6, 0),
      kw("MERGE_7", CHARGE, merge_plot.merge_7, 0),
      kw("MERGE_8", CHARGE, merge_plot.merge_8, 0),
      kw("MERGE_9", CHARGE, merge_plot.merge_9, 0),
      kw("MERGE_10", CHARGE, merge_plot.merge_10, 0),
      kw("SMOOTH_X", CHARGE, spch3d.smooth_x, 0),
      kw("SMOOTH_Y", CHARGE, spch3d.smooth_y, 0),
      kw("SMOOTH_Z", CHARGE, spch3d.smooth_z, 0),
      tx("SOLVER", CHARGE, 8, mg_fields.solver, "MG"),
      tx("XLOW_MG", CHARGE, 10, mg_fields.xlow_mg, "Open"),
      tx("XUPP_MG", CHARGE, 10, mg_fields.xupp_mg, "Open"),
      tx("YLOW_MG", CHARGE, 10, mg_fields.ylow_mg, "Open"),
      tx("YUPP_MG", CHARGE, 10, mg_fields.yupp_mg, "Open"),
      tx("ZLOW_MG", CHARGE, 10, mg_fields.zlow_mg, "Open"),
      tx("ZUPP_MG", CHARGE, 10, mg_fields.zupp_mg, "Open"),
      kw("MG_ERROR", CHARGE, mg_fields.mg_error, 0.01),
      kw("LANA", CHARGE, contrl.lana, false),
      kw("LGAUSS", CHARGE, contrl.lgauss, false),

      // ---------------------------------------------------------------- &CSR, &WAKE
      kw("LCSR", CSR, csr.lcsr, false),
      kw("LWAKE", CSR | WAKE, contrl.lwake, false),
      kw("LCSROUT", CSR, csr.lcsrout, false),
      kw("CSRSIGMA", CSR, csr.csrsigma, 1.0),
      kw("CSRFILTERTYPE", CSR, csr.csrfiltertype, 1),
      kw("CSRFILTERN", CSR, csr.csrfiltern, 100),
      kw("ZRANGE", CSR, csr.zrange, 0.0),
      kw("SPCH_ON", CSR, csr.spch_on, false),
      kw("CSRFILTERMEANN", CSR, csr.csrfiltermeann, keep),
      kw("CSRPASSN", CSR, csr.csrpassn, 1),
      kw("POSSMOOTHN", CSR, csr.possmoothn, 10),
      kw("LCSRPOSSMOOTH", CSR, csr.lcsrpossmooth, false),
      tx("WK_TYPE", CSR | WAKE, 40, wakefield.wk_type, keep),
      fl("WK_FILENAME", CSR | WAKE, 150, wakefield.wk_filename, ""),
      kw("WK_SCALING", CSR | WAKE, wakefield.wk_scaling, 1.0),
      fl("WK_TESTFILE", CSR | WAKE, 150, wakefield.wk_testfile, "undefined"),
      kw("WK_X", CSR | WAKE, wakefield.wk_x, 0.0),
      kw("WK_Y", CSR | WAKE, wakefield.wk_y, 0.0),
      kw("WK_Z", CSR | WAKE, wakefield.wk_z, 1.0),
      kw("WK_EX", CSR | WAKE, wakefield.wk_ex, 0.0),
      kw("WK_EY", CSR | WAKE, wakefield.wk_ey, 0.0),
      kw("WK_EZ", CSR | WAKE, wakefield.wk_ez, 1.0),
      kw("WK_HX", CSR | WAKE, wakefield.wk_hx, 1.0),
      kw("WK_HY", CSR | WAKE, wakefield.wk_hy, 0.0),
      kw("WK_HZ", CSR | WAKE, wakefield.wk_hz, 0.0),
      kw("WK_EQUI_GRID", CSR | WAKE, wakefield.wk_equi_grid, 1.0),
      kw("WK_SCREEN", CSR | WAKE, wakefield.wk_screen, false),
      kw("WK_N_BIN", CSR | WAKE, wakefield.wk_n_bin, 10),
      kw("WK_IP_METHOD", CSR | WAKE, wakefield.wk_ip_method, 2),
      kw("WK_SMOOTH", CSR | WAKE, wakefield.wk_smooth, 0.5),
      kw("WK_SIGMA_MIN", CSR | WAKE, wakefield.wk_sigma_min, 0.0),
      kw("WK_SUB", CSR | WAKE, wakefield.wk_sub, 1),

      // ---------------------------------------------------------------- &APERTURE
      kw("LAPERT", APERTURE, contrl.lapert, false),
      fl("FILE_APERTURE", APERTURE, 150, c_aperture.file_aperture, ""),
      kw("AP_Z1", APERTURE, c_aperture.ap_z1_deck, keep),
      kw("AP_Z2", APERTURE, c_aperture.ap_z2_deck, keep),
      kw("AP_R", APERTURE, c_aperture.ap_r, keep),
      kw("AP_GR", APERTURE, c_aperture.ap_gr, keep),
      kw("A_POS", APERTURE, c_aperture.a_pos, 0.0),
      kw("A_XOFF", APERTURE, c_aperture.a_xoff, 0.0),
      kw("A_YOFF", APERTURE, c_aperture.a_yoff, 0.0),
      kw("A_XROT", APERTURE, c_aperture.a_xrot, 0.0),
      kw("A_YROT", APERTURE, c_aperture.a_yrot, 0.0),
      kw("A_ZROT", APERTURE, c_aperture.a_zrot, 0.0),
      kw("MAX_SECONDARY", APERTURE, c_aperture.max_secondary, 500000),
      kw("LCLEAN_STACK", APERTURE, contrl.lclean_stack, false),
      kw("SE_D0", APERTURE, c_aperture.se_d0, 0.0),
      kw("SE_EPM", APERTURE, c_aperture.se_epm, 10.0),
      kw("SE_FS", APERTURE, c_aperture.se_fs, 0.0),
      kw("SE_TAU", APERTURE, c_aperture.se_tau, 0.0),
      kw("SE_ESC", APERTURE, c_aperture.se_esc, 0.0),
      kw("SE_FF1", APERTURE, c_aperture.se_ff1, 0.0),
      kw("SE_FF2", APERTURE, c_aperture.se_ff2, 0.0),
      kw("THETA_TOT", APERTURE, c_aperture.theta_tot, 0.0),

      // ---------------------------------------------------------------- &FEM
      kw("LFEM", FEM, contrl.lfem, false),

      // ---------------------------------------------------------------- &CAVITY
      kw("LEFIELD", CAVITY, contrl.lefield, false),
      fl("FILE_EFIELD", CAVITY, 150, cavity.file_efield, ""),
      kw("C_NOSCALE", CAVITY, cavity.c_noscale, false),
      kw("C_SMOOTH", CAVITY, cavity.c_smooth, 0),
      kw("C_HIGHER_ORDER", CAVITY, cavity.c_higher_order, false),
      tx("COM_GRID", CAVITY, 8, local_cavity.com_grid, ""),
      kw("NUE", CAVITY, cavity.nue, keep),
      kw("K_WAVE", CAVITY, cavity.k_wave, keep),
      kw("MODE", CAVITY, cavity.mode, keep),
      kw("BX_STAT", CAVITY, cavity.bx_stat, false),
      kw("BY_STAT", CAVITY, cavity.by_stat, false),
      kw("BZ_STAT", CAVITY, cavity.bz_stat, false),
      kw("EX_STAT", CAVITY, cavity.ex_stat, false),
      kw("EY_STAT", CAVITY, cavity.ey_stat, false),
      kw("MAXE", CAVITY, cavity.maxe, keep),
      kw("FLATNESS", CAVITY, cavity.flatness, 0.0),
      kw("PHI", CAVITY, cavity.phi, 0.0),
      kw("C_POS", CAVITY, cavity.c_pos, keep),
      kw("C_NUMB", CAVITY, cavity.c_numb, 1),
      kw("BF_RATIO", CAVITY, cavity.bf_ratio, 0.0),
      tx("T_DEPENDENCE", CAVITY, 8, local_cavity.t_dependence, "constant"),
      kw("T_NULL", CAVITY, cavity.t_null, keep),
      kw("C_TAU", CAVITY, cavity.c_tau, keep),
      kw("E_STORED", CAVITY, cavity.e_stored, 0.0),
      kw("C_XOFF", CAVITY, cavity.c_xoff, 0.0),
      kw("C_YOFF", CAVITY, cavity.c_yoff, 0.0),
      kw("C_XROT", CAVITY, cavity.c_xrot, 0.0),
      kw("C_YROT", CAVITY, cavity.c_yrot, 0.0),
      kw("C_ZROT", CAVITY, cavity.c_zrot, 0.0),
      kw("C_ZKICKMIN", CAVITY, cavity.c_zkickmin, keep),
      kw("C_ZKICKMAX", CAVITY, cavity.c_zkickmax, keep),
      kw("C_XKICK", CAVITY, cavity.c_xkick, 0.0),
      kw("C_YKICK", CAVITY, cavity.c_ykick, 0.0),
      kw("P_N", CAVITY, plasmacavity.p_n, keep),
      kw("P_Z1", CAVITY, cavity.p_z1, keep),
      kw("P_Z2", CAVITY, cavity.p_z2, keep),
      kw("P_R1", CAVITY, cavity.p_r1, keep),
      kw("P_R2", CAVITY, cavity.p_r2, keep),
      kw("P_RC", CAVITY, cavity.p_rc, keep),
      kw("P_I0", CAVITY, cavity.p_i0, keep),
      kw("P_A1", CAVITY, cavity.p_a1, 0.0),
      kw("P_A3", CAVITY, cavity.p_a3, 0.0),
      kw("P_A4", CAVITY, cavity.p_a4, 0.0),
      kw("P_A5", CAVITY, cavity.p_a5, keep),
      kw("E_Z0", CAVITY, plasmacavity.e_z0, 0.0),
      kw("E_SIG", CAVITY, plasmacavity.e_sig, 0.001),
      kw("E_ZR", CAVITY, plasmacavity.e_zr, 0.0),
      kw("E_EPS", CAVITY, plasmacavity.e_eps, 0.0),
      kw("E_A0", CAVITY, plasmacavity.e_a0, 0.0),
      kw("E_SIGZ", CAVITY, plasmacavity.e_sigz, 0.001),
      kw("E_LAM", CAVITY, plasmacavity.e_lam, 0.0),
      kw("ZETA", CAVITY, plasmacavity.zeta, 1.0),
      fl("FILE_A0", CAVITY, 150, cavity.file_a0, ""),
      kw("P_TAPER_U", CAVITY, cavity.p_taper_u, 0.0),
      kw("P_TAPER_D", CAVITY, cavity.p_taper_d, 0.0),

      // ---------------------------------------------------------------- &SOLENOID
      kw("LBFIELD", SOLENOID, contrl.lbfield, false),
      fl("FILE_BFIELD", SOLENOID, 150, sol.file_bfield, ""),
      kw("S_NOSCALE", SOLENOID, sol.s_noscale, false),
      kw("S_SMOOTH", SOLENOID, sol.s_smooth, 0),
      kw("S_HIGHER_ORDER", SOLENOID, sol.s_higher_order, true),
      kw("MAXB", SOLENOID, sol.maxb, keep),
      kw("S_POS", SOLENOID, sol.s_pos, keep),
      kw("S_XOFF", SOLENOID, sol.s_xoff, 0.0),
      kw("S_YOFF", SOLENOID, sol.s_yoff, 0.0),
      kw("S_XROT", SOLENOID, sol.s_xrot, 0.0),
      kw("S_YROT", SOLENOID, sol.s_yrot, 0.0),

      // ---------------------------------------------------------------- &QUADRUPOLE
      kw("LQUAD", QUADRUPOLE, contrl.lquad, false),
      fl("Q_TYPE", QUADRUPOLE, 150, quad.q_type, ""),
      kw("Q_NOSCALE", QUADRUPOLE, quad.q_noscale, false),
      kw("Q_SMOOTH", QUADRUPOLE, quad.q_smooth, 0),
      kw("Q_GRAD", QUADRUPOLE, quad.q_grad, 0.0),
      kw("Q_K", QUADRUPOLE, quad.q_k, 0.0),
      kw("Q_MULT_A", QUADRUPOLE, quad.q_mult_a, 0.0),
      kw("Q_MULT_B", QUADRUPOLE, quad.q_mult_b, 0.0),
      kw("Q_LENGTH", QUADRUPOLE, quad.q_length, 0.0),
      kw("Q_BORE", QUADRUPOLE, quad.q_bore, 0.035),
      kw("Q_DIST", QUADRUPOLE, quad.q_dist, keep),
      kw("Q_POS", QUADRUPOLE, quad.q_pos, keep),
      kw("Q_XOFF", QUADRUPOLE, quad.q_xoff, 0.0),
      kw("Q_YOFF", QUADRUPOLE, quad.q_yoff, 0.0),
      kw("Q_XROT", QUADRUPOLE, quad.q_xrot, 0.0),
      kw("Q_YROT", QUADRUPOLE, quad.q_yrot, 0.0),
      kw("Q_ZROT", QUADRUPOLE, quad.q_zrot, 0.0),

      // ---------------------------------------------------------------- &DIPOLE
      kw("LDIPOLE", DIPOLE, contrl.ldipole, false),
      tx("D_TYPE", DIPOLE, 10, dipole.d_type, ""),
      kw("D_X", DIPOLE, dipole.d_x, keep),
      kw("D_Z", DIPOLE, dipole.d_z, keep),
      kw("D1", DIPOLE, dipole.d1, c00),
      kw("D2", DIPOLE, dipole.d2, c00),
      kw("D3", DIPOLE, dipole.d3, c00),
      kw("D4", DIPOLE, dipole.d4, c00),
      kw("D_GAP", DIPOLE, dipole.d_gap, 0.05),
      kw("D_STRENGTH", DIPOLE, dipole.d_strength, 0.0),
      kw("D_RADIUS", DIPOLE, dipole.d_radius, 0.0),
      kw("D_XOFF", DIPOLE, dipole.d_xoff, 0.0),
      kw("D_YOFF", DIPOLE, dipole.d_yoff, 0.0),
      kw("D_ZOFF", DIPOLE, dipole.d_zoff, 0.0),
      kw("D_XROT", DIPOLE, dipole.d_xrot, 0.0),
      kw("D_YROT", DIPOLE, dipole.d_yrot, 0.0),
      kw("D_ZROT", DIPOLE, dipole.d_zrot, 0.0),
      kw("LREF_TRAC", DIPOLE, dipole.lref_trac, true),
      tx("SPECIES", DIPOLE, 10, dipole.species, "EL"),
      kw("XINI", DIPOLE, dipole.xini, 0.0),
      kw("YINI", DIPOLE, dipole.yini, 0.0),
      kw("ZINI", DIPOLE, dipole.zini, 0.0),
      kw("XPINI", DIPOLE, dipole.xpini, 0.0),
      kw("YPINI", DIPOLE, dipole.ypini, 0.0),
      kw("PZINI", DIPOLE, dipole.pzini, 1.0),

      // ---------------------------------------------------------------- &LASER
      kw("LLASER", LASER, contrl.llaser, false),
      fl("L_TYPE", LASER, 150, laser.l_type, ""),
      tx("L_WINDOW", LASER, 150, laser.l_window, ""),
      kw("L_Z1", LASER, laser.l_z1, keep),
      kw("L_Z2", LASER, laser.l_z2, keep),
      kw("L_W1", LASER, laser.l_w1, 0.0),
      kw("L_W2", LASER, laser.l_w2, 0.0),
      kw("L_H", LASER, laser.l_h, 0.0),
      kw("L_F", LASER, laser.l_f, keep),
      kw("L_ZSTART", LASER, laser.l_zstart, 0.0),
      kw("L_TSTART", LASER, laser.l_tstart, 0.0),
      kw("L_XOFF", LASER, laser.l_xoff, 0.0),
      kw("L_YOFF", LASER, laser.l_yoff, 0.0),
      kw("L_XROT", LASER, laser.l_xrot, 0.0),
      kw("L_YROT", LASER, laser.l_yrot, 0.0),
      kw("L_ZROT", LASER, laser.l_zrot, 0.0),
      kw("L_E0", LASER, laser.l_e0, 0.0),
      kw("L_POW", LASER, laser.l_pow, 0.0),
      kw("L_A0", LASER, laser.l_a0, 0.0),
      kw("L_EPEAK", LASER, laser.l_epeak, keep),
      kw("L_TAU", LASER, laser.l_tau, 0.0),
      kw("L_PHI", LASER, laser.l_phi, 0.0),
      kw("L_LAM", LASER, laser.l_lam, 0.0),
      kw("L_SIG0", LASER, laser.l_sig0, 0.0),
      kw("L_W0", LASER, laser.l_w0, keep),
      kw("L_DELTA", LASER, laser.l_delta, 1.0),
      kw("L_ALPHA", LASER, laser.l_alpha, 1.0),

      // ---------------------------------------------------------------- &STEERING_PARAMETERS
      kw("STAT", STEERING, steer.stat, keep),
  };
}

// Compares without regard to case, but only the second name is converted; the table name must
// already be upper case. Trailing blanks of the second name are ignored, leading ones are not:
// "zstop  " matches "ZSTOP" and " zstop" does not.
bool same_name(std::string_view table_name, std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // Rules out abbreviations and longer names, and also keeps the index of the loop below valid for
  // both texts.
  if (name.size() != table_name.size()) return false;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold when the deck contains characters outside ASCII.
  for (std::size_t i = 0; i < name.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != table_name[i]) return false;
  return true;
}

}  // namespace

// There is no range check, so g must be one of the real groups. The returned view refers to a
// constant text and stays valid for the whole run.
std::string_view group_name(Group g) { return k_group_names[static_cast<int>(g)]; }

// Accepts the name with or without its leading ampersand, so "&newrun" and "NEWRUN" both give
// Group::newrun. When nothing matches, g keeps the value the caller gave it, and only the returned
// flag tells the difference.
bool find_group(std::string_view name, Group& g) {
  // Only one ampersand is removed. The test for an empty name comes first because front is
  // undefined on an empty view.
  if (!name.empty() && name.front() == '&') name.remove_prefix(1);
  for (int i = 0; i < n_groups; ++i)
    if (same_name(k_group_names[i], name)) {
      // The reverse of the cast in group_name, valid because the list index and the enumerator
      // value are the same number.
      g = static_cast<Group>(i);
      return true;
    }
  return false;
}

// Number of elements behind the row and the upper limit of every flat index. It is the product of
// the extents, so 10 by 3 elements give 30, and 1 for a single value.
std::size_t DeckKeyword::count() const {
  std::size_t n = 1;
  for (int d = 0; d < rank; ++d) n *= static_cast<std::size_t>(bounds[d].extent());
  return n;
}

// The rank has to match as well as the range. One index on a single value or on a two-dimensional
// keyword is refused, even where the number itself would fit the first dimension.
bool DeckKeyword::in_bounds(long i) const {
  return rank == 1 && i >= bounds[0].lo && i <= bounds[0].hi;
}

// Each index is tested against its own dimension. Testing only the flat offset would let an
// overrun of the first index slip into the next column.
bool DeckKeyword::in_bounds(long i, long j) const {
  return rank == 2 && i >= bounds[0].lo && i <= bounds[0].hi && j >= bounds[1].lo &&
         j <= bounds[1].hi;
}

// Turns a deck index into the flat index from 0. With a lower bound of 1 the index 1 gives 0; with
// a lower bound of 0 the index 3 gives 3. The caller has to ask in_bounds first, as the assertion
// is gone in builds with NDEBUG.
std::size_t DeckKeyword::offset(long i) const {
  assert(in_bounds(i));
  return static_cast<std::size_t>(i - bounds[0].lo);
}

// The first index runs fastest, the Fortran order. For bounds 1 to 10 and 1 to 3 the element (4,
// 2) lies at 3 + 1*10 = 13.
std::size_t DeckKeyword::offset(long i, long j) const {
  assert(in_bounds(i, j));
  return static_cast<std::size_t>(i - bounds[0].lo) +
         static_cast<std::size_t>(j - bounds[1].lo) * static_cast<std::size_t>(bounds[0].extent());
}

// The row is const but the variable behind it is not, so this and the accessors below give write
// access through a const table. Each may be called only on a row of its own type: the cast from
// the untyped pointer is checked by nothing but the assertion.
int& DeckKeyword::integer(std::size_t k) const {
  assert(type == KeyType::integer && k < count());
  return static_cast<int*>(base)[k];
}
double& DeckKeyword::real(std::size_t k) const {
  assert(type == KeyType::real && k < count());
  return static_cast<double*>(base)[k];
}
// Refers to a real bool in memory, one per element; a member that packs its flags into bits could
// not be bound this way.
bool& DeckKeyword::logical(std::size_t k) const {
  assert(type == KeyType::logical && k < count());
  return static_cast<bool*>(base)[k];
}
// One element is the whole complex number. The real and imaginary parts do not count as separate
// elements in k.
std::complex<double>& DeckKeyword::cplx(std::size_t k) const {
  assert(type == KeyType::complex && k < count());
  return static_cast<std::complex<double>*>(base)[k];
}
// Gives the string itself, without padding or cutting. Values should be written with set_text,
// since an assignment through this reference could leave the string with another length than the
// row declares.
std::string& DeckKeyword::text(std::size_t k) const {
  assert(type == KeyType::text && k < count());
  return static_cast<std::string*>(base)[k];
}

// Keeps every text at exactly its declared length, like a Fortran character variable. With length
// 8, "MG" is stored with six blanks behind it, and a text of ten characters loses its last two.
void DeckKeyword::set_text(std::size_t k, std::string_view value) const {
  std::string& s = text(k);
  // Cutting comes first. substr also accepts a value shorter than the length and then returns all
  // of it.
  s.assign(value.substr(0, static_cast<std::size_t>(length)));
  // After the cut the string is never too long, so this step can only add blanks; an empty value
  // becomes a text made of blanks alone.
  s.resize(static_cast<std::size_t>(length), ' ');
}

// Writes the default into all elements of the member, overwriting what is there. It therefore
// belongs before the read of a group, not after it. The type held by the default selects the
// accessor, which works because make converted the default to the member's element type.
void DeckKeyword::apply_default() const {
  const std::size_t n = count();
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        // The chain is resolved separately for each alternative of KeyDefault. An alternative that
        // none of the branches names compiles to an empty body and leaves the member untouched.
        if constexpr (std::is_same_v<V, int>) {
          for (std::size_t k = 0; k < n; ++k) integer(k) = v;
        } else if constexpr (std::is_same_v<V, double>) {
          for (std::size_t k = 0; k < n; ++k) real(k) = v;
        } else if constexpr (std::is_same_v<V, bool>) {
          for (std::size_t k = 0; k < n; ++k) logical(k) = v;
        } else if constexpr (std::is_same_v<V, std::complex<double>>) {
          for (std::size_t k = 0; k < n; ++k) cplx(k) = v;
        } else if constexpr (std::is_same_v<V, std::string>) {
          // Goes through set_text so that a default has the same form as a value from the deck:
          // "Open" with length 10 is stored with six blanks after it.
          for (std::size_t k = 0; k < n; ++k) set_text(k, v);
        }
      },
      def);
}

// The table is built on the first call and never changed afterwards. Its rows thus keep their
// addresses to the end of the run, on which the pointers and callbacks handed out below depend.
// Since C++11 the construction of a local static also happens only once when several threads call
// at the same time.
const std::vector<DeckKeyword>& keywords() {
  static const std::vector<DeckKeyword> table = build_table();
  return table;
}

// Returns pointers into the lasting table, in table order, and the caller must not free them. A
// keyword declared for several groups, such as "LOOP", appears in the list of each of them as the
// same row.
std::vector<const DeckKeyword*> group_keywords(Group g) {
  std::vector<const DeckKeyword*> rows;
  for (const DeckKeyword& k : keywords())
    if (k.in_group(g)) rows.push_back(&k);
  return rows;
}

// The group is part of the search: "SCR_XROT" is found in the output group but gives a null
// pointer for NEWRUN, where it is not declared. The caller has to test the result before using it.
const DeckKeyword* find_keyword(Group g, std::string_view name) {
  for (const DeckKeyword& k : keywords())
    if (k.in_group(g) && same_name(k.name, name)) return &k;
  return nullptr;
}

// Translates the rows of a group into the form the namelist reader works with. Each entry carries
// name, rank and bounds, and two callbacks that write and read one element of the bound variable.
// The values are not copied, so a store takes effect in the program's variable at once.
std::vector<nml::Keyword> namelist_keys(Group g) {
  std::vector<nml::Keyword> keys;
  for (const DeckKeyword* row : group_keywords(g)) {
    // Names the table row itself, not the loop variable. The callbacks capture k by reference and
    // outlive this function; a captured reference to row would be left dangling after the loop
    // step.
    const DeckKeyword& k = *row;
    nml::Keyword n;
    n.name = k.name;
    n.rank = k.rank;
    // Only the dimensions in use are copied. For a single value lo and hi stay as nml::Keyword
    // sets them.
    for (int d = 0; d < k.rank; ++d) {
      n.lo[d] = k.bounds[d].lo;
      n.hi[d] = k.bounds[d].hi;
    }
    // The five cases cover the five types that kind_of can return. A further type needs a case
    // here too, since an entry that matches none would go to the reader without its callbacks.
    switch (k.type) {
      case KeyType::integer:
        n.kind = nml::Kind::integer;
        // The index i is the flat one from 0, as the accessor expects, not the index written in
        // the deck. The value is taken from v.i without a look at v.kind, so the reader must
        // already have converted it to the kind given above.
        n.store = [&k](std::size_t i, const nml::Value& v) { k.integer(i) = v.i; };
        n.fetch = [&k](std::size_t i) {
          nml::Value v;
          // The kind is set along with the number so that the receiver knows which field of the
          // value to read. The other fetch callbacks follow the same pattern.
          v.kind = nml::Kind::integer;
          v.i = k.integer(i);
          return v;
        };
        break;
      case KeyType::real:
        n.kind = nml::Kind::real;
        // Real values travel in v.re, the field that complex keywords use for their real part, so
        // an integer left only in v.i would not arrive here.
        n.store = [&k](std::size_t i, const nml::Value& v) { k.real(i) = v.re; };
        n.fetch = [&k](std::size_t i) {
          nml::Value v;
          v.kind = nml::Kind::real;
          v.re = k.real(i);
          return v;
        };
        break;
      case KeyType::logical:
        n.kind = nml::Kind::logical;
        // Logical values have the field v.b to themselves; they are not passed as 0 or 1 in v.i.
        n.store = [&k](std::size_t i, const nml::Value& v) { k.logical(i) = v.b; };
        n.fetch = [&k](std::size_t i) {
          nml::Value v;
          v.kind = nml::Kind::logical;
          v.b = k.logical(i);
          return v;
        };
        break;
      case KeyType::complex:
        n.kind = nml::Kind::complex;
        // Both parts are assigned together, so the imaginary part is always overwritten as well
        // and nothing of an earlier value remains.
        n.store = [&k](std::size_t i, const nml::Value& v) { k.cplx(i) = {v.re, v.im}; };
        n.fetch = [&k](std::size_t i) {
          nml::Value v;
          v.kind = nml::Kind::complex;
          // The number is split into its two parts again, the reverse of the store above, so a
          // fetched value can be stored back unchanged.
          v.re = k.cplx(i).real();
          v.im = k.cplx(i).imag();
          return v;
        };
        break;
      case KeyType::text:
        n.kind = nml::Kind::character;
        // Only file names tell the reader their length, which lets it stop on a name that is too
        // long. For other texts the length is left unset here and the surplus characters are
        // dropped by set_text during the store.
        if (k.names_file) n.length = static_cast<std::size_t>(k.length);
        // Storing through set_text pads the value to the declared length, so the program sees the
        // same fixed-length form whether a text comes from the deck or from its default.
        n.store = [&k](std::size_t i, const nml::Value& v) { k.set_text(i, v.s); };
        n.fetch = [&k](std::size_t i) {
          nml::Value v;
          v.kind = nml::Kind::character;
          // The fetched text still has its padding: a keyword of length 150 gives 150 characters,
          // mostly blanks for a short name.
          v.s = k.text(i);
          return v;
        };
        break;
    }
    // The entry is moved because it owns two function objects that need not be copied. The
    // captured row is not affected, as it lives in the table and not in n.
    keys.push_back(std::move(n));
  }
  return keys;
}

}  // namespace vorix
