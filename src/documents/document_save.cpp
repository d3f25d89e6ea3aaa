/*
 * Two helpers of the save path. lockFolioCounter first checks that the counter's source has a
 * transaction open, then file-locks the counter and throws under the caller's context when another
 * station holds it. logSaved writes a line to the user's action log, does nothing without a user,
 * and turns any exception from the log into a debug message so the save stands.
 */
#include "documents/document_save.h"

#include <exception>

#include "foundation/logs/action_log.h"
#include "foundation/logs/debug.h"
#include "platform/core/error.h"

namespace noravik::documents {

void lockFolioCounter(data::TDBFDataSet& counter, const char* context) {
  NORAVIK_CHECK(counter.oDataSource() && counter.oDataSource()->inTransaction(),
                "a folio is taken inside the save's transaction, under the counter's lock");
  if (!counter.FilLock())
    throw core::Error("No se pudo bloquear la tabla de folios: otra terminal la está usando.", context);
}

void logSaved(const std::string& usuario, const core::Value& line, const std::string& what) {
  if (usuario.empty()) return;
  try {
    foundation::zBitacora(usuario).Action(line);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(what + ": " + e.what());
  }
}

}  // namespace noravik::documents
