// Compiles a PCRE2 pattern on each call and matches it once against the text trimmed of blanks.
// Compile errors, and any failed match other than "no match", become core::Error carrying the
// PCRE2 message.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "foundation/text/regex.h"

#include <pcre2.h>

#include <memory>
#include <string>

#include "foundation/text/chars.h"
#include "platform/core/error.h"

namespace noravik::foundation {

namespace {

// PCRE2 writes its message into the fixed buffer, cutting long ones short, and the text is copied
// out before the buffer goes away.
std::string pcreMessage(int code) {
  PCRE2_UCHAR buffer[256];
  pcre2_get_error_message(code, buffer, sizeof buffer);
  return reinterpret_cast<const char*>(buffer);
}

}  // namespace

bool ZREGEX(std::string_view pattern, std::string_view text, bool caseSensitive) {
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  // PCRE2_MATCH_INVALID_UTF lets a subject with broken UTF-8 be searched instead of failing the
  // match.
  const uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (caseSensitive ? 0 : PCRE2_CASELESS);
  std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &errorCode,
                    &errorOffset, nullptr),
      &pcre2_code_free);
  // PCRE2 counts the offset from 0; the message shows it counted from 1.
  if (!code)
    throw core::Error("Expresión regular no válida \"" + std::string(pattern) + "\": " +
                          pcreMessage(errorCode) + " (posición " + std::to_string(errorOffset + 1) + ")",
                      "ZREGEX", {std::string(pattern)});
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
      pcre2_match_data_create_from_pattern(code.get(), nullptr), &pcre2_match_data_free);
  const std::string_view subject = trimBlanks(text);
  const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                             match.get(), nullptr);
  // A positive count or 0 (more groups than slots) both mean a match; any other negative code,
  // such as a reached match limit, throws.
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  throw core::Error(
      "No se pudo evaluar la expresión regular \"" + std::string(pattern) + "\": " + pcreMessage(rc),
      "ZREGEX", {std::string(pattern)});
}

}  // namespace noravik::foundation
