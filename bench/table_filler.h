#pragma once

// A company folder for the benchmarks: installed from the structure file with its tables' indexes
// left out (the first opening builds them), and rows appended straight to a table.

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "data/installer.h"
#include "data/structure_file.h"
#include "foundation/text/numbers.h"
#include "platform/core/decimal.h"
#include "platform/core/value.h"
#include "platform/dbf/table.h"

namespace noravik::bench {

// The six-digit key of row i ("000042").
inline std::string sixDigitKey(int i) {
  return foundation::ZFILLZERO(core::Decimal(i), 6);
}

// Installs a new company into `folder` from the structure file and removes the index files.
inline void installWithoutIndexes(const std::filesystem::path& folder,
                                  const std::filesystem::path& structure) {
  const data::StructureFile s = data::readStructureFile(structure, data::KeyWidths{6, 10, 6});
  if (!data::installData(folder, s, {}).installed) throw std::runtime_error("install");
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() != ".dbf" && e.path().extension() != ".DBF" && e.path().extension() != ".fpt")
      std::filesystem::remove(e.path());
}

// Appends rows to a table opened alone, without its index.
class TableFiller {
 public:
  explicit TableFiller(const std::filesystem::path& file)
      : t_(dbf::Table::open(file, dbf::OpenOptions(dbf::OpenMode::Exclusive))) {}
  ~TableFiller() { t_->close(); }
  TableFiller(const TableFiller&) = delete;
  TableFiller& operator=(const TableFiller&) = delete;
  void row(std::initializer_list<std::pair<const char*, core::Value>> fields) {
    t_->append();
    for (const auto& [name, value] : fields) t_->setValue(t_->fieldIndex(name), value);
    t_->flushRecord();
  }

 private:
  std::unique_ptr<dbf::Table> t_;
};

}  // namespace noravik::bench
