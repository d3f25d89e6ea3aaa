/*
 * Opens a table shared for work that cannot go on without it, falling back to the registered data
 * source when none is given. Any failure becomes a core::Error for the operation `where`, and its
 * text always starts with "No se pudo abrir la tabla <cTable>" followed by what happened.
 */
#include "data/table_use.h"

#include "data/dataset_open.h"
#include "foundation/logs/debug.h"
#include "platform/core/error.h"
#include "platform/dbf/errors.h"

namespace noravik::data {

std::shared_ptr<TDBFDataSet> useTable(std::string_view cTable, std::shared_ptr<TDataSource> oDataSource,
                                      const std::string& where, std::string_view ending) {
  if (!oDataSource) oDataSource = registeredDataSource(DataSourceRole::Data);
  const std::string opening = "No se pudo abrir la tabla " + std::string(cTable);
  if (!oDataSource) throw core::Error(opening + ": no hay origen de datos" + std::string(ending), where);
  try {
    return openDataSet(cTable, true, oDataSource, true);
  } catch (const core::Error& e) {
    // The engine's description and operation go to the debug log before the error is rethrown, so
    // they are kept even when the message shown replaces them.
    foundation::LOGDEBUG("No se Pudo Abrir Archivo de Datos " + oDataSource->cConnect + std::string(cTable));
    foundation::LOGDEBUG(e.description() + " " + e.operation());
    // A failed system call is said in words; any other refusal keeps the engine's own text.
    if (const auto* file = dynamic_cast<const dbf::FileSystemError*>(&e))
      throw core::Error(opening + ": " + file->reason() + std::string(ending), where, {std::string(cTable)});
    // The engine's text goes on its own line after the opening and `ending`, as in "No se pudo
    // abrir la tabla Clientes." then a line break and the engine's text.
    throw core::Error(opening + std::string(ending) + "\r\n" + e.description(), where, {std::string(cTable)});
  }
}

}  // namespace noravik::data
