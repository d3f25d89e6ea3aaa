#include "platform/xslt/xml_document.h"

#include <libxml/parser.h>

#include <algorithm>
#include <cstring>

#include "platform/xslt/captured_messages.h"

namespace noravik::xslt {

namespace {

std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Keeps the first error of a parse: later ones are only its consequences.
void firstError(void* userData, xmlErrorPtr e) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
  auto* first = static_cast<xmlError*>(ctxt->_private);
  if (first->code == XML_ERR_OK && e && e->level >= XML_ERR_ERROR) {
    xmlCopyError(e, first);
    first->line = e->line;
  }
}

}  // namespace

std::optional<XmlDocument> XmlDocument::parse(std::string_view text, ParseError& error) {
  error = {};
  // Some of libxml2's reports (encoding errors) bypass the parser context: keep them off the console.
  std::string stray;
  CapturedMessages capture(stray);
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    error.message = "sin memoria";
    return std::nullopt;
  }
  xmlError first{};
  ctxt->_private = &first;
  ctxt->sax->serror = firstError;
  // No DTD loading, no entity substitution, no network; errors are collected, not printed. Short
  // texts (most attribute values) are kept inside their nodes: the tree of a large document is several
  // times its text, and this saves a block for each.
  const int options =
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_COMPACT;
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
  xmlDocPtr doc = xmlCtxtReadIO(ctxt, read, nullptr, &rest, "documento.xml", nullptr, options);
  if (!doc || !ctxt->wellFormed) {
    const xmlError* e = first.code != XML_ERR_OK ? &first : xmlCtxtGetLastError(ctxt);
    error.line = e ? e->line : 0;
    error.message = trimmed(e ? e->message : "documento vacío");
    if (e && e->code == XML_ERR_TAG_NAME_MISMATCH && e->str1) {
      // The element left open, and the line where it opened.
      error.element = e->str1;
      error.elementLine = e->int1;
    } else {
      if (ctxt->name) error.element = reinterpret_cast<const char*>(ctxt->name);
      long line = ctxt->node ? xmlGetLineNo(ctxt->node) : -1;
      error.elementLine = line > 0 ? static_cast<int>(line) : error.line;
    }
    if (doc) xmlFreeDoc(doc);
    xmlResetError(&first);
    xmlFreeParserCtxt(ctxt);
    return std::nullopt;
  }
  xmlResetError(&first);
  xmlFreeParserCtxt(ctxt);
  if (doc->intSubset || doc->extSubset) {
    xmlFreeDoc(doc);
    error.line = 1;
    error.message = "el documento declara un DTD (no se admite)";
    return std::nullopt;
  }
  if (!xmlDocGetRootElement(doc)) {
    xmlFreeDoc(doc);
    error.message = "documento vacío";
    return std::nullopt;
  }
  XmlDocument out(nullptr);
  out.doc_.reset(doc, Deleter());
  return out;
}

}  // namespace noravik::xslt
