// One read of the particle file into the particle store.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <type_traits>

#include "fortio/format.h"
#include "vorix/core/alloc_values.h"
#include "vorix/core/bunch.h"
#include "vorix/core/c_aperture.h"
#include "vorix/core/contrl.h"
#include "vorix/core/coreemit.h"
#include "vorix/core/grid.h"
#include "vorix/core/input.h"
#include "vorix/core/zdump.h"
#include "vorix/deck/alloc.h"
#include "vorix/deck/initial_bunch.h"
#include "vorix/deck/particle_file.h"
#include "vorix/deck/record_count.h"
#include "vorix/parallel/division.h"
#include "vorix/parallel/parallel.h"
#include "vorix/parallel/tracks.h"
#include "vorix/core/stop.h"
#include "vorix/core/random.h"
#include "vorix/core/constants.h"
#include "vorix/core/store.h"

namespace vorix {
namespace {

// An error in the particle file's records, met by the master, which reads
// them: it prints the message and stops, and the stop ends the whole job.
template <class... Args>
[[noreturn]] void stop(std::string_view fmt, const Args&... args) {
  if (is_master()) fortio::write(stdout, fmt, args...);
  exit_prog();
}

// The name without the blanks that pad it.
std::string file_name(const std::string& name) {
  std::string s = name;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Rest energy |m| [eV] of a species, and the sign of its charge (+1 or -1).
// An unknown species code, or an ion type whose "ION_MASS" was not given,
// stops the run.
double rest_energy(int species, int record, const std::string& name, double& sign) {
  if (species < 1 || species > n_species) {
    stop("(/,10X,'Error: Unknown species code ',I0,' in record ',I0,' of file ',A,/,"
         "10X,'Program stops',/)",
         species, record, name);
  }
  const double m = konstanten.table(species, 1);
  if (m == 0) {
    stop("(/,10X,'Error: No ion mass specified for ion type ',I3,/,10X,'Program stops',/)",
         species - 4);
  }
  sign = konstanten.table(species, 4) < 0 ? -1.0 : 1.0;
  return m;
}

// Emission bookkeeping of a waiting particle (status -6 to -1).
bool waiting(int status) { return status >= -6 && status <= -1; }
bool probe_of_store(int status) {
  return status == 6 || status == 3 || status == 0 || status == -3 || status == -6;
}

// Number of records that survive the thinning when the later records of a
// file of n records are drawn for: the reference record and every draw not
// above 1/"N_RED".  The draws are made on a copy of the generator, so the
// reading itself draws the same numbers again; a text record spread over
// several lines only makes this an upper bound.
int surviving_records(int n, int n_red) {
  const CRUnif saved = c_r_unif;
  const double keep = static_cast<double>(1.0f / static_cast<float>(n_red));
  int kept = 1;
  for (int i = 1; i < n; ++i) {
    double x = 0;
    r_unif(&x, 1);
    if (x <= keep) ++kept;
  }
  c_r_unif = saved;
  return kept;
}

[[noreturn]] void store_full(const std::string& name, int capacity) {
  stop("(/,10X,'Error: File ',A,' holds more particles than the store takes:',/,"
       "10X,I0,' particles (MAX_SECONDARY with secondary emission)',/,"
       "10X,'Program stops',/)",
       name, capacity);
}

// The reference record and the bunch into the store, thinned by "N_RED".
void read_records(const std::string& name) {
  auto& rd = phase_space_read;
  auto& v = vector;
  auto& av = alloc_values;
  ParticleFileReader file(name);
  rd.l_binary = file.unformatted();
  ParticleRecord rec;

  // The reference record.
  if (!file.next(rec)) {
    stop("(/,10X,'Error reading input distribution',/,10X,'File ',A,"
         "' holds no particle record',/,10X,'Program stops',/)",
         name);
  }
  for (int i = 0; i < 8; ++i) v.rvec_in(i + 1) = rec.r[i];
  v.ivec_in(2) = rec.species;
  v.ivec_in(3) = rec.status;
  const int ref_status = rec.status;
  if (ref_status < -7 && ref_status != -99) {
    stop("(/,10X,'Error: Reference particle has no valid status',/,10X,'Program stops',/)");
  }
  double sign = 1;
  double m = rest_energy(rec.species, 1, name, sign);
  v.rvec_in(8) = sign * std::abs(rd.w * v.rvec_in(8));
  rd.pz_ref = v.rvec_in(6);
  for (int i = 4; i <= 6; ++i) v.rvec_in(i) /= m;
  v.rvec_in(9) = std::sqrt(1 + v.rvec_in(4) * v.rvec_in(4) + v.rvec_in(5) * v.rvec_in(5) +
                           v.rvec_in(6) * v.rvec_in(6));
  if (v.ivec.size() > 0) {
    v.ivec(1, 0) = 0;
    v.ivec(2, 0) = rec.species;
  }
  int iflag = 0;
  probe_count(ref_status, iflag);
  input.n_probe += iflag;
  v.ivec_in(4) = grid.nrad;
  v.ivec_in(5) = 1;
  if (input.n_int == 6) v.ivec_in(6) = 0;

  const double z_ref = v.rvec_in(3), t_ref = v.rvec_in(7);
  bool span_from_first_waiting = false;
  {
    const double t = t_ref, q = std::abs(v.rvec_in(8));
    if (waiting(ref_status)) {
      bunch.t_emit_last = t;
      rd.sumq = q;
      rd.sut = t * q;
      rd.sut2 = t * t * q;
      contrl.l_emission = true;
      contrl.l_cathode_start = true;
    } else if (ref_status >= 0) {
      rd.sumq = q;
      rd.sut = t * q;
    }
    rd.em_time(1) = t;
    if (coreemit.i_arrx.size() > 0) coreemit.i_arrx(1) = 1;
    if (ref_status >= 0) bunch.t_emit_last = 0;
    bunch.t_emit_first = bunch.t_emit_last;
    // A reference that neither waits nor is emitted (-7, or -99 after it was
    // lost) has no time of its own in the emission span: the span is that of
    // the waiting particles alone and starts at the first of them.
    span_from_first_waiting = ref_status < 0 && !waiting(ref_status);
    bunch.z_tail = bunch.z_head = z_ref;
  }
  if (ref_status == -99) {
    rd.ipart = -1;
    contrl.check_ref_part = false;
  } else {
    if (av.n_alloc < 1) store_full(name, av.n_alloc);
    if (probe_of_store(ref_status)) rd.l_probe = true;
    put_data(0, v.rvec_in, v.ivec_in, 1.0);
    rd.ipart = 0;
  }

  // The bunch.
  const double keep = static_cast<double>(1.0f / static_cast<float>(input.n_red));
  while (file.next(rec)) {
    if (input.n_red > 1) {
      r_unif(&rd.runif, 1);
      if (rd.runif > keep) continue;
    }
    if (rd.ipart + 1 >= av.n_alloc) store_full(name, av.n_alloc);
    const int k = ++rd.ipart;
    m = rest_energy(rec.species, file.record(), name, sign);
    v.yvec(1) = rec.r[0];
    v.yvec(2) = rec.r[1];
    v.yvec(3) = z_ref + rec.r[2];
    v.yvec(4) = rec.r[3] / m;
    v.yvec(5) = rec.r[4] / m;
    v.yvec(6) = (rec.r[5] + rd.pz_ref) / m;
    v.yvec(7) = t_ref + rec.r[6];
    v.yvec(8) = sign * std::abs(rd.w * rec.r[7]);
    v.yvec(9) = std::sqrt(1 + v.yvec(4) * v.yvec(4) + v.yvec(5) * v.yvec(5) + v.yvec(6) * v.yvec(6));
    v.iyvec(2) = rec.species;
    v.iyvec(3) = rec.status;
    v.ivec(1, k) = k;
    v.ivec(2, k) = rec.species;
    probe_count(rec.status, iflag);
    input.n_probe += iflag;
    v.iyvec(4) = grid.nrad;
    v.iyvec(5) = 1;
    if (input.n_int == 6) v.iyvec(6) = 0;

    const double t = v.yvec(7), q = std::abs(v.yvec(8)), z = v.yvec(3);
    if (rec.status >= 0) {
      rd.sut += t * q;
      rd.sumq += q;
    } else if (waiting(rec.status)) {
      if (span_from_first_waiting) {
        bunch.t_emit_last = bunch.t_emit_first = t;
        span_from_first_waiting = false;
      }
      bunch.t_emit_last = std::max(bunch.t_emit_last, t);
      bunch.t_emit_first = std::min(bunch.t_emit_first, t);
      rd.sut += t * q;
      rd.sut2 += t * t * q;
      rd.sumq += q;
      contrl.l_emission = true;
      contrl.l_cathode_start = true;
    }
    rd.em_time(k + 1) = t;
    if (coreemit.i_arrx.size() > 0) coreemit.i_arrx(k + 1) = k + 1;
    if (rec.status >= 0) {
      bunch.t_emit_last = bunch.t_emit_first = 0;
      span_from_first_waiting = false;
    }
    if (rec.status >= -6) {
      bunch.z_head = std::max(bunch.z_head, z);
      bunch.z_tail = std::min(bunch.z_tail, z);
    }
    if (probe_of_store(rec.status)) rd.l_probe = true;
    put_data(k, v.yvec, v.iyvec, 1.0);
  }

}

// Every process takes from the master the store as read and the values the
// reading derived from it, then the random generator's state: the thinning
// drew on the master alone, and the draws after the reading (the bunch
// errors and emission delays here, the element errors of the next pass of an
// error study) must give every process the master's numbers.
void share_reading() {
  auto& rd = phase_space_read;
  auto& v = vector;
  Contrl& c = contrl;
  int flags = (c.check_ref_part ? 2 : 0) | (c.l_emission ? 4 : 0) | (rd.l_probe ? 8 : 0) |
              (c.l_cathode_start ? 16 : 0);
  par_bcast(rd.ipart, input.n_probe, flags);
  c.check_ref_part = (flags & 2) != 0;
  c.l_emission = (flags & 4) != 0;
  rd.l_probe = (flags & 8) != 0;
  c.l_cathode_start = (flags & 16) != 0;
  par_bcast(bunch.t_emit_first, bunch.t_emit_last, bunch.z_tail, bunch.z_head, rd.sut, rd.sut2, rd.sumq,
            rd.pz_ref, rd.runif);

  // The stored columns, the emission times and order of the sort, and the
  // work records of the reference and of the last record.
  const long n = rd.ipart + 1;
  if (n > 0) {
    par_bcast_array(&v.ivec(1, 0), n * v.ivec.extent(1));
    par_bcast_array(&v.pvec(1, 0), n * v.pvec.extent(1));
    par_bcast_array(&rd.em_time(1), n);
    if (coreemit.i_arrx.size() > 0) par_bcast_array(&coreemit.i_arrx(1), n);
  }
  par_bcast_array(v.rvec_in);
  par_bcast_array(v.ivec_in);
  par_bcast_array(v.yvec);
  par_bcast_array(v.iyvec);

  // The running sums of the stored bunch, chunk by chunk.
  static_assert(std::is_trivially_copyable_v<Summing>);
  par_bcast_buf(ParType::byte, &summing, static_cast<long>(sizeof(Summing)));
  SummingChunks& sc = summing_chunks;
  int rows = static_cast<int>(sc.rows.size());
  par_bcast(rows, sc.used);
  sc.rows.resize(static_cast<std::size_t>(rows));
  par_bcast_array(sc.rows.data(), rows);

  bcast_random_state();
}

}  // namespace

void read_phase_space(const std::string& name_in) {
  const std::string name = file_name(name_in);
  auto& rd = phase_space_read;
  auto& v = vector;
  auto& av = alloc_values;

  // Rows of the store.
  input.n_real = contrl.l_larmor ? 10 : 9;
  input.n_int = contrl.local_emit ? 6 : 5;

  // Capacity from the record count, thinning and secondary emission.
  get_size(name, av.n_alloc);
  input.n_red = std::max(input.n_red, 1);
  if (!contrl.l_random_used) {
    int seed = 12;
    r_unif_in(seed);
  }
  {
    const int n = av.n_alloc;
    const int k = n / input.n_red;
    const float ratio = static_cast<float>(n) / static_cast<float>(input.n_red);
    const float w = ratio > static_cast<float>(k) ? static_cast<float>(n) / static_cast<float>(1 + k)
                                                  : static_cast<float>(input.n_red);
    rd.w = static_cast<double>(w);
    if (input.n_red > 1) {
      av.n_alloc = static_cast<int>(1.5f * static_cast<float>(k));
      // The random draws decide how many records are kept: make room for
      // all of them, so that a short file cannot overrun the store.
      av.n_alloc = std::max(av.n_alloc, surviving_records(n, input.n_red));
    }
  }
  if (contrl.l_secondary) av.n_alloc = c_aperture.max_secondary;

  for (int code = 19; code <= 24; ++code) alloc(code);
  if (contrl.l_cross) crossover.lcross.fill(false);

  rd.em_time.allocate(fortio::Bounds{1, std::max(av.n_alloc, 0)});
  rd.own_i_arrx = !contrl.c_emits && !contrl.l_core_emit;
  if (rd.own_i_arrx) coreemit.i_arrx.allocate(fortio::Bounds{1, std::max(av.n_alloc, 0)});

  if (input.n_real == 10) v.rvec_in(10) = 0;
  v.yvec(10) = 0;

  zdump.z_check = zdump.zstop;
  input.n_probe = 0;
  rd.l_probe = false;
  rd.sut = rd.sut2 = rd.sumq = 0;
  bunch.t_emit_last = 0;
  summing = Summing{};  // put_data sums the stored bunch from zero offsets

  // Switches of put_data that must not act while the bunch is stored.
  rd.save_local_emit = contrl.local_emit;
  rd.save_c_emits = contrl.c_emits;
  rd.save_l_core_emit = contrl.l_core_emit;
  rd.save_l_cross = contrl.l_cross;
  rd.save_lsub_cor = contrl.lsub_cor;
  contrl.local_emit = contrl.c_emits = contrl.l_core_emit = contrl.l_cross = contrl.lsub_cor = false;

  for (int i = 1; i <= 500; ++i) {
    rd.swap_sec[i - 1] = c_aperture.se_switch(i);
    c_aperture.se_switch(i) = false;
  }
  if (input.n_int == 6)
    for (long j = v.ivec.lbound(2); j <= v.ivec.ubound(2); ++j) v.ivec(6, j) = 0;

  // The master alone opens the file and reads it, thinning included; the
  // other processes take the store and what the reading derived from it.
  if (is_master()) read_records(name);
  if (par_mode()) share_reading();

  input.n_part = rd.ipart + 1;
  if (is_master()) {
    fortio::write(stdout, "(1X,74('-'))");
    fortio::write(stdout, "(I8,' particles from file ',A50,/)", input.n_part, name);
  }

  prepare_initial_bunch();
  check_initial_bunch();
  // The division of the bunch as read: every process holds it whole, and
  // each pushes its own block once the run is divided (trackall).
  par_particle_slice(input.n_part);
  if (contrl.tracks) par_tracks_setup(vector.ivec, input.n_part);
}

}  // namespace vorix
