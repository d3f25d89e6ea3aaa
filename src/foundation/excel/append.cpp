/*
 * Reads the active sheet of a workbook into the columns and rows a data set appends from, and
 * converts single cells into key text, character text, numbers and dates. xlsHeader strips the
 * marks from one header. xlsRowsForAppend and xlsHeaderColumns apply it to row 1. The first stops
 * at the first blank header and needs a key column before it collects any row; the second skips
 * blank headers.
 */
#include "foundation/excel/append.h"

#include "platform/core/letter_case.h"
#include "platform/core/lines.h"
#include "platform/sheet/workbook.h"

namespace noravik::foundation {

using core::Decimal;
using core::Value;

namespace {

std::string trim(std::string_view s) {
  return std::string(core::trimmedOf(s));
}

// This message covers both failures of xlsRowsForAppend: a workbook with no sheet, and a header
// row with no key column.
const char* kNoKey = "No se encontraron datos suficientes para procesar.\r\nCompruebe la información.";

}  // namespace

XlsAppendColumn xlsHeader(const std::string& header, int column) {
  XlsAppendColumn c;
  c.column = column;
  std::string name = trim(header);
  // The key mark is tested first, so "X<*" gives both key and overwrite, while "X*<" gives
  // overwrite only and keeps "X*" as the field.
  if (!name.empty() && name.back() == '*') {
    c.key = true;
    name = trim(name.substr(0, name.size() - 1));
  }
  if (!name.empty() && name.back() == '<') {
    c.overwrite = true;
    name = trim(name.substr(0, name.size() - 1));
  }
  c.field = name;
  return c;
}

std::vector<XlsAppendColumn> xlsHeaderColumns(const sheet::Sheet& sheet) {
  std::vector<XlsAppendColumn> out;
  for (int c = 1; c <= sheet.lastCol(); ++c) {
    const Value h = sheet.value(1, c);
    // A header that is not text is named by its shown text. A nil header counts as blank and its
    // column is skipped here, whereas xlsRowsForAppend stops at it.
    const std::string text = h.isText() ? h.asText() : (h.isNil() ? std::string() : h.toDisplay());
    if (trim(text).empty()) continue;
    XlsAppendColumn col = xlsHeader(text, c);
    // A header made only of marks, such as "*", leaves an empty field and is dropped.
    if (!col.field.empty()) out.push_back(std::move(col));
  }
  return out;
}

XlsAppendRows xlsRowsForAppend(const std::filesystem::path& file,
                               const std::function<void(int, int)>& progress,
                               const std::function<std::string(const std::string&)>& fieldOf,
                               const std::string& keyField) {
  sheet::Workbook book = sheet::readWorkbook(file);
  XlsAppendRows out;
  if (book.sheets().empty()) throw core::Error(kNoKey, "AppendFromXLS", {file.string()});
  // grid[0] is sheet row 1, which holds the headers; each later entry is one data row.
  auto grid = book.sheets()[book.activeIndex()].values();
  if (!grid.empty()) {
    for (size_t c = 0; c < grid[0].size(); ++c) {
      const Value& h = grid[0][c];
      std::string text = h.isText() ? h.asText() : (h.isNil() ? std::string() : h.toDisplay());
      if (trim(text).empty()) break;  // headers are contiguous from column A
      XlsAppendColumn col = xlsHeader(text, static_cast<int>(c) + 1);
      // fieldOf renames a header only when it answers non-empty text; the key and overwrite marks
      // found by xlsHeader stay.
      if (fieldOf)
        if (std::string field = fieldOf(col.field); !field.empty()) col.field = std::move(field);
      if (col.key) out.keyIndex = static_cast<int>(out.columns.size());
      out.columns.push_back(col);
    }
  }
  // keyField is used only when no header carries "*". When several columns match it, the last
  // match becomes the key.
  if (out.keyIndex < 0 && !keyField.empty())
    for (size_t i = 0; i < out.columns.size(); ++i)
      if (core::asciiUpper(out.columns[i].field) == core::asciiUpper(keyField))
        out.keyIndex = static_cast<int>(i);
  // Only the last column marked "*" is the key.
  for (size_t i = 0; i < out.columns.size(); ++i) out.columns[i].key = static_cast<int>(i) == out.keyIndex;
  // This check runs after the keyField fallback, so a sheet whose key comes only from keyField
  // still loads.
  if (out.keyIndex < 0) throw core::Error(kNoKey, "AppendFromXLS", {file.string()});
  // total counts the header row too. With 3 columns and 11 grid rows it is 33, while done stops at
  // 30.
  int total = static_cast<int>(grid.size() * out.columns.size()), done = 0;
  for (size_t r = 1; r < grid.size(); ++r) {
    std::vector<Value> row;
    for (size_t i = 0; i < out.columns.size(); ++i) {
      // column is 1-based, hence the -1; each data row is read at its header's position.
      Value v = grid[r][static_cast<size_t>(out.columns[i].column - 1)];
      // A numeric key cell becomes text with no decimals through xlsKeyText, so 1234.0 is stored
      // as "1234". Text and empty key cells pass through unchanged.
      if (static_cast<int>(i) == out.keyIndex && v.isNumber()) v = *xlsKeyText(v);
      row.push_back(std::move(v));
    }
    out.rows.push_back(std::move(row));
    done += static_cast<int>(out.columns.size());
    if (progress) progress(done, total);
  }
  return out;
}

std::optional<std::string> xlsKeyText(const Value& cell) {
  // round(0) drops the fraction, so 15.6 gives "16". Text is trimmed, and any other cell type
  // answers nothing.
  if (cell.isNumber()) return cell.asNumber().round(0).toString();
  if (cell.isText()) return trim(cell.asText());
  return std::nullopt;
}

std::optional<std::string> xlsCellText(const Value& cell) {
  switch (cell.type()) {
    case core::ValueType::Text:
      return cell.asText();
    case core::ValueType::Number:
      // normalized() drops trailing zeros, so 1234.0 gives "1234" and 12.50 gives "12.5". Text is
      // returned untrimmed.
      return cell.asNumber().normalized().toString();
    default:
      return std::nullopt;
  }
}

std::optional<Decimal> xlsCellNumber(const Value& cell) {
  if (cell.isNumber()) return cell.asNumber();
  // Text cells are parsed by sheet::parseCellNumber, whose answer is returned as it is.
  if (cell.isText()) return sheet::parseCellNumber(cell.asText());
  return std::nullopt;
}

std::optional<core::Date> xlsCellDate(const Value& cell) {
  if (cell.isDate()) return cell.asDate();
  if (cell.isTimestamp()) return cell.asTimestamp().date();
  if (cell.isText()) {
    // Text is trimmed before parsing, and an empty parsed date is refused just like an unparsable
    // one.
    auto d = core::Date::fromText(trim(cell.asText()));
    if (d && !d->isEmpty()) return d;
  }
  return std::nullopt;
}

}  // namespace noravik::foundation
