#include "documents/document_save.h"

#include <exception>

#include "foundation/logs/action_log.h"
#include "foundation/logs/debug.h"

namespace noravik::documents {

void logSaved(const std::string& usuario, const core::Value& line, const std::string& what) {
  if (usuario.empty()) return;
  try {
    foundation::zBitacora(usuario).Action(line);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(what + ": " + e.what());
  }
}

}  // namespace noravik::documents
