// The first print of a credit note stamps it at the fake provider (tests/fakes/pac_server.py): the
// stamped voucher is an "E" related to its invoice, passes the SAT's schema and its seal verifies
// with openssl over the SAT's own cadena original. Then the note is cancelled at the provider.
#include "credit_notes/credit_note_print.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../fakes/sat_status_fake_server.h"
#include "cfdi_services/ciclo_cfdi.h"
#include "credit_note_fixture.h"
#include "credit_notes/credit_note_cancel.h"
#include "fake_provider.h"
#include "platform/core/base64.h"
#include "platform/xml/document.h"
#include "printing/forms/shipped_formats.h"
#include "register_printer.h"
#include "support/gui_app.h"

namespace noravik::credit_notes::testing {
namespace {

namespace fs = std::filesystem;
using core::Value;
using invoices::testing::makeDraft;
using noravik::testing::readFile;
using noravik::testing::runCommand;
using noravik::testing::sharedDir;
using noravik::testing::writeFile;

const std::string kFacturaUuid = "6F0C1C3A-0000-4000-8000-000000000042";

class CreditNotePrint : public CreditNoteTest, protected invoices::testing::FakeProvider {
 protected:
  void SetUp() override {
    CreditNoteTest::SetUp();
    NORAVIK_REQUIRE_SHARED();
    if (!noravik::testing::pacToolsPresent())
      GTEST_SKIP() << "openssl, xsltproc or python3-cryptography not found";
    noravik::testing::guiApp();
    // The test CSD was valid in June 2021: the company works on the provider's day.
    foundation::ZSETAPPDATA("dFechadeTrabajo", Value(core::Date(2021, 6, 5)));
    foundation::ZSETAPPDATA("EMPRESA_Nombre", "ESCUELA KEMPER URGATE");
    foundation::ZSETAPPDATA("EMPRESA_RFC", "EKU9003173C9");
    foundation::ZSETAPPDATA("EMPRESA_RegimenFiscal", "601 General de Ley Personas Morales");
    foundation::ZSETAPPDATA("EMPRESA_CodigoPostal", "42501");
    startProvider(dir.path());
    certificateInSettings();
    auto c = open("Clientes");
    c->OrdSetFocus("Clave", {}, false);
    ASSERT_TRUE(c->Seek(Value("00010")));
    ASSERT_TRUE(c->Edit());
    c->FieldPut("NOMBRE", "UNIVERSIDAD ROBOTICA ESPAÑOLA");
    c->FieldPut("RFC", "URE180429TM6");
    c->FieldPut("CODPOSTAL", "86991");
    c->FieldPut("REGFISCAL", "601");
    ASSERT_TRUE(c->Update(true));
    store = std::make_unique<invoices::InvoiceStore>(source, invoices::testing::storeOptions());
    CreditNoteStoreOptions o;
    o.workingDate = core::Date(2021, 6, 5);
    notes = std::make_unique<CreditNoteStore>(source, o);
    formats = {dir.path() / "formatos", dir.path() / "drivers"};
    printing::installShippedFormats(formats, dir.path() / "imagenes");
    paper = std::make_unique<invoices::testing::PaperlessPrinter>(formats);
  }

  CreditNotePrinter printer() {
    CreditNotePrinter::Environment env;
    env.printer = paper.get();
    env.stamp = [this](NoteDocument& d) { return cfdi_services::GENERADOCTOELECTRONICO(d, ctx); };
    env.stop = [this](const std::string& t) { messages.push_back(t); };
    return CreditNotePrinter(source, std::move(env));
  }

  printing::FormatFolders formats;
  std::unique_ptr<invoices::testing::PaperlessPrinter> paper;
};

TEST_F(CreditNotePrint, TheFirstPrintStampsAnEgresoRelatedToItsInvoice) {
  const std::string folio = stampedInvoice(makeDraft("00010", 'R', {{"01010101", "5", "100"}}));
  CreditNoteDraft d = draftFor(folio, NoteKind::Devolucion);
  ASSERT_EQ(d.model.setCantidad(0, dec("2")), "");
  const SavedNote saved = notes->save(d);

  CreditNotePrinter p = printer();
  p.settings.electronica = true;
  p.settings.pdf = true;
  p.settings.dirPdf = dir.path() / "PDF";
  const CreditNotePrinter::Result r = p.DocPrint("A", saved.folio);
  ASSERT_TRUE(r.printed) << r.error << " " << ::testing::PrintToString(messages);
  EXPECT_TRUE(r.stamped);
  ASSERT_TRUE(fs::exists(r.pdf)) << r.pdf;
  const auto text = runCommand({"/usr/bin/pdftotext", r.pdf.string(), "-"});
  EXPECT_NE(text.output.find(saved.folio), std::string::npos) << text.output;

  ASSERT_TRUE(p.document().seek("A", saved.folio));
  EXPECT_TRUE(data::logicalField(p.document().nota(), "IMPRESO"));
  const std::string uuid = p.document().uuid();
  ASSERT_EQ(uuid.size(), 36u);
  const std::optional<fs::path> xmlFile = p.document().stampedXml();
  ASSERT_TRUE(xmlFile);
  const xml::Document stamped = xml::Document::parse(readFile(*xmlFile));
  const xml::Element root = stamped.root();
  EXPECT_EQ(root.attributeOr("TipoDeComprobante"), "E");
  EXPECT_EQ(root.attributeOr("Total"), "232.00");
  const xml::Element rel = root.findFirst("CfdiRelacionados");
  ASSERT_TRUE(rel);
  EXPECT_EQ(rel.attributeOr("TipoRelacion"), "01");
  EXPECT_EQ(rel.findFirst("CfdiRelacionado").attributeOr("UUID"), kFacturaUuid);

  // The SAT's schema, and the issuer's seal over the SAT's cadena original.
  const auto lint = noravik::testing::lintStamped40(*xmlFile, tmp.path());
  EXPECT_EQ(lint.exitCode, 0) << lint.output;
  const auto cadena = runCommand(
      {"/usr/bin/xsltproc", "--nonet", "-o", (tmp / "cadena.txt").string(),
       (sharedDir() / "sat/www.sat.gob.mx/sitio_internet/cfd/4/cadenaoriginal_4_0/cadenaoriginal_4_0.xslt")
           .string(),
       xmlFile->string()});
  ASSERT_EQ(cadena.exitCode, 0) << cadena.output;
  const std::optional<std::string> sello = core::base64Decode(root.attributeOr("Sello"));
  ASSERT_TRUE(sello);
  writeFile(tmp / "sello.bin", *sello);
  ASSERT_EQ(runCommand({"/usr/bin/openssl", "x509", "-inform", "DER", "-in",
                        (sat / "eku9003173c9_csd.cer").string(), "-pubkey", "-noout", "-out",
                        (tmp / "csd.pub").string()})
                .exitCode,
            0);
  const auto verify =
      runCommand({"/usr/bin/openssl", "dgst", "-sha256", "-verify", (tmp / "csd.pub").string(), "-signature",
                  (tmp / "sello.bin").string(), (tmp / "cadena.txt").string()});
  EXPECT_EQ(verify.output, "Verified OK\n");

  // A reprint stamps nothing again.
  EXPECT_FALSE(printer().DocPrint("A", saved.folio).stamped);

  // Cancelled at the provider, once, with the motive and the note's UUID; the receivable is back.
  writeFile(tmp / "vigente.json",
            "{\"" + uuid + "\": {\"Estado\": \"Vigente\", \"EsCancelable\": \"Cancelable sin aceptación\"}}");
  noravik::testing::SatStatusFakeServer satServer(tmp / "sat-log", tmp / "vigente.json");
  documents::CancelServices s =
      providerCancelServices(source, satServer, kDerechoCancelarNotas, core::Date(2021, 6, 5));
  const std::vector<fs::path> before = providerRequests();
  CreditNoteCancellation cancel(std::move(s), "A", saved.folio);
  ASSERT_TRUE(cancel.Cancelacion()) << ::testing::PrintToString(messages);
  const std::vector<fs::path> sent = providerRequests();
  ASSERT_EQ(sent.size(), before.size() + 1);
  EXPECT_EQ(noravik::testing::parteEnviada(sent.back(), "uuid"), uuid);
  EXPECT_EQ(noravik::testing::parteEnviada(sent.back(), "motivo"), "02");
  EXPECT_EQ(customerSaldo("00010"), dec("580"));
  EXPECT_EQ(invariants(), "");
}

// A note that credited the invoice's whole balance is replaced (cancellation motive "01"): the
// substitute, saved and stamped before the note is cancelled, may credit all the note credited, and
// relates the invoice ("01") and the note it substitutes ("04") in two groups the SAT's schema takes.
// Every note in force counts: while both are, the invoice is credited by both; once the replaced note
// is cancelled, by the substitute alone.
TEST_F(CreditNotePrint, ANoteForTheWholeBalanceIsReplacedBeforeItIsCancelledWithMotive01) {
  const std::string folio = stampedInvoice(makeDraft("00010", 'R', {{"01010101", "5", "100"}}));
  // The invoice's balance and credited total, its receivable's balance and the customer's.
  const auto balances = [&] {
    auto f = open("Facturas");
    f->OrdSetFocus("Folios", {}, false);
    EXPECT_TRUE(f->Seek(Value(padded(*f, "SERIE", "A") + padded(*f, "FOLIO", folio))));
    return "factura " + data::numberField(*f, "SALDO").toFixed(2) + " ncred " +
           data::numberField(*f, "NCRED_TOT").toFixed(2) + " cxc " + docSaldo(folio).toFixed(2) +
           " cliente " + customerSaldo("00010").toFixed(2) + " nota " + data::textField(*f, "NOTACREDIT");
  };
  // The first print of a note: its UUID and its stamped XML.
  const auto stamp = [&](const std::string& nota) -> std::pair<std::string, fs::path> {
    CreditNotePrinter p = printer();
    p.settings.electronica = true;
    p.settings.dirPdf = dir.path() / "PDF";
    const CreditNotePrinter::Result r = p.DocPrint("A", nota);
    EXPECT_TRUE(r.stamped) << r.error << " " << ::testing::PrintToString(messages);
    EXPECT_TRUE(p.document().seek("A", nota));
    return {p.document().uuid(), p.document().stampedXml().value_or(fs::path())};
  };

  CreditNoteDraft primera = draftFor(folio, NoteKind::Devolucion);
  ASSERT_EQ(primera.model.setCantidad(0, dec("5")), "");
  const SavedNote n1 = notes->save(primera);
  const std::string uuid1 = stamp(n1.folio).first;
  ASSERT_EQ(uuid1.size(), 36u);
  EXPECT_EQ(balances(), "factura 0.00 ncred 580.00 cxc 0.00 cliente 0.00 nota A" + n1.folio);

  CreditNoteDraft d = draftFor(folio, NoteKind::Devolucion);
  d.model = CreditNoteModel(notes->invoice("A", folio).sustituyendo(uuid1), NoteKind::Devolucion);
  ASSERT_EQ(d.model.setCantidad(0, dec("5")), "");
  d.sustituye = uuid1;
  const SavedNote n2 = notes->save(d);
  EXPECT_EQ(balances(), "factura -580.00 ncred 1160.00 cxc -580.00 cliente -580.00 nota A" + n2.folio);
  EXPECT_EQ(invariants(), "");

  const auto [uuid2, xml2] = stamp(n2.folio);
  ASSERT_FALSE(xml2.empty());
  const std::string sustituto = uuid2;
  const xml::Document sustituta = xml::Document::parse(readFile(xml2));
  std::vector<std::string> grupos;
  for (const xml::Element& g : sustituta.root().children())
    if (g.localName() == "CfdiRelacionados")
      for (const xml::Element& r : g.children())
        grupos.push_back(g.attributeOr("TipoRelacion") + " " + r.attributeOr("UUID"));
  EXPECT_EQ(grupos, (std::vector<std::string>{"01 " + kFacturaUuid, "04 " + uuid1}));
  const auto lint = noravik::testing::lintStamped40(xml2, tmp.path());
  EXPECT_EQ(lint.exitCode, 0) << lint.output;

  writeFile(
      tmp / "vigente.json",
      "{\"" + uuid1 + "\": {\"Estado\": \"Vigente\", \"EsCancelable\": \"Cancelable sin aceptación\"}}");
  noravik::testing::SatStatusFakeServer satServer(tmp / "sat-log", tmp / "vigente.json");
  documents::CancelServices s =
      providerCancelServices(source, satServer, kDerechoCancelarNotas, core::Date(2021, 6, 5));
  s.solicitud = [&](cfdi_services::CfdiSource&, const std::string&) {
    return std::optional<cfdi_services::PeticionCancelacion>({"01", sustituto});
  };
  CreditNoteCancellation cancel(std::move(s), "A", n1.folio);
  ASSERT_TRUE(cancel.Cancelacion()) << ::testing::PrintToString(messages);
  const fs::path sent = providerRequests().back();
  EXPECT_EQ(noravik::testing::parteEnviada(sent, "uuid"), uuid1);
  EXPECT_EQ(noravik::testing::parteEnviada(sent, "motivo"), "01");
  EXPECT_EQ(noravik::testing::parteEnviada(sent, "folioSustitucion"), sustituto);
  EXPECT_EQ(balances(), "factura 0.00 ncred 580.00 cxc 0.00 cliente 0.00 nota A" + n2.folio);
  EXPECT_EQ(invariants(), "");
}

// Notes what each print asked for, and passes it on.
class RequestLog : public printing::DocumentPrinter {
 public:
  explicit RequestLog(printing::DocumentPrinter& next) : next_(next) {}
  printing::DocumentPrintResult print(const printing::DocumentPrintRequest& r) override {
    requests.push_back(r);
    return next_.print(r);
  }
  std::vector<printing::DocumentPrintRequest> requests;

 private:
  printing::DocumentPrinter& next_;
};

// A note prints in its register's format, titled and lettered as a note, marked unstamped while it has
// no stamp (electronic invoicing off) and in the settings' copies; once stamped, its print from the
// stamped XML takes the stamped XML's own format, carries the stamp and prints one copy.
TEST_F(CreditNotePrint, APrintFromTheStampedXmlTakesTheStampedXmlsOwnFormat) {
  const std::string folio = stampedInvoice(makeDraft("00010", 'R', {{"01010101", "5", "100"}}));
  CreditNoteDraft d = draftFor(folio, NoteKind::Devolucion);
  ASSERT_EQ(d.model.setCantidad(0, dec("2")), "");
  const SavedNote saved = notes->save(d);

  RequestLog log(*paper);
  CreditNotePrinter::Environment env;
  env.printer = &log;
  env.stamp = [this](NoteDocument& n) { return cfdi_services::GENERADOCTOELECTRONICO(n, ctx); };
  env.stop = [this](const std::string& t) { messages.push_back(t); };
  CreditNotePrinter p(source, std::move(env));
  p.settings.electronica = false;
  p.settings.preview = false;
  p.settings.copies = 2;
  p.settings.dirPdf = dir.path() / "PDF";
  const struct {
    const char* what;
    bool electronica, fromXml;
    std::string format;
    bool sinTimbre;
    int copies;
  } cases[] = {
      {"first print, unstamped", false, false, "NotaCreditoCFDi40.z", true, 2},
      {"the print that stamps", true, false, "NotaCreditoCFDi40.z", false, 1},
      {"from the stamped XML", true, true, "NotaCredito.z", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log.requests.clear();
    p.settings.electronica = c.electronica;
    const CreditNotePrinter::Result r =
        c.fromXml ? p.DocPrintCFD("A", saved.folio) : p.DocPrint("A", saved.folio);
    ASSERT_TRUE(r.printed) << r.error << " " << ::testing::PrintToString(messages);
    ASSERT_EQ(log.requests.size(), 2u);  // the PDF, then the paper
    for (const printing::DocumentPrintRequest& q : log.requests) {
      EXPECT_EQ(q.format, c.format);
      EXPECT_EQ(q.cfdDocto, "N");
      EXPECT_EQ(q.jobTitle.rfind("Nota Crédito ", 0), 0u) << q.jobTitle;
      EXPECT_EQ(q.sinTimbre, c.sinTimbre);
    }
    EXPECT_EQ(log.requests.back().output, printing::DocumentOutput::Printer);
    EXPECT_EQ(log.requests.back().copies, c.copies);
  }
}

}  // namespace
}  // namespace noravik::credit_notes::testing
