// A transfer made from an invoice, with a Carta Porte: its first print stamps it at the fake provider
// (tests/fakes/pac_server.py) as a voucher of type "T" that passes the SAT's schemas (CFDI 4.0 and
// Carta Porte 3.1) and whose seal verifies with openssl over the SAT's own cadena original; its PDF
// carries the Carta Porte; then it is cancelled at the provider in one step, its motive kept.
#include "transfers/transfer_print.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../fakes/sat_status_fake_server.h"
#include "cfdi_services/certificado_settings.h"
#include "cfdi_services/ciclo_cfdi.h"
#include "complements_fixture.h"
#include "fake_provider.h"
#include "platform/xml/document.h"
#include "printed_figures.h"
#include "printing/forms/shipped_formats.h"
#include "register_printer.h"
#include "support/gui_app.h"
#include "transfer_fixture.h"
#include "transfers/transfer_cancel.h"

namespace noravik::transfers::testing {
namespace {

namespace fs = std::filesystem;
using core::Value;
using invoices::testing::makeDraft;
using noravik::testing::readFile;
using noravik::testing::runCommand;
using noravik::testing::sharedDir;
using noravik::testing::writeFile;

// Joins the transfer fixture with the fake provider's helpers, so a test can stamp through the
// provider started over the company's folder and then cancel there.
class TransferPrint : public TransferTest, protected invoices::testing::FakeProvider {
 protected:
  // The base SetUp runs first because everything after it uses its folder and data source. A test
  // that lacks the external tools is skipped before the provider is started.
  void SetUp() override {
    TransferTest::SetUp();
    NORAVIK_REQUIRE_SHARED();
    if (!noravik::testing::pacToolsPresent())
      GTEST_SKIP() << "openssl, xsltproc or python3-cryptography not found";
    noravik::testing::guiApp();
    useTestIssuer();
    startProvider(dir.path());
    certificateInSettings();
    foundation::ZSETAPPDATA("DIR_Usuarios", (dir.path() / "Usuarios").string() + "/");
    // Gives customer 00010, the one every draft here uses, a name, RFC, postal code, regime and
    // mail address before any invoice or transfer is saved.
    auto c = open("Clientes");
    c->OrdSetFocus("Clave", {}, false);
    ASSERT_TRUE(c->Seek(Value("00010")));
    ASSERT_TRUE(c->Edit());
    c->FieldPut("NOMBRE", "UNIVERSIDAD ROBOTICA ESPAÑOLA");
    c->FieldPut("RFC", "URE180429TM6");
    c->FieldPut("CODPOSTAL", "86991");
    c->FieldPut("REGFISCAL", "601");
    c->FieldPut("CORREOS", "compras@universidad.mx");
    ASSERT_TRUE(c->Update(true));
    // Replaces the fixture's store, whose working date is 2026-06-15, with one dated 2021-06-05.
    // The unstamped print expects "Fecha: 05/06/2021", and the cancellation cases treat 2021-06-06
    // as another day.
    TransferStoreOptions o;
    o.workingDate = core::Date(2021, 6, 5);
    transfers = std::make_unique<TransferStore>(source, o);
    // The shipped formats are installed into the test folder, and the paperless printer renders
    // through them.
    formats = {dir.path() / "formatos", dir.path() / "drivers"};
    printing::installShippedFormats(formats, dir.path() / "imagenes");
    paper = std::make_unique<invoices::testing::PaperlessPrinter>(formats);
  }

  // Each call builds a new printer wired to this fixture. Stamping goes through
  // GENERADOCTOELECTRONICO with the fixture's ctx, stop messages collect in messages, and mails
  // are recorded and reported as sent without being sent. Electronic mode and PDF output into the
  // test folder are switched on.
  TransferPrinter printer() {
    TransferPrinter::Environment env;
    env.printer = paper.get();
    env.stamp = [this](TransferDocument& d) { return cfdi_services::GENERADOCTOELECTRONICO(d, ctx); };
    env.stop = [this](const std::string& t) { messages.push_back(t); };
    env.sendMail = [this](const messaging::DocumentMail& m) {
      mails.push_back(m);
      messaging::MailOutcome o;
      o.sent = true;
      return o;
    };
    TransferPrinter p(source, std::move(env));
    p.settings.electronica = true;
    p.settings.pdf = true;
    p.settings.dirPdf = dir.path() / "PDF";
    return p;
  }

  printing::FormatFolders formats;
  std::unique_ptr<invoices::testing::PaperlessPrinter> paper;
  // Shared by every printer built by printer(), so a mail sent through one of them is counted
  // here.
  std::vector<messaging::DocumentMail> mails;
};

TEST_F(TransferPrint, ATransferWithCartaPorteIsStampedValidAndCancelledAtTheProvider) {
  // The invoice is given a UUID, because a transfer is taken only from a stamped invoice.
  const std::string factura =
      stampedInvoice(makeDraft("00010", 'R', {{"01010101", "3", "100", "Montacargas"}}));
  TransferDraft d = invoiceDraft(factura);
  const SavedTransfer saved = transfers->save(d);
  complements::CartaPorteTablas tablas = complements::CartaPorteTablas::open(source);
  // The Carta Porte is stored under the key series T, an empty field, kind T, and the transfer's
  // folio, and the printer finds it there.
  complements::grabarCartaPorte(tablas, {"T", "", "T", saved.folio},
                                complements::testing::cartaPorteDePrueba());

  TransferPrinter p = printer();
  // The first print both stamps and prints, so r.stamped must be true here.
  const TransferPrinter::Result r = p.DocPrint("T", saved.folio);
  ASSERT_TRUE(r.printed) << r.error << " " << ::testing::PrintToString(messages);
  EXPECT_TRUE(r.stamped);
  ASSERT_TRUE(fs::exists(r.pdf)) << r.pdf;
  const auto text = runCommand({"/usr/bin/pdftotext", r.pdf.string(), "-"});
  EXPECT_NE(text.output.find("TRASLADO"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("Vía: Autotransporte"), std::string::npos) << text.output;
  // The receptor expected is not the customer's name set in SetUp.
  EXPECT_NE(text.output.find("Receptor: ESCUELA KEMPER URGATE"), std::string::npos)
      << "a road transfer's own goods";
  EXPECT_NE(text.output.find("Origen: Factura A" + factura), std::string::npos) << text.output;

  // Seeks the stored transfer again to read what the print left: the IMPRESO flag, the UUID and
  // the stamped XML file.
  ASSERT_TRUE(p.document().seek("T", saved.folio));
  EXPECT_TRUE(data::logicalField(p.document().traslado(), "IMPRESO"));
  const std::string uuid = p.document().uuid();
  // 36 characters is a UUID in its 8-4-4-4-12 hyphenated form.
  ASSERT_EQ(uuid.size(), 36u);
  const std::optional<fs::path> xmlFile = p.document().stampedXml();
  ASSERT_TRUE(xmlFile);
  const xml::Document stamped = xml::Document::parse(readFile(*xmlFile));
  const xml::Element root = stamped.root();
  // A transfer voucher carries type T, a total of 0 and currency XXX. It relates the invoice's
  // UUID with "05" and keeps the invoice's product key.
  EXPECT_EQ(root.attributeOr("TipoDeComprobante"), "T");
  EXPECT_EQ(root.attributeOr("Total"), "0");
  EXPECT_EQ(root.attributeOr("Moneda"), "XXX");
  EXPECT_EQ(root.findFirst("CfdiRelacionados").attributeOr("TipoRelacion"), "05");
  EXPECT_EQ(root.findFirst("Concepto").attributeOr("ClaveProdServ"), "01010101");
  EXPECT_EQ(root.findFirst("CartaPorte").attributeOr("Version"), "3.1");

  // The SAT's schemas of the voucher, the stamp and the Carta Porte 3.1, and the issuer's seal.
  writeFile(tmp / "cfdi.xsd", R"X(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:import namespace="http://www.sat.gob.mx/cfd/4" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/4/cfdv40.xsd"/>
  <xs:import namespace="http://www.sat.gob.mx/TimbreFiscalDigital" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/TimbreFiscalDigital/TimbreFiscalDigitalv11.xsd"/>
  <xs:import namespace="http://www.sat.gob.mx/CartaPorte31" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/CartaPorte/CartaPorte31.xsd"/>
</xs:schema>
)X");
  // Run through env so that XML_CATALOG_FILES maps the SAT's schema addresses to local copies.
  // With --nonet an address that is not in the catalog fails instead of being fetched.
  const auto lint = runCommand(
      {"/usr/bin/env", "XML_CATALOG_FILES=" + (sharedDir() / "sat/catalog.xml").string(), "/usr/bin/xmllint",
       "--noout", "--nonet", "--schema", (tmp / "cfdi.xsd").string(), xmlFile->string()});
  EXPECT_EQ(lint.exitCode, 0) << lint.output;
  // Checks Sello against the test issuer's certificate; the expected text is openssl's success
  // line.
  EXPECT_EQ(noravik::testing::verifySeal40(*xmlFile, root.attributeOr("Sello"), sat / "eku9003173c9_csd.cer",
                                           tmp.path()),
            "Verified OK\n");

  // A reprint stamps nothing again; the mail carries the transfer's kind.
  EXPECT_FALSE(printer().DocPrint("T", saved.folio).stamped);
  // A fresh printer, but mails is shared, so exactly one mail means this call sent one.
  ASSERT_TRUE(printer().Doc2eMail("T", saved.folio));
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(p.mailOf().variables.front().second.asText(), "Traslado");

  // Cancelled at the provider, once, with the motive and the transfer's UUID; the motive is kept.
  writeFile(tmp / "vigente.json",
            "{\"" + uuid + "\": {\"Estado\": \"Vigente\", \"EsCancelable\": \"Cancelable sin aceptación\"}}");
  // The fake SAT status service answers, from vigente.json, that this UUID is current and can be
  // cancelled without acceptance.
  noravik::testing::SatStatusFakeServer satServer(tmp / "sat-log", tmp / "vigente.json");
  // Uses the same working date as the transfer, so only the right to cancel is needed, not the one
  // for another day's transfer.
  documents::CancelServices s =
      providerCancelServices(source, satServer, kDerechoCancelarTraslados, core::Date(2021, 6, 5));
  // Snapshot of the provider's requests, so the cancellation can be shown to send exactly one.
  const std::vector<fs::path> before = providerRequests();
  TransferCancellation cancel(std::move(s), "T", saved.folio);
  ASSERT_TRUE(cancel.Cancelacion()) << ::testing::PrintToString(messages);
  const std::vector<fs::path> sent = providerRequests();
  ASSERT_EQ(sent.size(), before.size() + 1);
  EXPECT_EQ(noravik::testing::parteEnviada(sent.back(), "uuid"), uuid);
  EXPECT_EQ(noravik::testing::parteEnviada(sent.back(), "motivo"), "02");
  const std::string dump = dumpTransfer(saved.folio);
  // The dump shows the transfer's status as C, and the cancelling user with motive 02.
  EXPECT_NE(dump.find("Traslado C "), std::string::npos) << dump;
  EXPECT_NE(dump.find("canc=CAJERO:02"), std::string::npos) << dump;
  // No message shown during the run may mention "Nota".
  for (const std::string& m : messages) EXPECT_EQ(m.find("Nota"), std::string::npos) << m;
}

// The rights of the one-step cancellation, checked when it runs: 189 to cancel, 190 for another day's
// transfer; an unstamped transfer keeps the motive typed.
// A Carta Porte of 15 goods prints on pages of its own after the transfer's stamp: every figure of
// the stamped XML on paper, nothing printed over anything else, and its QR decodes to the Carta
// Porte's verification address.
TEST_F(TransferPrint, ACartaPorteOfFifteenGoodsFlowsOnItsOwnPagesAndItsQrDecodes) {
  // The QR check needs both tools, so the test is skipped without them.
  if (!fs::exists("/usr/bin/zbarimg") || !fs::exists("/usr/bin/pdftoppm")) GTEST_SKIP() << "sin zbarimg";
  const std::string factura =
      stampedInvoice(makeDraft("00010", 'R', {{"01010101", "3", "100", "Montacargas"}}));
  TransferDraft draft = invoiceDraft(factura);
  const SavedTransfer saved = transfers->save(draft);
  complements::CartaPorteTablas tablas = complements::CartaPorteTablas::open(source);
  complements::CartaPorteCaptura cp = complements::testing::cartaPorteDePrueba();
  // Clones the first merchandise row until there are 15, each described by the count it will have.
  // At size 1 the clone is "Refacción número 2", and the last, pushed at size 14, is "Refacción
  // número 15".
  while (cp.mercancias.filas.size() < 15) {
    complements::MercanciaRow r = cp.mercancias.filas[0];
    r[complements::merc::Descripcion] =
        Value("Refacción número " + std::to_string(cp.mercancias.filas.size() + 1));
    cp.mercancias.filas.push_back(r);
  }
  complements::grabarCartaPorte(tablas, {"T", "", "T", saved.folio}, cp);

  TransferPrinter p = printer();
  const TransferPrinter::Result r = p.DocPrint("T", saved.folio);
  ASSERT_TRUE(r.printed) << r.error << " " << ::testing::PrintToString(messages);
  ASSERT_TRUE(p.document().seek("T", saved.folio));
  const std::optional<fs::path> xmlFile = p.document().stampedXml();
  ASSERT_TRUE(xmlFile);
  const std::string xml = readFile(*xmlFile);
  const std::string text = runCommand({"/usr/bin/pdftotext", "-raw", r.pdf.string(), "-"}).output;
  // Every figure of the stamped XML must appear in the raw text of the PDF; an empty vector means
  // none is missing.
  EXPECT_EQ(noravik::testing::missingFigures(xml, text), std::vector<std::string>{}) << text;
  EXPECT_NE(text.find("Refacción número 15"), std::string::npos) << text;
  // The locations' dates as every other date.
  EXPECT_NE(text.find("05/06/2021 08:00:00"), std::string::npos) << text;
  // The bounding-box output gives each word with its page, used both for the overlap check and for
  // finding pages.
  const auto words =
      noravik::testing::pdfWords(runCommand({"/usr/bin/pdftotext", "-bbox", r.pdf.string(), "-"}).output);
  EXPECT_EQ(noravik::testing::overlappingWords(words), std::vector<std::string>{});
  // The Carta Porte starts a page of its own: the transfer's stamp is on the page before.
  int uuidPage = 0, cartaPage = 0;
  // Records the first page of the stamp's UUID label and of the Carta Porte's IdCCP label.
  for (const auto& w : words) {
    if (w.text == "UUID):" && uuidPage == 0) uuidPage = w.page;
    if (w.text == "IdCCP:" && cartaPage == 0) cartaPage = w.page;
  }
  EXPECT_GT(cartaPage, uuidPage);

  // Its QR, on the Carta Porte's first page, decodes to the Carta Porte's address.
  const fs::path pages = tmp / "cp";
  fs::create_directories(pages);
  // Renders every page at 200 dpi to PNG files and decodes each with zbarimg, concatenating all
  // the codes found.
  runCommand({"/usr/bin/pdftoppm", "-r", "200", "-png", r.pdf.string(), (pages / "p").string()});
  std::string codes;
  for (const auto& e : fs::directory_iterator(pages))
    codes += runCommand({"/usr/bin/zbarimg", "-q", "--raw", e.path().string()}).output;
  const xml::Document stamped = xml::Document::parse(xml);
  const std::string idccp = stamped.root().findFirst("CartaPorte").attributeOr("IdCCP");
  ASSERT_FALSE(idccp.empty());
  EXPECT_NE(codes.find("IdCCP=" + idccp), std::string::npos) << codes;
  // Screenshots are taken only when the variable is set and not empty.
  if (const char* shots = std::getenv("NORAVIK_SHOTS_DIR"); shots && *shots) {
    fs::create_directories(shots);
    runCommand({"/usr/bin/pdftoppm", "-r", "80", "-png", r.pdf.string(),
                (fs::path(shots) / "traslado-cp15").string()});
  }
}

// Printed without its stamp a transfer says so, and still shows its own date, the issuer's regime, the
// place of issue, its use and its export key.
TEST_F(TransferPrint, WithoutItsStampATransferShowsItsDate) {
  const std::string factura =
      stampedInvoice(makeDraft("00010", 'R', {{"01010101", "3", "100", "Montacargas"}}));
  TransferDraft draft = invoiceDraft(factura);
  const SavedTransfer saved = transfers->save(draft);
  TransferPrinter p = printer();
  // Electronic mode off, so the print stamps nothing and must mark itself as unstamped.
  p.settings.electronica = false;
  const TransferPrinter::Result r = p.DocPrint("T", saved.folio);
  ASSERT_TRUE(r.printed) << r.error << " " << ::testing::PrintToString(messages);
  const std::string text = runCommand({"/usr/bin/pdftotext", "-raw", r.pdf.string(), "-"}).output;
  EXPECT_NE(text.find("SIN TIMBRAR / SIN VALIDEZ FISCAL"), std::string::npos) << text;
  EXPECT_NE(text.find("Fecha: 05/06/2021"), std::string::npos) << text;
  // What the voucher will say of itself.
  for (const char* e :
       {"Uso CFDI: S01-Sin efectos fiscales", "Exportación: 01-No aplica", "Lugar de expedición: 4"})
    EXPECT_NE(text.find(e), std::string::npos) << e << "\n" << text;
  // The regime's value must begin with a digit. The offset uses the label's length in bytes, as
  // text is, so the two-byte é is counted right.
  const size_t regime = text.find("Régimen fiscal: ");
  ASSERT_NE(regime, std::string::npos) << text;
  // Cast to unsigned char because a UTF-8 byte held in a plain char may be negative, which isdigit
  // does not accept.
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[regime + std::string("Régimen fiscal: ").size()])))
      << text;
}

// One unstamped transfer, cancelled case by case in order. The first three are refused, "both
// rights" cancels it, and "again" then finds it already cancelled, so the order of the cases
// matters.
TEST_F(TransferPrint, TheCancellationChecksItsRightsAndKeepsTheMotive) {
  TransferDraft d = directDraft({directLine("MONT-1", "1")});
  const std::string folio = transfers->save(d).folio;
  struct Case {
    const char* name;
    std::function<bool(int)> derecho;
    core::Date working;
    bool general;
    bool cancelled;
    std::string refusal;
  } cases[] = {
      {"no right", [](int) { return false; }, core::Date(2021, 6, 5), false, false,
       "No cuenta con permiso a esta opción.\r\nConsulte a su Administrador de Sistema."},
      {"general user", [](int) { return true; }, core::Date(2021, 6, 5), true, false,
       "No cuenta con permiso a esta opción.\r\nConsulte a su Administrador de Sistema."},
      {"another day", [](int r) { return r == 189; }, core::Date(2021, 6, 6), false, false,
       "No cuenta con permiso para eliminar Traslados Antiguos.\r\nConsulte a su Administrador de Sistema."},
      {"both rights", [](int r) { return r == 189 || r == 190; }, core::Date(2021, 6, 6), false, true, ""},
      {"again", [](int) { return true; }, core::Date(2021, 6, 5), false, false,
       "Ya se encuentra cancelado el Documento."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared each round so each case sees only its own refusal.
    messages.clear();
    documents::CancelServices s;
    s.source = source;
    s.user.nombre = "CAJERO";
    s.user.general = c.general;
    s.user.derecho = c.derecho;
    s.workingDate = c.working;
    // Never called on this unstamped transfer's path in the shown test, but it is filled as the
    // cancel services expect.
    s.cfdi = &ctx;
    // The motive asked for is the typed one, which the dump later shows kept after the cancelling
    // user's name.
    s.motivo = [](const std::string& titulo) {
      EXPECT_EQ(titulo, "CFDi de Traslado: T000001");
      return std::optional<std::string>("Mercancía devuelta");
    };
    EXPECT_EQ(TransferCancellation(std::move(s), "T", folio).Cancelacion(), c.cancelled);
    // The cancelling case has no refusal, so its messages are not checked.
    if (!c.refusal.empty()) {
      EXPECT_EQ(messages, std::vector<std::string>{"Cancelación de Traslado: " + c.refusal});
    }
  }
  EXPECT_NE(dumpTransfer(folio).find("canc=CAJERO:Mercancía devuelta"), std::string::npos);
}

}  // namespace
}  // namespace noravik::transfers::testing
