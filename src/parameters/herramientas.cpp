/*
 * Small helpers shared by the maintenance windows: writing to the user's action log, checking an
 * entry right and showing the refusal, reading folder settings, building and appending to green
 * log panes, logging checkbox switches, and making the "Proceder"/"Cerrar" button row.
 */
#include "parameters/herramientas.h"

#include "foundation/boxes/message_box.h"
#include "foundation/logs/action_log.h"
#include "foundation/settings/appdata.h"
#include "platform/core/error.h"
#include "ui/button_row.h"
#include "ui/user_rights.h"

namespace noravik::parameters {

void registrarAccion(const std::string& text) {
  const auto rights = ui::currentUserRights();
  if (!rights) return;
  try {
    // The log lives under the DIR_Usuarios setting; any core::Error from it is swallowed.
    foundation::zBitacora(rights->userName(), foundation::appdataGet<std::string>("DIR_Usuarios", ""))
        .Action(core::Value(text));
  } catch (const core::Error&) {
  }
}

void registrarAccion(const std::function<void(const std::string&)>& hook, const std::string& text) {
  // A given hook replaces the user's log; the text is not written to both.
  if (hook) return hook(text);
  registrarAccion(text);
}

bool puedeIngresar(int right, bool supervisorOnly) {
  // For example, a supervisor without the right passes when supervisorOnly is false, but is
  // refused when it is true.
  const bool granted = supervisorOnly ? ui::currentUserIsSupervisor() && ui::rightGranted(right)
                                      : ui::currentUserIsSupervisor() || ui::rightGranted(right);
  if (granted) return true;
  foundation::ZMSGSTOP(ui::missingRightMessage(right, supervisorOnly,
                                               "No Cuenta con Autorización para Ingresar a esta Opción"));
  return false;
}

std::filesystem::path carpeta(const char* setting) {
  return std::filesystem::path(foundation::appdataGet<std::string>(setting, ""));
}

void agregarTexto(QPlainTextEdit& memo, const std::string& text) {
  // Moving to the end first makes the text append even after the user has clicked elsewhere in the
  // pane.
  memo.moveCursor(QTextCursor::End);
  memo.insertPlainText(QString::fromStdString(text));
}

QPlainTextEdit* panelTexto(QWidget* parent, const char* family) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setReadOnly(true);
  QString style = QStringLiteral("color: green;");
  if (family) style += QStringLiteral(" font-family: %1;").arg(QString::fromUtf8(family));
  memo->setStyleSheet(style);
  return memo;
}

void registrarCambios(QCheckBox* option, const std::function<void(const std::string&)>& log) {
  // The checkbox is the connection's context, so the logging ends when the checkbox is destroyed.
  QObject::connect(option, &QCheckBox::toggled, option, [option, log](bool on) {
    log(option->text().toStdString() + "==>" + (on ? " Activado" : " Desactivado"));
  });
}

BotonesProceso botonesProceso(QWidget* parent) {
  auto* proceder = new QPushButton(QStringLiteral("&Proceder"), parent);
  auto* cerrar = new QPushButton(QStringLiteral("&Cerrar"), parent);
  return {ui::buttonsAtRight({proceder, cerrar}), proceder, cerrar};
}

}  // namespace noravik::parameters
