#pragma once

#include <string>
#include <string_view>

// Letter case, in the three forms the program needs; each has its own use and they must not be
// mixed up:
// - ASCII only: names of fields, tags, members, settings and files. They are ASCII, or come from a
//   case-insensitive platform that folds only ASCII letters in them.
// - Every Windows-1252 letter with its pair (á Á, â Â, š Š, ÿ Ÿ; ß has no capital): texts shown to
//   users and the "!" of pictures.
// - The xBase Upper() and Lower() of the Spanish code page, as the reference engine has them: only the
//   ASCII letters and á à ä é è ë í ì ï ó ò ö ú ù ü ç ñ change case; â ã å æ ß š and the other
//   letters stay as they are. Index keys, seeks and the expression language use this one, so the
//   order of stored indexes depends on it: changing it means rebuilding them.
namespace noravik::core {

std::string asciiUpper(std::string_view text);
std::string asciiLower(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

char32_t upperLetter(char32_t c);
char32_t lowerLetter(char32_t c);
std::string upperLetters(std::string_view utf8);
std::string lowerLetters(std::string_view utf8);

unsigned char xbaseUpperByte(unsigned char cp1252);
unsigned char xbaseLowerByte(unsigned char cp1252);
// The 256 upper-case bytes, for loops over many bytes.
const unsigned char* xbaseUpperBytes();
char32_t xbaseUpperChar(char32_t c);
char32_t xbaseLowerChar(char32_t c);
std::string xbaseUpper(std::string_view utf8);
std::string xbaseLower(std::string_view utf8);

}  // namespace noravik::core
