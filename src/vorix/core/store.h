// The particle store: one column of the real table pvec and one of the
// integer table ivec per macro-particle, column 0 the reference particle.
// Each column is the particle's contiguous record.  Every routine reads a
// particle through get_data into the work vectors and writes it back through
// put_data, which also adds it to the moment sums, marks particles that cross
// the bunch axis, records the values at the local-emittance plane and asks for
// the removal of lost particles; clean_stack removes them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

#include <vector>

#include "fortio/array.h"
#include "vorix/core/state.h"
#include "vorix/parallel/parallel.h"

namespace vorix {

// iflag = 1 when istat is a probe code (0, 3, 6, ..., 33, -3, -6, -14, -17,
// -20, -22, -86, -90, -92), else 0.
void probe_count(int istat, int& iflag);
// The same test as a flag.
inline bool probe_code(int istat) {
  int iflag = 0;
  probe_count(istat, iflag);
  return iflag == 1;
}


struct Vector {
  // pvec(1:n_real, 0:N-1): x, y, z [m]; px, py, pz as beta*gamma; t [ns];
  // q [nC]; gamma; (row 10 with the Larmor angle) the Larmor angle.
  fortio::Array<double, 2> pvec;
  fortio::Array<double, 2> pvec_loc;  // (1:8, 0:N-1) values at the local-emittance plane
  fortio::Array<double, 1> yvec;      // (1:10) work values of the particle being pushed
  fortio::Array<double, 1> rvec_in;   // (1:n_real) one record of the particle file
  double t_run = 0;                   // current tracking time [ns]
  double t_start = 0;                 // time at which the current tracking started [ns]
  double larmor_ref = 0;              // Larmor angle of the reference particle
  // ivec(1:n_int, 0:N-1): processing order, species, status, last radial and
  // longitudinal cell of the cylindrical grid, (row 6) local-plane flag.
  fortio::Array<int, 2> ivec;
  fortio::Array<int, 1> iyvec;    // (1:n_int) integer attributes of the particle being pushed
  fortio::Array<int, 1> ivec_in;  // (1:n_int) integer values of one record of the particle file
};
VORIX_BLOCK(Vector, vector)

// Moment sums of the active particles (status 2 and above), positions taken
// relative to the offsets so that the sums of squares stay small.
struct Summing {
  double sum_x = 0, sum_xx = 0;  // sum |q| (x - x_ofs), sum |q| (x - x_ofs)^2
  double sum_y = 0, sum_yy = 0;
  double sum_z = 0, sum_zz = 0;
  double sum_w = 0;              // sum |q| [nC]
  double sum_q = 0;              // sum of the signed charges [nC]
  double sum_px = 0, sum_py = 0, sum_pz = 0;  // sum |q| p
  double z_low = 0, z_high = 0;  // z range of the summed particles [m]
  double x_ofs = 0, y_ofs = 0, z_ofs = 0;
  int n_sum = 0;                 // particles summed since the last reset
  // The sums above are those of one chunk of store columns at a time: the
  // chunk whose sums they hold (-1: none yet since the reset, -2: they are
  // the totals of summing_combine).
  int chunk = -1;
  // The chunk rows already hold every process's sums (summing_take); nothing
  // may be added until summing_combine.
  bool exchanged = false;
};
VORIX_BLOCK(Summing, summing)

// The running sums of each chunk of store columns, so that the totals are
// added chunk by chunk in one order whatever the number of processes.
struct SummingChunks {
  std::vector<double> rows;  // summing_row_values per chunk
  int used = 0;              // chunks touched since the reset
  std::vector<int> counts, displs;  // every rank's rows in the exchange
  int exchanged_chunk = -1, exchanged_n = 0;  // the running chunk when the rows were exchanged
};
VORIX_BLOCK(SummingChunks, summing_chunks)
constexpr int summing_row_values = 14;

// Leaves the sums of m's chunk in its row and takes up those of chunk c.
void summing_switch_chunk(Summing& m, int c);

// Turns the chunk sums of summing into the totals of the whole bunch, added
// chunk by chunk from the last chunk down (for a bunch of at most 256
// particles the order of the columns walked from the last one down); when
// the work is divided the chunk sums of all processes are exchanged first.
// With nothing summed the z range is left as it is.
void summing_combine();
// The own chunks' sums as a section of the particle loop's merged message,
// and every process's from the exchanged message, so that summing_combine
// needs no exchange of its own when nothing is added in between.  Nothing
// happens unless the work is divided.
class StepMessage;
void summing_put(StepMessage& m);
void summing_take(StepMessage& m);

// Crossover bookkeeping, one entry per store column (alloc code 23).
// Quadrants about the bunch centre (xmean, ymean): 1 for x >= xmean and
// y < ymean, 2 for x >= xmean and y >= ymean, 3 for x < xmean and y < ymean,
// 4 for x < xmean and y >= ymean; quadrant2 applies the rule to
// u = (x + y) c45 and v = (y - x) c45.
struct Crossover {
  fortio::Array<bool, 1> lcross;    // seen on the opposite side of the bunch axis
  fortio::Array<int, 1> quadrant;   // quadrant about the bunch centre, 1 to 4
  fortio::Array<int, 1> quadrant2;  // the same in the frame turned by 45 degrees
};
VORIX_BLOCK(Crossover, crossover)

// Copies n values of one record; the lengths that the store's records have
// (9 or 10 reals; 3 to 6 of the 5 or 6 integers) are copied as fixed blocks.
inline void copy_reals(const double* from, double* to, int n) {
  if (n == 9)
    std::memcpy(to, from, 9 * sizeof(double));
  else if (n == 10)
    std::memcpy(to, from, 10 * sizeof(double));
  else
    std::copy(from, from + n, to);
}
inline void copy_ints(const int* from, int* to, int n) {
  switch (n) {
    case 3: std::memcpy(to, from, 3 * sizeof(int)); return;
    case 4: std::memcpy(to, from, 4 * sizeof(int)); return;
    case 5: std::memcpy(to, from, 5 * sizeof(int)); return;
    case 6: std::memcpy(to, from, 6 * sizeof(int)); return;
    default: std::copy(from, from + n, to);
  }
}

// Copies column k of the store into y and iy (iy(1) = k); with lall false
// the values at the local-emittance plane.
void get_data(int k, fortio::Array<double, 1>& y, fortio::Array<int, 1>& iy, bool lall);

// Work vectors for one particle fetched with get_data, sized for the longest
// record: y(1:10), iy(1:6).
struct StoreWork {
  fortio::Array<double, 1> y;
  fortio::Array<int, 1> iy;
  StoreWork() {
    y.allocate(fortio::Bounds{1, 10});
    iy.allocate(fortio::Bounds{1, 6});
  }
};

// Stores y and iy into column k (rows 1 and 2 of ivec are not written); dt
// is the step just made [ns].  In this order:
// - while contrl.l_cross is set: before "CROSS_START" records the particle's
//   quadrants, from then on marks an active particle found in the opposite
//   quadrant with status 4 (iy(3) = 4); at "CROSS_END" the bookkeeping ends;
// - with "LOCAL_EMIT", for a particle not yet across the plane of the
//   checkpoint being approached (iy(6) = 0): when it is across now, its values
//   interpolated onto the plane go to pvec_loc and iy(6) = 1; an active
//   particle not yet across clears contrl.l_loc_all;
// - stores the column and adds an active particle (status 2 and above) to
//   the moment sums;
// - with "LCLEAN_STACK" a lost particle (status below -11) sets contrl.l_clean.
void put_data(int k, const fortio::Array<double, 1>& y, fortio::Array<int, 1>& iy, double dt);

// Adds the active particle of column k at (x, y, z) with momenta px, py, pz
// and charge q [nC] to the moment sums m of its chunk, as put_data does for
// status 2 and above.
inline void add_moments(Summing& m, int k, double x, double y, double z, double px, double py, double pz, double q) {
  // The values are passed once: the sums are doubles as well, and the
  // compiler could not otherwise keep them in registers.
  const int c = k >> x_parallel.chunk_shift;
  if (c != m.chunk) summing_switch_chunk(m, c);
  const double w = std::abs(q);
  const double dx = x - m.x_ofs, dy = y - m.y_ofs, dz = z - m.z_ofs;
  m.sum_q += q;
  m.sum_w += w;
  m.sum_x += w * dx;
  m.sum_xx += w * (dx * dx);
  m.sum_y += w * dy;
  m.sum_yy += w * (dy * dy);
  m.sum_z += w * dz;
  m.sum_zz += w * (dz * dz);
  m.sum_px += w * px;
  m.sum_py += w * py;
  m.sum_pz += w * pz;
  if (++m.n_sum == 1) {
    m.z_low = m.z_high = z;
  } else {
    m.z_low = std::min(m.z_low, z);
    m.z_high = std::max(m.z_high, z);
  }
}

// Writes every lost particle (status below -11) to the table ".Lost_Part."
// (unit 32) and compacts the store in one pass, moving each kept particle
// with its companions (pvec_loc, the crossover lists, start_status) and
// renumbering the columns 0, 1, 2, ...; counts the removed particles in
// emitt.n_cleaned.  A store still holding "MAX_SECONDARY" particles or more
// prints the overflow lines, sets contrl.l_quit and stops secondary emission.
void clean_stack();

// The field interpolation routines take their search hints and the status
// of the particle being pushed from the work vector.  A field evaluated at a
// grid node or a contour point is no particle: while a FieldProbe lives, the
// work vector carries a passive status (no new-field request, no off-grid
// warning) and hints of its own, and the pushed particle's values come back
// when it ends.
class FieldProbe {
 public:
  FieldProbe() {
    auto& w = vector.iyvec;
    if (w.size() < 5) {
      w.allocate(fortio::Bounds{1, 5});
      w.fill(0);
    }
    for (int m = 0; m < 3; ++m) saved_[m] = w(3 + m);
    w(3) = 0;
    w(4) = 1;
    w(5) = 1;
  }
  ~FieldProbe() {
    auto& w = vector.iyvec;
    for (int m = 0; m < 3; ++m) w(3 + m) = saved_[m];
  }
  FieldProbe(const FieldProbe&) = delete;
  FieldProbe& operator=(const FieldProbe&) = delete;

 private:
  int saved_[3] = {0, 0, 0};
};

}  // namespace vorix
