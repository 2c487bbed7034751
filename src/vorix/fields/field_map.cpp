#include "vorix/core/constants.h"
#include "vorix/fields/field_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "fortio/files.h"
#include "fortio/list_input.h"
#include "vorix/core/cavity.h"
#include "vorix/core/cavity3d.h"
#include "vorix/core/contrl.h"
#include "vorix/core/input.h"
#include "vorix/core/names.h"
#include "vorix/core/stop.h"
#include "vorix/fields/cavity.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/screen.h"

namespace vorix {
namespace {

constexpr int probe_nodes = 50000;  // nodes of one axis the size probe takes

using IntCol = fortio::Array<int, 1> Cavity3d::*;
using NodeList = fortio::Array<double, 2> Cavity3d::*;
using Values = fortio::Array<double, 4> Cavity3d::*;

// One field component of the 3D RF maps: its file extension, node counts,
// node list, values and remembered cell.
struct Component {
  const char* ext;
  IntCol nx, ny, nz;
  NodeList xyz;
  Values fld;
  IntCol ox, oy, oz;
};
constexpr Component components[6] = {
    {".ex", &Cavity3d::maf3exnx, &Cavity3d::maf3exny, &Cavity3d::maf3exnz, &Cavity3d::maf3xyzex, &Cavity3d::exfld,
     &Cavity3d::exi_oldx, &Cavity3d::exi_oldy, &Cavity3d::exi_oldz},
    {".ey", &Cavity3d::maf3eynx, &Cavity3d::maf3eyny, &Cavity3d::maf3eynz, &Cavity3d::maf3xyzey, &Cavity3d::eyfld,
     &Cavity3d::eyi_oldx, &Cavity3d::eyi_oldy, &Cavity3d::eyi_oldz},
    {".ez", &Cavity3d::maf3eznx, &Cavity3d::maf3ezny, &Cavity3d::maf3eznz, &Cavity3d::maf3xyzez, &Cavity3d::ezfld,
     &Cavity3d::ezi_oldx, &Cavity3d::ezi_oldy, &Cavity3d::ezi_oldz},
    {".bx", &Cavity3d::maf3bxnx, &Cavity3d::maf3bxny, &Cavity3d::maf3bxnz, &Cavity3d::maf3xyzbx, &Cavity3d::bxfld,
     &Cavity3d::bxi_oldx, &Cavity3d::bxi_oldy, &Cavity3d::bxi_oldz},
    {".by", &Cavity3d::maf3bynx, &Cavity3d::maf3byny, &Cavity3d::maf3bynz, &Cavity3d::maf3xyzby, &Cavity3d::byfld,
     &Cavity3d::byi_oldx, &Cavity3d::byi_oldy, &Cavity3d::byi_oldz},
    {".bz", &Cavity3d::maf3bznx, &Cavity3d::maf3bzny, &Cavity3d::maf3bznz, &Cavity3d::maf3xyzbz, &Cavity3d::bzfld,
     &Cavity3d::bzi_oldx, &Cavity3d::bzi_oldy, &Cavity3d::bzi_oldz},
};


// A name shown as A40: blank-padded so that its first 40 characters stand
// left-aligned.
std::string as_a40(const std::string& name) { return name.size() >= 40 ? name : name + std::string(40 - name.size(), ' '); }

// The read-error message of the map readers, with the record and the reason
// on a line of its own.  `blank_led` selects the literals " Error while
// reading file: " and " Program stops".
[[noreturn]] void read_error(const std::string& name, const std::string& record, const std::string& reason,
                             bool blank_led) {
  say("(/,10X,A,A40,/,10X,'File ',A,', ',A,': ',A,/,10X,A,/)",
      blank_led ? " Error while reading file: " : "Error while reading file: ", as_a40(name), name, record, reason,
      blank_led ? " Program stops" : "Program stops");
  exit_prog();
}

// One map file read by free-format read operations, each starting on a new
// line; an end of the file inside a read is an error naming the record.
class MapFile {
 public:
  MapFile(const std::string& name, bool blank_led) : name_(name), blank_led_(blank_led), in_(name), r_(in_) {}
  bool is_open() const { return static_cast<bool>(in_); }
  // Reads n numbers of one read operation into v; `record()` names it in a
  // message (composed only then, so that reading a large map builds no text
  // per record).
  template <class Name>
  void read(const Name& record, double* v, long n) {
    try {
      for (long k = 0; k < n; ++k) {
        if (!r_.read(v[k]))
          fail(record(), r_.ended_by_slash() ? "a slash ends the record" : "the file ends inside the record");
      }
    } catch (const fortio::ReadError& err) {
      fail(record(), err.what());
    }
  }
  void read(const std::string& record, double* v, long n) {
    read([&record] { return record; }, v, n);
  }
  void end_read() { r_.new_read(); }
  [[noreturn]] void fail(const std::string& record, const std::string& reason) const {
    read_error(name_, record, reason, blank_led_);
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  bool blank_led_;
  std::ifstream in_;
  fortio::ListReader r_;
};

// A node count of axis `axis`: at least 2 and at most `limit` (what the
// arrays or the probe hold).
int checked_count(const MapFile& f, const std::string& record, const char* axis, double count, long limit,
                  const char* holder) {
  const double whole = std::trunc(count);
  if (!(whole >= 2))
    f.fail(record, std::string(axis) + " has " + std::to_string(static_cast<long>(std::max(whole, -1e9))) +
                       " nodes, at least 2 are needed");
  if (whole > static_cast<double>(limit))
    f.fail(record, std::string(axis) + " has " + std::to_string(static_cast<long long>(std::min(whole, 1e18))) +
                       " nodes, " + holder + " at most " + std::to_string(limit));
  return static_cast<int>(whole);
}

// One grid record of a component file: the count, then its nodes into
// g[0..n-1] (strictly ascending); g = nullptr reads and checks them only.
int read_axis(MapFile& f, const char* axis, long limit, const char* holder, double* g) {
  const std::string record = std::string(axis) + " grid";
  double count = 0;
  f.read(record, &count, 1);
  const int n = checked_count(f, record, axis, count, limit, holder);
  double prev = 0;
  for (int k = 0; k < n; ++k) {
    double v = 0;
    f.read(record, &v, 1);
    if (k > 0 && !(v > prev))
      f.fail(record, std::string("the ") + axis + " nodes do not ascend at node " + std::to_string(k + 1));
    prev = v;
    if (g) g[k] = v;
  }
  f.end_read();
  return n;
}

std::string component_file(const std::string& name, int comp) { return trimmed(name) + components[comp].ext; }

// The component files that the probe reads for cavity j, as flags per
// component (the set-up reads every file of the cavity's kind).
void probed_components(int j, bool use[6]) {
  const Cavity& c = cavity;
  std::fill(use, use + 6, false);
  if (!c.l_static_b(j)) {
    use[0] = true;
    if (c.l_grid_all(j)) return;
    use[1] = use[2] = true;
    if (c.l_static_e(j) || c.l_grid_eb(j)) return;
  }
  use[3] = true;
  if (c.l_grid_all(j)) return;
  use[4] = use[5] = true;
}

// Pointer summary and the rescaling of a field pointer i to its target.
void setup_pointer(int i) {
  Cavity& c = cavity;
  const int t = c.map_target(i);
  c.n_points(i) = 3;
  for (int k = 1; k <= 3; ++k) c.field_table(k, 1, i) = c.field_table(k, 1, t) - c.c_pos(t) + c.c_pos(i);
  c.z_map_start(i) = c.z_map_start(t);
  c.z_map_period(i) = c.z_map_period(t);
  c.z_map_end(i) = c.z_map_end(t);
  if (c.c_noscale(i))
    c.time_factor(i) *= c.amp_factor(i) / c.amp_factor(t);
  else
    c.time_factor(i) *= c.amp_factor(i) * c.maxe(i) / (c.amp_factor(t) * c.maxe(t));
  say("(5X,'Field pointer to cavity no.        ',I5,/,5X,'Section starts at                  ',1P,G12.4,' m',/,"
      "5X,'Section ends at                    ',1P,G12.4,' m',/,5X,'field scaling factor               ',1P,G12.4,/,"
      "5X,'nominal phase                      ',1P,G12.4,' deg',/)",
      t, c.field_table(1, 1, i), c.field_table(3, 1, i), c.maxe(i) / c.maxe(t), 180 * c.phi(i) / pi);
}

// The cavity's z range: "C_NUMB" periods of the map from z1 to zn.
void place_periods(int i, double z1, double zn) {
  Cavity& c = cavity;
  const double z_end = z1 + c.c_numb(i) * (zn - z1);
  c.field_table(1, 1, i) = z1;
  c.field_table(2, 1, i) = zn;
  c.field_table(3, 1, i) = z_end;
  c.n_points(i) = 3;
  c.z_map_start(i) = z1;
  c.z_map_period(i) = zn - z1;
  c.z_map_end(i) = z_end;
}

// A map whose reference component is 0 on the axis gives no scale.
[[noreturn]] void no_peak(int i, const char* component) {
  say("(/,10X,'Cavity ',I0,': the 3D field map ',A,/,10X,'has no ',A,' on the axis to scale to \"MAXE\"',/,10X,"
      "'Program stops',/)",
      i, trimmed(cavity.file_efield(i)), component);
  exit_prog();
}

// z of a map cavity's field pointer moved into its target's frame and folded
// into the first period.
double map_z(int i, double z) {
  const Cavity& c = cavity;
  double zp = z;
  if (c.l_map_pointer(i)) zp = z + c.c_pos(c.map_target(i)) - c.c_pos(i);
  if (zp > c.z_map_start(i) + c.z_map_period(i))
    zp = c.z_map_start(i) + std::fmod(zp - c.z_map_start(i), c.z_map_period(i));
  return zp;
}

// The mesh warning of the 3D RF maps, once until the warnings are muted
// again; a parallel run stops (its other processes would go on without it).
void mesh_warning(int ic, const char* direction, double lo, double hi) {
  // In the emission test of another process's particle the owner meets the
  // same point, warns and stops the run.
  if (loop_events.others_particle) return;
  if (contrl.l_mesh_warned && !par_mode()) return;
  if (!contrl.l_mesh_warned) {
    fortio::write_list(stdout, " WARNING: Particles outside mesh of cavity number: ", ic);
    fortio::write_list(stdout, direction);
    fortio::write_list(stdout, " Grid size: ", lo, " m to ", hi, " m");
    fortio::write_list(stdout, par_mode() ? " Program stops" : " Program continues");
    contrl.l_mesh_warned = true;
    ++input.n_warn;
  }
  if (par_mode()) exit_prog();
}

// Finds the cell of point (x, y, z) on the grid of component k of map j from
// its remembered cell; false when the point is outside in x or y.
inline bool locate(int k, double x, double y, double z, int j, int ic) {
  Cavity3d& m = cavity3d;
  const Component& q = components[k];
  const auto& a = m.*q.xyz;
  const int nx = (m.*q.nx)(j), ny = (m.*q.ny)(j), nz = (m.*q.nz)(j);
  const int kx = lookupx((m.*q.ox)(j), a, nx, ny, nz, x, j, ic);
  if (kx == 0) return false;
  (m.*q.ox)(j) = kx;
  const int ky = lookupy((m.*q.oy)(j), a, nx, ny, nz, y, j, ic);
  if (ky == 0) return false;
  (m.*q.oy)(j) = ky;
  (m.*q.oz)(j) = lookupz((m.*q.oz)(j), a, nx, ny, nz, z, j);
  return true;
}

// Component `to` takes the remembered cell of component `from`.
inline void share_cell(int from, int to, int j) {
  Cavity3d& m = cavity3d;
  (m.*components[to].ox)(j) = (m.*components[from].ox)(j);
  (m.*components[to].oy)(j) = (m.*components[from].oy)(j);
  (m.*components[to].oz)(j) = (m.*components[from].oz)(j);
}

inline double interpolate(int k, double x, double y, double z, int j) {
  const Cavity3d& m = cavity3d;
  const Component& q = components[k];
  double node[8], coord[6];
  cubemaker((m.*q.ox)(j), (m.*q.oy)(j), (m.*q.oz)(j), (m.*q.nx)(j), (m.*q.ny)(j), (m.*q.nz)(j), j, node, coord,
            m.*q.xyz, m.*q.fld);
  return trilinear(x, y, z, node, coord);
}

// The trilinear form at the relative cell position (u, v, w) of the
// eight corner values n (x fastest, lower corner first).
inline double trilinear_at(double u, double v, double w, const double* n) {
  return (1 - w) * ((1 - v) * ((1 - u) * n[0] + u * n[1]) + v * ((1 - u) * n[2] + u * n[3])) +
         w * ((1 - v) * ((1 - u) * n[4] + u * n[5]) + v * ((1 - u) * n[6] + u * n[7]));
}

// The components that map cavity i reads: E unless static magnetic, B
// unless static electric.
inline bool used_component(const Cavity& c, int i, int k) { return k < 3 ? !c.l_static_b(i) : !c.l_static_e(i); }

// Builds the interleaved nodes of map j of cavity i when the grids of its
// components are one, else leaves them empty.
void interleave_nodes(int i, int j) {
  Cavity3d& m = cavity3d;
  const Cavity& c = cavity;
  if (static_cast<int>(m.nodes6.size()) < m.m_maf) m.nodes6.resize(m.m_maf);
  std::vector<double>& v = m.nodes6[j - 1];
  v.clear();
  int first = -1;
  for (int k = 0; k < 6; ++k) {
    if (!used_component(c, i, k)) continue;
    if (first < 0) {
      first = k;
      continue;
    }
    const Component &a = components[first], &b = components[k];
    const int nx = (m.*a.nx)(j), ny = (m.*a.ny)(j), nz = (m.*a.nz)(j);
    if ((m.*b.nx)(j) != nx || (m.*b.ny)(j) != ny || (m.*b.nz)(j) != nz) return;
    const double *ga = &(m.*a.xyz)(1, j), *gb = &(m.*b.xyz)(1, j);
    if (std::memcmp(ga, gb, sizeof(double) * (nx + ny + nz)) != 0) return;
  }
  if (first < 0) return;
  const Component& a = components[first];
  const int nx = (m.*a.nx)(j), ny = (m.*a.ny)(j), nz = (m.*a.nz)(j);
  v.assign(6 * static_cast<std::size_t>(nx) * ny * nz, 0.0);
  for (int k = 0; k < 6; ++k) {
    if (!used_component(c, i, k)) continue;
    const auto& f = m.*components[k].fld;
    std::size_t q = k;
    for (int iz = 1; iz <= nz; ++iz)
      for (int iy = 1; iy <= ny; ++iy)
        for (int ix = 1; ix <= nx; ++ix, q += 6) v[q] = f(ix, iy, iz, j);
  }
}

// The map field f of cavity i, turned back into the beam-line frame when
// the cavity is rotated, into the six outputs.
inline void deliver(int i, double* f, double& ex, double& ey, double& ez, double& bx, double& by, double& bz) {
  if (cavity.l_rot(i)) {
    rotate_back(i, f[0], f[1], f[2]);
    rotate_back(i, f[3], f[4], f[5]);
  }
  ex = f[0];
  ey = f[1];
  ez = f[2];
  bx = f[3];
  by = f[4];
  bz = f[5];
}

}  // namespace

// ---------------------------------------------------------------- RF maps

void get_maf_size(const std::string& name, int& nx, int& ny, int& nz, int& size, int j) {
  nx = ny = nz = 0;
  bool use[6];
  probed_components(j, use);
  for (int k = 0; k < 6; ++k) {
    if (!use[k]) continue;
    MapFile f(component_file(name, k), k == 0);
    if (const std::string why = fortio::open_fault(component_file(name, k), f.is_open()); !why.empty()) {
      say("(/,10X,'File ',A80,' ',A,/,10X,'Program stops',/)", name, why);
      exit_prog();
    }
    const char* holder = "the size probe holds";
    nx = std::max(nx, read_axis(f, "x", probe_nodes, holder, nullptr));
    ny = std::max(ny, read_axis(f, "y", probe_nodes, holder, nullptr));
    nz = std::max(nz, read_axis(f, "z", probe_nodes, holder, nullptr));
  }
  size = 3;
}

void setup_threedim(int ic) {
  Cavity& c = cavity;
  Cavity3d& m = cavity3d;
  const int i = ic;
  if (c.l_map_pointer(i)) {
    setup_pointer(i);
    return;
  }
  const int j = c.map_index(i);
  // The interleaved nodes follow the component arrays read now.
  if (j <= static_cast<int>(m.nodes6.size())) m.nodes6[j - 1].clear();
  const std::string entry = c.file_efield(i);
  const long cap[3] = {m.exfld.extent(1), m.exfld.extent(2), m.exfld.extent(3)};
  const char* holder = "the map arrays hold";
  for (int k = 0; k < 6; ++k) {
    if ((k < 3 && c.l_static_b(i)) || (k >= 3 && c.l_static_e(i))) continue;
    const Component& q = components[k];
    MapFile f(component_file(entry, k), k == 0);
    if (const std::string why = fortio::open_fault(component_file(entry, k), f.is_open()); !why.empty()) {
      say("(/,10X,'File ',A,/,10X,'Program stops',/)", why);
      exit_prog();
    }
    double* g = &(m.*q.xyz)(1, j);
    const int nx = read_axis(f, "x", cap[0], holder, g);
    const int ny = read_axis(f, "y", cap[1], holder, g + nx);
    const int nz = read_axis(f, "z", cap[2], holder, g + nx + ny);
    (m.*q.nx)(j) = nx;
    (m.*q.ny)(j) = ny;
    (m.*q.nz)(j) = nz;
    (m.*q.ox)(j) = 2;
    (m.*q.oy)(j) = nx + 2;
    (m.*q.oz)(j) = nx + ny + 2;
    for (int k2 = nx + ny; k2 < nx + ny + nz; ++k2) g[k2] += c.c_pos(i);
    auto& v = m.*q.fld;
    for (int iz = 1; iz <= nz; ++iz)
      for (int iy = 1; iy <= ny; ++iy) {
        f.read([iy, iz] { return "values of y node " + std::to_string(iy) + ", z node " + std::to_string(iz); },
               &v(1, iy, iz, j), nx);
        f.end_read();
      }
  }
  if (c.l_static_b(i)) {
    // The steps below use the Ez grid: a static magnetic map takes its
    // electric grids from its magnetic ones.
    for (int k = 0; k < 3; ++k) {
      const Component &e = components[k], &b = components[k + 3];
      const long rows = (m.*e.xyz).extent(1);
      std::copy_n(&(m.*b.xyz)(1, j), rows, &(m.*e.xyz)(1, j));
      (m.*e.nx)(j) = (m.*b.nx)(j);
      (m.*e.ny)(j) = (m.*b.ny)(j);
      (m.*e.nz)(j) = (m.*b.nz)(j);
    }
  }
  const int nx = m.maf3eznx(j), ny = m.maf3ezny(j), nz = m.maf3eznz(j);
  place_periods(i, m.maf3xyzez(nx + ny + 1, j), m.maf3xyzez(nx + ny + nz, j));

  // Normalisation on the axis at the crest of the RF, the reference
  // component taken with a time factor of 1 (a filling cavity that starts at
  // 0 is scaled like any other).
  const double t0 = c.omega(i) > 0 ? (half_pi - c.phi(i)) / c.omega(i) : half_pi;
  int ref = 2;
  const char* label = "Max E-field";
  if (c.l_te(i)) ref = 5, label = "maximum Bz field";
  else if (c.l_dx(i)) ref = 3, label = "maximum Bx field";
  else if (c.l_dy(i)) ref = 4, label = "maximum By field";
  else if (c.bx_stat(i)) ref = 3, label = "maximum Bx field";
  else if (c.by_stat(i)) ref = 4, label = "maximum By field";
  else if (c.bz_stat(i)) ref = 5, label = "maximum Bz field";
  else if (c.ex_stat(i)) ref = 0, label = "maximum Ex field";
  else if (c.ey_stat(i)) ref = 1, label = "maximum Ey field";
  const bool electric = ref <= 2;
  const double tf = c.time_factor(i);
  c.time_factor(i) = 1;
  double peak = 0, z_peak = 0;
  for (int k = nx + ny + 1; k <= nx + ny + nz; ++k) {
    const double zk = m.maf3xyzez(k, j);
    double f[6];
    int probe = i;
    three_dim(0, 0, zk, f[0], f[1], f[2], f[3], f[4], f[5], t0, probe);
    if (std::abs(f[ref]) > std::abs(peak)) {
      peak = f[ref];
      z_peak = zk;
    }
  }
  c.time_factor(i) = tf;
  double s;
  if (c.c_noscale(i)) {
    c.maxe(i) = peak;
    s = c.amp_factor(i);
  } else {
    static const char* const names[6] = {"Ex", "Ey", "Ez", "Bx", "By", "Bz"};
    if (peak == 0) no_peak(i, names[ref]);
    s = c.maxe(i) * c.amp_factor(i) / peak;
  }
  const double shown = peak * tf * s;
  const double g = electric ? s * 1000000 : s;
  for (auto* a : {&m.exfld, &m.eyfld, &m.ezfld, &m.bxfld, &m.byfld, &m.bzfld}) {
    const double w = (a == &m.exfld || a == &m.eyfld || a == &m.ezfld) ? g : g * c_light;
    double* p = &(*a)(1, 1, 1, j);
    const long n = a->extent(1) * a->extent(2) * a->extent(3);
    for (long q = 0; q < n; ++q) p[q] *= w;
  }
  interleave_nodes(i, j);

  // Summary.
  const bool rf = c.l_te(i) || c.l_dx(i) || c.l_dy(i) || !(c.bx_stat(i) || c.by_stat(i) || c.bz_stat(i) ||
                                                             c.ex_stat(i) || c.ey_stat(i));
  const char* head = rf ? "3D RF-structure length             "
                        : (electric ? "3D electric field length           " : "3D magnetic field length           ");
  std::string peak_line(label);
  peak_line.resize(35, ' ');
  const std::string fmt = std::string("(5X,'") + head + "',1P,G12.4,' m',/,5X,'Number of periods                  ',I5,/," +
                          "5X,'3D Section starts at               ',1P,G12.4,' m',/," +
                          "5X,'3D Section ends at                 ',1P,G12.4,' m',/," + "5X,'" + peak_line +
                          "',1P,G12.4,' " + (electric ? "MV/m" : "T") + "',/," +
                          "5X,'at                                 ',1P,G12.4,' m',/" +
                          (rf ? ",5X,'nominal phase                      ',1P,G12.4,' deg',/)" : ")");
  if (rf)
    say(fmt, c.z_map_period(i), c.c_numb(i), c.z_map_start(i), c.z_map_end(i), shown, z_peak,
        180 * c.phi(i) / pi);
  else
    say(fmt, c.z_map_period(i), c.c_numb(i), c.z_map_start(i), c.z_map_end(i), shown, z_peak);
}

int lookupx(int iold, const fortio::Array<double, 2>& a, int nx, int, int, double x, int j, int ic) {
  const double* g = &a(1, j);  // g[k - 1] = a(k, j)
  auto G = [g](int k) { return g[k - 1]; };
  const int i = iold;
  if (x == G(i)) return i;
  if (x > G(i)) {
    for (int k = i + 1;; ++k) {
      if (k > nx) break;
      if (x <= G(k)) return k;
    }
  } else if (!(G(1) >= x)) {
    if (i <= 2) return i;
    int k = i;
    while (k > 2 && G(k - 1) >= x) --k;
    return k;
  }
  mesh_warning(ic, " Direction: transverse x", G(1), G(nx));
  return 0;
}

int lookupy(int iold, const fortio::Array<double, 2>& a, int nx, int ny, int, double y, int j, int ic) {
  const double* g = &a(1, j);
  auto G = [g](int k) { return g[k - 1]; };
  const int i = iold;
  if (y == G(i)) return i;
  if (y > G(i)) {
    for (int k = i + 1;; ++k) {
      if (k > nx + ny) break;
      if (y <= G(k)) return k;
    }
  } else if (!(G(nx + 1) >= y)) {
    if (i <= nx + 2) return i;
    int k = i;
    while (k > nx + 2 && G(k - 1) >= y) --k;
    return k;
  }
  mesh_warning(ic, " Direction: transverse y", G(nx + 1), G(nx + ny));
  return 0;
}

int lookupz(int iold, const fortio::Array<double, 2>& a, int nx, int ny, int nz, double z, int j) {
  const double* g = &a(1, j);
  auto G = [g](int k) { return g[k - 1]; };
  const int i = iold;
  if (z == G(i)) return i;
  if (z > G(i)) {
    for (int k = i + 1;; ++k) {
      if (k > nx + ny + nz) return nx + ny + nz;
      if (z <= G(k)) return k;
    }
  }
  if (G(nx + ny + 1) >= z) return nx + ny + 2;
  int k = i;
  while (k > nx + ny + 2 && G(k - 1) >= z) --k;
  return k;
}

void cubemaker(int ix, int iy, int iz, int nx, int ny, int, int j, double* node, double* coord,
               const fortio::Array<double, 2>& a, const fortio::Array<double, 4>& f) {
  const int px = ix, py = iy - nx, pz = iz - nx - ny;
  const double* p = &f(px - 1, py - 1, pz - 1, j);
  const long s1 = f.extent(1), s2 = s1 * f.extent(2);
  node[0] = p[0];
  node[1] = p[1];
  node[2] = p[s1];
  node[3] = p[s1 + 1];
  node[4] = p[s2];
  node[5] = p[s2 + 1];
  node[6] = p[s2 + s1];
  node[7] = p[s2 + s1 + 1];
  const double* g = &a(1, j);
  coord[0] = g[ix - 2];
  coord[1] = g[iy - 2];
  coord[2] = g[iz - 2];
  coord[3] = g[ix - 1];
  coord[4] = g[iy - 1];
  coord[5] = g[iz - 1];
}

double trilinear(double x, double y, double z, const double* n, const double* coord) {
  const double u = (x - coord[0]) / (coord[3] - coord[0]);
  const double v = (y - coord[1]) / (coord[4] - coord[1]);
  const double w = (z - coord[2]) / (coord[5] - coord[2]);
  return trilinear_at(u, v, w, n);
}

void three_dim(double x, double y, double z, double& ex, double& ey, double& ez, double& bx, double& by,
               double& bz, double t, int& ic) {
  const Cavity& c = cavity;
  const int i = ic;
  const double zp = map_z(i, z);
  const int j = c.map_index(i);
  double f[6] = {0, 0, 0, 0, 0, 0};
  bool inside = true;
  const Cavity3d& m = cavity3d;
  if (j <= static_cast<int>(m.nodes6.size()) && !m.nodes6[j - 1].empty()) {
    // One grid: the cell once, which every component remembers, and the
    // components from the interleaved nodes.
    const int k0 = c.l_static_b(i) ? 3 : 0;
    const Component& q = components[k0];
    const int was[3] = {(m.*q.ox)(j), (m.*q.oy)(j), (m.*q.oz)(j)};
    inside = locate(k0, x, y, zp, j, i);
    if (inside) {
      const int ix = (m.*q.ox)(j), iy = (m.*q.oy)(j), iz = (m.*q.oz)(j);
      if (ix != was[0] || iy != was[1] || iz != was[2])
        for (int k = 0; k < 6; ++k)
          if (k != k0) share_cell(k0, k, j);
      const int nx = (m.*q.nx)(j), ny = (m.*q.ny)(j);
      const double* g = &(m.*q.xyz)(1, j);
      // The cell position, as trilinear forms it for every component.
      const double u = (x - g[ix - 2]) / (g[ix - 1] - g[ix - 2]);
      const double v = (y - g[iy - 2]) / (g[iy - 1] - g[iy - 2]);
      const double w = (zp - g[iz - 2]) / (g[iz - 1] - g[iz - 2]);
      const long sy = nx, sz = static_cast<long>(nx) * ny;
      const double* p = m.nodes6[j - 1].data() + 6 * ((iz - nx - ny - 2) * sz + (iy - nx - 2) * sy + (ix - 2));
      const long off[8] = {0, 6, 6 * sy, 6 * (sy + 1), 6 * sz, 6 * (sz + 1), 6 * (sz + sy), 6 * (sz + sy + 1)};
      // All six side by side (the unused ones hold zeros and stay 0).
      double g6[6];
      for (int k = 0; k < 6; ++k) {
        const double node[8] = {p[off[0] + k], p[off[1] + k], p[off[2] + k], p[off[3] + k],
                                p[off[4] + k], p[off[5] + k], p[off[6] + k], p[off[7] + k]};
        g6[k] = trilinear_at(u, v, w, node);
      }
      for (int k = 0; k < 6; ++k)
        if (used_component(c, i, k)) f[k] = g6[k];
    }
  } else {
    if (!c.l_static_b(i)) {
      inside = locate(0, x, y, zp, j, i);
      if (inside) {
        if (c.l_grid_eb(i)) {
          share_cell(0, 1, j);
          share_cell(0, 2, j);
        } else if (c.l_grid_all(i)) {
          for (int k = 1; k < 6; ++k) share_cell(0, k, j);
        } else {
          inside = locate(1, x, y, zp, j, i) && locate(2, x, y, zp, j, i);
        }
      }
      if (inside)
        for (int k = 0; k < 3; ++k) f[k] = interpolate(k, x, y, zp, j);
    }
    if (inside && !c.l_static_e(i)) {
      inside = locate(3, x, y, zp, j, i);
      if (inside) {
        if (c.l_grid_eb(i) || c.l_grid_all(i)) {
          share_cell(3, 4, j);
          share_cell(3, 5, j);
        } else {
          inside = locate(4, x, y, zp, j, i) && locate(5, x, y, zp, j, i);
        }
      }
      if (inside)
        for (int k = 3; k < 6; ++k) f[k] = interpolate(k, x, y, zp, j);
    }
  }
  if (!inside) {
    ex = ey = ez = bx = by = bz = 0;
    ic = 0;
    return;
  }
  const double a = c.time_factor(i);
  double s = 1, co = 0;
  if (c.l_static_b(i)) {
    s = 0;
    co = 1;
  } else if (!c.l_static_e(i)) {
    rf_phase(i, t, s, co);
  }
  double fe, fb;
  if (c.l_te(i) || c.l_dx(i) || c.l_dy(i)) {
    fe = -a * co;
    fb = a * s;
  } else {
    fe = a * s;
    fb = a * co;
  }
  for (int k = 0; k < 3; ++k) f[k] *= fe;
  for (int k = 3; k < 6; ++k) f[k] *= fb;
  deliver(i, f, ex, ey, ez, bx, by, bz);
}

// ------------------------------------------------------- equidistant maps

namespace {

// The five header records of an equidistant map: bounds and interval
// counts of x, y, z, then the E and B part flags.
struct EqdHeader {
  double v[5][3] = {};
};

int eqd_nodes(const MapFile& f, int axis, const double* rec, long limit, const char* holder) {
  static const char* const names[3] = {"x", "y", "z"};
  return checked_count(f, "header record " + std::to_string(axis + 1), names[axis], std::trunc(rec[2]) + 1, limit,
                       holder);
}

}  // namespace

void get_eqd_size(const std::string& name, int& nx, int& ny, int& nz, int& size, int) {
  nx = ny = nz = 0;
  MapFile f(trimmed(name), true);
  if (const std::string why = fortio::open_fault(trimmed(name), f.is_open()); !why.empty()) {
    say("(/,10X,'File ',A80,' ',A,/,10X,'Program stops',/)", name, why);
    exit_prog();
  }
  double rec[3][3];
  for (int r = 0; r < 3; ++r) {
    f.read("header record " + std::to_string(r + 1), rec[r], 3);
    f.end_read();
  }
  const char* holder = "the size probe holds";
  nx = eqd_nodes(f, 0, rec[0], probe_nodes, holder);
  ny = eqd_nodes(f, 1, rec[1], probe_nodes, holder);
  nz = eqd_nodes(f, 2, rec[2], probe_nodes, holder);
  size = 3;
}

void setup_ethreedim(int i) {
  Cavity& c = cavity;
  Cavity3d& m = cavity3d;
  if (c.l_map_pointer(i)) {
    setup_pointer(i);
    return;
  }
  const int j = c.map_index(i);
  MapFile f(trimmed(c.file_efield(i)), true);
  if (const std::string why = fortio::open_fault(trimmed(c.file_efield(i)), f.is_open()); !why.empty()) {
    say("(/,10X,'File ',A,/,10X,'Program stops',/)", why);
    exit_prog();
  }
  EqdHeader h;
  for (int r = 0; r < 5; ++r) {
    f.read("header record " + std::to_string(r + 1), h.v[r], 3);
    f.end_read();
  }
  const char* holder = "the map arrays hold";
  const int nx = eqd_nodes(f, 0, h.v[0], m.exsifld.extent(1), holder);
  const int ny = eqd_nodes(f, 1, h.v[1], m.exsifld.extent(2), holder);
  const int nz = eqd_nodes(f, 2, h.v[2], m.exsifld.extent(3), holder);
  m.eq3dnx(j) = nx;
  m.eq3dny(j) = ny;
  m.eq3dnz(j) = nz;
  m.lesi(j) = h.v[3][0] > 0;
  m.leco(j) = h.v[3][1] > 0;
  m.lbsi(j) = h.v[4][0] > 0;
  m.lbco(j) = h.v[4][1] > 0;
  double* g = &m.eq3dxyz(1, j);
  const int counts[3] = {nx, ny, nz};
  for (int axis = 0, off = 0; axis < 3; off += counts[axis], ++axis) {
    const double lo = h.v[axis][0], hi = h.v[axis][1];
    const int n = counts[axis];
    for (int k = 1; k <= n; ++k) g[off + k - 1] = lo + (k - 1) * (hi - lo) / (n - 1);
  }
  for (int k = nx + ny; k < nx + ny + nz; ++k) g[k] += c.c_pos(i);

  struct Block {
    bool present;
    fortio::Array<double, 4>*x, *y, *z;
    const char* name;
  };
  const Block blocks[4] = {{m.lesi(j), &m.exsifld, &m.eysifld, &m.ezsifld, "E sine"},
                           {m.leco(j), &m.excofld, &m.eycofld, &m.ezcofld, "E cosine"},
                           {m.lbsi(j), &m.bxsifld, &m.bysifld, &m.bzsifld, "B sine"},
                           {m.lbco(j), &m.bxcofld, &m.bycofld, &m.bzcofld, "B cosine"}};
  long record = 5;
  for (const Block& b : blocks) {
    if (!b.present) continue;
    for (int iz = 1; iz <= nz; ++iz)
      for (int iy = 1; iy <= ny; ++iy)
        for (int ix = 1; ix <= nx; ++ix) {
          double v[3];
          ++record;
          f.read([&] { return "record " + std::to_string(record) + " (" + b.name + " block)"; }, v, 3);
          f.end_read();
          (*b.x)(ix, iy, iz, j) = v[0];
          (*b.y)(ix, iy, iz, j) = v[1];
          (*b.z)(ix, iy, iz, j) = v[2];
        }
  }

  const double z_first = g[nx + ny], z_last = g[nx + ny + nz - 1];
  place_periods(i, z_first, z_last);

  // Largest on-axis amplitude from the sine and cosine quadratures, taken
  // with a time factor of 1.
  double t1 = half_pi, t2 = 0;
  if (c.omega(i) > 0) {
    t1 = (half_pi - c.phi(i)) / c.omega(i);
    t2 = -c.phi(i) / c.omega(i);
  }
  const double tf = c.time_factor(i);
  c.time_factor(i) = 1;
  double e_max = 0, z_max = 0;
  for (int k = nx + ny; k < nx + ny + nz; ++k) {
    double f1[6], f2[6];
    int probe = i;
    ethree_dim(0, 0, g[k], f1[0], f1[1], f1[2], f1[3], f1[4], f1[5], t1, probe);
    ethree_dim(0, 0, g[k], f2[0], f2[1], f2[2], f2[3], f2[4], f2[5], t2, probe);
    const double a = std::sqrt(f1[2] * f1[2] + f2[2] * f2[2]);
    if (a > e_max) z_max = g[k];
    e_max = std::max(e_max, a);
  }
  c.time_factor(i) = tf;
  double s;
  if (c.c_noscale(i)) {
    c.maxe(i) = e_max;
    s = c.amp_factor(i);
  } else {
    if (e_max == 0) no_peak(i, "Ez");
    s = c.maxe(i) * c.amp_factor(i) / e_max;
  }
  const double shown = e_max * tf * s;
  for (const Block& b : blocks)
    for (auto* a : {b.x, b.y, b.z}) {
      const double w = (b.name[0] == 'E') ? s * 1000000 : s * 1000000 * c_light;
      double* p = &(*a)(1, 1, 1, j);
      const long n = a->extent(1) * a->extent(2) * a->extent(3);
      for (long q = 0; q < n; ++q) p[q] *= w;
    }
  say("(5X,'3D RF-structure Length             ',1P,G12.4,' m',/,5X,'Number of periods                  ',I5,/,"
      "5X,'3D Section starts at               ',1P,G12.4,' m',/,5X,'3D Section ends at                 ',1P,G12.4,"
      "' m',/,5X,'Max E-field                        ',1P,G12.4,' MV/m',/,"
      "5X,'at                                 ',1P,G12.4,' m',/,5X,'nominal phase                      ',1P,G12.4,"
      "' deg',/)",
      c.z_map_period(i), c.c_numb(i), z_first, c.z_map_end(i), shown, z_max, 180 * c.phi(i) / pi);
}

void ethree_dim(double x, double y, double z, double& ex, double& ey, double& ez, double& bx, double& by,
                double& bz, double t, int& ic) {
  const Cavity& c = cavity;
  const Cavity3d& m = cavity3d;
  const int i = ic;
  const double zp = map_z(i, z);
  const int j = c.map_index(i);
  const int nx = m.eq3dnx(j), ny = m.eq3dny(j), nz = m.eq3dnz(j);
  const double* g = &m.eq3dxyz(1, j);
  auto G = [g](int k) { return g[k - 1]; };
  const char* direction = nullptr;
  double lo = 0, hi = 0;
  // Negated tests, so that a coordinate that is not a number is outside.
  if (!(x >= G(1) && x <= G(nx))) {
    direction = " Direction: transverse x";
    lo = G(1);
    hi = G(nx);
  } else if (!(y >= G(nx + 1) && y <= G(nx + ny))) {
    direction = " Direction: transverse y";
    lo = G(nx + 1);
    hi = G(nx + ny);
  }
  if (direction) {
    // When the processes push their own particles, only the owner of this
    // particle meets the mesh's edge, so it prints the lines whatever its
    // rank; otherwise every process meets it and the master prints.
    if (!contrl.l_mesh_warned) {
      say_own_list(" Error: Particle outside mesh of cavity number: ", ic);
      say_own_list(direction);
      say_own_list(" Grid size: ", lo, " m to ", hi, " m");
      say_own_list(" Program stops");
    }
    contrl.l_quit = true;
    ex = ey = ez = bx = by = bz = 0;
    return;
  }
  // The cell from the even spacing, kept inside the grid against rounding.
  const double dx = (G(nx) - G(1)) / (nx - 1), dy = (G(nx + ny) - G(nx + 1)) / (ny - 1);
  const int xi = std::clamp(1 + static_cast<int>(std::ceil((x - G(1)) / dx)), 2, nx);
  const int yi = std::clamp(nx + 1 + static_cast<int>(std::ceil((y - G(nx + 1)) / dy)), nx + 2, nx + ny);
  const int z0 = nx + ny;
  int zi;
  if (!(zp >= G(z0 + 1))) {
    zi = z0 + 2;
  } else if (zp > G(z0 + nz)) {
    zi = z0 + nz;
  } else {
    const double dz = (G(z0 + nz) - G(z0 + 1)) / (nz - 1);
    zi = std::clamp(z0 + 1 + static_cast<int>(std::ceil((zp - G(z0 + 1)) / dz)), z0 + 2, z0 + nz);
  }
  double node[8], coord[6];
  auto part = [&](const fortio::Array<double, 4>& a) {
    cubemaker(xi, yi, zi, nx, ny, nz, j, node, coord, m.eq3dxyz, a);
    return trilinear(x, y, zp, node, coord);
  };
  double es[3] = {0, 0, 0}, ec[3] = {0, 0, 0}, bs[3] = {0, 0, 0}, bc[3] = {0, 0, 0};
  if (m.lesi(j)) es[0] = part(m.exsifld), es[1] = part(m.eysifld), es[2] = part(m.ezsifld);
  if (m.leco(j)) ec[0] = part(m.excofld), ec[1] = part(m.eycofld), ec[2] = part(m.ezcofld);
  if (!c.l_static_e(i)) {
    if (m.lbsi(j)) bs[0] = part(m.bxsifld), bs[1] = part(m.bysifld), bs[2] = part(m.bzsifld);
    if (m.lbco(j)) bc[0] = part(m.bxcofld), bc[1] = part(m.bycofld), bc[2] = part(m.bzcofld);
  }
  const double a = c.time_factor(i);
  double s = a, co = 0;
  if (!c.l_static_e(i)) {
    rf_phase(i, t, s, co);
    s *= a;
    co *= a;
  }
  double f[6];
  for (int k = 0; k < 3; ++k) {
    f[k] = co * ec[k] + s * es[k];
    f[k + 3] = c.l_static_e(i) ? 0 : co * bc[k] + s * bs[k];
  }
  deliver(i, f, ex, ey, ez, bx, by, bz);
}

}  // namespace vorix
