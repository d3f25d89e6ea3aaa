#pragma once

#include <string>
#include <utility>
#include <vector>

namespace noravik::printing::xml_fields {

// The parts that have a value, each after its caption, joined by `separator`.
inline std::string joinedParts(const std::vector<std::pair<std::string, std::string>>& parts,
                               const std::string& separator) {
  std::string out;
  for (const auto& [caption, value] : parts) {
    if (value.empty()) continue;
    if (!out.empty()) out += separator;
    out += caption + value;
  }
  return out;
}

}  // namespace noravik::printing::xml_fields
