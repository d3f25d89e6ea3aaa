#pragma once

#include <string>
#include <string_view>

// Character-level helpers for the text functions: texts are UTF-8 and every length, position and
// width the text functions speak of counts characters, not bytes.
namespace noravik::foundation {

std::u32string toChars(std::string_view utf8);
std::string fromChars(std::u32string_view chars);
size_t charCount(std::string_view utf8);

// The first `n` characters / the text from character `from` (0-based) on.
std::string leftChars(std::string_view utf8, size_t n);
std::string charsFrom(std::string_view utf8, size_t from);

// Blanks (spaces) removed at both ends / at the start / at the end.
std::string_view trimBlanks(std::string_view text);
std::string_view trimLeftBlanks(std::string_view text);
std::string_view trimRightBlanks(std::string_view text);

// Every occurrence of `from` replaced by `to`, left to right, in one pass.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace noravik::foundation
