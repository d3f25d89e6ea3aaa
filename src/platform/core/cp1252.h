#pragma once

#include <string>
#include <string_view>

namespace noravik::core {

// The Windows-1252 code page, exact in both directions. Every byte decodes (the five bytes the code
// page leaves undefined map to the C1 controls of the same number, as Windows does), so any file
// content survives a read and a write. Encoding refuses a character the code page cannot hold.

// Windows-1252 bytes to UTF-8.
std::string cp1252ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1252 bytes. Throws EncodingError naming the first character that has no byte, or
// on malformed UTF-8. `what` names the field or file in the message.
std::string utf8ToCp1252(std::string_view utf8, std::string_view what = {});

// True when every character of the UTF-8 text has a Windows-1252 byte.
bool fitsCp1252(std::string_view utf8);

// The Windows-1252 byte of a code point, or -1.
int cp1252ByteOf(char32_t codePoint);
// The code point of a Windows-1252 byte.
char32_t cp1252CodePoint(unsigned char byte);

// Decodes one UTF-8 character starting at `pos`; advances pos. Returns U+FFFD and advances one byte on
// malformed input (callers that must refuse malformed text use utf8ToCp1252 or isValidUtf8).
char32_t decodeUtf8(std::string_view text, size_t& pos);
void appendUtf8(std::string& out, char32_t codePoint);
bool isValidUtf8(std::string_view text);
// Number of characters (code points) of a UTF-8 text.
size_t utf8Length(std::string_view text);

}  // namespace noravik::core
