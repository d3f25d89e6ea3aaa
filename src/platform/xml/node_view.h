#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/xml/document.h"

struct _xmlAttr;

// Reading an element in place, without copies, for walks over large trees and for reading
// stylesheets.
namespace noravik::xml {

// The element's namespace (empty when it has none).
std::string_view namespaceOf(Element e);
// The name as the tree holds it: the local name of an element in a namespace, the whole written name
// of one outside any.
std::string_view nameOf(Element e);
// Whether the element is `local` in namespace `ns` (empty: in none), as nameOf and namespaceOf hold
// them; compared in place without measuring the names first, for a walk that asks it of every node.
bool hasName(Element e, std::string_view ns, std::string_view local);
// An element's attributes in no namespace, read by name as unqualifiedAttributeView reads them, for a
// walk that asks them mostly in the order they stand: each search starts after the attribute found
// last and goes round the element's attributes once.
class AttributeReader {
 public:
  explicit AttributeReader(Element e);
  // The value as the tree holds it (valid while the document lives), or none when missing. Throws
  // XmlError when the value is not held as one text.
  std::optional<std::string_view> value(std::string_view name);
  // The same value as the NUL-terminated text the tree holds, not measured: null when missing.
  const char* text(std::string_view name);

 private:
  _xmlAttr* first_ = nullptr;
  _xmlAttr* next_ = nullptr;
};

// The namespace a prefix stands for where the element is (an empty prefix: the default namespace).
std::optional<std::string> namespaceOfPrefix(Element e, std::string_view prefix);
// Whether a text or CDATA child of the element holds anything other than blanks.
bool hasOwnText(Element e);

}  // namespace noravik::xml
