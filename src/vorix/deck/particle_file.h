// The particle file: one bunch of macro-particles, a reference particle
// followed by the particles of the bunch, ten items per particle:
//
//   x, y, z [m], px, py, pz [eV/c], t [ns], q [nC], species code, status code
//
// The first record is the reference particle with absolute values; every
// later record gives z, pz and t relative to it.  There is no header and no
// count: the file ends with its last record.
//
// Text form: one list-directed read per record (numbers separated by blanks,
// commas or line ends; a record may run over several lines; each record
// starts on a new line and whatever follows its tenth item on that line is
// ignored; items 9 and 10 are integers).  The writers put one record on a
// line in the row format "(1P,8E12.4,2I4)" or "(1P,8E20.12,2I4)".
// Unformatted form: sequential records, each a 4-byte little-endian length,
// the payload and the length again; the payload is the eight reals and the
// two 4-byte integers, 72 bytes (a longer record is read for its first 72).
//
// The form is told from the record markers (fortio::looks_unformatted: a
// first length word that fits the file and repeats after its record), never
// from the first character of the file; a truncated or malformed record stops the run with a message
// naming the file and the record number.
#pragma once

#include <array>
#include <fstream>
#include <memory>
#include <string>

#include "fortio/array.h"
#include "fortio/list_input.h"
#include "fortio/unformatted.h"
#include "vorix/core/state.h"

namespace vorix {

// One record of the particle file as the file holds it.
struct ParticleRecord {
  std::array<double, 8> r{};  // x, y, z, px, py, pz, t, q
  int species = 0;
  int status = 0;
};

// Sequential reader of the records of one particle file.
class ParticleFileReader {
 public:
  // Opens the file and tells its form.  A file that cannot be opened stops
  // the run with the not-found report.
  explicit ParticleFileReader(const std::string& name);
  ~ParticleFileReader();
  ParticleFileReader(const ParticleFileReader&) = delete;
  ParticleFileReader& operator=(const ParticleFileReader&) = delete;

  bool unformatted() const { return unformatted_; }

  // Reads the next record into rec.  Returns false at the end of the file
  // after the last complete record.  A record that is cut short, holds an
  // item that is not a number (or not an integer in items 9 and 10), or has
  // fewer than ten items stops the run with the distribution read error; so
  // does a real item that is not finite or exceeds 1e150 in magnitude, a bad
  // repeat count and a line longer than fortio::max_line_length.
  bool next(ParticleRecord& rec);

  // Number of the record last read (1 for the reference record).
  int record() const { return record_; }

 private:
  [[noreturn]] void fail(const std::string& reason) const;
  void check_trackable(const ParticleRecord& rec) const;
  bool next_text(ParticleRecord& rec);
  bool next_unformatted(ParticleRecord& rec);

  std::string name_;
  bool unformatted_ = false;
  int record_ = 0;
  fortio::UnformattedReader binary_;
  std::ifstream text_;
  std::unique_ptr<fortio::ListReader> list_;
};

// Why an unformatted particle record could not be read, for the messages.
std::string unformatted_failure(fortio::UnformattedReader::Status s);

// Working storage of read_phase_space, kept between calls; the preparation of
// the initial bunch works on it after the records are read.
struct PhaseSpaceRead {
  int ipart = 0;                     // IPART: column of the last stored particle
  fortio::Array<double, 1> em_time;  // EM_TIME(1..n_alloc): time of each stored particle [ns]
  bool own_i_arrx = false;           // coreemit.i_arrx was created by the reader for this call
  double sut = 0;                    // SUT:  sum of |q| t     [nC ns]
  double sut2 = 0;                   // SUT2: sum of |q| t^2   [nC ns^2]
  double sumq = 0;                   // SUMQ: sum of |q|       [nC]
  double runif = 0;                  // RUNIF: deviate of the thinning test
  std::array<bool, 500> swap_sec{};  // SWAP_SEC: se_switch(1..500) before the reading
  double pz_ref = 0;                 // reference pz as read [eV/c]
  double w = 1;                      // thinning factor applied to the charges
  bool l_binary = false;             // the file is in unformatted form
  // Output switches that are off while the records are stored.
  bool save_local_emit = false;
  bool save_c_emits = false;
  bool save_l_core_emit = false;
  bool save_l_cross = false;
  bool save_lsub_cor = false;
  bool l_probe = false;  // a record with status 6, 3, 0, -3 or -6 was stored
};
VORIX_BLOCK(PhaseSpaceRead, phase_space_read)

// One read of the particle file `name` (its first 80 characters) into the
// particle store at the start of every scan step: counts the records, sizes
// and creates the store and its companions, reads the reference record and
// the bunch (thinned by "N_RED"), then prepares the initial bunch.  Every
// error ends the run through exit_prog after its message.
void read_phase_space(const std::string& name);

}  // namespace vorix
