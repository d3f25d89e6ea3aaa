/*
 * Encodes bytes as Base64 text and decodes it back through one strict decoder, which first drops
 * spaces, tabs and line breaks. ZBASE64TOSTR throws a core::Error on text the decoder refuses,
 * while HB_BASE64DECODE answers an empty string instead. The two encoders differ only in the
 * character they pass to core::base64Encode.
 */
#include "foundation/base64_text.h"

#include <optional>

#include "platform/core/base64.h"
#include "platform/core/error.h"

namespace noravik::foundation {

namespace {

// Groups of four with "=" only at the end; nullopt for anything else.
std::optional<std::string> decodeStrict(std::string_view text) {
  // A length that is not a multiple of four is refused before any group is read.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pads = 0;
    unsigned v = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      int s = core::base64Value(c);
      // Only the third and fourth characters of the final group may be "="; once a pad is seen, a
      // later non-pad character refuses the whole text. A final group like "xyz=" gives two bytes
      // and "xy==" gives one.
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
  return core::base64Encode(bytes, '=');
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
  return core::base64Encode(bytes, 'A');
}

}  // namespace noravik::foundation
