#include "vorix/deck/particle_file.h"

#include <cstdint>
#include <string>

#include "fortio/format.h"
#include "fortio/number.h"
#include "vorix/core/state.h"

namespace vorix {

ParticleFileReader::ParticleFileReader(const std::string& name) : name_(name) {
  unformatted_ = fortio::looks_unformatted(name);
  const bool opened = unformatted_ ? binary_.open(name) : (text_.open(name), text_.is_open());
  if (!opened) {
    fortio::write(stdout, "(/,10X,'File ',A30,' not found',/,10X,'Program stops',/)", name);
    throw ProgramStop{1};
  }
  if (!unformatted_) list_ = std::make_unique<fortio::ListReader>(text_);
}

ParticleFileReader::~ParticleFileReader() = default;

void ParticleFileReader::fail(const std::string& reason) const {
  fortio::write(stdout,
                "(/,10X,'Error reading input distribution',/,10X,'File ',A,', record ',I0,': ',A,/,"
                "10X,'Program stops',/)",
                name_, record_, reason);
  throw ProgramStop{1};
}

bool ParticleFileReader::next(ParticleRecord& rec) {
  return unformatted_ ? next_unformatted(rec) : next_text(rec);
}

bool ParticleFileReader::next_unformatted(ParticleRecord& rec) {
  using Status = fortio::UnformattedReader::Status;
  ++record_;
  std::array<std::int32_t, 2> codes{};
  switch (binary_.read(rec.r, codes)) {
    case Status::ok:
      rec.species = codes[0];
      rec.status = codes[1];
      return true;
    case Status::end:
      --record_;
      return false;
    case Status::truncated:
      fail("the file ends inside the record");
    case Status::bad_marker:
      fail("the length words of the record are damaged or differ");
    case Status::short_record:
      fail("the record holds fewer than the 72 bytes of a particle");
    case Status::io_error:
      break;
  }
  fail("the record cannot be read");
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
      if (n == 0) {
        --record_;
        return false;
      }
      fail("the file ends after item " + std::to_string(n) + " of 10");
    }
    if (is_null) fail("item " + std::to_string(n + 1) + " is empty");
    if (n < 8) {
      if (!fortio::parse_real(token, rec.r[n]))
        fail("item " + std::to_string(n + 1) + " is not a number: " + token);
    } else if (!fortio::parse_int(token, n == 8 ? rec.species : rec.status)) {
      fail("item " + std::to_string(n + 1) + " is not an integer: " + token);
    }
  }
  return true;
}

}  // namespace vorix
