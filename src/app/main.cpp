// Entry of the program: settings of the installation folder, the company's tables, the log-in and the
// main window.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/guarded_application.h"
#include "app/program.h"
#include "app/startup_checks.h"
#include "catalogs/caps_lock.h"
#include "cfdi_services/pac_config_dialog.h"
#include "foundation/boxes/answers.h"
#include "foundation/boxes/fonts.h"
#include "foundation/boxes/message_box.h"
#include "foundation/boxes/translations.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "shell/companies.h"
#include "shell/company_key_dialogs.h"
#include "shell/kvo_principal.h"
#include "shell/self_update.h"
#include "shell/splash.h"
#include "shell/startup.h"
#include "shell/startup_defaults.h"
#include "shell/update_window.h"
#include "shell/user_authorize.h"
#include "shell/user_login.h"
#include "shell/user_session.h"
#include "shell/workgroup_windows.h"
#include "ui/window_registry.h"

namespace fs = std::filesystem;
using namespace noravik;
using foundation::ZSETAPPDATA;

namespace {

std::string defaultStructure() {
  QFile file(QStringLiteral(":/noravik/Instalar.Tolv"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// How long the splash stays at least; no screen, no wait.
std::chrono::milliseconds splashTime() {
  const QString platform = QGuiApplication::platformName();
  const bool screen = platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
  return screen ? std::chrono::milliseconds(3000) : std::chrono::milliseconds(0);
}

// The start's boxes: a supervisor's approval to clear what a dead workstation left, and the splash's
// steps and progress.
shell::StartupHooks startupWindows(std::unique_ptr<shell::UserSession>& session,
                                   std::unique_ptr<shell::zAcercade>& splash) {
  shell::StartupHooks windows;
  windows.authorizeClear = [&session](const std::string& text) -> std::string {
    if (!session || !foundation::ZMSGYESNO(text + "\r\n¿ Desea que un supervisor lo libere ?", "Noravik", 2))
      return {};
    std::string user;
    constexpr int kRightSystemTools = 3;
    if (!shell::MSGAUTHORIZE(*session, user, kRightSystemTools, "Liberar el Sistema")) return {};
    shell::ZUser approver(session->files());
    if (!approver.Open(user) || !approver.UsrSupervisor()) {
      foundation::ZMSGSTOP("Sólo un supervisor puede liberar el sistema.", "Liberar el Sistema");
      return {};
    }
    return user;
  };
  windows.status = [&splash](const std::string& line) {
    if (splash) splash->Say(line);
  };
  windows.progress = [&splash](int value, int maximum) {
    if (splash) splash->Progress(value, maximum);
  };
  return windows;
}

// The running company and the switch to another one of the installation.
shell::CompanyContext companyContext(const fs::path& folder, app::ProgramStart& start,
                                     shell::UserSession& session, shell::KvoPrincipal*& mainWindow) {
  shell::CompanyContext companyContext;
  companyContext.installation = folder;
  companyContext.structure = start.structure();
  companyContext.session = &session;
  companyContext.hooks = start.hooks();
  companyContext.checks = app::companyChecks();
  companyContext.releaseWindows = [&mainWindow] {
    if (!mainWindow) return true;
    mainWindow->oMdi->closeAllSubWindows();
    return mainWindow->oMdi->subWindowList().isEmpty();
  };
  companyContext.logIn = [](shell::UserSession& s) {
    shell::ofrecerLlaveDeEmpresa(s.files());
    return shell::ZUSERLOGIN(s, s.needsFirstSupervisor(),
                             [](const shell::ZUser& user) { shell::UsuarioConfig(user.cName); }) == 1;
  };
  companyContext.switched = [&mainWindow] {
    if (mainWindow) mainWindow->ShowCompany();
  };
  return companyContext;
}

// The main window with its workgroup tools and stamp panel, until the program ends.
int runMainWindow(ui::WindowRegistry& registry, shell::UserSession& session,
                  std::unique_ptr<shell::zAcercade>& splash, shell::KvoPrincipal*& mainWindow) {
  shell::KvoPrincipal window(registry, session);
  mainWindow = &window;
  // The workgroup tools run only when the settings switch them on.
  std::unique_ptr<shell::WorkgroupTools> workgroup;
  if (shell::WorkgroupTools::anySwitchOn()) {
    const shell::ZUser* user = session.current();
    workgroup = std::make_unique<shell::WorkgroupTools>(
        window, shell::WorkgroupStation::fromSettings(user ? user->cName : std::string(),
                                                      user && user->UsrSupervisor()));
  }
  cfdi_services::instalarPanelTimbres(window);
  window.show();
  splash.reset();
  if (workgroup) workgroup->start(window.oPanUser);
  if (foundation::appdataGet<bool>("CONFIG_MultiEmpresas", false))
    QTimer::singleShot(0, &window, [&window] { window.EmpresaSelecciona(); });
  const int result = QApplication::exec();
  mainWindow = nullptr;
  return result;
}

int run(int argc, char** argv) {
  app::installProgramHooks();
  ZSETAPPDATA("RDD", "DBFCDX");
  ZSETAPPDATA("cApplication", "Sistema de Control: Noravik");
  ZSETAPPDATA("cAppRegister", "Noravik");
  ZSETAPPDATA("lPDFButton", true);
  ZSETAPPDATA("lMailButton", true);

  std::vector<std::string> arguments(argv, argv + argc);
  const fs::path folder = shell::installationFolder(arguments);

  std::unique_ptr<shell::UserSession> session;
  std::unique_ptr<shell::zAcercade> splash;
  app::ProgramStart start(folder, defaultStructure(), startupWindows(session, splash));
  const auto prepared = start.prepare();
  if (prepared == shell::StartupSequence::Prepared::Declined) return 0;
  if (prepared == shell::StartupSequence::Prepared::Refused) return 1;
  foundation::ZFILELOGDEBUG(fs::path(foundation::appdataGet<std::string>("DIR_Temp", "")) / "bitacora.txt");
  catalogs::installCapsLockProbe();

  // The splash shows the steps from here on; its timer runs while they do.
  splash = std::make_unique<shell::zAcercade>(nullptr, splashTime());
  splash->show();

  session = std::make_unique<shell::UserSession>(shell::UserFiles::fromSettings());
  session->approveConversion = shell::conversionApproval(*session);
  shell::UserSession::install(session.get());
  if (!start.openCompany()) {
    shell::UserSession::install(nullptr);
    return 1;
  }
  splash->ShowModal();

  // The maker's server is asked for a newer version while the user logs in.
  std::optional<shell::ActualizacionSistema> updater;
  std::future<bool> novelty;
  if (foundation::appdataGet<bool>("CONFIG_VerificaActualizar", true)) {
    updater.emplace(shell::updaterFromSettings());
    novelty = std::async(std::launch::async, [&updater] { return updater->check(); });
  }

  // A workstation joining a company made under another workstation's key is told so, and may import it.
  shell::ofrecerLlaveDeEmpresa(session->files());
  if (start.logIn(*session, [](const shell::ZUser& user) { shell::UsuarioConfig(user.cName); }) != 1) {
    foundation::ZCLOSEDATABASES();
    foundation::ZDATASOURCECLOSEALL();
    shell::UserSession::install(nullptr);
    return 0;
  }

  if (novelty.valid()) {
    foundation::ZSETAPPDATA("lNoveltaS", novelty.get());
    if (!updater->lastError().empty())
      foundation::LOGDEBUG("Verificar actualizaciones: " + updater->lastError());
  }

  shell::KvoPrincipal* mainWindow = nullptr;
  shell::Companies companies(companyContext(folder, start, *session, mainWindow));
  companies.setCurrent(folder);

  ui::WindowRegistry registry;
  app::registerProgramWindows(registry, {companies, *session, &start.sequence(), start.structure()});
  const int result = runMainWindow(registry, *session, splash, mainWindow);
  shell::UserSession::install(nullptr);
  return result;
}

// The program's scale ([DESKTOP] Escala, Escalar) is given to Qt before the application is made: it
// cannot change later. The automatic one needs the screen's size, asked of a first, passing
// application. A scale set in the environment is left as it is.
void applyScale(int argc, char** argv) {
  if (std::getenv("QT_SCALE_FACTOR")) return;
  std::optional<double> scale =
      shell::configuredScale(shell::installationFolder(std::vector<std::string>(argv, argv + argc)));
  if (!scale) {
    // Qt takes its own arguments (-platform, -display) out of what it is given: the probe gets a copy.
    std::vector<char*> copy(argv, argv + argc + 1);
    int count = argc;
    QGuiApplication probe(count, copy.data());
    const QString platform = QGuiApplication::platformName();
    const QScreen* screen = QGuiApplication::primaryScreen();
    scale = platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") || !screen
                ? 1.0
                : shell::screenScale(screen->size().width(), screen->size().height());
  }
  if (std::abs(*scale - 1.0) > 0.01)
    ::setenv("QT_SCALE_FACTOR", QByteArray::number(*scale, 'f', 2).constData(), 1);
}

// The start and the end of the program under one guard: what escapes them is reported, never an
// unexplained end.
int guardedRun(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (...) {
    app::reportUncaught(std::current_exception(), "Noravik");
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  applyScale(argc, argv);
  app::GuardedApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Noravik"));
  foundation::installFontAliases();
  foundation::installSpanishTranslations();
  foundation::installMessageBoxHook();

  // Without a screen nobody can answer a box: every question is left unanswered, so the program
  // ends instead of waiting.
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
    auto noScreen = foundation::ScopedMsgAnswers::driving([](QDialog& box) {
      std::fprintf(stderr, "%s: sin respuesta (no hay pantalla)\n", box.windowTitle().toUtf8().constData());
    });
    return guardedRun(argc, argv);
  }
  return guardedRun(argc, argv);
}
