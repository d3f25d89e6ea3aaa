/*
 * Builds combo lists of active staff and cash registers. activeRows opens a named table on a data
 * source and walks it from the top. Each row whose STATUS is "A" is formatted through the entry
 * function it is given.
 */
#include "data/staff_lists.h"

#include <functional>

#include "data/dataset_open.h"
#include "data/row_fields.h"

namespace noravik::data {

namespace {

std::vector<std::string> activeRows(const char* table, std::shared_ptr<TDataSource> source,
                                    const std::function<std::string(TDBFDataSet&)>& entry) {
  // The empty entry comes first, so it is the whole list on every early return.
  std::vector<std::string> list{std::string()};
  if (!source) source = registeredDataSource(DataSourceRole::Data);
  // Editions without the table simply have nobody to list.
  if (!source || !source->File(std::string(table) + ".dbf")) return list;
  auto ds = ZDBUSE(table, true, source);
  if (!ds) return list;
  // STATUS is compared after its trailing blanks are trimmed and must be exactly "A"; a lowercase
  // "a" is skipped.
  for (ds->GoTop(); !ds->Eof(); ds->Skip())
    if (textField(*ds, "STATUS") == "A") list.push_back(entry(*ds));
  ds->Close();
  return list;
}

std::string keyAndName(TDBFDataSet& ds) {
  return textField(ds, "CLAVE") + ": " + textField(ds, "NOMBRE");
}

}  // namespace

std::vector<std::string> VENDEDORESARRAY(std::shared_ptr<TDataSource> source) {
  return activeRows("Vendedor", std::move(source), keyAndName);
}

std::vector<std::string> CAJEROSARRAY(std::shared_ptr<TDataSource> source) {
  return activeRows("Cajeros", std::move(source), keyAndName);
}

std::vector<std::string> CAJASARRAY(std::shared_ptr<TDataSource> source) {
  return activeRows("Cajas", std::move(source), [](TDBFDataSet& ds) { return textField(ds, "CAJA"); });
}

}  // namespace noravik::data
