/*
 * Changes attributes of the root start tag in an XML text without parsing the document.
 * rootStartTag skips comments, declarations and processing instructions up to the first element,
 * then scans that tag, recording each attribute's name, the byte range of its value between the
 * quotes, and where the tag closes. withRootAttributesInText turns each requested value into an
 * edit at one of those positions, sorts the edits and copies the text once with them spliced in;
 * setRootAttributeInText is that with a single value, written back into the caller's string.
 */
#include "platform/xml/root_text.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace noravik::xml {

namespace {

// The root element's start tag in an XML text and the attributes in it, to fill values in place
// without touching the rest of the document.
struct StartTag {
  size_t end = std::string::npos;  // position of its closing '>' (or of "/>")
  struct Attribute {
    std::string_view name;
    size_t valueBegin, valueEnd;
  };
  std::vector<Attribute> attributes;
};

std::optional<StartTag> rootStartTag(std::string_view xml) {
  size_t i = 0;
  while (true) {
    i = xml.find('<', i);
    if (i == std::string::npos || i + 1 >= xml.size()) return std::nullopt;
    if (xml.substr(i, 4) == "<!--") {
      i = xml.find("-->", i);
      if (i == std::string::npos) return std::nullopt;
      continue;
    }
    // Covers the XML declaration, processing instructions and a DOCTYPE alike, each skipped to its
    // first '>'.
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
    // For "/>" the end points at the '/', so attributes added later land before it, inside the
    // tag.
    if (xml[p] == '>' || xml[p] == '/') {
      tag.end = p;
      return tag;
    }
    size_t nameBegin = p;
    while (p < xml.size() && !isSpace(xml[p]) && xml[p] != '=') ++p;
    std::string_view name = xml.substr(nameBegin, p - nameBegin);
    while (p < xml.size() && isSpace(xml[p])) ++p;
    if (p >= xml.size() || xml[p] != '=') return std::nullopt;
    ++p;
    while (p < xml.size() && isSpace(xml[p])) ++p;
    if (p >= xml.size() || (xml[p] != '"' && xml[p] != '\'')) return std::nullopt;
    char quote = xml[p++];
    // The value runs to the next matching quote, so a '>' or the other quote character inside it
    // belongs to the value.
    size_t valueEnd = xml.find(quote, p);
    if (valueEnd == std::string::npos) return std::nullopt;
    tag.attributes.push_back({name, p, valueEnd});
    p = valueEnd + 1;
  }
  return std::nullopt;
}

}  // namespace

bool setRootAttributeInText(std::string& xml, const std::string& name, const std::string& value) {
  std::optional<std::string> out = withRootAttributesInText(xml, {{name, value}});
  if (!out) return false;
  xml = std::move(*out);
  return true;
}

std::optional<std::string> withRootAttributesInText(
    std::string_view xml, const std::vector<std::pair<std::string_view, std::string_view>>& values) {
  auto tag = rootStartTag(xml);
  if (!tag) return std::nullopt;
  // Each value replaces one attribute's value where it stands, in the order of the text; the ones
  // the tag lacks go before its end, in the order given.
  struct Edit {
    size_t begin, end;
    std::string_view name, value;
    bool added;
  };
  std::vector<Edit> edits;
  size_t room = xml.size();
  for (const auto& nameValue : values) {
    const std::string_view name = nameValue.first, value = nameValue.second;
    auto a = std::find_if(tag->attributes.begin(), tag->attributes.end(),
                          [&](const StartTag::Attribute& at) { return at.name == name; });
    if (a != tag->attributes.end())
      edits.push_back({a->valueBegin, a->valueEnd, name, value, false});
    else
      edits.push_back({tag->end, tag->end, name, value, true});
    // Four bytes cover the space, '=' and two quotes an added attribute needs; a replacement
    // counts them too, so room can only overestimate.
    room += name.size() + value.size() + 4;
  }
  // Stable, so additions, which all share tag->end, keep the order given. Worked: `<r a="1">` with
  // a=2 and b=3 gives a replacement of [6,7) and an addition at 8, producing `<r a="2" b="3">`.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(room);
  size_t at = 0;
  for (const Edit& e : edits) {
    out.append(xml.substr(at, e.begin - at));
    if (e.added) {
      out += ' ';
      out.append(e.name);
      out += "=\"";
      out.append(e.value);
      out += '"';
    } else {
      out.append(e.value);
    }
    at = e.end;
  }
  out.append(xml.substr(at));
  return out;
}

}  // namespace noravik::xml
