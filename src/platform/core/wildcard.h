#pragma once

#include <string_view>

namespace noravik::core {

// Whether `name` matches `pattern`: "*" any run of characters, "?" exactly one (UTF-8) character,
// anything else itself, byte for byte. Callers that ignore letter case fold both sides first.
bool wildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace noravik::core
