// The tokenizer of the layer language and the generic body readers every
// layer reader is built from.
//
// The input is a sequence of layer commands, each a word followed by a block
// in braces.  A card is one input line of at most 400 characters.  Tokens are
// the seven special characters ( ) { } [ ] = (kind 1) and words (kind 0): the
// characters up to the next special character, blank, "," or ";".  Blanks,
// commas and semicolons separate tokens and are interchangeable; a "!" where
// a token would begin starts a comment to the end of the card.  Words are
// compared exactly, case-sensitively.
//
// Where a word is read through getcmd, words beginning with "#" are global
// commands: "#file { name = f }" reads the file f as an include, "#eof" ends
// the current input file (the end of a file reads as "#eof"; the end of the
// main input reads on as "exit").
//
// Texts are held without their blank padding: a token "yes" is the string
// "yes".  Words returned by getcmd are cut to 80 characters; values returned
// by getags are kept whole, so that long file names stay intact.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kalindor/core/fileio.h"
#include "kalindor/core/state.h"

namespace kalindor {

inline constexpr int maxcrd = 400;  // characters of a card

// Undefined values: every value a layer reader can receive starts so.
inline constexpr double undefined_real = -9.87654321e301;
inline constexpr int undefined_int = 987654321;
inline constexpr std::string_view undefined_text = "undefined";

struct Prscom {
  int ipos = 1;                               // next character of the card to look at (from 1)
  int ilen = 0;                               // last non-blank character of the card (0: empty)
  std::string card = std::string(maxcrd, ' ');  // the current card, blank-padded
};
KALINDOR_BLOCK(Prscom, prscom)

// Where the words of the current layer came from, for the line that names
// the place of an input error: the last token read, and every keyword read
// by assign in the layer's bodies with its values.
struct GivenKeyword {
  std::string keyword;
  std::vector<std::string> values;
  InputPlace at;  // where the keyword was read
};
struct Prplac {
  int unit = 10;          // input unit of the last token (9: after the end of the input)
  long line = 0;          // its line in that unit's file
  bool at_end = false;    // the card stands in for the end of a file
  std::string word;       // the last token
  std::vector<GivenKeyword> given;
};
KALINDOR_BLOCK(Prplac, prplac)

// The place of the last token read.
InputPlace lastpl();
// A new layer begins: the keywords of the previous one are forgotten.
void inpnew();
// Notes an error at the last token read (see finote).
void inperr(std::string_view what);
// Notes an error about the value of a keyword read in the current layer, at
// the line of its latest use and with its first value as the word; at the
// last token when the keyword was not given.
void keyerr(std::string_view keyword, std::string_view what);
// Whether the keyword was read in the current layer.
bool keygiv(std::string_view keyword);
// Notes "invalid value of <keyword>:" with keyerr; returns false.
bool badkey(std::string_view keyword);

// Equality of two texts with trailing blanks ignored.
bool txteq(std::string_view a, std::string_view b);

// The readers getcmd and getags as the generic readers take them.
using WordReader = void (*)(std::string& word, int& error);
using ValueReader = void (*)(std::string& value, int& kind, int& error);

// The next token, its length and kind (0 word, 1 special character).
void gettok(std::string& token, int& length, int& kind, int& error);
// Reads the next non-blank card of the current input unit.
void getcrd(int& error);
// The next word, global commands executed.
void getcmd(std::string& word, int& error);
// The next word, global commands not executed.
void gt0cmd(std::string& word, int& error);
// The next token as a value, with its kind; "#" words are ordinary values.
void getags(std::string& value, int& kind, int& error);
// Requires the next token to be expected.
void getspc(std::string_view expected, int& error);
// n values into values[0..n-1] with their kinds.
void getagn(ValueReader reader, int n, std::span<std::string> values, std::span<int> kinds,
            int& error);

// One body of keywords with values: "{", groups "keyword = v1 .. vk" in any
// order (k fixed per keyword, a keyword with no slots written alone), "}".
// Keyword i (0-based here) owns the value slots last[i-1]+1 .. last[i]
// (counted from 1; slot s is values[s-1]); only enabled keywords are known.
// given[i] is cleared for every enabled keyword and set when it is read; a
// keyword given twice keeps its later values.
void assign(WordReader keyword_reader, ValueReader value_reader, int n,
            std::span<const std::string> names, std::span<const int> last, int total,
            std::span<std::string> values, std::span<const bool> enabled, std::span<bool> given,
            std::span<int> kinds, int& error);

// A list of at most n numbers in braces; entries not given stay undefined.
void getrar(ValueReader reader, std::span<double> reals, int n, int& error);
void getiar(ValueReader reader, std::span<int> ints, int n, int& error);

// Empties the tokenizer state.
void parini(int& error);
// Executes a global command ("#file", "#eof").
void glbcmd(const std::string& word, int& error);

// Moves pos (from 1) forward while s(pos) is one of set, stopping past last;
// skipbk moves it backward, stopping below first.
void skipfw(std::string_view s, int& pos, int last, std::string_view set);
void skipbk(std::string_view s, int& pos, int first, std::string_view set);

// The common conversions of value texts: numbers in free format (as a
// Fortran program writes them, "1.0D+00", "1.0-100", ".5", "+3"), error 1
// when the text is not a number; a yes/no value is true exactly for "yes".
void cvreal(std::string_view text, double& value, int& error);
void cvint(std::string_view text, int& value, int& error);
bool cvyes(std::string_view text);

}  // namespace kalindor
