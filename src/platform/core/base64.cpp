/*
 * Standard base64 over the + and / alphabet. base64Encode turns each three bytes into four digits
 * and uses a caller-chosen pad character. base64Decode drops whitespace, reverses the encoding and
 * answers nullopt for any malformed or non-canonical text. base64Value maps one digit to its
 * six-bit value and serves the decoder.
 */
#include "platform/core/base64.h"

#include <algorithm>

namespace noravik::core {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string base64Encode(std::string_view bytes, char pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    unsigned v = 0;
    for (size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    // A group of n bytes gives n + 1 digits and 3 − n pads: one byte gives two digits and two
    // pads.
    for (size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : pad;
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n' && c != '\t' && c != ' ') digits += c;
  // Padding is required: once whitespace is dropped, the digit count must be a multiple of four,
  // and an empty text decodes to an empty string.
  if (digits.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(digits.size() / 4 * 3);
  for (size_t i = 0; i < digits.size(); i += 4) {
    const bool last = i + 4 == digits.size();
    int pads = 0;
    unsigned v = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = digits[i + k];
      int s = base64Value(c);
      // "=" counts only in the last group's third or fourth place, and once a pad appears, any
      // later non-pad digit refuses the text.
      if (c == '=' && last && k >= 2) {
        ++pads;
        s = 0;
      } else if (s < 0 || pads > 0) {
        return std::nullopt;
      }
      v = (v << 6) | static_cast<unsigned>(s);
    }
    // The bits under the pads must be zero, so stray bits in the last digit are refused; with two
    // pads, the second digit's low four bits must be clear.
    if ((pads == 1 && (v & 0xFF) != 0) || (pads == 2 && (v & 0xFFFF) != 0)) return std::nullopt;
    out += static_cast<char>((v >> 16) & 0xFF);
    if (pads < 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (pads < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace noravik::core
