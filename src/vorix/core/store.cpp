#include "vorix/core/store.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fortio/format.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/contrl.h"
#include "vorix/core/emitt.h"
#include "vorix/core/fnames.h"
#include "vorix/core/input.h"
#include "vorix/core/units.h"
#include "vorix/core/zdump.h"
#include "vorix/core/filenames.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/step_message.h"
#include "vorix/core/stop.h"

namespace vorix {

void probe_count(int istat, int& iflag) {
  switch (istat) {
    case -92: case -90: case -86: case -22: case -20: case -17: case -14: case -6: case -3:
      iflag = 1;
      return;
    default:
      iflag = istat >= 0 && istat <= 33 && istat % 3 == 0 ? 1 : 0;
  }
}

namespace {

constexpr double c45 = 0.7071067690849304;  // 1/sqrt(2) in single precision

int quadrant_of(double x, double y, double xm, double ym) {
  if (x >= xm) return y < ym ? 1 : 2;
  return y < ym ? 3 : 4;
}

// Whether (x, y) lies strictly in the quadrant opposite to q.
bool opposite(int q, double x, double y, double xm, double ym) {
  switch (q) {
    case 1: return x < xm && y > ym;
    case 2: return x < xm && y < ym;
    case 3: return x > xm && y > ym;
    case 4: return x > xm && y < ym;
    default: return false;
  }
}

// Crossover bookkeeping of column k; s is the effective status.  Kept out
// of put_data (as is the local-plane step), so that the common path of the
// store stays short.
[[gnu::noinline]] void crossover_step(int k, const fortio::Array<double, 1>& y, fortio::Array<int, 1>& iy, int& s) {
  if (emitt.zmean(0) >= input.cross_end) contrl.l_cross = false;
  const double xm = emitt.xmean(0), ym = emitt.ymean(0);
  const double x = y(1), yy = y(2);
  const double u = (x + yy) * c45, v = (yy - x) * c45;
  auto& c = crossover;
  if (emitt.zmean(0) < input.cross_start) {
    c.quadrant(k) = quadrant_of(x, yy, xm, ym);
    c.quadrant2(k) = quadrant_of(u, v, xm, ym);
    return;
  }
  // Only an active particle is marked: a lost or passive one must not come
  // back into the bunch (its charge has already left it).
  if (c.lcross(k) || s < 2) return;
  if (opposite(c.quadrant(k), x, yy, xm, ym) || opposite(c.quadrant2(k), u, v, xm, ym)) {
    c.lcross(k) = true;
    iy(3) = 4;
    s = 4;
  }
}

// Values of column k where the particle crossed the local-emittance plane.
[[gnu::noinline]] void local_plane_step(int k, const fortio::Array<double, 1>& y, fortio::Array<int, 1>& iy,
                      double dt, int s) {
  const auto& v = vector;
  const double xo = v.pvec(1, k), yo = v.pvec(2, k), zo = v.pvec(3, k);
  const double zc = zdump.z_check;
  const int i = zdump.i_check_screen;
  bool across;
  double num, den;
  if (i == 0) {
    across = y(3) >= zc;
    num = zc - zo;
    den = y(3) - zo;
  } else {
    // Tilted screen: a x + b y + z = z_check.  The fraction divides by the
    // change of the left side over the step, so that the point lies on it.
    const double a = zdump.scr_xrot(i), b = zdump.scr_yrot(i);
    across = a * y(1) + b * y(2) + y(3) >= zc;
    num = zc - zo - a * xo - b * yo;
    den = a * (y(1) - xo) + b * (y(2) - yo) + (y(3) - zo);
  }
  if (!across) {
    if (s > 1) contrl.l_loc_all = false;
    return;
  }
  // A particle that did not move across the plane in this step (it was on it
  // or beyond already) keeps its stored values.
  const double g = den != 0.0 ? num / den : 0.0;
  auto& loc = vector.pvec_loc;
  for (int j = 1; j <= 6; ++j) {
    const double old = v.pvec(j, k);
    loc(j, k) = old + (y(j) - old) * g;
  }
  loc(7, k) = v.t_run + g * dt;
  loc(8, k) = std::sqrt(1.0 + loc(4, k) * loc(4, k) + loc(5, k) * loc(5, k) + loc(6, k) * loc(6, k));
  iy(6) = 1;
}

[[noreturn]] void lost_write_failed() { stop_writing("Error writing lost particle data", filenames.lost_part_file); }

// One row (or unformatted record) of column k in the lost-particle table.
void write_lost(std::FILE* f, int k) {
  const auto& v = vector;
  const double* p = &v.pvec(1, k);
  if (contrl.binary) {
    struct {
      double r[8];
      std::int32_t i[2];
    } rec;
    static_assert(sizeof rec == 72);
    std::copy(p, p + 8, rec.r);
    rec.i[0] = v.ivec(2, k);
    rec.i[1] = v.ivec(3, k);
    const std::int32_t len = sizeof rec;
    if (std::fwrite(&len, 4, 1, f) != 1 || std::fwrite(&rec, sizeof rec, 1, f) != 1 ||
        std::fwrite(&len, 4, 1, f) != 1)
      lost_write_failed();
  } else {
    std::string fmt = fnames.fmt_part;
    fmt.erase(fmt.find_last_not_of(' ') + 1);
    std::string row =
        fortio::format(fmt, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], v.ivec(2, k), v.ivec(3, k));
    row.push_back('\n');
    if (std::fwrite(row.data(), 1, row.size(), f) != row.size()) lost_write_failed();
  }
}

// The values at the local-emittance plane in place of the stored ones.
[[gnu::noinline]] void get_plane_values(int k, fortio::Array<double, 1>& y) {
  auto& v = vector;
  for (int i = 1; i <= 7; ++i) y(i) = v.pvec_loc(i, k);
  y(8) = v.pvec(8, k);
  y(9) = v.pvec_loc(8, k);
  v.ivec(6, k) = 0;
}

}  // namespace

void get_data(int k, fortio::Array<double, 1>& y, fortio::Array<int, 1>& iy, bool lall) {
  auto& v = vector;
  if (lall)
    copy_reals(&v.pvec(1, k), &y(1), input.n_real);
  else
    get_plane_values(k, y);
  int* to = &iy(1);
  to[0] = k;
  copy_ints(&v.ivec(2, k), to + 1, input.n_int - 1);  // rows 2 to n_int
}

void put_data(int k, const fortio::Array<double, 1>& y, fortio::Array<int, 1>& iy, double dt) {
  auto& v = vector;
  int s = iy(3);
  if (contrl.l_cross) crossover_step(k, y, iy, s);
  if (contrl.local_emit && iy(6) == 0) local_plane_step(k, y, iy, dt, s);

  const double* r = &y(1);
  copy_reals(r, &v.pvec(1, k), input.n_real);
  if (input.n_int >= 3) copy_ints(&iy(3), &v.ivec(3, k), input.n_int - 2);  // rows 3 to n_int

  if (s > 1) add_moments(summing, k, r[0], r[1], r[2], r[3], r[4], r[5], r[7]);

  if (contrl.lclean_stack && v.ivec(3, k) < -11) contrl.l_clean = true;
}

namespace {
constexpr int row_n = 11, row_low = 12, row_high = 13;  // after the 11 sums
void store_row(const Summing& m, double* r) {
  const double v[summing_row_values] = {m.sum_q, m.sum_w, m.sum_x, m.sum_xx, m.sum_y, m.sum_yy, m.sum_z,
                                        m.sum_zz, m.sum_px, m.sum_py, m.sum_pz, static_cast<double>(m.n_sum),
                                        m.z_low, m.z_high};
  std::copy(v, v + summing_row_values, r);
}
void load_row(Summing& m, const double* r) {
  m.sum_q = r[0];
  m.sum_w = r[1];
  m.sum_x = r[2];
  m.sum_xx = r[3];
  m.sum_y = r[4];
  m.sum_yy = r[5];
  m.sum_z = r[6];
  m.sum_zz = r[7];
  m.sum_px = r[8];
  m.sum_py = r[9];
  m.sum_pz = r[10];
  m.n_sum = static_cast<int>(r[row_n]);
  m.z_low = r[row_low];
  m.z_high = r[row_high];
}
// Rows for chunks 0 .. n-1; all of them zero after a reset of the sums.
void fresh_rows(SummingChunks& sc, int n, bool fresh) {
  const std::size_t need = static_cast<std::size_t>(n) * summing_row_values;
  if (fresh) {
    std::fill(sc.rows.begin(), sc.rows.end(), 0.0);
    sc.used = 0;
  }
  if (sc.rows.size() < need) sc.rows.resize(need, 0.0);
}
}  // namespace

void summing_switch_chunk(Summing& m, int c) {
  SummingChunks& sc = summing_chunks;
  const bool fresh = m.chunk < 0;
  fresh_rows(sc, std::max(c + 1, x_parallel.n_chunks), fresh);
  if (!fresh) store_row(m, &sc.rows[static_cast<std::size_t>(m.chunk) * summing_row_values]);
  load_row(m, &sc.rows[static_cast<std::size_t>(c) * summing_row_values]);
  m.chunk = c;
  sc.used = std::max(sc.used, c + 1);
}

namespace {
// Leaves the running chunk's sums in its row (all rows zero when nothing was
// summed since the reset).
void settle_rows(Summing& m, SummingChunks& sc) {
  const bool fresh = m.chunk < 0;
  fresh_rows(sc, x_parallel.n_chunks, fresh);
  if (!fresh) store_row(m, &sc.rows[static_cast<std::size_t>(m.chunk) * summing_row_values]);
}
}  // namespace

void summing_put(StepMessage& msg) {
  if (!par_divided()) return;
  SummingChunks& sc = summing_chunks;
  const XParallel& x = x_parallel;
  settle_rows(summing, sc);
  msg.put(&sc.rows[static_cast<std::size_t>(x.chunk_first) * summing_row_values],
          (x.chunk_end - x.chunk_first) * summing_row_values);
}

void summing_take(StepMessage& msg) {
  if (!par_divided()) return;
  Summing& m = summing;
  SummingChunks& sc = summing_chunks;
  const XParallel& x = x_parallel;
  for (int r = 0; r < msg.ranks(); ++r) {
    const std::size_t s = static_cast<std::size_t>(r);
    msg.reader(r).get(&sc.rows[static_cast<std::size_t>(x.c_displs[s]) * summing_row_values],
                      x.c_counts[s] * summing_row_values);
  }
  m.exchanged = true;
  sc.exchanged_chunk = m.chunk;
  sc.exchanged_n = m.n_sum;
}

void summing_combine() {
  Summing& m = summing;
  SummingChunks& sc = summing_chunks;
  const XParallel& x = x_parallel;
  // The rows the particle loop exchanged are the totals' rows.  Whether they
  // were exchanged is the same on every process; a particle summed after the
  // exchange would be one process's alone, so it ends the run rather than
  // leave the others waiting in an exchange of their own.
  const bool taken = par_divided() && m.exchanged;
  if (taken && (m.chunk != sc.exchanged_chunk || m.n_sum != sc.exchanged_n)) {
    std::fprintf(stdout, " summing_combine: moments summed after the exchange of the time step on process %d\n",
                 my_rank());
    std::fflush(stdout);
    exit_prog();
  }
  if (!taken) settle_rows(m, sc);
  int n = taken ? x.n_chunks : sc.used;
  if (par_divided() && !taken) {
    // The own chunks' rows, then every rank's.
    std::vector<int>& counts = sc.counts;
    std::vector<int>& displs = sc.displs;
    counts.resize(static_cast<std::size_t>(x.n_procs));
    displs.resize(static_cast<std::size_t>(x.n_procs));
    for (std::size_t r = 0; r < counts.size(); ++r) {
      counts[r] = x.c_counts[r] * summing_row_values;
      displs[r] = x.c_displs[r] * summing_row_values;
    }
    par_allgatherv_buf(ParType::r8, sc.rows.data(), counts.data(), displs.data());
    n = x.n_chunks;
  }
  double t[summing_row_values] = {};
  int count = 0;
  double low = m.z_low, high = m.z_high;
  for (int c = n - 1; c >= 0; --c) {
    const double* r = &sc.rows[static_cast<std::size_t>(c) * summing_row_values];
    if (r[row_n] == 0) continue;
    for (int i = 0; i < row_n; ++i) t[i] += r[i];
    if (count == 0) {
      low = r[row_low];
      high = r[row_high];
    } else {
      low = std::min(low, r[row_low]);
      high = std::max(high, r[row_high]);
    }
    count += static_cast<int>(r[row_n]);
  }
  t[row_n] = count;
  t[row_low] = low;
  t[row_high] = high;
  load_row(m, t);
  m.chunk = -2;
  m.exchanged = false;
  sc.used = 0;
  std::fill(sc.rows.begin(), sc.rows.end(), 0.0);
}

void clean_stack() {
  auto& v = vector;
  const int n_real = input.n_real, n_int = input.n_int;
  const bool loc = v.pvec_loc.allocated();
  const bool cross = crossover.lcross.allocated();
  const bool start = c_aperture.start_status.allocated();
  std::FILE* table = is_master() ? unit_file(unit_lost_part) : nullptr;

  int m = 0;
  for (int k = 0; k < input.n_part; ++k) {
    const int status = v.ivec(3, k);
    if (status < -11) {
      if (table) write_lost(table, k);
      int probe = 0;
      probe_count(status, probe);
      if (probe == 1) input.n_probe -= 1;
      continue;
    }
    v.ivec(1, m) = m;
    if (m != k) {
      for (int i = 2; i <= n_int; ++i) v.ivec(i, m) = v.ivec(i, k);
      const double* p = &v.pvec(1, k);
      std::copy(p, p + n_real, &v.pvec(1, m));
      if (loc) {
        const double* q = &v.pvec_loc(1, k);
        std::copy(q, q + 8, &v.pvec_loc(1, m));
      }
      if (cross) {
        crossover.lcross(m) = static_cast<bool>(crossover.lcross(k));
        crossover.quadrant(m) = crossover.quadrant(k);
        crossover.quadrant2(m) = crossover.quadrant2(k);
      }
      if (start) c_aperture.start_status(m) = c_aperture.start_status(k);
    }
    ++m;
  }
  if (table && std::fflush(table) != 0) lost_write_failed();
  emitt.n_cleaned += input.n_part - m;
  input.n_part = m;

  if (input.n_part >= c_aperture.max_secondary) {
    if (is_master()) {
      fortio::write_list(stdout, " Too many Particles on Stack");
      fortio::write_list(stdout, " Maximum number of Particles is:", c_aperture.max_secondary);
      fortio::write_list(stdout, " Reduce secondary emission yield, or");
      fortio::write_list(stdout, " increase parameter Max_Secondary and restart");
      fortio::write_list(stdout, " Program stops");
    }
    contrl.l_quit = true;
    for (int i = 1; i <= 500; ++i) c_aperture.se_switch(i) = false;
  }
}

}  // namespace vorix
