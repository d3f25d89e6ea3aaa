#pragma once

#include <string_view>
#include <vector>

namespace noravik::core {

// The lines of a text split at "\n", each without the "\r" that may end it. A text that ends with
// "\n" has no empty line after it; an empty text has none. The lines point into `text`.
std::vector<std::string_view> textLines(std::string_view text);

}  // namespace noravik::core
