#pragma once

#include <filesystem>
#include <string>

#include "platform/dbf/table.h"

namespace noravik::dbf {

// Two tables as a save writes them: docs.dbf (FOLIO, NOTAS memo) and lines.dbf (FOLIO, IMPORTE),
// three rows each.
inline void makeTwoTables(const std::filesystem::path& dir) {
  auto d = Table::create(dir / "docs.dbf", {{"FOLIO", 'N', 6, 0}, {"NOTAS", 'M', 0, 0}});
  auto l = Table::create(dir / "lines.dbf", {{"FOLIO", 'N', 6, 0}, {"IMPORTE", 'N', 12, 2}});
  for (int i = 1; i <= 3; ++i) {
    d->append();
    d->setValue("FOLIO", core::Value(i));
    d->setValue("NOTAS", core::Value("nota " + std::to_string(i)));
    l->append();
    l->setValue("FOLIO", core::Value(i));
  }
}

}  // namespace noravik::dbf
