#include "platform/xml/safe_parse.h"

#include <libxml/parser.h>

namespace noravik::xml {

int safeParseOptions(int requested) {
  constexpr int unsafe = XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR | XML_PARSE_DTDVALID |
                         XML_PARSE_XINCLUDE | XML_PARSE_HUGE;
  return (requested & ~unsafe) | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
}

namespace {

int optionsFor(bool mergeCdata) {
  return safeParseOptions(mergeCdata ? XML_PARSE_NOCDATA : 0);
}

}  // namespace

xmlDoc* safeParse(std::string_view text, xmlParserCtxt* ctxt, bool mergeCdata, const char* url) {
  xmlInitParser();
  const int size = static_cast<int>(text.size());
  xmlDoc* doc = ctxt ? xmlCtxtReadMemory(ctxt, text.data(), size, url, nullptr, optionsFor(mergeCdata))
                     : xmlReadMemory(text.data(), size, url, nullptr, optionsFor(mergeCdata));
  return doc;
}

xmlDoc* safeParseFile(const std::filesystem::path& file, bool mergeCdata) {
  xmlInitParser();
  return xmlReadFile(file.c_str(), nullptr, optionsFor(mergeCdata));
}

}  // namespace noravik::xml
