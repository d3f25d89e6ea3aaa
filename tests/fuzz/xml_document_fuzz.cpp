// Parses arbitrary bytes as an XML document and reads everything the program reads of one: names,
// namespaces, attributes, texts, searches. A document that parses writes out as text that parses
// again to the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/xml/document.h"

namespace {

namespace xml = noravik::xml;

size_t visit(const xml::Element& e, int depth) {
  size_t n = e.name().size() + e.localName().size() + e.prefix().size() + e.namespaceUri().size();
  for (const auto& [name, value] : e.attributes()) n += e.attributeOr(name).size() + value.size();
  n += e.text().size();
  if (e.parent() && depth > 0 && !(e.parent().findFirst(e.localName()))) std::abort();
  for (xml::Element c = e.firstChild(); c; c = c.nextSibling()) n += visit(c, depth + 1);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const xml::Document doc = xml::Document::parse(text, "fuzz");
    const xml::Element root = doc.root();
    if (!root) return 0;
    visit(root, 0);
    root.findAll("Concepto");
    const std::string once = doc.toString();
    const std::string twice = xml::Document::parse(once, "fuzz").toString();
    if (once != twice) {
      std::fprintf(stderr, "written text changes when read again:\n%s\n---\n%s\n", once.c_str(),
                   twice.c_str());
      std::abort();
    }
  } catch (const xml::XmlError&) {
  }
  return 0;
}
