#pragma once

#include <QPlainTextEdit>
#include <filesystem>
#include <string>

// What the maintenance windows share.
namespace noravik::parameters {

// Writes one action to the logged-in user's action log; nothing without a user. A log that cannot be
// written never stops the work it records.
void registrarAccion(const std::string& text);

// A folder setting (DIR_Datos, Dir_Sistema...); empty when not set.
std::filesystem::path carpeta(const char* setting);

// Adds text at the end of a window's log.
void agregarTexto(QPlainTextEdit& memo, const std::string& text);

}  // namespace noravik::parameters
