#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace noravik::expr {

// The Spanish Windows-1252 collation of text keys and text comparisons: controls, blank, signs,
// digits, then the letters, each base letter followed by its accented forms (A < Á < B ... N < Ñ < O),
// capitals before small letters of the same base. Every byte has its own weight, so two texts compare
// equal only when they are the same bytes, and a key mapped byte by byte through collationByte()
// sorts by plain byte comparison.

// The weight (0..255) of a Windows-1252 byte.
unsigned char collationByte(unsigned char cp1252);
// The 256 weights, and the 256 upper-case bytes, for loops over many bytes.
const unsigned char* collationBytes();
const unsigned char* upperBytes();
// The weight of a character: its byte's weight, or 256 + the code point for characters the code page
// cannot hold (they sort after every letter).
uint32_t collationWeight(char32_t codePoint);

// Maps Windows-1252 bytes to their weights in place.
void toCollationKey(std::string& cp1252Bytes);

// Compares two UTF-8 texts character by character under the collation: <0, 0, >0; a text that is a
// prefix of the other sorts first.
int compareText(std::string_view a, std::string_view b);

// Upper and lower case of the code page (á -> Á, ñ -> Ñ, ÿ -> Ÿ; ß has no capital and stays).
unsigned char upperCp1252(unsigned char c);
unsigned char lowerCp1252(unsigned char c);
char32_t upperChar(char32_t c);
char32_t lowerChar(char32_t c);
std::string upperUtf8(std::string_view text);
std::string lowerUtf8(std::string_view text);

}  // namespace noravik::expr
