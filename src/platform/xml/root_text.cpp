#include "platform/xml/root_text.h"

#include <optional>
#include <vector>

namespace noravik::xml {

namespace {

// The root element's start tag in an XML text and the attributes in it, to fill values in place
// without touching the rest of the document.
struct StartTag {
  size_t end = std::string::npos;  // position of its closing '>' (or of "/>")
  struct Attribute {
    std::string name;
    size_t valueBegin, valueEnd;
  };
  std::vector<Attribute> attributes;
};

std::optional<StartTag> rootStartTag(const std::string& xml) {
  size_t i = 0;
  while (true) {
    i = xml.find('<', i);
    if (i == std::string::npos || i + 1 >= xml.size()) return std::nullopt;
    if (xml.compare(i, 4, "<!--") == 0) {
      i = xml.find("-->", i);
      if (i == std::string::npos) return std::nullopt;
      continue;
    }
    if (xml[i + 1] == '?' || xml[i + 1] == '!') {
      i = xml.find('>', i);
      if (i == std::string::npos) return std::nullopt;
      continue;
    }
    break;
  }
  StartTag tag;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t p = i + 1;
  while (p < xml.size() && !isSpace(xml[p]) && xml[p] != '>' && xml[p] != '/') ++p;
  while (p < xml.size()) {
    while (p < xml.size() && isSpace(xml[p])) ++p;
    if (p >= xml.size()) return std::nullopt;
    if (xml[p] == '>' || xml[p] == '/') {
      tag.end = p;
      return tag;
    }
    size_t nameBegin = p;
    while (p < xml.size() && !isSpace(xml[p]) && xml[p] != '=') ++p;
    std::string name = xml.substr(nameBegin, p - nameBegin);
    while (p < xml.size() && isSpace(xml[p])) ++p;
    if (p >= xml.size() || xml[p] != '=') return std::nullopt;
    ++p;
    while (p < xml.size() && isSpace(xml[p])) ++p;
    if (p >= xml.size() || (xml[p] != '"' && xml[p] != '\'')) return std::nullopt;
    char quote = xml[p++];
    size_t valueEnd = xml.find(quote, p);
    if (valueEnd == std::string::npos) return std::nullopt;
    tag.attributes.push_back({name, p, valueEnd});
    p = valueEnd + 1;
  }
  return std::nullopt;
}

}  // namespace

// Sets an attribute of the root element in the text: its value is replaced where it stands, or the
// attribute is added at the end of the start tag.
bool setRootAttributeInText(std::string& xml, const std::string& name, const std::string& value) {
  auto tag = rootStartTag(xml);
  if (!tag) return false;
  for (const auto& a : tag->attributes) {
    if (a.name == name) {
      xml.replace(a.valueBegin, a.valueEnd - a.valueBegin, value);
      return true;
    }
  }
  xml.insert(tag->end, " " + name + "=\"" + value + "\"");
  return true;
}

}  // namespace noravik::xml
