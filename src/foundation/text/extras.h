#pragma once

#include <string>
#include <string_view>

// Small text helpers kept for completeness of the text functions; nothing in the documents depends
// on them.
namespace noravik::foundation {

// The text without n characters at each end.
std::string ZSTRNOBORDERS(std::string_view text, int n = 1);
// The text without `prefix` at its start, compared without regard to case.
std::string ZSTRDEL(std::string_view text, std::string_view prefix);
// The character at 1-based position n upper-cased.
std::string ZUPPERPOS(std::string_view text, int n = 1);
// Every word with its first letter upper-case and the rest lower-case.
std::string ZUPLOWERSTR(std::string_view text);
// Each byte as eight binary digits, one after the other; ZCHARTOBIN of the first byte only.
std::string ZSTRTOBIN(std::string_view text);
std::string ZCHARTOBIN(std::string_view text);
// True when the text's first character is a letter.
bool ZISCHAR(std::string_view text);
// The last folder of a path ("C:\Datos\Empresa1\" and "/datos/empresa1" give "Empresa1"/"empresa1").
std::string ZRSUBDIR(std::string_view path);
// Trailing "0" characters replaced by blanks ("12.500" -> "12.5  ").
std::string ZRZERO(std::string_view text);
// n random characters of "A-Z a-z 0-9 - _".
std::string ZSTRRANDOM(int n);
// The text without the part ZSTRDELIMITED finds (delimiters included).
std::string ZSTRDELDELIMITED(std::string_view open, std::string_view text, std::string_view close);
// Every "\x" followed by two hexadecimal digits replaced by that byte.
std::string JAVA2UTF8(std::string_view text);

}  // namespace noravik::foundation
