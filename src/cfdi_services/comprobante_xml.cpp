/*
 * Finds a voucher's elements by local name and namespace. isVoucher requires the name Comprobante
 * and the 3 or 4 namespace. comprobante checks only the root's local name, so it also accepts
 * former schemes. stampOf searches only the Complemento children that share the root's namespace.
 */
#include "cfdi_services/comprobante_xml.h"

namespace noravik::cfdi_services {

namespace {

bool named(const xml::Element& e, std::string_view localName) {
  return e && e.localName() == localName;
}

bool inNamespace(const xml::Element& e, const char* ns) {
  return e && e.namespaceUri() == ns;
}

}  // namespace

bool isVoucher(const xml::Element& root) {
  return named(root, "Comprobante") && (inNamespace(root, kNsCfd4) || inNamespace(root, kNsCfd3));
}

xml::Element stampOf(const xml::Element& root) {
  if (!isVoucher(root)) return {};
  const std::string voucherNs = root.namespaceUri();
  for (xml::Element c = root.firstChild(); c; c = c.nextSibling()) {
    // A Complemento in another namespace, for example the 3 namespace under a 4.0 root, is not
    // searched.
    if (!named(c, "Complemento") || c.namespaceUri() != voucherNs) continue;
    for (xml::Element t = c.firstChild(); t; t = t.nextSibling())
      if (named(t, "TimbreFiscalDigital") && inNamespace(t, kNsTfd)) return t;
  }
  return {};
}

xml::Element comprobante(const xml::Document& doc) {
  const xml::Element root = doc.root();
  // The namespace is not checked here, so any root named Comprobante is accepted.
  return named(root, "Comprobante") ? root : xml::Element();
}

xml::Element childNamed(const xml::Element& parent, std::string_view localName) {
  for (xml::Element c = parent.firstChild(); c; c = c.nextSibling())
    if (named(c, localName)) return c;
  return {};
}

}  // namespace noravik::cfdi_services
