#include "ui/user_rights.h"

#include <map>
#include <mutex>
#include <vector>

#include "foundation/logs/debug.h"
#include "ui/right_guards.h"

namespace noravik::ui {

namespace {
std::mutex rightsMutex;
std::shared_ptr<const UserRights> installedRights;
std::map<int, std::vector<int>> rightGuards;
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

void setRightGuards(std::map<int, std::vector<int>> guards) {
  std::lock_guard lock(rightsMutex);
  rightGuards = std::move(guards);
}

int missingRight(int right) {
  std::shared_ptr<const UserRights> rights;
  std::vector<int> guards;
  {
    std::lock_guard lock(rightsMutex);
    rights = installedRights;
    if (const auto found = rightGuards.find(right); found != rightGuards.end()) guards = found->second;
  }
  if (!rights) return right;
  try {
    if (!rights->itemEnabled(right)) return right;
    for (int guard : guards)
      if (!rights->itemEnabled(guard)) return guard;
    return 0;
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Error al consultar el derecho ") + std::to_string(right) + ": " +
                         e.what());
    return right;
  }
}

bool rightGranted(int right) {
  return missingRight(right) == 0;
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
  if (const int missing = right > 0 ? missingRight(right) : 0; missing != 0) {
    right = missing;
    const std::string caption = rightCaption(right);
    text += "\r\nFalta el derecho " + (caption.empty() ? std::string() : "\"" + caption + "\" ") + "(" +
            std::to_string(right) + ").";
  }
  return text + "\r\nUn supervisor lo asigna en Herramientas del Sistema, Control de Usuarios.";
}

}  // namespace noravik::ui
