#include "data/dataset_append_xls.h"

#include <optional>

#include "foundation/excel/append.h"
#include "platform/core/cp1252.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"

namespace noravik::data {

namespace {

std::string padKey(const std::string& key) {
  std::string out = key;
  if (out.size() < 15) out.append(15 - out.size(), ' ');
  return out;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

std::string withoutBlanks(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out.push_back(c);
  return out;
}

// The value a cell gives a field of the given type on append (update = false) or update; nothing
// when the cell cannot be stored there.
std::optional<core::Value> cellFor(char type, const core::Value& cell, bool upper, bool update) {
  using namespace foundation;
  switch (type) {
    case 'L':
      if (cell.isLogical()) return cell;
      return std::nullopt;
    case 'N':
    case 'F':
      if (auto n = xlsCellNumber(cell)) return core::Value(*n);
      return std::nullopt;
    case 'D':
      if (update) return std::nullopt;
      if (auto d = xlsCellDate(cell)) return core::Value(*d);
      return std::nullopt;
    case 'C':
    case 'M':
      if (type == 'M' && !update) return std::nullopt;
      if (auto t = xlsCellText(cell)) return core::Value(upper ? core::upperLetters(*t) : *t);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Why a value cannot go into a field, or an empty text when it fits.
std::string misfit(const FieldInfo& field, const core::Value& value) {
  if (value.isText() && field.type == 'C') {
    if (!core::fitsCp1252(value.asText())) return "el texto tiene caracteres que la tabla no admite";
    if (core::utf8Length(value.asText()) > static_cast<size_t>(field.length))
      return "el texto no cabe en " + std::to_string(field.length) + " caracteres";
  }
  if (value.isNumber() && (field.type == 'N' || field.type == 'F')) {
    try {
      value.asNumber().toField(field.length, field.decimals, field.name);
    } catch (const core::Error& e) {
      return e.description();
    }
  }
  return {};
}

}  // namespace

AppendXlsResult AppendFromXLS(TDBFDataSet& ds, const std::filesystem::path& file,
                              const AppendXlsOptions& options) {
  const foundation::XlsAppendRows book = foundation::xlsRowsForAppend(file, options.progress);
  const auto keyOf = options.bKey ? options.bKey : padKey;

  std::vector<std::string> headers;
  std::vector<FieldInfo> fields;  // type '\0': the header names no field of the table
  for (const auto& col : book.columns) {
    headers.push_back(col.field);
    FieldInfo none;
    none.type = '\0';
    bool kept = false;
    for (const auto& k : options.aKeepFields)
      kept = kept || core::asciiUpper(k) == core::asciiUpper(col.field);
    fields.push_back(ds.IsField(col.field) && !kept ? ds.FieldObject(col.field) : none);
  }

  AppendXlsResult result;
  size_t rowNumber = 1;
  for (const auto& row : book.rows) {
    ++rowNumber;
    std::string key;
    if (auto k = foundation::xlsKeyText(row[static_cast<size_t>(book.keyIndex)])) key = trimmed(*k);
    if (options.lNoBlanks) key = withoutBlanks(key);

    bool update = false;
    if (!options.lAll) {
      if (key.empty()) {
        ++result.skippedRows;
        continue;
      }
      if (ds.Seek(core::Value(keyOf(key)))) {
        if (!options.lUpdate) {
          ++result.skippedRows;
          continue;
        }
        update = true;
      }
    }

    if (update ? !ds.Edit() : !ds.AddNew()) {
      ++result.skippedRows;
      continue;
    }
    for (size_t i = 0; i < book.columns.size(); ++i) {
      const auto& col = book.columns[i];
      const FieldInfo& field = fields[i];
      if (!field.type || (update && !col.overwrite)) continue;
      std::optional<core::Value> value;
      if (!update && static_cast<int>(i) == book.keyIndex)
        value = core::Value(keyOf(key));
      else
        value = cellFor(field.type, row[i], options.lUpper, update);
      if (!value) continue;
      // A value that does not fit is left out of the row and reported, never cut.
      if (std::string why = misfit(field, *value); !why.empty()) {
        result.skippedCells.push_back("renglón " + std::to_string(rowNumber) + ", " + col.field + ": " + why);
        continue;
      }
      ds.FieldPut(col.field, *value);
    }
    if (!ds.Update()) {
      ds.Cancel();
      ++result.skippedRows;
      continue;
    }
    ++(update ? result.updated : result.appended);
    if (options.OnPostAppendXLS) options.OnPostAppendXLS(ds, headers, row);
  }
  return result;
}

}  // namespace noravik::data
