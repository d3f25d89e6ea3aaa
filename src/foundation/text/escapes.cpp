/*
 * Maps an escape letter to its control byte through two parallel eight-entry tables; kControls is
 * built with an explicit length so its final NUL byte is included.
 */
#include "foundation/text/escapes.h"

namespace noravik::foundation {

std::optional<char> escapedControl(char letter, std::string_view accepted) {
  static constexpr std::string_view kLetters = "nrtabfv0", kControls{"\n\r\t\a\b\f\v\0", 8};
  const size_t at = kLetters.find(letter);
  if (letter == '\0' || at == std::string_view::npos || accepted.find(letter) == std::string_view::npos)
    return std::nullopt;
  return kControls[at];
}

}  // namespace noravik::foundation
