/*
 * Keeps two case tables over the 256 Windows-1252 bytes, each built once on first use. One pairs
 * every letter of the code page; the other pairs only the letters that xBase Upper() and Lower()
 * change. Text functions map ASCII bytes straight through a table, and turn other characters into
 * their code-page byte and back, leaving characters outside the code page as they are. The
 * ASCII-only functions touch just a-z and A-Z and use no table.
 */
#include "platform/core/letter_case.h"

#include <array>

#include "platform/core/cp1252.h"

namespace noravik::core {

namespace {

struct CaseTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
};

CaseTables identity() {
  CaseTables t;
  for (int b = 0; b < 256; ++b) t.upper[b] = t.lower[b] = static_cast<unsigned char>(b);
  return t;
}

// Sets both directions at once; bytes that are never paired keep the identity mapping from
// identity(), so ß and signs map to themselves.
void pair(CaseTables& t, int capital, int small) {
  t.upper[small] = static_cast<unsigned char>(capital);
  t.lower[capital] = static_cast<unsigned char>(small);
}

const CaseTables& letterTables() {
  static const CaseTables t = [] {
    CaseTables c = identity();
    for (int b = 'a'; b <= 'z'; ++b) pair(c, b - 32, b);
    // Each small letter from 0xE0 to 0xFE lies 32 above its capital; 0xDF (ß) is outside the range
    // and stays unpaired.
    for (int b = 0xE0; b <= 0xFE; ++b)
      if (b != 0xF7) pair(c, b - 32, b);  // ÷ and × are signs
    pair(c, 0x8A, 0x9A);                  // Š š
    pair(c, 0x8C, 0x9C);                  // Œ œ
    pair(c, 0x8E, 0x9E);                  // Ž ž
    pair(c, 0x9F, 0xFF);                  // Ÿ ÿ
    return c;
  }();
  return t;
}

const CaseTables& xbaseTables() {
  static const CaseTables t = [] {
    CaseTables c = identity();
    for (int b = 'a'; b <= 'z'; ++b) pair(c, b - 32, b);
    // Á À Ä Ç É È Ë Í Ì Ï Ñ Ó Ò Ö Ú Ù Ü: their small letters lie 0x20 above them.
    for (unsigned char capital :
         std::string_view("\xC1\xC0\xC4\xC7\xC9\xC8\xCB\xCD\xCC\xCF\xD1\xD3\xD2\xD6\xDA\xD9\xDC"))
      pair(c, capital, capital + 0x20);
    return c;
  }();
  return t;
}

// ASCII maps by its own value; any other character goes through cp1252ByteOf, and a negative
// result leaves the character unchanged.
char32_t mapChar(const std::array<unsigned char, 256>& table, char32_t c) {
  const int b = c < 0x80 ? static_cast<int>(c) : cp1252ByteOf(c);
  if (b < 0) return c;
  return cp1252CodePoint(table[static_cast<unsigned char>(b)]);
}

std::string mapText(const std::array<unsigned char, 256>& table, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(table[c]));
      ++i;
      continue;
    }
    // A byte from 0x80 up begins a multi-byte UTF-8 sequence, which is decoded, mapped as one
    // character and encoded again.
    appendUtf8(out, mapChar(table, decodeUtf8(text, i)));
  }
  return out;
}

}  // namespace

// Bytes of multi-byte UTF-8 sequences are all 0x80 or above, so they pass through untouched.
std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // Texts of different lengths cannot match, since folding works byte by byte.
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

char32_t upperLetter(char32_t c) {
  return mapChar(letterTables().upper, c);
}
char32_t lowerLetter(char32_t c) {
  return mapChar(letterTables().lower, c);
}
std::string upperLetters(std::string_view utf8) {
  return mapText(letterTables().upper, utf8);
}
std::string lowerLetters(std::string_view utf8) {
  return mapText(letterTables().lower, utf8);
}

unsigned char xbaseUpperByte(unsigned char cp1252) {
  return xbaseTables().upper[cp1252];
}
unsigned char xbaseLowerByte(unsigned char cp1252) {
  return xbaseTables().lower[cp1252];
}
const unsigned char* xbaseUpperBytes() {
  // Points into a table built once and kept for the life of the program.
  return xbaseTables().upper.data();
}
char32_t xbaseUpperChar(char32_t c) {
  return mapChar(xbaseTables().upper, c);
}
char32_t xbaseLowerChar(char32_t c) {
  return mapChar(xbaseTables().lower, c);
}
std::string xbaseUpper(std::string_view utf8) {
  return mapText(xbaseTables().upper, utf8);
}
std::string xbaseLower(std::string_view utf8) {
  return mapText(xbaseTables().lower, utf8);
}

}  // namespace noravik::core
