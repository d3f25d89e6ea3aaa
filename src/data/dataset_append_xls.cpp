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

}  // namespace

AppendXlsResult AppendFromXLS(TDBFDataSet& ds, const std::filesystem::path& file,
                              const AppendXlsOptions& options) {
  const foundation::XlsAppendRows book =
      foundation::xlsRowsForAppend(file, options.progress, options.fieldOf, options.keyField);
  const auto keyOf = options.bKey ? options.bKey : padKey;

  AppendXlsResult result;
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
    if (!ds.IsField(col.field)) result.unknownColumns.push_back(col.field);
  }

  // The columns an update writes: those marked "<", or with lUpdateUnmarked and none marked, all; never
  // the key nor a field kept on update.
  std::vector<bool> updates(book.columns.size(), false);
  const bool anyMarked = std::any_of(book.columns.begin(), book.columns.end(),
                                     [](const foundation::XlsAppendColumn& c) { return c.overwrite; });
  for (size_t i = 0; i < book.columns.size(); ++i) {
    bool kept = static_cast<int>(i) == book.keyIndex;
    for (const auto& k : options.aKeepOnUpdate)
      kept = kept || core::asciiUpper(k) == core::asciiUpper(book.columns[i].field);
    updates[i] = !kept && (book.columns[i].overwrite || (options.lUpdateUnmarked && !anyMarked));
  }

  using Fate = AppendXlsRow::Fate;
  std::map<std::string, size_t> seen;  // keys of this workbook, and the row that brought each
  size_t rowNumber = 1;
  for (const auto& sheetRow : book.rows) {
    ++rowNumber;
    std::vector<core::Value> row = sheetRow;
    if (options.prepareRow) options.prepareRow(headers, row);
    std::string key;
    if (auto k = foundation::xlsKeyText(row[static_cast<size_t>(book.keyIndex)])) key = trimmed(*k);
    if (options.lNoBlanks) key = withoutBlanks(key);
    auto refuse = [&](Fate fate, std::string why) {
      ++result.skippedRows;
      result.rows.push_back({rowNumber, key, fate, std::move(why)});
    };
    const bool blank = std::all_of(row.begin(), row.end(), [](const core::Value& v) {
      return v.isNil() || (v.isText() && trimmed(v.asText()).empty());
    });
    if (blank) {  // an empty line of the sheet is no customer's row
      ++result.skippedRows;
      continue;
    }

    bool update = false;
    if (!options.lAll) {
      if (key.empty()) {
        refuse(Fate::Refused, "sin clave");
        continue;
      }
      if (const auto [at, first] = seen.emplace(keyOf(key), rowNumber); !first) {
        refuse(Fate::Refused, "la clave se repite: ya venía en el renglón " + std::to_string(at->second));
        continue;
      }
    }
    if (options.refuseRow)
      if (std::string why = options.refuseRow(headers, row); !why.empty()) {
        refuse(Fate::Refused, std::move(why));
        continue;
      }
    if (!options.lAll && ds.Seek(core::Value(keyOf(key)))) {
      if (!options.lUpdate) {
        refuse(Fate::Unchanged, "ya existe; no se modificó");
        continue;
      }
      update = true;
    }

    // The row's values, each checked before anything is written.
    std::vector<std::pair<std::string, core::Value>> values;
    std::vector<std::string> misfits;
    for (size_t i = 0; i < book.columns.size(); ++i) {
      const auto& col = book.columns[i];
      const FieldInfo& field = fields[i];
      if (!field.type || (update && !updates[i])) continue;
      std::optional<core::Value> value;
      if (!update && static_cast<int>(i) == book.keyIndex)
        value = core::Value(keyOf(key));
      else
        value = cellFor(field.type, row[i], options.lUpper, update);
      if (!value) continue;
      // A value that does not fit is never cut.
      if (std::string why = misfit(field, *value); !why.empty()) {
        misfits.push_back(col.field + ": " + why);
        continue;
      }
      values.emplace_back(col.field, *value);
    }
    std::string noted;
    for (const std::string& m : misfits) {
      result.skippedCells.push_back("renglón " + std::to_string(rowNumber) + ", " + m);
      noted += (noted.empty() ? "" : "; ") + m;
    }
    if (options.lWholeRows && !misfits.empty()) {
      refuse(Fate::Refused, noted);
      continue;
    }
    if (update ? !ds.Edit() : !ds.AddNew()) {
      refuse(Fate::Refused, "el registro está en uso en otra estación");
      continue;
    }
    for (const auto& [field, value] : values) ds.FieldPut(field, value);
    if (!ds.Update()) {
      ds.Cancel();
      refuse(Fate::Refused, "no se pudo grabar");
      continue;
    }
    ++(update ? result.updated : result.appended);
    if (options.noteRow)
      if (std::string note = options.noteRow(headers, row); !note.empty())
        noted += (noted.empty() ? "" : "; ") + note;
    result.rows.push_back({rowNumber, key, update ? Fate::Updated : Fate::Added, noted});
    if (options.OnPostAppendXLS) options.OnPostAppendXLS(ds, headers, row);
  }
  if (result.updated > 0)
    for (size_t i = 0; i < book.columns.size(); ++i)
      if (fields[i].type && !updates[i] && static_cast<int>(i) != book.keyIndex)
        result.keptColumns.push_back(book.columns[i].field);
  return result;
}

}  // namespace noravik::data
