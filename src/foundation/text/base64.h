#pragma once

#include <string>
#include <string_view>

// Base64 (standard alphabet, RFC 4648).
namespace noravik::foundation {

// Standard Base64 with "=" padding.
std::string ZSTR2BASE64(std::string_view bytes);
// Decodes standard Base64; line breaks, tabs and blanks are ignored. Throws core::Error on anything
// else that is not Base64, so that damaged data is never taken for good.
std::string ZBASE64TOSTR(std::string_view text);

// The program's lenient decoder: CR, LF, TAB and blanks removed; a length that is not a multiple of
// four or a foreign character gives an empty text.
std::string HB_BASE64DECODE(std::string_view text);
// Base64 without "=" padding: a short last group is completed with "A".
std::string HB_BASE64ENCODE(std::string_view bytes);

}  // namespace noravik::foundation
