#pragma once

#include <string_view>
#include <vector>

namespace noravik::core {

// The lines of a text split at "\n", each without the "\r" that may end it. A text that ends with
// "\n" has no empty line after it; an empty text has none. The lines point into `text`.
std::vector<std::string_view> textLines(std::string_view text);

// The pieces of a text between the separators, empty ones included: n separators give n + 1 pieces
// (an empty text one empty piece). The pieces point into `text`.
std::vector<std::string_view> splitAt(std::string_view text, char separator);

// The text without the characters of `blanks` at either end.
std::string_view trimmedOf(std::string_view text, std::string_view blanks = " \t\r\n");

}  // namespace noravik::core
