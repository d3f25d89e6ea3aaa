// A backup made with the backup window's defaults on one machine, restored on a new installation of
// another and started there as the program starts: the first backup asks for the backup passphrase,
// so the set carries the company's key and the restored company lets its users in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup_checks.h"
#include "data/backup_engine.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "parameters/respaldo_datos.h"
#include "parameters/restaura_respaldo.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"

namespace noravik::app {
namespace {

namespace fs = std::filesystem;
using testing::InstalledProgram;

constexpr const char* kFrase = "frase de respaldo de prueba";

// The backup window opened from the program's menu.
parameters::TRespaldoDatos* backupWindow(shell::KvoPrincipal& window) {
  QAction* item = window.findItem(QStringLiteral("Respaldo de Datos"));
  if (!item || !item->isEnabled()) return nullptr;
  item->trigger();
  QApplication::processEvents();
  for (QMdiSubWindow* sub : window.oMdi->subWindowList())
    if (auto* w = qobject_cast<parameters::TRespaldoDatos*>(sub->widget())) return w;
  return nullptr;
}

// Every box answered as a clerk who wants the backup to restore elsewhere: yes, and the passphrase
// where one is asked.
foundation::ScopedMsgAnswers clerk(std::vector<std::string>& asked) {
  return foundation::ScopedMsgAnswers::answering([&asked](const foundation::MsgRequest& r) {
    asked.push_back(r.title + ": " + r.text);
    foundation::MsgAnswer a{1, {}};
    if (r.kind == foundation::MsgKind::Edit) a.value = core::Value(std::string(kFrase));
    return a;
  });
}

TEST(BackupOnANewMachine, TheFirstBackupAsksThePassphraseAndTheSetRestoresAndStartsElsewhere) {
  noravik::testing::TempDir backups;
  std::vector<std::string> asked;
  fs::path set;
  {
    // The first machine: the company's first backup, from the window with its defaults.
    InstalledProgram first;
    ASSERT_EQ(first.prepared, shell::StartupSequence::Prepared::Installed);
    first.logIn("ANA", shell::kLevelSupervisor, {268});
    ASSERT_TRUE(first.lastLogIn.ok) << first.lastLogIn.message;
    auto answers = clerk(asked);
    shell::KvoPrincipal window(first.registry, *first.session);
    window.show();
    auto* w = backupWindow(window);
    ASSERT_NE(w, nullptr);
    // "Destino": the chosen folder.
    w->oGetDir->setText(QString::fromStdString(backups.path().string()));
    w->lDir = true;
    w->oBtnProceder->setEnabled(true);
    w->oBtnProceder->click();
    ASSERT_TRUE(w->lastResult().ok()) << ::testing::PrintToString(w->lastResult().errors);
    set = w->lastResult().set;
    window.oMdi->closeAllSubWindows();
  }
  bool askedForThePhrase = false;
  for (const std::string& a : asked) askedForThePhrase |= a.find("Frase de Respaldo") != std::string::npos;
  EXPECT_TRUE(askedForThePhrase) << ::testing::PrintToString(asked);
  EXPECT_TRUE(fs::exists(set / data::kBackupKey)) << "the set carries the company's key";

  // A new installation on another machine (its own installation key): the set restored from the
  // backup window into a new company folder.
  InstalledProgram second;
  second.logIn("SUPER", shell::kLevelSupervisor, {268});
  ASSERT_TRUE(second.lastLogIn.ok) << second.lastLogIn.message;
  const fs::path restored = second.dir.path() / "Restaurada";
  {
    auto answers = clerk(asked);
    shell::KvoPrincipal window(second.registry, *second.session);
    window.show();
    auto* w = backupWindow(window);
    ASSERT_NE(w, nullptr);
    bool restoredOk = false;
    QTimer fill;
    fill.setInterval(5);
    QObject::connect(&fill, &QTimer::timeout, [&] {
      auto* r = qobject_cast<parameters::TRestauraRespaldo*>(QApplication::activeModalWidget());
      if (!r) return;
      fill.stop();
      r->oSet->setText(QString::fromStdString(set.string()));
      r->oEmpresa->setText(QString::fromStdString(restored.string()));
      r->oFrase->setText(QString::fromUtf8(kFrase));
      restoredOk = r->AceptarClick();
      r->accept();
    });
    fill.start();
    w->oBtnRestaurar->click();
    EXPECT_TRUE(restoredOk) << ::testing::PrintToString(asked);
    window.oMdi->closeAllSubWindows();
  }

  // The program started on the restored company lets the first machine's user in.
  second.session->logOut();
  foundation::ZCLOSEDATABASES();
  foundation::ZDATASOURCECLOSEALL();
  foundation::resetAppData();
  auto answers = clerk(asked);
  ProgramStart start(restored, testing::structureText());
  const auto prepared = start.prepare();
  ASSERT_TRUE(prepared == shell::StartupSequence::Prepared::Ready) << static_cast<int>(prepared);
  ASSERT_TRUE(start.openCompany());
  shell::UserSession session(shell::UserFiles::fromSettings());
  const shell::UserCheck check = session.logIn("ANA", "Secreta.2024");
  EXPECT_TRUE(check.ok) << check.message;
  session.logOut();
  foundation::ZCLOSEDATABASES();
  foundation::ZDATASOURCECLOSEALL();
}

}  // namespace
}  // namespace noravik::app
