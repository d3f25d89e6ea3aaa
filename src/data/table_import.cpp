/*
 * Imports sheet rows into a table in two steps: `check` reads a sheet through a column mapping and
 * builds an ImportPlan of rows to store plus a list of refusals (bad or repeated keys, keys
 * already in the table, cells that do not suit their fields), and `append` writes the plan's rows
 * inside one transaction. Both move the target to the key's order under a ScopedDataSetState,
 * which restores the caller's state afterwards. `append` checks each key again, because the table
 * may have changed since `check`.
 */
#include "data/table_import.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "data/datasource_dbf.h"
#include "foundation/excel/append.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/numbers.h"
#include "foundation/text/trimmed.h"
#include "platform/core/cp1252.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/sheet/workbook.h"

namespace noravik::data {
namespace {

using core::Value;

// Compares after ASCII upper-casing, so "clave" and "CLAVE" match.
bool sameName(std::string_view a, std::string_view b) {
  return core::asciiUpper(a) == core::asciiUpper(b);
}

// An empty text is not all digits, so an empty key never reaches zero-filling.
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Line breaks are dropped, not replaced by spaces: "A\r\nB" becomes "AB".
std::string withoutLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

// Pads with spaces to `width` counted in UTF-8 characters, not bytes: "Ñ1" (3 bytes, 2 characters)
// at width 5 gets 3 spaces. A longer key comes back unchanged.
std::string padded(const std::string& key, int width) {
  std::string out = key;
  const size_t length = core::utf8Length(out);
  if (length < static_cast<size_t>(width)) out.append(static_cast<size_t>(width) - length, ' ');
  return out;
}

// A text for a character field of `length`: empty when it fits, else why not.
std::string textMisfit(const std::string& text, int length) {
  // The characters are checked first, then the length in characters: "ABCDEF" against length 5
  // gives "no cabe en 5 caracteres".
  if (!core::fitsCp1252(text)) return "tiene caracteres que la tabla no admite";
  if (core::utf8Length(text) > static_cast<size_t>(length))
    return "no cabe en " + std::to_string(length) + " caracteres";
  return {};
}

// The value a cell gives a field, or the reason it cannot be stored there.
std::pair<Value, std::string> storedValue(const FieldInfo& field, const Value& cell) {
  // Numeric fields take numbers, character and memo fields take texts, and any other type is
  // refused.
  switch (field.type) {
    case 'N':
    case 'F': {
      const auto n = foundation::xlsCellNumber(cell);
      if (!n) return {Value(), "no es un número"};
      try {
        // Used only as a test of fit; its result is discarded and the plan stores the number
        // itself.
        n->toField(field.length, field.decimals, field.name);
      } catch (const core::Error&) {
        return {Value(), "el número no cabe en el campo (" + std::to_string(field.length) + "," +
                             std::to_string(field.decimals) + ")"};
      }
      return {Value(*n), {}};
    }
    case 'C': {
      const auto t = foundation::xlsCellText(cell);
      if (!t) return {Value(), "no es un texto"};
      // The length is checked on the text as it will be stored, after line breaks are removed and
      // letters are upper-cased.
      std::string text = core::upperLetters(withoutLineBreaks(*t));
      if (std::string why = textMisfit(text, field.length); !why.empty()) return {Value(), "el texto " + why};
      return {Value(std::move(text)), {}};
    }
    case 'M': {
      const auto t = foundation::xlsCellText(cell);
      if (!t) return {Value(), "no es un texto"};
      // Memo texts keep their case and line breaks, and no length limit applies to them.
      if (!core::fitsCp1252(*t)) return {Value(), "el texto tiene caracteres que la tabla no admite"};
      return {Value(*t), {}};
    }
    default:
      return {Value(), "la importación no llena campos de este tipo"};
  }
}

// The value of a cell without copying it (nil for an empty cell).
const Value& valueAt(const sheet::Sheet& sheet, int row, int col) {
  // The static nil lets a missing cell be returned by reference like a present one.
  static const Value nil;
  const sheet::Cell* cell = sheet.find(row, col);
  return cell ? cell->value : nil;
}

}  // namespace

// Built once on first use. The Clientes entry zero-fills all-digit keys and gives STATUS the value
// "A" when a row leaves it empty. The Productos entry keeps its listed fields out of the import.
const std::vector<ImportTable>& importTables() {
  static const std::vector<ImportTable> tables = {
      {"Productos",
       "Articulo",
       "CODIGO",
       "Codigo",
       false,
       {"POSICION",   "DESCRIPLRG", "CATEGOCVE",  "DEPTOCVE",   "ULTCOSTO",  "PRECIOVTA", "PRECVTACTR",
        "PRECVTAUSO", "ULTCDEVCOM", "ULTCCOMPRA", "ULTCDEVVEN", "ULTCVENTA", "VTA_MES",   "VTA_ANUAL",
        "XENTREGAR",  "XRECIBIR",   "FOTO",       "FICHATEC",   "ROTACION",  "COMISION",  "COMITIPO"},
       {}},
      {"Clientes", "Clientes", "CLAVE", "Clave", true, {}, {{"STATUS", "A"}}},
  };
  return tables;
}

// Matches the caption without regard to case; nullptr when no table has that caption.
const ImportTable* importTable(std::string_view caption) {
  for (const ImportTable& t : importTables())
    if (sameName(t.caption, caption)) return &t;
  return nullptr;
}

std::vector<FieldInfo> importableFields(const TDBFDataSet& target, const ImportTable& table) {
  std::vector<FieldInfo> out;
  for (const FieldInfo& f : target.Fields()) {
    // Calculated, logical and date fields are never offered for mapping.
    if (f.calculated || f.type == 'L' || f.type == 'D') continue;
    if (std::any_of(table.excluded.begin(), table.excluded.end(),
                    [&](const std::string& x) { return sameName(x, f.name); }))
      continue;
    out.push_back(f);
  }
  return out;
}

TableImport::TableImport(std::shared_ptr<TDBFDataSet> target, ImportTable table)
    : target_(std::move(target)), table_(std::move(table)) {}

bool TableImport::keyStored(const std::string& key) const {
  // The key is padded to the field's width before the Seek, so it has the same width as the stored
  // key.
  const FieldInfo keyInfo = target_->FieldObject(table_.keyField);
  return target_->Seek(Value(padded(key, keyInfo.length)), false, false, true);
}

namespace {

// A mapped column of the sheet and the field it fills.
struct ImportColumn {
  FieldInfo field;
  int column;
};

// The mapped columns but the key's, whose column goes to `keyColumn`. Throws core::Error when a field is
// not the table's or the key has no column.
std::vector<ImportColumn> mappedColumns(TDBFDataSet& target, const ImportTable& table,
                                        const std::vector<ImportMapping>& mapping, int& keyColumn) {
  std::vector<ImportColumn> columns;
  // Column 0 means unmapped, and mappings with a column of 0 or less are skipped. If the key is
  // mapped more than once, the last mapping wins.
  keyColumn = 0;
  for (const ImportMapping& m : mapping) {
    if (m.column <= 0) continue;
    if (!target.IsField(m.field))
      throw core::Error("El campo " + m.field + " no es de la tabla " + table.table + ".", "TDataImports");
    const FieldInfo info = target.FieldObject(m.field);
    if (sameName(info.name, table.keyField))
      keyColumn = m.column;
    else
      columns.push_back({info, m.column});
  }
  if (keyColumn == 0)
    throw core::Error(
        "Asigne la columna de Excel del campo " + table.keyField + ", la clave de cada renglón.",
        "TDataImports");
  return columns;
}

// A workbook repeats a shared text in as many cells as it likes at almost no cost of its own: what the
// import expands is counted into `expanded`, and bounded, before it is copied. Throws core::Error past
// the bound.
void countExpandedText(const sheet::Sheet& sheet, int r, int keyColumn,
                       const std::vector<ImportColumn>& columns, size_t& expanded) {
  // Only text values count toward the limit. The total carries across rows, so the limit applies
  // to the sheet up to row `r`, and the throw comes before that row is copied into the plan.
  auto textSize = [](const Value& v) { return v.isText() ? v.asText().size() : size_t{0}; };
  expanded += textSize(valueAt(sheet, r, keyColumn));
  for (const ImportColumn& c : columns) expanded += textSize(valueAt(sheet, r, c.column));
  if (expanded > kImportedTextLimit)
    throw core::Error("Las columnas elegidas del libro tienen más de " +
                          std::to_string(kImportedTextLimit >> 20) + " MB de texto (hasta el renglón " +
                          std::to_string(r) +
                          "): no se importó nada. Divida el libro en libros más pequeños.",
                      "TDataImports");
}

// The key of a row as the table keeps it (trimmed, in capitals, digits zero-filled where the table
// wants them), or why it cannot be one.
std::string rowKey(const sheet::Sheet& sheet, int r, int keyColumn, const ImportTable& table,
                   const FieldInfo& keyInfo, int keyWidth, std::string& key) {
  const auto keyText = foundation::xlsKeyText(valueAt(sheet, r, keyColumn));
  key = keyText ? foundation::trimmed(*keyText) : std::string();
  if (key.empty()) return "la clave está vacía";
  key = core::upperLetters(key);
  // Only all-digit keys are zero-filled: with keyWidth 5, "123" becomes "00123" and "A12" stays as
  // it is. Too many digits makes ZFILLZERO throw, which becomes a refusal.
  if (table.numericKeysZeroFilled && allDigits(key)) {
    try {
      key = foundation::ZFILLZERO(key, keyWidth);
    } catch (const core::Error&) {
      return "la clave " + key + " tiene más de " + std::to_string(keyWidth) + " dígitos";
    }
  }
  // Checked against the field's own length as well, because keyWidth comes from a setting and can
  // differ from it.
  if (std::string why = textMisfit(key, keyInfo.length); !why.empty()) return "la clave " + key + " " + why;
  return {};
}

// The values a row stores: its key, its non-empty cells and the table's defaults for fields it leaves
// empty; nothing when a cell cannot be stored (each such cell refused into `refused`).
std::optional<ImportPlan::Row> rowToStore(TDBFDataSet& target, const ImportTable& table,
                                          const sheet::Sheet& sheet, int r, const FieldInfo& keyInfo,
                                          const std::string& key, const std::vector<ImportColumn>& columns,
                                          std::vector<ImportRefusal>& refused) {
  ImportPlan::Row row;
  row.row = r;
  // The key goes first; `append` reads it from `values.front()`.
  row.values.emplace_back(keyInfo.name, Value(key));
  bool good = true;
  for (const ImportColumn& c : columns) {
    const Value& cell = valueAt(sheet, r, c.column);
    // Empty cells are neither stored nor refused, so the field keeps its default.
    if (cell.isNil() || (cell.isText() && cell.asText().empty())) continue;
    auto [value, why] = storedValue(c.field, cell);
    if (!why.empty()) {
      refused.push_back({r, c.field.name, why});
      good = false;
      continue;
    }
    row.values.emplace_back(c.field.name, std::move(value));
  }
  for (const auto& preset : table.defaults) {
    const std::string& field = preset.first;
    // Defaults for fields the table lacks are skipped, and a default never overrides a cell the
    // row filled.
    if (!target.IsField(field)) continue;
    const bool filled = std::any_of(row.values.begin(), row.values.end(),
                                    [&](const auto& v) { return sameName(v.first, field); });
    if (!filled) row.values.emplace_back(target.FieldObject(field).name, Value(preset.second));
  }
  // Every cell is examined before the row is dropped, so all of a row's unsuitable cells are
  // reported, not only the first.
  if (!good) return std::nullopt;
  return row;
}

}  // namespace

ImportPlan TableImport::check(const sheet::Sheet& sheet, const std::vector<ImportMapping>& mapping) const {
  int keyColumn = 0;
  const std::vector<ImportColumn> columns = mappedColumns(*target_, table_, mapping, keyColumn);
  const FieldInfo keyInfo = target_->FieldObject(table_.keyField);
  // Zero-filled tables take the key width from the nClienteDigs setting, falling back to the key
  // field's length.
  const int keyWidth = table_.numericKeysZeroFilled
                           ? foundation::appdataNumber("nClienteDigs", keyInfo.length).toInt()
                           : keyInfo.length;

  // The key's order for the look-ups; put back as the caller had it.
  ScopedDataSetState state(*target_);
  target_->OrdSetFocus(table_.keyTag);

  ImportPlan plan;
  std::unordered_map<std::string, int> firstRowOf;
  size_t expanded = 0;
  // Reading starts at row 2; row 1 is never read.
  for (int r = 2; r <= sheet.lastRow(); ++r) {
    auto refuse = [&](std::string field, std::string reason) {
      plan.refused.push_back({r, std::move(field), std::move(reason)});
    };
    countExpandedText(sheet, r, keyColumn, columns, expanded);
    // A row with no value at all in the mapped columns is a blank line, not a row to refuse.
    bool blank = valueAt(sheet, r, keyColumn).isNil();
    for (const ImportColumn& c : columns) blank = blank && valueAt(sheet, r, c.column).isNil();
    if (blank) continue;

    std::string key;
    if (std::string why = rowKey(sheet, r, keyColumn, table_, keyInfo, keyWidth, key); !why.empty()) {
      refuse(keyInfo.name, std::move(why));
      continue;
    }
    // A key is recorded at its first row even if that row is later refused, so a repeat of it is
    // still refused and names the first row.
    if (auto [it, added] = firstRowOf.emplace(key, r); !added) {
      refuse(keyInfo.name, "la clave " + key + " se repite (renglón " + std::to_string(it->second) + ")");
      continue;
    }
    if (keyStored(key)) {
      refuse(keyInfo.name, "la clave " + key + " ya existe en la tabla");
      continue;
    }
    if (auto row = rowToStore(*target_, table_, sheet, r, keyInfo, key, columns, plan.refused))
      plan.rows.push_back(std::move(*row));
  }
  return plan;
}

size_t TableImport::append(const ImportPlan& plan, std::vector<ImportRefusal>* refused) {
  // An empty plan returns 0 without starting a transaction.
  if (plan.rows.empty()) return 0;
  const auto& source = target_->oDataSource();
  ScopedDataSetState state(*target_);
  target_->OrdSetFocus(table_.keyTag);
  size_t appended = 0;
  source->BeginTrans();
  try {
    for (const ImportPlan::Row& row : plan.rows) {
      const std::string key = row.values.front().second.asText();
      // Rows whose key has appeared in the table since `check` are skipped and reported when
      // `refused` is given; they do not fail the import.
      if (keyStored(key)) {
        if (refused)
          refused->push_back({row.row, table_.keyField, "la clave " + key + " ya existe en la tabla"});
        continue;
      }
      if (!target_->AddNew())
        throw core::Error(
            "No se pudo agregar el renglón " + std::to_string(row.row) + " a " + table_.table + ".",
            "TDataImports");
      for (const auto& [field, value] : row.values) target_->FieldPut(field, value);
      // The pending record is cancelled before the throw; the catch below cancels again only if
      // the target is still editing.
      if (!target_->Update(true)) {
        target_->Cancel();
        throw core::Error(
            "No se pudo grabar el renglón " + std::to_string(row.row) + " en " + table_.table + ".",
            "TDataImports");
      }
      ++appended;
    }
    source->CommitTrans();
  } catch (...) {
    if (target_->editMode() != EditMode::None) target_->Cancel();
    source->RollBackTrans();
    throw;
  }
  // The count leaves out the rows skipped because their keys already existed.
  return appended;
}

}  // namespace noravik::data
