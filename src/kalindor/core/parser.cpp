// GCC 12 reports overlapping copies inside std::string's operator+ where a
// text literal stands before a string: a known false positive of the inlined
// library code, not of this file's.
#pragma GCC diagnostic ignored "-Wrestrict"
#include "kalindor/core/parser.h"

#include <string>

#include "fortio/number.h"
#include "kalindor/core/fileio.h"

namespace kalindor {
namespace {

constexpr std::string_view specials = "(){}[]=";
constexpr std::string_view word_end = "(){}[]= ,;";
constexpr std::string_view separators = " ,;";

std::string cut80(const std::string& s) { return s.size() > 80 ? s.substr(0, 80) : s; }

}  // namespace

bool txteq(std::string_view a, std::string_view b) {
  auto trim = [](std::string_view s) {
    const auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
  };
  return trim(a) == trim(b);
}

void skipfw(std::string_view s, int& pos, int last, std::string_view set) {
  while (pos <= last && pos >= 1 && pos <= static_cast<int>(s.size()) &&
         set.find(s[static_cast<std::size_t>(pos - 1)]) != std::string_view::npos)
    ++pos;
}

void skipbk(std::string_view s, int& pos, int first, std::string_view set) {
  while (pos >= first && pos >= 1 && pos <= static_cast<int>(s.size()) &&
         set.find(s[static_cast<std::size_t>(pos - 1)]) != std::string_view::npos)
    --pos;
}

void getcrd(int& error) {
  int unit = 0;
  fiunit(unit, error);
  std::string line;
  for (;;) {
    firdln(unit, line, error, static_cast<std::size_t>(maxcrd));
    if (error < 0) {
      // The end of any input file reads as the global command "#eof".
      error = 0;
      prscom.card = "#eof";
      prscom.card.resize(maxcrd, ' ');
      prscom.ilen = 4;
      prscom.ipos = 1;
      prplac.at_end = true;
      return;
    }
    if (error == err_too_long) {
      // Its tail would be lost without a trace: refuse the card instead.
      // The limit holds while reading, so a line that never ends (a device
      // named as a file) is refused too.
      fimsg("io error in getcrd: card longer than 400 characters");
      fimsg("in " + fiwhere(unit));
      finote("card longer than 400 characters", fiat(unit, ""));
      return;
    }
    if (error > 0) {
      fimsg("io error in getcrd");
      fimsg("in " + fiwhere(unit));
      finote("read error", fiat(unit, ""));
      return;
    }
    // A file edited on Windows ends its lines in a carriage return, which
    // would otherwise stick to the card's last word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line.resize(maxcrd, ' ');
    int len = maxcrd;
    skipbk(line, len, 1, " ");
    if (len == 0) continue;  // a blank card is skipped
    prscom.card = line;
    prplac.at_end = false;
    prscom.ilen = len;
    prscom.ipos = 1;
    skipfw(prscom.card, prscom.ipos, prscom.ilen, " ");
    return;
  }
}

void gettok(std::string& token, int& length, int& kind, int& error) {
  error = 0;
  for (;;) {
    // Separators at the start of a card separate as they do everywhere.
    skipfw(prscom.card, prscom.ipos, prscom.ilen, separators);
    if (prscom.ipos > prscom.ilen) {
      getcrd(error);
      if (error != 0) return;
      continue;
    }
    if (prscom.card[static_cast<std::size_t>(prscom.ipos - 1)] == '!') {
      prscom.ipos = prscom.ilen + 1;  // a comment runs to the end of the card
      continue;
    }
    break;
  }
  const int start = prscom.ipos;
  const char c = prscom.card[static_cast<std::size_t>(start - 1)];
  if (specials.find(c) != std::string_view::npos) {
    token.assign(1, c);
    length = 1;
    kind = 1;
    prscom.ipos = start + 1;
  } else {
    int end = start;
    while (end <= prscom.ilen &&
           word_end.find(prscom.card[static_cast<std::size_t>(end - 1)]) == std::string_view::npos)
      ++end;
    token = prscom.card.substr(static_cast<std::size_t>(start - 1),
                               static_cast<std::size_t>(end - start));
    length = end - start;
    kind = 0;
    prscom.ipos = end;
  }
  skipfw(prscom.card, prscom.ipos, prscom.ilen, separators);
  // Where the token stands, for a message about it: tokens never span cards.
  prplac.unit = ficom.iunit;
  prplac.line = firecs(ficom.iunit);
  prplac.word = token;
}

void getcmd(std::string& word, int& error) {
  std::string token;
  int length = 0;
  int kind = 0;
  for (;;) {
    gettok(token, length, kind, error);
    if (error != 0) {
      fimsg("error in getcmd");
      return;
    }
    word = cut80(token);
    if (word.empty() || word[0] != '#') return;
    glbcmd(word, error);
    if (error != 0) {
      fimsg("error in getcmd");
      return;
    }
  }
}

void gt0cmd(std::string& word, int& error) {
  std::string token;
  int length = 0;
  int kind = 0;
  gettok(token, length, kind, error);
  if (error != 0) {
    fimsg("error in gt0cmd");
    return;
  }
  word = cut80(token);
}

void getags(std::string& value, int& kind, int& error) {
  std::string token;
  int length = 0;
  gettok(token, length, kind, error);
  if (error != 0) {
    fimsg("error in getags");
    return;
  }
  // A value is kept whole: a file name longer than 80 characters (a deep
  // output directory) must open that file, not a cut name beside it.
  value = token;
}

void getspc(std::string_view expected, int& error) {
  std::string token;
  int length = 0;
  int kind = 0;
  gettok(token, length, kind, error);
  if (error != 0) {
    fimsg("io error in getspc");
    return;
  }
  if (!txteq(token, expected)) {
    error = 1;
    fimsg("io error in getspc, expected:");
    fimsg(expected);
    inperr("\"" + std::string(expected) + "\" expected instead of");
  }
}

void getagn(ValueReader reader, int n, std::span<std::string> values, std::span<int> kinds,
            int& error) {
  error = 0;
  for (int i = 0; i < n; ++i) {
    reader(values[static_cast<std::size_t>(i)], kinds[static_cast<std::size_t>(i)], error);
    if (error != 0) {
      fimsg("error in getags");
      return;
    }
  }
}

void glbcmd(const std::string& word, int& error) {
  error = 0;
  if (txteq(word, "#file")) {
    std::string name;
    int kind = 0;
    for (std::string_view s : {"{", "name", "="}) {
      getspc(s, error);
      if (error != 0) break;
    }
    if (error == 0) getags(name, kind, error);
    const InputPlace named = lastpl();
    if (error == 0) getspc("}", error);
    if (error == 0) {
      const int above = ficom.iunit;
      fiio1(name, prscom.card, prscom.ipos, prscom.ilen, error);
      if (error != 0)
        finote(above > 18 ? "include files nested too deep at" : "cannot open the include file", named);
    }
    if (error != 0) fimsg("error in getcmd");
  } else if (txteq(word, "#eof")) {
    // Past the end of the main input only a block left open asks for more.
    const bool past_end = ficom.iunit < unit_main;
    const InputPlace at = lastpl();
    fiio2(prscom.card, prscom.ipos, prscom.ilen, error);
    if (error != 0) {
      if (past_end)
        finote("a \"}\" is missing", InputPlace{});
      else
        finote("cannot close the file at", at);
      fimsg("error in getcmd");
    }
    prplac.at_end = false;  // the card is the including file's again
  } else {
    error = 1;
    fimsg("unknown global command");
    inperr("unknown global command");
  }
}

void assign(WordReader keyword_reader, ValueReader value_reader, int n,
            std::span<const std::string> names, std::span<const int> last, int total,
            std::span<std::string> values, std::span<const bool> enabled, std::span<bool> given,
            std::span<int> kinds, int& error) {
  for (int i = 0; i < n; ++i)
    if (enabled[static_cast<std::size_t>(i)]) given[static_cast<std::size_t>(i)] = false;
  getspc("{", error);
  if (error != 0) return;
  std::string word;
  for (;;) {
    keyword_reader(word, error);
    if (error != 0) return;
    if (word == "}") return;
    int k = -1;
    for (int i = 0; i < n; ++i) {
      if (enabled[static_cast<std::size_t>(i)] && txteq(word, names[static_cast<std::size_t>(i)])) {
        k = i;
        break;
      }
    }
    if (k < 0) {
      error = 1;
      fimsg("error in assign: unknown identifyer");
      inperr("unknown word");
      return;
    }
    prplac.given.push_back({word, {}, lastpl()});
    const int b = k == 0 ? 1 : last[static_cast<std::size_t>(k - 1)] + 1;
    const int c = last[static_cast<std::size_t>(k)];
    if (c > total) {
      error = 1;
      fimsg("error in assign: n2.gt.nuvmax");
      return;
    }
    if (c >= b) {
      getspc("=", error);
      if (error != 0) return;
      const auto off = static_cast<std::size_t>(b - 1);
      const auto cnt = static_cast<std::size_t>(c - b + 1);
      getagn(value_reader, c - b + 1, values.subspan(off, cnt), kinds.subspan(off, cnt), error);
      if (error != 0) return;
      prplac.given.back().values.assign(values.begin() + static_cast<long>(off),
                                        values.begin() + static_cast<long>(off + cnt));
    }
    given[static_cast<std::size_t>(k)] = true;
  }
}

namespace {
template <class T, class Convert>
void get_list(ValueReader reader, std::span<T> out, int n, T undefined, Convert convert,
              int& error) {
  getspc("{", error);
  if (error != 0) return;
  for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = undefined;
  std::string value;
  int kind = 0;
  for (int i = 0; i < n; ++i) {
    reader(value, kind, error);
    if (error != 0) return;
    if (value == "}") return;  // a shorter list leaves the rest undefined
    convert(value, out[static_cast<std::size_t>(i)], error);
    if (error != 0) return;
  }
  getspc("}", error);
}
}  // namespace

void getrar(ValueReader reader, std::span<double> reals, int n, int& error) {
  get_list<double>(reader, reals, n, undefined_real,
                   [](std::string_view t, double& v, int& e) { cvreal(t, v, e); }, error);
}

void getiar(ValueReader reader, std::span<int> ints, int n, int& error) {
  get_list<int>(reader, ints, n, undefined_int,
                [](std::string_view t, int& v, int& e) { cvint(t, v, e); }, error);
}

void parini(int& error) {
  error = 0;
  fiio1("*** initialize ***", prscom.card, prscom.ipos, prscom.ilen, error);
}

namespace {

// A value of the current layer that is not a number: noted at the line of
// its keyword, or at the last token when it is that token (a particle row);
// a text from elsewhere (a data file) is its reader's to report.
void not_a_number(std::string_view text) {
  for (auto g = prplac.given.rbegin(); g != prplac.given.rend(); ++g)
    for (const std::string& v : g->values)
      if (v == text) {
        InputPlace at = g->at;
        at.word = std::string(text);
        finote("not a number:", at);
        return;
      }
  if (prplac.word == text) inperr("not a number:");
}

}  // namespace

void cvreal(std::string_view text, double& value, int& error) {
  error = fortio::parse_real(text, value) ? 0 : 1;
  if (error != 0) not_a_number(text);
}

void cvint(std::string_view text, int& value, int& error) {
  error = fortio::parse_int(text, value) ? 0 : 1;
  if (error != 0) not_a_number(text);
}

InputPlace lastpl() {
  InputPlace at{prplac.word, finame(prplac.unit), prplac.line, prplac.at_end};
  if (prplac.unit < unit_main) at.file.clear();  // "exit" after the end of the main input
  return at;
}

bool keygiv(std::string_view keyword) {
  for (const GivenKeyword& g : prplac.given)
    if (txteq(g.keyword, keyword)) return true;
  return false;
}

bool badkey(std::string_view keyword) {
  keyerr(keyword, "invalid value of " + std::string(keyword) + ":");
  return false;
}

void inpnew() { prplac.given.clear(); }

void inperr(std::string_view what) { finote(what, lastpl()); }

void keyerr(std::string_view keyword, std::string_view what) {
  for (auto g = prplac.given.rbegin(); g != prplac.given.rend(); ++g)
    if (txteq(g->keyword, keyword)) {
      InputPlace at = g->at;
      at.word = g->values.empty() ? g->keyword : g->values.front();
      finote(what, at);
      return;
    }
  inperr(what);
}

bool cvyes(std::string_view text) { return txteq(text, "yes"); }

}  // namespace kalindor
