// docs/vorix-deck.md against the keyword table: every group's section lists
// exactly the keywords the group declares, in the table's order, each with
// the table's type and default.  A missing or stale row fails with the row
// the table gives, ready to be completed with its unit and description.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vorix/deck/keywords.h"

namespace vorix {
namespace {

// The type column: "integer", "real", "logical", "complex", "text*150",
// with the index bounds of an array, "real(500)", "real(0:9)", "real(3,500)".
std::string type_text(const DeckKeyword& k) {
  std::string t;
  switch (k.type) {
    case KeyType::integer: t = "integer"; break;
    case KeyType::real: t = "real"; break;
    case KeyType::logical: t = "logical"; break;
    case KeyType::complex: t = "complex"; break;
    case KeyType::text: t = "text*" + std::to_string(k.length); break;
  }
  if (k.rank > 0) {
    t += "(";
    for (int d = 0; d < k.rank; ++d) {
      if (d > 0) t += ",";
      if (k.bounds[d].lo != 1) t += std::to_string(k.bounds[d].lo) + ":";
      t += std::to_string(k.bounds[d].hi);
    }
    t += ")";
  }
  return t;
}

// The default column: the value every element starts with, "none" when the
// defaults leave the keyword as the previous pass left it.
std::string default_text(const DeckKeyword& k) {
  if (!k.has_default()) return "none";
  char buf[64];
  if (const int* i = std::get_if<int>(&k.def)) return std::to_string(*i);
  if (const double* d = std::get_if<double>(&k.def)) {
    std::snprintf(buf, sizeof buf, "%g", *d);
    return buf;
  }
  if (const bool* b = std::get_if<bool>(&k.def)) return *b ? "T" : "F";
  if (const auto* c = std::get_if<std::complex<double>>(&k.def)) {
    std::snprintf(buf, sizeof buf, "(%g,%g)", c->real(), c->imag());
    return buf;
  }
  return "'" + std::get<std::string>(k.def) + "'";
}

struct Row {
  std::string name, type, def, unit, what;
};

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  const auto e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The rows of each "## &GROUP" section: "| `NAME` | type | default | unit | what |".
std::map<std::string, std::vector<Row>> reference_rows(const std::string& path) {
  std::map<std::string, std::vector<Row>> rows;
  std::ifstream in(path);
  std::string group;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## &", 0) == 0) {
      group = trim(line.substr(4));
      rows[group];
      continue;
    }
    if (group.empty() || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream ss(line.substr(1));
    for (std::string cell; std::getline(ss, cell, '|');) cells.push_back(trim(cell));
    if (cells.size() < 5) {
      rows[group].push_back({line, "", "", "", ""});
      continue;
    }
    std::string name = cells[0];
    if (name.size() > 2 && name.front() == '`' && name.back() == '`') name = name.substr(1, name.size() - 2);
    rows[group].push_back({name, cells[1], cells[2], cells[3], cells[4]});
  }
  return rows;
}

TEST(KeywordReference, EveryGroupListsItsKeywordsWithTypeAndDefault) {
  const std::string path = std::string(DOCS_DIR) + "/vorix-deck.md";
  const auto doc = reference_rows(path);
  ASSERT_FALSE(doc.empty()) << "no group sections in " << path;
  std::string missing;
  for (int gi = 0; gi < n_groups; ++gi) {
    const Group g = static_cast<Group>(gi);
    const std::string name(group_name(g));
    const auto it = doc.find(name);
    if (it == doc.end()) {
      ADD_FAILURE() << path << " has no section \"## &" << name << "\"";
      continue;
    }
    const std::vector<Row>& rows = it->second;
    const auto table = group_keywords(g);
    std::size_t i = 0;
    for (const DeckKeyword* k : table) {
      const std::string want_type = type_text(*k), want_def = default_text(*k);
      if (i < rows.size() && rows[i].name == k->name) {
        EXPECT_EQ(rows[i].type, want_type) << "&" << name << " " << k->name;
        EXPECT_EQ(rows[i].def, want_def) << "&" << name << " " << k->name;
        EXPECT_FALSE(rows[i].what.empty()) << "&" << name << " " << k->name << " says nothing";
        ++i;
      } else {
        missing += "&" + name + ": | `" + k->name + "` | " + want_type + " | " + want_def + " | | |\n";
      }
    }
    for (; i < rows.size(); ++i)
      ADD_FAILURE() << "&" << name << ": row " << rows[i].name << " is not in the table (or out of order)";
  }
  EXPECT_TRUE(missing.empty()) << "rows missing from " << path << ", in table order:\n" << missing;
}

}  // namespace
}  // namespace vorix
