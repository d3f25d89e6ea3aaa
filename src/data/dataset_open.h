#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"

namespace noravik::data {

// Opens a table of a data source (the company's data source when none is given) as a data set.
// Never throws: a table that cannot be opened answers nullptr, and the reason goes to the debug
// output as "No se Pudo Abrir Archivo de Datos " with the folder and the table.
std::shared_ptr<TDBFDataSet> ZDBUSE(std::string_view cTable, std::optional<bool> lShared = std::nullopt,
                                    std::shared_ptr<TDataSource> oDataSource = nullptr, bool lOpen = true);
// ZDBUSE shared on `oDataSource`, standing in the order of `tag`; nullptr when it cannot be opened.
std::shared_ptr<TDBFDataSet> openInOrder(std::string_view cTable, const char* tag,
                                         std::shared_ptr<TDataSource> oDataSource);
std::shared_ptr<TDBFDataSet> ZNETUSE(std::string_view cTable, bool lShared = true,
                                     std::shared_ptr<TDataSource> oDataSource = nullptr, bool lOpen = false);
// What ZNETUSE does, throwing what stopped the table from opening instead of answering nullptr.
std::shared_ptr<TDBFDataSet> openDataSet(std::string_view cTable, bool lShared,
                                         const std::shared_ptr<TDataSource>& oDataSource, bool lOpen);

// The table driver name; this system always runs its own DBF engine.
std::string ZRDD();
// Extensions of data and index files.
std::string ZDBFILEEXT();
std::string ZIDXEXT();

// Joins two filter expressions with " .and. "; an empty side gives the other.
std::string APLIFILTRO(std::string_view a, std::string_view b);

// The typed-list rule of filters: ";" all of, "," any of, "a:b" a range on the first characters;
// each item fills `cTemplate` as a literal value. Null for a text without items.
expr::NodePtr GETFILTEREXPRESSION(std::string_view cText, std::string_view cField, char cSep = ';',
                                  expr::Op cJoin = expr::Op::And,
                                  std::string_view cTemplate = expr::ConditionTemplate::kContains);

// Renames fields in a table file's header in place ({old name, new name}); an old name the table
// lacks is skipped. Every descriptor is looked at, however long the header. Answers false, with the
// reason in the debug output and the file untouched, when the file cannot be opened, is in use or a
// new name is taken or not valid.
bool ZRENFIELD(const std::filesystem::path& cFile,
               const std::vector<std::pair<std::string, std::string>>& aPairs);

}  // namespace noravik::data
