/*
 * Builds what the CFDI viewer shows: a tree of the parsed voucher, the XML cleaned for display,
 * and a file's tab caption. arbolComprobante walks the root recursively through agregar; the other
 * two functions stand alone.
 */
#include "cfdi_services/visor_cfdi.h"

#include "platform/core/letter_case.h"

namespace noravik::cfdi_services {

namespace {

// Lists the attributes first as leaves, then builds each child element in place in a new slot
// through recursion.
void agregar(const xml::Element& e, NodoVisor& nodo) {
  nodo.texto = e.name();
  const auto atributos = e.attributes();
  nodo.hijos.reserve(atributos.size());
  for (const auto& [nombre, valor] : atributos) nodo.hijos.push_back({nombre + " = " + valor, {}});
  for (xml::Element c = e.firstChild(); c; c = c.nextSibling()) agregar(c, nodo.hijos.emplace_back());
}

}  // namespace

NodoVisor arbolComprobante(const xml::Document& doc) {
  NodoVisor raiz;
  xml::Element e = doc.root();
  if (e && e.localName() == "Comprobante") agregar(e, raiz);
  return raiz;
}

std::string textoXmlVisor(std::string_view bytes) {
  static constexpr std::string_view kCr = "&amp;#xd;";
  std::string out;
  out.reserve(bytes.size());
  // Each full escaped sequence is skipped and every other byte is copied, so "a&amp;#xd;b" becomes
  // "ab".
  for (size_t i = 0; i < bytes.size();) {
    if (bytes.compare(i, kCr.size(), kCr) == 0) {
      i += kCr.size();
      continue;
    }
    out += bytes[i++];
  }
  return out;
}

std::string pestanaVisor(const std::filesystem::path& file) {
  return core::asciiUpper(file.extension().string()) == ".PDF" ? "PDF" : "XML";
}

}  // namespace noravik::cfdi_services
