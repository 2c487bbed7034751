// Particle statistics: the store counted by status code and by species, for
// the screen and for the figures of merit of a scan.
#include "vorix/diag/statistics.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "fortio/format.h"
#include "vorix/core/emitt.h"
#include "vorix/core/input.h"
#include "vorix/core/scan.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/store.h"

namespace vorix {

namespace {

// Counts of one pass over the store.
struct Counts {
  // The groups overlap, so they do not add up to the number of particles: status 6 counts as
  // active, as probe, as active secondary and in generation 1.
  int cathode = 0, active = 0, passive = 0, probe = 0, backward = 0;
  int lost_zmin = 0, lost_cathode_field = 0, lost_aperture = 0, discarded = 0;
  int sec_wait = 0, sec_active = 0;
  std::array<int, 11> generation{};  // 1..9, 10 for the tenth and higher
  std::array<int, 15> species{};     // 1..14
};

// Among the codes from 0 to 33 the multiples of 3 are probes; four negative codes are listed
// singly.
bool is_probe(int s) { return s == -92 || s == -86 || s == -6 || s == -3 || (s >= 0 && s <= 33 && s % 3 == 0); }

// Generation of a secondary electron's status code, 0 for other codes.
int generation(int s) {
  // Generation k owns the codes 3k+3 and 3k+5: 6 and 8 for the first, 9 and 11 for the second, 30
  // and 32 for the ninth. The former are multiples of 3 and the latter are not, so no code fits
  // two generations.
  if (s == 33 || s == 35) return 10;
  for (int k = 1; k <= 9; ++k)
    if (s == 3 * k + 3 || s == 3 * k + 5) return k;
  return 0;
}

// The counts of the whole store: each process counts its own columns and
// the counts are summed over the processes.
Counts count() {
  // The assertion checks size and copyability only. A new member must still be a 32-bit integer,
  // because the reduction adds the whole struct as i4 values.
  static_assert(sizeof(Counts) % sizeof(std::int32_t) == 0 && std::is_trivially_copyable_v<Counts>,
                "the counts travel as one list of integers");
  Counts c;
  for (int k = own_first(); k <= own_last(input.n_part); ++k) {
    const int s = vector.ivec(3, k);
    const int sp = vector.ivec(2, k);
    // A species outside 1 to 14 is left out here but still counted by its status.
    if (sp >= 1 && sp <= 14) ++c.species[sp];
    if (s == -6 || s == -5 || s == -3 || s == -1) ++c.cathode;
    if (s >= 2) ++c.active;
    if (s == 0 || s == 1) ++c.passive;
    if (is_probe(s)) ++c.probe;
    // The sign of pz decides only for status 0 and above; -86 and -85 count as backward whatever
    // their momentum.
    if ((s >= 0 && vector.pvec(6, k) < 0) || s == -86 || s == -85) ++c.backward;
    if (s == -90 || s == -89) ++c.lost_zmin;
    if (s == -92 || s == -91) ++c.lost_cathode_field;
    if (s >= -21 && s <= -12) ++c.lost_aperture;
    if (s == -31 || s == -30) ++c.discarded;
    if (s == -4) ++c.sec_wait;
    if (const int g = generation(s); g > 0) {
      ++c.generation[g];
      ++c.sec_active;
    }
  }
  // Collective: all processes must reach this call, and each receives the totals.
  if (par_divided())
    par_allreduce_buf(ParOp::sum, ParType::i4, &c, static_cast<long>(sizeof(Counts) / sizeof(std::int32_t)));
  return c;
}

void line(const char* label, int n) { fortio::write(stdout, "(5X,A,I10)", label, n); }
// For groups that are worth a line only when they occur.
void line_if(const char* label, int n) {
  if (n > 0) line(label, n);
}

}  // namespace

void statistics() {
  // Counting and filling scan come before the master test: the reduction needs every process, and
  // each one then holds the same figures of merit.
  const Counts c = count();
  Scan& sc = scan;
  sc.n_active = c.active;
  sc.n_backward = c.backward;
  sc.n_electrons = c.species[1];
  sc.n_sec_wait = c.sec_wait;
  sc.n_secondary = c.sec_active;
  for (int g = 1; g <= 10; ++g) sc.n_sec_gen(g) = c.generation[g];
  sc.n_lost_aperture = c.lost_aperture;
  sc.n_lost_zmin = c.lost_zmin;
  if (not_master()) return;

  fortio::write(stdout, "(/5X,'Particle Statistics: '//)");
  // A running number kept in emitt, separate from c.discarded, which counts the particles still in
  // the store with status -31 or -30.
  if (emitt.n_cleaned != 0)
    fortio::write(stdout, "(5X,'Total number of discarded particles    = ',I10/)", emitt.n_cleaned);
  line("Total number of particles on stack     = ", input.n_part);
  line_if("Electrons (total)                      = ", c.species[1]);
  line_if("Positrons                              = ", c.species[2]);
  line_if("Protons                                = ", c.species[3]);
  line_if("Hydrogen ions                          = ", c.species[4]);
  // Ion types 1 to 10 are the species 5 to 14, hence the offset of 4.
  for (int k = 1; k <= 10; ++k)
    if (c.species[k + 4] > 0)
      fortio::write(stdout, "(5X,'Ions type ',I2,'                           = ',I10)", k, c.species[k + 4]);
  line_if("secondary electrons, not yet started   = ", c.sec_wait);
  line_if("active, secondary electrons            = ", c.sec_active);
  static constexpr const char* gen_labels[] = {
      "1. generation secondary electrons    = ", "2. generation                        = ",
      "3. generation                        = ", "4. generation                        = ",
      "5. generation                        = ", "6. generation                        = ",
      "7. generation                        = ", "8. generation                        = ",
      "9. generation                        = ", "10. or higher generation             = "};
  // The labels start at index 0 and the generations at 1; index 10 collects the tenth and higher.
  for (int g = 1; g <= 10; ++g)
    if (c.generation[g] > 0) fortio::write(stdout, "(7X,A,I10)", gen_labels[g - 1], c.generation[g]);
  // From here on zeros are printed too, except for the discarded particles.
  line("particles at the cathode               = ", c.cathode);
  line("active particles                       = ", c.active);
  line("passive particles (lost out of bunch)  = ", c.passive);
  line("probe particles                        = ", c.probe);
  line("backward traveling particles           = ", c.backward);
  line("particles lost with z<Zmin             = ", c.lost_zmin);
  line("particles lost due to cathode field    = ", c.lost_cathode_field);
  line("particles lost on aperture             = ", c.lost_aperture);
  line_if("particels discarded by user            = ", c.discarded);
  std::fflush(stdout);
}

}  // namespace vorix
