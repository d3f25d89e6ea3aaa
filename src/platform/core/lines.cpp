/*
 * Splits and trims texts without copying: every result is a view into the caller's text, which
 * must outlive it.
 */
#include "platform/core/lines.h"

namespace noravik::core {

std::vector<std::string_view> textLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // After a final "\n", start equals the size and the loop ends, so "a\r\nb\n" gives just "a"
    // and "b".
    start = end + 1;
  }
  return lines;
}

std::string_view trimmedOf(std::string_view text, std::string_view blanks) {
  const size_t first = text.find_first_not_of(blanks);
  // A text made only of blanks, or an empty one, gives an empty view.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    pieces.push_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    // The first missing separator ends the loop, so "" gives one empty piece and "a,,b" gives
    // three.
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

}  // namespace noravik::core
