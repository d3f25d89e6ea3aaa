#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/xml/document.h"

// Reading an element in place, without copies, for walks over large trees and for reading
// stylesheets.
namespace noravik::xml {

// The element's namespace (empty when it has none).
std::string_view namespaceOf(Element e);
// The name as the tree holds it: the local name of an element in a namespace, the whole written name
// of one outside any.
std::string_view nameOf(Element e);
// The namespace a prefix stands for where the element is (an empty prefix: the default namespace).
std::optional<std::string> namespaceOfPrefix(Element e, std::string_view prefix);
// Whether a text or CDATA child of the element holds anything other than blanks.
bool hasOwnText(Element e);

}  // namespace noravik::xml
