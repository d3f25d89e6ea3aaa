#pragma once

#include <string>
#include <string_view>

// UTF-8 and the Windows-1252 bytes of files: exact in both directions.
namespace noravik::foundation {

// Windows-1252 bytes to UTF-8 (the euro sign, curly quotes and dashes of 0x80-0x9F included).
std::string ZSTR2UTF8(std::string_view cp1252);
// UTF-8 to Windows-1252 bytes. Throws core::EncodingError for malformed UTF-8 or a character that
// Windows-1252 cannot hold: nothing is silently replaced.
std::string ZUTF8TOSTR(std::string_view utf8);
std::string HB_UTF8TOSTR(std::string_view utf8);

// 1 when the text holds valid multi-byte UTF-8 sequences, 2 when it is plain 7-bit, 3 when a byte
// sequence is not valid UTF-8.
int ZSTRISUTF8(std::string_view text);
// True when the text holds the UTF-8 bytes of "Ñ".
bool ZSTRISSCAPED(std::string_view text);
std::string ZSCAPEDTOSTRING(std::string_view text);

}  // namespace noravik::foundation
