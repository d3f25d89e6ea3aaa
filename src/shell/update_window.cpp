/*
 * Runs the system update from the main window. updaterFromSettings builds the updater from the
 * stored system folder, the server settings and the update file name, with "Noravik" when that
 * name is unset. ActualizaSistema stops while windows are open and fills the request from the
 * session. Its hooks open the wait box on the first status, move its bar on progress and close it
 * before any yes/no question. The outcome then picks the message, and an applied update restarts
 * the program.
 */
#include "shell/update_window.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProgressBar>

#include "foundation/boxes/message_box.h"
#include "foundation/boxes/wait_box.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "shell/app_version.h"
#include "shell/self_update.h"
#include "shell/user_file.h"
#include "shell/user_session.h"

namespace noravik::shell {

ActualizacionSistema updaterFromSettings() {
  const std::string name = foundation::appdataGet<std::string>("cUpdateFile", "");
  return ActualizacionSistema(
      UpdateFolders::fromSettings(
          foundation::localPath(foundation::appdataGet<std::string>("Dir_Sistema", ""))),
      UpdateServer::fromSettings(), name.empty() ? std::string("Noravik") : name, kProgramVersion);
}

void ActualizaSistema(QWidget*, bool windowsOpen, UserSession& session) {
  if (windowsOpen) {
    foundation::ZMSGSTOP("Debe Cerrar Todas las Ventanas Activas", "Actualización del Sistema");
    return;
  }
  const ZUser* user = session.current();
  UpdateRequest request;
  request.user = user ? user->cName : std::string();
  request.supervisor = user && user->UsrSupervisor();
  request.usersOnline = ZUSERLOGGED(session.files());

  QProgressBar* bar = nullptr;
  UpdateHooks hooks;
  // The wait box is closed before asking, and bar is reset so that the next status opens a new
  // one.
  hooks.confirm = [&bar](const std::string& question) {
    if (bar) {
      foundation::WAITOFF();
      bar = nullptr;
    }
    return foundation::ZMSGYESNO(question, "Actualización del Sistema");
  };
  hooks.status = [&bar](const std::string& text) {
    if (!bar) bar = foundation::WAITON("Actualizando...", text, 100);
    foundation::WAITSAY(text);
  };
  // The bar shows a percentage: 512 done of 2048 sets 25. A zero total leaves it untouched.
  hooks.progress = [&bar](uint64_t done, uint64_t total) {
    if (bar && total > 0) {
      bar->setValue(static_cast<int>(done * 100 / total));
      foundation::WAITSAY();
    }
    return true;
  };
  ActualizacionSistema updater = updaterFromSettings();
  const UpdateOutcome result = updater.run(request, hooks);
  // Closes a wait box still open when run returns.
  if (bar) foundation::WAITOFF();

  switch (result.kind) {
    case UpdateOutcome::Kind::Declined:
      if (!result.text.empty()) foundation::ZMSGINFO(result.text, result.title);
      return;
    case UpdateOutcome::Kind::UpToDate:
      // Only UpToDate and Applied clear "lNoveltaS"; Declined, Refused and Failed leave it as it
      // was.
      foundation::ZSETAPPDATA("lNoveltaS", false);
      foundation::ZMSGINFO(result.text, result.title);
      return;
    case UpdateOutcome::Kind::Refused:
    case UpdateOutcome::Kind::Failed:
      foundation::ZMSGSTOP(result.text, result.title);
      return;
    case UpdateOutcome::Kind::Applied:
      break;
  }
  foundation::ZSETAPPDATA("lNoveltaS", false);
  foundation::ZMSGINFO(result.text, result.title, 5);
  // The new drivers, formats and settings are read by a fresh start.
  QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
  QCoreApplication::exit(0);
}

}  // namespace noravik::shell
