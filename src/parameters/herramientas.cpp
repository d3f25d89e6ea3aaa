#include "parameters/herramientas.h"

#include "foundation/logs/action_log.h"
#include "foundation/settings/appdata.h"
#include "platform/core/error.h"
#include "ui/user_rights.h"

namespace noravik::parameters {

void registrarAccion(const std::string& text) {
  const auto rights = ui::currentUserRights();
  if (!rights) return;
  try {
    foundation::zBitacora(rights->userName(), foundation::appdataGet<std::string>("DIR_Usuarios", ""))
        .Action(core::Value(text));
  } catch (const core::Error&) {
  }
}

std::filesystem::path carpeta(const char* setting) {
  return std::filesystem::path(foundation::appdataGet<std::string>(setting, ""));
}

void agregarTexto(QPlainTextEdit& memo, const std::string& text) {
  memo.moveCursor(QTextCursor::End);
  memo.insertPlainText(QString::fromStdString(text));
}

}  // namespace noravik::parameters
