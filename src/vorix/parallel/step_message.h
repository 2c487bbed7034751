// The merged message of a time step: after the particle loop every process
// packs what the others need of its block (chunk partials of the running
// sums, extents, run-state flags, step events, track records) into one
// buffer of doubles, and one exchange gives every process every rank's
// buffer.  Every process then reads the sections in the order they were
// packed, rank by rank.
//
// The exchange is one all-gather of a fixed slot per rank as long as every
// buffer fits the slot; a longer buffer costs a second exchange of the
// overflow once, after which the slot is widened on every process alike.
// In replicated mode and in the serial program nothing is sent: the one
// buffer read back is this process's own.
//
//   m.begin();  m.put(x);  m.put_int(k);  sums.put(m);  m.exchange();
//   for (int r = 0; r < m.ranks(); ++r) { auto& rd = m.reader(r); x = rd.get(); ... }
//
// Each rank's reader keeps its place, so sections are read one after the
// other (a ChunkSums section, then the step events, ...).
#pragma once

#include <vector>

namespace vorix {

class StepMessage {
 public:
  explicit StepMessage(int slot_values = 256) : cap_(slot_values) {}

  void begin() { own_.clear(); }
  void put(double v) { own_.push_back(v); }
  void put(const double* v, int n) { own_.insert(own_.end(), v, v + n); }
  // Integers of up to 32 bits travel exactly as doubles.
  void put_int(int k) { own_.push_back(static_cast<double>(k)); }

  // Collective when the work is divided: afterwards from(r) reads rank r's
  // buffer on every process.
  void exchange();

  // Buffers to read: n_procs when divided, else 1 (this process's own).
  int ranks() const { return static_cast<int>(readers_.size()); }

  class Reader {
   public:
    Reader(const double* p, int n) : p_(p), n_(n) {}
    double get() { return p_[i_++]; }
    int get_int() { return static_cast<int>(p_[i_++]); }
    void get(double* v, int n) {
      for (int k = 0; k < n; ++k) v[k] = p_[i_++];
    }
    int left() const { return n_ - i_; }

   private:
    const double* p_;
    int n_;
    int i_ = 0;
  };
  // Rank r's buffer, read from where the previous section ended.
  Reader& reader(int rank) { return readers_[static_cast<std::size_t>(rank)]; }

  int slot_values() const { return cap_; }

 private:
  int cap_;                       // payload values of one rank's slot, equal on all ranks
  std::vector<double> own_;       // this process's buffer
  std::vector<double> gathered_;  // every rank's slot: length, then the payload
  std::vector<double> tails_;     // overflow beyond the slots, rank order
  std::vector<double> merged_;    // the buffers one after the other after an overflow
  std::vector<Reader> readers_;
  std::vector<int> lens_;
  std::vector<int> counts_, displs_;
};

}  // namespace vorix
