#pragma once

#include <string>
#include <string_view>

#include "foundation/text/chars.h"

namespace noravik::foundation {

// trimBlanks as a text of its own: stored fields and typed entries without their padding.
inline std::string trimmed(std::string_view text) {
  return std::string(trimBlanks(text));
}

}  // namespace noravik::foundation
