#pragma once

#include <string>

class QWidget;

namespace noravik::shell {

class ActualizacionSistema;
class UserSession;

// The update the main window offers ("Verificar Actualizaciones", "¡Nueva Versión!"): refused while
// windows are open, asked and followed in the wait box; after an applied update the program starts
// again so that the new files are read.
void ActualizaSistema(QWidget* parent, bool windowsOpen, UserSession& session);

// The updater of the installation, from the settings.
ActualizacionSistema updaterFromSettings();

}  // namespace noravik::shell
