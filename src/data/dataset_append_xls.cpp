#include "data/dataset_append_xls.h"

#include <algorithm>
#include <map>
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

// One workbook's append: the table, the sheet's columns and fields, and what became of the rows so far.
struct XlsAppend {
  TDBFDataSet& ds;
  const foundation::XlsAppendRows& book;
  const AppendXlsOptions& options;
  std::function<std::string(const std::string&)> keyOf;
  AppendXlsResult result;
  std::vector<std::string> headers;
  std::vector<FieldInfo> fields;       // type '\0': the header names no field of the table
  std::vector<bool> updates;           // the columns an update writes
  std::map<std::string, size_t> seen;  // keys of this workbook, and the row that brought each

  void refuse(size_t rowNumber, const std::string& key, AppendXlsRow::Fate fate, std::string why) {
    ++result.skippedRows;
    result.rows.push_back({rowNumber, key, fate, std::move(why)});
  }
};

// The field each column names (none for a header that names no field, or a field kept from every
// cell); the headers that name no field are noted.
void readColumnFields(XlsAppend& run) {
  for (const auto& col : run.book.columns) {
    run.headers.push_back(col.field);
    FieldInfo none;
    none.type = '\0';
    bool kept = false;
    for (const auto& k : run.options.aKeepFields)
      kept = kept || core::asciiUpper(k) == core::asciiUpper(col.field);
    run.fields.push_back(run.ds.IsField(col.field) && !kept ? run.ds.FieldObject(col.field) : none);
    if (!run.ds.IsField(col.field)) run.result.unknownColumns.push_back(col.field);
  }
}

// The columns an update writes: those marked "<", or with lUpdateUnmarked and none marked, all; never
// the key nor a field kept on update.
std::vector<bool> updatedColumns(const foundation::XlsAppendRows& book, const AppendXlsOptions& options) {
  std::vector<bool> updates(book.columns.size(), false);
  const bool anyMarked = std::any_of(book.columns.begin(), book.columns.end(),
                                     [](const foundation::XlsAppendColumn& c) { return c.overwrite; });
  for (size_t i = 0; i < book.columns.size(); ++i) {
    bool kept = static_cast<int>(i) == book.keyIndex;
    for (const auto& k : options.aKeepOnUpdate)
      kept = kept || core::asciiUpper(k) == core::asciiUpper(book.columns[i].field);
    updates[i] = !kept && (book.columns[i].overwrite || (options.lUpdateUnmarked && !anyMarked));
  }
  return updates;
}

// Whether a row of the sheet is taken, and as an update: false when it was refused (and noted) for its
// key, by the caller's rule, or because its record exists and rows do not update.
bool admitRow(XlsAppend& run, size_t rowNumber, const std::string& key, const std::vector<core::Value>& row,
              bool& update) {
  using Fate = AppendXlsRow::Fate;
  const AppendXlsOptions& options = run.options;
  if (!options.lAll) {
    if (key.empty()) {
      run.refuse(rowNumber, key, Fate::Refused, "sin clave");
      return false;
    }
    if (const auto [at, first] = run.seen.emplace(run.keyOf(key), rowNumber); !first) {
      run.refuse(rowNumber, key, Fate::Refused,
                 "la clave se repite: ya venía en el renglón " + std::to_string(at->second));
      return false;
    }
  }
  if (options.refuseRow)
    if (std::string why = options.refuseRow(run.headers, row); !why.empty()) {
      run.refuse(rowNumber, key, Fate::Refused, std::move(why));
      return false;
    }
  if (!options.lAll && run.ds.Seek(core::Value(run.keyOf(key)))) {
    if (!options.lUpdate) {
      run.refuse(rowNumber, key, Fate::Unchanged, "ya existe; no se modificó");
      return false;
    }
    update = true;
  }
  return true;
}

// The row's values, each checked before anything is written; the cells that do not fit go to
// `misfits` as "FIELD: reason".
std::vector<std::pair<std::string, core::Value>> rowValues(const XlsAppend& run, const std::string& key,
                                                           const std::vector<core::Value>& row, bool update,
                                                           std::vector<std::string>& misfits) {
  std::vector<std::pair<std::string, core::Value>> values;
  for (size_t i = 0; i < run.book.columns.size(); ++i) {
    const auto& col = run.book.columns[i];
    const FieldInfo& field = run.fields[i];
    if (!field.type || (update && !run.updates[i])) continue;
    std::optional<core::Value> value;
    if (!update && static_cast<int>(i) == run.book.keyIndex)
      value = core::Value(run.keyOf(key));
    else
      value = cellFor(field.type, row[i], run.options.lUpper, update);
    if (!value) continue;
    // A value that does not fit is never cut.
    if (std::string why = misfit(field, *value); !why.empty()) {
      misfits.push_back(col.field + ": " + why);
      continue;
    }
    values.emplace_back(col.field, *value);
  }
  return values;
}

// Appends or updates one row of the sheet, or notes why it was not.
void appendRow(XlsAppend& run, size_t rowNumber, const std::vector<core::Value>& sheetRow) {
  using Fate = AppendXlsRow::Fate;
  const AppendXlsOptions& options = run.options;
  TDBFDataSet& ds = run.ds;
  std::vector<core::Value> row = sheetRow;
  if (options.prepareRow) options.prepareRow(run.headers, row);
  std::string key;
  if (auto k = foundation::xlsKeyText(row[static_cast<size_t>(run.book.keyIndex)])) key = trimmed(*k);
  if (options.lNoBlanks) key = withoutBlanks(key);
  const bool blank = std::all_of(row.begin(), row.end(), [](const core::Value& v) {
    return v.isNil() || (v.isText() && trimmed(v.asText()).empty());
  });
  if (blank) {  // an empty line of the sheet is no customer's row
    ++run.result.skippedRows;
    return;
  }

  bool update = false;
  if (!admitRow(run, rowNumber, key, row, update)) return;
  std::vector<std::string> misfits;
  const auto values = rowValues(run, key, row, update, misfits);
  std::string noted;
  for (const std::string& m : misfits) {
    run.result.skippedCells.push_back("renglón " + std::to_string(rowNumber) + ", " + m);
    noted += (noted.empty() ? "" : "; ") + m;
  }
  if (options.lWholeRows && !misfits.empty()) {
    run.refuse(rowNumber, key, Fate::Refused, noted);
    return;
  }
  if (update ? !ds.Edit() : !ds.AddNew()) {
    run.refuse(rowNumber, key, Fate::Refused, "el registro está en uso en otra estación");
    return;
  }
  for (const auto& [field, value] : values) ds.FieldPut(field, value);
  if (!ds.Update()) {
    ds.Cancel();
    run.refuse(rowNumber, key, Fate::Refused, "no se pudo grabar");
    return;
  }
  ++(update ? run.result.updated : run.result.appended);
  if (options.noteRow)
    if (std::string note = options.noteRow(run.headers, row); !note.empty())
      noted += (noted.empty() ? "" : "; ") + note;
  run.result.rows.push_back({rowNumber, key, update ? Fate::Updated : Fate::Added, noted});
  if (options.OnPostAppendXLS) options.OnPostAppendXLS(ds, run.headers, row);
}

}  // namespace

AppendXlsResult AppendFromXLS(TDBFDataSet& ds, const std::filesystem::path& file,
                              const AppendXlsOptions& options) {
  const foundation::XlsAppendRows book =
      foundation::xlsRowsForAppend(file, options.progress, options.fieldOf, options.keyField);
  XlsAppend run{ds, book, options, options.bKey ? options.bKey : padKey, {}, {}, {}, {}, {}};
  readColumnFields(run);
  run.updates = updatedColumns(book, options);

  size_t rowNumber = 1;
  for (const auto& sheetRow : book.rows) appendRow(run, ++rowNumber, sheetRow);
  if (run.result.updated > 0)
    for (size_t i = 0; i < book.columns.size(); ++i)
      if (run.fields[i].type && !run.updates[i] && static_cast<int>(i) != book.keyIndex)
        run.result.keptColumns.push_back(book.columns[i].field);
  return std::move(run.result);
}

}  // namespace noravik::data
