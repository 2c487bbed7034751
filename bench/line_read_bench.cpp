// Timed driver: the bounded line read that every text input goes through
// (particle files, decks, CSR cards), against the unbounded std::getline it
// replaced, on the rows of a 200000-particle file.
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

#include "fortio/files.h"
#include "fortio/format.h"

int main() {
  using clock = std::chrono::steady_clock;
  const int rows = 200000;
  std::string text;
  for (int i = 0; i < rows; ++i) {
    const double x = i * 1.234567e-3;
    text += fortio::format("(1P,8E12.4,2I4)", x, -x, 2 * x, 3 * x, 4 * x, 5 * x, 6 * x, 7 * x, 1, 5) + "\n";
  }
  const int repeats = 10;
  std::size_t chars = 0;
  std::string line;
  const auto t0 = clock::now();
  for (int r = 0; r < repeats; ++r) {
    std::istringstream in(text);
    while (std::getline(in, line)) chars += line.size();
  }
  const auto t1 = clock::now();
  for (int r = 0; r < repeats; ++r) {
    std::istringstream in(text);
    while (fortio::read_line(in, line) == fortio::LineStatus::ok) chars += line.size();
  }
  const auto t2 = clock::now();
  auto ns = [&](clock::time_point a, clock::time_point b) {
    return std::chrono::duration<double, std::nano>(b - a).count() / (double(repeats) * rows);
  };
  std::printf("getline: %.0f ns/row   read_line (bounded): %.0f ns/row  (%zu chars)\n", ns(t0, t1), ns(t1, t2),
              chars);
}
