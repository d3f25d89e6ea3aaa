#include "platform/core/wildcard.h"

#include "platform/core/cp1252.h"

namespace noravik::core {
bool wildcardMatch(std::string_view pattern, std::string_view name) {
  // Iterative, with one back-track point: the last "*" seen takes one more character each time the
  // rest fails to match.
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      decodeUtf8(name, n);
    } else if (p < pattern.size() && pattern[p] != '*' && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      decodeUtf8(name, mark);
      n = mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace noravik::core
