#include "platform/xml/safe_parse.h"

#include <libxml/parser.h>

#include <algorithm>
#include <cstring>

namespace noravik::xml {

int safeParseOptions(int requested) {
  constexpr int unsafe = XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_DTDVALID |
                         XML_PARSE_XINCLUDE | XML_PARSE_HUGE;
  return (requested & ~unsafe) | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
}

namespace {

int optionsFor(bool mergeCdata) {
  // Short texts (most attribute values) are kept inside their nodes: the tree of a large document is
  // several times its text, and this saves a block for each.
  return safeParseOptions(XML_PARSE_COMPACT | (mergeCdata ? XML_PARSE_NOCDATA : 0));
}

}  // namespace

xmlDoc* safeParse(std::string_view text, xmlParserCtxt* ctxt, bool mergeCdata, const char* url) {
  xmlInitParser();
  // Read in pieces from the caller's text, rather than from a whole copy of it that the parser would
  // make and keep until the end.
  std::string_view rest = text;
  auto read = [](void* context, char* buffer, int size) -> int {
    auto* left = static_cast<std::string_view*>(context);
    const size_t n = std::min(left->size(), static_cast<size_t>(size));
    std::memcpy(buffer, left->data(), n);
    left->remove_prefix(n);
    return static_cast<int>(n);
  };
  return ctxt ? xmlCtxtReadIO(ctxt, read, nullptr, &rest, url, nullptr, optionsFor(mergeCdata))
              : xmlReadIO(read, nullptr, &rest, url, nullptr, optionsFor(mergeCdata));
}

xmlDoc* safeParseFile(const std::filesystem::path& file, bool mergeCdata) {
  xmlInitParser();
  return xmlReadFile(file.c_str(), nullptr, optionsFor(mergeCdata));
}

}  // namespace noravik::xml
