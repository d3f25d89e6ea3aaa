/*
 * Thin wrappers over the core Windows-1252 converters, plus two byte tests.
 */
#include "foundation/text/utf8.h"

#include <algorithm>

#include "platform/core/cp1252.h"

namespace noravik::foundation {

std::string ZSTR2UTF8(std::string_view cp1252) {
  return core::cp1252ToUtf8(cp1252);
}

std::string ZUTF8TOSTR(std::string_view utf8) {
  return core::utf8ToCp1252(utf8);
}

// Same conversion and same errors as ZUTF8TOSTR.
std::string HB_UTF8TOSTR(std::string_view utf8) {
  return ZUTF8TOSTR(utf8);
}

int ZSTRISUTF8(std::string_view text) {
  if (!core::isValidUtf8(text)) return 3;
  // Example: "abc" gives 2; any valid text with a byte of 0x80 or above gives 1.
  const bool multiByte = std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
  return multiByte ? 1 : 2;
}

bool ZSTRISSCAPED(std::string_view text) {
  return text.find("\xC3\x91") != std::string_view::npos;
}

std::string ZSCAPEDTOSTRING(std::string_view text) {
  return std::string(text);
}

}  // namespace noravik::foundation
