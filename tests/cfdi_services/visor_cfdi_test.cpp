// What the CFDI viewer shows of a voucher: its tree in document order, the text without escaped
// carriage returns, and a tab per file.
#include "cfdi_services/visor_cfdi.h"

#include <gtest/gtest.h>

namespace noravik::cfdi_services {
namespace {

std::string plano(const NodoVisor& n, int nivel = 0) {
  std::string out = std::string(size_t(nivel) * 2, ' ') + n.texto + "\n";
  for (const auto& h : n.hijos) out += plano(h, nivel + 1);
  return out;
}

TEST(VisorCfdi, TheVoucherTreeHasAnItemPerElementWithItsAttributesFirstInDocumentOrder) {
  const xml::Document doc = xml::Document::parse(
      R"(<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/4" Version="4.0" Serie="A" Folio="1">)"
      R"(<cfdi:Emisor Rfc="EKU9003173C9" Nombre="ESCUELA &amp; KEMPER"/>)"
      R"(<cfdi:Conceptos><cfdi:Concepto Cantidad="1"/><cfdi:Concepto Cantidad="2"/></cfdi:Conceptos>)"
      R"(</cfdi:Comprobante>)");
  EXPECT_EQ(plano(arbolComprobante(doc)),
            "cfdi:Comprobante\n"
            "  Version = 4.0\n"
            "  Serie = A\n"
            "  Folio = 1\n"
            "  cfdi:Emisor\n"
            "    Rfc = EKU9003173C9\n"
            "    Nombre = ESCUELA & KEMPER\n"
            "  cfdi:Conceptos\n"
            "    cfdi:Concepto\n"
            "      Cantidad = 1\n"
            "    cfdi:Concepto\n"
            "      Cantidad = 2\n");
  EXPECT_EQ(arbolComprobante(xml::Document::parse("<Acuse Fecha=\"x\"/>")).texto, "");
}

TEST(VisorCfdi, TextAndTabs) {
  EXPECT_EQ(textoXmlVisor("<a b=\"x&amp;#xd;y\">1&amp;#xd;&amp;#xd;2 &amp; 3</a>"),
            "<a b=\"xy\">12 &amp; 3</a>");
  EXPECT_EQ(pestanaVisor("/datos/XML/2021/06/05/A_1.pdf"), "PDF");
  EXPECT_EQ(pestanaVisor("/datos/XML/A_1.PDF"), "PDF");
  EXPECT_EQ(pestanaVisor("/datos/PDF/A_1.xml"), "XML");  // a folder's name does not make it a PDF
  EXPECT_EQ(pestanaVisor("/datos/XML/A_1.xml"), "XML");
}

}  // namespace
}  // namespace noravik::cfdi_services
