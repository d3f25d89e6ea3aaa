#include "foundation/base64_text.h"

#include <optional>

#include "platform/core/error.h"

namespace noravik::foundation {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string encode(std::string_view bytes, char pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    unsigned v = 0;
    for (size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : pad;
  }
  return out;
}

// Groups of four with "=" only at the end; nullopt for anything else.
std::optional<std::string> decodeStrict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pads = 0;
    unsigned v = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      int s = sextet(c);
      if (c == '=' && last && k >= 2) {
        ++pads;
        s = 0;
      } else if (s < 0 || pads > 0) {
        return std::nullopt;
      }
      v = (v << 6) | static_cast<unsigned>(s);
    }
    out += static_cast<char>((v >> 16) & 0xFF);
    if (pads < 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (pads < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

std::string withoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n' && c != '\t' && c != ' ') out += c;
  return out;
}

}  // namespace

std::string ZSTR2BASE64(std::string_view bytes) {
  return encode(bytes, '=');
}

std::string ZBASE64TOSTR(std::string_view text) {
  auto out = decodeStrict(withoutBlanks(text));
  if (!out) throw core::Error("El texto no está en Base64 válido", "Decodificación Base64");
  return *out;
}

std::string HB_BASE64DECODE(std::string_view text) {
  return decodeStrict(withoutBlanks(text)).value_or("");
}

std::string HB_BASE64ENCODE(std::string_view bytes) {
  return encode(bytes, 'A');
}

}  // namespace noravik::foundation
