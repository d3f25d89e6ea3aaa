#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "platform/core/check.h"
#include "platform/core/error.h"

// Rows by key and the end of a failed transaction, as the business folders' saves use them.
namespace noravik::data {

// The records of `ds` under `key` in its `tag` order, found before any is changed (deleting takes a
// row out of the walk). The data set's position, order and scope are kept.
inline std::vector<uint32_t> rowsUnder(TDBFDataSet& ds, std::string_view tag, const std::string& key) {
  ScopedDataSetState keep(ds);
  ds.ClearFilter();
  ds.OrdSetFocus(tag, {}, false);
  ds.SetScope(core::Value(key), core::Value(key));
  std::vector<uint32_t> out;
  for (ds.GoTop(); !ds.Eof(); ds.Skip()) out.push_back(ds.RecNo());
  ds.ClearScope();
  return out;
}

// After a failure inside a transaction of `source`: the edits left open on `sets` are cancelled and
// the transaction is rolled back. A rollback that fails leaves the recovery to the next open.
inline void abandonTransaction(TDataSource& source, const std::vector<TDBFDataSet*>& sets) {
  for (TDBFDataSet* ds : sets)
    if (ds && ds->editMode() != EditMode::None) ds->Cancel();
  try {
    if (source.inTransaction()) source.RollBackTrans();
  } catch (const std::exception&) {
  }
}

// Runs one step of a save: a failure is reported under the step's `context` ("Error en Grabación de
// ..."), unless it already names a step of its own; a broken invariant goes on as it is.
template <class F>
void runStep(const char* context, F&& body) {
  try {
    body();
  } catch (const core::Error& e) {
    if (e.operation().rfind("Error ", 0) == 0) throw;
    throw core::Error(e.description(), context, e.args());
  } catch (const core::BrokenInvariant&) {
    throw;  // a fault of the program keeps its own name, file and line
  } catch (const std::exception& e) {
    throw core::Error(e.what(), context);
  }
}

}  // namespace noravik::data
