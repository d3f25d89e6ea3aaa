#include "platform/xml/node_view.h"

#include <libxml/tree.h>

namespace noravik::xml {

namespace {

std::string_view view(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

}  // namespace

std::string_view namespaceOf(Element e) {
  xmlNodePtr n = e.raw();
  return n && n->ns ? view(n->ns->href) : std::string_view();
}

std::string_view nameOf(Element e) {
  return e ? view(e.raw()->name) : std::string_view();
}

std::optional<std::string> namespaceOfPrefix(Element e, std::string_view prefix) {
  if (!e) return std::nullopt;
  const std::string p(prefix);
  xmlNsPtr ns =
      xmlSearchNs(e.raw()->doc, e.raw(), p.empty() ? nullptr : reinterpret_cast<const xmlChar*>(p.c_str()));
  if (!ns || !ns->href) return std::nullopt;
  return std::string(view(ns->href));
}

bool hasOwnText(Element e) {
  for (xmlNodePtr c = e ? e.raw()->children : nullptr; c; c = c->next) {
    if (c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE) continue;
    for (char ch : view(c->content))
      if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') return true;
  }
  return false;
}

}  // namespace noravik::xml
