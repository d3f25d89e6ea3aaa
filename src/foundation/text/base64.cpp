/*
 * Exposes two Base64 pairs over the core codec: the strict pair pads with "=" and throws on bad
 * input, the lenient pair pads with "A" and turns bad input into an empty text.
 */
#include "foundation/text/base64.h"

#include "platform/core/base64.h"
#include "platform/core/error.h"

namespace noravik::foundation {

std::string ZSTR2BASE64(std::string_view bytes) {
  return core::base64Encode(bytes, '=');
}

std::string ZBASE64TOSTR(std::string_view text) {
  auto out = core::base64Decode(text);
  if (!out) throw core::Error("El texto no está en Base64 válido", "Decodificación Base64");
  return *out;
}

std::string HB_BASE64DECODE(std::string_view text) {
  return core::base64Decode(text).value_or("");
}

std::string HB_BASE64ENCODE(std::string_view bytes) {
  return core::base64Encode(bytes, 'A');
}

}  // namespace noravik::foundation
