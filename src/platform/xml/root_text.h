#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace noravik::xml {

// Sets an attribute of the root element directly in a document's text: the value is replaced where it
// stands, or the attribute is added at the end of the root's start tag; every other byte of the text
// stays as it was (a sealed document must keep the text its cadena was made from). The value is
// written as given: it must hold no quote or '<' (seals, certificate numbers and Base64 never do).
// False when the text has no readable root start tag.
bool setRootAttributeInText(std::string& xml, const std::string& name, const std::string& value);

// The text with several root attributes (of different names) set at once, as setting them one after
// the other with setRootAttributeInText would leave it (those added go at the end of the start tag,
// in the order given), made in one copy of the document; none when it has no readable root tag.
std::optional<std::string> withRootAttributesInText(
    std::string_view xml, const std::vector<std::pair<std::string_view, std::string_view>>& values);

}  // namespace noravik::xml
