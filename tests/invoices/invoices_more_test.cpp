// The invoice module's helpers, more-data reading and the register's less used actions, on an
// installed company folder.

#include <gtest/gtest.h>

#include <filesystem>

#include "documents/document_rows.h"
#include "foundation/settings/appdata.h"
#include "invoices/factura_mas_datos.h"
#include "invoices/invoice_dormant.h"
#include "invoices/invoice_helpers.h"
#include "invoices_more_fixture.h"
#include "support/test_support.h"

namespace noravik::invoices {
namespace {

using core::Decimal;
using core::Value;
using testing::dec;
using testing::voucherXml;
namespace fs = std::filesystem;
namespace nf = noravik::foundation;

// Adds nothing to the fixture; it only names the helper tests.
class InvoiceHelpersTest : public testing::InvoiceFolderTest {};

// ---- print addresses ----

TEST_F(InvoiceHelpersTest, BranchAndIssuerAddressFollowElectronicInvoicingAndVersion) {
  // One branch row, read back through the Almacens table that DATALMACEN is handed.
  add("Almacens", {{"CLAVE", "001"},
                   {"NOMBRE", "SUCURSAL CENTRO"},
                   {"DIRECCION", "AV. JUAREZ"},
                   {"NOEXTERIOR", "12"},
                   {"CIUDAD", "GUADALAJARA"},
                   {"ESTADO", "JALISCO"},
                   {"CODPOSTAL", "44100"},
                   {"TELEFONOS", "33 1234"}});
  auto almacen = open("Almacens");
  almacen->GoTop();
  struct Case {
    const char* electronica;
    const char* version;
    const char* lugar;  // nullptr: not set
  };
  // With electronic invoicing on, versions 4.0 and 3.3 take the postal code as the place of issue
  // and 3.2 takes "city,state"; with it off, no place is set at all.
  for (const Case& c : {Case{"Si", "CFDV4.0", "44100"}, Case{"Si", "CFDV3.3", "44100"},
                        Case{"Si", "CFDV3.2", "GUADALAJARA,JALISCO"}, Case{"No", "CFDV4.0", nullptr}}) {
    nf::ZSETAPPDATA("CFD_FacturaElectronica", c.electronica);
    nf::ZSETAPPDATA("CFD_VersionXML", c.version);
    core::Object oAlmacen, oXML;
    DATALMACEN(oAlmacen, *almacen, oXML);
    EXPECT_EQ(oXML.has("cLugarDeExpedicion"), c.lugar != nullptr) << c.version;
    if (c.lugar) {
      EXPECT_EQ(oXML.get("cLugarDeExpedicion").asText(), c.lugar) << c.version;
    }
    // Without the fourth argument DATALMACEN fills only the XML object and leaves the branch
    // object empty.
    EXPECT_EQ(oAlmacen.size(), 0u) << "the branch's own data only when asked";
  }
  core::Object oAlmacen, oXML;
  // Passing true also copies the branch's name, street, outside number, postal code and phones
  // into oAlmacen.
  DATALMACEN(oAlmacen, *almacen, oXML, true);
  EXPECT_EQ(oAlmacen.get("cNombre").asText(), "SUCURSAL CENTRO");
  EXPECT_EQ(oAlmacen.get("cCalle").asText(), "AV. JUAREZ");
  EXPECT_EQ(oAlmacen.get("cNumExterior").asText(), "12");
  EXPECT_EQ(oAlmacen.get("cCodPostal").asText(), "44100");
  EXPECT_EQ(oAlmacen.get("cTelefonos").asText(), "33 1234");
}

// The issuer's address is copied into the customer object only while electronic invoicing is on,
// and its trailing blanks are dropped: "CALLE EMISOR  " is stored as "CALLE EMISOR". The
// customer's own name is left untouched.
TEST_F(InvoiceHelpersTest, WalkInCustomerPrintsWithTheIssuersAddress) {
  nf::ZSETAPPDATA("EMPRESA_Direccion", "CALLE EMISOR  ");
  nf::ZSETAPPDATA("EMPRESA_CodigoPostal", "06600");
  nf::ZSETAPPDATA("EMPRESA_Ciudad", "CIUDAD DE MEXICO");
  core::Object cliente;
  cliente.set("cNombre", "PUBLICO EN GENERAL");
  nf::ZSETAPPDATA("CFD_FacturaElectronica", "No");
  DATPARAMS(cliente);
  EXPECT_FALSE(cliente.has("cDireccion"));
  nf::ZSETAPPDATA("CFD_FacturaElectronica", "Si");
  DATPARAMS(cliente);
  EXPECT_EQ(cliente.get("cDireccion").asText(), "CALLE EMISOR");
  EXPECT_EQ(cliente.get("cCalle").asText(), "CALLE EMISOR");
  EXPECT_EQ(cliente.get("cCodPostal").asText(), "06600");
  EXPECT_EQ(cliente.get("cCiudad").asText(), "CIUDAD DE MEXICO");
  EXPECT_EQ(cliente.get("cNombre").asText(), "PUBLICO EN GENERAL");
}

// The statement lookup takes the concatenated series and folio key. A condition of "R" reads as 2,
// DESGLOSIVA "N" reads as IVA included, and status "C" reads as cancelled.
TEST_F(InvoiceHelpersTest, StatementViewReadsTheInvoiceByItsStoredKey) {
  invoice("7", {{"STATUS", "C"}, {"CONDICION", "R"}, {"DESGLOSIVA", "N"}, {"CLIENTE", "00042"}});
  const auto k = kardexFactura(source, serieKey("A") + folioKey("7"));
  ASSERT_TRUE(k);
  EXPECT_EQ(k->folio, "000007");
  EXPECT_TRUE(k->cancelada);
  EXPECT_EQ(k->condicion, 2);
  EXPECT_TRUE(k->ivaIncluido);
  EXPECT_EQ(k->ivaTasa, dec("0.16"));
  EXPECT_EQ(k->hora, "10:15:00");
  EXPECT_EQ(k->cliente, "00042");
  // No invoice with folio 8 was written, so the lookup returns an empty result rather than
  // throwing.
  EXPECT_FALSE(kardexFactura(source, serieKey("A") + folioKey("8")));
}

// ---- lines from a stamped XML ----

TEST_F(InvoiceHelpersTest, XmlLinesGoToTheInvoiceTheVoucherNames) {
  // Two invoices are written so the test can show that the lines go only to the one the voucher's
  // Serie and Folio attributes name.
  invoice("1");
  invoice("2");
  const fs::path file = dir / "Fact_A000002.XML";
  noravik::testing::writeFile(
      file,
      voucherXml("Serie=\"A\" Folio=\"2\"",
                 {"NoIdentificacion=\"ART1\" Cantidad=\"2\" ValorUnitario=\"10.50\" Descripcion=\"DEL XML\" "
                  "ClaveUnidad=\"H87\" Unidad=\"PIEZA\" ClaveProdServ=\"01010101\"",
                  "NoIdentificacion=\"ART2\" Cantidad=\"1.5\" ValorUnitario=\"3\" Descripcion=\"OTRO\""}));
  std::vector<std::string> asked, seen;
  // The article codes reach the lookup padded with trailing blanks, which is why the lookup uses a
  // prefix test; only ART2 finds a catalog article, and ART1 keeps what the XML says.
  const ArticleLookup articulos = [&](const std::string& codigo) -> std::optional<ArticuloPartida> {
    asked.push_back(codigo);
    if (codigo.rfind("ART2", 0) != 0) return std::nullopt;
    ArticuloPartida a;
    a.descrip = "DEL CATALOGO";
    a.costo = dec("1.25");
    a.iva = dec("16");
    return a;
  };
  const XmlLinesResult r =
      RECUPERAPARTIDASDEXML(source, file, articulos, [&](const std::string& t) { seen.push_back(t); });
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.lines, 2u);
  EXPECT_EQ(asked, (std::vector<std::string>{"ART1           ", "ART2           "}));
  // The progress callback gets one heading carrying the file name, then one "file*code" entry for
  // each concept it reads.
  EXPECT_EQ(seen, (std::vector<std::string>{"Recuperando XML Partidas\r\nFact_A000002.XML",
                                            "Fact_A000002.XML*ART1", "Fact_A000002.XML*ART2"}));
  EXPECT_TRUE(lineCodes("1").empty()) << "another invoice's lines are never touched";
  ASSERT_EQ(lineCodes("2"), (std::vector<std::string>{"ART1", "ART2"}));
  auto lines = open("FactPar");
  lines->OrdSetFocus("Folios", {}, false);
  // On the Folios order, a seek on the invoice's lines key lands on its first line, and Skip moves
  // to the second.
  ASSERT_TRUE(lines->Seek(Value(documents::linesKey(*row("2")))));
  EXPECT_EQ(data::numberField(*lines, "CANTIDAD"), dec("2"));
  EXPECT_EQ(data::numberField(*lines, "PRECIO"), dec("10.5"));
  // The first line takes its description and unit key from the XML, since the catalog knew nothing
  // of ART1.
  EXPECT_EQ(data::textField(*lines, "DESCRIP"), "DEL XML");
  EXPECT_EQ(data::textField(*lines, "UNIMEDCVE"), "H87");
  lines->Skip();
  // The second line takes its description, cost and IVA from the catalog article in place of the
  // XML's "OTRO".
  EXPECT_EQ(data::textField(*lines, "DESCRIP"), "DEL CATALOGO");
  EXPECT_EQ(data::numberField(*lines, "COSTO"), dec("1.25"));
  EXPECT_EQ(data::numberField(*lines, "IVA"), dec("16"));
}

TEST_F(InvoiceHelpersTest, XmlWithoutKeyOrInvoiceAddsNothing) {
  invoice("3");
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  const std::string concepto = "NoIdentificacion=\"X\" Cantidad=\"1\" ValorUnitario=\"1\"";
  // A voucher with no Serie or Folio and a text that does not parse both fail. A well-formed
  // voucher naming folio 99, which does not exist, counts as ok yet adds no lines.
  for (const Case& c : {Case{"sin_clave.xml", voucherXml("Total=\"1\"", {concepto}), false},
                        Case{"roto.xml", "<cfdi:Comprobante", false},
                        Case{"otra.xml", voucherXml("Serie=\"A\" Folio=\"99\"", {concepto}), true}}) {
    noravik::testing::writeFile(dir / c.name, c.text);
    const XmlLinesResult r = RECUPERAPARTIDASDEXML(source, dir / c.name);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.lines, 0u) << c.name;
  }
  // None of the three files added a single FactPar row.
  EXPECT_EQ(open("FactPar")->RecCount(), 0u);
}

// ---- an invoice from a sales note ----

class InvoiceFromNoteTest : public InvoiceHelpersTest {
 protected:
  // NotaVta gets the field list given, which includes the DOCTO* fields FACTURADOC writes back on
  // the note, while NVtaPar copies FactPar's layout whole.
  void SetUp() override {
    InvoiceHelpersTest::SetUp();
    open("Facturas")
        ->CopyStruct(dir / "NotaVta.dbf", {{"ALMACEN", 'C', 3, 0},
                                           {"SERIE", 'C', 10, 0},
                                           {"FOLIO", 'C', 6, 0},
                                           {"FECHA", 'D', 8, 0},
                                           {"CLIENTE", 'C', 5, 0},
                                           {"STATUS", 'C', 1, 0},
                                           {"DESGLOSIVA", 'C', 1, 0},
                                           {"SUBTOTAL", 'N', 14, 2},
                                           {"IVA", 'N', 16, 6},
                                           {"IEPS", 'N', 16, 6},
                                           {"TOTAL", 'N', 14, 2},
                                           {"DOCTOTIPO", 'C', 1, 0},
                                           {"DOCTOFECHA", 'D', 8, 0},
                                           {"DOCTOSERIE", 'C', 10, 0},
                                           {"DOCTOFOLIO", 'C', 6, 0}});
    open("FactPar")->CopyStruct(dir / "NVtaPar.dbf");
    auto params = open("Params");
    params->GoTop();
    // The series becomes "F" and the last folio 000004. Folio 000005 is already taken, so the
    // folio drawn next is 000006, as the test below expects.
    params->Edit();
    params->FieldPut("SERIE", "F");
    params->FieldPut("FOLFACTURA", "000004");
    params->Update(true);
    // Folio 5 is taken already: the draw skips it.
    add("Facturas", {{"SERIE", "F"}, {"FOLIO", "000005"}, {"STATUS", "A"}});
    // The customer's USOCFDI of G03 is what the generated CFDDocs row is expected to carry.
    customer("00009", "COMPRAS AL MOSTRADOR");
    auto c = open("Clientes");
    c->OrdSetFocus("Clave", {}, false);
    c->Seek(Value("00009"));
    c->Edit();
    c->FieldPut("USOCFDI", "G03");
    c->Update(true);

    // Each note has a header totalling 116 with 16 of IVA, one line "L"+folio at 1 x 100, a closed
    // cash payment of type "n", and a tax row of type "V".
    const auto note = [&](const char* folio) {
      add("NotaVta", {{"SERIE", "NV"},
                      {"FOLIO", folio},
                      {"FECHA", core::Date(2026, 5, 30)},
                      {"CLIENTE", "00009"},
                      {"STATUS", "A"},
                      {"DESGLOSIVA", "N"},
                      {"SUBTOTAL", dec("116")},
                      {"IVA", dec("16")},
                      {"TOTAL", dec("116")}});
      add("NVtaPar", {{"SERIE", "NV"},
                      {"FOLIO", folio},
                      {"CODIGO", std::string("L") + folio},
                      {"CANTIDAD", dec("1")},
                      {"PRECIO", dec("100")}});
      add("CajaPago", {{"TIPODOC", "n"},
                       {"SERIE", "NV"},
                       {"FOLIO", folio},
                       {"CONCEPTO", "01 Efectivo"},
                       {"MONTO", dec("116")},
                       {"CIERRE", true}});
      add("ImpDoctos", {{"DOCUMENTO", "V"},
                        {"SERIE", "NV"},
                        {"FOLIO", folio},
                        {"CLAVE", "002"},
                        {"MONTO", dec("16.0000004")},
                        {"BASE", dec("100")}});
    };
    // Two notes are written, but only the first one, at the top when SetUp ends, is the origin of
    // the invoice.
    note("000001");
    note("000002");
    // Note 1 gets a second line, so the new invoice should have two lines. It also gets a tax row
    // of type "C" and a per-line tax row in ImpParts.
    add("NVtaPar", {{"SERIE", "NV"}, {"FOLIO", "000001"}, {"CODIGO", "SEGUNDA"}, {"CANTIDAD", dec("2")}});
    add("ImpDoctos", {{"DOCUMENTO", "C"}, {"SERIE", "NV"}, {"FOLIO", "000001"}, {"MONTO", dec("99")}});
    add("ImpParts", {{"DOCUMENTO", "V"},
                     {"SERIE", "NV"},
                     {"FOLIO", "000001"},
                     {"CODIGO", "L000001"},
                     {"MONTO", dec("16")},
                     {"BASE", dec("100")}});
    // The origin is a sales note ('N'), read through the note's header and lines tables, with the
    // header positioned on note 000001.
    origen.tipo = 'N';
    origen.encabezado = open("NotaVta");
    origen.partidas = open("NVtaPar");
    origen.encabezado->GoTop();
  }
  // Counts the rows of `table` that `match` accepts, scanning the whole table from the top.
  size_t count(const char* table, const std::function<bool(data::TDBFDataSet&)>& match) {
    auto t = open(table);
    size_t n = 0;
    for (t->GoTop(); !t->Eof(); t->Skip()) n += match(*t) ? 1 : 0;
    return n;
  }
  DocumentoOrigen origen;
};

TEST_F(InvoiceFromNoteTest, NoteBecomesAWholeInvoiceWithTheNextFreeFolio) {
  // The folio is drawn past the taken 000005, and Params keeps the folio used.
  const FacturaGenerada g = FACTURADOC(source, origen, core::Date(2026, 6, 1));
  EXPECT_EQ(g.folio, "000006");
  EXPECT_EQ(g.mensaje, "Se Generó la Factura con Folio:\r\n[000006]");
  auto params = open("Params");
  params->GoTop();
  EXPECT_EQ(data::textField(*params, "FOLFACTURA"), "000006");

  auto f = openInvoice(source, "F", "6");
  ASSERT_TRUE(f);
  // The invoice records that it comes from a note, with DOCUMENTO the note's series and folio
  // ("NV"+"000001") and FECHADOCTO the note's date, while FECHA is the date passed in.
  EXPECT_EQ(data::textField(*f, "PROCEDE"), "N");
  EXPECT_EQ(data::textField(*f, "DOCUMENTO"), "NV000001");
  EXPECT_EQ(data::dateField(*f, "FECHADOCTO"), core::Date(2026, 5, 30));
  EXPECT_EQ(data::dateField(*f, "FECHA"), core::Date(2026, 6, 1));
  EXPECT_EQ(data::numberField(*f, "SUBTOTAL"), dec("100"));
  EXPECT_EQ(data::numberField(*f, "TOTAL"), dec("116"));
  EXPECT_EQ(data::textField(*f, "CLIENTE"), "00009");
  EXPECT_FALSE(data::logicalField(*f, "IMPRESO"));
  const auto isNew = [](data::TDBFDataSet& t) {
    return data::textField(t, "SERIE") == "F" && data::textField(t, "FOLIO") == "000006";
  };
  EXPECT_EQ(count("CFDDocs",
                  [&](data::TDBFDataSet& t) {
                    return isNew(t) && data::textField(t, "USOCFDI") == "G03" &&
                           data::textField(t, "METODOPAGO") == "PUE";
                  }),
            1u);
  EXPECT_EQ(count("FactPar", isNew), 2u);
  // The note's closed cash payment comes across as an invoice payment of type "f" with CIERRE
  // false.
  EXPECT_EQ(count("CajaPago",
                  [&](data::TDBFDataSet& t) {
                    return isNew(t) && data::textField(t, "TIPODOC") == "f" &&
                           !data::logicalField(t, "CIERRE");
                  }),
            1u);
  // Only the note's "V" tax row of 16 is looked for, written as an "F" row of the new invoice.
  EXPECT_EQ(count("ImpDoctos",
                  [&](data::TDBFDataSet& t) {
                    return isNew(t) && data::textField(t, "DOCUMENTO") == "F" &&
                           data::numberField(t, "MONTO") == dec("16");
                  }),
            1u);
  EXPECT_EQ(count("ImpParts", isNew), 1u);
  // The origin note is marked with the invoice's type and folio, and the second note, which is not
  // the origin, stays unmarked.
  origen.encabezado->GoTop();
  EXPECT_EQ(data::textField(*origen.encabezado, "DOCTOTIPO"), "F");
  EXPECT_EQ(data::textField(*origen.encabezado, "DOCTOFOLIO"), "000006");
  origen.encabezado->Skip();
  EXPECT_EQ(data::textField(*origen.encabezado, "DOCTOTIPO"), "");
}

// The fourth argument replaces the folio generator. When it throws, the error surfaces with the
// generic description, Facturas and FactPar keep their counts, and the note stays unmarked.
TEST_F(InvoiceFromNoteTest, NoFolioWritesNothing) {
  const size_t facturas = open("Facturas")->RecCount();
  try {
    FACTURADOC(source, origen, core::Date(2026, 6, 1),
               [](data::TDataSource&) -> std::string { throw core::Error("sin folios"); });
    FAIL() << "no error";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.description(), "Error al Generar Folio de Factura");
  }
  EXPECT_EQ(open("Facturas")->RecCount(), facturas);
  EXPECT_EQ(open("FactPar")->RecCount(), 0u);
  origen.encabezado->GoTop();
  EXPECT_EQ(data::textField(*origen.encabezado, "DOCTOTIPO"), "");
}

// ---- a document split into invoices of at most 2000 ----

TEST(InvoicePlanTest, LinesFillInvoicesInOrderAndBigOnesGoAlone) {
  // Builds a line from a price, a second amount of 0, a quantity, and the transferred and withheld
  // taxes.
  const auto l = [](const char* precio, const char* cantidad, const char* tras = "0", const char* ret = "0") {
    return LineaMonto{dec(precio), dec("0"), dec(cantidad), dec(tras), dec(ret)};
  };
  // The expected 33.80 matches (10.005 − 0.005) × 3 + 4.8 − 1.004 = 33.796, rounded to two places.
  EXPECT_EQ(montoLinea({dec("10.005"), dec("0.005"), dec("3"), dec("4.8"), dec("1.004")}), dec("33.80"));
  struct Case {
    std::vector<LineaMonto> lineas;
    std::vector<std::vector<size_t>> plan;
  };
  // 500+700+800 = 2000 fits a single invoice, so the limit is inclusive. With 1500, 600 and 400,
  // the 600 would take the first invoice to 2100, so it opens a second, and the 400 still joins
  // the first. The cases with 2500 or 3000 go alone, and so does one line of 2000 plus 160 of tax.
  const std::vector<Case> cases = {
      {{}, {}},
      {{l("500", "1"), l("700", "1"), l("800", "1")}, {{0, 1, 2}}},
      {{l("1500", "1"), l("600", "1"), l("400", "1")}, {{0, 2}, {1}}},
      {{l("100", "1"), l("2500", "1"), l("1900", "1")}, {{0, 2}, {1}}},
      {{l("3000", "1"), l("2500", "1")}, {{0}, {1}}},
      {{l("1000", "2", "160", "0")}, {{0}}},
      {{l("1000", "2", "160.01", "0")}, {{0}}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::vector<size_t>> got;
    for (const auto& f : FACTURADOC2MIL(cases[i].lineas)) got.push_back(f.lineas);
    EXPECT_EQ(got, cases[i].plan) << "case " << i;
  }
  // planRows gives one row per invoice, then a "Total " row carrying the total passed in (2100
  // here); row 1 is the second invoice, worth 600.
  const auto plan = FACTURADOC2MIL({l("1500", "1"), l("600", "1")});
  const Value rows = planRows(plan, dec("2100"));
  ASSERT_EQ(rows.asArray().size(), 3u);
  EXPECT_EQ(rows.asArray()[0].asArray()[0].asText(), "Factura 1");
  EXPECT_EQ(rows.asArray()[1].asArray()[1].asNumber(), dec("600"));
  EXPECT_EQ(rows.asArray()[2].asArray()[0].asText(), "Total ");
  EXPECT_EQ(rows.asArray()[2].asArray()[1].asNumber(), dec("2100"));
}

// ---- more data ----

TEST_F(InvoiceHelpersTest, MoreDataListsRelatedDocumentsInOrderWithoutCancelledNotes) {
  // Invoice 5 is on credit, comes from note NV000031, and carries commission, cost and utility
  // figures for the more-data lists.
  customer("00007", "FERRETERIA LA TUERCA");
  invoice("5", {{"CLIENTE", "00007"},
                {"CONDICION", "R"},
                {"PROCEDE", "N"},
                {"DOCUMENTO", "NV000031"},
                {"COMISION", dec("5")},
                {"COMISION_M", dec("12.50")},
                {"SUBTCOSTO", dec("40")},
                {"UTILIDAD_T", dec("0.25")},
                {"UTILIDAD_M", dec("60")}});
  // Credit notes against A-000005. The cancelled 000001 is left out of the list, the active 000002
  // is listed with its date and total, and 000003 points at 000006, so it never shows.
  const auto nota = [&](const char* folio, const char* status, const char* total) {
    add("NotaCred", {{"SERIE", "NC"},
                     {"FOLIO", folio},
                     {"DOCTOSERIE", "A"},
                     {"DOCTOFOLIO", "000005"},
                     {"STATUS", status},
                     {"FECHA", core::Date(2026, 6, 3)},
                     {"TOTAL", dec(total)}});
  };
  nota("000001", "C", "10");
  nota("000002", "A", "20");
  add("NotaCred", {{"SERIE", "NC"},
                   {"FOLIO", "000003"},
                   {"DOCTOSERIE", "A"},
                   {"DOCTOFOLIO", "000006"},
                   {"STATUS", "A"},
                   {"TOTAL", dec("99")}});
  // A payment receipt relating 30 to the invoice, listed as "Recibo Pago" with series and folio
  // joined.
  add("CFDPgRel", {{"SERIE", "P"},
                   {"FOLIO", "000009"},
                   {"RELSERIE", "A"},
                   {"RELFOLIO", "000005"},
                   {"PAGADO", dec("30")}});
  add("CFDMail", {{"SERIE", "A"},
                  {"FOLIO", "000005"},
                  {"USUARIO", "ANA"},
                  {"CORREO", "ana@example.com"},
                  {"FECHA", core::Date(2026, 6, 2)},
                  {"HORA", "09:00:00"}});
  // The two "f" payments are listed: the cash concept "01" is named through the lookup, while the
  // card keeps its own concept text because the lookup gives an empty name. The change of 4 shows
  // as a separate row. The "n" payment of 999 belongs to a note and is not shown.
  add("CajaPago", {{"TIPODOC", "f"},
                   {"SERIE", "A"},
                   {"FOLIO", "000005"},
                   {"CONCEPTO", "01 Efectivo"},
                   {"MONTO", dec("100")},
                   {"CAMBIO", dec("4")}});
  add("CajaPago", {{"TIPODOC", "f"},
                   {"SERIE", "A"},
                   {"FOLIO", "000005"},
                   {"CONCEPTO", "04 Tarjeta"},
                   {"MONTO", dec("16")},
                   {"CAMBIO", dec("0")}});
  add("CajaPago", {{"TIPODOC", "n"},
                   {"SERIE", "A"},
                   {"FOLIO", "000005"},
                   {"CONCEPTO", "01 Efectivo"},
                   {"MONTO", dec("999")}});

  // The fourth argument becomes the "P.A.C." row at the head of the related list, and the fifth
  // maps payment keys to names.
  const auto d = leeFacturaMas(source, "A", "5", std::string("PROVEEDOR DE PRUEBA"),
                               [](const std::string& k) { return k == "01" ? std::string("Efectivo") : ""; });
  ASSERT_TRUE(d);
  EXPECT_EQ(d->nombreCliente, "FERRETERIA LA TUERCA");
  EXPECT_TRUE(d->credito());
  EXPECT_FALSE(d->cancelada());
  std::vector<std::string> got;
  for (const auto& r : d->relacionados)
    got.push_back(r.documento + "|" + r.folio + "|" + r.fecha + "|" + r.hora + "|" +
                  (r.monto ? r.monto->toString() : "-"));
  EXPECT_EQ(got, (std::vector<std::string>{"P.A.C.|PROVEEDOR DE PRUEBA|||-", "Nota Venta|NV000031|||-",
                                           "Nota Crédito|NC000002|03-Jun-2026||20.00",
                                           "Recibo Pago|P000009|||30.00", "Comisión:||||12.50",
                                           "ANA|ana@example.com|02-Jun-2026|09:00:00|-"}));
  got.clear();
  for (const auto& p : d->pagos) got.push_back(p.concepto + "|" + (p.monto ? p.monto->toString() : "-"));
  // The payment list starts with the cost, then a utility heading with its percentage (0.25 shown
  // as 25.00) and amount, then a blank separator, a "Caja:" heading, the payment rows, and the
  // change.
  EXPECT_EQ(got, (std::vector<std::string>{"Costo $:|40.000000", "Utilidad|-", "           %|25.00",
                                           "           $|60.00", "|-", "Caja:|-", "Efectivo|100.00",
                                           "04 Tarjeta|16.00", "Cambio|4.00"}));
}

TEST_F(InvoiceHelpersTest, MoreDataOriginAndCancellation) {
  struct Case {
    const char* procede;
    const char* origen;  // nullptr: no row
  };
  int n = 0;
  // PROCEDE "D" and "C" name their origin, an unknown "X" falls back to Directa, and an empty
  // PROCEDE leaves no origin row at all.
  for (const Case& c :
       {Case{"D", "Directa"}, Case{"C", "Cotización"}, Case{"X", "Directa"}, Case{"", nullptr}}) {
    const std::string folio = std::to_string(++n);
    invoice(folio, {{"PROCEDE", c.procede}, {"DOCUMENTO", "DOC" + folio}});
    const auto d = leeFacturaMas(source, "A", folio);
    ASSERT_TRUE(d);
    if (!c.origen) {
      EXPECT_TRUE(d->relacionados.empty());
      continue;
    }
    ASSERT_EQ(d->relacionados.size(), 1u) << c.procede;
    EXPECT_EQ(d->relacionados[0].documento, c.origen);
    EXPECT_EQ(d->relacionados[0].folio, "DOC" + folio);
  }
  // A cancelled invoice exposes its cancellation date and comment; folio 10 was never written, so
  // it reads as empty.
  invoice("9", {{"STATUS", "C"}, {"FCANCELADA", core::Date(2026, 6, 9)}, {"COMCANCELA", "ERROR EN RFC"}});
  const auto d = leeFacturaMas(source, "A", "9");
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->cancelada());
  EXPECT_EQ(d->fCancelada, core::Date(2026, 6, 9));
  EXPECT_EQ(d->comCancela, "ERROR EN RFC");
  EXPECT_FALSE(leeFacturaMas(source, "A", "10"));
}

// The more-data window reads the invoice through its own CFDI row, never a credit note's of the same
// series and folio stored before it.
TEST_F(InvoiceHelpersTest, MoreDataTakesTheInvoicesOwnCfdiRow) {
  // A credit note's CFDDocs row for the same series and folio is written first. invoice() then
  // writes the invoice's own row, which GoBottom reaches and gives a different UUID so the two can
  // be told apart.
  add("CFDDocs", {{"SERIE", "A"},
                  {"FOLIO", folioKey("50")},
                  {"COMPROBANT", "E"},
                  {"CFDDOCTO", "N"},
                  {"FOLFISCAL", "CCCCCCCC-1111-2222-3333-444444444444"}});
  invoice("50");
  auto own = data::ZDBUSE("CFDDocs", true, source);
  own->GoBottom();
  ASSERT_TRUE(own->Edit());
  own->FieldPut("FOLFISCAL", std::string("DDDDDDDD-1111-2222-3333-444444444444"));
  ASSERT_TRUE(own->Update(true));
  const auto doc = invoiceCfdiSource(source, "A", "50");
  ASSERT_TRUE(doc);
  EXPECT_EQ(data::textField(*doc->documento().oDBFCFDDocumentos, "FOLFISCAL"),
            "DDDDDDDD-1111-2222-3333-444444444444");
}

// The cost is the sum of quantity × cost over the invoice's lines, 2 × 3.5 + 0.5 × 8 = 11, and it
// is written to SUBTCOSTO. Invoice 14's lines and cost stay apart, and a folio that does not exist
// throws.
TEST_F(InvoiceHelpersTest, RecalculaCostoWritesTheLinesCost) {
  invoice("4", {{"SUBTCOSTO", dec("1")}});
  invoice("14", {{"SUBTCOSTO", dec("7")}});
  line("4", "A1", "2", "10", {{"COSTO", dec("3.5")}});
  line("4", "A2", "0.5", "10", {{"COSTO", dec("8")}});
  line("14", "A3", "100", "10", {{"COSTO", dec("100")}});
  EXPECT_EQ(RecalculaCosto(source, "A", "4"), dec("11"));
  EXPECT_EQ(data::numberField(*row("4"), "SUBTCOSTO"), dec("11"));
  EXPECT_EQ(data::numberField(*row("14"), "SUBTCOSTO"), dec("7"));
  EXPECT_THROW(RecalculaCosto(source, "A", "15"), core::Error);

  // Another station holds the invoice: nothing is written until its lock is free.
  auto other = source->Clone();
  auto held = openInvoice(other, "A", "4");
  ASSERT_TRUE(held->RecLock());
  line("4", "A9", "1", "1", {{"COSTO", dec("1")}});
  std::vector<std::string> waits;
  source->setLockWaitObserver([&](const data::LockWaitEvent& e) {
    waits.push_back(e.what);
    return false;
  });
  EXPECT_THROW(RecalculaCosto(source, "A", "4"), core::Error);
  EXPECT_FALSE(waits.empty());
  EXPECT_EQ(data::numberField(*row("4"), "SUBTCOSTO"), dec("11"));
  held->RecUnLock();
  EXPECT_EQ(RecalculaCosto(source, "A", "4"), dec("12"));
}

// ---- the register's less used actions ----

TEST_F(InvoiceHelpersTest, PonProtocoloTogglesOnlyWhenAgreed) {
  // The flag carries over from case to case. While it is off, the question asks whether to mark
  // it, and a yes sets it; once it is on, the question says it is already marked, and a yes clears
  // it. A no leaves it as it was, and a folio that does not exist throws.
  invoice("1");
  struct Case {
    bool answer;
    bool expected;
    const char* question;
  };
  std::vector<std::string> asked;
  for (const Case& c :
       {Case{false, false, "¿ Desea Marcar"}, Case{true, true, "¿ Desea Marcar"},
        Case{false, true, "La Factura ya cuenta"}, Case{true, false, "La Factura ya cuenta"}}) {
    const bool flag = PonProtocolo(source, "A", "1", [&](const std::string& text) {
      asked.push_back(text);
      return c.answer;
    });
    EXPECT_EQ(flag, c.expected);
    EXPECT_EQ(data::logicalField(*row("1"), "PROTOCOLO"), c.expected);
    EXPECT_EQ(asked.back().rfind(c.question, 0), 0u) << asked.back();
  }
  EXPECT_THROW(PonProtocolo(source, "A", "2", [](const std::string&) { return true; }), core::Error);
}

TEST_F(InvoiceHelpersTest, WalkInNameAndTimeAreRewritten) {
  invoice("1");
  invoice("2");
  // The walk-in name of invoice 1 is shown to the prompt. An empty answer returns false and
  // changes nothing, and a new name loses its trailing blank. Invoice 2 has no Mostrado row, so
  // the call returns false.
  add("Mostrado", {{"TIPO", "F"}, {"SERIE", "A"}, {"FOLIO", "000001"}, {"NOMBRE", "JUAN"}});
  std::string shown;
  EXPECT_FALSE(CambiaMostrador(source, "A", "1", [&](const std::string& s) {
    shown = s;
    return std::nullopt;
  }));
  EXPECT_EQ(shown, "JUAN");
  EXPECT_TRUE(
      CambiaMostrador(source, "A", "1", [](const std::string&) { return std::string("JUAN PÉREZ "); }));
  auto m = open("Mostrado");
  m->GoTop();
  EXPECT_EQ(data::textField(*m, "NOMBRE"), "JUAN PÉREZ");
  EXPECT_FALSE(CambiaMostrador(source, "A", "2", [](const std::string&) { return std::string("X"); }))
      << "no walk-in row";

  struct Case {
    const char* typed;
    const char* stored;  // nullptr: refused
  };
  // "HH:MM" is stored with ":00" added and "HH:MM:SS" is kept as typed. Hour 24, a one-digit hour,
  // minute 61, letters and one-digit seconds each throw.
  for (const Case& c :
       {Case{"08:30", "08:30:00"}, Case{"23:59:59", "23:59:59"}, Case{"24:00", nullptr},
        Case{"8:30", nullptr}, Case{"08:61:00", nullptr}, Case{"ab:cd", nullptr}, Case{"08:30:5", nullptr}}) {
    if (c.stored) {
      GrabaHora(source, "A", "2", c.typed);
      EXPECT_EQ(data::textField(*row("2"), "HORA"), c.stored);
    } else {
      EXPECT_THROW(GrabaHora(source, "A", "2", c.typed), core::Error) << c.typed;
    }
  }
}

// Only invoice 1's lines count: amount 2 × 100 + 1 × 50 = 250, IVA 16% of 200 = 32, IEPS 0.08 of
// 200 = 16, ISH 0.03 of 50 = 1.5; invoice 2's line is left out.
TEST_F(InvoiceHelpersTest, CalculaTotalSumsTheLines) {
  invoice("1");
  line("1", "A", "2", "100", {{"IVA", dec("16")}, {"IEPSTASA", dec("0.08")}});
  line("1", "B", "1", "50", {{"ISH", dec("0.03")}});
  invoice("2");
  line("2", "C", "1", "1000", {{"IVA", dec("16")}});
  const TotalesPartidas t = CalculaTotal(source, "A", "1");
  EXPECT_EQ(t.importe, dec("250"));
  EXPECT_EQ(t.iva, dec("32"));
  EXPECT_EQ(t.ieps, dec("16"));
  EXPECT_EQ(t.ish, dec("1.5"));
}

TEST_F(InvoiceHelpersTest, VerifiCFDPagoSubtractsActiveReceiptsOfTheUuid) {
  const char* uuid = "5FB2822E-396D-4725-8521-CDC4BDD20CCF";
  invoice("1", {{"CONDICION", "R"}, {"FOLFISCAL", uuid}, {"TOTAL", dec("1000")}, {"SALDO", dec("1000")}});
  invoice("2", {{"CONDICION", "C"}, {"FOLFISCAL", "AAAA"}, {"TOTAL", dec("50")}, {"SALDO", dec("50")}});
  invoice("3", {{"CONDICION", "R"}, {"TOTAL", dec("80")}, {"SALDO", dec("80")}});
  // Receipts: an active one, a cancelled one, and a cancelled receipt that bears the invoice's own key.
  add("FacPagos", {{"SERIE", "P"}, {"FOLIO", "000001"}, {"STATUS", "A"}});
  add("FacPagos", {{"SERIE", "P"}, {"FOLIO", "000002"}, {"STATUS", "C"}});
  add("FacPagos", {{"SERIE", "A"}, {"FOLIO", "000001"}, {"STATUS", "A"}});
  add("CFDPgRel", {{"SERIE", "P"}, {"FOLIO", "000001"}, {"FOLFISCAL", uuid}, {"PAGADO", dec("300")}});
  add("CFDPgRel", {{"SERIE", "P"}, {"FOLIO", "000002"}, {"FOLFISCAL", uuid}, {"PAGADO", dec("200")}});
  add("CFDPgRel", {{"SERIE", "P"}, {"FOLIO", "000001"}, {"FOLFISCAL", "AAAA"}, {"PAGADO", dec("50")}});

  // Only the active receipt P000001's 300 is subtracted from the total of 1000, since P000002 is
  // cancelled. The balance of 700 is returned and also written to SALDO.
  EXPECT_EQ(VerifiCFDPago(source, "A", "1"), std::optional<Decimal>(dec("700")));
  EXPECT_EQ(data::numberField(*row("1"), "SALDO"), dec("700"));
  // A cash invoice and one with no UUID return no value and keep their balance, even though a
  // receipt pays 50 against the cash invoice's UUID.
  EXPECT_FALSE(VerifiCFDPago(source, "A", "2")) << "a cash invoice";
  EXPECT_EQ(data::numberField(*row("2"), "SALDO"), dec("50"));
  EXPECT_FALSE(VerifiCFDPago(source, "A", "3")) << "no UUID";
  EXPECT_EQ(data::numberField(*row("3"), "SALDO"), dec("80"));
}

// Invoice 1 already has a line, so its temporary line LOST must be ignored. Invoice 2 has two
// temporary lines, invoice 3 only an XML, invoice 4 nothing, and folio 5 does not exist.
TEST_F(InvoiceHelpersTest, RecuperaPartidasRebuildsOnlyInvoicesWithoutLines) {
  for (const char* f : {"1", "2", "3", "4"}) invoice(f);
  line("1", "KEEP", "1", "1");
  // The temporary lines of a crashed capture.
  noravik::testing::TempDir tempDir;
  open("FactPar")->CopyStruct(tempDir / "FPartida.dbf");
  // The temporary lines live in a separate source with the Temp role, which add() is given
  // explicitly.
  auto temp = data::CDX_DATASOURCE(tempDir.path(), data::DataSourceRole::Temp);
  const auto tempLine = [&](const char* folio, const char* codigo) {
    add("FPartida",
        {{"SERIE", "A"},
         {"FOLIO", folio},
         {"CODIGO", codigo},
         {"CANTIDAD", dec("3")},
         {"PRECIO", dec("9")},
         {"LOTE", "L1"},
         {"DESCRIP", "TEMPORAL"}},
        temp);
  };
  tempLine("000001", "LOST");
  tempLine("000002", "T1");
  tempLine("000002", "T2");
  // Invoice 3 only has its stamped XML, named in other letter case.
  fs::create_directories(dir / "XML");
  noravik::testing::writeFile(
      dir / "XML" / "fact_a000003.xml",
      voucherXml("Serie=\"A\" Folio=\"3\"", {"NoIdentificacion=\"X1\" Cantidad=\"1\" ValorUnitario=\"5\""}));

  RecuperaOptions o;
  o.temp = temp;
  o.dirXml = dir / "XML";
  o.rfc = "EKU9003173C9";
  o.articulos = [](const std::string& c) -> std::optional<ArticuloPartida> {
    if (c.rfind("T1", 0) != 0) return std::nullopt;
    ArticuloPartida a;
    a.descrip = "CATALOGO T1";
    return a;
  };
  // One result per requested invoice, in the order requested, each with how its lines were
  // recovered and how many were written.
  const auto r = RecuperaPartidas(source, {{"A", "1"}, {"A", "2"}, {"A", "3"}, {"A", "4"}, {"A", "5"}}, o);
  ASSERT_EQ(r.size(), 5u);
  const Recuperacion expected[] = {Recuperacion::ConPartidas, Recuperacion::Temporal, Recuperacion::Xml,
                                   Recuperacion::SinDatos, Recuperacion::NoExiste};
  const size_t counts[] = {0, 2, 1, 0, 0};
  for (size_t i = 0; i < r.size(); ++i) {
    EXPECT_EQ(r[i].como, expected[i]) << i;
    EXPECT_EQ(r[i].partidas, counts[i]) << i;
  }
  EXPECT_EQ(lineCodes("1"), std::vector<std::string>{"KEEP"});
  // Recovered temporary lines keep their lot, and their description is replaced only where the
  // catalog knows the code (T1).
  EXPECT_EQ(lineCodes("2"), (std::vector<std::string>{"T1", "T2"}));
  EXPECT_EQ(lineCodes("3"), std::vector<std::string>{"X1"});
  EXPECT_TRUE(lineCodes("4").empty());
  auto lines = open("FactPar");
  lines->OrdSetFocus("Folios", {}, false);
  ASSERT_TRUE(lines->Seek(Value(documents::linesKey(*row("2")))));
  EXPECT_EQ(data::textField(*lines, "DESCRIP"), "CATALOGO T1");
  EXPECT_EQ(data::textField(*lines, "LOTE"), "L1");
  lines->Skip();
  EXPECT_EQ(data::textField(*lines, "DESCRIP"), "TEMPORAL");
}

TEST_F(InvoiceHelpersTest, CashCutMergesCashByDayUnlessBrokenDown) {
  const auto pago = [&](core::Date fecha, const char* tipo, const char* folio, const char* concepto,
                        const char* monto) {
    add("CajaPago", {{"FECHA", fecha},
                     {"TIPODOC", tipo},
                     {"SERIE", "A"},
                     {"FOLIO", folio},
                     {"CONCEPTO", concepto},
                     {"MONTO", dec(monto)},
                     {"RECIBIDO", dec(monto)},
                     {"TOTAL", dec(monto)}});
  };
  const core::Date d1(2026, 6, 1), d2(2026, 6, 2), d3(2026, 6, 3);
  pago(d1, "f", "000001", "01 Efectivo", "100");
  pago(d1, "f", "000002", "01 Efectivo", "50");
  pago(d1, "f", "000003", "04 Tarjeta", "70");
  pago(d1, "n", "000004", "01 Efectivo", "999");
  pago(d2, "f", "000005", "01 Efectivo", "10");
  pago(d3, "f", "000006", "01 Efectivo", "1");
  const auto nombre = [](const std::string& k) { return k == "01" ? std::string("Efectivo") : ""; };
  const auto text = [](const std::vector<CorteCajaFila>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
      out.push_back(r.fecha.dtos() + " " + r.formaPago + " " + r.serie + r.folio + " " + r.monto.toString());
    return out;
  };
  // The options are the start date, end date and whether to break down cash. Cash ("01") is merged
  // per day without series or folio: June 1 gives 100 + 50 = 150, June 2 gives 10, and June 3
  // falls outside the range. The card payment stays per document, the note's "n" payment is left
  // out, and cash rows come first.
  CorteCajaOptions o{d1, d2, false};
  EXPECT_EQ(text(corteCajaFilas(source, o, nombre)),
            (std::vector<std::string>{"20260601 Efectivo  150.00", "20260602 Efectivo  10.00",
                                      "20260601 04 Tarjeta A000003 70.00"}));
  // Breaking down cash lists each cash payment with its series and folio. With no end date, the
  // cut covers June 1 only.
  o.desglosarEfectivo = true;
  o.fechaFin.reset();
  EXPECT_EQ(text(corteCajaFilas(source, o, nombre)),
            (std::vector<std::string>{"20260601 Efectivo A000001 100.00", "20260601 Efectivo A000002 50.00",
                                      "20260601 04 Tarjeta A000003 70.00"}));
  // The title shows a single date when there is no end date, and "de ... al ..." when there is
  // one.
  EXPECT_EQ(corteCajaTitulo(o), "Corte de Caja: 01/06/2026");
  EXPECT_EQ(corteCajaTitulo({d1, d2, false}), "Corte de Caja: de 01/06/2026 al 02/06/2026");
}

TEST_F(InvoiceHelpersTest, ArticlesSoldSumActiveInvoicesOfTheRange) {
  invoice("1", {{"FECHA", core::Date(2026, 6, 1)}});
  invoice("2", {{"FECHA", core::Date(2026, 6, 2)}});
  invoice("3", {{"FECHA", core::Date(2026, 6, 2)}, {"STATUS", "C"}});
  invoice("4", {{"FECHA", core::Date(2026, 6, 5)}});
  line("1", "B", "2", "10", {{"DESCRIP", "TORNILLO"}, {"UNIMEDIDA", "PIEZA"}});
  line("2", "B", "3", "12");
  line("2", "A", "1", "7.5");
  line("3", "A", "100", "7.5");
  line("4", "A", "100", "7.5");
  // Invoice 3 is cancelled and invoice 4 falls outside June 1–3, so neither is counted; rows come
  // ordered by code. B sums 2 + 3 = 5 with the first line's description, unit and price of 10. The
  // expected amount of 50 is 5 × 10, not 2 × 10 + 3 × 12 = 56.
  const auto rows = articulosVendidos(source, core::Date(2026, 6, 1), core::Date(2026, 6, 3));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].codigo, "A");
  EXPECT_EQ(rows[0].cantidad, dec("1"));
  EXPECT_EQ(rows[1].codigo, "B");
  EXPECT_EQ(rows[1].descrip, "TORNILLO");
  EXPECT_EQ(rows[1].unidad, "PIEZA");
  EXPECT_EQ(rows[1].cantidad, dec("5"));
  EXPECT_EQ(rows[1].precio, dec("10"));
  EXPECT_EQ(rows[1].importe, dec("50"));
  // With no end date the title shows only the start date.
  EXPECT_EQ(articulosVendidosTitulo(core::Date(2026, 6, 1), std::nullopt),
            "Relación de Artículos Vendidos: 01/06/2026");
}

}  // namespace
}  // namespace noravik::invoices
