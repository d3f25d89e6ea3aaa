// A document mailed from its register as the program assembles it, through the project's SMTP server:
// the subject and message come from the account's pages as the mail settings window saves them (a
// document kind's page with its texts empty says what the general page says), and a mail never leaves
// without a subject.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../fakes/smtp_fake_server.h"
#include "data/dataset_open.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "messaging/blat_config.h"
#include "messaging/correo_window.h"
#include "payments/pagos_register.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"
#include "ui/buttons.h"
#include "ui/edits.h"
#include "ui/lists.h"

namespace noravik::app {
namespace {

using testing::InstalledProgram;

struct SentMail {
  std::string shownSubject;  // as the window showed it
  std::multimap<std::string, std::string> received;
};

// The mail settings of a test, given the port of the project's SMTP server on 127.0.0.1.
using MailSettings = std::function<void(InstalledProgram&, shell::KvoPrincipal&, int port)>;

// "Blat.ini" as written, each "{servidor}" the project's server without encryption nor login.
MailSettings blatIni(const std::string& blat) {
  return [blat](InstalledProgram& program, shell::KvoPrincipal&, int port) {
    const std::string server = "Servidor=127.0.0.1\r\nPuerto=" + std::to_string(port) +
                               "\r\nCorreo=ventas@empresa.mx\r\nAutenticado=.F.\r\nSSL=.F.\r\n";
    std::string text = blat;
    for (size_t at; (at = text.find("{servidor}")) != std::string::npos;) text.replace(at, 10, server);
    noravik::testing::writeFile(program.dir.path() / "Noravik" / "Blat.ini", text);
  };
}

// "Enviar eCorreo" on the receipts' register, the address typed in the mail window and "&Enviar"
// pressed: what the window showed and what the server received (nothing when it was not sent).
SentMail mailFromTheRegister(InstalledProgram& program, const MailSettings& settings) {
  noravik::testing::TempDir work;
  noravik::testing::SmtpServerOptions o;
  o.tls = noravik::testing::SmtpServerOptions::Tls::None;
  o.user.clear();
  noravik::testing::SmtpFakeServer smtp(work.path(), o);

  {
    auto h = data::ZDBUSE("FacPagos", true, data::registeredDataSource(data::DataSourceRole::Data));
    h->AddNew();
    h->FieldPut("SERIE", "P");
    h->FieldPut("FOLIO", "000007");
    h->FieldPut("CLIENTE", "00001");
    h->FieldPut("FECHA",
                core::Value(foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today())));
    h->FieldPut("STATUS", "A");
    h->Update(true);
  }
  auto answers = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
    return foundation::MsgAnswer{1, {}};
  });
  shell::KvoPrincipal window(program.registry, *program.session);
  window.resize(1200, 800);
  window.show();
  settings(program, window, smtp.port());
  window.findItem(QStringLiteral("Pagos"))->trigger();
  QApplication::processEvents();
  auto* w = qobject_cast<payments::TPagosCFDi*>(window.oMdi->subWindowList().front()->widget());
  EXPECT_NE(w, nullptr);
  SentMail out;
  if (!w) return out;
  w->oDBBrowse1->setFocus();
  QTimer press;
  press.setInterval(5);
  QObject::connect(&press, &QTimer::timeout, [&] {
    auto* mail = qobject_cast<messaging::ZeCorreo*>(QApplication::activeModalWidget());
    if (!mail) return;
    press.stop();
    out.shownSubject = mail->oAsunto->text().toStdString();
    QTest::keyClicks(mail->oPara, QStringLiteral("cliente@correo.mx"));
    mail->oAnadir->click();
    if (const char* shots = std::getenv("NORAVIK_SHOTS_DIR"))  // a picture of the window as shown
      mail->grab().save(QString::fromStdString((std::filesystem::path(shots) / "correo.png").string()));
    if (mail->oEnviar->isEnabled()) mail->oEnviar->click();
    if (mail->isVisible()) mail->reject();
  });
  press.start();
  w->oOptionList1->Click(QStringLiteral("Enviar eCorreo"));
  QApplication::processEvents();
  window.oMdi->closeAllSubWindows();
  const auto captures = smtp.captures();
  if (!captures.empty()) out.received = noravik::testing::readMail(captures.front());
  return out;
}

std::string first(const std::multimap<std::string, std::string>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

TEST(DocumentMail, TheKindsEmptyTextsTakeTheGeneralAccountsAndNoMailLeavesWithoutASubject) {
  InstalledProgram program;
  ASSERT_EQ(program.prepared, shell::StartupSequence::Prepared::Installed);
  program.logIn("CAJA", 3, {144});
  ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;

  // The settings window writes every page: the receipts' page with its own account and empty texts.
  {
    SCOPED_TRACE("texts on the general page only");
    const SentMail m = mailFromTheRegister(
        program, blatIni("[Gral]\r\n{servidor}Asunto=Comprobante <CFDi.SerieFolio>\r\nMensaje=Estimado "
                         "cliente:\\r\\nSe anexa "
                         "su comprobante.\r\n[CFDPG]\r\n{servidor}Asunto=\r\nMensaje=\r\n"));
    EXPECT_EQ(m.shownSubject, "Comprobante P000007");
    ASSERT_FALSE(m.received.empty()) << "not sent";
    EXPECT_EQ(first(m.received, "subject"), "Comprobante P000007");
    EXPECT_NE(first(m.received, "text").find("Se anexa su comprobante."), std::string::npos)
        << first(m.received, "text");
  }
  {
    SCOPED_TRACE("no texts anywhere");
    const SentMail m = mailFromTheRegister(
        program, blatIni("[Gral]\r\n{servidor}Asunto=\r\nMensaje=\r\n[CFDPG]\r\n{servidor}"));
    ASSERT_FALSE(m.received.empty()) << "not sent";
    const std::string subject = first(m.received, "subject");
    EXPECT_NE(subject.find("P000007"), std::string::npos) << subject;
    EXPECT_FALSE(first(m.received, "text").empty());
  }
}

// The register's mail goes through the receipts' own account: its server and its texts, over the
// general page's.
TEST(DocumentMail, TheRegisterMailsThroughItsKindsOwnAccount) {
  InstalledProgram program;
  ASSERT_EQ(program.prepared, shell::StartupSequence::Prepared::Installed);
  program.logIn("CAJA", 3, {144});
  ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;

  const std::string recibos =
      "[CFDPG]\r\n{servidor}Asunto=Recibo <CFDi.SerieFolio>\r\nMensaje=Se anexa su recibo de pago.\r\n";
  const struct {
    const char* name;
    std::string blat;
  } cases[] = {
      {"texts on both pages",
       "[Gral]\r\n{servidor}Asunto=Documento <CFDi.SerieFolio>\r\nMensaje=Otro.\r\n" + recibos},
      {"no general page", recibos},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SentMail m = mailFromTheRegister(program, blatIni(c.blat));
    ASSERT_FALSE(m.received.empty()) << "not sent";
    EXPECT_EQ(m.shownSubject, "Recibo P000007");
    EXPECT_EQ(first(m.received, "subject"), "Recibo P000007");
    EXPECT_NE(first(m.received, "text").find("Se anexa su recibo de pago."), std::string::npos)
        << first(m.received, "text");
  }
}

// A new company's clerk sets the server on the "General" page of "Servidor de Correo Saliente" alone:
// every document kind's page comes without a server of its own, says it sends through the general
// one, and the register's mail goes out through it.
TEST(DocumentMail, TheServerSetOnTheGeneralPageIsTheOneEveryKindUses) {
  InstalledProgram program;
  ASSERT_EQ(program.prepared, shell::StartupSequence::Prepared::Installed);
  program.logIn("SUPERVISOR", 5, {});
  ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
  std::vector<std::string> usedBy;  // what each kind's page says of its server
  const MailSettings throughTheWindow = [&usedBy](InstalledProgram&, shell::KvoPrincipal& window, int port) {
    QTimer fill;
    fill.setInterval(5);
    QObject::connect(&fill, &QTimer::timeout, [&] {
      auto* w = qobject_cast<messaging::zBlatConfig*>(QApplication::activeModalWidget());
      if (!w) return;
      fill.stop();
      messaging::zMailGeneral* general = w->aPages.front();
      general->oServidor->setCurrentText(QStringLiteral("127.0.0.1"));
      general->oPuerto->setText(QString::number(port));
      general->oSSL->setChecked(false);
      general->oCorreo->setText(QStringLiteral("ventas@empresa.mx"));
      general->oAutenticado->setChecked(false);
      general->oEnvioDirecto->setChecked(true);
      for (const auto& page : w->aPages)
        if (page != general) usedBy.push_back(page->oServidorEnUso->text().toStdString());
      w->oGrabar->click();
    });
    fill.start();
    window.findItem(QStringLiteral("Servidor de Correo Saliente"))->trigger();
    QApplication::processEvents();
  };
  const SentMail m = mailFromTheRegister(program, throughTheWindow);
  ASSERT_EQ(usedBy.size(), messaging::mailPages().size() - 1);
  for (const std::string& said : usedBy)
    EXPECT_NE(said.find("página General (127.0.0.1)"), std::string::npos) << said;
  ASSERT_FALSE(m.received.empty()) << "not sent through the general page's server";
  EXPECT_NE(first(m.received, "subject").find("P000007"), std::string::npos) << first(m.received, "subject");
}

}  // namespace
}  // namespace noravik::app
