// A stamped invoice made the way the program makes one (stored rows, the 4.0 builder, the seal of a
// test CSD, a stamp of version 1.1), printed from its XML through the shipped invoice format: the PDF
// shows what the XML says, its total is the stored one, and its QR is the SAT's verification address.
#include <gtest/gtest.h>

#include "cfdi_fixture.h"
#include "cfdi_services/factura_electronica.h"
#include "cfdi_xml/cfdi40_builder.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "printing/cfdi/cfdi_qr.h"
#include "printing/cfdi/xml_report.h"
#include "printing/forms/document_printer.h"
#include "printing/forms/shipped_formats.h"
#include "test_support.h"

namespace noravik::printing {
namespace {

namespace fs = std::filesystem;
using cfdi_xml::testing::CfdiFolder;
using cfdi_xml::testing::Documento;
using cfdi_xml::testing::Impuesto;
using cfdi_xml::testing::Linea;
using noravik::testing::runCommand;
using noravik::testing::sharedDir;
using noravik::testing::writeFile;

// Builds the stored rows, the XML, the seal and the stamp step by step, so each later check
// compares the printed PDF against values read back from the stamped XML or from the stored table.
TEST(StampedInvoicePrint, ThePdfSaysWhatTheStampedXmlSays) {
  // The shared directory supplies the test CSD files and the stylesheets that CadenaOriginal is
  // built from below.
  NORAVIK_REQUIRE_SHARED();
  // Each tool is run later: pdftotext reads the text, pdftoppm renders page one and zbarimg reads
  // the QR. The test is skipped if any one is missing.
  for (const char* tool : {"/usr/bin/pdftotext", "/usr/bin/pdftoppm", "/usr/bin/zbarimg"})
    if (!fs::exists(tool)) GTEST_SKIP() << "falta " << tool;
  noravik::testing::guiApp();
  CfdiFolder folder;
  // With the clock fixed, the builder always writes the same date. The stamp's FechaTimbrado below
  // falls on the same day.
  core::FixedClock clock{core::Timestamp(2021, 6, 5, 12, 0, 0)};
  core::ScopedClock scoped{clock};
  const fs::path work = folder.dir.path();
  folder.writeSatCatalogs();  // the descriptions the print shows come from the company's catalogs

  // An invoice in dollars to a customer whose RFC carries "Ñ" and "&", with a retention, a withheld
  // local tax and the INE complement.
  folder.addCliente({{"CLAVE", "00009"},
                     {"NOMBRE", "AÑO & COMPAÑÍA"},
                     {"RFC", "AÑ&010101AB1"},
                     {"CODPOSTAL", "86991"},
                     {"REGFISCAL", "601"},
                     {"USOCFDI", "G03"}});
  // The line's default Impuesto{} is the 160 transferred on this 1000, as the total below counts
  // it.
  Linea line{.precio = "1000"};
  // A retention with key 001 at 0.100000 withholds 100 of the 1000.
  line.impuestos = {Impuesto{}, Impuesto{.traslRet = 'R', .clave = "001", .tasa = "0.100000"}};
  Documento doc{
      .folio = "300001", .cliente = "00009", .moneda = "USD", .tipoCambio = "17.5", .lineas = {line}};
  doc.total = "1059.00";  // 1000 + 160 - 100 - 1
  // The local retention row is keyed by SERIE A and FOLIO 300001, like the invoice. Its MONTO of 1
  // is the last 1 taken off the total.
  folder.append("CFDRtLoc", {{"ALMACEN", ""},
                             {"SERIE", "A"},
                             {"FOLIO", "300001"},
                             {"TIPO", "R"},
                             {"DESCRIP", "Cedular"},
                             {"PORCENT", cfdi_xml::testing::dec("0.1")},
                             {"MONTO", 1}});
  // The INE rows share the same series and folio, so the builder adds the complement that later
  // prints as "INE: Ordinario".
  folder.append("CFDINE", {{"ALMACEN", ""},
                           {"SERIE", "A"},
                           {"FOLIO", "300001"},
                           {"TIPPROCESO", "Ordinario"},
                           {"TIPCOMITE", "Ejecutivo Nacional"},
                           {"CVENTIDAD", "JAL-Jalisco"},
                           {"TIPAMBITO", "Local"},
                           {"IDCONTENT", "123456"}});
  // The document is written to the stored tables first, because the source and the builder read
  // from those rows, not from `doc`.
  folder.write(doc);
  cfdi_xml::CfdiDocumentSource source = folder.source(doc);
  const cfdi_xml::CfdiBuild built = cfdi_xml::MAKEXML40(source);
  // On failure, cErrorXML carries the builder's reason into the assertion message.
  ASSERT_TRUE(built) << built.cErrorXML;

  // Sealed with the test CSD, then stamped.
  const fs::path satDir = work / "sat";
  fs::create_directories(satDir);
  // New receives only file names, so the certificate and key must sit in the satDir given in the
  // config.
  for (const char* f : {"eku9003173c9_csd.cer", "eku9003173c9_csd.key"})
    fs::copy_file(sharedDir() / "sat/csd" / f, satDir / f);
  cfdi_services::CadenaOriginal cadenas(sharedDir() / "sat");
  cfdi_services::ConfiguracionCFD config;
  config.satDir = satDir;
  config.cadenas = &cadenas;
  config.versionXml = "CFDV4.0";
  config.pac = "DEMO";
  cfdi_services::TFacturaElectronica sealed;
  // The sealed XML comes back in cXmlConFirma and the seal in cSello. A nonzero nError means
  // sealing failed, and cError says why.
  sealed.New(config, built.xml->toString(), "eku9003173c9_csd.cer", "eku9003173c9_csd.key",
             crypto::Secret("12345678a"));
  ASSERT_EQ(sealed.nError, 0) << sealed.cError;
  xml::Document stamped = xml::Document::parse(sealed.cXmlConFirma);
  // The INE complement may already have created Complemento. It is reused when present, so the
  // stamp sits beside INE rather than in a second node.
  xml::Element complemento = childElement(stamped.root(), kAnyCfdi, "Complemento");
  if (!complemento) complemento = stamped.root().appendChild("cfdi:Complemento");
  xml::Element tfd = complemento.appendChild("tfd:TimbreFiscalDigital");
  tfd.setAttribute("xmlns:tfd", "http://www.sat.gob.mx/TimbreFiscalDigital");
  // A fixed UUID can be searched for both in the PDF text and in the QR.
  const std::string uuid = "6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
  // SelloCFD repeats the voucher's own seal, as a stamp does.
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"Version", "1.1"},
                                                        {"UUID", uuid},
                                                        {"FechaTimbrado", "2021-06-05T10:31:00"},
                                                        {"RfcProvCertif", "SPR190613I52"},
                                                        {"SelloCFD", sealed.cSello},
                                                        {"NoCertificadoSAT", "30001000000400002495"},
                                                        {"SelloSAT", "U0VMTE9ERUxTQVRERVBSVUVCQQ=="}})
    tfd.setAttribute(name, value);
  // The stamped XML is saved to a file because XMLReport::New reads it from a path.
  const fs::path xmlFile = work / "A300001.xml";
  stamped.saveFile(xmlFile);
  const xml::Element voucher = stamped.root();
  // Total, Sello and NoCertificado are read back from the stamped XML. These are the values the
  // PDF and the QR must show.
  const std::string total = voucher.attributeOr("Total");
  const std::string seal = voucher.attributeOr("Sello");
  const std::string noCertificado = voucher.attributeOr("NoCertificado");
  // The seal must be non-empty: it is searched for in the text, and its last 8 characters are
  // taken for the QR.
  ASSERT_FALSE(seal.empty());

  // Printed from the XML through the shipped format.
  const FormatFolders folders{work / "formatos", work / "drivers"};
  installShippedFormats(folders, work / "imagenes");
  std::vector<std::string> shown;
  // Every message the print would show is collected, and the test expects none. The hook is
  // cleared before the assertions, so it never outlives `shown`.
  foundation::setMessageHook([&](std::string_view, std::string_view t) { shown.emplace_back(t); });
  FormatDocumentPrinter printer(folders);
  DocumentPrintRequest request;
  request.format = "FacturaCFDi40(XML).z";
  request.complements = {{"ComplementoCartaPorte31", true}, {"ComplementoINE11", true}};
  request.pdfFolder = work;
  request.pdfName = "A300001";
  // The reader fills the form from the XML file: New first, then LeeCFD.
  request.fill = [&](FormatoDoctos& form) {
    XMLReport reader;
    reader.cadenas = &cadenas;
    reader.New(xmlFile.string(), form);
    reader.LeeCFD(form);
  };
  const DocumentPrintResult printed = printer.print(request);
  foundation::setMessageHook({});
  ASSERT_TRUE(printed.ok) << printed.error;
  EXPECT_TRUE(shown.empty()) << ::testing::PrintToString(shown);

  const std::string text = runCommand({"/usr/bin/pdftotext", "-raw", printed.pdf.string(), "-"}).output;
  std::string flat;  // the seals wrap over lines
  // Dropping the line ends joins the wrapped pieces, so a seal of any length can be found as one
  // string.
  for (char c : text)
    if (c != '\n') flat += c;
  // 1059.00 USD is written in words as "mil cincuenta y nueve dólares". The receiver's RFC must
  // survive its "Ñ" and "&".
  for (const std::string& expected :
       {uuid, noCertificado, std::string("30001000000400002495"), seal,
        std::string("U0VMTE9ERUxTQVRERVBSVUVCQQ=="), std::string("mil cincuenta y nueve dólares"),
        std::string("AÑ&010101AB1"), std::string("INE: Ordinario"),
        std::string("Régimen fiscal: 601-General de Ley Personas Morales")})
    EXPECT_NE(flat.find(expected), std::string::npos) << expected << "\n" << text;

  // The stored total is the printed one.
  const auto stored = runCommand({noravik::testing::systemPython(), "-c",
                                  "import sys\nfrom dbfread import DBF\n"
                                  "print([r['TOTAL'] for r in DBF(sys.argv[1], encoding='cp1252') if "
                                  "r['FOLIO'].strip() == '300001'][0])",
                                  (work / "Facturas.dbf").string()});
  // The Python snippet reads Facturas.dbf as cp1252 and prints TOTAL from the first row whose
  // trimmed FOLIO is 300001.
  ASSERT_EQ(stored.exitCode, 0) << stored.output;
  const std::string storedTotal = stored.output.substr(0, stored.output.find('\n'));
  // Both sides are parsed as Decimal, so "1059.0" and "1059.00" compare equal.
  EXPECT_EQ(core::Decimal::parse(storedTotal), core::Decimal::parse(total)) << storedTotal << " " << total;
  // The printed total carries a thousands separator.
  EXPECT_NE(text.find("1,059.00"), std::string::npos) << text;

  // The QR is the verification address with the XML's own id, re, rr, tt and fe.
  runCommand({"/usr/bin/pdftoppm", "-r", "200", "-png", "-f", "1", "-l", "1", printed.pdf.string(),
              (work / "pagina").string()});
  std::string qr;
  // Only page one is rendered, and the directory scan does not descend into subfolders. With more
  // than one PNG, the last one read wins.
  for (const auto& e : fs::directory_iterator(work))
    if (e.path().extension() == ".png") {
      qr = runCommand({"/usr/bin/zbarimg", "-q", "--raw", e.path().string()}).output;
      // With NORAVIK_SHOTS_DIR set the page is kept there to look at.
      if (const char* shots = std::getenv("NORAVIK_SHOTS_DIR"); shots && *shots) {
        fs::create_directories(shots);
        fs::copy_file(e.path(), fs::path(shots) / "factura-timbrada.png",
                      fs::copy_options::overwrite_existing);
      }
    }
  // Only the text after the last line end is kept. Single-line output has no line end, so rfind
  // yields npos and npos + 1 is 0, which keeps the whole string.
  if (qr.ends_with("\n")) qr.pop_back();
  qr = qr.substr(qr.rfind('\n') + 1);
  // EKU9003173C9 is the issuer RFC of the test CSD. The expected text is built by the same
  // cfdiQrText the printing uses.
  EXPECT_EQ(qr, cfdiQrText(uuid, "EKU9003173C9", "AÑ&010101AB1", total, seal));
  // In the QR, the receiver's "Ñ" is the UTF-8 pair C3 91 and its "&" is written as &amp;. tt
  // carries 1059.0 for the Total 1059.00, and fe is the last 8 characters of the seal.
  EXPECT_NE(qr.find("&rr=A\xC3\x91&amp;010101AB1&tt=1059.0&fe=" + seal.substr(seal.size() - 8)),
            std::string::npos)
      << qr;
}

}  // namespace
}  // namespace noravik::printing
