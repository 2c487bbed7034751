/*
 * Turns a group code into an ordered freeing and creating of arrays that live in the global
 * blocks. A table gives each code its flag, the groups to free first, an optional condition and a
 * pair of create and destroy functions, and alloc works through them. The create functions take no
 * arguments: they read lengths from `alloc_values` and counts or switches from the owning blocks,
 * so a caller must set these before the call. The flags in `l_alloc` record which groups exist and
 * decide whether a destroy function runs. Arrays are allocated through make, which rejects
 * impossible sizes first.
 */
#include "vorix/deck/alloc.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "fortio/array.h"
#include "vorix/core/alloc_values.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/cavity.h"
#include "vorix/core/cavity3d.h"
#include "vorix/core/contrl.h"
#include "vorix/core/coreemit.h"
#include "vorix/core/curve_cath.h"
#include "vorix/core/femcavity.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/laser.h"
#include "vorix/core/laser_map.h"
#include "vorix/core/mg_fields.h"
#include "vorix/core/plasmacavity.h"
#include "vorix/core/quad.h"
#include "vorix/core/sol.h"
#include "vorix/core/spch.h"
#include "vorix/core/spch3d.h"
#include "vorix/core/store.h"

namespace vorix {
namespace {

using fortio::Bounds;

// The most a process can map on x86-64 Linux: 128 TiB of user address space.
constexpr std::size_t address_space = std::size_t{1} << 47;

// Creates `a` with the bounds given, lower:upper per dimension.  The byte
// count is checked for overflow, and against the address space, so that an
// absurd size ends the run like any other request the system cannot satisfy
// (without asking the allocator for it).
template <class T, int N>
void make(fortio::Array<T, N>& a, const std::type_identity_t<std::array<Bounds, N>>& b) {
  // The product starts at the element size and takes in one extent at a time. With 8-byte elements
  // and bounds 1:100, 1:5, 1:3 it goes 8, 800, 4000, 12000. The parameter type of `b` blocks
  // template deduction, so T and N come from the array alone.
  std::size_t bytes = sizeof(T);
  for (const Bounds& d : b)
    if (__builtin_mul_overflow(bytes, static_cast<std::size_t>(d.extent()), &bytes))
      throw std::bad_alloc();
  // A product can fit into 64 bits and still exceed what a process can map; exactly 2^47 bytes
  // still passes this test.
  if (bytes > address_space) throw std::bad_alloc();
  a.allocate(b);
}
// These overloads for ranks 1 to 5 let a caller write the bounds as plain arguments. The rank of
// the array selects the overload, so a missing or surplus bound does not compile.
template <class T>
void make(fortio::Array<T, 1>& a, Bounds b1) { make(a, std::array<Bounds, 1>{b1}); }
template <class T>
void make(fortio::Array<T, 2>& a, Bounds b1, Bounds b2) { make(a, std::array<Bounds, 2>{b1, b2}); }
template <class T>
void make(fortio::Array<T, 3>& a, Bounds b1, Bounds b2, Bounds b3) {
  make(a, std::array<Bounds, 3>{b1, b2, b3});
}
template <class T>
void make(fortio::Array<T, 4>& a, Bounds b1, Bounds b2, Bounds b3, Bounds b4) {
  make(a, std::array<Bounds, 4>{b1, b2, b3, b4});
}
template <class T>
void make(fortio::Array<T, 5>& a, Bounds b1, Bounds b2, Bounds b3, Bounds b4, Bounds b5) {
  make(a, std::array<Bounds, 5>{b1, b2, b3, b4, b5});
}

// The fold deallocates the arguments from left to right and accepts arrays of different element
// types and ranks in one call.
template <class... A>
void release(A&... a) { (a.deallocate(), ...); }

// Bounds lo:hi computed in long, so that sums of input sizes cannot wrap.
Bounds b(long lo, long hi) { return Bounds{lo, hi}; }

// A reference, not a copy, so the create functions see the sizes as they stand when alloc is
// called.
AllocValues& av = alloc_values;

// ---------------------------------------------------------------- code 1
bool cond_laser_maps() { return laser.n_lmap != 0; }
void make_laser_maps() {
  auto& m = laser_map;
  const long l = laser.n_lmap;
  // The three grid directions start at 0, so `n_mafx` = 10 gives 11 points, unlike the 3D field
  // maps, which start at 1. The last index is the map number. Arrays looped over in one braced
  // list must have the same type, which is why equal shapes can appear in separate loops.
  for (auto* a : {&m.las_fldr, &m.las_fldi})
    make(*a, b(0, av.n_mafx), b(0, av.n_mafy), b(0, av.n_mafz), b(1, av.n_mafl), b(1, l));
  for (auto* a : {&m.l_nx, &m.l_ny, &m.l_nz, &m.l_k}) make(*a, b(1, l));
  for (auto* a : {&m.om_map, &m.k_map}) make(*a, b(1, av.n_mafl), b(1, l));
  for (auto* a : {&m.lxmin, &m.ldx, &m.lymin, &m.ldy, &m.lzmin, &m.ldz}) make(*a, b(1, l));
}
// Each destroy function has to name the arrays its create function makes. An array added to only
// one of the two would keep its old size and memory when the group is rebuilt.
void free_laser_maps() {
  auto& m = laser_map;
  release(m.las_fldr, m.las_fldi, m.l_nx, m.l_ny, m.l_nz, m.l_k, m.om_map, m.k_map, m.lxmin,
          m.ldx, m.lymin, m.ldy, m.lzmin, m.ldz);
}

// ---------------------------------------------------------------- code 2
bool cond_apertures() { return c_aperture.n_ap != 0; }
// All tables share one row count, so `n_alloc` has to cover the longest of them. With `n_alloc` =
// 101 and `n_ap` = 3 the array holds 101 x 2 x 3 = 606 elements.
void make_apertures() { make(c_aperture.ap_tab, b(1, av.n_alloc), b(1, 2), b(1, c_aperture.n_ap)); }
void free_apertures() { release(c_aperture.ap_tab); }

// ---------------------------------------------------------------- code 3
bool cond_cavity_tables() { return cavity.n_cav != 0; }
void make_cavity_tables() { make(cavity.field_table, b(1, av.n_alloc), b(1, 5), b(1, cavity.n_cav)); }
void free_cavity_tables() { release(cavity.field_table); }

// ---------------------------------------------------------------- code 4
bool cond_field_maps() { return cavity3d.m_maf > 0; }
// Every map gets the full box `n_mafx` x `n_mafy` x `n_mafz`, whatever its own size, so one large
// map raises the memory for all. The `xyz` length is the sum of the three axis lengths, which
// alloc stores in `n_mafxyz` just before calling this function.
void make_field_maps() {
  auto& c = cavity3d;
  const long m = c.m_maf;
  const Bounds mx = b(1, av.n_mafx), my = b(1, av.n_mafy), mz = b(1, av.n_mafz);
  const Bounds xyz = b(1, av.n_mafxyz), mm = b(1, m);
  for (auto* a : {&c.exi_oldx, &c.exi_oldy, &c.exi_oldz, &c.eyi_oldx, &c.eyi_oldy, &c.eyi_oldz,
                  &c.ezi_oldx, &c.ezi_oldy, &c.ezi_oldz, &c.eq3dnx, &c.eq3dny, &c.eq3dnz})
    make(*a, mm);
  make(c.eq3dxyz, xyz, mm);
  for (auto* a : {&c.maf3exnx, &c.maf3exny, &c.maf3exnz, &c.maf3eynx, &c.maf3eyny, &c.maf3eynz,
                  &c.maf3eznx, &c.maf3ezny, &c.maf3eznz})
    make(*a, mm);
  for (auto* a : {&c.maf3xyzex, &c.maf3xyzey, &c.maf3xyzez}) make(*a, xyz, mm);
  for (auto* a : {&c.exfld, &c.eyfld, &c.ezfld, &c.exsifld, &c.excofld, &c.eysifld, &c.eycofld,
                  &c.ezsifld, &c.ezcofld})
    make(*a, mx, my, mz, mm);
  for (auto* a : {&c.lesi, &c.leco, &c.lbsi, &c.lbco}) make(*a, mm);
  for (auto* a : {&c.bxi_oldx, &c.bxi_oldy, &c.bxi_oldz, &c.byi_oldx, &c.byi_oldy, &c.byi_oldz,
                  &c.bzi_oldx, &c.bzi_oldy, &c.bzi_oldz, &c.maf3bxnx, &c.maf3bxny, &c.maf3bxnz,
                  &c.maf3bynx, &c.maf3byny, &c.maf3bynz, &c.maf3bznx, &c.maf3bzny, &c.maf3bznz})
    make(*a, mm);
  for (auto* a : {&c.maf3xyzbx, &c.maf3xyzby, &c.maf3xyzbz}) make(*a, xyz, mm);
  for (auto* a : {&c.bxfld, &c.byfld, &c.bzfld, &c.bxsifld, &c.bxcofld, &c.bysifld, &c.bycofld,
                  &c.bzsifld, &c.bzcofld})
    make(*a, mx, my, mz, mm);
}
void free_field_maps() {
  auto& c = cavity3d;
  release(c.exi_oldx, c.exi_oldy, c.exi_oldz, c.eyi_oldx, c.eyi_oldy, c.eyi_oldz, c.ezi_oldx,
          c.ezi_oldy, c.ezi_oldz, c.eq3dnx, c.eq3dny, c.eq3dnz, c.eq3dxyz, c.maf3exnx, c.maf3exny,
          c.maf3exnz, c.maf3eynx, c.maf3eyny, c.maf3eynz, c.maf3eznx, c.maf3ezny, c.maf3eznz,
          c.maf3xyzex, c.maf3xyzey, c.maf3xyzez, c.exfld, c.eyfld, c.ezfld, c.exsifld, c.excofld,
          c.eysifld, c.eycofld, c.ezsifld, c.ezcofld, c.lesi, c.leco, c.lbsi, c.lbco);
  release(c.bxi_oldx, c.bxi_oldy, c.bxi_oldz, c.byi_oldx, c.byi_oldy, c.byi_oldz, c.bzi_oldx,
          c.bzi_oldy, c.bzi_oldz, c.maf3bxnx, c.maf3bxny, c.maf3bxnz, c.maf3bynx, c.maf3byny,
          c.maf3bynz, c.maf3bznx, c.maf3bzny, c.maf3bznz, c.maf3xyzbx, c.maf3xyzby, c.maf3xyzbz,
          c.bxfld, c.byfld, c.bzfld, c.bxsifld, c.bxcofld, c.bysifld, c.bycofld, c.bzsifld,
          c.bzcofld);
}

// ---------------------------------------------------------------- code 5
bool cond_fem() { return cavity.n_fem > 0; }
void make_fem() {
  auto& f = femcavity;
  // Triangle and curve arrays are sized by `n_tri` and `n_cur` for every cavity alike, so both
  // must be the maximum over the cavities, not the values of the last one.
  const Bounds ff = b(1, cavity.n_fem), tri = b(1, av.n_tri), cur = b(1, av.n_cur);
  for (auto* a : {&f.ntriangle, &f.ncurvelin, &f.nmetal}) make(*a, ff);
  make(f.curvboun, cur, b(1, 4), ff);
  make(f.fit_triang, tri, b(1, 10), ff);
  make(f.fit_curves, cur, b(1, 10), ff);
  for (auto* a : {&f.fit_t_rpos, &f.fit_t_zpos}) make(*a, tri, b(1, 3), ff);
  for (auto* a : {&f.fit_c_rpos, &f.fit_c_zpos}) make(*a, cur, b(1, 3), ff);
  make(f.mytri, b(1, 500), b(1, 70), b(1, 2), ff);
  for (auto* a : {&fem_cavity.fem_zmin, &fem_cavity.fem_zmax, &fem_cavity.fem_rmax})
    make(*a, ff);
  for (auto* a : {&f.fem_enorm, &f.fem_bnorm}) make(*a, ff);
}
void free_fem() {
  auto& f = femcavity;
  // `myhash` and `tri_pack` are released here although make_fem does not create them, so neither
  // outlives the mesh arrays when the group is rebuilt.
  release(f.ntriangle, f.ncurvelin, f.nmetal, f.curvboun, f.fit_triang, f.fit_curves,
          f.fit_t_rpos, f.fit_t_zpos, f.fit_c_rpos, f.fit_c_zpos, f.mytri, f.myhash,
          f.tri_pack,
          fem_cavity.fem_zmin, fem_cavity.fem_zmax, fem_cavity.fem_rmax, f.fem_enorm,
          f.fem_bnorm);
}

// ---------------------------------------------------------------- codes 6, 7
bool cond_quad_profiles() { return quad.n_qfile != 0; }
// The condition looks at `n_qfile` but the last extent is `n_qslice`, so both must be set before
// the group is requested.
void make_quad_profiles() { make(quad.q_gfield, b(1, av.n_alloc), b(1, 3), b(1, quad.n_qslice)); }
void free_quad_profiles() { release(quad.q_gfield); }

bool cond_sol_profiles() { return sol.n_sol != 0; }
void make_sol_profiles() { make(sol.s_bfield, b(1, av.n_alloc), b(1, 5), b(1, sol.n_sol)); }
void free_sol_profiles() { release(sol.s_bfield); }

// ---------------------------------------------------------------- code 8
bool cond_curved_cathode() { return curve_cath.np_caco != 0; }
void make_curved_cathode() {
  auto& c = curve_cath;
  const Bounds p = b(1, c.np_caco);
  make(c.cath_con, b(1, 4), p);
  for (auto* a : {&c.zc, &c.rc, &c.ec, &c.qc}) make(*a, p);
  // The matrix is square in the number of contour points, so its memory grows quadratically: 1000
  // points need a million elements.
  make(c.matrix_a, p, p);
}
void free_curved_cathode() {
  auto& c = curve_cath;
  release(c.cath_con, c.zc, c.rc, c.ec, c.qc, c.matrix_a);
}

// ---------------------------------------------------------------- codes 9 to 11
// Radial rows 1:NRAD+2 and longitudinal rows -2:NLONG_IN+3 around the grid.
Bounds rad2() { return b(1, static_cast<long>(grid.nrad) + 2); }
// The cast comes before the addition so that the sum is formed in long. For `nlong_in` = 20 the
// rows are -2:23, 26 in all.
Bounds long3() { return b(-2, static_cast<long>(grid.nlong_in) + 3); }

void make_cyl_grid() {
  auto& s = spch;
  for (auto* a : {&s.er, &s.ez}) make(*a, rad2(), long3());
  for (auto* a : {&s.c_er, &s.c_ez}) make(*a, b(1, 4), rad2(), long3());
  for (auto* a : {&s.er_gen, &s.ez_gen}) make(*a, rad2(), long3());
  make(s.msk, long3());
  make(s.r_bin, rad2());
  make(s.z_bin, long3());
  // This array and `z_binc` start one row lower than `r_bin` and `z_bin`: for `nrad` = 10 the rows
  // are 0:12 here against 1:12 there. `s_charge` has no margin rows at all, so the row limits
  // cannot be exchanged between these arrays.
  make(s.r_binc, b(1, 6), b(0, static_cast<long>(grid.nrad) + 2));
  make(s.z_binc, b(1, 6), b(-3, static_cast<long>(grid.nlong_in) + 3));
  make(s.s_charge, b(1, grid.nrad), b(1, grid.nlong_in));
}
void free_cyl_grid() {
  auto& s = spch;
  release(s.er, s.ez, s.c_er, s.c_ez, s.er_gen, s.ez_gen, s.msk, s.r_bin, s.z_bin, s.r_binc,
          s.z_binc, s.s_charge);
}

bool cond_cyl_magnetic() { return contrl.linert; }
// The field arrays have the same node ranges as the electric ones of code 9, so both groups must
// be created from the same `nrad` and `nlong_in`.
void make_cyl_magnetic() {
  auto& s = spch;
  for (auto* a : {&s.br, &s.bfi, &s.bz}) make(*a, rad2(), long3());
  for (auto* a : {&s.c_br, &s.c_bfi, &s.c_bz}) make(*a, b(1, 4), rad2(), long3());
  for (auto* a : {&s.beta_z, &s.beta_r, &s.beta_fi, &s.as_charge})
    make(*a, b(1, grid.nrad), b(1, grid.nlong_in));
  make(s.mel_mirror, rad2());
}
void free_cyl_magnetic() {
  auto& s = spch;
  release(s.br, s.bfi, s.bz, s.c_br, s.c_bfi, s.c_bz, s.beta_z, s.beta_r, s.beta_fi, s.as_charge,
          s.mel_mirror);
}

bool cond_mirror() { return contrl.lmirror; }
void make_mirror() {
  // The longitudinal range covers twice the grid length: for `nlong_in` = 20 it is -1:43. It
  // starts at -1, not at -2 as long3() does.
  for (auto* a : {&spch.mer_gen, &spch.mez_gen})
    make(*a, rad2(), b(-1, 2 * static_cast<long>(grid.nlong_in) + 3));
}
void free_mirror() { release(spch.mer_gen, spch.mez_gen); }

// ---------------------------------------------------------------- codes 12 to 15
void make_3d_fields() {
  // Each direction has one node more than its count, so `nxf` = 32 gives 33. Codes 12 and 15 both
  // use this function.
  auto& s = spch3d;
  for (auto* a : {&s.sc3exg, &s.sc3eyg, &s.sc3ezg})
    make(*a, b(1, static_cast<long>(s.nxf) + 1), b(1, static_cast<long>(s.nyf) + 1),
         b(1, static_cast<long>(s.nzf) + 1));
}
void free_3d_fields() { release(spch3d.sc3exg, spch3d.sc3eyg, spch3d.sc3ezg); }

void make_fft() {
  auto& s = spch3d;
  // The line buffers are shared by the three directions and therefore follow the longest one:
  // sizes 64, 64 and 128 give 256 elements here and 2048 in `fft_lanes`.
  make(s.rtmp, b(1, 2 * static_cast<long>(std::max({s.nx2, s.ny2, s.nz2}))));
  make(s.fft_lanes, b(1, 16 * static_cast<long>(std::max({s.nx2, s.ny2, s.nz2}))));
  // The index order is z, y, x here but x, y, z in `rho`, so indices must be swapped when values
  // move between them.
  for (auto* a : {&s.grnxtr, &s.rhoxtr}) make(*a, b(1, s.nz2), b(1, s.ny2), b(1, s.nx2));
  make(s.rho, b(1, s.nx2), b(1, s.ny2), b(1, s.nz2));
  // `grn` and `rho` are one storage, so writing either overwrites the other.
  s.grn = &s.rho;  // the Green's function transform is built in place of rho
}
void free_fft() {
  auto& s = spch3d;
  release(s.rtmp, s.fft_lanes, s.grnxtr, s.rhoxtr, s.rho);
  // Cleared so that the pointer does not go on naming an array without storage.
  s.grn = nullptr;
}

void make_multigrid() {
  auto& m = mg_fields;
  make(m.mg_lines, b(1, m.n_mg_lines));
  for (auto* a : {&m.mg_phi, &m.mg_rho, &m.mg_work, &m.mg_inner}) make(*a, b(1, m.n_mg_nodes));
}
void free_multigrid() {
  auto& m = mg_fields;
  // The solver's own storage may no longer fit the next grid.
  if (m.mg_lines.allocated()) m.mg_state = 2;
  // The release must come after the test above, which can no longer tell that a grid existed once
  // `mg_lines` is gone.
  release(m.mg_lines, m.mg_phi, m.mg_rho, m.mg_work, m.mg_inner);
}

// ---------------------------------------------------------------- codes 19 to 24
// N columns 0:N-1 of the particle store and its companions.
Bounds cols() { return b(0, static_cast<long>(av.n_alloc) - 1); }

// Comparing `pvec` and the rows of `ivec` is enough, because the other arrays of the group depend
// on `n_real` and `n_int` alone or have a fixed length. The column count is clamped at 0 to match
// an empty range: `n_alloc` = 5000 means columns 0:4999, and a negative value counts as none.
bool store_unchanged() {
  const auto& v = vector;
  return av.l_alloc[19] && v.pvec.allocated() && v.ivec.allocated() &&
         v.pvec.extent(1) == input.n_real && v.pvec.extent(2) == std::max(av.n_alloc, 0) &&
         v.ivec.extent(1) == input.n_int;
}
void make_store() {
  auto& v = vector;
  make(v.pvec, b(1, input.n_real), cols());
  make(v.yvec, b(1, 10));
  make(v.rvec_in, b(1, input.n_real));
  make(v.ivec, b(1, input.n_int), cols());
  for (auto* a : {&v.iyvec, &v.ivec_in}) make(*a, b(1, input.n_int));
}
void free_store() {
  auto& v = vector;
  release(v.pvec, v.yvec, v.rvec_in, v.ivec, v.iyvec, v.ivec_in);
}

bool cond_local_emit() { return contrl.local_emit; }
// This array, like those of codes 22 to 24, has one column per store column but is not rebuilt by
// code 19. After a change of `n_alloc` its own code must be requested too.
void make_local_emit() { make(vector.pvec_loc, b(1, 8), cols()); }
void free_local_emit() { release(vector.pvec_loc); }

bool cond_core_emit() { return contrl.c_emits || contrl.l_core_emit; }
void make_core_emit() {
  auto& c = coreemit;
  // These arrays run 1:`n_alloc`, not 0:`n_alloc`-1 like the store columns, so index 0 is invalid
  // here.
  const Bounds n = b(1, av.n_alloc);
  for (auto* a : {&c.percx, &c.epsix, &c.cemitx, &c.percy, &c.epsiy, &c.cemity, &c.percz,
                  &c.epsiz, &c.cemitz})
    make(*a, n);
  for (auto* a : {&c.i_arrx, &c.i_arry, &c.i_arrz}) make(*a, n);
}
void free_core_emit() {
  auto& c = coreemit;
  release(c.percx, c.epsix, c.cemitx, c.percy, c.epsiy, c.cemity, c.percz, c.epsiz, c.cemitz,
          c.i_arrx, c.i_arry, c.i_arrz);
}

bool cond_secondary() { return contrl.l_secondary; }
// The array sits in the aperture block but has its own flag, so rebuilding the aperture tables
// leaves it alone.
void make_secondary() { make(c_aperture.start_status, cols()); }
void free_secondary() { release(c_aperture.start_status); }

bool cond_crossover() { return contrl.l_cross; }
void make_crossover() {
  make(crossover.lcross, cols());
  make(crossover.quadrant, cols());
  make(crossover.quadrant2, cols());
}
void free_crossover() { release(crossover.lcross, crossover.quadrant, crossover.quadrant2); }

void make_grid_coords() { make(spch3d.r_part, b(1, 3), cols()); }
void free_grid_coords() { release(spch3d.r_part); }

// ---------------------------------------------------------------- code 25
bool cond_a0_maps() { return cavity.n_a0_map != 0; }
void make_a0_maps() {
  auto& p = plasmacavity;
  const Bounds a = b(1, cavity.n_a0_map);
  make(p.a0_map, b(0, av.n_plasx), b(0, av.n_plasy), b(0, av.n_plasz), a);
  for (auto* x : {&p.p_nx, &p.p_ny, &p.p_nz}) make(*x, a);
  for (auto* x : {&p.pxmin, &p.pymin, &p.pzmin, &p.pdx, &p.pdy, &p.pdz}) make(*x, a);
}
void free_a0_maps() {
  auto& p = plasmacavity;
  release(p.a0_map, p.p_nx, p.p_ny, p.p_nz, p.pxmin, p.pymin, p.pzmin, p.pdx, p.pdy, p.pdz);
}

// ---------------------------------------------------------------- the group table
struct Group {
  // Normally equal to the code; code 15 carries flag 12 because it creates the same arrays.
  int flag = 0;                   // index into l_alloc; 0: no group
  std::array<int, 4> frees{};     // other groups freed first, in this order (0 ends)
  bool (*condition)() = nullptr;  // nullptr: always created
  void (*create)() = nullptr;
  void (*destroy)() = nullptr;
};

// Built once, on the first call, and indexed by the code itself. Entries not assigned below keep
// flag 0, which alloc takes as nothing to do.
const std::array<Group, 26>& groups() {
  static const std::array<Group, 26> table = [] {
    std::array<Group, 26> t{};
    t[1] = {1, {}, cond_laser_maps, make_laser_maps, free_laser_maps};
    t[2] = {2, {}, cond_apertures, make_apertures, free_apertures};
    t[3] = {3, {}, cond_cavity_tables, make_cavity_tables, free_cavity_tables};
    t[4] = {4, {}, cond_field_maps, make_field_maps, free_field_maps};
    t[5] = {5, {}, cond_fem, make_fem, free_fem};
    t[6] = {6, {}, cond_quad_profiles, make_quad_profiles, free_quad_profiles};
    t[7] = {7, {}, cond_sol_profiles, make_sol_profiles, free_sol_profiles};
    t[8] = {8, {}, cond_curved_cathode, make_curved_cathode, free_curved_cathode};
    // Freeing code 12 also removes fields made by code 15, so for the transition code 15 has to be
    // requested after code 9, not before.
    t[9] = {9, {12, 13, 14}, nullptr, make_cyl_grid, free_cyl_grid};
    t[10] = {10, {}, cond_cyl_magnetic, make_cyl_magnetic, free_cyl_magnetic};
    t[11] = {11, {}, cond_mirror, make_mirror, free_mirror};
    t[12] = {12, {8, 9, 10, 11}, nullptr, make_3d_fields, free_3d_fields};
    // Codes 13 and 14 free each other, so the arrays of only one 3D solver exist at a time.
    t[13] = {13, {14}, nullptr, make_fft, free_fft};
    t[14] = {14, {13}, nullptr, make_multigrid, free_multigrid};
    // The empty list is the difference from code 12: the cylindrical groups survive. The shared
    // flag lets either code replace the fields the other one made.
    t[15] = {12, {}, nullptr, make_3d_fields, free_3d_fields};
    t[19] = {19, {}, nullptr, make_store, free_store};
    t[20] = {20, {}, cond_local_emit, make_local_emit, free_local_emit};
    t[21] = {21, {}, cond_core_emit, make_core_emit, free_core_emit};
    t[22] = {22, {}, cond_secondary, make_secondary, free_secondary};
    t[23] = {23, {}, cond_crossover, make_crossover, free_crossover};
    t[24] = {24, {}, nullptr, make_grid_coords, free_grid_coords};
    t[25] = {25, {}, cond_a0_maps, make_a0_maps, free_a0_maps};
    return t;
  }();
  return table;
}

// Frees the arrays of group `code` if its flag is set, and clears the flag.
void free_group(int code) {
  const Group& g = groups()[code];
  // The flag guards against destroying a group that was not created, so callers may name any group
  // without checking first.
  if (!av.l_alloc[g.flag]) return;
  g.destroy();
  av.l_alloc[g.flag] = false;
}

}  // namespace

void alloc(int code) {
  if (code < 1 || code > 25) return;
  const Group& g = groups()[code];
  if (g.flag == 0) return;  // codes 16 to 18

  for (int other : g.frees)
    if (other != 0) free_group(other);

  // This has to come before free_group, which would discard the particles. The flag stays set, and
  // the old contents are not cleared.
  if (code == 19 && store_unchanged()) return;  // same shape: keep the bunch as it is
  // Freeing comes before the condition, so a group that is no longer wanted disappears: code 2
  // with `n_ap` = 0 drops the old tables and leaves the flag false. It also keeps old and new
  // arrays from occupying memory together.
  free_group(code);

  if (g.condition && !g.condition()) return;
  // Must precede the create call, which reads the sum: axis lengths 20, 30 and 40 give 90.
  if (code == 4)  // INTEGER(4) sum: wraps rather than overflows
    av.n_mafxyz = static_cast<int>(static_cast<long>(av.n_mafx) + av.n_mafy + av.n_mafz);
  g.create();
  // Set only once creation has returned, so a std::bad_alloc thrown on the way leaves the group
  // marked as absent.
  av.l_alloc[g.flag] = true;
}

}  // namespace vorix
