#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/dataset_dbf.h"
#include "platform/core/value.h"

namespace noravik::sheet {
class Sheet;
}

namespace noravik::data {

// A table the data import can fill: its caption, its file, the field that keys its rows, the tag
// that seeks that key, and the fields never offered.
struct ImportTable {
  std::string caption;  // "Clientes"
  std::string table;    // "Clientes"
  std::string keyField;
  std::string keyTag;
  bool numericKeysZeroFilled = false;  // keys of digits only are kept zero-filled to nClienteDigs
  std::vector<std::string> excluded;
  // Values a new row takes for fields no column fills (a new customer is active).
  std::vector<std::pair<std::string, std::string>> defaults;
};

// "Productos" (Articulo) and "Clientes", in the chooser's order.
const std::vector<ImportTable>& importTables();
// The entry of that caption, or nullptr.
const ImportTable* importTable(std::string_view caption);

// The fields the mapping offers: every field of the table, in structure order, that is neither
// logical nor a date and is not excluded.
std::vector<FieldInfo> importableFields(const TDBFDataSet& target, const ImportTable& table);

// A table field and the sheet column (1-based) it is read from.
struct ImportMapping {
  std::string field;
  int column = 0;
};

// A sheet row that will not be imported, and why.
struct ImportRefusal {
  int row = 0;        // sheet row (the first data row is 2)
  std::string field;  // empty when the whole row is at fault
  std::string reason;
};

// The outcome of checking a sheet: the rows ready to append and the ones refused.
struct ImportPlan {
  struct Row {
    int row = 0;
    std::vector<std::pair<std::string, core::Value>> values;  // field, value as it is stored
  };
  std::vector<Row> rows;
  std::vector<ImportRefusal> refused;
};

// The most text one import expands from the cells of its columns (a workbook may repeat one long
// shared text in every cell): past it the whole import is refused.
constexpr size_t kImportedTextLimit = size_t{64} << 20;

// Fills a table from a sheet: every row is checked first (a key that is empty, already in the table
// or repeated in the sheet, a value that is not of the field's kind or does not fit it), and only
// the rows without a fault are appended, all of them in one transaction.
//
// Values are stored by the field's type: a number field takes the cell's exact number; a character
// field the cell's text (a whole number without decimals: 1234.0 gives "1234"), with line breaks
// removed and in capitals, every other character kept; a memo the cell's text. An empty cell leaves
// the field blank. The key is trimmed; a key of digits only is zero-filled when the table keeps its
// keys so.
class TableImport {
 public:
  TableImport(std::shared_ptr<TDBFDataSet> target, ImportTable table);

  const ImportTable& table() const { return table_; }
  TDBFDataSet& target() { return *target_; }

  // Throws core::Error when the key field has no column, a field is not the table's or the mapped
  // cells hold more than kImportedTextLimit bytes of text.
  ImportPlan check(const sheet::Sheet& sheet, const std::vector<ImportMapping>& mapping) const;
  // Appends the plan's rows in one transaction: all of them or, on any failure, none (the error is
  // thrown). A key that another workstation stored after the check is refused into `refused` and
  // its row left out. Answers the rows appended.
  size_t append(const ImportPlan& plan, std::vector<ImportRefusal>* refused = nullptr);

 private:
  bool keyStored(const std::string& key) const;

  std::shared_ptr<TDBFDataSet> target_;
  ImportTable table_;
};

}  // namespace noravik::data
