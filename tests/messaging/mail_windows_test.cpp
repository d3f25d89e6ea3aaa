// The mail window, the settings window and the WhatsApp dialog, driven as a user would, against the
// local SMTP server and stand-ins for the desktop's programs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTabWidget>

#include "../fakes/smtp_fake_server.h"
#include "../fakes/test_tls.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "messaging/blat_config.h"
#include "messaging/correo_window.h"
#include "messaging/messaging_windows.h"
#include "messaging/whatsapp_dialog.h"
#include "messaging/zmail.h"
#include "test_support.h"
#include "ui/edits.h"
#include "ui/lists.h"
#include "ui/print_preview.h"
#include "ui/window_registry.h"

namespace noravik::messaging {
namespace {

using noravik::testing::readFile;
using noravik::testing::SmtpFakeServer;
using noravik::testing::SmtpServerOptions;
using noravik::testing::TempDir;
using noravik::testing::writeFile;
using ::testing::HasSubstr;

// Saves a grab of the widget only when NORAVIK_SHOTS_DIR is set, so normal runs do nothing here.
// Showing the widget and processing events first lets pending layout and paint events run before
// the grab.
void screenshot(QWidget& w, const char* name) {
  if (const char* dir = std::getenv("NORAVIK_SHOTS_DIR")) {
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(QString::fromUtf8(dir) + "/" + name));
  }
}

// A per-test setup made of temporary folders, test TLS certificates, the local SMTP server, an XML
// and a PDF to attach, and a Blat.ini aimed at that server. It also installs a hook that answers
// every message box. The path members use `dir`, so they depend on it being declared before them.
struct MailDesk {
  TempDir dir, work;
  noravik::testing::TlsCertificates tls;
  std::unique_ptr<SmtpFakeServer> server;
  std::filesystem::path blat = dir / "Blat.ini", xml = dir / "FACTURA_A15.xml", pdf = dir / "FACTURA_A15.pdf";
  std::vector<foundation::MsgRequest> asked;
  // Each request is recorded in `asked` and answered with 1 when answerYes is set, otherwise 2.
  // The lambda reads answerYes only when a box appears, so a test can change it between sends.
  foundation::ScopedMsgAnswers answers =
      foundation::ScopedMsgAnswers::answering([this](const foundation::MsgRequest& r) {
        asked.push_back(r);
        return foundation::MsgAnswer{answerYes ? 1 : 2, {}};
      });
  bool answerYes = false;

  // failAuth makes the server refuse the login, which drives the error path. App data is reset
  // first so values saved by earlier tests don't leak in.
  explicit MailDesk(bool failAuth = false) {
    noravik::testing::guiApp();
    foundation::resetAppData();
    SmtpServerOptions o;
    o.cert = tls.server.string();
    o.key = tls.serverKey.string();
    o.failAuth = failAuth;
    server = std::make_unique<SmtpFakeServer>(work.path(), o);
    writeFile(xml, "<cfdi:Comprobante/>");
    writeFile(pdf, "%PDF-1.4\n%%EOF\n");
    // The [Gral] host ends in .invalid, so it can never be reached. There is no [CFDFC] section,
    // so the subject, body and sender checked later all come from [CFD]. Mensaje holds a literal
    // backslash-r-backslash-n, which the window shows as a line break.
    writeFile(blat,
              "[Gral]\r\nServidor=gral.invalid\r\n[CFD]\r\nServidor=127.0.0.1\r\nPuerto=" +
                  std::to_string(server->port()) +
                  "\r\nCorreo=ventas@empresa.mx\r\nUsuario=ventas@empresa.mx\r\nClave=12.50\r\nSSL=.T.\r\n"
                  "Autenticado=.T.\r\nAsunto=<CFDi.Tipo> <CFDi.SerieFolio>\r\n"
                  "Mensaje=Estimado cliente:\\r\\nSe anexa su <CFDi.Tipo> <CFDi.SerieFolio>.\r\n");
  }
  // The CA file comes from the same test certificates as the server's, so TLS verification against
  // the local server can succeed. The two-second stall timeout makes a hung exchange end the test
  // quickly, and the key store sits in a fresh folder under `dir`.
  MailEnvironment env() const {
    MailEnvironment e;
    e.transport = MailTransport::SmtpFull;
    e.blatIni = blat;
    e.secrets = crypto::SecretStore(dir / "llave" / "installation.key");
    e.companyName = "Comercializadora Peña";
    e.caFile = tls.ca.string();
    e.stallTimeout = std::chrono::seconds(2);
    return e;
  }
  // The client name carries angle brackets so the tests can check that it is escaped in the HTML
  // body.
  std::vector<MailVariable> vars() const {
    return {{"CFDi.Tipo", "Factura"}, {"CFDi.SerieFolio", "A15"}, {"Cliente.Nombre", "Ruiz <Hnos>"}};
  }
  std::unique_ptr<ZeCorreo> window() {
    auto w = std::make_unique<ZeCorreo>();
    w->oEnvironment = env();
    w->cMailTo = "CFDFC";
    w->cMailDefault = "CFD";
    w->aDefVars = vars();
    return w;
  }
};

TEST(CorreoWindow, ShowsTheFilledTemplatesAndSendsWhatTheUserSees) {
  MailDesk desk;
  auto w = desk.window();
  ASSERT_TRUE(w->Initialize());
  EXPECT_EQ(w->oAsunto->text(), "Factura A15");
  EXPECT_EQ(w->oMensaje->toPlainText(), "Estimado cliente:\nSe anexa su Factura A15.");
  EXPECT_EQ(w->oCorreo->text(), "ventas@empresa.mx");
  w->setRecipients({"cliente@ejemplo.com"});
  w->addAttachment(desk.xml);
  w->addAttachment(desk.pdf);
  // "&Añadir" takes any well-formed address, long endings included.
  w->oPara->setText("compras@cliente.consulting");
  // setText does not emit textEdited, so the test emits it by hand to run the check that enables
  // or disables "&Añadir".
  emit w->oPara->textEdited(w->oPara->text());
  ASSERT_TRUE(w->oAnadir->isEnabled());
  w->oAnadir->click();
  w->oPara->setText("no es correo");
  emit w->oPara->textEdited(w->oPara->text());
  EXPECT_FALSE(w->oAnadir->isEnabled());
  EXPECT_EQ(w->recipients(), (std::vector<std::string>{"cliente@ejemplo.com", "compras@cliente.consulting"}));
  // The appended line has both a tag, which is filled from aDefVars, and the same text typed by
  // hand; the HTML check at the end expects both to be escaped alike.
  w->oMensaje->setPlainText(w->oMensaje->toPlainText() + "\nAtentamente, <Cliente.Nombre> Ruiz <Hnos>");
  screenshot(*w, "envio_de_correo.png");

  EXPECT_TRUE(w->Enviar());
  EXPECT_FALSE(w->lError);
  EXPECT_EQ(w->result(), 1);
  ASSERT_FALSE(desk.asked.empty());
  EXPECT_THAT(desk.asked.back().text, ::testing::StartsWith("Se ha enviado el correo con exito."));
  // Exactly one capture means both recipients went in a single message, listed in the order they
  // were added.
  const auto captures = desk.server->captures();
  ASSERT_EQ(captures.size(), 1u);
  const auto mail = noravik::testing::readMail(captures[0]);
  EXPECT_EQ(mail.find("subject")->second, "Factura A15");
  EXPECT_EQ(mail.find("to")->second, "cliente@ejemplo.com, compras@cliente.consulting");
  // The value typed in place stays visible in HTML; the tag the user wrote is filled and escaped too.
  EXPECT_THAT(mail.find("html")->second, HasSubstr("Atentamente, Ruiz &lt;Hnos&gt; Ruiz &lt;Hnos&gt;"));
  EXPECT_EQ(mail.count("attachment"), 2u);
}

// The server here refuses authentication. On the first send the missing attachment is answered
// "no", so nothing reaches the server and the attachment list is left as it was.
TEST(CorreoWindow, StaysOpenAfterAFailureAndAsksAboutAMissingFile) {
  MailDesk desk(true);
  auto w = desk.window();
  ASSERT_TRUE(w->Initialize());
  w->setRecipients({"cliente@ejemplo.com"});
  w->addAttachment(desk.dir / "no-existe.xml");
  w->addAttachment(desk.pdf);
  desk.answerYes = false;
  EXPECT_FALSE(w->Enviar());
  EXPECT_TRUE(w->lError);
  EXPECT_THAT(desk.asked.back().text, HasSubstr("no-existe.xml"));
  EXPECT_TRUE(desk.server->captures().empty());
  EXPECT_EQ(w->attachments().size(), 2u);

  desk.answerYes = true;  // send without it: the server then refuses the password
  // With "yes", the missing file is dropped from the list and the send reaches the server. The
  // server's 535 reply is shown in the error, and result() is not 1.
  EXPECT_FALSE(w->Enviar());
  EXPECT_TRUE(w->lError);
  EXPECT_EQ(w->attachments(), std::vector<std::filesystem::path>{desk.pdf});
  EXPECT_THAT(desk.asked.back().text, HasSubstr("Se produjo un error en el envío: "));
  EXPECT_THAT(desk.asked.back().text, HasSubstr("535"));
  EXPECT_NE(w->result(), 1);
}

TEST(CorreoWindow, RefusesToOpenWithoutAnOutgoingAccount) {
  MailDesk desk;
  // Blat.ini is rewritten with only a subject and no server, so Initialize refuses and says why.
  writeFile(desk.blat, "[Gral]\r\nAsunto=x\r\n");
  auto w = desk.window();
  EXPECT_FALSE(w->Initialize());
  EXPECT_THAT(desk.asked.back().text, ::testing::StartsWith("No ha definido un correo saliente."));
}

TEST(SilentMailer, SendsTheFilledTemplatesAndAnswersWhetherItWentOut) {
  // Runs once against an accepting server and once against one that refuses the login. Each pass
  // builds a fresh MailDesk, so the first pass's server and captures never reach the second.
  for (bool failAuth : {false, true}) {
    MailDesk desk(failAuth);
    zMail mail;
    mail.oEnvironment = desk.env();
    mail.cMailDefault = "CFD";
    mail.cMailTo = "CFDFC";
    mail.New();
    mail.aSendTo = {"cliente@ejemplo.com"};
    mail.aAttached = {desk.xml, desk.pdf};
    mail.aDefVars = desk.vars();
    // Here New, the field setup and GetDatas all run before Send, and End runs last. Send returns
    // whether the mail actually went out.
    ASSERT_TRUE(mail.GetDatas());
    EXPECT_EQ(mail.Send(), !failAuth);
    mail.End();
    if (failAuth) {
      EXPECT_THAT(desk.asked.back().text, HasSubstr("Se produjo un error en el envío: "));
      continue;
    }
    const auto m = noravik::testing::readMail(desk.server->captures().at(0));
    EXPECT_EQ(m.find("subject")->second, "Factura A15");
    EXPECT_THAT(m.find("html")->second, HasSubstr("Se anexa su Factura A15."));
  }
}

TEST(MailSettingsWindow, ShowsTheFallbackAndWritesEverySection) {
  noravik::testing::guiApp();
  foundation::resetAppData();
  TempDir dir;
  const auto blat = dir / "Blat.ini";
  // Accented letters are stored as Windows-1252 bytes; the window must show them as proper Unicode
  // with the escaped CRLF turned into a line break.
  writeFile(blat,
            "[Gral]\r\nServidor=smtp.gral.mx\r\n[CFD]\r\nServidor=smtp.cfd.mx\r\nClave=12.50\r\n"
            "Mensaje=L\xEDnea 1\\r\\nL\xEDnea 2\r\n");  // Windows-1252 on disk
  std::vector<foundation::MsgRequest> asked;
  auto answers = foundation::ScopedMsgAnswers::answering([&](const foundation::MsgRequest& r) {
    asked.push_back(r);
    return foundation::MsgAnswer{1, {}};
  });
  zBlatConfig w(nullptr, blat);
  w.oSecrets = crypto::SecretStore(dir / "llave" / "installation.key");
  w.Load();
  ASSERT_EQ(w.aPages.size(), 7u);
  EXPECT_EQ(w.oFolder->count(), 4);
  EXPECT_EQ(w.oFolderCfd->count(), 4);
  // Page 3 shows the [CFD] values, including the password read back from the file.
  zMailGeneral& facturas = *w.aPages[3];
  EXPECT_EQ(facturas.oServidor->currentText(), "smtp.cfd.mx");
  EXPECT_EQ(facturas.oClave->text(), "12.50");
  EXPECT_EQ(facturas.oMensaje->toPlainText(), QString::fromUtf8("Línea 1\nLínea 2"));
  // Only the first page shows the direct-send checkbox.
  EXPECT_FALSE(w.aPages[0]->oEnvioDirecto->isHidden());
  EXPECT_TRUE(w.aPages[3]->oEnvioDirecto->isHidden());
  w.aPages[0]->oEnvioDirecto->setChecked(true);
  screenshot(w, "configuracion_de_correo.png");
  // Saving writes TipoEnvio=Directo and adds a [CFDTR] section. It no longer writes the password
  // as plain text into Blat.ini, and it copies the CFDTR server into app data.
  ASSERT_TRUE(w.Grabar());
  EXPECT_THAT(asked.back().text,
              ::testing::StartsWith("La configuración de correo se grabó y ya está en uso."));
  const std::string file = readFile(blat);
  EXPECT_THAT(file, HasSubstr("TipoEnvio=Directo"));
  EXPECT_THAT(file, HasSubstr("[CFDTR]"));
  EXPECT_EQ(file.find("Clave=12.50"), std::string::npos);
  EXPECT_EQ(foundation::appdataGet<std::string>("CFDTR_Servidor", ""), "smtp.cfd.mx");
}

TEST(WhatsAppDialog, OpensTheWebChatAndThenThePdfNothingElse) {
  noravik::testing::guiApp();
  foundation::resetAppData();
  TempDir dir;
  const auto log = dir / "abiertos";
  // One script appends each argument it gets to a log file, and the other exits successfully
  // without doing anything. Both are made executable, and PATH is set to this folder alone, so
  // only these two scripts can be run.
  writeFile(dir / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.string() + "'\nexit 0\n");
  writeFile(dir / "xdg-mime", "#!/bin/sh\nexit 0\n");
  ::chmod((dir / "xdg-open").c_str(), 0755);
  ::chmod((dir / "xdg-mime").c_str(), 0755);
  noravik::testing::ScopedEnv path("PATH", dir.path().c_str());
  const auto pdf = dir / "FACTURA_A15.pdf";
  writeFile(pdf, "%PDF-1.4\n");
  zWhatsAppDialog w({pdf});
  EXPECT_EQ(w.oArchivos->item(0)->text(), "FACTURA_A15.pdf");
  w.oCelular->setText("+52 81 87654321");
  w.oMensaje->setPlainText("  Su factura A15  ");
  screenshot(w, "enviar_por_whatsapp.png");
  ASSERT_TRUE(w.Enviar());
  // The log must hold exactly two opens, the web chat link first and then the PDF. The link drops
  // the leading plus, percent-encodes the spaces in the number, and trims the message at both
  // ends.
  EXPECT_EQ(readFile(log),
            "https://web.whatsapp.com/send?phone=52%2081%2087654321&text=Su%20factura%20A15\n" +
                pdf.string() + "\n");
}

TEST(PreviewMailButton, OpensTheMailWindowWithThePagesAsPdfAndTheDocumentsFiles) {
  noravik::testing::guiApp();
  foundation::resetAppData();
  TempDir dir;
  // Dir_Sistema points at this folder's Blat.ini, and lMailButton is what makes the preview's mail
  // action visible.
  writeFile(dir / "Blat.ini", "[Gral]\r\nServidor=smtp.ejemplo.mx\r\nCorreo=ventas@empresa.mx\r\n");
  writeFile(dir / "A15.xml", "<cfdi:Comprobante/>");
  foundation::ZSETAPPDATA("Dir_Sistema", dir.path().string() + "/");
  foundation::ZSETAPPDATA("lMailButton", true);
  ui::WindowRegistry registry;
  registerMessagingWindows(registry);
  EXPECT_NE(registry.Find("zBlatConfig"), nullptr);

  ui::TPrinter printer;
  printer.title = "Factura A15";
  printer.aSendTo = {"cliente@ejemplo.com"};
  printer.aAttached = {(dir / "A15.xml").string()};
  print::Page page;
  page.ops.push_back(print::TextOp{200, 300, print::Font{}, 0, "FACTURA A15"});
  printer.pages.pages.push_back(page);
  ui::PrintPreviewWindow preview(printer);
  ASSERT_TRUE(preview.mailAction()->isVisible());

  std::vector<std::string> recipients;
  std::vector<std::filesystem::path> files;
  std::string pdfStart;
  ui::ScopedFormDriver driver([&](ui::TForm& form) {
    auto& mail = dynamic_cast<ZeCorreo&>(form);
    recipients = mail.recipients();
    files = mail.attachments();
    if (files.size() == 2) pdfStart = readFile(files[1]).substr(0, 5);
    return 2;
  });
  preview.mailAction()->trigger();
  EXPECT_EQ(recipients, std::vector<std::string>{"cliente@ejemplo.com"});
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], dir / "A15.xml");
  EXPECT_EQ(pdfStart, "%PDF-");
  // Points the lambda at the mail window instead of showing it. It copies the recipients and files
  // and reads the first five bytes of the generated PDF while that file still exists, since the
  // check below shows it is deleted once the window returns. The driver answers 2.
  EXPECT_FALSE(std::filesystem::exists(files[1])) << "the PDF made for the mail is removed afterwards";
  // Clears the static mail handler so it does not carry over into other tests.
  ui::PrintPreviewWindow::setMailHandler({});
}

}  // namespace
}  // namespace noravik::messaging
