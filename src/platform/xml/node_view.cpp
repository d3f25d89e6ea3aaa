/*
 * Reads names, namespaces and attribute values straight out of libxml2's nodes, answering views
 * into the tree rather than copies, so each view lives only as long as the document. hasName and
 * AttributeReader compare with sameText, which walks the NUL-terminated name alongside the wanted
 * text and never measures it first. AttributeReader keeps the element's first attribute and a
 * cursor just past the last one found, so names asked in the order they stand cost one step each.
 */
#include "platform/xml/node_view.h"

#include <libxml/tree.h>

#include <cstring>

namespace noravik::xml {

namespace {

std::string_view view(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Whether the NUL-terminated `s` (none: empty) is `v`, stopping at the first byte that differs.
[[gnu::always_inline]] inline bool sameText(const xmlChar* s, std::string_view v) {
  if (!s) return v.empty();
  const auto* t = reinterpret_cast<const char*>(s);
  for (char c : v)
    if (*t++ != c) return false;
  // The loop alone accepts any s that starts with v; this check rejects a longer one, e.g. "abc"
  // against "ab" leaves *t at 'c'.
  return *t == '\0';
}

}  // namespace

bool hasName(Element e, std::string_view ns, std::string_view local) {
  xmlNodePtr n = e.raw();
  if (!n || !sameText(n->name, local)) return false;
  if (!n->ns || !n->ns->href) return ns.empty();
  // A namespace is long and, once the name matched, nearly always the same: compared in one call.
  const auto* href = reinterpret_cast<const char*>(n->ns->href);
  // A shorter href differs from ns at its NUL, so strncmp fails and the && never reads
  // href[ns.size()]; the index check then rejects a longer href that only starts with ns.
  return std::strncmp(href, ns.data(), ns.size()) == 0 && href[ns.size()] == '\0';
}

AttributeReader::AttributeReader(Element e) : first_(e ? e.raw()->properties : nullptr), next_(first_) {}

namespace {

[[noreturn, gnu::cold]] void notPlainText(std::string_view name) {
  throw XmlError("El atributo " + std::string(name) + " no tiene un valor de texto simple", "Lectura de XML",
                 {std::string(name)});
}

}  // namespace

const char* AttributeReader::text(std::string_view name) {
  // From the one after the last found to the end, then from the first up to there.
  xmlAttrPtr hit = nullptr;
  // With attributes a, b, c and b found last, next_ is c: asking for a scans c, then wraps round
  // to a; only attributes without a namespace can match.
  for (xmlAttrPtr a = next_; a && !hit; a = a->next)
    if (!a->ns && sameText(a->name, name)) hit = a;
  for (xmlAttrPtr a = first_; !hit && a != next_; a = a->next)
    if (!a->ns && sameText(a->name, name)) hit = a;
  if (!hit) return nullptr;
  next_ = hit->next;
  const xmlNode* t = hit->children;
  if (!t) return "";
  // No children means an empty value; an entity reference or several pieces instead of one text
  // node throws.
  if (t->type != XML_TEXT_NODE || t->next) notPlainText(name);
  return t->content ? reinterpret_cast<const char*>(t->content) : "";
}

std::optional<std::string_view> AttributeReader::value(std::string_view name) {
  const char* t = text(name);
  return t ? std::optional<std::string_view>(t) : std::nullopt;
}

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
