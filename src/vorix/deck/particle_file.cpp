/*
 * Reads a particle file one record at a time, in text or unformatted form, behind a single next()
 * call. The constructor settles the form and opens the matching stream; next() then hands over to
 * the reader of that form and checks the eight reals of what it got. Both readers count a record
 * before reading it, so that a failure names the right one, and take the count back at a clean end
 * of file. Faults in a record end in fail(), which stops the run, so a caller sees either a
 * complete record or false.
 */
#include "vorix/deck/particle_file.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "fortio/files.h"
#include "fortio/format.h"
#include "fortio/list_input.h"
#include "fortio/number.h"
#include "vorix/parallel/parallel.h"
#include "vorix/core/stop.h"

namespace vorix {

std::string unformatted_failure(fortio::UnformattedReader::Status s) {
  using Status = fortio::UnformattedReader::Status;
  switch (s) {
    case Status::truncated:
      return "the file ends inside the record";
    case Status::bad_marker:
      return "the length words of the record are damaged or differ";
    case Status::short_record:
      return "the record holds fewer than the 72 bytes of a particle";
    default:
      return "the record cannot be read";
  }
}

ParticleFileReader::ParticleFileReader(const std::string& name) : name_(name) {
  unformatted_ = fortio::looks_unformatted(name);
  const bool opened = unformatted_ ? binary_.open(name) : (text_.open(name), text_.is_open());
  if (const std::string why = fortio::open_fault(name, opened); !why.empty()) {
    if (is_master()) fortio::write(stdout, "(/,10X,'File ',A30,' ',A,/,10X,'Program stops',/)", name, why);
    exit_prog();
  }
  // Created only for the text form, after text_ is open; for an unformatted file list_ stays null,
  // and next() does not reach next_text.
  if (!unformatted_) list_ = std::make_unique<fortio::ListReader>(text_);
}

ParticleFileReader::~ParticleFileReader() = default;

void ParticleFileReader::fail(const std::string& reason) const {
  // Only the master reads the records: it reports and stops.
  if (is_master())
    fortio::write(stdout,
                  "(/,10X,'Error reading input distribution',/,10X,'File ',A,', record ',I0,': ',A,/,"
                  "10X,'Program stops',/)",
                  name_, record_, reason);
  exit_prog();
}

bool ParticleFileReader::next(ParticleRecord& rec) {
  bool got = false;
  // Read errors thrown inside the list reader become the same report as the faults found here,
  // with file and record number.
  try {
    got = unformatted_ ? next_unformatted(rec) : next_text(rec);
  } catch (const fortio::ReadError& e) {
    fail(fortio::shown_text(e.what()));
  }
  if (got) check_trackable(rec);
  return got;
}

// A value that is not finite, or whose square is not (|v| > 1e150), would
// make gamma or a moment infinite: such a record cannot be tracked.
void ParticleFileReader::check_trackable(const ParticleRecord& rec) const {
  // The square of 1e150 is 1e300, still below the largest double of about 1.8e308.
  constexpr double largest = 1e150;
  for (std::size_t n = 0; n < rec.r.size(); ++n) {
    const double v = rec.r[n];
    if (!std::isfinite(v) || std::abs(v) > largest)
      fail("item " + std::to_string(n + 1) + " is not a finite number of at most 1e150 in magnitude: " +
           fortio::format("(1P,E12.4)", v));
  }
}

bool ParticleFileReader::next_unformatted(ParticleRecord& rec) {
  using Status = fortio::UnformattedReader::Status;
  ++record_;
  std::array<std::int32_t, 2> codes{};
  const auto s = binary_.read(rec.r, codes);
  switch (s) {
    case Status::ok:
      rec.species = codes[0];
      rec.status = codes[1];
      return true;
    case Status::end:
      --record_;
      return false;
    default:
      fail(unformatted_failure(s));
  }
}

bool ParticleFileReader::next_text(ParticleRecord& rec) {
  // One list-directed read of ten items.  A read that ends (slash or end of
  // file) before its tenth value, or a null value, would leave items of the
  // record unset: both are errors here.
  if (record_ > 0) list_->new_read();
  ++record_;
  std::string token;
  for (int n = 0; n < 10; ++n) {
    bool is_null = false;
    if (!list_->next(token, is_null)) {
      if (list_->ended_by_slash())
        fail("the record ends after item " + std::to_string(n) + " of 10");
      // Ending before the first item is the normal end of the file; ending after some items is a
      // cut record.
      if (n == 0) {
        --record_;
        return false;
      }
      fail("the file ends after item " + std::to_string(n) + " of 10");
    }
    if (is_null) fail("item " + std::to_string(n + 1) + " is empty");
    // Items 1 to 8 go to r[0] to r[7], item 9 to the species and item 10 to the status.
    if (n < 8) {
      if (!fortio::parse_real(token, rec.r[n]))
        fail("item " + std::to_string(n + 1) + " is not a number: " + fortio::shown_text(token));
    } else if (!fortio::parse_int(token, n == 8 ? rec.species : rec.status)) {
      fail("item " + std::to_string(n + 1) + " is not an integer: " + fortio::shown_text(token));
    }
  }
  return true;
}

}  // namespace vorix
