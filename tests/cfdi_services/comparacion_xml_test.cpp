/*
 * Checks how a voucher's XML is compared with the stored invoice document, and how the stamp data
 * is recorded. Before each test, the fixture points the CFDI folders at a temporary directory and
 * writes a default Documento there. Each test opens a FacturaSource over that folder and passes a
 * parsed voucher to one of three functions: COMPARAXMLVSDBF33 for current schemes, COMPARAXMLVSDBF
 * for former ones, or GRABADATOSCFD33. The comparisons return whether the voucher belongs to the
 * document and fill a report whose lines end in CRLF. Settings written with ZSETAPPDATA change
 * which fields decide the result.
 */
#include "cfdi_services/comparacion_xml.h"

#include <gtest/gtest.h>

#include <fstream>

#include "cfdi_source_fixture.h"
#include "cfdi_xml/build_support.h"
#include "cfdi_xml/cfdi40_builder.h"
#include "foundation/settings/appdata.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using cfdi_xml::fieldDate;
using cfdi_xml::fieldTrim;
using cfdi_xml::testing::CfdiFolder;
using cfdi_xml::testing::Documento;
using testing::FacturaSource;
using testing::Voucher;

// Gives every test one stored invoice and a helper that turns test vouchers into parsed XML.
class ComparacionXml : public ::testing::Test {
 protected:
  // Folders are set first and the document is written afterwards, so the default invoice is stored
  // where every FacturaSource of the test reads.
  void SetUp() override {
    testing::setCfdiFolders(folder.dir.path());
    folder.write(doc);
  }
  // Each case is compared as a parsed document made from the voucher's rendered text, not as loose
  // fields.
  xml::Document parse(const Voucher& v) { return xml::Document::parse(testing::voucherXml(v)); }

  CfdiFolder folder;
  Documento doc;
};

TEST_F(ComparacionXml, AVoucherBelongsOnlyWhenItsDecisiveFieldsAreTheDocuments) {
  // A case can report an Error line and still match. With CFD_FoliosPAC set to "Si", the
  // provider's series and folio are reported but do not decide the result.
  struct Case {
    const char* name;
    Voucher v;
    bool foliosPac;
    bool match;
    const char* reportLine;
    const char* clase = "I";  // the document class's voucher letter
  };
  // Starts from the default Voucher and applies one change, so each case names only the field it
  // alters.
  const auto with = [](auto change) {
    Voucher v;
    change(v);
    return v;
  };
  // The total cases show a one-cent tolerance: 116.01 against 116.00 still reports Ok, while
  // 116.02 fails. The long-form class "Ingreso" matches the default voucher just as "I" does.
  const Case cases[] = {
      {"the document's own", Voucher{}, false, true, "Total: Ok"},
      {"another series", with([](Voucher& v) { v.serie = "B"; }), false, false, "Serie: Error"},
      {"another folio", with([](Voucher& v) { v.folio = "000102"; }), false, false, "Folio: Error"},
      {"provider's folios", with([](Voucher& v) {
         v.serie = "PAC";
         v.folio = "7";
       }),
       true, true, "Serie: Error"},
      {"a cent off", with([](Voucher& v) { v.total = "116.01"; }), false, true, "Total: Ok"},
      {"two cents off", with([](Voucher& v) { v.total = "116.02"; }), false, false, "Total: Error"},
      {"one second later", with([](Voucher& v) { v.fecha = "2021-06-05T10:30:01"; }), false, false,
       "Fecha: Error"},
      {"a credit note", with([](Voucher& v) { v.tipo = "E"; }), false, false, "Comprobante: Error"},
      {"a class letter in its long form", Voucher{}, false, true, "Comprobante: Ok", "Ingreso"},
      {"another receiver", with([](Voucher& v) { v.rfc = "XAXX010101000"; }), false, false,
       "RFC Receptor: Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written on every pass, so a "Si" from one case never carries into the next.
    foundation::ZSETAPPDATA("CFD_FoliosPAC", c.foliosPac ? "Si" : "No");
    FacturaSource source(folder, doc);
    // Changes only this source's copy of the document class, which the comparison checks against
    // the voucher's type.
    source.documento().cComprobante = c.clase;
    ReporteComparacion report;
    EXPECT_EQ(COMPARAXMLVSDBF33(source, parse(c.v), &report), c.match) << report.texto;
    EXPECT_NE(report.texto.find(std::string(c.reportLine) + "\r\n"), std::string::npos) << report.texto;
    // rfind at position 0 is a prefix test: every report, matching or not, opens with the header
    // line.
    EXPECT_EQ(report.texto.rfind("Verificando XML\r\n", 0), 0u);
  }
}

// Builds a voucher with MAKEXML40 for an income invoice, a credit note and a payment, and expects
// each built voucher to match its own document.
TEST_F(ComparacionXml, TheVouchersOurBuilderMakesBelongToTheirDocuments) {
  Documento nota;
  nota.tipo = "E";
  nota.folio = "000050";
  Documento pago;
  pago.tipo = "P";
  pago.folio = "000060";
  // A payment document carries no lines, only one Pago.
  pago.lineas.clear();
  pago.pagos = {cfdi_xml::testing::Pago{}};
  // The default doc is already stored by SetUp; only the other two are written here.
  for (const Documento& d : {nota, pago}) folder.write(d);
  for (const Documento& d : {doc, nota, pago}) {
    SCOPED_TRACE(d.tipo);
    FacturaSource source(folder, d);
    cfdi_xml::CfdiBuild built = cfdi_xml::MAKEXML40(source.documento());
    ASSERT_TRUE(built) << built.cErrorXML;
    // As the provider returns it: the stamp added to the voucher's complement.
    xml::Element root = built.xml->root();
    // Reuses the builder's Complemento when there is one, so the stamp sits beside other
    // complements instead of in a second Complemento.
    xml::Element complemento = root.findFirst("Complemento");
    if (!complemento) complemento = root.appendChild("cfdi:Complemento");
    complemento.appendChild("tfd:TimbreFiscalDigital")
        .setAttribute("xmlns:tfd", "http://www.sat.gob.mx/TimbreFiscalDigital")
        .setAttribute("UUID", "5FB2822E-396D-4725-8521-CDC4BDD20CCF");
    // Serializes and reparses, so the comparison reads the stamped voucher from text rather than
    // from the builder's tree.
    const xml::Document stamped = xml::Document::parse(built.xml->toString());
    ReporteComparacion report;
    EXPECT_TRUE(COMPARAXMLVSDBF33(source, stamped, &report)) << report.texto;
  }
}

// Without a report pointer, a failed comparison writes its report to a .zRcp file under Temp.
TEST_F(ComparacionXml, AFailedComparisonLeavesItsOwnReportFile) {
  FacturaSource source(folder, doc);
  Voucher v;
  v.serie = "Z";
  EXPECT_FALSE(COMPARAXMLVSDBF33(source, parse(v)));
  // The same failing call runs twice; the file count below proves each run gets its own file.
  EXPECT_FALSE(COMPARAXMLVSDBF33(source, parse(v)));
  std::vector<fs::path> reports;
  for (const auto& e : fs::directory_iterator(folder.dir.path() / "Temp"))
    if (e.path().extension() == ".zRcp") reports.push_back(e.path());
  ASSERT_EQ(reports.size(), 2u);  // one per run, never one shared file
  // Both files hold the same report, so whichever the directory lists first will do.
  std::ifstream in(reports[0]);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Serie: Error\r\n"), std::string::npos);

  // A root that is not a Comprobante also fails; this runs after the count, so any file it leaves
  // is not checked.
  EXPECT_FALSE(COMPARAXMLVSDBF33(source, xml::Document::parse("<Factura/>")));
}

// GRABADATOSCFD33 writes the version to both the Facturas header and CFDDocs. It also records the
// stamp's UUID and splits the stamp time into a date field and a time field.
TEST_F(ComparacionXml, RecordingTheStampWritesVersionUuidDateAndTime) {
  FacturaSource source(folder, doc);
  GRABADATOSCFD33(source, parse(Voucher{}));
  // The tables are opened after the write, so they show what was stored.
  auto header = folder.table("Facturas");
  auto cfd = folder.table("CFDDocs");
  EXPECT_EQ(fieldTrim(header.get(), "CFDVERSION"), "4.0");
  EXPECT_EQ(fieldTrim(cfd.get(), "CFDVERSION"), "4.0");
  EXPECT_EQ(fieldTrim(cfd.get(), "FOLFISCAL"), "5FB2822E-396D-4725-8521-CDC4BDD20CCF");
  EXPECT_EQ(fieldDate(cfd.get(), "TIMBRAFECH"), core::Date(2021, 6, 6));
  EXPECT_EQ(fieldTrim(cfd.get(), "TIMBRAHORA"), "09:15:42");
}

// With CFD_VersionXML set to "CFDV2", the comparison also matches every voucher concept against
// the document's lines by code, quantity and price.
TEST_F(ComparacionXml, FormerSchemesCompareEveryLine) {
  Documento old;
  old.folio = "000200";
  old.lineas = {{.codigo = "ART1", .cantidad = "2", .precio = "50"}};
  folder.addArticulo({.lExiste = true, .cCodigo = "ART1"});
  folder.write(old);
  foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV2");
  {
    FacturaSource source(folder, old);
    auto& header = *source.documento().oDataSet;
    ASSERT_TRUE(header.Edit());
    header.FieldPut("IVATASA", core::Decimal::fromText("0.16"));
    ASSERT_TRUE(header.Update());
  }
  // Builds a version 2.2 voucher with lowercase attribute names, varying only its single concept.
  const auto voucher = [](const char* code, const char* cantidad, const char* unitario) {
    return xml::Document::parse(
        std::string("<Comprobante version=\"2.2\" serie=\"A\" folio=\"000200\" fecha=\"2021-06-05T10:30:00\" "
                    "total=\"116.00\" tipoDeComprobante=\"ingreso\"><Receptor rfc=\"URE180429TM6\"/>"
                    "<Conceptos><Concepto noIdentificacion=\"") +
        code + "\" cantidad=\"" + cantidad + "\" valorUnitario=\"" + unitario +
        "\"/></Conceptos></Comprobante>");
  };
  struct Case {
    const char* code;
    const char* cantidad;
    const char* unitario;
    bool match;
    const char* line;
  };
  // Prices are compared with IVA, as the header does not break it out.
  const Case cases[] = {
      {"ART1", "2", "58.00", true, "Codigo: ART1 | Cantidad: 2-2 | Precio: 58.00-58.00"},
      {"ART1", "3", "58.00", false, "Cantidad: 2-3"},
      {"ART1", "2", "50.00", false, "Precio: 58.00-50.00"},
      {"ART9", "2", "58.00", false, "Codigo: ART9 | No lo contiene."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FacturaSource source(folder, old);
    ReporteComparacion report;
    // COMPARAXMLVSDBF is the former-scheme comparison that reports each line as "Codigo | Cantidad
    // | Precio".
    EXPECT_EQ(COMPARAXMLVSDBF(source, voucher(c.code, c.cantidad, c.unitario), &report), c.match)
        << report.texto;
    EXPECT_NE(report.texto.find(c.line), std::string::npos) << report.texto;
  }
}

}  // namespace
}  // namespace noravik::cfdi_services
