// The shipped print formats: copied into the company's folders without touching a user's file, each
// compiled and run through its definition pass, and stamped documents printed to PDFs through them.
#include "printing/forms/shipped_formats.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "cfdi_services/cadena_original.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/picture.h"
#include "gui_app.h"
#include "long_invoice.h"
#include "platform/core/cp1252.h"
#include "printed_figures.h"
#include "printing/cfdi/xml_report.h"
#include "printing/forms/document_printer.h"
#include "printing/forms/print_forms.h"
#include "stamped_print.h"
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
                        "ComplementoCartaPorte31.z", "ComplementoINE11.z", "TrasladosCFDi10.z"})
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
  const DocumentPrintResult printed = printer.print(request);
  ASSERT_TRUE(printed.ok) << printed.error;
  EXPECT_TRUE(fs::exists(dir / "nota.pdf"));
  // A format whose expressions fail while printing (text plus a number) fails the print and leaves
  // no PDF to mail.
  request.fill = [](FormatoDoctos& f) { f.record("oXML").set("cCadenaTimbre", core::Decimal(7)); };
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

// A format with a structural error prints nothing: the print fails naming the file and the line.
TEST(ShippedFormats, AFormatWithStructuralErrorsPrintsNothing) {
  noravik::testing::guiApp();
  foundation::resetAppData();
  TempDir dir;
  const FormatFolders folders{dir / "formatos", dir / "drivers"};
  installShippedFormats(folders, dir / "imagenes");
  std::string broken = readFile(folders.formats / "FacturaCFDi40.z");
  const size_t header = broken.find("FinEncabezado\r\n");
  ASSERT_NE(header, std::string::npos);
  broken.erase(header, 15);
  const size_t opening = broken.find("\nEncabezado\r\n") + 1;
  const auto line = std::to_string(std::count(broken.begin(), broken.begin() + opening, '\n') + 1);
  writeFile(folders.formats / "Roto.z", broken);
  FormatDocumentPrinter printer(folders);
  DocumentPrintRequest request;
  request.format = "Roto.z";
  request.output = DocumentOutput::Pdf;
  request.pdfFolder = dir.path();
  request.pdfName = "roto";
  bool filled = false;
  request.fill = [&](FormatoDoctos&) { filled = true; };
  const DocumentPrintResult printed = printer.print(request);
  EXPECT_FALSE(printed.ok);
  EXPECT_NE(printed.error.find("Formato \"Roto.z\", línea " + line + ": falta \"FinEncabezado\""),
            std::string::npos)
      << printed.error;
  EXPECT_FALSE(filled);
  EXPECT_FALSE(fs::exists(dir / "roto.pdf"));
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
using Printed = testing::StampedPrint;
Printed printStamped(const fs::path& dir, const std::string& format, const std::string& xml,
                     const std::function<void(FormatoDoctos&)>& more = {}, bool sinTimbre = false,
                     const std::map<std::string, std::string>& catalog = {}) {
  cfdi_services::CadenaOriginal cadenas(sharedDir() / "sat");
  return testing::printStampedFile(dir, format, sourceDir() / "tests/printing/data/cfdi" / xml, cadenas,
                                   catalog, more, sinTimbre);
}

// The text of the QR codes on a page of a PDF (the first unless told).
std::string qrOf(const fs::path& pdf, const fs::path& dir, int page = 1) {
  const std::string n = std::to_string(page);
  runCommand(
      {"/usr/bin/pdftoppm", "-r", "200", "-png", "-f", n, "-l", n, pdf.string(), (dir / "pagina").string()});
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

void keepShots(const fs::path& pdf, const std::string& name);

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
    if (std::string(format) != "Propio.z") {
      EXPECT_EQ(p.text.find(legend), std::string::npos) << p.text;
    }
  }
  // Every page carries the mark: a long invoice's pages are separated by form feeds.
  TempDir dir;
  writeFile(dir / "largo.xml", printing::testing::stampedInvoiceXml(200));
  const Printed p = printStamped(dir.path(), "FacturaCFDi40.z", (dir / "largo.xml").string(), {}, true);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  keepShots(p.result.pdf, "sin-timbre");
  size_t pages = 0, marks = 0;
  for (size_t at = 0; (at = p.text.find('\f', at)) != std::string::npos; ++at) ++pages;
  for (size_t at = 0; (at = p.text.find("SIN TIMBRAR / SIN VALIDEZ FISCAL", at)) != std::string::npos; ++at)
    ++marks;
  EXPECT_GT(pages, 1u);
  EXPECT_GE(marks, pages);
  // The mark covers no figure: no word of it lies over another word.
  const auto words = noravik::testing::pdfWords(
      runCommand({"/usr/bin/pdftotext", "-bbox", p.result.pdf.string(), "-"}).output);
  EXPECT_EQ(noravik::testing::overlappingWords(words), std::vector<std::string>{});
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

// The pages of a PDF's text, split at form feeds, without the empty one after the last.
std::vector<std::string> pagesOf(const fs::path& pdf) {
  const std::string layout = runCommand({"/usr/bin/pdftotext", "-layout", pdf.string(), "-"}).output;
  std::vector<std::string> pages;
  for (size_t from = 0, ff; from < layout.size(); from = ff + 1) {
    ff = layout.find('\f', from);
    if (ff == std::string::npos) ff = layout.size();
    pages.push_back(layout.substr(from, ff - from));
  }
  while (!pages.empty() && pages.back().find_first_not_of(" \n") == std::string::npos) pages.pop_back();
  return pages;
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
  const std::vector<std::string> pages = pagesOf(p.result.pdf);
  ASSERT_GT(pages.size(), 2u);
  std::vector<int> seen(201, 0);
  for (size_t n = 0; n < pages.size(); ++n) {
    SCOPED_TRACE("página " + std::to_string(n + 1));
    const bool last = n + 1 == pages.size();
    // The frame's header is on every page, the titles on every page with lines; the footer only on
    // the last, below every line (a page of its own when it does not fit under the last line).
    EXPECT_NE(pages[n].find("Serie y folio: A-1024"), std::string::npos) << pages[n];
    const bool lines = pages[n].find("Artículo de prueba número ") != std::string::npos;
    EXPECT_TRUE(lines || last) << pages[n];
    EXPECT_EQ(pages[n].find("Descripción") != std::string::npos, lines) << pages[n];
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

// With NORAVIK_SHOTS_DIR set, the pages of a PDF are kept there as pictures to look at.
void keepShots(const fs::path& pdf, const std::string& name) {
  const char* shots = std::getenv("NORAVIK_SHOTS_DIR");
  if (!shots || !*shots) return;
  fs::create_directories(shots);
  runCommand({"/usr/bin/pdftoppm", "-r", "70", "-png", pdf.string(), (fs::path(shots) / name).string()});
}

// Pages are filled: the footer's room is kept only on the page that prints it, a line's taxes stay
// with it, no page is left without lines (the last one goes with the footer), and each page says
// "Página n de m". The counts are the fewest sheets the frame allows: a page without the footer
// holds 19, 13 or 10 lines of one, two or three taxes; above the footer 10, 7 or 5 fit.
TEST(ShippedFormats, InvoicePagesAreFilledAndNumbered) {
  NORAVIK_REQUIRE_SHARED();
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  struct Case {
    int lines;
    int taxes;  // per line: IVA; IVA and Ret. ISR; IVA, IEPS and Ret. ISR
    size_t pages;
  };
  const Case cases[] = {{1, 2, 1},  {7, 2, 1},  {8, 2, 2}, {12, 2, 2}, {13, 2, 2}, {20, 2, 2},
                        {21, 2, 3}, {60, 2, 6}, {1, 1, 1}, {10, 1, 1}, {11, 1, 2}, {29, 1, 2},
                        {60, 1, 4}, {1, 3, 1},  {5, 3, 1}, {6, 3, 2},  {15, 3, 2}, {60, 3, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " partidas con " + std::to_string(c.taxes) + " impuestos");
    std::string xml = printing::testing::stampedInvoiceXml(c.lines);
    const std::string iva = "Importe=\"16.00\"/></cfdi:Traslados>";
    for (size_t at = 0; (at = xml.find(iva, at)) != std::string::npos; at += iva.size()) {
      if (c.taxes == 3)
        xml.insert(at + 17,
                   "<cfdi:Traslado Base=\"100.00\" Impuesto=\"003\" TipoFactor=\"Tasa\" "
                   "TasaOCuota=\"0.080000\" Importe=\"8.00\"/>");
      if (c.taxes == 1) {
        const size_t from = xml.find("<cfdi:Retenciones>", at), to = xml.find("</cfdi:Retenciones>", at);
        xml.erase(from, to + 19 - from);
      }
    }
    TempDir dir;
    writeFile(dir / "largo.xml", xml);
    const Printed p = printStamped(dir.path(), "FacturaCFDi40.z", (dir / "largo.xml").string());
    ASSERT_TRUE(p.result.ok) << p.result.error;
    EXPECT_TRUE(p.shown.empty()) << ::testing::PrintToString(p.shown);
    const std::vector<std::string> pages = pagesOf(p.result.pdf);
    keepShots(p.result.pdf, "factura-" + std::to_string(c.lines) + "x" + std::to_string(c.taxes));
    EXPECT_EQ(pages.size(), c.pages);
    int seen = 0;
    for (size_t n = 0; n < pages.size(); ++n) {
      SCOPED_TRACE("página " + std::to_string(n + 1));
      const std::string& page = pages[n];
      const bool last = n + 1 == pages.size();
      EXPECT_NE(page.find("Página " + std::to_string(n + 1) + " de " + std::to_string(pages.size())),
                std::string::npos)
          << page;
      // Lines, and rows of each tax: every line's taxes are on its page.
      std::map<std::string, int> rows;
      std::istringstream in(page);
      for (std::string row; std::getline(in, row);) {
        const std::string t = row.substr(std::min(row.find_first_not_of(' '), row.size()));
        for (const char* label : {"IVA ", "IEPS ", "Ret. ISR "})
          if (t.starts_with(label)) ++rows[label];
        if (row.find("Artículo de prueba número ") != std::string::npos) ++rows["line"];
      }
      const int here = rows["line"];
      EXPECT_EQ(rows["IVA "], here) << page;
      EXPECT_EQ(rows["IEPS "], c.taxes == 3 ? here : 0) << page;
      EXPECT_EQ(rows["Ret. ISR "], c.taxes >= 2 ? here : 0) << page;
      // The footer's page holds lines too: at least the last one goes with the totals.
      EXPECT_GT(here, 0) << page;
      EXPECT_EQ(page.find("Subtotal:") != std::string::npos, last) << page;
      seen += here;
    }
    EXPECT_EQ(seen, c.lines);
    // The verification code on the footer's page still reads.
    if (fs::exists("/usr/bin/zbarimg")) {
      EXPECT_TRUE(
          qrOf(p.result.pdf, dir.path(), static_cast<int>(pages.size()))
              .starts_with("https://verificacfdi.facturaelectronica.sat.gob.mx/default.aspx?id=5FB2822E-"
                           "396D-4725-8521-CDC4BDD20CCF&re=EKU9003173C9&rr=URE180429TM6&tt="));
    }
  }
}

// A concept's description prints whole within its column, quantities and prices with the decimals
// the voucher carries, and figures wider than their masks print whole instead of stopping the print.
TEST(ShippedFormats, DescriptionsWrapAndFiguresPrintAsStored) {
  NORAVIK_REQUIRE_SHARED();
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  const std::string longText =
      "Servicio de mantenimiento preventivo y correctivo del equipo de aire acondicionado de la "
      "sucursal centro, incluye refacciones, mano de obra especializada, limpieza de serpentines, "
      "recarga de gas refrigerante y reporte fotográ"
      "fico del estado final de cada unidad revisada \U0001F600";  // an emoji, beyond the basic plane
  std::string xml = printing::testing::stampedInvoiceXml(3);
  const auto change = [&](int n, const std::string& from, const std::string& to) {
    const size_t at = xml.find("NoIdentificacion=\"ART-" + std::to_string(n) + "\"");
    const size_t attr = xml.find(from, at);
    ASSERT_NE(attr, std::string::npos) << from;
    xml.replace(attr, from.size(), to);
  };
  change(1, "Cantidad=\"1\"", "Cantidad=\"0.125\"");
  change(1, "Descripcion=\"Artículo de prueba número 1\"", "Descripcion=\"" + longText + "\"");
  change(2, "Cantidad=\"1\"", "Cantidad=\"1234567.123456\"");
  change(2, "ValorUnitario=\"100.00\"", "ValorUnitario=\"0.123457\"");
  change(3, "Cantidad=\"1\"", "Cantidad=\"123456789012.5\"");  // wider than its column: smaller
  change(3, "Importe=\"100.00\" ObjetoImp", "Importe=\"1234567890123.45\" ObjetoImp");
  const size_t total = xml.find(" Total=\"306.00\"");
  ASSERT_NE(total, std::string::npos);
  xml.replace(total, 15, " Total=\"1000000000.00\"");
  TempDir dir;
  writeFile(dir / "cifras.xml", xml);
  const Printed p = printStamped(dir.path(), "FacturaCFDi40.z", (dir / "cifras.xml").string());
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_TRUE(p.shown.empty()) << ::testing::PrintToString(p.shown);
  keepShots(p.result.pdf, "cifras");
  std::string flat;
  for (char c : p.text)
    if (!std::isspace(static_cast<unsigned char>(c))) flat += c;
  std::string whole;
  for (char c : longText)
    if (c != ' ') whole += c;
  EXPECT_NE(flat.find(whole), std::string::npos) << p.text;
  for (const char* figure : {" 0.125 ", "1,234,567.123456", "0.123457", "123,456,789,012.50", " 100.00 ",
                             "1,234,567,890,123.45", "1,000,000,000.00", "16.00", "Página 1 de 1"})
    EXPECT_NE(p.text.find(figure), std::string::npos) << figure << "\n" << p.text;
}

// The daily cut prints one labelled total, the sum of the active invoices; the cancelled ones are
// marked and not summed, and the rows run to the bottom of each page but the last.
TEST(ShippedFormats, TheDailyCutHasOneTotalAndMarksCancelledInvoices) {
  NORAVIK_REQUIRE_SHARED();
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  noravik::testing::guiApp();
  foundation::resetAppData();
  TempDir dir;
  const FormatFolders folders{dir / "formatos", dir / "drivers"};
  installShippedFormats(folders, dir / "imagenes");
  ZPrintCutsForm form(folders);
  std::shared_ptr<const zProgram> program;
  DocumentPrintRequest request;
  request.format = "Factura-CorteDiario.z";
  request.output = DocumentOutput::Pdf;
  request.pdfFolder = dir.path();
  request.pdfName = "corte";
  core::Decimal active, cancelled;
  const int count = 80;
  const DocumentPrintResult printed = runFormatForm(form, folders, request, program, {}, [&] {
    for (int i = 1; i <= count; ++i) {
      const bool off = i % 7 == 0;
      const core::Decimal total = core::Decimal::fromText(std::to_string(100 + i) + ".25");
      (off ? cancelled : active) = (off ? cancelled : active) + total;
      core::Value row = form.AddData(1);
      row.asObject().set("cSerie", "A");
      row.asObject().set("cFolio", std::to_string(i));
      row.asObject().set("cNombre", "CLIENTE " + std::to_string(i));
      row.asObject().set("nTotal", total);
      row.asObject().set("cStatus", off ? "Cancelada" : "Activa");
    }
    form.record("oDocumento").set("nTotal", active);
    form.record("oTotales").set("nContadoTotal", active);
    form.record("oTotales").set("nCanceladoTotal", cancelled);
  });
  ASSERT_TRUE(printed.ok) << printed.error;
  keepShots(printed.pdf, "corte");
  const std::vector<std::string> pages = pagesOf(printed.pdf);
  ASSERT_EQ(pages.size(), 2u);
  std::string all;
  for (const auto& p : pages) all += p;
  const auto figure = [](const core::Decimal& d) { return foundation::ZNUM2SRT(d, "999,999,999.99"); };
  // One total, labelled; the cancelled apart.
  size_t totals = 0;
  for (size_t at = 0; (at = all.find("Total:", at)) != std::string::npos; ++at) ++totals;
  EXPECT_EQ(totals, 1u) << all;
  const size_t total = all.find("Total:");
  ASSERT_NE(total, std::string::npos);
  EXPECT_EQ(all.find(figure(active), total), all.find_first_not_of(" ", total + 6)) << all;
  EXPECT_NE(all.find(figure(cancelled), all.find("Canceladas (no suman):")), std::string::npos) << all;
  EXPECT_EQ(all.find(figure(active + cancelled)), std::string::npos) << "no sum with the cancelled\n" << all;
  size_t marks = 0;
  for (size_t at = 0; (at = all.find("Cancelada ", at)) != std::string::npos; ++at) ++marks;
  EXPECT_EQ(marks, static_cast<size_t>(count / 7)) << all;
  EXPECT_NE(pages[1].find("Página 2 de 2"), std::string::npos) << pages[1];
}

// The invoice shows what the voucher holds: the exchange rate of a foreign currency, the export key,
// a foreign receiver's residence and tax id, the amount in words in the voucher's currency and its
// dates as day/month/year.
TEST(ShippedFormats, TheInvoiceShowsTheVouchersCurrencyExportAndForeignReceiver) {
  NORAVIK_REQUIRE_SHARED();
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  struct Case {
    const char* currency;
    const char* receiver;  // attributes put in place of the receiver's RFC
    std::vector<const char*> expected;
    std::vector<const char*> absent;
  };
  const Case cases[] = {
      {"MXN",
       "",
       {"( ciento seis pesos 00/100 M.N. )", "Moneda: MXN"},
       {"Tipo de cambio", "Residencia fiscal"}},
      {"USD", "", {"Moneda: USD Tipo de cambio: 17.05", "( ciento seis dólares 00/100 USD )"}, {"pesos"}},
      {"EUR", "", {"Tipo de cambio: 17.05", "( ciento seis euros 00/100 EUR )"}, {"pesos", "M.N."}},
      {"CAD", "", {"( ciento seis CAD 00/100 CAD )"}, {"pesos"}},
      {"MXN",
       "Rfc=\"XEXX010101000\" ResidenciaFiscal=\"USA\" NumRegIdTrib=\"121585958\"",
       {"Residencia fiscal: USA", "identidad fiscal: 121585958", "RFC: XEXX010101000"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.currency) + " " + c.receiver);
    std::string xml = printing::testing::stampedInvoiceXml(1);
    const auto replace = [&](const std::string& from, const std::string& to) {
      const size_t at = xml.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      xml.replace(at, from.size(), to);
    };
    if (std::string(c.currency) != "MXN")
      replace("Moneda=\"MXN\"", std::string("Moneda=\"") + c.currency + "\" TipoCambio=\"17.050000\"");
    if (*c.receiver) replace("Rfc=\"URE180429TM6\"", c.receiver);
    TempDir dir;
    writeFile(dir / "moneda.xml", xml);
    const Printed p = printStamped(dir.path(), "FacturaCFDi40.z", (dir / "moneda.xml").string());
    ASSERT_TRUE(p.result.ok) << p.result.error;
    keepShots(p.result.pdf, std::string("moneda-") + c.currency + (*c.receiver ? "-extranjero" : ""));
    EXPECT_TRUE(p.shown.empty()) << ::testing::PrintToString(p.shown);
    for (const char* e : c.expected) EXPECT_NE(p.text.find(e), std::string::npos) << e << "\n" << p.text;
    for (const char* e : c.absent) EXPECT_EQ(p.text.find(e), std::string::npos) << e << "\n" << p.text;
    for (const char* e :
         {"Exportación: 01-No aplica", "Fecha: 01/03/2024 10:00:00",
          "Fecha y hora de certificación: 01/03/2024 10:01:02", "RFC del proveedor de certificación"})
      EXPECT_NE(p.text.find(e), std::string::npos) << e << "\n" << p.text;
  }
}

// The payment receipt says it is the printed form of a CFDI, gives the stamp's date and provider
// and a status also when the SAT's answer is not at hand: the one its row keeps.
TEST(ShippedFormats, TheReceiptHasTheLegendTheStampAndAStatus) {
  NORAVIK_REQUIRE_SHARED();
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  TempDir dir;
  const Printed p = printStamped(dir.path(), "REPagosCFDi20.z", "pagos20.xml",
                                 [](FormatoDoctos& f) { f.record("oDocumento").set("cEstatus", "A"); });
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_TRUE(p.shown.empty()) << ::testing::PrintToString(p.shown);
  keepShots(p.result.pdf, "recibo");
  for (const char* e : {"Este documento es una representación impresa de un CFDI.", "Estado: Vigente",
                        "Fecha y hora de certificación: ", "RFC del proveedor de certificación: SPR190613I52",
                        "Página 1 de 1"})
    EXPECT_NE(p.text.find(e), std::string::npos) << e << "\n" << p.text;
}

// A PDF page's words with their boxes in points, as its text layer holds them.
struct Word {
  double x0, y0, x1, y1;
  std::string text;
};
std::vector<std::vector<Word>> wordsOf(const fs::path& pdf) {
  const std::string html = runCommand({"/usr/bin/pdftotext", "-bbox", pdf.string(), "-"}).output;
  std::vector<std::vector<Word>> pages;
  const auto number = [&](size_t from, const char* name) {
    const size_t at = html.find(std::string(name) + "=\"", from) + std::string(name).size() + 2;
    return std::stod(html.substr(at, html.find('"', at) - at));
  };
  for (size_t at = 0; (at = html.find('<', at)) != std::string::npos; ++at) {
    if (html.compare(at, 6, "<page ") == 0) pages.emplace_back();
    if (html.compare(at, 6, "<word ") != 0 || pages.empty()) continue;
    const size_t open = html.find('>', at) + 1;
    pages.back().push_back({number(at, "xMin"), number(at, "yMin"), number(at, "xMax"), number(at, "yMax"),
                            html.substr(open, html.find("</word>", open) - open)});
  }
  return pages;
}

// The pairs of words that overlap on a page (a hair of each box's edge is allowed to touch).
std::vector<std::string> overlaps(const std::vector<Word>& words) {
  std::vector<std::string> out;
  for (size_t i = 0; i < words.size(); ++i)
    for (size_t j = i + 1; j < words.size(); ++j) {
      const Word& a = words[i];
      const Word& b = words[j];
      const double dy = 0.15 * std::min(a.y1 - a.y0, b.y1 - b.y0);
      if (a.x0 + 0.3 < b.x1 && b.x0 + 0.3 < a.x1 && a.y0 + dy < b.y1 && b.y0 + dy < a.y1)
        out.push_back("«" + a.text + "» sobre «" + b.text + "»");
    }
  return out;
}

// A stamped file's seals as long as the SAT's (2048-bit keys), with its widest letters.
std::string withRealSeals(std::string xml) {
  std::string seal;
  for (int i = 0; seal.size() < 342; ++i) seal += "WmMwQ8Kz+/"[i % 10];
  seal += "==";
  for (const char* attribute : {" Sello=\"", " SelloCFD=\"", " SelloSAT=\""})
    for (size_t at = xml.find(attribute); at != std::string::npos; at = xml.find(attribute, at + 1)) {
      const size_t from = at + std::string(attribute).size();
      xml.replace(from, xml.find('"', from) - from, seal);
    }
  return xml;
}

// The printed invoice, credit note and payment receipt of a clerk's first day: no text is drawn over
// another (titles over titles, one seal's lines over the next), no key is cut and the printer's own
// proportions (a standard font 10 high and 10 wide, as a new company has it) hold at every size the
// format chooses. With a long description and a long regime too.
TEST(ShippedFormats, NoTextOverlapsAnotherAndNoKeyIsCut) {
  NORAVIK_REQUIRE_SHARED();
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  const std::string longText =
      "Tornillos de acero inoxidable cabeza hexagonal de tres octavos por dos pulgadas, caja con cien "
      "piezas, con tuercas y rondanas de presión incluidas";
  std::string two = printing::testing::stampedInvoiceXml(2);
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"ClaveProdServ=\"01010101\"", "ClaveProdServ=\"31161500\""},
           {"ClaveProdServ=\"01010101\"", "ClaveProdServ=\"72151500\""},
           {"ClaveUnidad=\"H87\"", "ClaveUnidad=\"KGM\""},
           {"Artículo de prueba número 1", "Tornillos de acero, caja con 100"},
           {"Artículo de prueba número 2", "Servicio de instalación"}})
    two.replace(two.find(from), from.size(), to);
  std::string longOne = two;
  longOne.replace(longOne.find("Tornillos de acero, caja con 100"), 32, longText);
  struct Case {
    const char* name;
    const char* format;
    std::string xml;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"factura", "FacturaCFDi40.z", two, {"31161500", "72151500", "KGM", "H87"}},
      {"factura_larga", "FacturaCFDi40(XML).z", longOne, {"31161500", "72151500"}},
      {"nota", "NotaCreditoCFDi40.z", two, {"31161500", "72151500"}},
      {"recibo", "REPagosCFDi20.z", readFile(sourceDir() / "tests/printing/data/cfdi/pagos20.xml"), {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir / "doc.xml", withRealSeals(c.xml));
    const Printed p = printStamped(dir.path(), c.format, (dir / "doc.xml").string(), [](FormatoDoctos& f) {
      foundation::ZSETAPPDATA("FUENTES_StdAlto", 10);
      foundation::ZSETAPPDATA("FUENTES_StdAncho", 10);
      f.record("oCliente")
          .set("cRegimenFiscal", "612-Personas Físicas con Actividades Empresariales y Profesionales");
    });
    ASSERT_TRUE(p.result.ok) << p.result.error;
    EXPECT_TRUE(p.shown.empty()) << ::testing::PrintToString(p.shown);
    keepShots(p.result.pdf, c.name);
    const auto pages = wordsOf(p.result.pdf);
    ASSERT_FALSE(pages.empty());
    std::vector<std::string> words;
    for (size_t n = 0; n < pages.size(); ++n) {
      EXPECT_EQ(overlaps(pages[n]), std::vector<std::string>{}) << "página " << n + 1;
      for (const Word& w : pages[n]) words.push_back(w.text);
    }
    for (const std::string& key : c.keys)
      EXPECT_NE(std::find(words.begin(), words.end(), key), words.end()) << key;
    // The whole of each seal is printed.
    std::string flat;
    for (char ch : p.text)
      if (!std::isspace(static_cast<unsigned char>(ch))) flat += ch;
    EXPECT_NE(flat.find("WmMwQ8Kz+/WmMwQ8Kz+/WmMwQ8Kz+/WmMwQ8Kz+/WmMwQ8Kz+/WmMwQ8Kz+/WmMwQ8Kz+/WmMwQ8Kz+/"),
              std::string::npos);
  }
}

// A name the SAT allows (up to 254 characters) stays inside its box on every kind of document: in two
// or three lines of a smaller letter, never over the text beside or below it, never off the paper,
// and whole. So do a long address and a long concept.
TEST(ShippedFormats, LongNamesStayInsideTheirBoxesAndPrintWhole) {
  NORAVIK_REQUIRE_SHARED();
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  const std::string words =
      "COMERCIALIZADORA DISTRIBUIDORA E IMPORTADORA DE REFACCIONES AUTOMOTRICES INDUSTRIALES Y AGRICOLAS "
      "DEL BAJIO OCCIDENTE Y NORTE DE LA REPUBLICA MEXICANA HERMANOS MARTINEZ GUTIERREZ Y ASOCIADOS "
      "SOCIEDAD ANONIMA PROMOTORA DE INVERSION DE CAPITAL VARIABLE CON SUCURSALES EN GUADALAJARA LEON Y "
      "QUERETARO MWMWMWMWMW";
  const std::string address =
      "Avenida de los Insurgentes Sur número 1234 interior 56, colonia Tlacoquemécatl del Valle, alcaldía "
      "Benito Juárez, Ciudad de México, C.P. 03200, entre las calles Parroquia y Pilares";
  struct Kind {
    const char* format;
    const char* xml;
  };
  const Kind kinds[] = {{"FacturaCFDi40.z", "factura40.xml"},     {"FacturaCFDi40(XML).z", "factura40.xml"},
                        {"NotaCreditoCFDi40.z", "factura40.xml"}, {"NotaCredito.z", "factura40.xml"},
                        {"REPagosCFDi20.z", "pagos20.xml"},       {"TrasladosCFDi10.z", "cartaporte31.xml"}};
  for (const Kind& k : kinds)
    for (const size_t length : {68u, 120u, 254u}) {
      std::string name = words.substr(0, length);
      while (name.back() == ' ') name.pop_back();
      SCOPED_TRACE(std::string(k.format) + " " + std::to_string(length));
      TempDir dir;
      const Printed p = printStamped(dir.path(), k.format, k.xml, [&](FormatoDoctos& f) {
        f.record("oEmisor").set("cNombre", name);
        f.record("oEmisor").set("cDireccion", address);
        f.record("oCliente").set("cNombre", name);
        f.record("oCliente")
            .set("cRegimenFiscal", "612-Personas Físicas con Actividades Empresariales y Profesionales");
      });
      ASSERT_TRUE(p.result.ok) << p.result.error;
      EXPECT_TRUE(p.shown.empty()) << ::testing::PrintToString(p.shown);
      keepShots(p.result.pdf, std::string("nombre-") + std::to_string(length) + "-" + k.format);
      const auto pages = wordsOf(p.result.pdf);
      ASSERT_FALSE(pages.empty());
      std::map<std::string, int> printed;
      for (size_t n = 0; n < pages.size(); ++n) {
        EXPECT_EQ(overlaps(pages[n]), std::vector<std::string>{}) << "página " << n + 1;
        for (const Word& w : pages[n]) {
          ++printed[w.text];
          EXPECT_LT(w.x1, 612.0) << w.text << " fuera del papel";
        }
      }
      // Every word of the name and of the address is there (the name at least twice: issuer and
      // receiver), and nothing was cut short.
      std::istringstream in(name + " " + address);
      for (std::string w; in >> w;) EXPECT_GE(printed[w], 1) << w;
      EXPECT_GE(printed["MWMWMWMWMW"] + printed["REFACCIONES"], 2);
      EXPECT_EQ(p.text.find("…"), std::string::npos) << p.text;
    }
}

// The figures of a PDF text line, as numbers ("1,234.50" reads 1234.50).
std::vector<core::Decimal> figuresOf(const std::string& line) {
  static const std::regex figure(R"(-?[0-9][0-9,]*\.[0-9]+)");
  std::vector<core::Decimal> out;
  for (auto it = std::sregex_iterator(line.begin(), line.end(), figure); it != std::sregex_iterator(); ++it) {
    std::string n = it->str();
    n.erase(std::remove(n.begin(), n.end(), ','), n.end());
    out.push_back(core::Decimal::fromText(n));
  }
  return out;
}

// What is printed adds up as printed: the lines' amounts (as the voucher has them, to six decimals)
// make the subtotal, and subtotal, discount and taxes make the total, on the invoice and the credit
// note; on the receipt each document's previous balance less its payment is its new balance and a
// payment's documents add up to its amount.
TEST(ShippedFormats, PrintedLinesAddUpToThePrintedTotals) {
  NORAVIK_REQUIRE_SHARED();
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  // Three lines of 928.083333: 2,784.249999, a subtotal of 2,784.25.
  std::string xml = printing::testing::stampedInvoiceXml(3);
  const auto replaceAll = [&](const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = xml.find(from, at)) != std::string::npos; at += to.size())
      xml.replace(at, from.size(), to);
  };
  replaceAll("ValorUnitario=\"100.00\" Importe=\"100.00\"",
             "ValorUnitario=\"928.083333\" Importe=\"928.083333\"");
  replaceAll("Base=\"100.00\" Impuesto=\"002\" TipoFactor=\"Tasa\" TasaOCuota=\"0.160000\" Importe=\"16.00\"",
             "Base=\"928.083333\" Impuesto=\"002\" TipoFactor=\"Tasa\" TasaOCuota=\"0.160000\" "
             "Importe=\"148.493333\"");
  replaceAll("Base=\"100.00\" Impuesto=\"001\" TipoFactor=\"Tasa\" TasaOCuota=\"0.100000\" Importe=\"10.00\"",
             "Base=\"928.083333\" Impuesto=\"001\" TipoFactor=\"Tasa\" TasaOCuota=\"0.100000\" "
             "Importe=\"92.808333\"");
  replaceAll("SubTotal=\"300.00\"", "SubTotal=\"2784.25\"");
  replaceAll("Total=\"306.00\"", "Total=\"2961.30\"");
  replaceAll("TotalImpuestosRetenidos=\"30.00\" TotalImpuestosTrasladados=\"316.00\"",
             "TotalImpuestosRetenidos=\"278.43\" TotalImpuestosTrasladados=\"445.48\"");
  replaceAll("Impuesto=\"001\" Importe=\"30.00\"", "Impuesto=\"001\" Importe=\"278.43\"");
  replaceAll(
      "Base=\"300.00\" Impuesto=\"002\" TipoFactor=\"Tasa\" TasaOCuota=\"0.160000\" Importe=\"316.00\"",
      "Base=\"2784.25\" Impuesto=\"002\" TipoFactor=\"Tasa\" TasaOCuota=\"0.160000\" Importe=\"445.48\"");
  TempDir data;
  writeFile(data / "centavos.xml", xml);
  for (const char* format : {"FacturaCFDi40.z", "NotaCreditoCFDi40.z"}) {
    SCOPED_TRACE(format);
    TempDir dir;
    const Printed p = printStamped(dir.path(), format, (data / "centavos.xml").string());
    ASSERT_TRUE(p.result.ok) << p.result.error;
    keepShots(p.result.pdf, std::string("centavos-") + format);
    const std::string text = runCommand({"/usr/bin/pdftotext", "-layout", p.result.pdf.string(), "-"}).output;
    core::Decimal lines;
    int count = 0;
    std::map<std::string, core::Decimal> totals;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      const std::string trimmed = line.substr(std::min(line.size(), line.find_first_not_of(' ')));
      const auto f = figuresOf(line);
      if (!trimmed.empty() && std::isdigit(static_cast<unsigned char>(trimmed[0])) &&
          trimmed.find("H87") != std::string::npos) {
        ASSERT_FALSE(f.empty()) << line;
        lines += f.back();
        ++count;
      }
      // The totals stand at the right, beside the footer's other texts.
      for (const char* label :
           {"Subtotal:", "Descuento:", "Total impuestos trasladados:", "Total impuestos retenidos:",
            "Impuestos locales trasladados:", "Impuestos locales retenidos:", "Total:"})
        if (const size_t at = line.find(label); at != std::string::npos) {
          const auto after = figuresOf(line.substr(at));
          if (!after.empty()) totals[label] = after.back();
        }
    }
    EXPECT_EQ(count, 3) << text;
    EXPECT_EQ(totals["Subtotal:"], core::Decimal::fromText("2784.25")) << text;
    EXPECT_EQ(lines.round(2), totals["Subtotal:"]) << "the printed lines add " << lines.toString() << "\n"
                                                   << text;
    EXPECT_EQ(totals["Subtotal:"] - totals["Descuento:"] + totals["Total impuestos trasladados:"] -
                  totals["Total impuestos retenidos:"] + totals["Impuestos locales trasladados:"] -
                  totals["Impuestos locales retenidos:"],
              totals["Total:"])
        << text;
  }
  // The receipt: each document's balances, and each payment's documents against its amount.
  TempDir dir;
  const Printed p = printStamped(dir.path(), "REPagosCFDi20.z", "pagos20.xml");
  ASSERT_TRUE(p.result.ok) << p.result.error;
  const std::string text = runCommand({"/usr/bin/pdftotext", "-layout", p.result.pdf.string(), "-"}).output;
  std::istringstream in(text);
  std::vector<core::Decimal> amounts, paid;
  for (std::string line; std::getline(in, line);) {
    const auto f = figuresOf(line);
    if (const size_t at = line.find("Monto:"); at != std::string::npos) {
      amounts.push_back(figuresOf(line.substr(at)).front());
      paid.emplace_back();
    } else if (std::regex_search(line, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-")) && f.size() >= 3 &&
               !paid.empty()) {
      const auto n = f.size();
      EXPECT_EQ(f[n - 3] - f[n - 2], f[n - 1]) << line;
      paid.back() += f[n - 2];
    }
  }
  ASSERT_EQ(amounts.size(), 2u) << text;
  EXPECT_EQ(paid, amounts) << text;
}

// A Carta Porte prints what it carries, each as the XML has it: the addresses of origin and
// destination, the permit, the vehicle, the insurers and their policies, every trailer with its
// sub-type described by the SAT's catalog, the hazardous material and its packing; a good without a
// value prints none.
TEST(ShippedFormats, ACartaPortePrintsEveryNodeAsTheXmlHasIt) {
  NORAVIK_REQUIRE_SHARED();
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  std::string xml = readFile(sourceDir() / "tests/printing/data/cfdi/cartaporte31.xml");
  const auto replace = [&](const std::string& from, const std::string& to) {
    const size_t at = xml.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    xml.replace(at, from.size(), to);
  };
  replace("NumeroExterior=\"100\" Colonia=\"0001\"",
          "NumeroExterior=\"100\" NumeroInterior=\"B\" Colonia=\"0001\" Localidad=\"06\"");
  replace("Calle=\"Morelos\"", "Calle=\"Morelos\" NumeroExterior=\"7\" Colonia=\"0120\"");
  replace("PesoBrutoTotal=\"1500\" UnidadPeso=\"KGM\" NumTotalMercancias=\"1\"",
          "PesoBrutoTotal=\"1520\" UnidadPeso=\"KGM\" NumTotalMercancias=\"2\"");
  replace("PesoEnKg=\"1500\"/>",
          "PesoEnKg=\"1500\" ValorMercancia=\"45000.00\" Moneda=\"MXN\"/>\n"
          "        <cartaporte31:Mercancia BienesTransp=\"12352104\" Descripcion=\"Solvente\" Cantidad=\"4\" "
          "ClaveUnidad=\"XBX\" PesoEnKg=\"20\" MaterialPeligroso=\"Sí\" CveMaterialPeligroso=\"1266\" "
          "Embalaje=\"4G\" DescripEmbalaje=\"Cajas de cartón\"/>");
  replace("PolizaRespCivil=\"123456789\"",
          "PolizaRespCivil=\"123456789\" AseguraMedAmbiente=\"Eco Seguros\" PolizaMedAmbiente=\"MA-778\" "
          "AseguraCarga=\"Carga Segura\" PolizaCarga=\"CG-4410\"");
  TempDir dir;
  writeFile(dir / "carta.xml", xml);
  const Printed p = printStamped(dir.path(), "TrasladosCFDi10.z", (dir / "carta.xml").string(), {}, false,
                                 {{"catSubTipoRemolque/CTR004", "Caja"},
                                  {"catSubTipoRemolque/CTR005", "Caja refrigerada"},
                                  {"catConfigAutotransporte/C2", "Camión Unitario"}});
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_TRUE(p.shown.empty()) << ::testing::PrintToString(p.shown);
  keepShots(p.result.pdf, "carta-porte");
  EXPECT_EQ(noravik::testing::missingFigures(xml, p.text), std::vector<std::string>{}) << p.text;
  for (const char* e :
       {"CTR004-Caja placa VL45K98", "CTR005-Caja refrigerada placa VL45K99", "Vehículo: C2-Camión Unitario",
        "Material peligroso: Sí", "Cajas de cartón", "45,000.00"})
    EXPECT_NE(p.text.find(e), std::string::npos) << e << "\n" << p.text;
  // The good without a value: nothing after its weight on its row.
  const std::string layout = runCommand({"/usr/bin/pdftotext", "-layout", p.result.pdf.string(), "-"}).output;
  const size_t solvent = layout.find("Solvente");
  ASSERT_NE(solvent, std::string::npos) << layout;
  const std::string row = layout.substr(solvent, layout.find('\n', solvent) - solvent);
  EXPECT_EQ(row.substr(row.find("20.00") + 5).find_first_not_of(' '), std::string::npos) << row;
  for (const auto& page : wordsOf(p.result.pdf)) EXPECT_EQ(overlaps(page), std::vector<std::string>{});
}

// The smaller things a reader checks: an exempt tax's row says "Exento" and prints no rate; the
// receipt numbers its payments without blanks and its column titles end where their figures end.
TEST(ShippedFormats, ExemptRowsPrintNoRateAndReceiptTitlesSitOverTheirColumns) {
  NORAVIK_REQUIRE_SHARED();
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  TempDir dir;
  const Printed invoice = printStamped(dir.path(), "FacturaCFDi40(XML).z", "factura40.xml");
  ASSERT_TRUE(invoice.result.ok) << invoice.result.error;
  const std::string layout =
      runCommand({"/usr/bin/pdftotext", "-layout", invoice.result.pdf.string(), "-"}).output;
  const size_t exempt = layout.find("IVA Exento");
  ASSERT_NE(exempt, std::string::npos) << layout;
  EXPECT_EQ(figuresOf(layout.substr(exempt, layout.find('\n', exempt) - exempt)).size(), 1u)
      << "only its base\n"
      << layout.substr(exempt, 200);
  TempDir other;
  const Printed receipt = printStamped(other.path(), "REPagosCFDi20.z", "pagos20.xml");
  ASSERT_TRUE(receipt.result.ok) << receipt.result.error;
  EXPECT_NE(receipt.text.find("Pago 1: "), std::string::npos) << receipt.text;
  EXPECT_NE(receipt.text.find("Monto: 116.00"), std::string::npos) << receipt.text;
  const auto words = wordsOf(receipt.result.pdf).front();
  // The first titles row, and the first document's row under it.
  const auto titles =
      std::find_if(words.begin(), words.end(), [](const Word& w) { return w.text == "relacionado"; });
  ASSERT_NE(titles, words.end());
  const auto onRow = [&](const std::string& text, double y) {
    Word found{};
    for (const Word& w : words)
      if (w.text == text && std::abs(w.y0 - y) < 2) found = w;  // the last one of the row
    return found;
  };
  const auto uuid =
      std::find_if(words.begin(), words.end(), [](const Word& w) { return w.text.starts_with("8E5C4A2B"); });
  ASSERT_NE(uuid, words.end());
  EXPECT_NEAR(onRow("Pagado", titles->y0).x1, onRow("116.00", uuid->y0).x1, 1.0);
  EXPECT_NEAR(onRow("Saldo", titles->y0).x1, onRow("0.00", uuid->y0).x1, 1.0);
  EXPECT_NEAR(onRow("Serie", titles->y0).x0, onRow("A", uuid->y0).x0, 1.0);
}

// 5 mm in points, the nearest to the paper's top a printer is sure to print.
constexpr double kFiveMillimetres = 5 * 72 / 25.4;
const std::string kCompany = "Papelería Ñandú del Norte";

void setCompany() {
  foundation::ZSETAPPDATA("EMPRESA_Nombre", kCompany);
}

// A daily cut of three invoices printed through `format` to a PDF in `dir`.
fs::path printCut(const fs::path& dir, const std::string& format) {
  noravik::testing::guiApp();
  const FormatFolders folders{dir / "formatos", dir / "drivers"};
  installShippedFormats(folders, dir / "imagenes");
  ZPrintCutsForm form(folders);
  std::shared_ptr<const zProgram> program;
  DocumentPrintRequest request;
  request.format = format;
  request.output = DocumentOutput::Pdf;
  request.pdfFolder = dir;
  request.pdfName = "corte";
  const DocumentPrintResult printed = runFormatForm(form, folders, request, program, {}, [&] {
    for (int i = 1; i <= 3; ++i) {
      core::Value row = form.AddData(1);
      row.asObject().set("cSerie", "A");
      row.asObject().set("cFolio", std::to_string(i));
      row.asObject().set("cNombre", "CLIENTE " + std::to_string(i));
      row.asObject().set("nTotal", core::Decimal::fromText("100.25"));
      row.asObject().set("cStatus", "Activa");
    }
    form.record("oDocumento").set("cCaja", "01");
    form.record("oDocumento").set("cNombreCaja", "MOSTRADOR");
  });
  EXPECT_TRUE(printed.ok) << printed.error;
  return printed.pdf;
}

// The company's name prints whole and at least 5 mm from the paper's top in every shipped format: at
// the head of the cuts, over their title, and in the issuer's box of the documents, inside their frame
// (which does not repeat it above). Nothing else prints that high, and no two words overlap.
TEST(ShippedFormats, TheCompanysNameStandsClearOfThePapersTop) {
  NORAVIK_REQUIRE_SHARED();
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  struct Case {
    std::string format, xml;
  };
  const std::vector<Case> cases = {{"Factura-CorteDiario.z", ""},
                                   {"NotaCredito-CorteDiario.z", ""},
                                   {"FacturaCFDi40.z", "factura40.xml"},
                                   {"FacturaCFDi40(XML).z", "factura40.xml"},
                                   {"NotaCreditoCFDi40.z", "factura40.xml"},
                                   {"NotaCredito.z", "factura40.xml"},
                                   {"REPagosCFDi20.z", "pagos20.xml"},
                                   {"TrasladosCFDi10.z", "factura40.xml"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    TempDir dir;
    fs::path pdf;
    if (c.xml.empty()) {
      foundation::resetAppData();
      setCompany();
      pdf = printCut(dir.path(), c.format);
    } else {
      const Printed p = printStamped(dir.path(), c.format, c.xml, [](FormatoDoctos&) { setCompany(); });
      ASSERT_TRUE(p.result.ok) << p.result.error;
      pdf = p.result.pdf;
    }
    ASSERT_FALSE(pdf.empty());
    keepShots(pdf, "nombre_" + fs::path(c.format).stem().string());
    const auto pages = wordsOf(pdf);
    ASSERT_FALSE(pages.empty());
    const auto& page = pages.front();
    EXPECT_EQ(overlaps(page), std::vector<std::string>{});
    for (const Word& w : page) EXPECT_GE(w.y0, kFiveMillimetres) << w.text;
    if (c.xml.empty()) {
      const auto name =
          std::find_if(page.begin(), page.end(), [](const Word& w) { return w.text == "Ñandú"; });
      ASSERT_NE(name, page.end());
      const auto title =
          std::find_if(page.begin(), page.end(), [](const Word& w) { return w.text == "CORTE"; });
      ASSERT_NE(title, page.end());
      EXPECT_LT(name->y1, title->y0) << "the name heads the cut";
    }
  }
  foundation::resetAppData();
}

// A company's own format, copied from the formats shipped before the name moved, prints as it always
// did: its name stays above its frame, where the format put it, and never crosses the frame's top.
TEST(ShippedFormats, AUsersFormatKeepsItsNameWhereItWasAboveItsFrame) {
  NORAVIK_REQUIRE_SHARED();
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  std::string own = core::cp1252ToUtf8(readFile(sourceDir() / "resources/formats/FacturaCFDi40.z"));
  const size_t off = own.find("SinNombreEmpresa");
  ASSERT_NE(off, std::string::npos);
  own.erase(off, own.find('\n', off) + 1 - off);
  ASSERT_NE(own.find("Cuadro 50 Fila 64 "), std::string::npos);
  TempDir dir;
  fs::create_directories(dir / "formatos");
  writeFile(dir / "formatos" / "MiFactura.z", core::utf8ToCp1252(own));
  const Printed p =
      printStamped(dir.path(), "MiFactura.z", "factura40.xml", [](FormatoDoctos&) { setCompany(); });
  ASSERT_TRUE(p.result.ok) << p.result.error;
  keepShots(p.result.pdf, "formato_propio");
  const auto page = wordsOf(p.result.pdf).front();
  const auto name = std::find_if(page.begin(), page.end(), [](const Word& w) { return w.text == "Ñandú"; });
  ASSERT_NE(name, page.end());
  EXPECT_LT(name->y0, 2 * 72 / 25.4) << "the heading stays where the format had it";
  EXPECT_LT(name->y1, 6.4 * 72 / 25.4) << "above the frame";
  foundation::resetAppData();
}

// A company keeps its own command table, which may be older than the shipped formats: one copied in
// later still places the company's name as it was laid out.
TEST(ShippedFormats, AShippedCutPlacesTheNameWithACompanysOlderCommandTable) {
  NORAVIK_REQUIRE_SHARED();
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  TempDir dir;
  std::string table = readFile(sourceDir() / "resources/formats/CommandsVars.tolv");
  for (const std::string command : {"NombreEmpresa nFila", "SinNombreEmpresa"}) {
    const size_t at = table.find("\n" + command + "&");
    ASSERT_NE(at, std::string::npos) << command;
    table.erase(at + 1, table.find('\n', at + 1) - at);
  }
  fs::create_directories(dir / "drivers");
  writeFile(dir / "drivers" / "CommandsVars.tolv", table);
  foundation::resetAppData();
  setCompany();
  const fs::path pdf = printCut(dir.path(), "Factura-CorteDiario.z");
  ASSERT_FALSE(pdf.empty());
  const auto page = wordsOf(pdf).front();
  const auto name = std::find_if(page.begin(), page.end(), [](const Word& w) { return w.text == "Ñandú"; });
  ASSERT_NE(name, page.end());
  EXPECT_GE(name->y0, kFiveMillimetres);
  foundation::resetAppData();
}

}  // namespace
}  // namespace noravik::printing
