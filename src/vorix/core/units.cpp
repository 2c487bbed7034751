#include "vorix/core/units.h"

#include <map>

namespace vorix {
namespace {
std::map<int, std::FILE*>& table() {
  static std::map<int, std::FILE*> t;
  return t;
}
}  // namespace

bool open_unit(int unit, const std::string& name, const char* mode) {
  close_unit(unit);
  std::FILE* f = std::fopen(name.c_str(), mode);
  if (!f) return false;
  table()[unit] = f;
  return true;
}

std::FILE* unit_file(int unit) {
  auto it = table().find(unit);
  return it == table().end() ? nullptr : it->second;
}

void close_unit(int unit) {
  auto it = table().find(unit);
  if (it == table().end()) return;
  std::fclose(it->second);
  table().erase(it);
}

void close_all_units() {
  for (auto& [u, f] : table()) std::fclose(f);
  table().clear();
}

}  // namespace vorix
