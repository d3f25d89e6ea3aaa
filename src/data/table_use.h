#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"

namespace noravik::data {

// ZDBUSE shared on `oDataSource` for work that cannot go on without the table: one that cannot be
// opened throws the error "No se pudo abrir la tabla <cTable>" with what happened ("la carpeta de datos
// es de solo lectura", "se perdió la conexión con la carpeta de datos", or the engine's own text) and
// `ending`, of the operation `where`.
std::shared_ptr<TDBFDataSet> useTable(std::string_view cTable, std::shared_ptr<TDataSource> oDataSource,
                                      const std::string& where, std::string_view ending = ".");

}  // namespace noravik::data
