// The invoice register's print: the gate's cases, the list fields, and the first print of a stored
// invoice end to end — stamped by the fake provider, printed to a real PDF through the shipped format,
// mailed through the local SMTP server — then a re-issue that reaches neither.
#include <gtest/gtest.h>

#include "../fakes/smtp_fake_server.h"
#include "cfdi_fixture.h"
#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_source_fixture.h"
#include "cfdi_xml/build_support.h"
#include "data/dataset_open.h"
#include "fake_provider.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/loaders.h"
#include "gui_app.h"
#include "invoices/invoice_print.h"
#include "printed_figures.h"
#include "printing/cfdi/xml_report.h"
#include "printing/forms/shipped_formats.h"
#include "register_printer.h"
#include "test_support.h"

namespace noravik::invoices {
namespace {

namespace fs = std::filesystem;
using cfdi_xml::fieldLogical;
using cfdi_xml::fieldTrim;
using cfdi_xml::testing::CfdiFolder;
using cfdi_xml::testing::Documento;
using core::Decimal;
using noravik::testing::readFile;
using noravik::testing::runCommand;
using noravik::testing::sharedDir;
using noravik::testing::writeFile;

// ---------------------------------------------------------------------------------------------
// The gate

TEST(PrintGate, CaseTable) {
  // Each row drives one call of the gate: the facts and flags it judges, what the stamp hook
  // returns, the answer to the print question, the expected result, the one stop box expected (or
  // none), and whether the stamp and the question were reached.
  struct Case {
    const char* name;
    PrintGateFacts facts;
    PrintGateFlags flags;
    bool stampOk;
    bool answer;  // to "¿ Desea Imprimir la Factura ?"
    bool expected;
    const char* message;  // the stop box shown, or null
    bool stamped;         // the stamp was asked for
    // Whether the ask hook was called at all, apart from what it answered.
    bool asked;
  };
  // Takes the facts by value and returns a copy with 116 taken at the register, so paid({}) is the
  // default facts with a cash payment.
  const auto paid = [](PrintGateFacts f) {
    f.cajaPago = Decimal(116);
    return f;
  };
  // Default facts count as unpaid: the gate stops them while stamping unless the flags mark the
  // print as coming from a payment.
  PrintGateFacts unpaid;
  // A cancelled invoice with no cash row is stopped with kNoPaymentRow before any stamp is tried.
  PrintGateFacts noCash;
  noCash.cashRow = false;
  noCash.status = "C";
  PrintGateFacts missing;
  missing.found = false;
  // A filed stamped XML with an empty UUID is stopped with kStampedXmlFiled; the copy below adds
  // the UUID, and then the gate passes and still calls the stamp hook.
  PrintGateFacts filed = paid({});
  filed.stampedXmlFiled = true;
  PrintGateFacts stampedFiled = filed;
  stampedFiled.uuid = "5FB2822E-396D-4725-8521-CDC4BDD20CCF";
  PrintGateFacts printed = paid({});
  printed.impreso = true;
  // By the table, the first flag turns stamping on, a false second flag makes the gate ask before
  // printing, and the third lets an unpaid invoice through when the print comes from a payment.
  const PrintGateFlags on{true, true, false};
  const PrintGateFlags off{false, true, false};
  const PrintGateFlags asking{true, false, false};
  const PrintGateFlags fromPayment{true, true, true};
  // Worked cases: "paid: the stamp fails" returns false with no stop box, so a refused stamp
  // raises no message of its own; "printed before: not asked" answers false yet prints, because an
  // invoice already marked printed skips the question.
  const Case cases[] = {
      {"not on the main tab", missing, on, true, true, false, kPrintOnlyFromMainTab, false, false},
      {"stamped XML filed without UUID", filed, on, true, true, false, kStampedXmlFiled, false, false},
      {"stamped XML filed with its UUID", stampedFiled, on, true, true, true, nullptr, true, false},
      {"paid: stamped, then printed", paid({}), on, true, true, true, nullptr, true, false},
      {"paid: the stamp fails", paid({}), on, false, true, false, nullptr, true, false},
      {"paid, stamping off", paid({}), off, false, true, true, nullptr, false, false},
      {"unpaid while stamping", unpaid, on, true, true, false, kUnpaidInvoice, false, false},
      {"unpaid from a payment", unpaid, fromPayment, true, true, true, nullptr, true, false},
      {"unpaid, stamping off", unpaid, off, true, true, true, nullptr, false, false},
      {"cancelled without cash row", noCash, on, true, true, false, kNoPaymentRow, false, false},
      {"asked and accepted", paid({}), asking, true, true, true, nullptr, true, true},
      {"asked and refused", paid({}), asking, true, false, false, nullptr, true, true},
      {"printed before: not asked", printed, asking, true, false, true, nullptr, true, false},
  };
  // Each case starts with fresh captures, so a stop or hook call left over from an earlier row
  // cannot satisfy a later row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> stops;
    // timbrando is passed to the gate by reference; the stamp hook copies its value into
    // runningSeen, which shows whether the gate raised it before stamping.
    bool stampAsked = false, asked = false, timbrando = false, runningSeen = false;
    PrintGateHooks hooks;
    hooks.stop = [&](const std::string& t) { stops.push_back(t); };
    hooks.ask = [&](const std::string& t) {
      EXPECT_EQ(t, kAskPrintInvoice);
      asked = true;
      return c.answer;
    };
    hooks.stamp = [&] {
      stampAsked = true;
      runningSeen = timbrando;
      return c.stampOk;
    };
    // FacturaOk's result must match the row on its own, whatever boxes it showed.
    EXPECT_EQ(FacturaOk(c.facts, c.flags, timbrando, hooks), c.expected);
    // The stop hook must see exactly the row's message once, or nothing when the row has none.
    EXPECT_EQ(stops, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    EXPECT_EQ(stampAsked, c.stamped);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(runningSeen, c.stamped) << "the flag is up while the stamp runs";
    EXPECT_FALSE(timbrando);
  }
  // A stamp already running is not started twice.
  bool timbrando = true, stampAsked = false;
  // Only the stamp hook is set: with stamping already marked as running, the gate must return true
  // without calling it and without reaching any other hook.
  PrintGateHooks hooks;
  // The assignment's value is true, so the hook would report success if it were wrongly called.
  hooks.stamp = [&] { return stampAsked = true; };
  EXPECT_TRUE(FacturaOk(paid({}), on, timbrando, hooks));
  EXPECT_FALSE(stampAsked);
}

// ---------------------------------------------------------------------------------------------
// The list fields

TEST(ListFields, SerieFolioAndPaymentForm) {
  // Documento's defaults give series "A" and folio "000101", which is the key sought below.
  CfdiFolder folder;
  Documento doc;
  folder.write(doc);
  auto facturas = folder.table("Facturas");
  // The Folios order keys by the series padded with spaces, followed by the folio, hence the
  // blanks inside the key.
  facturas->OrdSetFocus("Folios");
  ASSERT_TRUE(facturas->Seek(core::Value("A         000101")));
  // The CFDI row is opened in a separate data set, ordered by invoice with the same padded key, so
  // SERIEFOLIO can be given a row that either matches the invoice or does not.
  auto cfd = data::ZDBUSE("CFDDocs", true, folder.data);
  cfd->OrdSetFocus("Facturas");
  ASSERT_TRUE(cfd->Seek(core::Value("A         000101")));
  ASSERT_TRUE(cfd->Edit());
  // Writing a UUID on the matching CFDI row is what makes SERIEFOLIO add it as a second line.
  cfd->FieldPut("FOLFISCAL", core::Value("5FB2822E-396D-4725-8521-CDC4BDD20CCF"));
  ASSERT_TRUE(cfd->Update());
  // The series and folio lose their padding ("A" + "000101"), and the UUID follows after CRLF.
  EXPECT_EQ(SERIEFOLIO(*facturas, cfd.get()), "A000101\r\n5FB2822E-396D-4725-8521-CDC4BDD20CCF");
  // A CFDI row of another invoice, or none, leaves the UUID out.
  cfd->GoBottom();
  // Skipping past the last record leaves the CFDI data set on no row of this invoice, so the UUID
  // must be left out.
  cfd->Skip();
  EXPECT_EQ(SERIEFOLIO(*facturas, cfd.get()), "A000101");
  EXPECT_EQ(SERIEFOLIO(*facturas, nullptr), "A000101");

  // Payment forms keyed by SAT code; the register's CONCEPTO text is looked up by the code before
  // its colon.
  const std::map<std::string, std::string> forms{{"01", "Efectivo"}, {"03", "Transferencia"}};
  auto caja = folder.table("CajaPago");
  struct Case {
    const char* concepto;
    const char* expected;
  } cases[] = {{"01: Efectivo", "(01)Efectivo"}, {"", "Sin Pago"}, {"77", "(77) No Definido"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.concepto);
    // Each case rewrites the first cash row, so only CONCEPTO changes between cases.
    caja->GoTop();
    ASSERT_TRUE(caja->Edit());
    caja->FieldPut("CONCEPTO", core::Value(c.concepto));
    ASSERT_TRUE(caja->Update());
    EXPECT_EQ(HCONCEPTOPAGO(caja.get(), forms), c.expected);
  }
  // Passing no cash data set reads the same as an empty concept.
  EXPECT_EQ(HCONCEPTOPAGO(nullptr, forms), "Sin Pago");
}

// ---------------------------------------------------------------------------------------------
// The first print end to end

size_t requests(const fs::path& log) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(log))
    if (e.path().filename().string().starts_with("request-")) ++n;
  return n;
}

// sha256sum prints the hex digest first, so the first 64 characters are the digest; each mail
// attachment is reported as "name digest" and compared against this.
std::string sha256(const fs::path& file) {
  const auto r = runCommand({"sha256sum", file.string()});
  return r.output.substr(0, 64);
}

// The fixture mixes in the fake provider, so a print from the register can stamp for real; every
// test starts from one paid invoice A000101 and the shipped print formats.
class FirstPrint : public ::testing::Test, protected testing::FakeProvider {
 protected:
  // The steps run in order: skip when the tools are missing, lay down the catalogs and the GUI
  // app, start the provider, set the PDF settings, give the customer an address, write the invoice
  // and mark it paid, and finally install the formats.
  void SetUp() override {
    NORAVIK_REQUIRE_SHARED();
    if (!noravik::testing::pacToolsPresent())
      GTEST_SKIP() << "openssl, xsltproc or python3-cryptography not found";
    // The tests read the printed PDFs back as text, so without pdftotext they skip rather than
    // fail.
    if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "falta pdftotext";
    const fs::path work = folder.dir.path();
    folder.writeSatCatalogs();
    noravik::testing::guiApp();
    startProvider(work);
    // PDF output is switched on and aimed at a PDF folder inside the work directory, which is
    // created here so the print can write into it.
    foundation::ZSETAPPDATA("CFD_PDF", "Si");
    foundation::ZSETAPPDATA("DIR_PDF", (work / "PDF").string() + "/");
    foundation::ZSETAPPDATA("LPT_Factura", "Default;No;2");
    foundation::ZSETAPPDATA("GRAL_TipoEnvio", "Directo");
    fs::create_directories(work / "PDF");

    // The customer's address, the invoice paid at the register.
    auto clientes = folder.table("Clientes");
    // Customer 00002's CORREOS address is the one the mail is later expected to reach.
    ASSERT_TRUE(cfdi_xml::seekKey(clientes.get(), "Clave", "00002"));
    ASSERT_TRUE(clientes->Edit());
    clientes->FieldPut("CORREOS", core::Value("cliente@ejemplo.com"));
    ASSERT_TRUE(clientes->Update());
    // write returns the invoice total; storing that total as CAJAPAGO makes the invoice fully
    // paid, so the gate does not stop it as unpaid.
    const Decimal total = folder.write(doc);
    auto facturas = folder.table("Facturas");
    ASSERT_TRUE(cfdi_xml::seekKey(facturas.get(), "Folios", "A         000101"));
    ASSERT_TRUE(facturas->Edit());
    facturas->FieldPut("CAJAPAGO", core::Value(total));
    ASSERT_TRUE(facturas->Update());

    // The formats and drivers are installed into the work folder, and the paperless printer is
    // built on those same folders, so PDF requests render through the shipped formats.
    formats = {work / "formatos", work / "drivers"};
    printing::installShippedFormats(formats, work / "imagenes");
    paper = std::make_unique<testing::PaperlessPrinter>(formats);
  }

  // The mail account "CFDFC" on the local SMTP server.
  void mailServer(bool failAuth) {
    // The fake SMTP server speaks TLS with the provider's server certificate; failAuth makes it
    // refuse the login, which the failed-mail test relies on.
    noravik::testing::SmtpServerOptions o;
    o.cert = certs->server.string();
    o.key = certs->serverKey.string();
    o.failAuth = failAuth;
    smtp = std::make_unique<noravik::testing::SmtpFakeServer>(mailDir.path(), o);
    // Blat.ini defines the account CFDFC; its subject template renders as "Factura A000101", which
    // the first test checks.
    blat = folder.dir.path() / "Blat.ini";
    writeFile(blat, "[CFDFC]\r\nServidor=127.0.0.1\r\nPuerto=" + std::to_string(smtp->port()) +
                        "\r\nCorreo=ventas@empresa.mx\r\nUsuario=ventas@empresa.mx\r\nClave=12.50\r\n"
                        "Autenticado=.T.\r\nSSL=.T.\r\nAsunto=<CFDi.Tipo> <CFDi.SerieFolio>\r\n"
                        "Mensaje=Se anexa su <CFDi.Tipo> <CFDi.FolioFiscal>.\r\n");
    // The account has to be loaded before any print tries to mail.
    foundation::DATAFROMINI(blat);
  }

  // `despues` runs once the stamp is through (a stamped file moved away, ...).
  InvoicePrinter printer(std::function<void(InvoiceDocument&)> despues = {}) {
    // Each call builds a new InvoicePrinter over the same folder, so a re-issue starts with no
    // state from the first print except what the first print stored.
    InvoicePrintEnvironment env;
    env.printer = paper.get();
    // The stamp runs the real CFDI cycle against the fake provider, then the optional hook; the
    // stamp's own result is returned whatever the hook did.
    env.stamp = [this, despues](InvoiceDocument& d) {
      const bool ok = cfdi_services::GENERADOCTOELECTRONICO(d, ctx);
      if (despues) despues(d);
      return ok;
    };
    env.stop = [this](const std::string& t) { messages.push_back(t); };
    // mailsTried goes up before sendDocumentMail runs, so it counts every attempt, including ones
    // that fail; a test expecting 0 proves the send was never reached.
    env.sendMail = [this](const messaging::DocumentMail& m) {
      messaging::MailEnvironment e;
      e.blatIni = blat;
      e.secrets = crypto::SecretStore(folder.dir.path() / "llave" / "installation.key");
      e.caFile = certs->ca.string();
      // A five-second stall timeout keeps a hung SMTP exchange from blocking the test.
      e.stallTimeout = std::chrono::seconds(5);
      ++mailsTried;
      return messaging::sendDocumentMail(m, e);
    };
    env.usuario = "CAJERO";
    // The fixed working date 2021-06-05 is the FECHA the CFDMail row is expected to carry.
    env.fechaTrabajo = [] { return core::Date(2021, 6, 5); };
    return InvoicePrinter(folder.data, std::move(env));
  }

  // The invoice row as stored now, read through a data set of its own.
  std::shared_ptr<data::TDBFDataSet> storedInvoice() {
    // A data set of its own reads what was written to the table, not the printer's cursor; EXPECT
    // rather than ASSERT keeps the helper returning a value.
    auto f = data::ZDBUSE("Facturas", true, folder.data);
    EXPECT_TRUE(cfdi_xml::seekKey(f.get(), "Folios", "A         000101"));
    return f;
  }

  // The folder owns the company data and the work directory; doc is the default invoice A000101
  // that SetUp writes.
  CfdiFolder folder;
  Documento doc;
  // The fake SMTP server writes its captures here, in a directory apart from the company folder.
  noravik::testing::TempDir mailDir;
  fs::path blat;
  std::unique_ptr<noravik::testing::SmtpFakeServer> smtp;
  printing::FormatFolders formats;
  std::unique_ptr<testing::PaperlessPrinter> paper;
  // Counts sendMail calls across every printer built by this fixture.
  int mailsTried = 0;
};

TEST_F(FirstPrint, StampsWritesThePdfMailsOnceAndAReissueReachesNeither) {
  mailServer(false);
  InvoicePrinter p = printer();
  // The first print of an invoice that is paid but not yet stamped is expected to stamp it, write
  // the PDF, print on paper and mail.
  const InvoicePrintResult r = p.DocPrint("A", "000101");
  ASSERT_TRUE(r.printed) << r.error << ::testing::PrintToString(messages);
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);

  // Stamped at the provider, filed.
  const std::string uuid = p.document().uuid();
  // A UUID is 36 characters: 32 hex digits and four hyphens.
  ASSERT_EQ(uuid.size(), 36u);
  EXPECT_EQ(requests(log), 1u);
  // The stamped XML's filed path is what gets mailed; it is compared byte for byte later on.
  const std::optional<fs::path> filed = p.document().stampedXml();
  ASSERT_TRUE(filed);

  // The PDF in the invoice date's folder shows the UUID; paper copies as configured.
  ASSERT_FALSE(r.pdf.empty());
  EXPECT_TRUE(fs::exists(r.pdf));
  EXPECT_NE(r.pdf.string().find("PDF"), std::string::npos) << r.pdf;
  const std::string text = runCommand({"/usr/bin/pdftotext", "-raw", r.pdf.string(), "-"}).output;
  EXPECT_NE(text.find(uuid), std::string::npos) << text;
  EXPECT_NE(text.find("UNIVERSIDAD ROBOTICA ESPAÑOLA"), std::string::npos) << text;
  // The PDF is written first, then one paper request is made; the preview is not used here.
  EXPECT_EQ(paper->outputs, (std::vector<printing::DocumentOutput>{printing::DocumentOutput::Pdf,
                                                                   printing::DocumentOutput::Printer}));

  // One mail with the stamped XML, byte for byte, and the PDF.
  ASSERT_EQ(r.mail, MailResult::Sent);
  const auto captures = smtp->captures();
  ASSERT_EQ(captures.size(), 1u);
  const auto mail = noravik::testing::readMail(captures[0]);
  std::vector<std::string> attachments;
  // The parsed mail is a multimap, so equal_range gathers every attachment, each reported as
  // "filename digest".
  for (auto [it, end] = mail.equal_range("attachment"); it != end; ++it) attachments.push_back(it->second);
  ASSERT_EQ(attachments.size(), 2u) << readFile(captures[0]);
  EXPECT_NE(
      std::find(attachments.begin(), attachments.end(), filed->filename().string() + " " + sha256(*filed)),
      attachments.end())
      << ::testing::PrintToString(attachments);
  EXPECT_NE(
      std::find(attachments.begin(), attachments.end(), r.pdf.filename().string() + " " + sha256(r.pdf)),
      attachments.end())
      << ::testing::PrintToString(attachments);
  EXPECT_EQ(mail.find("subject")->second, "Factura A000101");
  EXPECT_NE(mail.find("to")->second.find("cliente@ejemplo.com"), std::string::npos);

  // The marks and the mail row.
  auto stored = storedInvoice();
  EXPECT_TRUE(fieldLogical(stored.get(), "IMPRESO"));
  EXPECT_TRUE(fieldLogical(stored.get(), "CORREO"));
  auto mails = data::ZDBUSE("CFDMail", true, folder.data);
  std::vector<std::string> rows;
  // The mail log row joins series and folio, then the address, the user and the working date, so a
  // wrong user or date shows up in the string.
  for (mails->GoTop(); !mails->Eof(); mails->Skip())
    rows.push_back(fieldTrim(mails.get(), "SERIE") + fieldTrim(mails.get(), "FOLIO") + " " +
                   fieldTrim(mails.get(), "CORREO") + " " + fieldTrim(mails.get(), "USUARIO") + " " +
                   cfdi_xml::fieldDate(mails.get(), "FECHA").toIso());
  EXPECT_EQ(rows, std::vector<std::string>{"A000101 cliente@ejemplo.com CAJERO 2021-06-05"});

  // A re-issue prints one copy and reaches neither the provider nor the mail.
  const std::string xmlBefore = readFile(*filed);
  // Clearing the outputs lets the re-issue's paper requests be checked on their own.
  paper->outputs.clear();
  InvoicePrinter again = printer();
  // A re-issue must not even try to mail, so the attempt count has to stay the same, not just the
  // capture count.
  const int triedBefore = mailsTried;
  const InvoicePrintResult second = again.DocPrint("A", "000101");
  ASSERT_TRUE(second.printed) << second.error;
  EXPECT_EQ(requests(log), 1u);
  EXPECT_EQ(mailsTried, triedBefore);
  EXPECT_EQ(smtp->captures().size(), 1u);
  EXPECT_EQ(second.mail, MailResult::NotTried);
  // The re-issue must leave the filed stamped XML untouched.
  EXPECT_EQ(readFile(*filed), xmlBefore);
  // The re-issue's paper request asks for a single copy.
  EXPECT_EQ(again.printRequest(printing::DocumentOutput::Printer, false, false).copies, 1);

  // From the stamped XML the print ends the same way, and the PDF still shows the UUID.
  const InvoicePrintResult fromXml = again.DocPrintCFD("A", "000101");
  ASSERT_TRUE(fromXml.printed) << fromXml.error;
  EXPECT_NE(runCommand({"/usr/bin/pdftotext", "-raw", fromXml.pdf.string(), "-"}).output.find(uuid),
            std::string::npos);
  EXPECT_EQ(requests(log), 1u);
}

// An invoice printed without its stamp (stamping off, or the provider refused and a supervisor
// authorised the print) prints as no CFDI, mails nothing and stays unprinted; refused without the
// right, it does not print at all. Its first print with the stamp is then a first print.
TEST_F(FirstPrint, WithoutItsStampAnInvoicePrintsAsNoCfdiAndStaysUnprinted) {
  mailServer(false);
  // The URL with no script is kept so the provider's normal answer can be restored after the
  // cases.
  const std::string url = pac->endpoint("");
  // requests is cumulative over the cases: the first refusal costs 1, stamping off adds none, and
  // the authorised refusal brings the total to 2.
  struct Case {
    const char* name;
    bool timbrar;
    const char* script;  // the provider's answer
    bool right209;
    bool printed;
    size_t requests;  // to the provider, so far
  } cases[] = {
      {"refused without the right", true, "500", false, false, 1},
      {"stamping off", false, "", false, true, 1},
      {"refused, authorised by a supervisor", true, "500", true, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    // Each case aims the provider URL at its scripted answer; "500" makes the provider refuse the
    // stamp.
    foundation::ZSETAPPDATA("FacturaLOPlus_URL33", pac->endpoint(c.script));
    // Called before each case, once the provider URL has changed.
    ctx.conectorGuardado.olvida();
    // Only right 209 is granted, and only in the supervisor case, so every question and
    // authorisation is answered yes and the right alone decides whether a refused stamp still
    // prints.
    ctx.dialogos.derecho = [&](int right) { return c.right209 && right == 209; };
    ctx.dialogos.pregunta = [](const std::string&, const std::string&) { return true; };
    ctx.dialogos.autoriza = [](int, const std::string&) { return true; };
    {
      // Printed before, as an earlier version marked such prints.
      auto f = storedInvoice();
      ASSERT_TRUE(f->Edit());
      f->FieldPut("IMPRESO", core::Value(true));
      ASSERT_TRUE(f->Update());
    }
    InvoicePrinter p = printer();
    p.timbrar = c.timbrar;
    const InvoicePrintResult r = p.DocPrint("A", "000101");
    EXPECT_EQ(r.printed, c.printed) << r.error << ::testing::PrintToString(messages);
    EXPECT_EQ(requests(log), c.requests);
    EXPECT_EQ(mailsTried, 0);
    EXPECT_TRUE(p.document().uuid().empty());
    // A print that did not happen leaves the mark as it was.
    EXPECT_EQ(fieldLogical(storedInvoice().get(), "IMPRESO"), !c.printed);
    // A print that did not happen writes no PDF and shows exactly one box, carrying the provider's
    // message.
    if (!c.printed) {
      EXPECT_TRUE(r.pdf.empty());
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_NE(messages[0].find("Mensaje del PAC (FacturaLOPlus)"), std::string::npos) << messages[0];
      continue;
    }
    EXPECT_TRUE(r.sinTimbre);
    ASSERT_TRUE(fs::exists(r.pdf)) << r.pdf;
    const std::string text = runCommand({"/usr/bin/pdftotext", "-raw", r.pdf.string(), "-"}).output;
    EXPECT_NE(text.find("SIN TIMBRAR / SIN VALIDEZ FISCAL"), std::string::npos) << text;
    // The draft must not claim to be the printed form of a CFDI.
    EXPECT_EQ(text.find("representación impresa de un CFDI"), std::string::npos) << text;
    // The draft says what its voucher will say.
    EXPECT_NE(text.find("Exportación: 01-No aplica"), std::string::npos) << text;
    EXPECT_NE(text.find("UNIVERSIDAD ROBOTICA ESPAÑOLA"), std::string::npos) << text;
  }

  // Stamped now: the first print as a CFDI, mailed once and marked.
  foundation::ZSETAPPDATA("FacturaLOPlus_URL33", url);
  ctx.conectorGuardado.olvida();
  InvoicePrinter p = printer();
  const InvoicePrintResult r = p.DocPrint("A", "000101");
  ASSERT_TRUE(r.printed) << r.error << ::testing::PrintToString(messages);
  EXPECT_FALSE(r.sinTimbre);
  const std::string text = runCommand({"/usr/bin/pdftotext", "-raw", r.pdf.string(), "-"}).output;
  EXPECT_NE(text.find(p.document().uuid()), std::string::npos) << text;
  EXPECT_NE(text.find("representación impresa de un CFDI"), std::string::npos) << text;
  EXPECT_EQ(text.find("SIN TIMBRAR"), std::string::npos) << text;
  EXPECT_EQ(r.mail, MailResult::Sent);
  // Only one mail exists: the drafts mailed nothing.
  EXPECT_EQ(smtp->captures().size(), 1u);
  EXPECT_TRUE(fieldLogical(storedInvoice().get(), "IMPRESO"));
}

// Whatever window prints a stamped invoice, its paper shows every figure of its stamped XML: the
// discounts per line and in the totals, each tax with its rate, the withholdings, the currency and
// its rate, the foreign receiver, the export key and the payment form of a deferred payment (99).
TEST_F(FirstPrint, ThePaperShowsEveryFigureOfTheStampedXml) {
  // Set empty; this test starts no mail server.
  foundation::ZSETAPPDATA("GRAL_TipoEnvio", "");
  // The issuer's address, phones and mail as the company page keeps them.
  foundation::ZSETAPPDATA("EMPRESA_Telefonos", "771 123 4567");
  foundation::ZSETAPPDATA("EMPRESA_eCorreo", "ventas@kemper.mx");
  // The company's dollar of the day, which vouches for the dollar invoice's rate (within the SAT's
  // variation for the dollar).
  foundation::ZSETAPPDATA("CONFIG_Dollar", core::Value(Decimal::fromText("17.5")));
  using cfdi_xml::testing::Impuesto;
  using cfdi_xml::testing::Linea;
  // A default Impuesto stands for the IVA entry; the others give a tax code and rate, and 'R'
  // marks a withholding.
  const Impuesto iva{};
  const Impuesto ieps{.clave = "003", .tasa = "0.080000"};
  const Impuesto isrRet{.traslRet = 'R', .clave = "001", .tasa = "0.100000"};
  const Impuesto ivaRet{.traslRet = 'R', .clave = "002", .tasa = "0.106667"};
  struct Case {
    const char* name;
    Documento doc;
    std::vector<const char*> shown;  // captions besides the figures
  };
  // Each case writes its own folio, 000201 to 000206, so the invoices do not collide within one
  // folder.
  const std::vector<Case> cases = {
      {"discounts",
       Documento{.folio = "000201",
                 .lineas = {Linea{.cantidad = "2", .precio = "181", .descuento = "36.20"},
                            Linea{.precio = "90", .descuento = "9", .descrip = "Cuaderno"},
                            Linea{.precio = "135", .descuento = "13.50", .descrip = "Mochila"}}},
       {"Descuento:", "Calle Hidalgo 10", "Tel.: 771 123 4567", "Correo: ventas@kemper.mx"}},
      {"IEPS and IVA",
       Documento{.folio = "000202",
                 .lineas = {Linea{.precio = "250", .impuestos = {ieps, iva}, .iepsTasa = "0.08"},
                            Linea{.precio = "80", .descrip = "Agua"}}},
       {"IEPS 8% sobre 250.00:", "IVA 16% sobre 330.00:"}},
      {"withholdings",
       Documento{.folio = "000203",
                 .lineas = {Linea{.precio = "10000",
                                  .descrip = "Honorarios",
                                  .impuestos = {iva, isrRet, ivaRet},
                                  .isrRet = "0.10",
                                  .ivaRet = "0.106667"}}},
       {"Ret. ISR", "Ret. IVA", "Total impuestos retenidos:"}},
      {"dollars",
       Documento{.folio = "000204", .moneda = "USD", .tipoCambio = "17.5"},
       {"Tipo de cambio: 17.5", "dólares 00/100 USD"}},
      {"foreign receiver",
       Documento{.folio = "000205", .cliente = "00003", .usoCfdi = "S01: Sin efectos fiscales"},
       {"Residencia fiscal: USA-Estados Unidos (los)", "123456789"}},
      {"deferred payment",
       Documento{.folio = "000206", .condicion = "R", .metodoPago = "PPD"},
       {"Forma de pago: 99-Por definir"}},
  };
  // When set and not empty, a PNG of each invoice's first page is written there.
  const char* shots = std::getenv("NORAVIK_SHOTS_DIR");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each invoice is marked paid with its own total, so the gate lets it through to the stamp.
    const Decimal total = folder.write(c.doc);
    {
      auto facturas = folder.table("Facturas");
      ASSERT_TRUE(cfdi_xml::seekKey(facturas.get(), "Folios", "A         " + c.doc.folio));
      ASSERT_TRUE(facturas->Edit());
      facturas->FieldPut("CAJAPAGO", core::Value(total));
      ASSERT_TRUE(facturas->Update());
    }
    messages.clear();
    InvoicePrinter p = printer();
    const InvoicePrintResult r = p.DocPrint("A", c.doc.folio);
    ASSERT_TRUE(r.printed) << r.error << ::testing::PrintToString(messages);
    const std::optional<fs::path> xml = p.document().stampedXml();
    ASSERT_TRUE(xml);
    const std::string text = runCommand({"/usr/bin/pdftotext", "-raw", r.pdf.string(), "-"}).output;
    // missingFigures lists the stamped XML's figures that the text lacks; the list must be empty.
    EXPECT_EQ(noravik::testing::missingFigures(readFile(*xml), text), std::vector<std::string>{}) << text;
    for (const char* caption : c.shown)
      EXPECT_NE(text.find(caption), std::string::npos) << caption << "\n" << text;
    // Nothing printed over anything else.
    const auto words =
        noravik::testing::pdfWords(runCommand({"/usr/bin/pdftotext", "-bbox", r.pdf.string(), "-"}).output);
    EXPECT_EQ(noravik::testing::overlappingWords(words), std::vector<std::string>{});
    // The register's print and the print from the stamped XML are the same paper.
    const InvoicePrintResult fromXml = p.DocPrintCFD("A", c.doc.folio);
    ASSERT_TRUE(fromXml.printed) << fromXml.error;
    // Printing from the XML must give exactly the same text as the register's print.
    EXPECT_EQ(runCommand({"/usr/bin/pdftotext", "-raw", fromXml.pdf.string(), "-"}).output, text);
    if (shots && *shots) {
      fs::create_directories(shots);
      // pdftoppm renders at 80 dpi into factura-<folio>.png.
      runCommand({"/usr/bin/pdftoppm", "-r", "80", "-png", r.pdf.string(),
                  (fs::path(shots) / ("factura-" + c.doc.folio)).string()});
    }
  }
}

TEST_F(FirstPrint, AFailedMailLeavesTheInvoicePrintedButNotMailed) {
  // The server refuses the login, so the send fails after the print has already happened.
  mailServer(true);
  InvoicePrinter p = printer();
  const InvoicePrintResult r = p.DocPrint("A", "000101");
  ASSERT_TRUE(r.printed) << r.error;
  EXPECT_EQ(r.mail, MailResult::Failed);
  ASSERT_EQ(messages.size(), 1u);
  // The one box is the send error, with the server's reason after the prefix.
  EXPECT_NE(messages[0].find("Se produjo un error en el envío: "), std::string::npos) << messages[0];
  auto stored = storedInvoice();
  EXPECT_TRUE(fieldLogical(stored.get(), "IMPRESO"));
  EXPECT_FALSE(fieldLogical(stored.get(), "CORREO"));
  // A failed send leaves CORREO false and adds no mail log row, while IMPRESO still shows the
  // print.
  EXPECT_EQ(data::ZDBUSE("CFDMail", true, folder.data)->RecCount(), 0u);
}

// The stamped XML gone by the time the first print mails: no mail, the invoice printed but not
// mailed, and a message that says why.
TEST_F(FirstPrint, AStampedInvoiceWhoseXmlIsNotFoundIsNotMailed) {
  mailServer(false);
  // After the stamp succeeds, the stamped XML is moved to "movido.txt" two folders up, so the mail
  // step cannot find it.
  InvoicePrinter p = printer([](InvoiceDocument& d) {
    const std::optional<fs::path> xml = d.stampedXml();
    ASSERT_TRUE(xml);
    fs::rename(*xml, xml->parent_path().parent_path() / "movido.txt");
  });
  const InvoicePrintResult r = p.DocPrint("A", "000101");
  ASSERT_TRUE(r.printed) << r.error;
  EXPECT_EQ(r.mail, MailResult::Failed);
  // The send is never reached, yet the result is Failed, with a box naming the invoice.
  EXPECT_EQ(mailsTried, 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("No se encontró el XML timbrado de la Factura A000101")) << messages[0];
  auto stored = storedInvoice();
  EXPECT_TRUE(fieldLogical(stored.get(), "IMPRESO"));
  EXPECT_FALSE(fieldLogical(stored.get(), "CORREO"));
  EXPECT_EQ(data::ZDBUSE("CFDMail", true, folder.data)->RecCount(), 0u);
}

// The mail dialog's answer decides the outcome: closing it counts as a failed mail, sending it
// marks the invoice and logs it.
TEST_F(FirstPrint, TheMailWindowCountsOnlyWhenItSent) {
  // Turns on the mail dialog, which these prints go through.
  foundation::ZSETAPPDATA("GRAL_Dialogo", "Sí");
  {
    // A stamped invoice: only a CFDI goes to the customer.
    auto cfd = data::ZDBUSE("CFDDocs", true, folder.data);
    // The CFDI row gets a UUID and a stamp date, so the invoice is treated as stamped even with
    // stamping off.
    ASSERT_TRUE(cfdi_xml::seekKey(cfd.get(), "Facturas", "A         000101"));
    ASSERT_TRUE(cfd->Edit());
    cfd->FieldPut("FOLFISCAL", core::Value("5FB2822E-396D-4725-8521-CDC4BDD20CCF"));
    cfd->FieldPut("TIMBRAFECH", core::Value(core::Date(2021, 6, 5)));
    ASSERT_TRUE(cfd->Update());
    // Its stamped XML, filed: a stamped CFDI is mailed only with it.
    cfdi_services::testing::DocumentoSource src(folder.source(Documento{}));
    cfdi_services::testing::archivaTimbrado(src, cfdi_services::testing::Voucher{}, core::Date(2021, 6, 5));
  }
  // The first pass closes the dialog and the second sends, both on the same invoice.
  for (const bool sends : {false, true}) {
    SCOPED_TRACE(sends ? "sent" : "closed without sending");
    InvoicePrintEnvironment env;
    env.printer = paper.get();
    std::vector<documents::StoredMail> shown;
    // Returning nullopt means the dialog was closed; returning the recipients means they were sent
    // to.
    env.mailDialog = [&](const documents::StoredMail& m) -> std::optional<std::vector<std::string>> {
      shown.push_back(m);
      if (!sends) return std::nullopt;
      return m.recipients;
    };
    env.usuario = "CAJERO";
    InvoicePrinter p(folder.data, std::move(env));
    // Stamping is off, so the print does not go to the provider and relies on the stamp written
    // above.
    p.timbrar = false;
    // Every print here is a first one.
    auto f = storedInvoice();
    // IMPRESO is cleared each pass, so the second pass is a first print again and shows the
    // dialog.
    ASSERT_TRUE(f->Edit());
    f->FieldPut("IMPRESO", core::Value(false));
    ASSERT_TRUE(f->Update());
    const InvoicePrintResult r = p.DocPrint("A", "000101");
    ASSERT_TRUE(r.printed) << r.error;
    ASSERT_EQ(shown.size(), 1u);
    // The customer's address comes from CORREOS, which SetUp filled in, and the first template
    // variable reads "Factura".
    EXPECT_EQ(shown[0].recipients, std::vector<std::string>{"cliente@ejemplo.com"});
    EXPECT_EQ(shown[0].variables[0].second.asText(), "Factura");
    EXPECT_EQ(r.mail, sends ? MailResult::Sent : MailResult::Failed);
    auto stored = storedInvoice();
    // CORREO and the CFDMail row follow only a real send: no row when closed, one when sent.
    EXPECT_EQ(fieldLogical(stored.get(), "CORREO"), sends);
    EXPECT_EQ(data::ZDBUSE("CFDMail", true, folder.data)->RecCount(), sends ? 1u : 0u);
  }
}

}  // namespace
}  // namespace noravik::invoices
