#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/error.h"

// libxml2's own types, so that users of this header need not include libxml2.
struct _xmlNode;
struct _xmlDoc;

namespace noravik::xml {

// A document that cannot be read or built: malformed XML, a missing file, a bad name or text.
class XmlError : public core::Error {
 public:
  using Error::Error;
};

class NewElement;

// A handle to an element of a document (or of a NewElement not yet attached). It does not own the
// node: it stays valid while the document (or the NewElement) that holds the node lives.
//
// Names are written with their prefix ("cfdi:Concepto"). A prefix resolves to the namespace declared
// for it on the element or an ancestor ("xmlns:cfdi" set as an attribute, or declareNamespace); a
// prefix declared later (on an ancestor the element is appended to) is resolved then. Attributes keep
// the order in which they are first set; namespace declarations are written before them.
class Element {
 public:
  Element() = default;
  explicit Element(_xmlNode* node) : node_(node) {}

  explicit operator bool() const { return node_ != nullptr; }
  _xmlNode* raw() const { return node_; }

  // "cfdi:Concepto" as written; localName "Concepto"; prefix "cfdi" (empty when none).
  std::string name() const;
  std::string localName() const;
  std::string prefix() const;
  // The namespace the element's prefix resolves to, or an empty text.
  std::string namespaceUri() const;
  // Whether the element is `localName` in namespace `uri` (compared in place, without copies).
  bool is(std::string_view uri, std::string_view localName) const;

  // Adds the attribute at the end, or replaces the value of an existing one in its place. "xmlns" and
  // "xmlns:p" declare namespaces. Throws XmlError on a malformed name or text.
  Element& setAttribute(std::string_view name, std::string_view value);
  // The attribute's value by its written name ("xsi:schemaLocation") or, failing that, by local name.
  std::optional<std::string> attribute(std::string_view name) const;
  std::string attributeOr(std::string_view name, std::string_view fallback = {}) const;
  // The value of the attribute of that name in no namespace ("UUID", never "x:UUID"), or an empty text.
  std::string unqualifiedAttribute(std::string_view name) const;
  bool hasUnqualifiedAttribute(std::string_view name) const;
  // The same value as it stands in the tree, without a copy (valid while the document lives); none
  // when the attribute is missing. Throws XmlError when the value is not held as one text.
  std::optional<std::string_view> unqualifiedAttributeView(std::string_view name) const;
  // Attributes in document order, by written name (namespace declarations not included).
  std::vector<std::pair<std::string, std::string>> attributes() const;
  void declareNamespace(std::string_view prefix, std::string_view uri);
  // Whether a namespace with that URI is declared on the element or an ancestor.
  bool hasNamespaceInScope(std::string_view uri) const;

  // Replaces the element's content by a text.
  void setText(std::string_view text);
  // The text directly inside the element (text and CDATA children, without entity expansion).
  std::string text() const;

  // Appends a new child element and returns it.
  Element appendChild(std::string_view name);
  // Attaches an element built apart (NEWNODE) as the last child and returns it.
  Element append(NewElement&& child);

  Element parent() const;
  Element firstChild() const;   // first child element
  Element nextSibling() const;  // next sibling element
  std::vector<Element> children() const;
  // The first descendant element (document order, this element excluded) with that local name.
  Element findFirst(std::string_view localName) const;
  // Every descendant element with that local name, in document order.
  std::vector<Element> findAll(std::string_view localName) const;

  friend bool operator==(const Element& a, const Element& b) { return a.node_ == b.node_; }

 private:
  _xmlNode* node_ = nullptr;
};

// An element created on its own, owned until it is appended to a parent; freed if never appended.
class NewElement {
 public:
  explicit NewElement(std::string_view name);
  ~NewElement();
  NewElement(NewElement&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  NewElement& operator=(NewElement&& other) noexcept;
  NewElement(const NewElement&) = delete;
  NewElement& operator=(const NewElement&) = delete;

  Element element() const { return Element(node_); }
  // Gives up ownership (used when appending).
  _xmlNode* release() { return std::exchange(node_, nullptr); }

 private:
  _xmlNode* node_ = nullptr;
};

// An XML document (UTF-8). Parsing never loads a DTD, never expands entities and never uses the
// network.
class Document {
 public:
  Document();
  ~Document();
  Document(Document&& other) noexcept : doc_(std::exchange(other.doc_, nullptr)) {}
  Document& operator=(Document&& other) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Throws XmlError with the parser's message and line. `what` names the source in messages.
  static Document parse(std::string_view text, std::string_view what = {});
  static Document parseFile(const std::filesystem::path& path);
  // A document whose root is a deep copy of `element` (its namespaces in scope come with it).
  static Document copyOf(Element element);

  Element root() const;
  Element setRoot(std::string_view name);
  Element setRoot(NewElement&& root);

  // The document as UTF-8 text with its declaration; `indent` lays it out one element a line.
  std::string toString(bool indent = false) const;
  // Writes toString() to a temporary file beside `path` and renames it over `path`.
  void saveFile(const std::filesystem::path& path, bool indent = false) const;

  _xmlDoc* raw() const { return doc_; }

 private:
  explicit Document(_xmlDoc* doc) : doc_(doc) {}
  _xmlDoc* doc_ = nullptr;
};

}  // namespace noravik::xml
