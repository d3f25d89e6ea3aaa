#include "platform/xml/document.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/core/cp1252.h"
#include "platform/core/durable_file.h"
#include "platform/xml/node_arena.h"
#include "platform/xml/node_view.h"
#include "platform/xml/safe_parse.h"

namespace noravik::xml {

namespace {

const xmlChar* X(const std::string& s) {
  return reinterpret_cast<const xmlChar*>(s.c_str());
}
std::string_view V(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

std::string S(const xmlChar* s) {
  return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

void ensureInitialised() {
  static const bool done = [] {
    xmlInitParser();
    return true;
  }();
  (void)done;
}

// XML 1.0 cannot carry most control characters, and libxml2 would write malformed UTF-8 as is.
// `kind` and `name` say what the text is for ("el atributo ", "Folio"); the message is made only
// when the text is refused, since builders set thousands of attributes. Plain ASCII, nearly every
// value a builder writes, is checked in one pass without decoding.
void checkText(std::string_view text, std::string_view kind, std::string_view name) {
  auto what = [&] { return std::string(kind) + std::string(name); };
  bool ascii = true;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x80) continue;
    if (c >= 0x80) {
      ascii = false;
    } else if (c != '\t' && c != '\n' && c != '\r') {
      throw XmlError("El texto de " + what() + " contiene un carácter de control (" + std::to_string(c) +
                         ") que XML no admite",
                     "Construcción de XML", {what()});
    }
  }
  if (!ascii && !core::isValidUtf8(text))
    throw XmlError("Texto UTF-8 mal formado en " + what(), "Construcción de XML", {what()});
}

// What each ASCII byte may be in a plain name: 1 a name's first character, 2 a later one.
constexpr std::array<unsigned char, 256> kNameChars = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool later = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
    t[static_cast<size_t>(c)] = static_cast<unsigned char>((start ? 1 : 0) | (later ? 2 : 0));
  }
  return t;
}();

// "Name" or "prefix:Name" in ASCII letters, digits, "_", "-" and "."; the names builders use.
bool plainAsciiQName(std::string_view name) {
  bool start = true;
  bool colon = false;
  for (char ch : name) {
    if (ch == ':') {
      if (start || colon) return false;
      colon = start = true;
      continue;
    }
    if (!(kNameChars[static_cast<unsigned char>(ch)] & (start ? 1 : 2))) return false;
    start = false;
  }
  return !start;
}

void checkName(std::string_view name) {
  if (plainAsciiQName(name)) return;
  std::string n(name);
  if (n.empty() || !core::isValidUtf8(n) || xmlValidateQName(X(n), 0) != 0)
    throw XmlError("Nombre de elemento o atributo XML no válido: \"" + n + "\"", "Construcción de XML", {n});
}

// A new attribute in no namespace after `last` (the element's last one, or none), made as libxml2's
// parser makes them: the name from the document's dictionary and a value of under 16 bytes kept in
// its text node itself, which libxml2 knows not to free apart. The rest comes from the document's
// block when it has one.
void appendAttribute(xmlNodePtr node, xmlAttrPtr last, std::string_view name, std::string_view value) {
  xmlDocPtr doc = node->doc;
  auto* text = static_cast<xmlNodePtr>(arena::allocateNode(doc, sizeof(xmlNode)));
  auto* attr = static_cast<xmlAttrPtr>(arena::allocateNode(doc, sizeof(xmlAttr)));
  if (text) std::memset(text, 0, sizeof(xmlNode));
  if (attr) std::memset(attr, 0, sizeof(xmlAttr));
  if (text && attr) {
    text->type = XML_TEXT_NODE;
    text->name = xmlStringText;
    text->doc = doc;
    text->parent = reinterpret_cast<xmlNodePtr>(attr);
    if (value.size() < 2 * sizeof(void*)) {
      text->content = reinterpret_cast<xmlChar*>(&text->properties);
      std::memcpy(text->content, value.data(), value.size());
      text->content[value.size()] = 0;
    } else if ((text->content = static_cast<xmlChar*>(arena::allocateText(doc, value.size() + 1)))) {
      std::memcpy(text->content, value.data(), value.size());
      text->content[value.size()] = 0;
    }
    const auto* n = reinterpret_cast<const xmlChar*>(name.data());
    attr->name = doc && doc->dict ? xmlDictLookup(doc->dict, n, static_cast<int>(name.size()))
                                  : xmlStrndup(n, static_cast<int>(name.size()));
  }
  if (!text || !attr || !text->content || !attr->name) {
    if (text && text->content && text->content != reinterpret_cast<xmlChar*>(&text->properties))
      xmlFree(text->content);
    if (attr && attr->name && !(doc && doc->dict)) xmlFree(const_cast<xmlChar*>(attr->name));
    xmlFree(text);
    xmlFree(attr);
    throw XmlError("Memoria insuficiente para el documento XML", "Construcción de XML");
  }
  attr->type = XML_ATTRIBUTE_NODE;
  attr->parent = node;
  attr->doc = doc;
  attr->children = attr->last = text;
  if (last) {
    last->next = attr;
    attr->prev = last;
  } else {
    node->properties = attr;
  }
  if (xmlIsID(doc, node, attr) == 1) xmlAddID(nullptr, doc, text->content, attr);
}

// An element made as xmlNewDocNode makes it, from the document's block when it has one.
xmlNodePtr newElement(xmlDocPtr doc, xmlNsPtr ns, const xmlChar* local) {
  if (!arena::owns(doc) || !doc->dict) return xmlNewDocNode(doc, ns, local, nullptr);
  const xmlChar* name = xmlDictLookup(doc->dict, local, -1);
  auto* node = name ? static_cast<xmlNodePtr>(arena::allocateNode(doc, sizeof(xmlNode))) : nullptr;
  if (!node) return nullptr;
  std::memset(node, 0, sizeof(xmlNode));
  node->type = XML_ELEMENT_NODE;
  node->name = name;
  node->ns = ns;
  node->doc = doc;
  return node;
}

// Compared in line, stopping at the first byte that differs: a walk asks it of every attribute.
bool sameName(const xmlChar* stored, std::string_view name) {
  const auto* s = reinterpret_cast<const char*>(stored);
  for (char c : name)
    if (*s++ != c) return false;
  return *s == '\0';
}

std::pair<std::string, std::string> splitName(std::string_view name) {
  auto colon = name.find(':');
  if (colon == std::string_view::npos) return {std::string(), std::string(name)};
  return {std::string(name.substr(0, colon)), std::string(name.substr(colon + 1))};
}

std::string qualifiedName(const xmlChar* name, const xmlNs* ns) {
  if (ns && ns->prefix) return S(ns->prefix) + ":" + S(name);
  return S(name);
}

void setAttrName(xmlAttrPtr attr, const std::string& local) {
  xmlDictPtr dict = attr->doc ? attr->doc->dict : nullptr;
  const xmlChar* old = attr->name;
  attr->name = xmlStrdup(X(local));
  if (old && (!dict || !xmlDictOwns(dict, old))) xmlFree(const_cast<xmlChar*>(old));
}

// Gives names written before their namespace was in scope their namespace now.
void resolvePrefixes(xmlNodePtr cur) {
  if (cur->type != XML_ELEMENT_NODE) return;
  if (!cur->ns) {
    auto [prefix, local] = splitName(S(cur->name));
    if (xmlNsPtr ns = xmlSearchNs(cur->doc, cur, prefix.empty() ? nullptr : X(prefix))) {
      if (!prefix.empty()) xmlNodeSetName(cur, X(local));
      xmlSetNs(cur, ns);
    }
  }
  for (xmlAttrPtr a = cur->properties; a; a = a->next) {
    if (a->ns) continue;
    auto [prefix, local] = splitName(S(a->name));
    if (prefix.empty()) continue;
    if (xmlNsPtr ns = xmlSearchNs(cur->doc, cur, X(prefix))) {
      setAttrName(a, local);
      a->ns = ns;
    }
  }
  for (xmlNodePtr child = cur->children; child; child = child->next) resolvePrefixes(child);
}

std::string attrValue(const xmlAttr* a) {
  std::string out;
  for (const xmlNode* c = a->children; c; c = c->next)
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) out += S(c->content);
  return out;
}

xmlNodePtr nextElement(xmlNodePtr n) {
  while (n && n->type != XML_ELEMENT_NODE) n = n->next;
  return n;
}

void collect(xmlNodePtr node, std::string_view localName, std::vector<Element>& out, bool firstOnly) {
  for (xmlNodePtr c = node->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (Element(c).localName() == localName) {
      out.emplace_back(c);
      if (firstOnly) return;
    }
    collect(c, localName, out, firstOnly);
    if (firstOnly && !out.empty()) return;
  }
}

// How a byte is written: as it is, escaped in texts and attribute values, escaped in attribute values
// only, or the end of the text.
enum ByteKind : unsigned char { kPlain, kEscaped, kEscapedInAttribute, kEnd };

constexpr std::array<ByteKind, 256> byteKinds() {
  std::array<ByteKind, 256> kinds{};
  kinds['\0'] = kEnd;
  kinds['<'] = kinds['>'] = kinds['&'] = kinds['\r'] = kEscaped;
  kinds['"'] = kinds['\n'] = kinds['\t'] = kEscapedInAttribute;
  return kinds;
}
constexpr std::array<ByteKind, 256> kByteKinds = byteKinds();

// Writes a document as libxml2's own writer does without indentation, byte for byte, for the
// documents builders make: elements, attributes and texts. Anything else (comments, CDATA, entity
// references, a DTD...) answers false and the document is left to libxml2. It writes into `out`
// from its start, growing it as needed and never shrinking it (a buffer kept between documents
// keeps its room), and `size()` is how much it wrote.
class PlainWriter {
 public:
  explicit PlainWriter(std::string& out) : out_(out) {}

  bool document(const xmlDoc* doc) {
    put("<?xml version=");
    if (!quoted(doc->version ? doc->version : reinterpret_cast<const xmlChar*>("1.0"))) return false;
    put(" encoding=\"UTF-8\"");
    if (doc->standalone == 0) put(" standalone=\"no\"");
    if (doc->standalone == 1) put(" standalone=\"yes\"");
    put("?>\n");
    for (const xmlNode* n = doc->children; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE || !element(n)) return false;
      put('\n');
    }
    return true;
  }

  size_t size() const { return size_; }

 private:
  // The writing itself is a few bytes at a time: kept in line, with growing out of the way.
  [[gnu::always_inline]] void room(size_t more) {
    if (size_ + more > out_.size()) grow(more);
  }
  [[gnu::noinline]] void grow(size_t more) { out_.resize(std::max(out_.size() * 2, size_ + more + 4096)); }
  [[gnu::always_inline]] void put(char c) {
    room(1);
    out_[size_++] = c;
  }
  [[gnu::always_inline]] void put(const char* text, size_t length) {
    room(length);
    std::memcpy(out_.data() + size_, text, length);
    size_ += length;
  }
  // A NUL-terminated text copied as it is read, a run at a time, without measuring it first: names
  // and values are short.
  static constexpr size_t kRun = 64;
  void put(const char* text) {
    for (;;) {
      room(kRun);
      char* to = out_.data() + size_;
      for (size_t k = 0; k < kRun; ++k) {
        if (text[k] == '\0') {
          size_ += k;
          return;
        }
        to[k] = text[k];
      }
      size_ += kRun;
      text += kRun;
    }
  }
  void put(const xmlChar* text) { put(reinterpret_cast<const char*>(text)); }

  bool quoted(const xmlChar* text) {
    const char* t = reinterpret_cast<const char*>(text);
    if (std::strchr(t, '"')) return false;
    put('"');
    put(t);
    put('"');
    return true;
  }

  void name(const xmlChar* local, const xmlNs* ns) {
    if (ns && ns->prefix) {
      put(ns->prefix);
      put(':');
    }
    put(local);
  }

  // Texts escape "<", ">", "&" and CR; attribute values also the quote, LF and tab. UTF-8 stays.
  // Plain bytes are copied as they are read, a run at a time.
  void escaped(const xmlChar* text, bool attribute) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (;;) {
      room(kRun);
      char* to = out_.data() + size_;
      size_t k = 0;
      for (; k < kRun; ++k) {
        const ByteKind kind = kByteKinds[p[k]];
        if (kind != kPlain && (kind != kEscapedInAttribute || attribute)) break;
        to[k] = static_cast<char>(p[k]);
      }
      size_ += k;
      p += k;
      if (k == kRun) continue;
      if (*p == '\0') return;
      switch (*p) {
        case '<':
          put("&lt;", 4);
          break;
        case '>':
          put("&gt;", 4);
          break;
        case '&':
          put("&amp;", 5);
          break;
        case '\r':
          put("&#13;", 5);
          break;
        case '"':
          put("&quot;", 6);
          break;
        case '\n':
          put("&#10;", 5);
          break;
        default:  // '\t'
          put("&#9;", 4);
          break;
      }
      ++p;
    }
  }

  bool element(const xmlNode* e) {
    put('<');
    name(e->name, e->ns);
    for (const xmlNs* ns = e->nsDef; ns; ns = ns->next) {
      if (ns->type != XML_LOCAL_NAMESPACE || !ns->href) continue;
      if (ns->prefix && xmlStrEqual(ns->prefix, reinterpret_cast<const xmlChar*>("xml"))) continue;
      put(" xmlns", 6);
      if (ns->prefix) {
        put(':');
        put(ns->prefix);
      }
      put('=');
      if (!quoted(ns->href)) return false;
    }
    for (const xmlAttr* a = e->properties; a; a = a->next) {
      put(' ');
      name(a->name, a->ns);
      put("=\"", 2);
      for (const xmlNode* c = a->children; c; c = c->next) {
        if (c->type != XML_TEXT_NODE || !a->doc) return false;
        if (c->content) escaped(c->content, true);
      }
      put('"');
    }
    if (!e->children) {
      put("/>", 2);
      return true;
    }
    put('>');
    for (const xmlNode* c = e->children; c; c = c->next) {
      if (c->type == XML_ELEMENT_NODE) {
        if (!element(c)) return false;
      } else if (c->type == XML_TEXT_NODE && c->name != xmlStringTextNoenc) {
        if (c->content) escaped(c->content, false);
      } else {
        return false;
      }
    }
    put("</", 2);
    name(e->name, e->ns);
    put('>');
    return true;
  }

  std::string& out_;
  size_t size_ = 0;
};

struct ParserContext {
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  ~ParserContext() {
    if (ctxt) xmlFreeParserCtxt(ctxt);
  }
};

}  // namespace

std::string Element::name() const {
  return node_ ? qualifiedName(node_->name, node_->ns) : std::string();
}

std::string Element::localName() const {
  if (!node_) return {};
  if (node_->ns) return S(node_->name);
  return splitName(S(node_->name)).second;
}

std::string Element::prefix() const {
  if (!node_) return {};
  if (node_->ns) return S(node_->ns->prefix);
  return splitName(S(node_->name)).first;
}

std::string Element::namespaceUri() const {
  return node_ && node_->ns ? S(node_->ns->href) : std::string();
}

bool Element::is(std::string_view uri, std::string_view localName) const {
  return node_ && node_->ns && node_->ns->href && V(node_->ns->href) == uri && V(node_->name) == localName;
}

Element& Element::setAttribute(std::string_view name, std::string_view value) {
  checkName(name);
  checkText(value, "el atributo ", name);
  const size_t colon = name.find(':');
  const std::string_view prefix =
      colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
  if (prefix == "xmlns") {
    declareNamespace(name.substr(colon + 1), value);
    return *this;
  }
  if (name == "xmlns") {
    declareNamespace("", value);
    return *this;
  }
  if (prefix.empty()) {
    // Builders set each attribute once: a new one is made here directly, and only an attribute
    // already there is handed to libxml2, which replaces its value in its place.
    xmlAttrPtr last = nullptr;
    bool present = false;
    for (xmlAttrPtr a = node_->properties; a; a = a->next) {
      last = a;
      if (!a->ns && sameName(a->name, name)) {
        present = true;
        break;
      }
    }
    if (!present) {
      appendAttribute(node_, last, name, value);
      return *this;
    }
  }
  // libxml2 wants NUL-terminated texts; one buffer per thread spares an allocation per attribute.
  thread_local std::string buffer;
  buffer.assign(name);
  buffer.push_back('\0');
  buffer.append(value);
  const xmlChar* n = X(buffer);
  const xmlChar* v = n + name.size() + 1;
  // Both replace an existing attribute in its place, so it keeps its first position. A name without
  // a prefix goes straight to the attribute in no namespace.
  if (!(prefix.empty() ? xmlSetNsProp(node_, nullptr, n, v) : xmlSetProp(node_, n, v)))
    throw XmlError("No se pudo asignar el atributo " + std::string(name), "Construcción de XML",
                   {std::string(name)});
  return *this;
}

std::optional<std::string> Element::attribute(std::string_view name) const {
  if (!node_) return std::nullopt;
  for (xmlAttrPtr a = node_->properties; a; a = a->next)
    if (qualifiedName(a->name, a->ns) == name) return attrValue(a);
  for (xmlAttrPtr a = node_->properties; a; a = a->next)
    if (splitName(S(a->name)).second == name) return attrValue(a);
  return std::nullopt;
}

std::string Element::unqualifiedAttribute(std::string_view name) const {
  if (!node_) return {};
  const std::string n(name);
  xmlChar* v = xmlGetNoNsProp(node_, X(n));
  if (!v) return {};
  std::string out = S(v);
  xmlFree(v);
  return out;
}

std::optional<std::string_view> Element::unqualifiedAttributeView(std::string_view name) const {
  return AttributeReader(*this).value(name);
}

bool Element::hasUnqualifiedAttribute(std::string_view name) const {
  const std::string n(name);
  return node_ && xmlHasNsProp(node_, X(n), nullptr);
}

bool Element::hasNamespaceInScope(std::string_view uri) const {
  const std::string u(uri);
  return node_ && xmlSearchNsByHref(node_->doc, node_, X(u));
}

std::string Element::attributeOr(std::string_view name, std::string_view fallback) const {
  auto v = attribute(name);
  return v ? *v : std::string(fallback);
}

std::vector<std::pair<std::string, std::string>> Element::attributes() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!node_) return out;
  for (xmlAttrPtr a = node_->properties; a; a = a->next)
    out.emplace_back(qualifiedName(a->name, a->ns), attrValue(a));
  return out;
}

void Element::declareNamespace(std::string_view prefix, std::string_view uri) {
  checkText(uri, "el espacio de nombres ", prefix);
  const std::string p(prefix), u(uri);
  for (xmlNsPtr ns = node_->nsDef; ns; ns = ns->next) {
    if (S(ns->prefix) == p) {
      xmlFree(const_cast<xmlChar*>(ns->href));
      ns->href = xmlStrdup(X(u));
      return;
    }
  }
  xmlNsPtr ns = xmlNewNs(node_, X(u), p.empty() ? nullptr : X(p));
  if (!ns) throw XmlError("No se pudo declarar el espacio de nombres " + p, "Construcción de XML", {p, u});
  if (p.empty() && !node_->ns && S(node_->name).find(':') == std::string::npos) xmlSetNs(node_, ns);
  resolvePrefixes(node_);
}

void Element::setText(std::string_view text) {
  checkText(text, "el elemento ", name());
  xmlNodeSetContent(node_, nullptr);
  xmlNodeAddContentLen(node_, reinterpret_cast<const xmlChar*>(text.data()), static_cast<int>(text.size()));
}

std::string Element::text() const {
  std::string out;
  if (!node_) return out;
  for (xmlNodePtr c = node_->children; c; c = c->next)
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) out += S(c->content);
  return out;
}

Element Element::appendChild(std::string_view name) {
  checkName(name);
  // The new element's prefix (or the default namespace) is looked up from its parent, so it is
  // made with its namespace and local name at once; an unknown prefix stays in its name, to be
  // resolved when an ancestor declares it.
  thread_local std::string buffer;
  buffer.assign(name);
  const size_t colon = buffer.find(':');
  const xmlChar* local = X(buffer);
  xmlNsPtr ns = nullptr;
  if (colon == std::string::npos) {
    ns = xmlSearchNs(node_->doc, node_, nullptr);
  } else {
    buffer[colon] = '\0';
    ns = xmlSearchNs(node_->doc, node_, X(buffer));
    if (ns)
      local += colon + 1;
    else
      buffer[colon] = ':';
  }
  // Made in the parent's document, so its name comes from the document's dictionary.
  xmlNodePtr n = newElement(node_->doc, ns, local);
  if (!n) throw XmlError("Memoria insuficiente para el documento XML", "Construcción de XML");
  if (!xmlAddChild(node_, n)) {
    xmlFreeNode(n);
    throw XmlError("No se pudo agregar el elemento al documento XML", "Construcción de XML");
  }
  return Element(n);
}

Element Element::append(NewElement&& child) {
  xmlNodePtr n = child.release();
  if (!xmlAddChild(node_, n)) {
    xmlFreeNode(n);
    throw XmlError("No se pudo agregar el elemento al documento XML", "Construcción de XML");
  }
  resolvePrefixes(n);
  return Element(n);
}

Element Element::parent() const {
  if (!node_ || !node_->parent || node_->parent->type != XML_ELEMENT_NODE) return Element();
  return Element(node_->parent);
}

Element Element::firstChild() const {
  return Element(node_ ? nextElement(node_->children) : nullptr);
}

Element Element::nextSibling() const {
  return Element(node_ ? nextElement(node_->next) : nullptr);
}

std::vector<Element> Element::children() const {
  std::vector<Element> out;
  for (Element c = firstChild(); c; c = c.nextSibling()) out.push_back(c);
  return out;
}

Element Element::findFirst(std::string_view localName) const {
  std::vector<Element> out;
  if (node_) collect(node_, localName, out, true);
  return out.empty() ? Element() : out.front();
}

std::vector<Element> Element::findAll(std::string_view localName) const {
  std::vector<Element> out;
  if (node_) collect(node_, localName, out, false);
  return out;
}

NewElement::NewElement(std::string_view name) {
  ensureInitialised();
  checkName(name);
  node_ = xmlNewNode(nullptr, X(std::string(name)));
  if (!node_) throw XmlError("Memoria insuficiente para el documento XML", "Construcción de XML");
}

NewElement::~NewElement() {
  if (node_) xmlFreeNode(node_);
}

NewElement& NewElement::operator=(NewElement&& other) noexcept {
  if (this != &other) {
    if (node_) xmlFreeNode(node_);
    node_ = std::exchange(other.node_, nullptr);
  }
  return *this;
}

Document::Document() {
  ensureInitialised();
  // Its elements and attributes are taken from one block freed with it (see node_arena.h).
  doc_ = arena::newDocument();
  if (!doc_) throw XmlError("Memoria insuficiente para el documento XML", "Construcción de XML");
  // A built voucher repeats a few dozen names thousands of times: the document keeps one copy of
  // each, as a parsed document does. xmlFreeDoc frees the dictionary.
  doc_->dict = xmlDictCreate();
  if (!doc_->dict) {
    arena::freeDocument(doc_);
    throw XmlError("Memoria insuficiente para el documento XML", "Construcción de XML");
  }
}

Document::~Document() {
  if (doc_) arena::freeDocument(doc_);
}

Document& Document::operator=(Document&& other) noexcept {
  if (this != &other) {
    if (doc_) arena::freeDocument(doc_);
    doc_ = std::exchange(other.doc_, nullptr);
  }
  return *this;
}

Document Document::parse(std::string_view text, std::string_view what) {
  ensureInitialised();
  const std::string source = what.empty() ? std::string("texto XML") : std::string(what);
  ParserContext pc;
  if (!pc.ctxt) throw XmlError("Memoria insuficiente para leer el XML", "Lectura de XML", {source});
  xmlDocPtr doc = safeParse(text, pc.ctxt);
  if (!doc || !pc.ctxt->wellFormed) {
    if (doc) xmlFreeDoc(doc);
    std::string detail = "documento vacío o incompleto";
    int line = 0;
    if (const xmlError* e = xmlCtxtGetLastError(pc.ctxt); e && e->message) {
      detail = e->message;
      while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
      line = e->line;
    }
    throw XmlError("El XML de " + source + " no es válido: " + detail +
                       (line > 0 ? " (línea " + std::to_string(line) + ")" : std::string()),
                   "Lectura de XML", {source});
  }
  return Document(doc);
}

Document Document::parseFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw XmlError("No se pudo abrir el archivo XML " + path.string(), "Lectura de XML", {path.string()});
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    throw XmlError("No se pudo leer el archivo XML " + path.string(), "Lectura de XML", {path.string()});
  return parse(bytes, path.string());
}

Element Document::root() const {
  return Element(xmlDocGetRootElement(doc_));
}

namespace {

Element placeRoot(xmlDocPtr doc, xmlNodePtr root) {
  xmlNodePtr old = xmlDocSetRootElement(doc, root);
  if (old) xmlFreeNode(old);
  resolvePrefixes(root);
  return Element(root);
}

}  // namespace

Element Document::setRoot(std::string_view name) {
  if (!arena::owns(doc_)) return setRoot(NewElement(name));
  // Made in the document's block as its other elements, its prefix resolved when it is declared.
  checkName(name);
  const std::string written(name);
  xmlNodePtr n = newElement(doc_, nullptr, X(written));
  if (!n) throw XmlError("Memoria insuficiente para el documento XML", "Construcción de XML");
  return placeRoot(doc_, n);
}

Element Document::setRoot(NewElement&& root) {
  return placeRoot(doc_, root.release());
}

Document Document::copyOf(Element element) {
  Document out;
  if (!element) return out;
  xmlNodePtr copy = xmlDocCopyNode(element.raw(), out.doc_, 1);
  if (!copy) throw XmlError("No se pudo copiar el elemento", "Construcción de XML", {element.name()});
  xmlDocSetRootElement(out.doc_, copy);
  return out;
}

std::string Document::toString(bool indent) const {
  if (!indent) {
    // A voucher's text is written many times over in a session: one buffer per thread keeps its
    // room, and the answer is one copy of it.
    thread_local std::string buffer;
    PlainWriter writer(buffer);
    if (writer.document(doc_)) return std::string(buffer.data(), writer.size());
  }
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc_, &mem, &size, "UTF-8", indent ? 1 : 0);
  if (!mem) throw XmlError("No se pudo escribir el documento XML", "Escritura de XML");
  std::string out(reinterpret_cast<const char*>(mem), static_cast<size_t>(size));
  xmlFree(mem);
  return out;
}

void Document::saveFile(const std::filesystem::path& path, bool indent) const {
  const std::string text = toString(indent);
  try {
    core::replaceFileDurably(path, text);
  } catch (const core::Error& e) {
    throw XmlError(e.description(), "Escritura de XML", {path.string()});
  }
}

}  // namespace noravik::xml
