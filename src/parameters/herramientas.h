#pragma once

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <string>

// What the maintenance windows share.
namespace noravik::parameters {

// Writes one action to the logged-in user's action log; nothing without a user. A log that cannot be
// written never stops the work it records.
void registrarAccion(const std::string& text);
// The same through a window's own log when it was given one (`hook`).
void registrarAccion(const std::function<void(const std::string&)>& hook, const std::string& text);

// True when the logged-in user may open a tool kept to `right`; otherwise the refusal is shown. With
// `supervisorOnly` the user must also be a supervisor; without it a supervisor needs no right.
bool puedeIngresar(int right, bool supervisorOnly);

// A folder setting (DIR_Datos, Dir_Sistema...); empty when not set.
std::filesystem::path carpeta(const char* setting);

// Adds text at the end of a window's log.
void agregarTexto(QPlainTextEdit& memo, const std::string& text);

// A window's log pane: read only, its text in green (and in `family` when given).
QPlainTextEdit* panelTexto(QWidget* parent, const char* family = nullptr);

// Tells `log` each time the option is switched on or off: its caption, "==>" and " Activado" or
// " Desactivado".
void registrarCambios(QCheckBox* option, const std::function<void(const std::string&)>& log);

// "&Proceder" and "&Cerrar", at the right of a row of their own.
struct BotonesProceso {
  QHBoxLayout* fila;
  QPushButton *proceder, *cerrar;
};
BotonesProceso botonesProceso(QWidget* parent);

}  // namespace noravik::parameters
