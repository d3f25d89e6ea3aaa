/*
 * Keeps the logged-in user's rights and the captions of the rights, both guarded by one mutex, and
 * builds the checks and refusal messages the windows use. Each check takes its own copy of the
 * installed pointer, so a log-out or user change meanwhile does not free the object while it is
 * being asked.
 */
#include "ui/user_rights.h"

#include <map>
#include <mutex>

#include "foundation/logs/debug.h"

namespace noravik::ui {

namespace {
std::mutex rightsMutex;
std::shared_ptr<const UserRights> installedRights;
std::map<int, std::string>& captions() {
  static std::map<int, std::string> names;
  return names;
}
}  // namespace

void installUserRights(std::shared_ptr<const UserRights> rights) {
  std::lock_guard lock(rightsMutex);
  installedRights = std::move(rights);
}

std::shared_ptr<const UserRights> currentUserRights() {
  std::lock_guard lock(rightsMutex);
  return installedRights;
}

bool rightGranted(int right) {
  const auto rights = currentUserRights();
  if (!rights) return false;
  try {
    return rights->itemEnabled(right);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Error al consultar el derecho ") + std::to_string(right) + ": " +
                         e.what());
    return false;
  }
}

bool currentUserIsSupervisor() {
  const auto rights = currentUserRights();
  if (!rights) return false;
  try {
    return rights->isSupervisor();
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Error al consultar el nivel del usuario: ") + e.what());
    return false;
  }
}

void nameRight(int right, const std::string& caption) {
  // Rights at or below zero and empty captions are not recorded, and emplace leaves an existing
  // entry as it is.
  if (right <= 0 || caption.empty()) return;
  std::lock_guard lock(rightsMutex);
  captions().emplace(right, caption);
}

std::string rightCaption(int right) {
  std::lock_guard lock(rightsMutex);
  const auto found = captions().find(right);
  return found == captions().end() ? std::string() : found->second;
}

std::string missingRightMessage(int right, bool needsSupervisor, std::string_view first) {
  std::string text(first);
  if (needsSupervisor && !currentUserIsSupervisor())
    text += "\r\nEsta opción es sólo para el nivel Supervisor.";
  // Example: right 12 registered as "Ventas" and not granted adds the line Falta el derecho
  // "Ventas" (12).; with no caption the quoted part is left out, giving Falta el derecho (12).
  if (right > 0 && !rightGranted(right)) {
    const std::string caption = rightCaption(right);
    text += "\r\nFalta el derecho " + (caption.empty() ? std::string() : "\"" + caption + "\" ") + "(" +
            std::to_string(right) + ").";
  }
  return text + "\r\nUn supervisor lo asigna en Herramientas del Sistema, Control de Usuarios.";
}

}  // namespace noravik::ui
