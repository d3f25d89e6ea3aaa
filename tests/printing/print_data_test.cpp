// The print data of documents: the records of the print objects, the format-driven forms, and the
// readers of stamped CFDI files (golden dumps of what they fill).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "cfdi_services/cadena_original.h"
#include "foundation/logs/debug.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "platform/core/date.h"
#include "printing/cfdi/cfdi_qr.h"
#include "printing/cfdi/datos_cfdi.h"
#include "printing/cfdi/xml_report.h"
#include "printing/forms/print_forms.h"
#include "printing/forms/print_records.h"
#include "recording_device.h"
#include "test_support.h"

namespace noravik::printing {
namespace {

namespace fs = std::filesystem;
using core::Value;
using noravik::testing::readFile;
using noravik::testing::sharedDir;
using noravik::testing::sourceDir;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

// Stamped CFDI fixtures live in the source tree, not in the shared fixture folder.
fs::path cfdiData() {
  return sourceDir() / "tests/printing/data/cfdi";
}

// A few catalog rows, as the SAT files give them.
CatalogLookup fixtureCatalogs() {
  // Built once, as a function-local static, and read by every lookup this function returns.
  static const std::map<std::pair<std::string, std::string>, std::string> rows = {
      {{"catTipoComprobante", "I"}, "Ingreso"},
      {{"catTipoComprobante", "P"}, "Pago"},
      {{"catTipoComprobante", "T"}, "Traslado"},
      {{"catFormaPago", "03"}, "Transferencia electrónica de fondos"},
      {{"catFormaPago", "01"}, "Efectivo"},
      {{"catMetodoPago", "PUE"}, "Pago en una sola exhibición"},
      {{"catRegimenFiscal", "601"}, "General de Ley Personas Morales"},
      {{"catUsoCFDi", "G03"}, "Gastos en general"},
      {{"catTipoRelacion", "04"}, "Sustitución de los CFDI previos"},
      {{"catImpuestos", "001"}, "ISR"},
      {{"catImpuestos", "002"}, "IVA"},
      {{"catPACs", "SPR190613I52"}, "SOLUCIONES DE FACTURACIÓN DE PRUEBA"},
  };
  // An unknown catalog or key gives empty text, which is what the readers get for a row that is
  // not listed.
  return [](const std::string& catalog, const std::string& key) {
    auto it = rows.find({catalog, key});
    return it == rows.end() ? std::string() : it->second;
  };
}

// A stable text for comparing values: text is quoted so that empty text ("\"\"") differs from nil,
// logicals read .T./.F. and dates are ISO.
std::string shown(const Value& v) {
  if (v.isText()) return "\"" + v.asText() + "\"";
  if (v.isLogical()) return v.asLogical() ? ".T." : ".F.";
  if (v.isDate()) return v.asDate().toIso();
  return v.toDisplay();
}

// What the readers changed: every record member that differs from its initial value, then every row
// of every grid and every payment.
std::string dump(FormatoDoctos& f) {
  // For every record layout, a fresh record from makeRecord is the baseline, so members still at
  // their initial value never appear in a dump.
  std::ostringstream out;
  for (const RecordLayout& layout : documentRecords()) {
    const Value initial = makeRecord(layout);
    const core::Object& r = f.record(layout.record);
    for (const auto& name : r.names()) {
      const Value v = r.get(name);
      // A member the layout does not list is compared against nil, so it is printed whenever it
      // holds a value.
      const Value before = initial.asObject().get(name, Value());
      if (shown(v) != shown(before)) out << layout.record << ":" << name << " = " << shown(v) << "\n";
    }
  }
  // Grids are numbered from 1 to gridCount; within a row, nil and empty text members are skipped
  // to keep dumps short.
  for (int g = 1; g <= f.gridCount(); ++g) {
    int n = 0;
    for (const Value& row : f.grid(g).rows) {
      out << "grid " << g << " row " << ++n << ":";
      for (const auto& name : row.asObject().names()) {
        const Value v = row.asObject().get(name);
        if (!v.isNil() && !(v.isText() && v.asText().empty())) out << " " << name << "=" << shown(v);
      }
      out << "\n";
    }
  }
  int n = 0;
  for (const Value& p : f.aPagos) {
    out << "pago " << ++n << ":";
    for (const auto& name : p.asObject().names()) {
      const Value v = p.asObject().get(name);
      // Each payment is compared with a fresh record of layout index 11, so only what the reader
      // set is printed.
      const Value before = makeRecord(documentRecords()[11]).asObject().get(name, Value());
      if (shown(v) != shown(before)) out << " " << name << "=" << shown(v);
    }
    out << "\n";
  }
  return out.str();
}

class PrintData : public ::testing::Test {
 protected:
  // App data is reset before every test, so settings written by one test are not seen by the next.
  void SetUp() override { foundation::resetAppData(); }
  core::FixedClock clock{core::Timestamp(2024, 3, 1, 12, 0, 0)};
  // The clock fixes "now" at 2024-03-01 12:00:00, which is where the records' default date and
  // hour come from; it is declared after clock so it is destroyed first, while clock still exists.
  core::ScopedClock scoped{clock};
};

// ---------------------------------------------------------------------------------------------------
// The verification expression

// The providers' names come with no catalog: a document printed without it shows the provider's RFC,
// and the missing catalog is noted once, not at every document.
TEST(CatalogLookup, AMissingCatalogIsNotedOnceNotAtEveryDocument) {
  TempDir dir;
  foundation::resetAppData();
  // The catalog folder points at a subfolder that is never created.
  foundation::ZSETAPPDATA("DIR_CATSAT", (dir.path() / "catSAT").string());
  std::vector<std::string> said;
  // Debug output is captured to count how many times the missing catalog is reported.
  foundation::setDebugOutput([&said](std::string_view text) { said.emplace_back(text); });
  for (int document = 0; document < 3; ++document)
    EXPECT_EQ(satCatalogLookup()("catPACs", "SPR190613I52"), "");
  // The hook and app data are put back before the asserts, so a failing assert does not leave them
  // set for later tests.
  foundation::setDebugOutput({});
  foundation::resetAppData();
  // Three lookups, one message: the note is given once, not at each document.
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("catPACs"), std::string::npos) << said[0];
}

TEST(CfdiQr, EveryPublishedCaseGivesTheSameExpression) {
  NORAVIK_REQUIRE_SHARED();
  // Each non-empty line has six tab-separated fields: the five inputs of cfdiQrText and the
  // expected text.
  std::ifstream in(sharedDir() / "fixtures/qr/cfdi40-expressions.tsv");
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string part; std::getline(s, part, '\t');) f.push_back(part);
    ASSERT_EQ(f.size(), 6u) << line;
    EXPECT_EQ(cfdiQrText(f[0], f[1], f[2], f[3], f[4]), f[5]) << line;
    ++cases;
  }
  // A missing or empty case file would otherwise pass with no checks at all.
  EXPECT_GE(cases, 5);
}

TEST(CfdiQr, TotalKeepsOneDecimalAndAtMostSix) {
  const std::pair<const char*, const char*> cases[] = {
      {"1160.00", "1160.0"},    {"1160", "1160.0"},          {"0", "0.0"},      {"1234.50", "1234.5"},
      {"0.000001", "0.000001"}, {"12.1234567", "12.123457"}, {" 7.10 ", "7.1"},
  };
  // At least one decimal, trailing zeros dropped, rounding at six places (12.1234567 gives
  // 12.123457), surrounding spaces trimmed.
  for (const auto& [total, expected] : cases) EXPECT_EQ(qrTotal(total), expected) << total;
  // A seal shorter than eight characters is taken whole.
  EXPECT_EQ(cfdiQrQuery("U", "A", "B", "1", "abc"), "id=U&re=A&rr=B&tt=1.0&fe=abc");
}

// A CFDI 3.2 keeps the SAT's older expression: no address nor seal, the total in 10.6 digits.
TEST(CfdiQr, Version32UsesTheOlderExpression) {
  // The total is padded to ten integer digits and six decimals (1234.5678 gives
  // 0000001234.567800), and "&" in the receiver's RFC is written as "&amp;".
  EXPECT_EQ(
      cfdiQrText32("AD662D33-6934-459C-A128-BDF0393F0F44", "EKU9003173C9", "AÑ&010101AB1", "1234.5678"),
      "?re=EKU9003173C9&rr=AÑ&amp;010101AB1&tt=0000001234.567800&id=AD662D33-6934-459C-A128-BDF0393F0F44");
  // Spaces around the total are trimmed and zero gives all zero digits.
  EXPECT_EQ(cfdiQrText32("U", "A", "B", " 0 "), "?re=A&rr=B&tt=0000000000.000000&id=U");
}

// ---------------------------------------------------------------------------------------------------
// Records and forms

TEST_F(PrintData, TheDocumentObjectHasItsThirtyEightRecordsEachMemberOnce) {
  EXPECT_EQ(documentRecords().size(), 38u);
  // Empty folders are enough: records are built without reading any format.
  FormatoDoctos f{FormatFolders{}};
  for (const RecordLayout& layout : documentRecords()) {
    SCOPED_TRACE(std::string(layout.record));
    ASSERT_TRUE(f.records().has(layout.record));
    const auto names = f.record(layout.record).names();
    // Names are compared upper-cased because formats reach members in any letter case, so two
    // members differing only by case would clash.
    std::set<std::string> upper;
    for (auto n : names) {
      for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_TRUE(upper.insert(n).second) << n;
    }
  }
  // These counts pin how many members remain after the layouts' repeated names are merged.
  EXPECT_EQ(f.record("oDocumento").size(), 109u);  // cReferencia, cDocumento, mComentario listed twice
  EXPECT_EQ(f.record("oXML").size(), 64u);         // the currency, export, relations and legends printed
  EXPECT_EQ(f.record("oPago").size(), 32u);
  EXPECT_EQ(f.record("oPartida").size(), 53u);  // 55 listed, nIVA and nPrecio twice
  EXPECT_EQ(f.record("oAlmacen").size(), 15u);
  // Initial values of their own.
  EXPECT_EQ(shown(f.record("oDocumento").get("nTipoPago")), "1");
  // The default date and hour come from the fixed clock of the fixture.
  EXPECT_EQ(shown(f.record("oDocumento").get("dFecha")), "2024-03-01");
  EXPECT_EQ(shown(f.record("oDocumento").get("cHora")), "\"12:00:00\"");
  EXPECT_EQ(shown(f.record("oDocumento").get("lSucursal")), ".F.");
  EXPECT_EQ(f.record("oDocumento").get("aCortes").typeLetter(), 'A');
  // The verification address starts out ending in "?"; the readers append the query to it (see the
  // invoice test).
  EXPECT_EQ(f.record("oXML").get("cCBBInfo").asText(),
            "https://verificacfdi.facturaelectronica.sat.gob.mx/default.aspx?");
  EXPECT_TRUE(f.record("oCartaPorte").get("cQRInfo").asText().ends_with("?"));
  EXPECT_EQ(shown(f.record("oCartaPorte").get("lComplemento")), ".F.");
  // Formats read the records through the print object, in any letter case.
  EXPECT_EQ(shown(f.ZDOCOMMAND(":OXML:cfolioFISCAL")), "\"\"");
  EXPECT_EQ(shown(f.ZDOCOMMAND(":oDocumento:cNoSuchMember")), "\"command error\"");
}

TEST_F(PrintData, TheCutObjectHasTwoRecordsAndNoReportVariables) {
  // The cut form has no report variables, so VarDefine is an unknown command there, unlike in the
  // document object below.
  ZPrintCutsForm cut{FormatFolders{}};
  EXPECT_TRUE(cut.records().has("oDocumento"));
  EXPECT_TRUE(cut.records().has("oTotales"));
  EXPECT_FALSE(cut.records().has("oXML"));
  EXPECT_EQ(cut.record("oTotales").size(), 12u);
  EXPECT_EQ(shown(cut.ZDOCOMMAND(":VarDefine(\"nSuma\")")), "\"command error\"");
  FormatoDoctos doc{FormatFolders{}};
  EXPECT_NE(shown(doc.ZDOCOMMAND(":VarDefine(\"nSuma\")")), "\"command error\"");
}

TEST_F(PrintData, DepartRedefinesTheColumnOfItsFieldAndAddsLineBreaksEachTime) {
  FormatoDoctos f{FormatFolders{}};
  // Arguments: field, decimals, picture, left, size, a flag, header, and for nImporte a final true
  // that turns on lTotal.
  f.Depart("cDescrip", 0, {}, 100.0, 40.0, false, std::string("Descripción"));
  f.Depart("nImporte", 2, std::string("9,999.99"), 1800.0, 12.0, false, std::string("Importe"), true);
  // The same field again changes its column.
  f.Depart("cDescrip", 0, {}, 200.0, {}, false, std::string("Concepto"));
  // Line breaks are never merged: each "CR" call adds one more column.
  f.Depart("CR");
  f.Depart("CR");
  const auto& cols = f.GetStru(1);
  ASSERT_EQ(cols.size(), 4u);
  EXPECT_EQ(cols[0].cHeader, "Concepto");
  EXPECT_EQ(cols[0].nLeft, 200);
  EXPECT_EQ(cols[0].nSize, 40);
  EXPECT_EQ(cols[0].nPos, 3);
  EXPECT_EQ(cols[0].bWhen, ".T.");
  EXPECT_TRUE(cols[1].lTotal);
  EXPECT_EQ(cols[2].cField, "CR");
  EXPECT_EQ(cols[3].cField, "CR");
  // From a format: Departs names the grid first; an empty condition reads ".t.".
  f.ZDOCOMMAND(":Departs(10, \"cIdDocto\", 0, , 100, 36, .F., \"UUID\", .F., \"\")");
  ASSERT_EQ(f.GetStru(10).size(), 1u);
  EXPECT_EQ(f.GetStru(10)[0].cHeader, "UUID");
  EXPECT_EQ(f.GetStru(10)[0].bWhen, ".t.");
}

TEST_F(PrintData, LoadFormCompilesOnceAndTheCachedProgramIsNotReadAgain) {
  TempDir dir;
  // The table holds one template, Texto with cTexto translated to a TextOut call, then the
  // "--vars--" marker.
  writeFile(dir / "CommandsVars.tolv", "Tabla\r\n\r\nTexto cTexto&:TextOut(0, cTexto)\r\n--vars--\r\n");
  writeFile(dir / "Doc.z", "Plantillas\r\nTexto \"Uno\"\r\nFinPlantillas\r\n");
  // Passed by reference as the cache: if empty, LoadForm compiles and fills it; if set, LoadForm
  // takes it.
  std::shared_ptr<const zProgram> cached;
  FormatoDoctos first({dir.path(), dir.path()});
  ASSERT_TRUE(first.LoadForm("Doc.z", cached));
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->aTemplates.size(), 1u);
  // The format changes on disk after the first compile, to show the second load does not read it.
  writeFile(dir / "Doc.z", "Plantillas\r\nTexto \"Uno\"\r\nTexto \"Dos\"\r\nFinPlantillas\r\n");
  FormatoDoctos second({dir.path(), dir.path()});
  ASSERT_TRUE(second.LoadForm("Doc.z", cached));
  // The second object shares the cached program itself, not a copy, and still sees one template.
  EXPECT_EQ(second.oProgram.get(), cached.get());
  EXPECT_EQ(second.oProgram->aTemplates.size(), 1u);
  // A missing format is an error, not an empty print.
  std::shared_ptr<const zProgram> none;
  FormatoDoctos missing({dir.path(), dir.path()});
  EXPECT_FALSE(missing.LoadForm("NoExiste.z", none));
  EXPECT_NE(missing.nError, 0);
  // A failed load leaves the cache empty, so a missing format is looked for again on the next
  // print.
  EXPECT_FALSE(none);  // nothing is kept: the next print reads the folder again
}

TEST_F(PrintData, TheWaitBoxIsUpWhileAFormatCompilesAndClosedBeforeItsProblemsShow) {
  TempDir dir;
  writeFile(dir / "CommandsVars.tolv", "Tabla\r\n\r\nTexto cTexto&:TextOut(0, cTexto)\r\n--vars--\r\n");
  // The unknown command makes compilation produce a message, used to check when it is shown.
  writeFile(dir / "Doc.z", "Texto \"Uno\"\r\n(:NoExiste())\r\n");
  std::vector<std::string> seen;
  bool open = false;
  // The first callback opens the box with a title and text, the second closes it; open records
  // whether a message arrived while the box was up.
  setFormatWaitBox({[&](const std::string& title, const std::string& text) {
                      seen.push_back(title + "|" + text);
                      open = true;
                    },
                    [&] {
                      seen.push_back("cerrada");
                      open = false;
                    }});
  foundation::setMessageHook([&](std::string_view, std::string_view) {
    seen.push_back(open ? "mensaje con la caja abierta" : "mensaje");
  });
  std::shared_ptr<const zProgram> cached;
  FormatoDoctos first({dir.path(), dir.path()});
  ASSERT_TRUE(first.LoadForm("Doc.z", cached));
  // CompileForm is the second pass, with its own box; the expected list shows both boxes closed
  // before the message is shown.
  first.CompileForm();
  // A register's later prints take the compiled program: only the definition pass shows the box.
  FormatoDoctos second({dir.path(), dir.path()});
  // With the cache filled, this load adds nothing to seen: only the first object's passes open
  // boxes.
  ASSERT_TRUE(second.LoadForm("Doc.z", cached));
  // Hooks are removed before comparing, so a failure does not leave them installed.
  setFormatWaitBox({});
  foundation::setMessageHook({});
  EXPECT_EQ(seen, (std::vector<std::string>{"Formatos de Impresión|Compilando Formato\nEspere...", "cerrada",
                                            "Compilador Formatos|Generando Reporte.\nEspere...", "cerrada",
                                            "mensaje"}));
}

// ---------------------------------------------------------------------------------------------------
// Readers of stamped files

class StampedReaders : public PrintData {
 protected:
  void SetUp() override {
    PrintData::SetUp();
    NORAVIK_REQUIRE_SHARED();
    // The original-chain builder is created from the shared SAT folder, so these tests need the
    // shared fixtures.
    cadenas = std::make_unique<cfdi_services::CadenaOriginal>(sharedDir() / "sat");
  }
  // New parses the file and ties it to f, LeeCFD fills the records and grids, End finishes; the
  // dump is taken only after End.
  std::string read(const std::string& file, FormatoDoctos& f) {
    XMLReport reader;
    reader.lookup = fixtureCatalogs();
    reader.cadenas = cadenas.get();
    reader.New((cfdiData() / file).string(), f);
    // A parse failure is reported but the steps still run, so the dump shows what was filled.
    EXPECT_TRUE(reader.parsed()) << file;
    reader.LeeCFD(f);
    reader.End();
    return dump(f);
  }
  std::unique_ptr<cfdi_services::CadenaOriginal> cadenas;
};

TEST_F(StampedReaders, GoldenDumpsOfEveryKindOfStampedFile) {
  for (const char* name :
       {"factura40", "factura33", "factura32", "cartaporte31", "pagos10", "pagos20", "otros_prefijos"}) {
    SCOPED_TRACE(name);
    FormatoDoctos f{FormatFolders{}};
    const std::string got = read(std::string(name) + ".xml", f);
    const fs::path golden = sourceDir() / "tests/printing/data/golden" / (std::string(name) + ".print.dump");
    // With NORAVIK_UPDATE_GOLDEN set, the golden files are rewritten from the current output
    // before the comparison, which then passes; the rewritten files need reviewing.
    if (std::getenv("NORAVIK_UPDATE_GOLDEN")) writeFile(golden, got);
    EXPECT_EQ(got, readFile(golden));
  }
}

TEST_F(StampedReaders, OtherPrefixesReadTheSameAsTheUsualOnes) {
  FormatoDoctos usual{FormatFolders{}}, other{FormatFolders{}};
  // The same invoice written with other namespace prefixes must give an identical dump.
  EXPECT_EQ(read("factura40.xml", usual), read("otros_prefijos.xml", other));
}

TEST_F(StampedReaders, InvoiceReadsVoucherTaxesLocalTaxesAndTheQrInTheSatsOrder) {
  FormatoDoctos f{FormatFolders{}};
  read("factura40.xml", f);
  // Lines numbered from 1, each with its own tax grid.
  ASSERT_EQ(f.grid(1).rows.size(), 2u);
  // Lines are numbered from 1 in grid 1.
  EXPECT_EQ(shown(f.grid(1).rows[0].asObject().get("nPartida")), "1");
  // The voucher's own taxes, one row each: two transfers in grid 8, the retention in grid 9.
  ASSERT_EQ(f.grid(8).rows.size(), 2u);
  EXPECT_EQ(shown(f.grid(8).rows[0].asObject().get("nMonto")), "160.00");
  EXPECT_EQ(shown(f.grid(8).rows[1].asObject().get("cDescrip")), "\"IVA Exento\"");
  ASSERT_EQ(f.grid(9).rows.size(), 1u);
  EXPECT_EQ(shown(f.grid(9).rows[0].asObject().get("cDescrip")), "\"Ret. ISR\"");
  // Local transfer from the transfer's own attributes; the retention too.
  const int local = f.record("oImpuestosLocales").get("nImpuestos").asNumber().toInt();
  ASSERT_EQ(f.grid(local).rows.size(), 2u);
  EXPECT_EQ(shown(f.grid(local).rows[0].asObject().get("cImpuesto")), "\"ISH\"");
  EXPECT_EQ(shown(f.grid(local).rows[0].asObject().get("nTasaCuota")), "1.00");
  EXPECT_EQ(shown(f.record("oXML").get("cRetLocal1_Nombre")), "\"Cedular\"");
  // The query carries the UUID, the RFCs with "&" written as "&amp;", the total in qrTotal form
  // (1160.0) and the end of the seal.
  EXPECT_EQ(f.record("oXML").get("cCBBInfo").asText(),
            "https://verificacfdi.facturaelectronica.sat.gob.mx/default.aspx?id=5FB2822E-396D-4725-8521-"
            "CDC4BDD20CCF&re=EKU9003173C9&rr=&amp;ÑO010101A&amp;1&tt=1160.0&fe=Njc4OTA=");
  // The original chain starts with "||" then the version, series and folio fields separated by
  // "|".
  EXPECT_TRUE(
      f.record("oXML").get("cCadenaOriginal").asText().starts_with("||4.0|A|101|2024-03-01T10:00:00|03|"));
  EXPECT_EQ(shown(f.record("oXML").get("cFolioFiscalRelacionado")),
            "\"8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C\"");
}

TEST_F(StampedReaders, PaymentsTwoZeroPutEachPaymentsDocumentsInAGridOfTheirOwn) {
  FormatoDoctos f{FormatFolders{}};
  read("pagos20.xml", f);
  ASSERT_EQ(f.aPagos.size(), 2u);
  // Grids 3 and 4 hold the related documents of the first and second payment.
  ASSERT_EQ(f.grid(3).rows.size(), 1u);  // ImpuestosP is no related document
  ASSERT_EQ(f.grid(4).rows.size(), 1u);
  EXPECT_EQ(shown(f.grid(3).rows[0].asObject().get("cIdDocto")), "\"8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C\"");
  EXPECT_EQ(shown(f.grid(4).rows[0].asObject().get("nMontoPago")), "58.00");
  // Each payment's and each document's taxes have a grid.
  const int taxes = f.aPagos[1].asObject().get("nImpuestos").asNumber().toInt();
  ASSERT_EQ(f.grid(taxes).rows.size(), 1u);
  EXPECT_EQ(shown(f.grid(taxes).rows[0].asObject().get("nBase")), "50.00");
}

// ---------------------------------------------------------------------------------------------------
// The fillers of the document prints

TEST_F(PrintData, VoucherIvaAtAnotherRateLeavesTheDocumentsFigures) {
  for (const char* rate : {"0.160000", "0.080000"}) {
    SCOPED_TRACE(rate);
    std::string xml = readFile(cfdiData() / "factura33.xml");
    // Every occurrence is replaced; the replacement has the same length, so searching again from
    // at + 1 never skips or repeats one.
    for (size_t at = xml.find("0.160000"); at != std::string::npos; at = xml.find("0.160000", at + 1))
      xml.replace(at, 8, rate);
    FormatoDoctos f{FormatFolders{}};
    // A preset nIVA of 7 shows whether the reader overwrote it.
    f.record("oDocumento").set("nIVA", Value(core::Decimal(7)));
    LEEDATOSXML33(f, xml::Document::parse(xml), fixtureCatalogs());
    // At 16% the reader sets nIVA to 16.00; at 8% it leaves the preset 7 as it was.
    EXPECT_EQ(shown(f.record("oDocumento").get("nIVA")), std::string(rate) == "0.160000" ? "16.00" : "7");
    EXPECT_EQ(f.record("oXML").get("cCBBInfo").asText(),
              "https://verificacfdi.facturaelectronica.sat.gob.mx/default.aspx?id=AD662D33-6934-459C-A128-"
              "BDF0393F0F44&re=EKU9003173C9&rr=XAXX010101000&tt=116.0&fe=bG8zMw==");
    EXPECT_EQ(shown(f.record("oXML").get("cNombreProvCertificado")),
              "\"SOLUCIONES DE FACTURACIÓN DE PRUEBA\"");
  }
}

TEST_F(PrintData, StampedFileOfVersionThreeTwoIsReadWithItsAddresses) {
  TempDir dir;
  fs::copy_file(cfdiData() / "factura32.xml", dir / "F.xml");
  FormatoDoctos f{FormatFolders{}};
  CfdPrintSettings s;
  // The version setting picks the reader; "CFDV3.2" reads the older layout with addresses.
  s.versionXml = "CFDV3.2";
  ASSERT_TRUE(LEEDATOSXML(f, dir / "F.xml", s, fixtureCatalogs()));
  EXPECT_EQ(shown(f.record("oCliente").get("cNumInterior")), "\"B\"");
  EXPECT_EQ(shown(f.record("oAlmacen").get("cCalle")), "\"Hidalgo\"");
  EXPECT_EQ(shown(f.record("oDocumento").get("nTasaIVA")), "0.160000");
  EXPECT_EQ(shown(f.record("oXML").get("cCertificadoSAT")), "\"20001000000100005761\"");
  ASSERT_EQ(f.grid(1).rows.size(), 1u);
  // A version setting other than CFDI reads nothing; a missing file neither.
  FormatoDoctos other{FormatFolders{}};
  // With default settings nothing is read, yet the call still reports success.
  EXPECT_TRUE(LEEDATOSXML(other, dir / "F.xml", CfdPrintSettings{}, fixtureCatalogs()));
  EXPECT_EQ(other.grid(1).rows.size(), 0u);
  // A missing file is the case that returns false.
  EXPECT_FALSE(LEEDATOSXML(other, dir / "NoExiste.xml", s, fixtureCatalogs()));
}

TEST_F(PrintData, TheCartaPorteIsReadAfterTheVoucherWhenItsModuleIsActive) {
  TempDir dir;
  fs::copy_file(cfdiData() / "cartaporte31.xml", dir / "T.xml");
  CfdPrintSettings s;
  s.versionXml = "CFDV4.0";
  for (bool module : {false, true}) {
    SCOPED_TRACE(module);
    s.cartaPorte = module;
    FormatoDoctos f{FormatFolders{}};
    ASSERT_TRUE(LEEDATOSXML(f, dir / "T.xml", s, fixtureCatalogs()));
    // The carta porte rows (grid 17) and lComplemento are filled only with the module on; the
    // voucher's UUID is read either way.
    EXPECT_EQ(f.grid(17).rows.size(), module ? 2u : 0u);
    EXPECT_EQ(shown(f.record("oCartaPorte").get("lComplemento")), module ? ".T." : ".F.");
    EXPECT_EQ(f.record("oXML").get("cFolioFiscal").asText(), "0E5F0B25-D8F4-4D1A-9F63-6A1F4C1C3C11");
  }
}

TEST_F(PrintData, AcknowledgementsOfBothShapes) {
  TempDir dir;
  writeFile(
      dir / "uno.xml",
      "<s:Envelope xmlns:s=\"urn:x\"><CancelaCFDResult Fecha=\"2024-03-02T10:00:00\" RfcEmisor=\"\">"
      "<Folios><UUID>5FB2822E-396D-4725-8521-CDC4BDD20CCF</UUID><EstatusUUID>201</EstatusUUID></Folios>"
      "<Signature><SignatureValue>U0VMTE8=</SignatureValue></Signature></CancelaCFDResult></s:Envelope>");
  writeFile(
      dir / "dos.xml",
      "<acuse fecha_cancelacion_sat=\"2024-03-03\" estatus=\"Cancelado\"><cancelacion>QUJD</cancelacion>"
      "</acuse>");
  writeFile(dir / "roto.xml", "<acuse");
  struct Case {
    const char* file;
    const char* status;
    const char* seal;
    const char* date;
    const char* uuid;
  } cases[] = {
      {"uno.xml", "201", "U0VMTE8=", "2024-03-02T10:00:00", "5FB2822E-396D-4725-8521-CDC4BDD20CCF"},
      {"dos.xml", "201", "QUJD", "2024-03-03", "UUID-DEL-RENGLON"},
      {"roto.xml", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    FormatoDoctos f{FormatFolders{}};
    core::Object& a = f.record("oAcuse");
    LEEACUSE(a, dir / c.file, "EKU9003173C9", "UUID-DEL-RENGLON");
    EXPECT_EQ(a.get("cStatusCFDI").asText(), c.status);
    EXPECT_EQ(a.get("cSelloSAT").asText(), c.seal);
    EXPECT_EQ(a.get("cFechaCancelacion").asText(), c.date);
    EXPECT_EQ(a.get("cFolioFiscal").asText(), c.uuid);
    EXPECT_EQ(a.get("cRFCEmisor").asText(), std::string(c.file) == "roto.xml" ? "" : "EKU9003173C9");
  }
}

TEST_F(PrintData, StampSummaryOfBothVersionsAndIndentedText) {
  // The result is optional: empty for a missing file, otherwise an object of the stamp's
  // attributes.
  const auto v11 = TIMBREFISCALHASH(cfdiData() / "factura33.xml", fixtureCatalogs());
  ASSERT_TRUE(v11);
  EXPECT_EQ(v11->asObject().get("NombreProvCertif").asText(), "SOLUCIONES DE FACTURACIÓN DE PRUEBA");
  // For a version 1.1 stamp the provider's name comes from the catalog and the code image is named
  // after the UUID with ".jpg".
  EXPECT_EQ(v11->asObject().get("CBBTimbrado").asText(), "AD662D33-6934-459C-A128-BDF0393F0F44.jpg");
  const auto v10 = TIMBREFISCALHASH(cfdiData() / "factura32.xml", fixtureCatalogs());
  ASSERT_TRUE(v10);
  // The older stamp of a 3.2 file has no provider name and keeps its attribute names as written,
  // e.g. noCertificadoSAT.
  EXPECT_FALSE(v10->asObject().has("NombreProvCertif"));
  EXPECT_EQ(v10->asObject().get("noCertificadoSAT").asText(), "20001000000100005761");
  EXPECT_FALSE(TIMBREFISCALHASH(cfdiData() / "no-existe.xml", fixtureCatalogs()));

  const auto text = XMLIDENT(cfdiData() / "factura33.xml");
  ASSERT_TRUE(text);
  // The indented text puts each child on its own line, two spaces deeper than its parent.
  EXPECT_NE(text->find("\n  <cfdi:Emisor"), std::string::npos) << *text;
  EXPECT_FALSE(XMLIDENT(cfdiData() / "no-existe.xml"));
}

TEST_F(PrintData, RowFillersAndIneRows) {
  FormatoDoctos f{FormatFolders{}};
  // Column names as the reader looks them up; FOLFISCAL has spaces around it to show they are
  // trimmed.
  std::map<std::string, Value> row = {{"CFDTIPO", "2"},
                                      {"FOLFISCAL", " 5FB2822E-396D-4725-8521-CDC4BDD20CCF "},
                                      {"CFDVERSION", "4.0"},
                                      {"USOCFDI", "G03: Gastos en general"},
                                      {"COMPROBANT", "I"},
                                      {"METODOPAGO", "PUE"},
                                      {"RFCPROVCER", "SPR190613I52"},
                                      {"TIMBRAFECH", Value(*core::Date::fromIso("2024-03-01"))},
                                      {"TIMBRAHORA", "10:01:02"},
                                      {"SUCURSAL", true}};
  // Any column not in the map reads as nil, as an empty field would.
  RowReader reader = [&](std::string_view field) {
    auto it = row.find(std::string(field));
    return it == row.end() ? Value() : it->second;
  };
  CfdPrintSettings s;
  s.versionXml = "CFDV4.0";
  s.regimenFiscal = "601";
  // The emission date and hour come from this argument, not from the row.
  LEEDATOSXMLDBF(f, reader, {*core::Date::fromIso("2024-03-01"), "10:00:00"}, "", s, fixtureCatalogs());
  core::Object& x = f.record("oXML");
  EXPECT_EQ(x.get("cFolioFiscal").asText(), "5FB2822E-396D-4725-8521-CDC4BDD20CCF");
  // The catalog text is joined to its key with "-", ", " or " - " depending on the member, as the
  // next checks show.
  EXPECT_EQ(x.get("cUsoCFDi").asText(), "G03-Gastos en general");
  EXPECT_EQ(x.get("cTipoComprobante").asText(), "I Ingreso");
  EXPECT_EQ(x.get("cMetododePago").asText(), "PUE - Pago en una sola exhibición");
  // The stamp date and hour columns are joined with "T".
  EXPECT_EQ(x.get("cTimbradoFecha").asText(), "2024-03-01T10:01:02");
  EXPECT_EQ(x.get("cEmisionFecha").asText(), "2024-03-01T10:00:00");
  // The regime comes from the settings, not from the row.
  EXPECT_EQ(x.get("cEmisorRegimenFiscal").asText(), "601");
  EXPECT_EQ(shown(f.record("oDocumento").get("lSucursal")), ".T.");

  std::vector<std::map<std::string, Value>> ine = {
      {{"TIPPROCESO", "Ordinario"},
       {"TIPCOMITE", "Ejecutivo"},
       {"IDCONTNAL", "1"},
       {"CVENTIDAD", "JAL"},
       {"TIPAMBITO", "Local"},
       {"IDCONTENT", "9"}},
      {{"TIPPROCESO", "Ordinario"}, {"TIPCOMITE", "Ejecutivo"}, {"IDCONTNAL", "2"}, {"CVENTIDAD", ""}}};
  std::vector<RowReader> rows;
  for (auto& r : ine)
    rows.push_back([&r](std::string_view field) {
      auto it = r.find(std::string(field));
      return it == r.end() ? Value() : it->second;
    });
  // The INE record is returned by reference, so o is the same object as f's oINE.
  core::Object& o = REPCOMPLEMENTOINE(rows, f.record("oINE"));
  EXPECT_EQ(shown(o.get("lComplemento")), ".T.");
  EXPECT_EQ(o.get("cIdContabNal").asText(), "2");     // the last row wins
  // Rows are applied in order, so the later row's values overwrite the earlier ones.
  EXPECT_EQ(o.get("cClaveEntidad").asText(), "JAL");  // an empty entity leaves the one before
}

}  // namespace
}  // namespace noravik::printing
