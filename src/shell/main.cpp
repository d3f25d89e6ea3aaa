// Entry of the program: settings of the installation folder, the company's tables, the log-in and the
// main window.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogs/customer_windows.h"
#include "foundation/boxes/answers.h"
#include "foundation/boxes/fonts.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "shell/kvo_principal.h"
#include "shell/startup.h"
#include "shell/startup_defaults.h"
#include "shell/user_authorize.h"
#include "shell/user_login.h"
#include "shell/user_session.h"
#include "ui/window_registry.h"

namespace fs = std::filesystem;
using namespace noravik;
using foundation::ZSETAPPDATA;

namespace {

// Reads the bundled resource whole into a string, or answers an empty string when it cannot be
// opened. It is read again at each call: once for prepare, once for each table repair and once for
// the update tasks.
std::string defaultStructure() {
  QFile file(QStringLiteral(":/noravik/Instalar.Tolv"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The exit code is 0 when the start is declined or the log-in does not succeed. It is 1 when the
// start is refused or another workstation holds a process. Otherwise it is what the event loop
// returns.
int run(int argc, char** argv) {
  ZSETAPPDATA("RDD", "DBFCDX");
  ZSETAPPDATA("cApplication", "Sistema de Control: Noravik");
  ZSETAPPDATA("cAppRegister", "Noravik");
  ZSETAPPDATA("lPDFButton", true);
  ZSETAPPDATA("lMailButton", true);

  std::vector<std::string> arguments(argv, argv + argc);
  const fs::path folder = shell::installationFolder(arguments);

  shell::StartupHooks hooks;
  hooks.confirm = [](const std::string& question, const std::string& title) {
    return foundation::ZMSGYESNO(question, title);
  };
  hooks.stop = [](const std::string& text, const std::string& title) { foundation::ZMSGSTOP(text, title); };
  hooks.stopFor = [](const std::string& text, const std::string& title, int seconds) {
    foundation::ZMSGSTOP(text, title, seconds);
  };
  // Declared before the hooks so that authorizeClear captures it by reference. Until the session
  // is made below, it is empty, and that hook answers with no approver and asks nothing.
  std::unique_ptr<shell::UserSession> session;
  hooks.authorizeClear = [&session](const std::string& text) -> std::string {
    if (!session || !foundation::ZMSGYESNO(text + "\r\n¿ Desea que un supervisor lo libere ?", "Noravik", 2))
      return {};
    std::string user;
    constexpr int kRightSystemTools = 3;
    // MSGAUTHORIZE fills `user` with whoever authorized under kRightSystemTools. That user is then
    // opened again and must be a supervisor: only a supervisor's name is returned, and every other
    // path returns an empty string.
    if (!shell::MSGAUTHORIZE(*session, user, kRightSystemTools, "Liberar el Sistema")) return {};
    shell::ZUser approver(session->files());
    if (!approver.Open(user) || !approver.UsrSupervisor()) {
      foundation::ZMSGSTOP("Sólo un supervisor puede liberar el sistema.", "Liberar el Sistema");
      return {};
    }
    return user;
  };
  // Captured by reference and set just after `start` is built, so repairTable reaches the sequence
  // that owns these hooks.
  shell::StartupSequence* self = nullptr;
  hooks.repairTable = [&self](const std::string& table, const std::string& label) {
    if (!foundation::ZMSGYESNO(label + "\r\n¿ Desea normalizar la tabla " + table +
                                   " y reconstruir sus índices ?\r\nSi no, sus ventanas no se abrirán.",
                               "Normalización de Datos"))
      return false;
    // The table is rebuilt against the bundled structure. An error text is shown, but the hook
    // still answers true.
    const std::string error = self->repairTable(table, defaultStructure());
    if (!error.empty()) foundation::ZMSGSTOP(error, "Normalización de Datos");
    return true;  // tried again; a table that still fails is offered again
  };
  shell::StartupSequence start(folder, hooks);
  self = &start;
  const auto prepared = start.prepare(defaultStructure());
  if (prepared == shell::StartupSequence::Prepared::Declined) return 0;
  if (prepared == shell::StartupSequence::Prepared::Refused) return 1;
  // The log goes to bitacora.txt in the DIR_Temp folder, read only after prepare has run. With
  // that setting empty, the path is relative.
  foundation::ZFILELOGDEBUG(fs::path(foundation::appdataGet<std::string>("DIR_Temp", "")) / "bitacora.txt");

  session = std::make_unique<shell::UserSession>(shell::UserFiles::fromSettings());
  // Each return from here on installs nullptr again before leaving, so the global session never
  // names a destroyed `session`.
  shell::UserSession::install(session.get());

  // Data maintenance or an update running on another workstation: the company is not opened.
  if (start.processRunning()) {
    shell::UserSession::install(nullptr);
    return 1;
  }

  start.runUpdateTasks(defaultStructure());
  start.openTables();
  start.readIdentity();
  shell::VALIDAEMPRESA(hooks.stop);
  shell::EmpresaConfig();

  // The log-in treats this as a first run when prepare just installed the company or when there
  // are no users yet.
  const bool firstRun = prepared == shell::StartupSequence::Prepared::Installed || session->hasNoUsers();
  // Only an answer of 1 opens the program. The callback applies the configuration of the user who
  // logged in, by name.
  if (shell::ZUSERLOGIN(*session, firstRun,
                        [](const shell::ZUser& user) { shell::UsuarioConfig(user.cName); }) != 1) {
    foundation::ZCLOSEDATABASES();
    foundation::ZDATASOURCECLOSEALL();
    shell::UserSession::install(nullptr);
    return 0;
  }

  ui::WindowRegistry registry;
  catalogs::registerCustomerCatalogWindows(registry);
  int result = 0;
  {
    shell::KvoPrincipal window(registry, *session);
    window.show();
    result = QApplication::exec();
  }
  shell::UserSession::install(nullptr);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Noravik"));
  foundation::installFontAliases();
  foundation::installMessageBoxHook();

  // Without a screen nobody can answer a box: every question is left unanswered, so the program
  // ends instead of waiting.
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
    // noScreen stays alive for the whole run, so every box shown meanwhile only prints its title
    // to standard error. With a screen, the same run goes ahead with ordinary boxes.
    auto noScreen = foundation::ScopedMsgAnswers::driving([](QDialog& box) {
      std::fprintf(stderr, "%s: sin respuesta (no hay pantalla)\n", box.windowTitle().toUtf8().constData());
    });
    return run(argc, argv);
  }
  return run(argc, argv);
}
