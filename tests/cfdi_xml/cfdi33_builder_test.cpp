// The 3.3 builder and the 3.3 payment receipt over documents written into an installed company folder.
#include "cfdi_xml/cfdi33_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cfdi_fixture.h"
#include "foundation/settings/appdata.h"

namespace noravik::cfdi_xml {
namespace {

using testing::CfdiFolder;
using testing::childNames;
using testing::Documento;
using ::testing::ElementsAre;
using testing::Impuesto;
using testing::Linea;
using testing::names;
using testing::Pago;
using ::testing::Pair;

class Cfdi33Builder : public ::testing::Test {
 protected:
  // Each build rewrites the document rows, takes a fresh source, and points dumps at the company's
  // temp folder so tests can check that none was made.
  CfdiBuild build(const Documento& d) {
    folder.write(d);
    CfdiDocumentSource s = folder.source(d);
    // The type code is passed here behind a leading space, while the payroll test passes it bare.
    s.cComprobante = " " + d.tipo;
    s.dirTemp = folder.dir.path() / "temp";
    return MAKEXML33(s);
  }

  CfdiFolder folder;
};

TEST_F(Cfdi33Builder, InvoiceHasThe33ShapeAndNumberTexts) {
  Documento d;
  // Importe is 2.5 × 100 = 250, written with six decimals like the discount; Cantidad keeps its
  // own text.
  d.lineas = {Linea{.cantidad = "2.5", .precio = "100", .descuento = "10"}};
  const CfdiBuild b = build(d);
  ASSERT_TRUE(b) << b.cErrorXML;
  const xml::Element r = b.xml->root();
  EXPECT_EQ(r.namespaceUri(), "http://www.sat.gob.mx/cfd/3");
  // Descuento follows Total in the root's attribute order, and no Exportacion is written in 3.3.
  EXPECT_THAT(names(r),
              ElementsAre("xsi:schemaLocation", "Version", "TipoDeComprobante", "Fecha", "FormaPago",
                          "SubTotal", "Total", "Descuento", "Sello", "Certificado", "NoCertificado",
                          "LugarExpedicion", "Serie", "Folio", "MetodoPago", "Moneda", "TipoCambio"));
  EXPECT_EQ(r.attributeOr("Version"), "3.3");
  // In 3.3 the receiver's attributes come out as UsoCFDI, Nombre, Rfc, the reverse of the 4.0
  // order.
  EXPECT_THAT(r.findFirst("Receptor").attributes(),
              ElementsAre(Pair("UsoCFDI", "G03"), Pair("Nombre", "UNIVERSIDAD ROBOTICA ESPAÑOLA"),
                          Pair("Rfc", "URE180429TM6")));
  const xml::Element c = r.findFirst("Concepto");
  EXPECT_THAT(c.attributes(),
              ::testing::IsSupersetOf({Pair("Cantidad", "2.5"), Pair("ValorUnitario", "100.000000"),
                                       Pair("Descuento", "10.000000"), Pair("Importe", "250.000000")}));
  // ObjetoImp is a 4.0 attribute; a 3.3 concept must not carry it.
  EXPECT_FALSE(c.attribute("ObjetoImp").has_value());
  // The totals' transfers carry no base in 3.3.
  EXPECT_THAT(names(r.findAll("Impuestos").back().findFirst("Traslado")),
              ElementsAre("Impuesto", "TipoFactor", "TasaOCuota", "Importe"));
}

TEST_F(Cfdi33Builder, ExemptTaxesStayOutOfTheTotals) {
  Documento d;
  // A line whose only tax is exempt: the concept keeps its Traslado, but the root gets no
  // Impuestos child since there is nothing to total.
  d.lineas = {Linea{.impuestos = {Impuesto{.factor = 'E', .tasa = "0"}}}};
  const CfdiBuild b = build(d);
  ASSERT_TRUE(b) << b.cErrorXML;
  EXPECT_THAT(childNames(b.xml->root()), ElementsAre("Emisor", "Receptor", "Conceptos"));
  EXPECT_EQ(b.xml->root().findFirst("Concepto").findFirst("Traslado").attributeOr("TipoFactor"), "Exento");
}

TEST_F(Cfdi33Builder, LinesWithoutTaxRowsTakeTheRatesOfTheirOwnFields) {
  // An older store's invoice: the rates live on the lines, no tax rows were written.
  const Documento older{
      .lineas = {Linea{.precio = "1000", .impuestos = {}, .isrRet = "0.10", .ivaRet = "0.106667"},
                 Linea{.precio = "100", .descuento = "10", .impuestos = {}, .exento = true}},
      .subtotal = "1100.00",
      .total = "1043.33"};  // 1100 - 10 + 160 - 100 - 106.67
  // The same invoice with its rows, built by a store that keeps one tax set a line.
  Documento oneSet = older;
  oneSet.folio = "000102";
  // The rows version gives the first line one default tax row (the 16 % transfer); its retentions
  // still come from the line's fields.
  oneSet.lineas[0].impuestos = {Impuesto{}};
  // Each document is built under its own setting, older with "Si" and oneSet with "No"; both must
  // yield the same taxes and totals.
  for (const auto& [doc, multi] : {std::pair{older, "Si"}, std::pair{oneSet, "No"}}) {
    SCOPED_TRACE(doc.folio);
    foundation::ZSETAPPDATA("DEFAULT_MultiImpuestos", multi);
    const CfdiBuild b = build(doc);
    ASSERT_TRUE(b) << b.cErrorXML;
    const std::vector<xml::Element> conceptos = b.xml->root().findAll("Concepto");
    ASSERT_EQ(conceptos.size(), 2u);
    std::vector<std::string> taxes;
    for (const xml::Element& t : conceptos[0].findAll("Impuestos")[0].children())
      for (const xml::Element& e : t.children())
        taxes.push_back(e.localName() + " " + e.attributeOr("Impuesto") + " " + e.attributeOr("Base") + " " +
                        e.attributeOr("TasaOCuota") + " " + e.attributeOr("Importe"));
    // The second retention is 1000 × 0.106667 = 106.667 on the line; the totals round it to
    // 106.67, and 100 + 106.67 gives the 206.67 below.
    EXPECT_THAT(taxes, ElementsAre("Traslado 002 1000 0.160000 160", "Retencion 001 1000 0.100000 100",
                                   "Retencion 002 1000 0.106667 106.667"));
    EXPECT_EQ(conceptos[1].findFirst("Traslado").attributeOr("Base"), "90");
    EXPECT_EQ(conceptos[1].findFirst("Traslado").attributeOr("TipoFactor"), "Exento");
    const xml::Element totals = b.xml->root().findAll("Impuestos").back();
    EXPECT_EQ(totals.attributeOr("TotalImpuestosTrasladados"), "160.00");
    EXPECT_EQ(totals.attributeOr("TotalImpuestosRetenidos"), "206.67");
    EXPECT_EQ(b.xml->root().attributeOr("Total"), "1043.33");
  }
}

// 100.01 against a computed 100.00 stops both types with error 3 before a dump is written.
TEST_F(Cfdi33Builder, SubtotalsAreCheckedOnInvoicesAndCreditNotesWithoutADump) {
  for (const char* tipo : {"I", "E"}) {
    SCOPED_TRACE(tipo);
    Documento d{.tipo = tipo, .subtotal = "100.01"};
    const CfdiBuild b = build(d);
    EXPECT_FALSE(b);
    EXPECT_EQ(b.nErrorXML, 3);
    EXPECT_THAT(b.cErrorXML, ::testing::StartsWith("Existen Diferencia con los Subtotales."));
    EXPECT_TRUE(b.dumpFile.empty());
  }
  // The temp folder is never created when no dump is written.
  EXPECT_FALSE(std::filesystem::exists(folder.dir.path() / "temp"));
}

// Types without a builder give a failed result with error 0, from a source that holds nothing
// else.
TEST_F(Cfdi33Builder, PayrollAndUnknownTypesBuildNothing) {
  for (const char* tipo : {"N", "X"}) {
    CfdiDocumentSource s;
    s.cComprobante = tipo;
    const CfdiBuild b = MAKEXML33(s);
    EXPECT_FALSE(b);
    EXPECT_EQ(b.nErrorXML, 0);
  }
}

TEST_F(Cfdi33Builder, PaymentReceiptCarriesPagos10) {
  Pago dolares{.moneda = "USD", .tipoCambio = "20", .monto = "10"};
  // The first document takes the default currency and is paid in dollars, so it gets the payment's
  // rate; the second is in dollars and PUE, so it gets neither rate nor instalment.
  dolares.documentos = {Pago::Documento{.saldoAnt = "200", .pagado = "200"},
                        Pago::Documento{.uuid = "2E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C",
                                        .moneda = "USD",
                                        .metodo = "PUE",
                                        .saldoAnt = "0",
                                        .pagado = "5"}};
  const CfdiBuild b = build(Documento{.tipo = "P", .pagos = {Pago{}, dolares}});
  ASSERT_TRUE(b) << b.cErrorXML;
  const xml::Element r = b.xml->root();
  // A receipt carries zero amounts, the XXX currency and no MetodoPago on its root.
  EXPECT_THAT(r.attributes(), ::testing::IsSupersetOf({Pair("TipoDeComprobante", "P"), Pair("SubTotal", "0"),
                                                       Pair("Total", "0"), Pair("Moneda", "XXX")}));
  EXPECT_FALSE(r.attribute("MetodoPago").has_value());
  EXPECT_EQ(r.findFirst("Receptor").attributeOr("UsoCFDI"), "P01");
  EXPECT_FALSE(r.findFirst("Concepto").attribute("ObjetoImp").has_value());
  const xml::Element pagos = r.findFirst("Complemento").firstChild();
  EXPECT_EQ(pagos.name(), "pago10:Pagos");
  EXPECT_EQ(pagos.attributeOr("Version"), "1.0");
  ASSERT_THAT(childNames(pagos), ElementsAre("Pago", "Pago"));

  const xml::Element pesos = pagos.firstChild();
  EXPECT_FALSE(pesos.attribute("TipoCambioP").has_value());
  // The default payment document fills these values; amounts come out with two decimals, and a
  // payment in pesos carries no TipoCambioP.
  EXPECT_THAT(pesos.firstChild().attributes(),
              ElementsAre(Pair("IdDocumento", "8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C"), Pair("Serie", "A"),
                          Pair("Folio", "1024"), Pair("MonedaDR", "MXN"), Pair("MetodoDePagoDR", "PPD"),
                          Pair("NumParcialidad", "1"), Pair("ImpSaldoAnt", "116.00"),
                          Pair("ImpPagado", "116.00"), Pair("ImpSaldoInsoluto", "0.00")));

  const xml::Element usd = pesos.nextSibling();
  EXPECT_EQ(usd.attributeOr("TipoCambioP"), "20");
  // The amount "10" comes out with two decimals.
  EXPECT_EQ(usd.attributeOr("Monto"), "10.00");
  // A peso invoice paid in dollars: 20 pesos per dollar; a dollar invoice: no rate, no instalment.
  const xml::Element mxnDoc = usd.firstChild();
  EXPECT_EQ(mxnDoc.attributeOr("TipoCambioDR"), "20");
  const xml::Element usdDoc = mxnDoc.nextSibling();
  EXPECT_FALSE(usdDoc.attribute("TipoCambioDR").has_value());
  EXPECT_FALSE(usdDoc.attribute("NumParcialidad").has_value());
  EXPECT_EQ(usdDoc.attributeOr("MetodoDePagoDR"), "PUE");
}

TEST_F(Cfdi33Builder, CartaPorte20OnATransfer) {
  Documento d{.tipo = "T"};
  folder.write(d);
  // The second argument writes a hazardous good; under 3.3 this yields version 2.0 with no IdCCP
  // or vehicle weight, yet the environmental insurance is still filled.
  folder.writeCartaPorte(d, true);
  CfdiDocumentSource s = folder.source(d);
  const CfdiBuild b = MAKEXML33(s);
  ASSERT_TRUE(b) << b.cErrorXML;
  const xml::Element cp = b.xml->root().findFirst("Complemento").firstChild();
  EXPECT_EQ(cp.name(), "cartaporte20:CartaPorte");
  EXPECT_EQ(cp.attributeOr("Version"), "2.0");
  EXPECT_FALSE(cp.attribute("IdCCP").has_value());
  EXPECT_FALSE(cp.findFirst("IdentificacionVehicular").attribute("PesoBrutoVehicular").has_value());
  EXPECT_FALSE(cp.findFirst("Seguros").attributeOr("AseguraMedAmbiente").empty());
}

}  // namespace
}  // namespace noravik::cfdi_xml
