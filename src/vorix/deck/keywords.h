// The deck vocabulary: one row per keyword of the sixteen namelist groups,
// with the groups that declare it, its value type, its index bounds, its
// default and the block member that holds it.
//
// This table is the only place where keyword names and defaults are written
// down.  set_defaults puts the defaults in place, the namelist reader looks
// keywords up in it, and the log echo walks a group's rows in declaration
// order:
//
//   const DeckKeyword* k = find_keyword(Group::cavity, "maxe");   // any case
//   if (k && k->in_bounds(3)) k->real(3) = 20.0;             // MAXE(3)
//   for (const DeckKeyword* k : group_keywords(Group::newrun)) ...
//
// A keyword that several groups declare ("LOOP", the &OUTPUT keywords of
// &NEWRUN, the wake keywords of &CSR and &WAKE, "FOM" and "LEXTEND") is one
// row with one storage.  The rows stand in an order that agrees with the
// declaration order of every group, so a group's order is the table order
// of the rows that carry it.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorix/core/state.h"
#include "vorix/deck/namelist.h"

namespace vorix {

// The namelist groups, in the order the deck reader reads them.
enum class Group : int {
  newrun,
  output,
  scan,
  modules,
  error,
  charge,
  csr,
  wake,
  aperture,
  fem,
  cavity,
  solenoid,
  quadrupole,
  dipole,
  laser,
  steering_parameters,
};
inline constexpr int n_groups = 16;

// Group name without the ampersand, as written in the deck: "NEWRUN".
std::string_view group_name(Group g);
// Group by its name, any case, with or without the leading "&"; false if unknown.
bool find_group(std::string_view name, Group& g);

enum class KeyType { integer, real, logical, complex, text };

// Index range of one dimension of an array keyword.
struct KeyBounds {
  long lo = 1;
  long hi = 0;
  long extent() const { return hi >= lo ? hi - lo + 1 : 0; }
};

// The default of a keyword, one value for every element; monostate when the
// defaults leave the keyword alone (it keeps the value of the previous pass).
using KeyDefault =
    std::variant<std::monostate, int, double, bool, std::complex<double>, std::string>;

struct DeckKeyword {
  const char* name;           // upper case, as in the deck: "H_MAX"
  std::uint32_t groups;       // one bit per Group that declares it
  KeyType type;
  int length;                 // characters of a text keyword, else 0
  int rank;                   // 0 scalar, 1 or 2 array
  std::array<KeyBounds, 2> bounds;
  KeyDefault def;
  void* base;                 // the member, or its first element
  std::size_t elem_size;
  bool names_file = false;    // a text that names a file: a longer value stops the read

  bool in_group(Group g) const { return (groups >> static_cast<int>(g)) & 1u; }
  bool has_default() const { return !std::holds_alternative<std::monostate>(def); }
  // Number of elements (1 for a scalar).
  std::size_t count() const;
  // Whether (i) or (i, j) is a valid index of this keyword (the rank must match).
  bool in_bounds(long i) const;
  bool in_bounds(long i, long j) const;
  // Storage position (0 .. count()-1) of element (i) or (i, j), first index fastest.
  std::size_t offset(long i) const;
  std::size_t offset(long i, long j) const;

  // The value of a scalar, or of the element at storage position k.
  int& integer(std::size_t k = 0) const;
  double& real(std::size_t k = 0) const;
  bool& logical(std::size_t k = 0) const;
  std::complex<double>& cplx(std::size_t k = 0) const;
  std::string& text(std::size_t k = 0) const;

  // Stores a text element blank-padded or cut to the keyword's length.
  void set_text(std::size_t k, std::string_view value) const;
  // Puts the default into every element; does nothing without a default.
  void apply_default() const;
};

// Every row, in table order.
const std::vector<DeckKeyword>& keywords();
// The rows of one group in its declaration order.
std::vector<const DeckKeyword*> group_keywords(Group g);
// A keyword of a group by name, any case, trailing blanks ignored; nullptr
// when the group does not declare it.
const DeckKeyword* find_keyword(Group g, std::string_view name);

// The keywords of a group in declaration order as bindings for the namelist
// reader and writer (deck/namelist.h): read_group stores into the members,
// write_group echoes their current values.
std::vector<nml::Keyword> namelist_keys(Group g);

// "NLOOP": the number of copies of a repeated group, kept by the deck reader.
struct DeckLocal {
  int nloop = 0;
};
VORIX_BLOCK(DeckLocal, deck_local)

// Data module `sys`: "LPROMPT" is accepted and echoed and has no other use.
struct Sys {
  bool lprompt = false;
};
VORIX_BLOCK(Sys, sys)

}  // namespace vorix
