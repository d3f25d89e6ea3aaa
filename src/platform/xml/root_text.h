#pragma once

#include <string>

namespace noravik::xml {

// Sets an attribute of the root element directly in a document's text: the value is replaced where it
// stands, or the attribute is added at the end of the root's start tag; every other byte of the text
// stays as it was (a sealed document must keep the text its cadena was made from). The value is
// written as given: it must hold no quote or '<' (seals, certificate numbers and Base64 never do).
// False when the text has no readable root start tag.
bool setRootAttributeInText(std::string& xml, const std::string& name, const std::string& value);

}  // namespace noravik::xml
