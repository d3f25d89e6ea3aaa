/*
 * Opens tables as data sets by name and answers fixed format names, filter-text helpers and field
 * renaming. openInOrder and ZDBUSE both go through ZNETUSE, which falls back to the registered
 * data source when none is given. ZNETUSE turns any error from openDataSet into debug log lines
 * and a null result; openDataSet itself lets the Create error through.
 */
#include "data/dataset_open.h"

#include "foundation/logs/debug.h"
#include "platform/dbf/table.h"
#include "platform/index/table_index.h"

namespace noravik::data {

std::shared_ptr<TDBFDataSet> openDataSet(std::string_view cTable, bool lShared,
                                         const std::shared_ptr<TDataSource>& oDataSource, bool lOpen) {
  auto ds = TDBFDataSet::make(oDataSource, cTable);
  ds->cProcess = "GENERAL";
  ds->lShared = lShared;
  // The data set does not display its own errors; the callers here write them to the debug log
  // instead.
  ds->lDisplayErrors = false;
  // Throws when the table cannot be opened; ZNETUSE catches it.
  ds->Create(lOpen);
  return ds;
}

std::shared_ptr<TDBFDataSet> ZNETUSE(std::string_view cTable, bool lShared,
                                     std::shared_ptr<TDataSource> oDataSource, bool lOpen) {
  if (!oDataSource) oDataSource = registeredDataSource(DataSourceRole::Data);
  if (!oDataSource) {
    foundation::LOGDEBUG("No se Pudo Abrir Archivo de Datos " + std::string(cTable) +
                         ": no hay origen de datos");
    return nullptr;
  }
  try {
    return openDataSet(cTable, lShared, oDataSource, lOpen);
  } catch (const core::Error& e) {
    foundation::LOGDEBUG("No se Pudo Abrir Archivo de Datos " + oDataSource->cConnect + std::string(cTable));
    foundation::LOGDEBUG(e.description() + " " + e.operation());
  } catch (const std::exception& e) {
    foundation::LOGDEBUG("No se Pudo Abrir Archivo de Datos " + oDataSource->cConnect + std::string(cTable));
    foundation::LOGDEBUG(e.what());
  }
  return nullptr;
}

std::shared_ptr<TDBFDataSet> openInOrder(std::string_view cTable, const char* tag,
                                         std::shared_ptr<TDataSource> oDataSource) {
  auto ds = ZDBUSE(cTable, true, std::move(oDataSource));
  // A missing tag shows OrdSetFocus's default warning and leaves the data set in natural order.
  if (ds) ds->OrdSetFocus(tag);
  return ds;
}

std::shared_ptr<TDBFDataSet> ZDBUSE(std::string_view cTable, std::optional<bool> lShared,
                                    std::shared_ptr<TDataSource> oDataSource, bool lOpen) {
  return ZNETUSE(cTable, lShared.value_or(true), std::move(oDataSource), lOpen);
}

std::string ZRDD() {
  return "DBFCDX";
}

std::string ZDBFILEEXT() {
  return ".dbf";
}

std::string ZIDXEXT() {
  return index::kIndexExtension;
}

std::string APLIFILTRO(std::string_view a, std::string_view b) {
  // An empty side gives the other unchanged, so "A" with "" gives "A", and two non-empty ones give
  // "A .and. B".
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  return std::string(a) + " .and. " + std::string(b);
}

expr::NodePtr GETFILTEREXPRESSION(std::string_view cText, std::string_view cField, char cSep, expr::Op cJoin,
                                  std::string_view cTemplate) {
  return expr::listFilter(cText, expr::ConditionTemplate(cTemplate, cField), cSep, cJoin);
}

bool ZRENFIELD(const std::filesystem::path& cFile,
               const std::vector<std::pair<std::string, std::string>>& aPairs) {
  try {
    // Any std::exception from the rename becomes a logged false, so callers only see success or
    // failure.
    dbf::renameFields(cFile, aPairs);
    return true;
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("ZRENFIELD ") + cFile.string() + ": " + e.what());
    return false;
  }
}

}  // namespace noravik::data
