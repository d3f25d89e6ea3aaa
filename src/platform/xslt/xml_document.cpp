/*
 * Parses outside text into a libxml2 tree held by a shared pointer, or takes over a tree the
 * program already built. Either way, a document that declares a DTD or has no root element is
 * refused. parse points the parser context's _private at a local xmlError, so the first real
 * error, not its consequences, becomes the reported message, line and open element. The context
 * and any partial tree are freed on every exit. adopt keeps the xml::Document alive through the
 * shared pointer, so the raw tree lives as long as any copy of the XmlDocument.
 */
#include "platform/xslt/xml_document.h"

#include <libxml/parser.h>

#include "platform/xml/safe_parse.h"
#include "platform/xslt/captured_messages.h"

namespace noravik::xslt {

namespace {

// Drops trailing newlines, carriage returns and spaces so a libxml2 message fits on one line; a
// null pointer gives an empty string.
std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Keeps the first error of a parse: later ones are only its consequences.
void firstError(void* userData, xmlErrorPtr e) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
  auto* first = static_cast<xmlError*>(ctxt->_private);
  // Only errors of level XML_ERR_ERROR or above count, and only while the slot still holds
  // XML_ERR_OK, so warnings never take it.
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
  // The slot lives in this frame and _private points at it until the context is freed, so both
  // exits reset and free before returning.
  xmlError first{};
  ctxt->_private = &first;
  ctxt->sax->serror = firstError;
  xmlDocPtr doc = xml::safeParse(text, ctxt, true, "documento.xml");
  if (!doc || !ctxt->wellFormed) {
    // Falls back to the context's last error when the handler stored none; with neither, the
    // message is "documento vacío" and the line is 0.
    const xmlError* e = first.code != XML_ERR_OK ? &first : xmlCtxtGetLastError(ctxt);
    error.line = e ? e->line : 0;
    error.message = trimmed(e ? e->message : "documento vacío");
    // For a mismatched closing tag, str1 and int1 give the still-open element's name and the line
    // where it opened.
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
    // Frees the strings xmlCopyError duplicated into the local slot.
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
  XmlDocument out;
  out.doc_.reset(doc, xmlFreeDoc);
  return out;
}

std::optional<XmlDocument> XmlDocument::adopt(xml::Document&& tree) {
  if (!tree.raw() || !tree.root() || tree.raw()->intSubset || tree.raw()->extSubset) return std::nullopt;
  auto holder = std::make_shared<xml::Document>(std::move(tree));
  XmlDocument out;
  // The shared pointer points at the raw tree but shares ownership with holder, so no xmlFreeDoc
  // deleter is set here.
  out.doc_ = std::shared_ptr<_xmlDoc>(holder, holder->raw());
  return out;
}

xml::Element XmlDocument::root() const {
  return xml::Element(xmlDocGetRootElement(doc_.get()));
}

}  // namespace noravik::xslt
