#pragma once

#include <string>
#include <string_view>

#include "foundation/text/chars.h"

namespace noravik::receivables {

// Stored key parts and texts without their padding.
inline std::string trimmed(std::string_view s) {
  return std::string(foundation::trimBlanks(s));
}

}  // namespace noravik::receivables
