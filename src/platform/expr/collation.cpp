/*
 * Builds a weight for each of the 256 Windows-1252 bytes once and answers byte weights, character
 * weights and comparisons of UTF-8 texts from that single table. makeWeights hands out weights in
 * rising order as it places bytes, weights() keeps the result, and every public function reads it.
 */
#include "platform/expr/collation.h"

#include <array>

#include "platform/core/cp1252.h"
#include "platform/core/letter_case.h"

namespace noravik::expr {

namespace {

// Each base letter's capital and the accented capitals that sort right after it, in that order
// (Windows-1252 bytes); every capital is followed by its small letter.
constexpr const char* kLetters[] = {
    "A\xC1\xC0\xC4",
    "B",
    "C\xC7",
    "D",
    "E\xC9\xC8\xCB",
    "F",
    "G",
    "H",
    "I\xCD\xCC\xCF",
    "J",
    "K",
    "L",
    "M",
    "N\xD1",
    "O\xD3\xD2\xD6",
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U\xDA\xD9\xDC",
    "V",
    "W",
    "X",
    "Y",
    "Z",
};

// `next` hands out weights in the order bytes are placed. Bytes 0 to '@' (0x40) take 0 to 64, so
// 'A' takes 65 and its small letter 66. The first group's four capitals and their small letters
// fill 65 to 72, so 'B' takes 73. The last loop gives each byte that no group placed the following
// weights, in byte order.
std::array<unsigned char, 256> makeWeights() {
  std::array<unsigned char, 256> weight{};
  std::array<bool, 256> placed{};
  int next = 0;
  auto place = [&](unsigned char b) {
    weight[b] = static_cast<unsigned char>(next++);
    placed[b] = true;
  };
  for (int b = 0; b <= '@'; ++b) place(static_cast<unsigned char>(b));
  for (const char* group : kLetters) {
    for (const char* p = group; *p; ++p) {
      const auto capital = static_cast<unsigned char>(*p);
      place(capital);
      place(core::xbaseLowerByte(capital));
    }
  }
  for (int b = 0; b < 256; ++b)
    if (!placed[b]) place(static_cast<unsigned char>(b));
  return weight;
}

// Built on the first call and kept; a function-local static is initialized only once, even when
// first calls race.
const std::array<unsigned char, 256>& weights() {
  static const std::array<unsigned char, 256> w = makeWeights();
  return w;
}

inline char32_t nextChar(std::string_view s, size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  return core::decodeUtf8(s, i);
}

}  // namespace

unsigned char collationByte(unsigned char cp1252) {
  return weights()[cp1252];
}

const unsigned char* collationBytes() {
  return weights().data();
}

// A character below 0x80 takes its byte's weight. Any other character is mapped to its code-page
// byte; one with no byte gets 256 plus its code point, above the largest byte weight of 255. For
// example, U+3042 gets 256 + 12354 = 12610.
uint32_t collationWeight(char32_t codePoint) {
  if (codePoint < 0x80) return weights()[codePoint];
  const int b = core::cp1252ByteOf(codePoint);
  if (b < 0) return 256 + static_cast<uint32_t>(codePoint);
  return weights()[static_cast<unsigned char>(b)];
}

void toCollationKey(std::string& bytes) {
  const auto& w = weights();
  for (char& c : bytes) c = static_cast<char>(w[static_cast<unsigned char>(c)]);
}

// When both bytes are ASCII, their weights are compared directly. Otherwise one character is read
// from each side, even when one side is ASCII and the other a multi-byte sequence. For "ab"
// against "abc", the loop stops with j short of b's end and returns -1.
int compareText(std::string_view a, std::string_view b) {
  const auto& w = weights();
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {
      // Only the sign of this weight difference means anything.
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

}  // namespace noravik::expr
