// The first print of a payment receipt stamps it at the fake provider (tests/fakes/pac_server.py),
// writes its PDF and mails it once through the local SMTP server with its stamped XML and PDF; a
// stamped receipt is then cancelled in its two steps: the local one gives every balance back, the
// SAT's status is asked at the fake SAT, and the provider gets one cancellation.
#include "payments/receipt_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../fakes/sat_status_fake_server.h"
#include "../fakes/smtp_fake_server.h"
#include "cfdi_services/ciclo_cfdi.h"
#include "data/dataset_open.h"
#include "fake_provider.h"
#include "foundation/settings/loaders.h"
#include "payments/receipt_cancel.h"
#include "platform/xml/document.h"
#include "printed_figures.h"
#include "printing/forms/shipped_formats.h"
#include "receipt_fixture.h"
#include "register_printer.h"
#include "support/gui_app.h"

namespace noravik::payments::testing {
namespace {

namespace fs = std::filesystem;
using core::Value;
using noravik::testing::readFile;
using noravik::testing::runCommand;
using noravik::testing::writeFile;

class ReceiptPrint : public ReceiptTest, protected invoices::testing::FakeProvider {
 protected:
  void SetUp() override {
    ReceiptTest::SetUp();
    NORAVIK_REQUIRE_SHARED();
    if (!noravik::testing::pacToolsPresent())
      GTEST_SKIP() << "openssl, xsltproc or python3-cryptography not found";
    noravik::testing::guiApp();
    useTestIssuer();
    startProvider(dir.path());
    certificateInSettings();
    // The PDFs where the mail looks for them.
    foundation::ZSETAPPDATA("DIR_PDF", (dir.path() / "PDF").string() + "/");
    stampableCustomer("pagos@cliente.mx");
    ReceiptStoreOptions o;
    o.workingDate = core::Date(2021, 6, 5);
    receipts = std::make_unique<ReceiptStore>(source, o);
    formats = {dir.path() / "formatos", dir.path() / "drivers"};
    printing::installShippedFormats(formats, dir.path() / "imagenes");
    paper = std::make_unique<invoices::testing::PaperlessPrinter>(formats);

    // The receipts' mail account on the local SMTP server.
    noravik::testing::SmtpServerOptions so;
    so.cert = certs->server.string();
    so.key = certs->serverKey.string();
    smtp = std::make_unique<noravik::testing::SmtpFakeServer>(mailDir.path(), so);
    blat = dir.path() / "Blat.ini";
    writeFile(blat, "[CFDPG]\r\nServidor=127.0.0.1\r\nPuerto=" + std::to_string(smtp->port()) +
                        "\r\nCorreo=ventas@empresa.mx\r\nUsuario=ventas@empresa.mx\r\nClave=12.50\r\n"
                        "Autenticado=.T.\r\nSSL=.T.\r\nAsunto=<CFDi.Tipo> <CFDi.SerieFolio>\r\n"
                        "Mensaje=Se anexa su <CFDi.Tipo> <CFDi.FolioFiscal>.\r\n");
    foundation::DATAFROMINI(blat);
  }

  ReceiptPrinter printer() {
    ReceiptPrinter::Environment env;
    env.printer = paper.get();
    env.stamp = [this](ReceiptDocument& d) { return cfdi_services::GENERADOCTOELECTRONICO(d, ctx); };
    env.stop = [this](const std::string& t) { messages.push_back(t); };
    env.sendMail = [this](const messaging::DocumentMail& m) {
      messaging::MailEnvironment e;
      e.blatIni = blat;
      e.secrets = crypto::SecretStore(dir.path() / "llave" / "installation.key");
      e.caFile = certs->ca.string();
      e.stallTimeout = std::chrono::seconds(5);
      ++mailsTried;
      return messaging::sendDocumentMail(m, e);
    };
    env.usuario = "CAJERO";
    env.fechaTrabajo = [] { return core::Date(2021, 6, 5); };
    ReceiptPrinter p(source, std::move(env));
    p.settings.electronica = true;
    p.settings.pdf = true;
    p.settings.envioDirecto = true;
    return p;
  }
  size_t requests() const {
    size_t n = 0;
    while (fs::exists(pac->request(static_cast<int>(n) + 1))) ++n;
    return n;
  }
  std::shared_ptr<data::TDBFDataSet> storedReceipt(const std::string& folio) {
    auto h = open("FacPagos");
    h->OrdSetFocus("Folios", {}, false);
    EXPECT_TRUE(h->Seek(Value(documents::padded(*h, "SERIE", "P") + documents::padded(*h, "FOLIO", folio))));
    return h;
  }
  // The cancellation's services over the fake SAT, answering every question yes.
  documents::CancelServices cancelServices(noravik::testing::SatStatusFakeServer& satServer) {
    ctx.dialogos.pregunta = [this](const std::string& text, const std::string&) {
      messages.push_back(text);
      return true;
    };
    ctx.dialogos.informa = [this](const std::string& text, const std::string&) { messages.push_back(text); };
    ctx.dialogos.opciones = [this](const std::vector<std::string>&, const std::string& text,
                                   const std::string&, int) {
      messages.push_back(text);
      return 3;
    };
    documents::CancelServices s;
    s.source = source;
    s.user.nombre = "SUPERVISOR";
    s.workingDate = core::Date(2021, 6, 5);
    s.cfdi = &ctx;
    s.sat = [&satServer] {
      cfdi_services::DatosPAC datos;
      datos.id = cfdi_services::kSATWS;
      datos.url = satServer.url("http", "/ConsultaCFDIService.svc");
      return std::make_unique<cfdi_services::WS_SAT>(datos);
    };
    s.motivo = [](const std::string&) { return std::optional<std::string>("Monto equivocado"); };
    s.solicitud = [](cfdi_services::CfdiSource&, const std::string& rfc) {
      EXPECT_EQ(rfc, "URE180429TM6");
      return std::optional<cfdi_services::PeticionCancelacion>({"02", ""});
    };
    return s;
  }

  printing::FormatFolders formats;
  std::unique_ptr<invoices::testing::PaperlessPrinter> paper;
  noravik::testing::TempDir mailDir;
  fs::path blat;
  std::unique_ptr<noravik::testing::SmtpFakeServer> smtp;
  int mailsTried = 0;
};

TEST_F(ReceiptPrint, TheFirstPrintStampsMailsOnceAndTheTwoStepsCancelAtTheProvider) {
  const std::string x = ppdInvoice("00010", "1000");
  const std::string u = ppdInvoice("00010", "86.206897", true);
  const std::string before = "x=" + invoiceSaldo(x).toFixed(2) + " u=" + invoiceSaldo(u).toFixed(2) +
                             " cxc=" + docSaldo(x).toFixed(2) + "/" + docSaldo(u).toFixed(2) +
                             " cliente=" + customerSaldo("00010").toFixed(2);
  ReceiptDraft d = twoPayments(x, u, "400", "300", "50");
  d.fecha = core::Date(2021, 6, 5);
  d.model.payment(0).fecha = core::Date(2021, 6, 4);
  const SavedReceipt saved = receipts->save(d);

  // The first print: stamped, the PDF written, printed once, mailed once with the XML and the PDF.
  ReceiptPrinter p = printer();
  const ReceiptPrinter::Result r = p.DocPrint("P", saved.folio);
  ASSERT_TRUE(r.printed) << r.error << " " << ::testing::PrintToString(messages);
  EXPECT_TRUE(r.stamped);
  EXPECT_FALSE(r.sinTimbre);
  ASSERT_TRUE(fs::exists(r.pdf)) << r.pdf;
  const auto text = runCommand({"/usr/bin/pdftotext", r.pdf.string(), "-"});
  EXPECT_NE(text.output.find("RECIBO ELECTRÓNICO DE PAGO"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("P-" + saved.folio), std::string::npos) << text.output;
  EXPECT_EQ(text.output.find("SIN TIMBRAR"), std::string::npos) << text.output;
  const size_t first = text.output.find("Documento relacionado");
  ASSERT_NE(first, std::string::npos) << text.output;
  EXPECT_NE(text.output.find("Documento relacionado", first + 1), std::string::npos)
      << "both payments on paper: " << text.output;

  ASSERT_TRUE(p.document().seek("P", saved.folio));
  const std::string uuid = p.document().uuid();
  ASSERT_EQ(uuid.size(), 36u);
  EXPECT_NE(text.output.find(uuid), std::string::npos);
  const std::optional<fs::path> xmlFile = p.document().stampedXml();
  ASSERT_TRUE(xmlFile);
  const auto lint = noravik::testing::lintStamped40(*xmlFile, tmp.path(), true);
  EXPECT_EQ(lint.exitCode, 0) << lint.output;

  ASSERT_EQ(r.mailed, true) << ::testing::PrintToString(messages);
  const auto captures = smtp->captures();
  ASSERT_EQ(captures.size(), 1u);
  const auto mail = noravik::testing::readMail(captures[0]);
  std::vector<std::string> attachments;
  for (auto [it, end] = mail.equal_range("attachment"); it != end; ++it)
    attachments.push_back(it->second.substr(0, it->second.find(' ')));
  std::sort(attachments.begin(), attachments.end());
  std::vector<std::string> expected{r.pdf.filename().string(), xmlFile->filename().string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(attachments, expected) << readFile(captures[0]);
  EXPECT_EQ(mail.find("subject")->second, "Pago P" + saved.folio);
  EXPECT_NE(mail.find("to")->second.find("pagos@cliente.mx"), std::string::npos);
  {
    auto h = storedReceipt(saved.folio);
    EXPECT_TRUE(data::logicalField(*h, "IMPRESO"));
    EXPECT_TRUE(data::logicalField(*h, "CORREO"));
    auto mails = open("CFDMail");
    ASSERT_EQ(mails->RecCount(), 1u);
    mails->GoTop();
    EXPECT_EQ(data::textField(*mails, "SERIE") + data::textField(*mails, "FOLIO"), "P" + saved.folio);
    EXPECT_EQ(data::textField(*mails, "CORREO"), "pagos@cliente.mx");
  }

  // A reprint from the stamped XML stamps nothing and mails nothing.
  const size_t stamps = requests();
  const ReceiptPrinter::Result again = printer().DocPrintCFD("P", saved.folio);
  EXPECT_TRUE(again.printed) << again.error;
  EXPECT_FALSE(again.stamped);
  EXPECT_FALSE(again.mailed);
  EXPECT_EQ(requests(), stamps);
  EXPECT_EQ(smtp->captures().size(), 1u);

  // The SAT has it in force and cancellable without acceptance: the question, then the local step.
  writeFile(tmp / "vigente.json",
            "{\"" + uuid + "\": {\"Estado\": \"Vigente\", \"EsCancelable\": \"Cancelable sin aceptación\"}}");
  noravik::testing::SatStatusFakeServer satServer(tmp / "sat-log", tmp / "vigente.json");
  const documents::CancelServices s = cancelServices(satServer);
  ReceiptCancellation c(source, "P", saved.folio);
  ASSERT_EQ(c.ValidaCancelacion(s), 0) << ::testing::PrintToString(messages);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(),
            "Documento Cancelable sin aceptación.\r\n¿ Desea continuar con la Cancelación ?");
  ASSERT_TRUE(c.Cancelacion(s)) << ::testing::PrintToString(messages);
  EXPECT_EQ(c.status(), "S");
  EXPECT_EQ(requests(), stamps) << "the first step stays here";
  // The clerk is told the CFDI is still in force at the SAT, and how to end it.
  EXPECT_NE(messages.back().find("sigue vigente en el SAT.\r\nPara cancelarlo ante el SAT vuelva a elegir Cancelar"),
            std::string::npos)
      << messages.back();
  EXPECT_EQ("x=" + invoiceSaldo(x).toFixed(2) + " u=" + invoiceSaldo(u).toFixed(2) +
                " cxc=" + docSaldo(x).toFixed(2) + "/" + docSaldo(u).toFixed(2) +
                " cliente=" + customerSaldo("00010").toFixed(2),
            before);
  EXPECT_EQ(receipts->invoice("A", x).pagoNum, 0);

  // The second step: one cancellation at the provider with the motive and the receipt's UUID.
  ASSERT_EQ(c.ValidaCancelacion(s), 0);
  ASSERT_TRUE(c.Cancelacion(s)) << ::testing::PrintToString(messages);
  EXPECT_EQ(c.status(), "C");
  ASSERT_EQ(requests(), stamps + 1);
  EXPECT_EQ(noravik::testing::parteEnviada(pac->request(static_cast<int>(stamps) + 1), "uuid"), uuid);
  EXPECT_EQ(noravik::testing::parteEnviada(pac->request(static_cast<int>(stamps) + 1), "motivo"), "02");
  EXPECT_EQ(data::textField(*storedReceipt(saved.folio), "COMCANCELA"), "Monto equivocado");

  // Cancelled: refused at the check, and nothing more reaches the provider.
  messages.clear();
  EXPECT_EQ(c.ValidaCancelacion(s), 1);
  EXPECT_FALSE(c.Cancelacion(s));
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find(kYaCancelado), std::string::npos);
  EXPECT_EQ(requests(), stamps + 1);
  EXPECT_EQ(invariants(), "");
  expectReceiptsWhole();
}

// A receipt's paper says what its XML says: a payment's table shows "Equivalencia" only where one of
// its documents carries EquivalenciaDR (a dollar invoice paid in pesos), and a receipt that replaces
// another prints its relation, type and UUID.
TEST_F(ReceiptPrint, ThePaperShowsTheRelationAndTheEquivalenceOnlyWhereTheXmlHasThem) {
  const std::string x = ppdInvoice("00010", "1000");
  const std::string u = ppdInvoice("00010", "86.206897", true);
  ReceiptDraft d = twoPayments(x, u, "400", "300", "50");
  d.fecha = core::Date(2021, 6, 5);
  // Receipt `folio` printed without mail: its UUID, its stamped XML and its PDF's text.
  struct Printed {
    std::string uuid, xml, text;
    fs::path pdf;
  };
  const auto print = [this](const std::string& folio) {
    ReceiptPrinter p = printer();
    p.settings.envioDirecto = false;
    const ReceiptPrinter::Result r = p.DocPrint("P", folio);
    EXPECT_TRUE(r.printed) << r.error << " " << ::testing::PrintToString(messages);
    Printed out;
    if (!r.printed || !p.document().seek("P", folio)) return out;
    out.uuid = p.document().uuid();
    out.xml = readFile(*p.document().stampedXml());
    out.pdf = r.pdf;
    out.text = runCommand({"/usr/bin/pdftotext", "-raw", r.pdf.string(), "-"}).output;
    return out;
  };
  const Printed first = print(receipts->save(d).folio);
  const std::string& xml = first.xml;
  const std::string& text = first.text;
  const std::string& replaced = first.uuid;
  const auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  ASSERT_EQ(count(xml, "EquivalenciaDR="), 1u) << xml;
  EXPECT_EQ(count(text, "Documento relacionado"), 2u) << text;
  EXPECT_EQ(count(text, "Equivalencia"), 1u) << "the second payment's table only:\n" << text;
  EXPECT_EQ(count(text, "CFDI relacionados"), 0u) << text;

  // Its substitute, paying in pesos only: its relation on paper, and no equivalence.
  ReceiptDraft s = draftFor("00010");
  s.fecha = core::Date(2021, 6, 5);
  s.model.addInvoice(0, receipts->invoice("A", x));
  s.model.setAmount(0, 0, dec("100"));
  s.model.tipoRelacion = "04 - Sustitución de los CFDI previos";
  s.model.uuidRelacionado = replaced;
  const Printed second = print(receipts->save(s).folio);
  EXPECT_NE(second.xml.find("TipoRelacion=\"04\""), std::string::npos) << second.xml;
  const std::string& text2 = second.text;
  const size_t at = text2.find("CFDI relacionados:\n04");  // the relation, its documents under it
  ASSERT_NE(at, std::string::npos) << text2;
  EXPECT_NE(text2.find(replaced, at), std::string::npos) << text2;
  EXPECT_EQ(count(text2, "Equivalencia"), 0u) << text2;
  const auto words =
      noravik::testing::pdfWords(runCommand({"/usr/bin/pdftotext", "-bbox", second.pdf.string(), "-"}).output);
  EXPECT_EQ(noravik::testing::overlappingWords(words), std::vector<std::string>{});
  if (const char* shots = std::getenv("NORAVIK_SHOTS_DIR"); shots && *shots) {
    fs::create_directories(shots);
    runCommand({"/usr/bin/pdftoppm", "-r", "80", "-png", "-f", "1", "-l", "1", second.pdf.string(),
                (fs::path(shots) / "recibo-sustituto").string()});
  }
}

// The SAT's answers before the local step of a stamped receipt: in force and not cancellable is
// refused with the SAT's words, any status but "Vigente" is shown and the cancellation goes on.
TEST_F(ReceiptPrint, TheSatStatusDecidesWhetherAStampedReceiptMayBeCancelled) {
  const std::string x = ppdInvoice("00010", "1000");
  ReceiptDraft d = draftFor("00010");
  d.fecha = core::Date(2021, 6, 5);
  d.model.payment(0).fecha = core::Date(2021, 6, 4);
  d.model.addInvoice(0, receipts->invoice("A", x));
  d.model.setAmount(0, 0, dec("100"));
  const SavedReceipt saved = receipts->save(d);
  ReceiptPrinter p = printer();
  p.settings.envioDirecto = false;
  ASSERT_TRUE(p.DocPrint("P", saved.folio).stamped) << ::testing::PrintToString(messages);
  ASSERT_TRUE(p.document().seek("P", saved.folio));
  const std::string uuid = p.document().uuid();

  // From its stamped XML, a receipt never printed asks first; "No" prints nothing.
  {
    auto h = storedReceipt(saved.folio);
    ASSERT_TRUE(h->Edit());
    h->FieldPut("IMPRESO", false);
    ASSERT_TRUE(h->Update(true));
  }
  std::vector<std::string> asked;
  ReceiptPrinter::Environment env;
  env.printer = paper.get();
  env.ask = [&asked](const std::string& q) {
    asked.push_back(q);
    return false;
  };
  const size_t outputs = paper->outputs.size();
  const ReceiptPrinter::Result no = ReceiptPrinter(source, env).DocPrintCFD("P", saved.folio);
  EXPECT_TRUE(no.declined);
  EXPECT_FALSE(no.printed);
  EXPECT_EQ(asked, (std::vector<std::string>{kAskPrintReceipt}));
  EXPECT_EQ(paper->outputs.size(), outputs);

  struct Case {
    const char* estado;
    const char* cancelable;
    int answer;
    const char* told;
  } cases[] = {
      {"Vigente", "No Cancelable", 1,
       "Documento No Cancelable.\r\nConsulte con su Área de Contabilidad y Reintente más tarde."},
      {"Vigente", "No Encontrado", 1,
       "Documento No Encontrado.\r\nConsulte con su Área de Contabilidad y Reintente más tarde."},
      {"Cancelado", "Cancelable sin aceptación", 0,
       "El Estatus del CFDi en el SAT es: \r\nCancelado\r\nEl Estatus de la Cancelaación es: \r\n"
       "Cancelable sin aceptación\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.estado) + " " + k.cancelable);
    writeFile(tmp / "estado.json", std::string("{\"") + uuid + "\": {\"Estado\": \"" + k.estado +
                                       "\", \"EsCancelable\": \"" + k.cancelable + "\"}}");
    noravik::testing::SatStatusFakeServer satServer(tmp / "sat-log", tmp / "estado.json");
    messages.clear();
    ReceiptCancellation c(source, "P", saved.folio);
    EXPECT_EQ(c.ValidaCancelacion(cancelServices(satServer)), k.answer);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().find(k.told), std::string::npos) << messages.back();
    EXPECT_EQ(c.status(), "A");
  }
}

// Without electronic invoicing the receipt prints from its rows as no CFDI: marked on every page,
// its payments listed, not marked printed and not mailed.
TEST_F(ReceiptPrint, WithoutItsStampAReceiptPrintsAsNoCfdiAndMailsNothing) {
  const std::string x = ppdInvoice("00010", "1000");
  ReceiptDraft d = draftFor("00010");
  d.fecha = core::Date(2021, 6, 5);
  d.model.addInvoice(0, receipts->invoice("A", x));
  d.model.setAmount(0, 0, dec("250"));
  const SavedReceipt saved = receipts->save(d);
  ReceiptPrinter p = printer();
  p.settings.electronica = false;
  const ReceiptPrinter::Result r = p.DocPrint("P", saved.folio);
  ASSERT_TRUE(r.printed) << r.error;
  EXPECT_TRUE(r.sinTimbre);
  EXPECT_FALSE(r.stamped);
  EXPECT_FALSE(r.mailed);
  const auto text = runCommand({"/usr/bin/pdftotext", r.pdf.string(), "-"});
  EXPECT_NE(text.output.find("SIN TIMBRAR / SIN VALIDEZ FISCAL"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("250.00"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("000042"), std::string::npos) << text.output;
  EXPECT_FALSE(data::logicalField(*storedReceipt(saved.folio), "IMPRESO"));
  EXPECT_TRUE(smtp->captures().empty());
  EXPECT_EQ(requests(), 0u);
}

// A receipt of 62 paid documents, one of them in dollars paid in pesos: its paper shows every figure
// of its stamped XML (each document's currency and equivalence, the receiver's regime, postal code
// and use, the complement's tax totals), its pages flow with nothing printed over anything else, and
// nothing but the page number below the frame.
TEST_F(ReceiptPrint, AReceiptOfSixtyTwoDocumentsShowsEveryFigureOverItsPages) {
  ReceiptDraft d = draftFor("00010");
  d.fecha = core::Date(2021, 6, 5);
  for (int i = 0; i < 61; ++i) {
    d.model.addInvoice(0, receipts->invoice("A", ppdInvoice("00010", "100")));
    d.model.setAmount(0, static_cast<size_t>(i), dec("116"));
  }
  d.model.addInvoice(0, receipts->invoice("A", ppdInvoice("00010", "86.206897", true)));
  d.model.setAmount(0, 61, dec("10"));
  const SavedReceipt saved = receipts->save(d);
  ReceiptPrinter p = printer();
  p.settings.envioDirecto = false;
  const ReceiptPrinter::Result r = p.DocPrint("P", saved.folio);
  ASSERT_TRUE(r.printed) << r.error << " " << ::testing::PrintToString(messages);
  ASSERT_TRUE(p.document().seek("P", saved.folio));
  const std::optional<fs::path> xml = p.document().stampedXml();
  ASSERT_TRUE(xml);
  const std::string text = runCommand({"/usr/bin/pdftotext", "-raw", r.pdf.string(), "-"}).output;
  EXPECT_EQ(noravik::testing::missingFigures(readFile(*xml), text), std::vector<std::string>{}) << text;
  for (const char* caption : {"Régimen fiscal: 601", "C.P.: 86991", "Uso CFDI: CP01",
                              "Traslados IVA 16%: base", "Serie y folio: P-"})
    EXPECT_NE(text.find(caption), std::string::npos) << caption << "\n" << text;
  const auto words =
      noravik::testing::pdfWords(runCommand({"/usr/bin/pdftotext", "-bbox", r.pdf.string(), "-"}).output);
  EXPECT_EQ(noravik::testing::overlappingWords(words), std::vector<std::string>{});
  int pages = 0;
  std::vector<std::string> below;
  for (const auto& w : words) {
    pages = std::max(pages, w.page);
    // The frame ends 269 mm from the top: only the page number is printed under it.
    if (w.yMax > 269 / 25.4 * 72 && w.text != "Página" && w.text != "de" &&
        w.text.find_first_not_of("0123456789") != std::string::npos)
      below.push_back(std::to_string(w.page) + ": " + w.text);
  }
  EXPECT_GE(pages, 2);
  EXPECT_EQ(below, std::vector<std::string>{});
  EXPECT_NE(text.find("Página " + std::to_string(pages) + " de " + std::to_string(pages)), std::string::npos);
  if (const char* shots = std::getenv("NORAVIK_SHOTS_DIR"); shots && *shots) {
    fs::create_directories(shots);
    runCommand(
        {"/usr/bin/pdftoppm", "-r", "80", "-png", r.pdf.string(), (fs::path(shots) / "recibo-62").string()});
  }
}

// A receipt stamped as CFDI 3.3 with Pagos 1.0 reads into the print data as the 2.0 ones do: each
// payment's documents in a grid of their own from grid 3; a missing file or one that does not parse
// reads nothing.
TEST(ReceiptReaders, APagos10ReceiptReadsItsPaymentsAndABadFileReadsNothing) {
  noravik::testing::TempDir t;
  printing::FormatoDoctos f{printing::FormatFolders{}};
  ASSERT_TRUE(LEEDATOSXMLPAGOS10(f, noravik::testing::sourceDir() / "tests/printing/data/cfdi/pagos10.xml"));
  ASSERT_EQ(f.grid(3).rows.size(), 1u);
  ASSERT_EQ(f.grid(4).rows.size(), 1u);
  EXPECT_EQ(f.grid(4).rows[0].asObject().get("cFolio").asText(), "2");
  EXPECT_EQ(f.grid(4).rows[0].asObject().get("nSaldoNuevo").asNumber(), dec("30"));
  EXPECT_EQ(f.record("oDocumento").get("cFolio").asText(), "3");

  printing::FormatoDoctos empty{printing::FormatFolders{}};
  EXPECT_FALSE(LEEDATOSXMLPAGOS10(empty, t / "no_existe.xml"));
  writeFile(t / "roto.xml", "<cfdi:Comprobante");
  EXPECT_FALSE(LEEDATOSXMLPAGOS10(empty, t / "roto.xml"));
  EXPECT_TRUE(empty.grid(3).rows.empty());
}

}  // namespace
}  // namespace noravik::payments::testing
