#pragma once

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "shell/companies.h"
#include "shell/kvo_principal.h"
#include "shell/rights_tree.h"
#include "shell/startup.h"
#include "shell/user_file.h"
#include "shell/user_session.h"
#include "test_support.h"
#include "ui/window_registry.h"

namespace noravik::app::testing {

inline std::string structureText() {
  return noravik::testing::readFile(noravik::testing::sourceDir() / "resources" / "Instalar.Tolv");
}

// A new company installed into an empty installation folder the way the program's first run does it,
// its tables open, and the program's windows registered over it by the program's own root.
class InstalledProgram {
 public:
  InstalledProgram() {
    noravik::testing::guiApp();
    foundation::resetAppData();
    installProgramHooks();
    shell::StartupHooks hooks;
    hooks.confirm = [](const std::string&, const std::string&) { return true; };
    hooks.stop = [this](const std::string& text, const std::string&) { stops.push_back(text); };
    hooks.repairTable = [](const std::string&, const std::string&) { return false; };
    startup = std::make_unique<shell::StartupSequence>(dir.path() / "Noravik", hooks);
    prepared = startup->prepare(structureText());
    startup->openTables();
    startup->readIdentity();
    session = std::make_unique<shell::UserSession>(shell::UserFiles::fromSettings());
    shell::UserSession::install(session.get());
    shell::CompanyContext context;
    context.installation = dir.path() / "Noravik";
    context.structure = structureText();
    context.session = session.get();
    context.hooks = hooks;
    companies = std::make_unique<shell::Companies>(std::move(context));
    companies->setCurrent(dir.path() / "Noravik");
    registerProgramWindows(registry, {*companies, *session, startup.get(), structureText()});
  }
  ~InstalledProgram() {
    session->logOut();
    shell::UserSession::install(nullptr);
    companies.reset();
    startup->closeTables();
    foundation::ZCLOSEDATABASES();
    foundation::ZDATASOURCECLOSEALL();
    foundation::resetAppData();
  }

  // Saves a user of that level with those rights and logs him in.
  void logIn(const std::string& name, int level, const std::vector<int>& rights) {
    session->logOut();
    shell::ZUser user(session->files());
    user.Reset(name);
    user.nLevel = level;
    for (int r : rights) user.ItemSet(r, true);
    user.SetPassword("Secreta.2024");
    user.Save();
    foundation::ZSETAPPDATA("lConected", true);
    lastLogIn = session->logIn(name, "Secreta.2024");
  }

  noravik::testing::TempDir dir;
  // The account's own folders (installation key, caches) stay inside the test's folder.
  noravik::testing::ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "config").c_str()};
  noravik::testing::ScopedEnv cache{"XDG_CACHE_HOME", (dir.path() / "cache").c_str()};
  std::vector<std::string> stops;
  std::unique_ptr<shell::StartupSequence> startup;
  shell::StartupSequence::Prepared prepared{};
  std::unique_ptr<shell::UserSession> session;
  std::unique_ptr<shell::Companies> companies;
  ui::WindowRegistry registry;
  shell::UserCheck lastLogIn;
};

// Closes every modal window as soon as it runs, noting the class of each; message boxes are answered
// by the caller's scope.
class ModalCatcher {
 public:
  ModalCatcher() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      const QString name = QString::fromLatin1(modal->metaObject()->className());
      if (seen_.isEmpty() || seen_.last() != modal) {
        seen_.push_back(modal);
        classes.push_back(name.toStdString());
      }
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
      else
        modal->close();
    });
    timer_.start();
  }
  std::vector<std::string> classes;

 private:
  QTimer timer_;
  QList<QPointer<QWidget>> seen_;
};

// The register that the main window's menu item `item` opens, the main window shown first as a clerk
// sees it; nullptr (and a failure) when none opens.
template <class Register>
Register* registerFromMenu(shell::KvoPrincipal& window, const QString& item) {
  if (!window.isVisible()) {
    window.resize(1366, 768);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) ADD_FAILURE() << "the main window is not shown";
  }
  if (QAction* a = window.findItem(item)) a->trigger();
  QApplication::processEvents();
  for (QMdiSubWindow* sub : window.oMdi->subWindowList())
    if (auto* r = qobject_cast<Register*>(sub->widget())) return r;
  ADD_FAILURE() << item.toStdString() << " opens no register";
  return nullptr;
}

}  // namespace noravik::app::testing
