// The 4.0 builder over documents written into an installed company folder.
#include "cfdi_xml/cfdi40_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "cfdi_fixture.h"
#include "cfdi_xml/cfdi33_builder.h"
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

class Cfdi40Builder : public ::testing::Test {
 protected:
  // Each build rewrites the document rows and takes a fresh source; a catalog check set by a test
  // replaces the source's own only when one was assigned.
  CfdiBuild build(const Documento& d) {
    folder.write(d);
    CfdiDocumentSource s = folder.source(d);
    if (checker) s.catalogos = checker;
    return MAKEXML40(s);
  }
  xml::Element root(const CfdiBuild& b) { return b.xml->root(); }
  // A walk-in customer's invoice (its name in the walk-in rows) issued at a branch with its own data.
  Documento walkInAtABranch() {
    // The walk-in row is keyed by warehouse, type, serie and folio and holds the buyer's name; the
    // branch row gives postal code 45079, and SUCURSAL_Datos makes the build use the branch's
    // data.
    folder.append(
        "Mostrado",
        {{"ALMACEN", ""}, {"TIPO", "F"}, {"SERIE", "A"}, {"FOLIO", "000101"}, {"NOMBRE", "JUAN PÉREZ"}});
    folder.append("Almacens", {{"CLAVE", "001"}, {"NOMBRE", "SUCURSAL"}, {"CODPOSTAL", "45079"}});
    foundation::ZSETAPPDATA("SUCURSAL_Datos", true);
    Documento d;
    // Customer "00000" with no use of CFDI makes this the walk-in case; the receiver's RFC, regime
    // and use are then the ones the test below expects.
    d.cliente = "00000";
    d.usoCfdi = "";
    return d;
  }

  CfdiFolder folder;
  CatalogCheck checker;
};

TEST_F(Cfdi40Builder, CashInvoiceWritesKeysNumberTextsAndAttributeOrder) {
  Documento d;
  // Subtotal 2.5 × 100 = 250, IVA at 16 % = 40, total 290, all checked below.
  d.lineas = {Linea{.cantidad = "2.5", .precio = "100"}};
  d.condiPago = "Contado";
  const CfdiBuild b = build(d);
  ASSERT_TRUE(b) << b.cErrorXML;
  const xml::Element r = root(b);
  // CondicionesDePago follows Total only because the document has payment terms, and Exportacion
  // comes last.
  EXPECT_THAT(names(r), ElementsAre("xsi:schemaLocation", "Version", "TipoDeComprobante", "Fecha",
                                    "FormaPago", "SubTotal", "Total", "CondicionesDePago", "Sello",
                                    "Certificado", "NoCertificado", "LugarExpedicion", "Serie", "Folio",
                                    "MetodoPago", "Moneda", "TipoCambio", "Exportacion"));
  EXPECT_THAT(r.attributes(),
              ::testing::IsSupersetOf(
                  {Pair("Fecha", "2021-06-05T10:30:00"), Pair("FormaPago", "01"), Pair("SubTotal", "250.00"),
                   Pair("Total", "290.00"), Pair("MetodoPago", "PUE"), Pair("Moneda", "MXN"),
                   Pair("TipoCambio", "1"), Pair("LugarExpedicion", "42501"), Pair("Folio", "000101"),
                   Pair("Exportacion", "01"), Pair("Sello", "")}));
  EXPECT_THAT(childNames(r), ElementsAre("Emisor", "Receptor", "Conceptos", "Impuestos"));
  EXPECT_THAT(r.findFirst("Emisor").attributes(),
              ElementsAre(Pair("RegimenFiscal", "601"), Pair("Nombre", "ESCUELA KEMPER URGATE"),
                          Pair("Rfc", "EKU9003173C9")));
  EXPECT_THAT(r.findFirst("Receptor").attributes(),
              ElementsAre(Pair("Rfc", "URE180429TM6"), Pair("Nombre", "UNIVERSIDAD ROBOTICA ESPAÑOLA"),
                          Pair("DomicilioFiscalReceptor", "86991"), Pair("RegimenFiscalReceptor", "601"),
                          Pair("UsoCFDI", "G03")));
  const xml::Element c = r.findFirst("Concepto");
  EXPECT_EQ(c.attributeOr("Cantidad"), "2.5");
  // ValorUnitario keeps the text "100" while Importe is written with six decimals.
  EXPECT_EQ(c.attributeOr("ValorUnitario"), "100");
  EXPECT_EQ(c.attributeOr("Importe"), "250.000000");
  EXPECT_EQ(c.attributeOr("ObjetoImp"), "02");
  const xml::Element t = c.findFirst("Traslado");
  // The line's transfer writes Base and Importe as bare numbers, "250" and "40"; the totals'
  // transfer further down writes them with two decimals and puts Base first.
  EXPECT_THAT(t.attributes(),
              ElementsAre(Pair("Impuesto", "002"), Pair("TipoFactor", "Tasa"), Pair("Base", "250"),
                          Pair("TasaOCuota", "0.160000"), Pair("Importe", "40")));
  const xml::Element doc = r.children().back();
  EXPECT_EQ(doc.attributeOr("TotalImpuestosTrasladados"), "40.00");
  EXPECT_THAT(doc.findFirst("Traslado").attributes(),
              ElementsAre(Pair("Base", "250.00"), Pair("Impuesto", "002"), Pair("TipoFactor", "Tasa"),
                          Pair("TasaOCuota", "0.160000"), Pair("Importe", "40.00")));
}

TEST_F(Cfdi40Builder, CurrencyAndRate) {
  struct Case {
    const char* moneda;
    const char* rate;
    const char* written;
    const char* tipoCambio;  // nullptr: no attribute
  };
  // Cases: XXX takes no rate; USD with rate 0 writes "1"; a described currency is cut to its key
  // before the colon and keeps its rate; MXN writes "1" whatever rate is stored; an empty currency
  // becomes MXN.
  const Case cases[] = {{"XXX", "0", "XXX", nullptr},
                        {"USD", "0", "USD", "1"},
                        {"USD: Dolar americano", "19.8765", "USD", "19.8765"},
                        {"MXN", "20", "MXN", "1"},
                        {"", "0", "MXN", "1"}};
  // Each case gets a fresh folio so its rows never collide with an earlier case's.
  int folio = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moneda);
    Documento d;
    d.folio = std::to_string(++folio);
    d.moneda = c.moneda;
    d.tipoCambio = c.rate;
    const CfdiBuild b = build(d);
    ASSERT_TRUE(b) << b.cErrorXML;
    EXPECT_EQ(root(b).attributeOr("Moneda"), c.written);
    EXPECT_EQ(root(b).attribute("TipoCambio"),
              c.tipoCambio ? std::optional<std::string>(c.tipoCambio) : std::nullopt);
  }
}

TEST_F(Cfdi40Builder, ExemptOnlyAndRetentions) {
  Documento exento;
  exento.lineas = {Linea{.impuestos = {Impuesto{.factor = 'E', .tasa = "0"}}}};
  const CfdiBuild e = build(exento);
  ASSERT_TRUE(e) << e.cErrorXML;
  // An exempt transfer lists only Impuesto, TipoFactor and Base: no rate and no amount.
  EXPECT_THAT(names(root(e).findFirst("Concepto").findFirst("Traslado")),
              ElementsAre("Impuesto", "TipoFactor", "Base"));
  // With nothing taxable transferred, the totals carry no TotalImpuestosTrasladados, and Total
  // equals the subtotal, 100.00.
  EXPECT_FALSE(root(e).children().back().attribute("TotalImpuestosTrasladados"));
  EXPECT_EQ(root(e).attributeOr("Total"), "100.00");

  // Fees: IVA 16 %, two thirds of it withheld (0.106667) and 10 % ISR withheld.
  Documento honorarios;
  honorarios.folio = "000102";
  honorarios.lineas = {
      Linea{.precio = "1000",
            .impuestos = {Impuesto{}, Impuesto{.traslRet = 'R', .clave = "001", .tasa = "0.100000"},
                          Impuesto{.traslRet = 'R', .tasa = "0.106667"}}}};
  // 1000 + 160 − 100 − 106.67 = 953.33; withholdings 100 + 106.67 = 206.67, listed before the
  // transfers.
  const CfdiBuild h = build(honorarios);
  ASSERT_TRUE(h) << h.cErrorXML;
  const xml::Element imp = root(h).children().back();
  EXPECT_EQ(imp.attributeOr("TotalImpuestosRetenidos"), "206.67");
  EXPECT_EQ(imp.attributeOr("TotalImpuestosTrasladados"), "160.00");
  EXPECT_THAT(childNames(imp), ElementsAre("Retenciones", "Traslados"));
  EXPECT_EQ(root(h).attributeOr("Total"), "953.33");
  EXPECT_EQ(root(h).findFirst("Concepto").findAll("Retencion").back().attributeOr("TasaOCuota"), "0.106667");
}

TEST_F(Cfdi40Builder, RefusedBuildsGiveTheirErrorAndLeaveADump) {
  struct Case {
    const char* what;
    Documento doc;
    int error;
    const char* text;
  };
  Documento oneCentOff;
  oneCentOff.subtotal = "100.01";
  Documento totalOff;
  totalOff.folio = "000103";
  totalOff.total = "115.99";
  Documento withheldZeroBase;
  withheldZeroBase.folio = "000104";
  // A withholding on a zero base is refused with error 100.
  withheldZeroBase.lineas = {
      Linea{.precio = "0", .impuestos = {Impuesto{.traslRet = 'R', .tasa = "0.100000"}}}};
  Documento tooWide;
  tooWide.folio = "000105";
  // Values too wide for the voucher's number fields are refused; subtotal and total are set to 1
  // so that width, not the totals check, is what fails.
  tooWide.lineas = {Linea{.cantidad = "999999999.9999", .precio = "999999999.999999", .impuestos = {}}};
  tooWide.subtotal = tooWide.total = "1";
  Documento badSerie;
  // The serie carries path characters; it fails on the subtotal (1 against the lines), and its
  // dump name, checked at the end, keeps them out of the path.
  badSerie.serie = "../X";
  badSerie.subtotal = "1";
  Documento untaxed;
  untaxed.folio = "000106";
  untaxed.lineas = {Linea{}, Linea{.impuestos = {}}};
  const Case cases[] = {
      {"subtotal", oneCentOff, 3, "Existen Diferencia con los Subtotales.\r\nXML: 100.00 | Datos: 100.01"},
      {"total", totalOff, 2, "Existen Diferencia con los Totales.\r\nXML: 116.00 | Datos: 115.99"},
      {"zero base", withheldZeroBase, 100, nullptr},
      {"too wide", tooWide, 100, nullptr},
      {"serie", badSerie, 3, nullptr},
      {"object of tax without taxes", untaxed, 100,
       "La partida 2 (01010101) es objeto de impuesto (02) y no tiene impuestos; revise los impuestos del "
       "documento."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CfdiBuild b = build(c.doc);
    EXPECT_FALSE(b);
    EXPECT_EQ(b.nErrorXML, c.error) << b.cErrorXML;
    if (c.text) {
      EXPECT_EQ(b.cErrorXML, c.text);
    }
    // Every refused build leaves a dump of its XML inside the company's temp folder.
    ASSERT_FALSE(b.dumpFile.empty());
    EXPECT_TRUE(std::filesystem::exists(b.dumpFile));
    EXPECT_EQ(b.dumpFile.parent_path(), folder.dir.path() / "temp");
  }
  // Dump names are built from serie and folio; for the "../X" serie the dots and slash become
  // underscores, so the file stays in temp.
  EXPECT_TRUE(std::filesystem::exists(folder.dir.path() / "temp" / "000A000000000000101.XML"));
  EXPECT_TRUE(std::filesystem::exists(folder.dir.path() / "temp" / "000___X000000000101.XML"));
}

TEST_F(Cfdi40Builder, CatalogKeysAreCheckedAndAnUnknownOneStops) {
  std::vector<std::string> asked;
  // The check records every query and refuses only UsoCFDI "ZZZ", so the first build shows which
  // catalogs each key is checked against.
  checker = [&](std::string_view catalog, std::string_view key) {
    asked.push_back(std::string(catalog) + "=" + std::string(key));
    return !(catalog == "c_UsoCFDI" && key == "ZZZ");
  };
  Documento d;
  const CfdiBuild ok = build(d);
  ASSERT_TRUE(ok) << ok.cErrorXML;
  EXPECT_THAT(asked,
              ::testing::IsSupersetOf({"c_FormaPago=01", "c_UsoCFDI=G03", "c_MetodoPago=PUE",
                                       "c_RegimenFiscal=601", "c_Moneda=MXN", "c_ClaveProdServ=01010101",
                                       "c_ClaveUnidad=H87", "c_Impuesto=002", "c_CodigoPostal=42501"}));
  Documento bad;
  bad.folio = "000102";
  // The key is taken before the hyphen, so "ZZZ" is what gets checked and named in the error.
  bad.usoCfdi = "ZZZ-Desconocido";
  const CfdiBuild b = build(bad);
  EXPECT_EQ(b.nErrorXML, 100);
  EXPECT_EQ(b.cErrorXML, "La clave \"ZZZ\" de UsoCFDI no existe en el catálogo c_UsoCFDI del SAT.");
}

TEST_F(Cfdi40Builder, WalkInCustomerAndPlaceOfIssue) {
  const Documento d = walkInAtABranch();
  folder.write(d);
  CfdiDocumentSource s = folder.source(d);
  // The register's customers stand in their own order on their own row; the build leaves them so.
  s.oDBFClientes->OrdSetFocus("Nombre");
  s.oDBFClientes->Goto(2);
  const CfdiBuild b = MAKEXML40(s);
  ASSERT_TRUE(b) << b.cErrorXML;
  EXPECT_EQ(s.oDBFClientes->OrdSetFocus(), "Nombre");
  EXPECT_EQ(s.oDBFClientes->RecNo(), 2u);
  EXPECT_THAT(root(b).findFirst("Receptor").attributes(),
              ElementsAre(Pair("Rfc", "XAXX010101000"), Pair("Nombre", "JUAN PÉREZ"),
                          Pair("DomicilioFiscalReceptor", "45079"), Pair("RegimenFiscalReceptor", "616"),
                          Pair("UsoCFDI", "S01")));
  // The branch's postal code, not the company's, becomes the place of issue.
  EXPECT_EQ(root(b).attributeOr("LugarExpedicion"), "45079");

  foundation::ZSETAPPDATA("SUCURSAL_Datos", false);
  // With branch data off and no company postal code, the place of issue has no source and the
  // build stops with error 100.
  foundation::ZSETAPPDATA("EMPRESA_CodigoPostal", "");
  Documento none;
  none.folio = "000102";
  const CfdiBuild missing = build(none);
  EXPECT_EQ(missing.nErrorXML, 100);
  EXPECT_EQ(missing.cErrorXML, "El Lugar de Expedición no ha sido ingresado.");
}

// The register's data sets are its own: whatever a build seeks or walks, each stands afterwards in the
// order and on the row it stood before, whether the build succeeds or stops on the totals check.
TEST_F(Cfdi40Builder, EveryDataSetOfTheRegisterStandsWhereItStood) {
  Documento ok = walkInAtABranch();
  Documento stopped = ok;
  stopped.folio = "000102";
  // A subtotal of 1.00 makes the same document stop on the subtotal check with error 3.
  stopped.subtotal = "1.00";
  for (const Documento* d : {&ok, &stopped}) {
    SCOPED_TRACE(d->folio);
    folder.write(*d);
    // Writing a Carta Porte with rail transport puts the Carta Porte tables among those the build
    // walks.
    folder.writeCartaPorte(*d, false, "1500", "8E5c4a2b-1f3d-4c6e-9a7b-2d1e0f3a4b5c", "04");
    CfdiDocumentSource s = folder.source(*d);
    std::map<std::string, std::pair<std::string, uint32_t>> before;
    for (const auto& [name, ds] : folder.tables) {
      // The source's own data set is left out of the comparison.
      if (ds == s.oDataSet) continue;
      // The CFDI row is read where the register put it; the rest stand in natural order on their last row.
      if (ds != s.oDBFCFDDocumentos) {
        // Order "0" is natural order; each set is parked on its last row so any move the build
        // makes shows up.
        ds->OrdSetFocus("0");
        ds->GoBottom();
      }
      before[name] = {ds->OrdSetFocus(), ds->RecNo()};
    }
    const CfdiBuild b = MAKEXML40(s);
    EXPECT_EQ(b.nErrorXML, d == &ok ? 0 : 3) << b.cErrorXML;
    for (const auto& [name, place] : before) {
      const auto& ds = folder.tables.at(name);
      EXPECT_EQ(std::pair(ds->OrdSetFocus(), ds->RecNo()), place) << name;
    }
  }
}

TEST_F(Cfdi40Builder, CreditNoteTransferAndReceiptShapes) {
  Documento nota;
  nota.tipo = "E";
  nota.relUuid = "8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C";
  // The relation is given with its description; only the key before the colon, "01", is written.
  nota.relTipo = "01: Nota de crédito";
  const CfdiBuild e = build(nota);
  ASSERT_TRUE(e) << e.cErrorXML;
  EXPECT_EQ(root(e).attributeOr("TipoDeComprobante"), "E");
  // A credit note is PUE, has no FormaPago, and its concept has no Unidad.
  EXPECT_EQ(root(e).attributeOr("MetodoPago"), "PUE");
  EXPECT_FALSE(root(e).attribute("FormaPago"));
  EXPECT_EQ(root(e).findFirst("CfdiRelacionados").attributeOr("TipoRelacion"), "01");
  EXPECT_FALSE(root(e).findFirst("Concepto").attribute("Unidad"));

  Documento traslado;
  traslado.tipo = "T";
  traslado.folio = "000301";
  const CfdiBuild t = build(traslado);
  ASSERT_TRUE(t) << t.cErrorXML;
  // A transfer has no FormaPago, a zero subtotal in XXX, use S01, object 01 and no Impuestos
  // element.
  EXPECT_THAT(names(root(t)), ::testing::Not(::testing::Contains("FormaPago")));
  EXPECT_EQ(root(t).attributeOr("SubTotal"), "0");
  EXPECT_EQ(root(t).attributeOr("Moneda"), "XXX");
  EXPECT_EQ(root(t).findFirst("Receptor").attributeOr("UsoCFDI"), "S01");
  EXPECT_EQ(root(t).findFirst("Concepto").attributeOr("ObjetoImp"), "01");
  EXPECT_FALSE(root(t).findFirst("Impuestos"));

  Documento recibo;
  recibo.tipo = "P";
  recibo.serie = "P";
  recibo.folio = "000077";
  recibo.pagos = {Pago{}};
  const CfdiBuild p = build(recibo);
  ASSERT_TRUE(p) << p.cErrorXML;
  const xml::Element r = root(p);
  EXPECT_EQ(r.attributeOr("SubTotal"), "0");
  EXPECT_EQ(r.attributeOr("Total"), "0");
  EXPECT_FALSE(r.attribute("FormaPago"));
  EXPECT_FALSE(r.attribute("MetodoPago"));
  EXPECT_EQ(r.findFirst("Receptor").attributeOr("UsoCFDI"), "CP01");
  // A receipt's single concept is fixed: one activity "Pago" at zero, not an object of tax.
  EXPECT_THAT(r.findFirst("Concepto").attributes(),
              ElementsAre(Pair("Cantidad", "1"), Pair("ClaveProdServ", "84111506"),
                          Pair("ClaveUnidad", "ACT"), Pair("Descripcion", "Pago"), Pair("ValorUnitario", "0"),
                          Pair("Importe", "0"), Pair("ObjetoImp", "01")));
  EXPECT_TRUE(r.findFirst("Pagos"));
  // The 2.0 payment complement declares its namespace and schema on the root.
  EXPECT_TRUE(r.hasNamespaceInScope("http://www.sat.gob.mx/Pagos20"));
  EXPECT_NE(r.attributeOr("xsi:schemaLocation").find("Pagos20.xsd"), std::string::npos);
}

// A note that substitutes another ("04") still relates the invoice it credits, in a group of its own
// before the substitution's: "01", or "07" when it applies an advance (paid with "30"). A note that
// relates its invoice alone, one whose invoice has no UUID, and a 3.3 voucher (its schema holds one
// group) carry the stored relation only.
TEST_F(Cfdi40Builder, ASubstituteNoteAlsoRelatesTheInvoiceItCredits) {
  const std::string facturaUuid = "6F0C1C3A-0000-4000-8000-000000000042";
  const std::string sustituidaUuid = "8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C";
  Documento timbrada, sinTimbre;
  timbrada.folio = "000042";
  sinTimbre.folio = "000043";
  // Two invoices: only 000042 gets a UUID; 000043 stays without one, to show that the credited
  // group is then left out.
  folder.write(timbrada);
  folder.write(sinTimbre);
  auto cfd = folder.table("CFDDocs");
  cfd->OrdSetFocus("Facturas");
  // The key is the serie padded to ten characters followed by the folio.
  ASSERT_TRUE(cfd->Seek(core::Value("A         000042")));
  ASSERT_TRUE(cfd->Edit());
  cfd->FieldPut("FOLFISCAL", facturaUuid);
  ASSERT_TRUE(cfd->Update(true));

  struct Case {
    std::string folio, factura, forma, relTipo, relUuid;
    bool v33;
    std::vector<std::string> grupos;
  };
  const std::string sustitucion = "04: Sustitución de los CFDI previos";
  const std::vector<Case> cases = {
      {"000201",
       "000042",
       "01: Efectivo",
       sustitucion,
       sustituidaUuid,
       false,
       {"01 " + facturaUuid, "04 " + sustituidaUuid}},
      {"000202",
       "000042",
       "30: Aplicación de anticipos",
       sustitucion,
       sustituidaUuid,
       false,
       {"07 " + facturaUuid, "04 " + sustituidaUuid}},
      {"000203", "000042", "01: Efectivo", "01: Nota de crédito", facturaUuid, false, {"01 " + facturaUuid}},
      {"000204", "000043", "01: Efectivo", sustitucion, sustituidaUuid, false, {"04 " + sustituidaUuid}},
      {"000205", "000042", "01: Efectivo", sustitucion, sustituidaUuid, true, {"04 " + sustituidaUuid}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folio);
    Documento nota;
    nota.tipo = "E";
    nota.folio = c.folio;
    nota.relTipo = c.relTipo;
    nota.relUuid = c.relUuid;
    // write returns the note's total so the cash row below can pay exactly that amount.
    const core::Decimal total = folder.write(nota);
    auto h = folder.table("NotaCred");
    h->OrdSetFocus("Folios");
    ASSERT_TRUE(h->Seek(core::Value("A         " + c.folio)));
    ASSERT_TRUE(h->Edit());
    // These fields link the note to the invoice it credits: type "f", serie A, and the case's
    // folio.
    h->FieldPut("DOCTOTIPO", "f");
    h->FieldPut("DOCTOSERIE", "A");
    h->FieldPut("DOCTOFOLIO", c.factura);
    ASSERT_TRUE(h->Update(true));
    // The cash row's payment form picks the credited group: "30" gives "07", anything else "01".
    folder.append("CajaPago", {{"TIPODOC", "R"},
                               {"SERIE", "A"},
                               {"FOLIO", c.folio},
                               {"CONCEPTO", c.forma},
                               {"MONTO", total},
                               {"STATUS", "A"}});
    CfdiDocumentSource s = folder.source(nota);
    // The cash rows are looked up by this type, which matches TIPODOC above.
    s.cTipoDocCaja = "R";
    s.dirTemp = folder.dir.path() / "temp";
    // The 3.3 case keeps only the stored relation, since its schema holds a single group.
    const CfdiBuild b = c.v33 ? MAKEXML33(s) : MAKEXML40(s);
    ASSERT_TRUE(b) << b.cErrorXML;
    std::vector<std::string> grupos;
    // Groups are gathered in document order, so the expected list also fixes that the credited
    // group comes first.
    for (const xml::Element& g : root(b).children())
      if (g.localName() == "CfdiRelacionados")
        for (const xml::Element& r : g.children())
          grupos.push_back(g.attributeOr("TipoRelacion") + " " + r.attributeOr("UUID"));
    EXPECT_EQ(grupos, c.grupos);
  }
}

TEST_F(Cfdi40Builder, PaymentComplementTotalsByClassAndPerPayment) {
  // One PPD invoice at 16 % paid in pesos; a dollar invoice with a 10.6667 % IVA retention paid in
  // dollars; and an invoice in pesos paid in dollars.
  Pago pesos;
  pesos.monto = "1160";
  pesos.tipoCambio = "0";
  // Paid in pesos at rate 0, which the complement writes as TipoCambioP 1.
  pesos.documentos = {Pago::Documento{.saldoAnt = "1160", .pagado = "1160", .base = "1000"}};
  Pago dolares;
  dolares.moneda = "USD";
  dolares.tipoCambio = "20";
  dolares.monto = "105.33";
  dolares.documentos = {
      Pago::Documento{.uuid = "1E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C",
                      .moneda = "USD",
                      .tipoCambio = "19.5",
                      .metodo = "PUE",
                      .saldoAnt = "105.33",
                      .pagado = "105.33",
                      .impuestos = {Impuesto{}, Impuesto{.traslRet = 'R', .tasa = "0.106667"}},
                      .base = "100"},
      Pago::Documento{.uuid = "2E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C",
                      .parcialidad = 2,
                      .saldoAnt = "232",
                      .pagado = "0",
                      .impuestos = {},
                      .base = "0"}};
  Documento recibo;
  recibo.tipo = "P";
  recibo.serie = "P";
  recibo.folio = "000078";
  recibo.pagos = {pesos, dolares};
  const CfdiBuild b = build(recibo);
  ASSERT_TRUE(b) << b.cErrorXML;
  const xml::Element pagos = root(b).findFirst("Pagos");
  EXPECT_THAT(childNames(pagos), ElementsAre("Totales", "Pago", "Pago"));
  // 1160 + 105.33 × 20 = 3266.60; base 1000 + 100 × 20 = 3000; IVA 160 + 16 × 20 = 480; withheld
  // 10.67 × 20 = 213.40, all in pesos at the payment's rate.
  EXPECT_THAT(
      pagos.findFirst("Totales").attributes(),
      ElementsAre(Pair("MontoTotalPagos", "3266.60"), Pair("TotalRetencionesIVA", "213.40"),
                  Pair("TotalTrasladosBaseIVA16", "3000"), Pair("TotalTrasladosImpuestoIVA16", "480.00")));
  const std::vector<xml::Element> pago = pagos.findAll("Pago");
  EXPECT_EQ(pago[0].attributeOr("TipoCambioP"), "1");
  EXPECT_EQ(pago[1].attributeOr("TipoCambioP"), "20");
  // Each payment lists its own documents and taxes.
  EXPECT_EQ(pago[0].findAll("DoctoRelacionado").size(), 1u);
  EXPECT_EQ(pago[1].findAll("DoctoRelacionado").size(), 2u);
  EXPECT_EQ(pago[0].findFirst("TrasladoP").attributeOr("BaseP"), "1000.00");
  EXPECT_EQ(pago[1].findFirst("TrasladoP").attributeOr("BaseP"), "100.00");
  // 100 × 0.106667 = 10.6667, rounded to 10.67 in the payment's currency.
  EXPECT_EQ(pago[1].findFirst("RetencionP").attributeOr("ImporteP"), "10.67");

  const xml::Element first = pago[0].findFirst("DoctoRelacionado");
  // A peso document paid in pesos carries neither equivalence nor rate.
  EXPECT_FALSE(first.attribute("EquivalenciaDR"));
  EXPECT_FALSE(first.attribute("TipoCambioDR"));
  const std::vector<xml::Element> docs = pago[1].findAll("DoctoRelacionado");
  // A PUE document still carries its instalment and balances.
  EXPECT_THAT(docs[0].attributes(),
              ElementsAre(Pair("ObjetoImpDR", "02"), Pair("MonedaDR", "USD"), Pair("ImpPagado", "105.33"),
                          Pair("NumParcialidad", "1"), Pair("ImpSaldoAnt", "105.33"),
                          Pair("ImpSaldoInsoluto", "0.00"), Pair("Serie", "A"), Pair("Folio", "1024"),
                          Pair("IdDocumento", "1E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C")));
  // Pesos per dollar paid: 20 pesos of the document for each dollar.
  EXPECT_EQ(docs[1].attributeOr("EquivalenciaDR"), "20");
  // A document with no tax rows is written as object 01 and gets no ImpuestosDR.
  EXPECT_EQ(docs[1].attributeOr("ObjetoImpDR"), "01");
  EXPECT_FALSE(docs[1].findFirst("ImpuestosDR"));
  EXPECT_EQ(docs[0].findFirst("RetencionDR").attributeOr("TasaOCuotaDR"), "0.106667");
}

TEST_F(Cfdi40Builder, SmallComplements) {
  // The INE row's entity "JAL-Jalisco" is cut to "JAL", and its id list is split at the comma into
  // two entries, the second trimmed to "654321".
  folder.append("CFDINE", {{"ALMACEN", ""},
                           {"SERIE", "A"},
                           {"FOLIO", "000101"},
                           {"TIPPROCESO", "Ordinario"},
                           {"TIPCOMITE", "Ejecutivo Nacional"},
                           {"TIPAMBITO", "Local"},
                           {"CVENTIDAD", "JAL-Jalisco"},
                           {"IDCONTENT", "123456, 654321"}});
  // Folio 000101's only legend is empty, so no legends element is written; folio 000102 holds an
  // empty one and a filled one.
  folder.append("CFDLeynd", {{"ALMACEN", ""}, {"SERIE", "A"}, {"FOLIO", "000101"}, {"TEXTO", ""}});
  folder.append("CFDLeynd", {{"ALMACEN", ""}, {"SERIE", "A"}, {"FOLIO", "000102"}, {"TEXTO", ""}});
  folder.append(
      "CFDLeynd",
      {{"ALMACEN", ""}, {"SERIE", "A"}, {"FOLIO", "000102"}, {"TEXTO", "Leyenda"}, {"NORMA", "Art. 1"}});
  folder.append("CFDRtLoc", {{"ALMACEN", ""},
                             {"SERIE", "A"},
                             {"FOLIO", "000102"},
                             {"TIPO", "R"},
                             {"DESCRIP", "Retención local"},
                             {"PORCENT", testing::dec("2.5")},
                             {"MONTO", 10}});
  // Only this CURP exists; the first build names a missing student, so no school complement is
  // written.
  folder.append("Alumnos", {{"CURP", "PEPJ800101HDFRRN09"},
                            {"NOMBRE", "José Pérez"},
                            {"NIVEL", "Profesional técnico"},
                            {"RVOE", "RVOE-1"},
                            {"RFCTUTOR", "PEPJ800101AB1"}});

  Documento ine;
  ine.lineas = {Linea{.alumno = "NOEXISTE000000000"}};
  const CfdiBuild a = build(ine);
  ASSERT_TRUE(a) << a.cErrorXML;
  const xml::Element inen = root(a).findFirst("INE");
  EXPECT_EQ(inen.findFirst("Entidad").attributeOr("ClaveEntidad"), "JAL");
  const auto ids = inen.findAll("Contabilidad");
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[1].attributeOr("IdContabilidad"), "654321");
  EXPECT_FALSE(root(a).findFirst("LeyendasFiscales"));  // every legend empty
  EXPECT_FALSE(root(a).hasNamespaceInScope("http://www.sat.gob.mx/iedu"));
  EXPECT_FALSE(root(a).findFirst("ComplementoConcepto"));

  // Lodging tax 30 (3 %) and a local withholding of 10 (2.5 %): the total grows by 20.
  Documento local;
  local.folio = "000102";
  local.ish = "30";
  local.ishTasa = "0.03";
  local.total = "136";
  local.lineas = {Linea{.alumno = "PEPJ800101HDFRRN09"}};
  const CfdiBuild l = build(local);
  ASSERT_TRUE(l) << l.cErrorXML;
  const xml::Element imp = root(l).findFirst("ImpuestosLocales");
  EXPECT_EQ(imp.attributeOr("TotaldeTraslados"), "30.00");
  EXPECT_EQ(imp.attributeOr("TotaldeRetenciones"), "10.00");
  // Rates are stored as fractions (0.03) or percents (2.5) but both are written as percents, "3"
  // and "2.5".
  EXPECT_EQ(imp.findFirst("TrasladosLocales").attributeOr("TasadeTraslado"), "3");
  EXPECT_EQ(imp.findFirst("RetencionesLocales").attributeOr("TasadeRetencion"), "2.5");
  EXPECT_EQ(root(l).attributeOr("Total"), "136.00");
  EXPECT_EQ(root(l).findFirst("Leyenda").attributeOr("textoLeyenda"), "Leyenda");
  const xml::Element iedu = root(l).findFirst("instEducativas");
  EXPECT_EQ(iedu.attributeOr("nivelEducativo"), "Profesional técnico");
  // The serialized text keeps the accented letter as it is.
  EXPECT_NE(l.xml->toString().find("Profesional técnico"), std::string::npos);
}

}  // namespace
}  // namespace noravik::cfdi_xml

namespace noravik::cfdi_xml {
namespace {

TEST_F(Cfdi40Builder, CartaPorte) {
  // A transfer by road with a hazardous good: the company receives it, the environmental insurance
  // is written, the identifier takes "CCC", the origin has no distance and a domicile without a
  // country is in Mexico.
  Documento traslado;
  traslado.tipo = "T";
  // The second argument writes a hazardous good, which brings the environmental insurance into the
  // complement.
  folder.writeCartaPorte(traslado, true);
  const CfdiBuild t = build(traslado);
  ASSERT_TRUE(t) << t.cErrorXML;
  const xml::Element r = root(t);
  EXPECT_TRUE(r.hasNamespaceInScope("http://www.sat.gob.mx/CartaPorte31"));
  EXPECT_EQ(r.findFirst("Receptor").attributeOr("Rfc"), "EKU9003173C9");
  const xml::Element cp = r.findFirst("CartaPorte");
  // The identifier is the stored UUID with its first three characters replaced by "CCC".
  EXPECT_EQ(cp.attributeOr("IdCCP"), "CCCc4a2b-1f3d-4c6e-9a7b-2d1e0f3a4b5c");
  EXPECT_EQ(cp.attributeOr("TotalDistRec"), "120");
  const auto ubicaciones = cp.findAll("Ubicacion");
  ASSERT_EQ(ubicaciones.size(), 2u);
  EXPECT_FALSE(ubicaciones[0].attribute("DistanciaRecorrida"));
  // The destination's 120 km is written with two decimals, while TotalDistRec keeps "120".
  EXPECT_EQ(ubicaciones[1].attributeOr("DistanciaRecorrida"), "120.00");
  EXPECT_EQ(ubicaciones[0].findFirst("Domicilio").attributeOr("Pais"), "MEX");
  EXPECT_EQ(cp.findFirst("Seguros").attributeOr("AseguraMedAmbiente"), "Seguros Verdes");
  EXPECT_EQ(cp.findFirst("Mercancia").attributeOr("DescripEmbalaje"), "Cajas de cartón");
  // The total weight is written with three decimals.
  EXPECT_EQ(cp.findFirst("Mercancias").attributeOr("PesoBrutoTotal"), "1500.000");
  EXPECT_EQ(cp.findFirst("TiposFigura").attributeOr("TipoFigura"), "01");

  // Without hazardous goods the environmental insurance stays out, filled or not.
  Documento factura;
  factura.folio = "000102";
  folder.writeCartaPorte(factura, false);
  const CfdiBuild f = build(factura);
  ASSERT_TRUE(f) << f.cErrorXML;
  EXPECT_FALSE(root(f).findFirst("Seguros").attribute("AseguraMedAmbiente"));
  // On an invoice the receiver is the customer, not the company.
  EXPECT_EQ(root(f).findFirst("Receptor").attributeOr("Rfc"), "URE180429TM6");

  Documento sinPeso;
  sinPeso.folio = "000103";
  // A total weight of "0" stops the build with error 100.
  folder.writeCartaPorte(sinPeso, false, "0");
  const CfdiBuild z = build(sinPeso);
  EXPECT_EQ(z.nErrorXML, 100);
  EXPECT_EQ(z.cErrorXML, "El Peso Bruto Total de las mercancías de la Carta Porte no puede ser cero.");
}

TEST_F(Cfdi40Builder, CartaPorteByAirSeaAndRail) {
  struct Case {
    const char* via;
    const char* element;
    std::vector<std::string> children;
    std::pair<const char*, const char*> attribute;
  };
  // Each way of transport adds its own element after the goods, with the children and attribute
  // listed here, and never the road element.
  const Case cases[] = {
      {"02", "TransporteAereo", {}, {"CodigoTransportista", "CA001"}},
      {"03", "TransporteMaritimo", {"Contenedor"}, {"UnidadesDeArqBruto", "1500.5"}},
      {"04", "TransporteFerroviario", {"DerechosDePaso", "Carro"}, {"TipoDeTrafico", "TT01"}},
  };
  // A fresh folio per case keeps the rows written for each document apart.
  int folio = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.via);
    Documento d;
    d.folio = "000" + std::to_string(++folio);
    folder.write(d);
    folder.writeCartaPorte(d, false, "1500", "8E5c4a2b-1f3d-4c6e-9a7b-2d1e0f3a4b5c", c.via);
    CfdiDocumentSource s = folder.source(d);
    const CfdiBuild b = MAKEXML40(s);
    ASSERT_TRUE(b) << b.cErrorXML;
    const xml::Element mercancias = b.xml->root().findFirst("Mercancias");
    EXPECT_THAT(childNames(mercancias), ElementsAre("Mercancia", c.element));
    const xml::Element t = mercancias.findFirst(c.element);
    EXPECT_EQ(childNames(t), c.children);
    EXPECT_EQ(t.attributeOr(c.attribute.first), c.attribute.second);
    EXPECT_FALSE(mercancias.findFirst("Autotransporte"));
  }
  // The rail car carries its own container; the ship's has none of it.
  Documento tren;
  tren.folio = "000204";
  folder.write(tren);
  folder.writeCartaPorte(tren, false, "1500", "8E5c4a2b-1f3d-4c6e-9a7b-2d1e0f3a4b5c", "04");
  CfdiDocumentSource s = folder.source(tren);
  const CfdiBuild b = MAKEXML40(s);
  ASSERT_TRUE(b) << b.cErrorXML;
  // The weights come out with three decimals.
  EXPECT_THAT(b.xml->root().findFirst("Carro").findFirst("Contenedor").attributes(),
              ElementsAre(Pair("TipoContenedor", "TC01"), Pair("PesoContenedorVacio", "2.200"),
                          Pair("PesoNetoMercancia", "18.250")));

  // A way whose transport was never captured is refused rather than sent without it.
  Documento sinDatos;
  sinDatos.folio = "000205";
  folder.write(sinDatos);
  folder.writeCartaPorte(sinDatos, false);
  const auto carta = folder.table("CPCarta");
  // The Carta Porte just written is the last row; switching its way to air leaves the air data
  // uncaptured.
  carta->GoBottom();
  ASSERT_TRUE(carta->Edit());
  carta->FieldPut("VIA", "02");
  ASSERT_TRUE(carta->Update());
  CfdiDocumentSource s2 = folder.source(sinDatos);
  const CfdiBuild refused = MAKEXML40(s2);
  EXPECT_EQ(refused.nErrorXML, 100);
  EXPECT_EQ(refused.cErrorXML, "La Carta Porte va por transporte aéreo y no tiene sus datos capturados.");
}

}  // namespace
}  // namespace noravik::cfdi_xml

namespace noravik::cfdi_xml {
namespace {

TEST_F(Cfdi40Builder, ForeignTradeOnlyWithItsSettingAndWithRealValues) {
  folder.append("CFDComEx", {{"ALMACEN", ""},
                             {"SERIE", "A"},
                             {"FOLIO", "000101"},
                             {"TIPOOPERAC", "2"},
                             {"CERTORIGEN", "0"},
                             {"INCOTERM", "FOB"},
                             {"SUBDIVISIO", "0"}});
  folder.append("ArtComEx", {{"CODIGO", "ART-1"},
                             {"MARCA", "Acme"},
                             {"MODELO", "X1"},
                             {"FRACARANC", "8427200100"},
                             {"UNIMEDIDA", "06"},
                             {"TIPOCAMBIO", 20}});
  folder.addArticulo({.lExiste = true,
                      .cCodigo = "ART-1",
                      .cDescrip = "Montacargas",
                      .cCveProSer = "24101500",
                      .cUniMedCve = "H87",
                      .cUniMedida = "Pieza",
                      .cObjImpSAT = "02"});
  Documento d;
  d.cliente = "00003";
  d.usoCfdi = "S01";
  d.lineas = {Linea{
      .codigo = "ART-1", .cantidad = "3", .precio = "100", .impuestos = {Impuesto{.tasa = "0.000000"}}}};
  // Even with foreign trade rows on file, nothing is written while the setting is off.
  const CfdiBuild off = build(d);
  ASSERT_TRUE(off) << off.cErrorXML;
  EXPECT_FALSE(root(off).findFirst("ComercioExterior"));

  foundation::ZSETAPPDATA("CFD_ComercioExterior11", "Si");
  // Built from the rows already written rather than through build(), which would write the
  // document again.
  CfdiDocumentSource s = folder.source(d);
  const CfdiBuild on = MAKEXML40(s);
  ASSERT_TRUE(on) << on.cErrorXML;
  const xml::Element cce = root(on).findFirst("ComercioExterior");
  ASSERT_TRUE(cce);
  EXPECT_EQ(cce.parent().children().back(), cce);  // last in cfdi:Complemento
  EXPECT_TRUE(root(on).hasNamespaceInScope("http://www.sat.gob.mx/ComercioExterior11"));
  EXPECT_EQ(cce.attributeOr("TipoCambioUSD"), "20");
  EXPECT_EQ(cce.attributeOr("TotalUSD"), "15.00");
  EXPECT_EQ(cce.attributeOr("ClaveDePedimento"), "A1");
  const xml::Element m = cce.findFirst("Mercancia");
  // 100 pesos at 20 per dollar is 5.00; three units give 15.00, which is also TotalUSD.
  EXPECT_EQ(m.attributeOr("ValorUnitarioAduana"), "5.00");  // 100 pesos at 20
  EXPECT_EQ(m.attributeOr("ValorDolares"), "15.00");
  EXPECT_EQ(m.attributeOr("CantidadAduana"), "3");
  EXPECT_EQ(m.findFirst("DescripcionesEspecificas").attributeOr("Marca"), "Acme");
}

}  // namespace
}  // namespace noravik::cfdi_xml
