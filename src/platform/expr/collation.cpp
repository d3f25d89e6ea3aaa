#include "platform/expr/collation.h"

#include <array>

#include "platform/core/cp1252.h"

namespace noravik::expr {

namespace {

// Letters in collation order: each group is a base letter's capitals, then its small letters.
struct LetterGroup {
  const char* capitals;  // Windows-1252 bytes
  const char* smalls;
};

constexpr LetterGroup kLetters[] = {
    {"A\xC0\xC1\xC2\xC3\xC4\xC5\xC6", "a\xE0\xE1\xE2\xE3\xE4\xE5\xE6"},
    {"B", "b"},
    {"C\xC7", "c\xE7"},
    {"D\xD0", "d\xF0"},
    {"E\xC8\xC9\xCA\xCB", "e\xE8\xE9\xEA\xEB"},
    {"F", "f"},
    {"G", "g"},
    {"H", "h"},
    {"I\xCC\xCD\xCE\xCF", "i\xEC\xED\xEE\xEF"},
    {"J", "j"},
    {"K", "k"},
    {"L", "l"},
    {"M", "m"},
    {"N", "n"},
    {"\xD1", "\xF1"},  // Ñ is a letter of its own, right after N
    {"O\xD2\xD3\xD4\xD5\xD6\xD8\x8C", "o\xF2\xF3\xF4\xF5\xF6\xF8\x9C"},
    {"P", "p"},
    {"Q", "q"},
    {"R", "r"},
    {"S\x8A", "s\x9A\xDF"},
    {"T", "t"},
    {"U\xD9\xDA\xDB\xDC", "u\xF9\xFA\xFB\xFC"},
    {"V", "v"},
    {"W", "w"},
    {"X", "x"},
    {"Y\xDD\x9F", "y\xFD\xFF"},
    {"Z\x8E", "z\x9E"},
    {"\xDE", "\xFE"},
};

struct Tables {
  std::array<unsigned char, 256> weight{};
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
};

Tables makeTables() {
  Tables t;
  std::array<bool, 256> isLetter{};
  for (const auto& g : kLetters) {
    for (const char* p = g.capitals; *p; ++p) isLetter[static_cast<unsigned char>(*p)] = true;
    for (const char* p = g.smalls; *p; ++p) isLetter[static_cast<unsigned char>(*p)] = true;
  }
  int next = 0;
  // Controls, blank and signs keep their byte order, then digits, then letters.
  for (int b = 0; b < 256; ++b)
    if (!isLetter[b] && !(b >= '0' && b <= '9')) t.weight[b] = static_cast<unsigned char>(next++);
  for (int b = '0'; b <= '9'; ++b) t.weight[b] = static_cast<unsigned char>(next++);
  for (const auto& g : kLetters) {
    for (const char* p = g.capitals; *p; ++p)
      t.weight[static_cast<unsigned char>(*p)] = static_cast<unsigned char>(next++);
    for (const char* p = g.smalls; *p; ++p)
      t.weight[static_cast<unsigned char>(*p)] = static_cast<unsigned char>(next++);
  }

  for (int b = 0; b < 256; ++b) t.upper[b] = t.lower[b] = static_cast<unsigned char>(b);
  auto pair = [&](int capital, int small) {
    t.upper[small] = static_cast<unsigned char>(capital);
    t.lower[capital] = static_cast<unsigned char>(small);
  };
  for (int b = 'a'; b <= 'z'; ++b) pair(b - 32, b);
  for (int b = 0xE0; b <= 0xFE; ++b)
    if (b != 0xF7) pair(b - 32, b);  // ÷ and × are signs
  pair(0x8A, 0x9A);                  // Š š
  pair(0x8C, 0x9C);                  // Œ œ
  pair(0x8E, 0x9E);                  // Ž ž
  pair(0x9F, 0xFF);                  // Ÿ ÿ
  return t;
}

const Tables& tables() {
  static const Tables t = makeTables();
  return t;
}

inline char32_t nextChar(std::string_view s, size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  return core::decodeUtf8(s, i);
}

template <typename ByteMap>
std::string mapCase(std::string_view text, ByteMap&& map, char32_t (*mapChar)(char32_t)) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(map(c)));
      ++i;
      continue;
    }
    core::appendUtf8(out, mapChar(core::decodeUtf8(text, i)));
  }
  return out;
}

}  // namespace

unsigned char collationByte(unsigned char cp1252) {
  return tables().weight[cp1252];
}

const unsigned char* collationBytes() {
  return tables().weight.data();
}
const unsigned char* upperBytes() {
  return tables().upper.data();
}

uint32_t collationWeight(char32_t codePoint) {
  if (codePoint < 0x80) return tables().weight[codePoint];
  const int b = core::cp1252ByteOf(codePoint);
  if (b < 0) return 256 + static_cast<uint32_t>(codePoint);
  return tables().weight[static_cast<unsigned char>(b)];
}

void toCollationKey(std::string& bytes) {
  const auto& w = tables().weight;
  for (char& c : bytes) c = static_cast<char>(w[static_cast<unsigned char>(c)]);
}

int compareText(std::string_view a, std::string_view b) {
  const auto& w = tables().weight;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {
      if (ca != cb) return static_cast<int>(w[ca]) - static_cast<int>(w[cb]);
      ++i;
      ++j;
      continue;
    }
    const uint32_t wa = collationWeight(nextChar(a, i));
    const uint32_t wb = collationWeight(nextChar(b, j));
    if (wa != wb) return wa < wb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

unsigned char upperCp1252(unsigned char c) {
  return tables().upper[c];
}
unsigned char lowerCp1252(unsigned char c) {
  return tables().lower[c];
}

char32_t upperChar(char32_t c) {
  const int b = c < 0x80 ? static_cast<int>(c) : core::cp1252ByteOf(c);
  if (b < 0) return c;
  return core::cp1252CodePoint(tables().upper[static_cast<unsigned char>(b)]);
}

char32_t lowerChar(char32_t c) {
  const int b = c < 0x80 ? static_cast<int>(c) : core::cp1252ByteOf(c);
  if (b < 0) return c;
  return core::cp1252CodePoint(tables().lower[static_cast<unsigned char>(b)]);
}

std::string upperUtf8(std::string_view text) {
  const auto& u = tables().upper;
  return mapCase(
      text, [&](unsigned char c) { return u[c]; }, &upperChar);
}

std::string lowerUtf8(std::string_view text) {
  const auto& l = tables().lower;
  return mapCase(
      text, [&](unsigned char c) { return l[c]; }, &lowerChar);
}

}  // namespace noravik::expr
