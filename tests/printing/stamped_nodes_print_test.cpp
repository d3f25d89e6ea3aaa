// What a stamped CFDI carries besides its figures, printed through the shipped formats: every related
// document under its relation, the Carta Porte's four kinds of figures and its international
// transport, long names and descriptions inside their columns, a line's customs declarations,
// property account and third party, the fiscal legends, a quota as an amount per unit, a foreign
// receiver, and a receipt's status only when it is known.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>

#include "printed_figures.h"
#include "stamped_print.h"

namespace noravik::printing {
namespace {

namespace fs = std::filesystem;
using noravik::testing::PdfWord;
using noravik::testing::readFile;
using noravik::testing::runCommand;
using noravik::testing::sourceDir;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

// The descriptions of the SAT catalogs the cases quote.
const std::map<std::string, std::string>& catalog() {
  // Keys are "catalog/key", the form that printStampedFile's lookup builds from a name and a key.
  // A key missing here is looked up as an empty description.
  static const std::map<std::string, std::string> c = {
      {"catTipoRelacion/01", "Nota de crédito de los documentos relacionados"},
      {"catTipoRelacion/04", "Sustitución de los CFDI previos"},
      {"catTipoRelacion/07", "CFDI por aplicación de anticipo"},
      {"catFiguraTransporte/01", "Operador"},
      {"catFiguraTransporte/02", "Propietario"},
      {"catFiguraTransporte/03", "Arrendador"},
      {"catFiguraTransporte/04", "Notificado"},
      {"catParteTransporte/PT01", "Camión unitario"},
      {"catParteTransporte/PT05", "Semirremolque"},
      {"catPais/USA", "Estados Unidos (los)"},
      {"catClaveTransporte/01", "Autotransporte"},
      {"catRegimenFiscal/612", "Personas Físicas con Actividades Empresariales y Profesionales"}};
  return c;
}

// Printed extends StampedPrint's result, text and messages with two further views of the same PDF.
struct Printed : testing::StampedPrint {
  std::string flat;  // the text with every run of blanks and line ends as one blank
  // Each word comes with its page and box, from pdftotext -bbox. The overlap checks and the column
  // checks read these boxes.
  std::vector<PdfWord> words;
};

// A stamped XML printed to a PDF through a shipped format, as the program prints it.
Printed printXml(const fs::path& dir, const std::string& format, const std::string& xml,
                 const std::function<void(FormatoDoctos&)>& more = {}) {
  // Every print in a test gets its own directory, so doc.xml, the formats and documento.pdf never
  // mix between cases.
  writeFile(dir / "doc.xml", xml);
  cfdi_services::CadenaOriginal cadenas(dir / "sin-hojas");  // no stylesheets: no cadena to print
  Printed out;
  // Only the StampedPrint part of `out` is assigned. flat and words are filled after.
  static_cast<testing::StampedPrint&>(out) =
      testing::printStampedFile(dir, format, dir / "doc.xml", cadenas, catalog(), more);
  // On a failed print, flat and words stay empty, so every caller asserts result.ok before reading
  // them.
  if (!out.result.ok) return out;
  out.flat = noravik::testing::printed_figures_detail::collapsed(out.text);
  out.words = noravik::testing::pdfWords(
      runCommand({"/usr/bin/pdftotext", "-bbox", out.result.pdf.string(), "-"}).output);
  if (const char* shots = std::getenv("NORAVIK_SHOTS_DIR"); shots && *shots) {
    fs::create_directories(shots);
    static int printed = 0;  // each print a name of its own
    // The name is test name, counter and format. pdftoppm adds the page number to each PNG it
    // writes.
    const std::string name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                             "-" + std::to_string(++printed) + "-" + format;
    runCommand({"/usr/bin/pdftoppm", "-r", "70", "-png", out.result.pdf.string(),
                (fs::path(shots) / name).string()});
  }
  return out;
}

// Fixtures are read from the source tree, not from the build directory.
std::string fixture(const std::string& name) {
  return readFile(sourceDir() / "tests/printing/data/cfdi" / name);
}

// Only the first occurrence is replaced. A missing piece fails fatally inside this helper and
// leaves `text` as it was.
void replaceIn(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

// The text repeated up to `length` characters.
std::string repeated(const std::string& piece, size_t length) {
  // For example, "ab " to 7 gives "ab ab a". "Bodega Norte Refrigerada " is 25 long, so 254 is ten
  // copies and "Bode".
  std::string out;
  while (out.size() < length) out += piece;
  out.resize(length);
  while (out.back() == ' ') out.back() = '.';
  return out;
}

std::string uuid(int n) {
  char text[40];
  // 0xA0000000 plus n gives the first group, and n zero-padded to 12 digits gives the last. n = 1
  // gives A0000001-1F3D-4C6E-9A7B-000000000001, 36 characters, which fits in 40.
  std::snprintf(text, sizeof text, "%08X-1F3D-4C6E-9A7B-%012d", 0xA0000000u + static_cast<unsigned>(n), n);
  return text;
}

// A credit note's 43 related invoices: 40 credited, 3 advances applied.
std::string relations(std::vector<std::string>& credited, std::vector<std::string>& advances) {
  // The UUIDs go into both out vectors as well as into the XML, so the test can look for each one
  // on the page.
  std::string xml = "<cfdi:CfdiRelacionados TipoRelacion=\"01\">";
  for (int i = 1; i <= 40; ++i) {
    credited.push_back(uuid(i));
    xml += "<cfdi:CfdiRelacionado UUID=\"" + credited.back() + "\"/>";
  }
  xml += "</cfdi:CfdiRelacionados><cfdi:CfdiRelacionados TipoRelacion=\"07\">";
  for (int i = 41; i <= 43; ++i) {
    advances.push_back(uuid(i));
    xml += "<cfdi:CfdiRelacionado UUID=\"" + advances.back() + "\"/>";
  }
  return xml + "</cfdi:CfdiRelacionados>";
}

// The voucher with `inside` right after its opening tag and its own relations left out.
std::string withRelations(std::string xml, const std::string& inside) {
  // The non-greedy match removes each existing CfdiRelacionados block separately, so only the
  // injected relations remain.
  xml = std::regex_replace(xml, std::regex("<cfdi:CfdiRelacionados[\\s\\S]*?</cfdi:CfdiRelacionados>"), "");
  // The insert point is just past the '>' that closes the Comprobante opening tag.
  const size_t open = xml.find('>', xml.find("<cfdi:Comprobante")) + 1;
  return xml.insert(open, inside);
}

TEST(StampedNodesPrint, EveryRelatedDocumentPrintsUnderItsRelationInEveryFormat) {
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  std::vector<std::string> credited, advances;
  const std::string related = relations(credited, advances);
  const std::string invoice = fixture("factura40.xml");
  struct Case {
    const char* format;
    std::string xml;
  };
  // The four invoice formats share factura40.xml. The transfer and payment formats need fixtures
  // of their own kind.
  const Case cases[] = {{"NotaCreditoCFDi40.z", invoice},
                        {"NotaCredito.z", invoice},
                        {"FacturaCFDi40(XML).z", invoice},
                        {"FacturaCFDi40.z", invoice},
                        {"TrasladosCFDi10.z", fixture("cartaporte31.xml")},
                        {"REPagosCFDi20.z", fixture("pagos20.xml")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    TempDir dir;
    const Printed p = printXml(dir.path(), c.format, withRelations(c.xml, related));
    ASSERT_TRUE(p.result.ok) << p.result.error;
    EXPECT_TRUE(p.shown.empty()) << ::testing::PrintToString(p.shown);
    // Each relation's label is its key, the catalog description and a colon.
    const size_t credit = p.text.find("01-Nota de crédito de los documentos relacionados:");
    const size_t advance = p.text.find("07-CFDI por aplicación de anticipo:");
    ASSERT_NE(credit, std::string::npos) << p.text;
    ASSERT_NE(advance, std::string::npos) << p.text;
    EXPECT_LT(p.text.find("CFDI relacionados:"), credit);
    // find gives the first occurrence, so every credited UUID must first appear after the 01 label
    // and before the 07 label.
    for (const std::string& u : credited) {
      EXPECT_GT(p.text.find(u), credit) << u;
      EXPECT_LT(p.text.find(u), advance) << u;
    }
    for (const std::string& u : advances) {
      const size_t at = p.text.find(u);
      EXPECT_NE(at, std::string::npos) << u;
      EXPECT_GT(at, advance) << u;
    }
    // The absence of an ellipsis shows no UUID or text was cut short to fit.
    EXPECT_EQ(p.text.find("…"), std::string::npos) << "nothing cut";
    EXPECT_EQ(noravik::testing::overlappingWords(p.words), std::vector<std::string>{});
  }
  // Without relations there is no label.
  TempDir dir;
  // Passing an empty `inside` strips the fixture's own relations, leaving the voucher with none.
  const Printed none = printXml(dir.path(), "NotaCreditoCFDi40.z", withRelations(invoice, ""));
  ASSERT_TRUE(none.result.ok) << none.result.error;
  EXPECT_EQ(none.text.find("relacionados"), std::string::npos) << none.text;
}

// The words of a page inside the column whose title is `title`, `width` tenths of a millimetre wide.
void expectInColumn(const std::vector<PdfWord>& words, const std::string& title, double width,
                    const std::set<std::string>& pieces) {
  // There are 72 points and 254 tenths of a millimetre to an inch. A width of 560 is about 158.7
  // points.
  const double points = width * 72.0 / 254.0;
  size_t seen = 0;
  for (const PdfWord& w : words) {
    if (!pieces.contains(w.text)) continue;
    ++seen;
    // The column's title on the same page (the page the word's table printed on).
    const auto head = std::find_if(words.begin(), words.end(), [&](const PdfWord& t) {
      return t.page == w.page && t.text == title && t.yMin < w.yMin;
    });
    ASSERT_NE(head, words.end()) << title << " on page " << w.page;
    // The title is centred over its column.
    const double left = (head->xMin + head->xMax) / 2 - points / 2;
    EXPECT_GE(w.xMin, left - 0.5) << w.text << " page " << w.page;
    EXPECT_LE(w.xMax, left + points + 0.5) << w.text << " page " << w.page;
  }
  // At least one piece must be found, or the checks would pass on a page that lacks the text.
  EXPECT_GT(seen, 0u) << title;
}

TEST(StampedNodesPrint, LongCartaPorteTextsWrapInsideTheirColumns) {
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  std::string xml = fixture("cartaporte31.xml");
  // The name is 254 characters long. Replacing the fixture's receiver name makes that column wrap
  // over several lines.
  const std::string place = repeated("Bodega Norte Refrigerada ", 254);
  replaceIn(xml, "NombreRemitenteDestinatario=\"Almacén Centro\"",
            "NombreRemitenteDestinatario=\"" + place + "\"");
  // "Costal trigo duro " is 18 long, so 200 is eleven copies and "Co".
  replaceIn(xml, "Descripcion=\"Ganado\"", "Descripcion=\"" + repeated("Costal trigo duro ", 200) + "\"");
  // A second goods line is added, its description 1000 characters long: 58 copies of the
  // 17-character piece and "Saco harina fi".
  replaceIn(xml, "</cartaporte31:Mercancias>",
            "<cartaporte31:Mercancia BienesTransp=\"50221100\" Descripcion=\"" +
                repeated("Saco harina fina ", 1000) +
                "\" Cantidad=\"12\" ClaveUnidad=\"XBX\" PesoEnKg=\"600\"/></cartaporte31:Mercancias>");
  TempDir dir;
  const Printed p = printXml(dir.path(), "TrasladosCFDi10.z", xml);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_TRUE(p.shown.empty()) << ::testing::PrintToString(p.shown);
  EXPECT_EQ(noravik::testing::overlappingWords(p.words), std::vector<std::string>{});
  expectInColumn(p.words, "Descripción", 560, {"Costal", "trigo", "duro", "Saco", "harina", "fina"});
  expectInColumn(p.words, "Nombre", 560, {"Bodega", "Norte", "Refrigerada"});
  // Whole: every word of the thousand characters is there.
  EXPECT_NE(
      p.flat.find(noravik::testing::printed_figures_detail::collapsed(repeated("Saco harina fina ", 1000))),
      std::string::npos);
  // `place` has single blanks and no trailing blank, so it matches the collapsed text without
  // collapsing.
  EXPECT_NE(p.flat.find(place), std::string::npos);
}

TEST(StampedNodesPrint, EveryTransportFigurePrintsUnderItsSatNameWithItsPartsAndAddress) {
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  std::string xml = fixture("cartaporte31.xml");
  // Owner, lessor and notified figures are added after the fixture's operator. Only the notified
  // one is foreign: it has no RFC, a tax ID and a residence.
  replaceIn(xml, "</cartaporte31:FiguraTransporte>",
            "<cartaporte31:TiposFigura TipoFigura=\"02\" RFCFigura=\"PROP800101AB1\" NombreFigura=\"Dueña "
            "del Camión\">"
            "<cartaporte31:PartesTransporte ParteTransporte=\"PT01\"/>"
            "<cartaporte31:Domicilio Calle=\"Hidalgo\" Estado=\"JAL\" Pais=\"MEX\" CodigoPostal=\"44200\"/>"
            "</cartaporte31:TiposFigura>"
            "<cartaporte31:TiposFigura TipoFigura=\"03\" RFCFigura=\"ARRE800101AB2\" "
            "NombreFigura=\"Arrendadora Sur\">"
            "<cartaporte31:PartesTransporte ParteTransporte=\"PT05\"/>"
            "</cartaporte31:TiposFigura>"
            "<cartaporte31:TiposFigura TipoFigura=\"04\" NombreFigura=\"Notificada Extranjera\" "
            "NumRegIdTribFigura=\"987654321\" ResidenciaFiscalFigura=\"USA\">"
            "<cartaporte31:Domicilio Calle=\"Main St\" Estado=\"TX\" Pais=\"USA\" CodigoPostal=\"78701\"/>"
            "</cartaporte31:TiposFigura></cartaporte31:FiguraTransporte>");
  TempDir dir;
  const Printed p = printXml(dir.path(), "TrasladosCFDi10.z", xml);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_TRUE(p.shown.empty()) << ::testing::PrintToString(p.shown);
  // In the catalog's order, each under the title of its kind: operator, owner, lessor, notified.
  const std::vector<std::pair<std::string, std::string>> order = {
      {"RFC operador", "VAAM130719H60"},
      {"RFC propietario", "PROP800101AB1"},
      {"RFC arrendador", "ARRE800101AB2"},
      {"Notificado", "Notificada Extranjera"}};  // without an RFC its column has no title
  // `last` holds where the previous figure's name was found, so each title must come after the
  // figure before it.
  size_t last = 0;
  for (const auto& [title, who] : order) {
    const size_t t = p.text.find(title), w = p.text.find(who);
    ASSERT_NE(t, std::string::npos) << title << "\n" << p.text;
    ASSERT_NE(w, std::string::npos) << who;
    EXPECT_LT(last, t) << title;
    EXPECT_LT(t, w) << who;
    last = w;
  }
  // The part keys and the residence are printed with their catalog descriptions.
  for (const char* e :
       {"Partes del transporte: PT01-Camión unitario", "Partes del transporte: PT05-Semirremolque",
        "Residencia fiscal: USA-Estados Unidos (los)", "987654321", "Hidalgo", "Main St"})
    EXPECT_NE(p.flat.find(e), std::string::npos) << e << "\n" << p.text;
  EXPECT_EQ(noravik::testing::overlappingWords(p.words), std::vector<std::string>{});
}

TEST(StampedNodesPrint, AnInternationalTransportPrintsItsCustomsData) {
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  std::string xml = fixture("cartaporte31.xml");
  // The distance of 120.125 checks that three decimals print as given.
  replaceIn(
      xml, "TranspInternac=\"No\" TotalDistRec=\"120\"",
      "TranspInternac=\"Sí\" EntradaSalidaMerc=\"Entrada\" PaisOrigenDestino=\"USA\" ViaEntradaSalida=\"01\" "
      "TotalDistRec=\"120.125\"");
  replaceIn(xml, "<cartaporte31:Ubicaciones>",
            "<cartaporte31:RegimenesAduaneros><cartaporte31:RegimenAduaneroCCP RegimenAduanero=\"IMD\"/>"
            "</cartaporte31:RegimenesAduaneros><cartaporte31:Ubicaciones>");
  replaceIn(xml, "RFCRemitenteDestinatario=\"EKU9003173C9\" NombreRemitenteDestinatario=\"Almacén Centro\"",
            "RFCRemitenteDestinatario=\"XEXX010101000\" NombreRemitenteDestinatario=\"Exportadora Texas\" "
            "NumRegIdTrib=\"123456789\" ResidenciaFiscal=\"USA\"");
  replaceIn(xml, "DistanciaRecorrida=\"120\"", "DistanciaRecorrida=\"120.125\"");
  // The customs declaration's double blanks collapse in `flat`, which is why a single-blank
  // pedimento is expected.
  replaceIn(xml, "PesoEnKg=\"1500\"/>",
            "PesoEnKg=\"1500\" FraccionArancelaria=\"0102290100\"><cartaporte31:DocumentacionAduanera "
            "TipoDocumento=\"01\" NumPedimento=\"24  47  3807  4002323\" RFCImpo=\"EKU9003173C9\"/>"
            "</cartaporte31:Mercancia>");
  TempDir dir;
  const Printed p = printXml(dir.path(), "TrasladosCFDi10.z", xml);
  ASSERT_TRUE(p.result.ok) << p.result.error;
  EXPECT_TRUE(p.shown.empty()) << ::testing::PrintToString(p.shown);
  for (const char* e :
       {"Transporte internacional: Sí", "Entrada o salida de mercancía: Entrada",
        "País de origen o destino: USA-Estados Unidos (los)", "Vía de entrada o salida: 01-Autotransporte",
        "Regímenes aduaneros: IMD", "Núm. de registro de identidad fiscal: 123456789",
        "Residencia fiscal: USA-Estados Unidos (los)", "Fracción arancelaria: 0102290100",
        "pedimento 24 47 3807 4002323", "RFC importador EKU9003173C9", "120.125"})
    EXPECT_NE(p.flat.find(e), std::string::npos) << e << "\n" << p.text;
  // A national transport says nothing of it.
  TempDir national;
  // The unchanged fixture is a national transport.
  const Printed n = printXml(national.path(), "TrasladosCFDi10.z", fixture("cartaporte31.xml"));
  ASSERT_TRUE(n.result.ok) << n.result.error;
  EXPECT_EQ(n.text.find("internacional"), std::string::npos) << n.text;
}

TEST(StampedNodesPrint, ALinesCustomsPropertyAccountThirdPartyAndTheLegendsPrint) {
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  std::string xml = fixture("factura40.xml");
  // The legends namespace is declared on the element that already declares the INE one.
  replaceIn(xml, "xmlns:ine=\"http://www.sat.gob.mx/ine\"",
            "xmlns:ine=\"http://www.sat.gob.mx/ine\" "
            "xmlns:leyendasFisc=\"http://www.sat.gob.mx/leyendasFiscales\"");
  // The third party, the two customs declarations and the property account go inside the concept,
  // after its taxes.
  replaceIn(
      xml, "      </cfdi:Impuestos>\n    </cfdi:Concepto>",
      "      </cfdi:Impuestos>\n"
      "      <cfdi:ACuentaTerceros RfcACuentaTerceros=\"JUFA7608212V6\" NombreACuentaTerceros=\"ADRIANA "
      "JUAREZ FERNANDEZ\" RegimenFiscalACuentaTerceros=\"612\" DomicilioFiscalACuentaTerceros=\"29133\"/>\n"
      "      <cfdi:InformacionAduanera NumeroPedimento=\"24  47  3807  4002323\"/>\n"
      "      <cfdi:InformacionAduanera NumeroPedimento=\"24  47  3807  4002324\"/>\n"
      "      <cfdi:CuentaPredial Numero=\"CP-1234567\"/>\n"
      "    </cfdi:Concepto>");
  std::vector<std::string> legends;
  std::string complement = "<leyendasFisc:LeyendasFiscales version=\"1.0\">";
  for (const char* word : {"Primera ", "Segunda ", "Tercera "}) {
    // Each legend is 600 characters long, so it wraps. Each is checked whole after collapsing.
    legends.push_back(repeated(std::string(word) + "leyenda del contribuyente conforme a la regla ", 600));
    complement +=
        "<leyendasFisc:Leyenda disposicionFiscal=\"RESDERAUTH\" norma=\"Artículo 2\" textoLeyenda=\"" +
        legends.back() + "\"/>";
  }
  replaceIn(xml, "<cfdi:Complemento>",
            "<cfdi:Complemento>" + complement + "</leyendasFisc:LeyendasFiscales>");
  for (const char* format : {"FacturaCFDi40(XML).z", "NotaCreditoCFDi40.z"}) {
    SCOPED_TRACE(format);
    TempDir dir;
    const Printed p = printXml(dir.path(), format, xml);
    ASSERT_TRUE(p.result.ok) << p.result.error;
    EXPECT_TRUE(p.shown.empty()) << ::testing::PrintToString(p.shown);
    for (const char* e : {"A cuenta de terceros: RFC JUFA7608212V6 ADRIANA JUAREZ FERNANDEZ Régimen fiscal "
                          "612-Personas Físicas "
                          "con Actividades Empresariales y Profesionales C.P. 29133",
                          "Pedimentos: 24 47 3807 4002323, 24 47 3807 4002324", "Cuenta predial: CP-1234567",
                          "Leyendas fiscales:", "Disposición fiscal: RESDERAUTH Norma: Artículo 2."})
      EXPECT_NE(p.flat.find(e), std::string::npos) << e << "\n" << p.text;
    for (const std::string& legend : legends)
      EXPECT_NE(p.flat.find(noravik::testing::printed_figures_detail::collapsed(legend)), std::string::npos)
          << legend;
    EXPECT_EQ(noravik::testing::overlappingWords(p.words), std::vector<std::string>{});
  }
}

TEST(StampedNodesPrint, FiguresReadAsTheSatDefinesThemAndNoLabelStandsEmpty) {
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  // An IEPS quota of 0.35 per unit is an amount per unit, not 35 percent.
  std::string quota = fixture("factura40.xml");
  // The exempt IVA transfer becomes an IEPS (003) quota of 0.350000 with Importe 0.70.
  replaceIn(
      quota,
      "<cfdi:Traslado Base=\"100.00\" Impuesto=\"002\" TipoFactor=\"Exento\"/>\n        </cfdi:Traslados>",
      "<cfdi:Traslado Base=\"100.00\" Impuesto=\"003\" TipoFactor=\"Cuota\" TasaOCuota=\"0.350000\" "
      "Importe=\"0.70\"/>\n        </cfdi:Traslados>");
  {
    TempDir dir;
    const Printed p = printXml(dir.path(), "FacturaCFDi40(XML).z", quota);
    ASSERT_TRUE(p.result.ok) << p.result.error;
    // A Cuota factor prints as an amount per unit, while a rate would print as a percentage.
    EXPECT_NE(p.flat.find("$0.35 por unidad"), std::string::npos) << p.text;
    EXPECT_EQ(p.text.find("35.00"), std::string::npos) << p.text;
    // The amount in words must say "mil ciento sesenta", never "un mil".
    EXPECT_NE(p.flat.find("mil ciento sesenta"), std::string::npos) << p.text;
    EXPECT_EQ(p.flat.find("un mil"), std::string::npos) << p.text;
    EXPECT_EQ(noravik::testing::overlappingWords(p.words), std::vector<std::string>{});
  }
  // A voucher without taxes says nothing of them.
  std::string untaxed = std::regex_replace(fixture("factura40.xml"),
                                           std::regex("<cfdi:Impuestos[\\s\\S]*?</cfdi:Impuestos>"), "");
  untaxed = std::regex_replace(
      untaxed, std::regex("<implocal:ImpuestosLocales[\\s\\S]*?</implocal:ImpuestosLocales>"), "");
  for (const char* format : {"FacturaCFDi40(XML).z", "NotaCreditoCFDi40.z"}) {
    TempDir dir;
    const Printed p = printXml(dir.path(), format, untaxed);
    ASSERT_TRUE(p.result.ok) << p.result.error;
    EXPECT_EQ(p.text.find("impuestos trasladados"), std::string::npos) << format << "\n" << p.text;
  }
  // A transfer from no document names no origin.
  TempDir transfer;
  // The transfer fixture comes from no document.
  const Printed t = printXml(transfer.path(), "TrasladosCFDi10.z", fixture("cartaporte31.xml"));
  ASSERT_TRUE(t.result.ok) << t.result.error;
  EXPECT_EQ(t.text.find("Origen:"), std::string::npos) << t.text;
}

TEST(StampedNodesPrint, AForeignReceiverPrintsOnReceiptsAndTransfers) {
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  const std::string foreign =
      "Rfc=\"XEXX010101000\" Nombre=\"ROBOTICS INC\" ResidenciaFiscal=\"USA\" NumRegIdTrib=\"121585958\"";
  std::string receipt = fixture("pagos20.xml");
  // The same foreign receiver, with its generic RFC, residence and tax ID, replaces the receiver
  // in both fixtures.
  replaceIn(receipt, "Rfc=\"URE180429TM6\" Nombre=\"UNIVERSIDAD ROBOTICA ESPAÑOLA\"", foreign);
  std::string transfer = fixture("cartaporte31.xml");
  replaceIn(transfer, "<cfdi:Receptor Rfc=\"EKU9003173C9\" Nombre=\"ESCUELA KEMPER URGATE\"",
            "<cfdi:Receptor " + foreign);
  for (const auto& [format, xml] : {std::pair<const char*, std::string>{"REPagosCFDi20.z", receipt},
                                    std::pair<const char*, std::string>{"TrasladosCFDi10.z", transfer}}) {
    SCOPED_TRACE(format);
    TempDir dir;
    const Printed p = printXml(dir.path(), format, xml);
    ASSERT_TRUE(p.result.ok) << p.result.error;
    EXPECT_NE(p.flat.find("Residencia fiscal: USA-Estados Unidos (los)"), std::string::npos) << p.text;
    EXPECT_NE(p.flat.find("Núm. de registro de identidad fiscal: 121585958"), std::string::npos) << p.text;
    EXPECT_EQ(noravik::testing::overlappingWords(p.words), std::vector<std::string>{});
  }
}

// A receipt printed from its XML says what is known of its status: the SAT's answer, else the one
// its row keeps; with neither it says nothing.
TEST(StampedNodesPrint, AReceiptSaysItsStatusOnlyWhenItIsKnown) {
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  struct Case {
    const char* row;
    const char* sat;
    const char* expected;  // nullptr: no status line
  };
  // The SAT's answer, when set, wins over the row's status. The code 201 prints with its meaning,
  // as "201 Cancelado".
  const Case cases[] = {{"", "", nullptr},
                        {"A", "", "Estado: Vigente"},
                        {"C", "", "Estado: Cancelado"},
                        {"", "201", "Estado: 201 Cancelado"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + "/" + c.sat);
    TempDir dir;
    // `more` runs after LeeCFD, so these values replace what the reader filled in from the XML.
    const Printed p = printXml(dir.path(), "REPagosCFDi20.z", fixture("pagos20.xml"), [&](FormatoDoctos& f) {
      f.record("oDocumento").set("cEstatus", std::string(c.row));
      f.record("oAcuse").set("cStatusCFDI", std::string(c.sat));
    });
    ASSERT_TRUE(p.result.ok) << p.result.error;
    if (c.expected)
      EXPECT_NE(p.text.find(c.expected), std::string::npos) << p.text;
    else
      EXPECT_EQ(p.text.find("Estado:"), std::string::npos) << p.text;
  }
}

}  // namespace
}  // namespace noravik::printing
