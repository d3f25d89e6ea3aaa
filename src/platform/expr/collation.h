#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace noravik::expr {

// The Spanish Windows-1252 collation of text keys and text comparisons, the reference xBase engine's:
// controls, blank, signs and digits in byte order up to "@"; then the letters, each capital followed by
// its small letter and each base letter by its accented forms in the engine's order (A a Á á À à Ä ä
// B b ... N n Ñ ñ O ...); then every other byte in byte order ("[" to "`", "{" to 0xBF, and the
// letters its Upper() leaves alone, â ã å æ ß š ...). Every byte has its own weight, so two texts
// compare equal only when they are the same bytes, and a key mapped byte by byte through
// collationByte() sorts by plain byte comparison. Upper() itself is core::xbaseUpper().

// The weight (0..255) of a Windows-1252 byte.
unsigned char collationByte(unsigned char cp1252);
// The 256 weights, for loops over many bytes.
const unsigned char* collationBytes();
// The weight of a character: its byte's weight, or 256 + the code point for characters the code page
// cannot hold (they sort after every byte).
uint32_t collationWeight(char32_t codePoint);

// Maps Windows-1252 bytes to their weights in place.
void toCollationKey(std::string& cp1252Bytes);

// Compares two UTF-8 texts character by character under the collation: <0, 0, >0; a text that is a
// prefix of the other sorts first.
int compareText(std::string_view a, std::string_view b);

}  // namespace noravik::expr
