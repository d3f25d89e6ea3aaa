#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace noravik::sheet {
class Sheet;
}

namespace noravik::foundation {

// A column of a workbook that a data set appends from: row 1 names the field; a trailing "*"
// marks the key column and, after it, a trailing "<" a column that overwrites existing records.
struct XlsAppendColumn {
  std::string field;  // the header without its marks, trimmed
  int column = 0;     // 1-based column of the sheet
  bool key = false;
  bool overwrite = false;
};

// The rows a data set appends from a workbook (its active sheet), read before any record is touched.
struct XlsAppendRows {
  std::vector<XlsAppendColumn> columns;  // left to right, up to the first empty header
  int keyIndex = -1;                     // index into `columns`; the last column marked "*"
  // One entry per sheet row from row 2 on: the values of `columns`, in their order. The key value
  // of a numeric key cell is already its text. Every character of the cells is kept as it is.
  std::vector<std::vector<core::Value>> rows;
};

// Reads the header and rows of a workbook for the data set's spreadsheet append. Throws core::Error
// with "No se encontraron datos suficientes para procesar.\r\nCompruebe la información." when no
// column is marked as the key, and sheet::SheetError when the file cannot be read. `progress`
// gets (cells read, rows × columns).
// `fieldOf` names the field of a header that is no field itself (an ordinary heading such as "Código
// Postal"): empty text leaves the header as it is. Without a column marked "*", the column whose
// field is `keyField` (any letter case) is the key.
XlsAppendRows xlsRowsForAppend(const std::filesystem::path& file,
                               const std::function<void(int, int)>& progress = {},
                               const std::function<std::string(const std::string&)>& fieldOf = {},
                               const std::string& keyField = {});

// The field name of a header cell and its marks, as the append and the import window read them:
// one trailing "*" is removed first, then one trailing "<" ("X<*" gives "X"; "X*<" gives "X*").
XlsAppendColumn xlsHeader(const std::string& header, int column);

// Every non-empty cell of row 1 of a sheet, left to right, as a column to choose: its name is the
// header without its marks (see xlsHeader), empty headers are skipped. Header cells that are numbers
// or dates name their column by their shown text.
std::vector<XlsAppendColumn> xlsHeaderColumns(const sheet::Sheet& sheet);

// Conversions of a cell for the field types. Each answers nothing when the cell cannot be stored,
// and the caller skips that cell.
// Key text: a number as its integer text (15 -> "15", 1234.0 -> "1234"); a text trimmed.
std::optional<std::string> xlsKeyText(const core::Value& cell);
// Text of a character field: a whole number without decimals ("1234"), any other number with
// its exact digits ("12.5"), a text exactly as it is (apostrophes and line breaks included).
std::optional<std::string> xlsCellText(const core::Value& cell);
// Number field: a number, or the exact number written in a text cell.
std::optional<core::Decimal> xlsCellNumber(const core::Value& cell);
// Date field: a date cell, the date of a date-and-time cell, or a text "dd/mm/yyyy".
std::optional<core::Date> xlsCellDate(const core::Value& cell);

}  // namespace noravik::foundation
