// The shipped print formats: copied into the company's folders without touching a user's file, each
// compiled and run through its definition pass, and stamped documents printed to PDFs through them.
#include "printing/forms/shipped_formats.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cfdi_services/cadena_original.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "long_invoice.h"
#include "printing/cfdi/xml_report.h"
#include "printing/forms/document_printer.h"
#include "printing/forms/print_forms.h"
#include "test_support.h"

namespace noravik::printing {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::runCommand;
using noravik::testing::sharedDir;
using noravik::testing::sourceDir;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

TEST(ShippedFormats, CopiedIntoEmptyFoldersButNeverOverAUsersFile) {
  TempDir dir;
  const FormatFolders folders{dir / "formatos", dir / "drivers"};
  fs::create_directories(folders.formats);
  writeFile(folders.formats / "NOTACREDITO.Z", "// el formato del usuario\n");
  const ShippedCopy first = installShippedFormats(folders, dir / "imagenes");
  EXPECT_TRUE(first.errors.empty()) << ::testing::PrintToString(first.errors);
  for (const char* f : {"FacturaCFDi40.z", "FacturaCFDi40(XML).z", "NotaCreditoCFDi40.z", "REPagosCFDi20.z",
                        "Factura-CorteDiario.z", "NotaCredito-CorteDiario.z", "ComprobanteCuenxCob(Ticket).z",
                        "ComplementoCartaPorte31.z", "ComplementoINE11.z"})
    EXPECT_TRUE(fs::exists(folders.formats / f)) << f;
  EXPECT_TRUE(fs::exists(folders.drivers / "CommandsVars.tolv"));
  EXPECT_TRUE(fs::exists(dir / "imagenes/Cancelado.gif"));
  // The user's note format, named in other letters, stays as it was and no second copy is made.
  EXPECT_EQ(readFile(folders.formats / "NOTACREDITO.Z"), "// el formato del usuario\n");
  EXPECT_FALSE(fs::exists(folders.formats / "NotaCredito.z"));
  // A second run copies only what went missing.
  fs::remove(folders.formats / "REPagosCFDi20.z");
  writeFile(folders.formats / "FacturaCFDi40.z", "// cambiado\n");
  const ShippedCopy second = installShippedFormats(folders, dir / "imagenes");
  ASSERT_EQ(second.copied.size(), 1u);
  EXPECT_EQ(second.copied[0].filename(), "REPagosCFDi20.z");
  EXPECT_EQ(readFile(folders.formats / "FacturaCFDi40.z"), "// cambiado\n");
}

TEST(ShippedFormats, APrintWhoseFormatIsMissingCopiesTheShippedOneFirst) {
  noravik::testing::guiApp();
  foundation::resetAppData();
  TempDir dir;
  const FormatFolders folders{dir / "formatos", dir / "drivers"};
  FormatDocumentPrinter printer(folders);
  DocumentPrintRequest request;
  request.format = "NotaCreditoCFDi40.z";
  request.pdfFolder = dir.path();
  request.pdfName = "nota";
  // What every fill of a stamped document gives the format (a print whose format errs fails).
  request.fill = [](FormatoDoctos& f) { f.record("oXML").set("cCadenaTimbre", std::string()); };
  const DocumentPrintResult printed = printer.print(request);
  ASSERT_TRUE(printed.ok) << printed.error;
  EXPECT_TRUE(fs::exists(dir / "nota.pdf"));
  // A format whose expressions fail while printing fails the print and leaves no PDF to mail.
  request.fill = nullptr;
  request.pdfName = "rota";
  const DocumentPrintResult roto = printer.print(request);
  EXPECT_FALSE(roto.ok);
  EXPECT_NE(roto.error.find("cCadenaTimbre"), std::string::npos) << roto.error;
  EXPECT_FALSE(fs::exists(dir / "rota.pdf"));
  EXPECT_TRUE(roto.pdf.empty());
  EXPECT_TRUE(fs::exists(folders.drivers / "CommandsVars.tolv"));
  // A format the program does not ship stays an error.
  request.format = "NoExiste.z";
  const DocumentPrintResult missing = printer.print(request);
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("NoExiste.z"), std::string::npos) << missing.error;
}

TEST(ShippedFormats, EveryFormatCompilesAndItsDefinitionPassRunsClean) {
  noravik::testing::guiApp();
  foundation::resetAppData();
  TempDir dir;
  const FormatFolders folders{dir / "formatos", dir / "drivers"};
  installShippedFormats(folders, dir / "imagenes");
  std::vector<std::string> shown;
  foundation::setMessageHook([&](std::string_view, std::string_view t) { shown.emplace_back(t); });
  for (const auto& entry : fs::directory_iterator(folders.formats)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".z") || name.starts_with("Complemento")) continue;
    SCOPED_TRACE(name);
    std::unique_ptr<ZPrintDocsForm> form;
    if (name.find("CorteDiario") != std::string::npos)
      form = std::make_unique<ZPrintCutsForm>(folders);
    else
      form = std::make_unique<FormatoDoctos>(folders);
    form->aComplement = {{"ComplementoCartaPorte31", true}, {"ComplementoINE11", true}};
    ASSERT_TRUE(form->LoadForm(name)) << ::testing::PrintToString(form->aLoadErrors);
    form->CompileForm();
    EXPECT_TRUE(shown.empty()) << ::testing::PrintToString(shown);
    shown.clear();
    EXPECT_FALSE(form->GetStru(1).empty() && form->GetStru(10).empty());
  }
  foundation::setMessageHook({});
}

// Prints a stamped file of the test data through a shipped format into `dir`; the PDF's text.
struct Printed {
  DocumentPrintResult result;
  std::string text;
  std::vector<std::string> shown;
};
Printed printStamped(const fs::path& dir, const std::string& format, const std::string& xml,
                     const std::function<void(FormatoDoctos&)>& more = {}, bool sinTimbre = false) {
  noravik::testing::guiApp();
  foundation::resetAppData();
  const FormatFolders folders{dir / "formatos", dir / "drivers"};
  installShippedFormats(folders, dir / "imagenes");
  foundation::ZSETAPPDATA("DIR_IMAGENES", (dir / "imagenes").string());
  cfdi_services::CadenaOriginal cadenas(sharedDir() / "sat");
  Printed out;
  foundation::setMessageHook([&](std::string_view, std::string_view t) { out.shown.emplace_back(t); });
  FormatDocumentPrinter printer(folders);
  DocumentPrintRequest request;
  request.format = format;
  request.complements = {{"ComplementoCartaPorte31", true}, {"ComplementoINE11", true}};
  request.output = DocumentOutput::Pdf;
  request.copies = 0;
  request.pdfFolder = dir;
  request.pdfName = "documento";
  request.sinTimbre = sinTimbre;
  request.fill = [&](FormatoDoctos& form) {
    XMLReport reader;
    reader.cadenas = &cadenas;
    reader.lookup = [](const std::string&, const std::string&) { return std::string(); };
    reader.New((sourceDir() / "tests/printing/data/cfdi" / xml).string(), form);
    reader.LeeCFD(form);
    if (more) more(form);
  };
  out.result = printer.print(request);
  foundation::setMessageHook({});
  if (out.result.ok)
    out.text = runCommand({"/usr/bin/pdftotext", "-raw", out.result.pdf.string(), "-"}).output;
  return out;
}

// The text of the QR codes on the first page of a PDF.
std::string qrOf(const fs::path& pdf, const fs::path& dir) {
  runCommand({"/usr/bin/pdftoppm", "-r", "200", "-png", "-f", "1", "-l", "1", pdf.string(),
              (dir / "pagina").string()});
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".png") {
      // The decoded text is the last line (the tool may say something about the desktop bus first).
      std::string out = runCommand({"/usr/bin/zbarimg", "-q", "--raw", e.path().string()}).output;
      if (out.ends_with("\n")) out.pop_back();
      return out.substr(out.rfind('\n') + 1);
    }
  return {};
}

TEST(ShippedFormats, AStampedInvoicePrintsItsStampSealsTotalInWordsAndAQrTheSatReads) {
  NORAVIK_REQUIRE_SHARED();
  if (!fs::exists("/usr/bin/pdftotext") || !fs::exists("/usr/bin/zbarimg"))
    GTEST_SKIP() << "sin poppler o zbar";
  TempDir dir;
  const Printed p = printStamped(dir.path(), "FacturaCFDi40(XML).z", "factura40.xml");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_TRUE(p.shown.empty()) << ::testing::PrintToString(p.shown);
  for (const char* expected :
       {"5FB2822E-396D-4725-8521-CDC4BDD20CCF", "30001000000500003416", "30001000000500003456",
        "U0VMTE9ERVBSVUVCQTEyMzQ1Njc4OTA=", "U0VMTE9TQVQ=",
        "||1.1|5FB2822E-396D-4725-8521-CDC4BDD20CCF|2024-03-01T10:01:02|SPR190613I52|", "mil ciento sesenta",
        "1,160.00", "&ÑO010101A&1", "INE: Ordinario", "Ret. ISR", "Cuaderno"})
    EXPECT_NE(p.text.find(expected), std::string::npos) << expected << "\n" << p.text;
  EXPECT_EQ(qrOf(p.result.pdf, dir.path()),
            "https://verificacfdi.facturaelectronica.sat.gob.mx/default.aspx?id=5FB2822E-396D-4725-8521-"
            "CDC4BDD20CCF&re=EKU9003173C9&rr=&amp;ÑO010101A&amp;1&tt=1160.0&fe=Njc4OTA=");
}

// A document printed without its stamp says so on every page and shows neither the stamp nor a
// verification code: through the shipped invoice formats, and through a user's format written before
// the mark existed, whose legend prints whatever the data say.
TEST(ShippedFormats, ADocumentWithoutItsStampPrintsMarkedWithoutStampOrQr) {
  NORAVIK_REQUIRE_SHARED();
  if (!fs::exists("/usr/bin/pdftotext") || !fs::exists("/usr/bin/zbarimg"))
    GTEST_SKIP() << "sin poppler o zbar";
  const std::string legend = "representación impresa de un CFDI";
  for (const char* format : {"FacturaCFDi40.z", "FacturaCFDi40(XML).z", "Propio.z"}) {
    SCOPED_TRACE(format);
    TempDir dir;
    fs::create_directories(dir / "formatos");
    std::string own = readFile(sourceDir() / "resources/formats/FacturaCFDi40.z");
    const size_t at = own.find("(:SetRow(2600)");
    ASSERT_NE(at, std::string::npos);
    own.replace(
        at, own.find('\r', at) - at,
        "Texto \"Este documento es una representaci\xf3n impresa de un CFDI.\" Fila 2600 Columna 100");
    writeFile(dir / "formatos" / "Propio.z", own);
    const Printed p = printStamped(dir.path(), format, "factura40.xml", {}, true);
    ASSERT_TRUE(p.result.ok) << p.result.error;
    EXPECT_TRUE(p.shown.empty()) << ::testing::PrintToString(p.shown);
    EXPECT_NE(p.text.find("SIN TIMBRAR / SIN VALIDEZ FISCAL"), std::string::npos) << p.text;
    EXPECT_EQ(p.text.find("5FB2822E-396D-4725-8521-CDC4BDD20CCF"), std::string::npos) << p.text;
    EXPECT_EQ(p.text.find("U0VMTE9TQVQ="), std::string::npos) << "the SAT's seal\n" << p.text;
    EXPECT_EQ(qrOf(p.result.pdf, dir.path()), "");
    if (std::string(format) != "Propio.z") EXPECT_EQ(p.text.find(legend), std::string::npos) << p.text;
  }
  // Every page carries the mark: a long invoice's pages are separated by form feeds.
  TempDir dir;
  writeFile(dir / "largo.xml", printing::testing::stampedInvoiceXml(200));
  const Printed p = printStamped(dir.path(), "FacturaCFDi40.z", (dir / "largo.xml").string(), {}, true);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  size_t pages = 0, marks = 0;
  for (size_t at = 0; (at = p.text.find('\f', at)) != std::string::npos; ++at) ++pages;
  for (size_t at = 0; (at = p.text.find("SIN TIMBRAR / SIN VALIDEZ FISCAL", at)) != std::string::npos; ++at)
    ++marks;
  EXPECT_GT(pages, 1u);
  EXPECT_GE(marks, pages);
}

TEST(ShippedFormats, AReceiptPrintsEachPaymentsDocumentsAndACancelledOneItsStatus) {
  NORAVIK_REQUIRE_SHARED();
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  TempDir dir;
  const Printed p = printStamped(dir.path(), "REPagosCFDi20.z", "pagos20.xml", [](FormatoDoctos& f) {
    f.record("oAcuse").set("cStatusCFDI", "201");
    f.record("oAcuse").set("cFechaCancelacion", "2024-07-02T10:00:00");
  });
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_TRUE(p.shown.empty()) << ::testing::PrintToString(p.shown);
  const auto first = p.text.find("8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C");
  const auto second = p.text.find("2E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C");
  ASSERT_NE(first, std::string::npos) << p.text;
  ASSERT_NE(second, std::string::npos) << p.text;
  EXPECT_LT(p.text.find("Pago 1"), first) << p.text;
  EXPECT_LT(first, p.text.find("Pago 2")) << p.text;
  EXPECT_LT(p.text.find("Pago 2"), second) << p.text;
  EXPECT_NE(p.text.find("Estado: 201"), std::string::npos) << p.text;
}

TEST(ShippedFormats, ALongInvoiceKeepsEveryLineWithItsPriceAboveTheFooter) {
  NORAVIK_REQUIRE_SHARED();
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  TempDir dir;
  writeFile(dir / "largo.xml", printing::testing::stampedInvoiceXml(200));
  const Printed p = printStamped(dir.path(), "FacturaCFDi40(XML).z", (dir / "largo.xml").string());
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_TRUE(p.shown.empty()) << ::testing::PrintToString(p.shown);
  // Page by page, in the order the rows stand on the paper.
  std::string layout = runCommand({"/usr/bin/pdftotext", "-layout", p.result.pdf.string(), "-"}).output;
  std::vector<std::string> pages;
  for (size_t from = 0, ff; from < layout.size(); from = ff + 1) {
    ff = layout.find('\f', from);
    if (ff == std::string::npos) ff = layout.size();
    pages.push_back(layout.substr(from, ff - from));
  }
  while (!pages.empty() && pages.back().find_first_not_of(" \n") == std::string::npos) pages.pop_back();
  ASSERT_GT(pages.size(), 2u);
  std::vector<int> seen(201, 0);
  for (size_t n = 0; n < pages.size(); ++n) {
    SCOPED_TRACE("página " + std::to_string(n + 1));
    const bool last = n + 1 == pages.size();
    // The frame's header is on every page; the footer only on the last, below every line.
    EXPECT_NE(pages[n].find("Serie y folio: A-1024"), std::string::npos) << pages[n];
    EXPECT_NE(pages[n].find("Descripción"), std::string::npos) << pages[n];
    const size_t footer = pages[n].find("Subtotal:");
    EXPECT_EQ(footer != std::string::npos, last) << pages[n];
    std::istringstream rows(pages[n]);
    size_t at = 0;
    for (std::string row; std::getline(rows, row); at += row.size() + 1) {
      const size_t item = row.find("Artículo de prueba número ");
      if (item == std::string::npos) continue;
      const int number = std::stoi(row.substr(item + std::string("Artículo de prueba número ").size()));
      ASSERT_TRUE(number >= 1 && number <= 200) << row;
      ++seen[static_cast<size_t>(number)];
      // Price and amount of the line, both on its row.
      const std::string after = row.substr(item);
      const size_t price = after.find("100.00");
      EXPECT_NE(price, std::string::npos) << row;
      if (price != std::string::npos) {
        EXPECT_NE(after.find("100.00", price + 6), std::string::npos) << row;
      }
      if (last && footer != std::string::npos) {
        EXPECT_LT(at, footer) << row;
      }
    }
  }
  for (int i = 1; i <= 200; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], 1) << "partida " << i;
}

}  // namespace
}  // namespace noravik::printing
