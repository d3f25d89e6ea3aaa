/*
 * Standalone text helpers: character-level edits work on decoded characters through chars.h, while
 * the binary, path and zero helpers work on raw bytes. isLetter decides what counts as a word
 * letter for ZUPLOWERSTR and ZISCHAR.
 */
#include "foundation/text/extras.h"

#include <cctype>
#include <random>

#include "foundation/text/chars.h"
#include "foundation/text/lists.h"
#include "foundation/text/numbers.h"
#include "platform/core/letter_case.h"

namespace noravik::foundation {

namespace {

bool isLetter(char32_t c) {
  // ASCII letters, the Latin-1 letter range without two code points, and a few further letters
  // listed by code point.
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
         (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7) || c == 0x160 || c == 0x161 || c == 0x152 ||
         c == 0x153 || c == 0x17D || c == 0x17E || c == 0x178;
}

std::string byteToBin(unsigned char b) {
  std::string out(8, '0');
  for (int i = 0; i < 8; ++i)
    if (b & (0x80 >> i)) out[static_cast<size_t>(i)] = '1';
  return out;
}

}  // namespace

std::string ZSTRNOBORDERS(std::string_view text, int n) {
  const std::u32string chars = toChars(text);
  const size_t cut = static_cast<size_t>(std::max(n, 0));
  // A negative n counts as 0; cutting everything or more answers empty: "ab" with n = 1 gives "".
  if (2 * cut >= chars.size()) return {};
  return fromChars(std::u32string_view(chars).substr(cut, chars.size() - 2 * cut));
}

std::string ZSTRDEL(std::string_view text, std::string_view prefix) {
  const size_t n = charCount(prefix);
  // Both sides are upper-cased before comparing, so "ABC" loses its prefix "ab".
  if (core::upperLetters(leftChars(text, n)) == core::upperLetters(prefix)) return charsFrom(text, n);
  return std::string(text);
}

std::string ZUPPERPOS(std::string_view text, int n) {
  std::u32string chars = toChars(text);
  if (n >= 1 && static_cast<size_t>(n) <= chars.size())
    chars[static_cast<size_t>(n - 1)] = core::upperLetter(chars[static_cast<size_t>(n - 1)]);
  return fromChars(chars);
}

std::string ZUPLOWERSTR(std::string_view text) {
  std::u32string chars = toChars(text);
  bool start = true;
  for (char32_t& c : chars) {
    if (isLetter(c)) {
      c = start ? core::upperLetter(c) : core::lowerLetter(c);
      start = false;
    } else {
      // Only whitespace starts a new word; digits and punctuation do not, so "12abc" stays "12abc"
      // and "o'neil" becomes "O'neil".
      start = c == U' ' || c == U'\t' || c == U'\r' || c == U'\n';
    }
  }
  return fromChars(chars);
}

std::string ZSTRTOBIN(std::string_view text) {
  std::string out;
  for (char c : text) out += byteToBin(static_cast<unsigned char>(c));
  return out;
}

std::string ZCHARTOBIN(std::string_view text) {
  return text.empty() ? std::string() : byteToBin(static_cast<unsigned char>(text[0]));
}

bool ZISCHAR(std::string_view text) {
  const std::u32string chars = toChars(leftChars(text, 1));
  return !chars.empty() && isLetter(chars[0]);
}

std::string ZRSUBDIR(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  const size_t at = path.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

std::string ZRZERO(std::string_view text) {
  std::string out(text);
  // Stops at the first non-zero from the right: "100" gives "1  "; an all-zero text becomes all
  // blanks.
  for (size_t i = out.size(); i-- > 0 && out[i] == '0';) out[i] = ' ';
  return out;
}

std::string ZSTRRANDOM(int n) {
  static constexpr std::string_view kChars =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz01234567890-_";
  std::random_device seed;
  // Seeded afresh from std::random_device on each call; n of 0 or less answers an empty text.
  std::mt19937 rng(seed());
  std::uniform_int_distribution<size_t> pick(0, kChars.size() - 1);
  std::string out;
  for (int i = 0; i < n; ++i) out += kChars[pick(rng)];
  return out;
}

std::string ZSTRDELDELIMITED(std::string_view open, std::string_view text, std::string_view close) {
  const std::string part = ZSTRDELIMITED(open, text, close, true);
  if (part.empty()) return std::string(text);
  // The first occurrence of the found part is the one cut out.
  const size_t at = text.find(part);
  return std::string(text.substr(0, at)) + std::string(text.substr(at + part.size()));
}

std::string JAVA2UTF8(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after "\x"; a sequence cut short at the end, or with a non-hex digit,
    // is copied unchanged.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      out += static_cast<char>(HEXTONUM(text.substr(i + 2, 2)));
      // With the loop's ++i this skips all four characters of the escape.
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace noravik::foundation
