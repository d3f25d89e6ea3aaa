/*
 * Finds the longest line of a CR LF memo and word-wraps a memo. The three longest-line functions
 * share lines(), which splits the text into views, and longest(), which picks the first line with
 * the most characters. ZMEMOSPLIT wraps each line of the text on its own, then joins all the lines
 * with `sep`.
 */
#include "foundation/text/memo.h"

#include <vector>

#include "foundation/text/chars.h"

namespace noravik::foundation {

namespace {

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (;;) {
    const size_t at = text.find(kCrLf);
    // The text after the last CR LF is a line even when empty, so "" gives one empty line and
    // "a\r\n" gives two.
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + kCrLf.size());
  }
}

// lines() always returns at least one line, so index 0 is valid; the strict ">" keeps the first of
// equal lengths.
size_t longest(const std::vector<std::string_view>& ls) {
  size_t best = 0;
  for (size_t i = 1; i < ls.size(); ++i)
    if (charCount(ls[i]) > charCount(ls[best])) best = i;
  return best;
}

}  // namespace

int MEMOMAXLENGTH(std::string_view text) {
  const auto ls = lines(text);
  return static_cast<int>(charCount(ls[longest(ls)]));
}

int MEMOMAXLINE(std::string_view text) {
  return static_cast<int>(longest(lines(text)) + 1);
}

std::string MEMOMAXSTR(std::string_view text) {
  const auto ls = lines(text);
  return std::string(ls[longest(ls)]);
}

std::string ZMEMOSPLIT(std::string_view text, int width, std::string_view sep) {
  if (width <= 0) return std::string(text);
  const size_t w = static_cast<size_t>(width);
  std::vector<std::u32string> out;
  for (std::string_view paragraph : lines(text)) {
    // Trailing blanks are dropped first so they never force a break; an empty or all-blank line
    // stays as one empty line.
    std::u32string rest = toChars(trimRightBlanks(paragraph));
    if (rest.empty()) out.emplace_back();
    while (!rest.empty()) {
      if (rest.size() <= w) {
        out.push_back(rest);
        break;
      }
      // A blank at index w is allowed because the line is cut before it: width 5 with "abcde fgh"
      // gives "abcde" and "fgh".
      size_t cut = rest.find_last_of(U' ', w);
      size_t skip = 1;
      // There is no blank within reach, or only one at the start, so the line is cut at exactly w
      // characters.
      if (cut == std::u32string::npos || cut == 0) {
        cut = w;  // a word longer than the line
        skip = 0;
      }
      std::u32string line = rest.substr(0, cut);
      while (!line.empty() && line.back() == U' ') line.pop_back();
      out.push_back(line);
      // skip drops the blank at the cut; any further leading blanks are removed on the next line.
      rest = rest.substr(cut + skip);
      while (!rest.empty() && rest.front() == U' ') rest.erase(0, 1);
    }
  }
  std::string joined;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) joined += sep;
    joined += fromChars(out[i]);
  }
  return joined;
}

}  // namespace noravik::foundation
