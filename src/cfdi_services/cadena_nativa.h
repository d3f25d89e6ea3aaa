#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/xslt/stylesheet.h"
#include "platform/xslt/xml_document.h"

namespace noravik::cfdi_services {

// A cadena stylesheet of the SAT (the voucher's, with every complement it includes, or the stamp's)
// turned into a walk of the document that needs no stylesheet engine. The SAT writes these
// stylesheets with a handful of forms: templates that match one element, "Requerido" and "Opcional"
// on one of its attributes, xsl:for-each and xsl:apply-templates over child paths, xsl:if on the
// presence of a child. Those forms are read from the compiled stylesheet; a template written with
// anything else is left to the engine, and so is a document that reaches it or that reaches an
// element no template matches. The walk writes what the engine writes:
// - a required attribute always ("|" and its value, just "|" when missing), an optional one only when
//   present (even when empty), each value with its blanks trimmed and each run of them made one space;
// - the elements in the stylesheet's order, whatever their order in the document;
// - "|" before the root's and "||" after it.
class CadenaNativa {
 public:
  // Nothing when the stylesheet's root template or its patterns are not of those forms.
  static std::optional<CadenaNativa> compile(const xslt::Stylesheet& sheet);

  // Nothing when the document holds a node the walk leaves to the engine.
  std::optional<std::string> cadena(const xslt::XmlDocument& doc) const;

  // A document holding every element and attribute the walk writes: with every attribute
  // (`completo`) or with only the required ones; each element that may repeat appears twice and the
  // children come in the reverse of the stylesheet's order. Its cadena, compared with the engine's,
  // tells whether the walk reads the stylesheet as the engine does.
  std::string muestra(bool completo) const;

  // Whether elements of that name are written by the walk (false: they go to the engine).
  bool knows(std::string_view uri, std::string_view localName) const;

  struct Programa;

 private:
  explicit CadenaNativa(std::shared_ptr<const Programa> p) : p_(std::move(p)) {}
  std::shared_ptr<const Programa> p_;
};

}  // namespace noravik::cfdi_services
