#include "data/table_use.h"

#include "data/dataset_open.h"
#include "platform/core/error.h"

namespace noravik::data {

std::shared_ptr<TDBFDataSet> useTable(std::string_view cTable, std::shared_ptr<TDataSource> oDataSource,
                                      const std::string& where, std::string_view ending) {
  auto ds = ZDBUSE(cTable, true, std::move(oDataSource));
  if (!ds) throw core::Error("No se pudo abrir la tabla " + std::string(cTable) + std::string(ending), where);
  return ds;
}

}  // namespace noravik::data
