// What the older schemes left: voucher type names, the error fragment, the seals a provider wants
// gone and the cash rows' payment form.
#include "cfdi_xml/legacy.h"

#include <gtest/gtest.h>

#include "cfdi_fixture.h"
#include "platform/xml/document.h"

namespace noravik::cfdi_xml {
namespace {

TEST(CfdiLegacy, TypeNamesErrorFragmentAndSeals) {
  EXPECT_EQ(TIPOCOMPROBANTE33("N"), "Nómina");
  EXPECT_EQ(TIPOCOMPROBANTE33("P", true), "P Pago");
  EXPECT_EQ(TIPOCOMPROBANTE40("E", true), "E Egreso");
  EXPECT_EQ(TIPOCOMPROBANTE33("X"), "");

  // The description holds & and <, so parsing it back shows SATERROR escapes attribute text.
  const xml::Document error =
      xml::Document::parse(SATERROR("052", "Error al Anexar Complemento INE & <otro>."));
  EXPECT_EQ(error.root().name(), "zSAT");
  const xml::Element e = error.root().firstChild();
  EXPECT_EQ(e.name(), "Error");
  EXPECT_EQ(e.attributeOr("Codigo"), "052");
  EXPECT_EQ(e.attributeOr("Descripcion"), "Error al Anexar Complemento INE & <otro>.");

  // Empty sello, certificado and noCertificado attributes are removed, while a filled sello on
  // another element stays.
  EXPECT_EQ(ELIMINASELLOS(R"(<a sello="" b="1" certificado="" noCertificado=""/><c sello="AB"/>)"),
            R"(<a b="1"/><c sello="AB"/>)");
  EXPECT_EQ(ELIMINAOPCIONALES33("<x/>"), "<x/>");
}

TEST(CfdiLegacy, CashRowsGiveTheLargestPaymentForm) {
  testing::CfdiFolder folder;
  testing::Documento d;
  // Two rows tie at 76, and the expected "04" is the one listed first of the two.
  d.caja = {{"03: Transferencia", "40"}, {"04: Tarjeta de crédito", "76"}, {"01: Efectivo", "76"}};
  folder.write(d);
  CfdiDocumentSource s = folder.source(d);
  // The serie is padded to the stored width of 10. A folio with no cash rows falls back to "01".
  const std::string serie = "A         ", folio = "000101";
  const CajaPagoLeida leida = CAJAPAGOLEE(s, serie, folio);
  EXPECT_EQ(leida.formaPago, "04");
  EXPECT_EQ(CAJAPAGOLEE(s, serie, "000999").formaPago, "01");
}

}  // namespace
}  // namespace noravik::cfdi_xml
