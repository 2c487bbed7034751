/*
 * Reads or skips brace blocks token by token. lyrllo checks the frame around one inner block and
 * leaves its contents to lyrass, which collects keyword texts through assign and converts them;
 * lyrskp passes over a block of any content.
 */
#include "kalindor/driver/prototype.h"

#include <array>
#include <string>

#include "kalindor/core/fileio.h"
#include "kalindor/core/parser.h"

namespace kalindor {

void lyrskp(int& error) {
  getspc("{", error);
  std::string word;
  // getspc has taken the opening brace, so { a { b } } runs through depths 1, 2, 1, 0.
  int depth = 1;
  while (error == 0 && depth > 0) {
    getcmd(word, error);
    if (error != 0) break;
    if (word == "{") depth += 1;
    if (word == "}") depth -= 1;
  }
  if (error != 0) fimsg("error in lyrass");
}

void lyrllo(double& value1, double& value2, int& error) {
  getspc("{", error);
  std::string word;
  if (error == 0) getcmd(word, error);
  if (error == 0 && word != "layer_id_1") error = 1;
  if (error == 0) lyrass(value1, value2, error);
  if (error == 0) getcmd(word, error);
  if (error == 0 && word != "}") error = 1;
  if (error != 0) fimsg("error in lyrllo");
}

void lyrass(double& value1, double& value2, int& error) {
  static const std::array<std::string, 4> names{"name1", "name2", "name3", "name4"};
  static const std::array<int, 4> last{1, 2, 3, 4};
  static const std::array<bool, 4> enabled{true, true, true, true};
  std::array<std::string, 4> values;
  std::array<int, 4> kinds{};
  std::array<bool, 4> given{};
  value1 = undefined_real;
  value2 = undefined_real;
  assign(getcmd, getags, 4, names, last, 4, values, enabled, given, kinds, error);
  std::array<double, 4> v{undefined_real, undefined_real, undefined_real, undefined_real};
  for (std::size_t i = 0; i < 4 && error == 0; ++i)
    if (given[i]) cvreal(values[i], v[i], error);
  // Copied only after every given value has converted, so a bad name4 leaves both results
  // undefined.
  if (error == 0) {
    value1 = v[0];
    value2 = v[1];
  }
  if (error != 0) fimsg("error in lyrass");
}

}  // namespace kalindor
