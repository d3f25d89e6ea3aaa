/*
 * Fills a copy of a template workbook with report data. AddField registers plain variables, and
 * AddDetail with AddDetailField registers detail sections and their fields. CopyTo then opens the
 * book and scans each row from row 2: a row with text in braces is filled in place through
 * fillRow, and a row that names a detail after "{partidas}" goes to writeDetail, which repeats the
 * section's template rows once per record. GetVar does the substitution in both cases and adds to
 * the running totals as values are read. End saves the book CopyTo built, while FormLoad only
 * reads a template to list a section's cells.
 */
#include "ui/excel_form.h"

#include "foundation/boxes/message_box.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/core/temporary_file.h"
#include "platform/process/process.h"
#include "platform/sheet/workbook.h"
#include "ui/typed_names.h"

namespace noravik::ui {

namespace {

// Written in place of a name that has no entry, both by GetVar and in a marker cell naming no
// registered detail.
constexpr const char* kUnknown = "VariableNoExiste";
constexpr const char* kDetailStart = "{partidas}";
// Markers are searched for in lowercased cell text, so these must stay lowercase to ever match.
constexpr const char* kDetailEnd = "{fin partida}";

// Wraps a name in braces unless it already starts with "{" and ends with "}", so "total" and
// "{total}" both give "{total}".
std::string braced(const std::string& name) {
  return name.size() >= 2 && name.front() == '{' && name.back() == '}' ? name : "{" + name + "}";
}

// Every name and marker comparison in this file goes through this lowering, so matches ignore
// letter case.
std::string lower(const std::string& text) {
  return core::asciiLower(text);
}

// Linear scan that answers the first entry whose name matches without case, or null; the pointer
// stays valid only until the list grows.
zExcelForm::Entry* findEntry(std::vector<zExcelForm::Entry>& list, const std::string& name) {
  for (auto& e : list)
    if (lower(e.name) == lower(name)) return &e;
  return nullptr;
}

// The text spliced into a cell: numbers and dates through their own toString, nil as empty text,
// any other kind through its display form.
std::string textOf(const core::Value& v) {
  if (v.isText()) return v.asText();
  if (v.isNumber()) return v.asNumber().toString();
  if (v.isDate()) return v.asDate().toString();
  if (v.isNil()) return {};
  return v.toDisplay();
}

}  // namespace

// The settings are read once here; changing them later means setting the members directly.
zExcelForm::zExcelForm() {
  lGrabar = foundation::appdataGet<bool>("EXCEL_Grabar", false);
  cRuta = foundation::appdataGet<std::string>("EXCEL_Directorio", "");
  cTargetFile = foundation::appdataGet<std::string>("cApplication", "Noravik");
}

// For a variable the one flag both keeps a total starting at zero and makes each read add to it.
// Re-adding a name, in any case, replaces the old entry in its place and resets its total.
void zExcelForm::AddField(const std::string& name, Block value, bool lTotal) {
  Entry entry{braced(name), std::move(value),
              lTotal ? std::optional<core::Decimal>(core::Decimal()) : std::nullopt, lTotal};
  if (Entry* e = findEntry(aVars, entry.name))
    *e = std::move(entry);
  else
    aVars.push_back(std::move(entry));
}

// Re-adding a detail replaces it, dropping its fields, and makes it current; nCurrDetail is
// 1-based, so the first detail added gives 1.
void zExcelForm::AddDetail(const std::string& name, Test bWhile, Step bSkip, Step bData, Test bFor) {
  Detail detail{braced(name), std::move(bWhile), std::move(bSkip), std::move(bData), {}, std::move(bFor)};
  for (size_t i = 0; i < aDetails.size(); ++i)
    if (lower(aDetails[i].name) == lower(detail.name)) {
      aDetails[i] = std::move(detail);
      nCurrDetail = static_cast<int>(i) + 1;
      return;
    }
  aDetails.push_back(std::move(detail));
  nCurrDetail = static_cast<int>(aDetails.size());
}

void zExcelForm::AddDetailField(const std::string& name, Block value, bool lTotal, bool lAdd) {
  // Fields always go to the detail made current by the last AddDetail.
  if (nCurrDetail < 1) throw core::Error("No hay un detalle actual", "AddDetailField", {name});
  auto& fields = aDetails[static_cast<size_t>(nCurrDetail - 1)].fields;
  // Here keeping a total (lTotal) and adding to it (lAdd) are separate: lTotal without lAdd keeps
  // a total that stays at zero.
  Entry entry{braced(name), std::move(value),
              lTotal ? std::optional<core::Decimal>(core::Decimal()) : std::nullopt, lAdd};
  if (Entry* e = findEntry(fields, entry.name))
    *e = std::move(entry);
  else
    fields.push_back(std::move(entry));
}

// True only for a text that is wholly one "{...}"; "a {x}" is not a variable.
bool zExcelForm::IsVar(const core::Value& x) {
  return x.isText() && x.asText().size() >= 2 && x.asText().front() == '{' && x.asText().back() == '}';
}

// Scans left to right, taking each "{" up to the next "}" as a name and copying the text around
// the names unchanged. For example, "Total: {sum} $" becomes "Total: ", then the sum's text, then
// " $". A "{" with no later "}" ends the scan, and the rest is copied as it is.
core::Value zExcelForm::GetVar(const std::string& text, std::vector<Entry>& list, bool lTotal) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('{', at);
    const size_t close = open == std::string::npos ? std::string::npos : text.find('}', open);
    if (close == std::string::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, open - at);
    const std::string name = text.substr(open, close - open + 1);
    Entry* e = findEntry(list, name);
    if (!e) {
      out += kUnknown;
    } else {
      // An entry without a block reads as nil, which splices in as empty text.
      const core::Value v = e->value ? e->value() : core::Value();
      // The total grows on every read, so a field named in two cells of a record is added twice.
      if (e->add && e->total && v.isNumber()) *e->total += v.asNumber();
      // The text is exactly one "{name}", so the cell can keep a number or date type instead of
      // becoming text.
      const bool whole = open == 0 && close + 1 == text.size();
      if (whole && lTotal && e->total) return core::Value(*e->total);
      if (whole && (v.isNumber() || v.isDate())) return v;
      out += textOf(v);
    }
    // Scanning resumes after the "}", so a "{" inside braces is part of the name: "{a{b}" looks up
    // "{a{b}".
    at = close + 1;
  }
  return core::Value(out);
}

// Both names are braced and compared without case; the answer is zero when the detail, the field
// or its total is absent.
core::Decimal zExcelForm::GetTotal(const std::string& detail, const std::string& field) const {
  for (const auto& d : aDetails)
    if (lower(d.name) == lower(braced(detail)))
      for (const auto& f : d.fields)
        if (lower(f.name) == lower(braced(field))) return f.total.value_or(core::Decimal());
  return {};
}

void zExcelForm::fillRow(int row, std::vector<Entry>& list) {
  const int lastCol = book_->lastCol(sheet_);
  for (int col = 1; col <= lastCol; ++col) {
    const core::Value v = book_->value(sheet_, row, col);
    // Only text cells holding a "{" are rewritten; a cell with a formula is skipped so the
    // template's formulas stay formulas.
    if (!v.isText() || v.asText().find('{') == std::string::npos || !book_->formula(sheet_, row, col).empty())
      continue;
    book_->setValue(sheet_, row, col, GetVar(v.asText(), list));
  }
}

// Writes the detail's records after its section and empties the section's own rows (the marker, the
// template rows and the end marker). Answers the row after the last one written.
int zExcelForm::writeDetail(Detail& detail, int markerRow) {
  // Finds the end marker's row. Without one, endRow becomes lastRow + 1 and the section runs to
  // the sheet's last row.
  const int lastRow = book_->lastRow(sheet_);
  int endRow = markerRow + 1;
  for (; endRow <= lastRow; ++endRow) {
    bool found = false;
    for (int col = 1; col <= book_->lastCol(sheet_) && !found; ++col) {
      const core::Value v = book_->value(sheet_, endRow, col);
      found = v.isText() && lower(v.asText()).find(kDetailEnd) != std::string::npos;
    }
    if (found) break;
  }
  const int first = markerRow + 1;
  // Example: marker on row 5 and end marker on row 8 give first = 6 and blockRows = 2, so rows 6
  // and 7 are the template.
  const int blockRows = std::max(0, std::min(endRow, lastRow + 1) - first);
  // The records are collected first: the rows to open are known before any is written.
  std::vector<std::vector<core::Value>> records;
  // bData runs once before the records. bWhile is tested before each record, and bSkip advances
  // after each one whether or not bFor accepted it; with no bWhile there are no records.
  if (detail.bData) detail.bData();
  while (detail.bWhile && detail.bWhile()) {
    if (!detail.bFor || detail.bFor()) {
      // Row-major, blockRows × lastCol values per record; nil marks a cell left as copyRow writes
      // it.
      std::vector<core::Value> values;
      for (int j = 0; j < blockRows; ++j)
        for (int col = 1; col <= book_->lastCol(sheet_); ++col) {
          const core::Value v = book_->value(sheet_, first + j, col);
          values.push_back(v.isText() && v.asText().find('{') != std::string::npos &&
                                   book_->formula(sheet_, first + j, col).empty()
                               ? GetVar(v.asText(), detail.fields)
                               : core::Value());
        }
      records.push_back(std::move(values));
    }
    if (detail.bSkip) detail.bSkip();
  }
  const int cols = book_->lastCol(sheet_);
  const int written = static_cast<int>(records.size()) * blockRows;
  // Records go after the end-marker row. Example: endRow 8 with 3 records of 2 rows inserts rows
  // 9–14 and answers 15.
  const int at = endRow + 1;
  if (written > 0) book_->insertRows(sheet_, at, written);
  for (size_t r = 0; r < records.size(); ++r)
    for (int j = 0; j < blockRows; ++j) {
      const int target = at + static_cast<int>(r) * blockRows + j;
      // The template row is copied first for its format and fixed contents, then each substituted
      // value overwrites its cell.
      book_->copyRow(sheet_, first + j, target);
      for (int col = 1; col <= cols; ++col) {
        const core::Value& v = records[r][static_cast<size_t>(j * cols + col - 1)];
        if (!v.isNil()) book_->setValue(sheet_, target, col, v);
      }
    }
  // The section's rows are blanked, not deleted, so the row numbers after them, and the answer,
  // stay as computed.
  for (int row = markerRow; row <= endRow; ++row)
    for (int col = 1; col <= cols; ++col)
      if (!book_->value(sheet_, row, col).isNil())
        book_->setValue(sheet_, row, col, core::Value(std::string()));
  return at + written;
}

// Each call opens cBook again, dropping any book filled before.
void zExcelForm::CopyTo(const std::string& templateSheet, const std::string& newSheet) {
  book_ = std::make_unique<sheet::TemplateBook>(cBook);
  if (!book_->hasSheet(templateSheet))
    throw sheet::SheetError("La hoja no existe en la plantilla", "CopyTo", {cBook, templateSheet});
  book_->keepOnlySheet(templateSheet, newSheet);
  // An empty newSheet keeps the template sheet's own name.
  sheet_ = newSheet.empty() ? templateSheet : newSheet;
  book_->setValue(sheet_, 1, 1, core::Value(foundation::appdataGet<std::string>("EMPRESA_Nombre", "")));
  // lastRow is read again on each turn because writeDetail inserts rows.
  for (int row = 2; row <= book_->lastRow(sheet_); ++row) {
    Detail* detail = nullptr;
    for (int col = 1; col <= book_->lastCol(sheet_) && !detail; ++col) {
      const core::Value v = book_->value(sheet_, row, col);
      if (!v.isText()) continue;
      const std::string text = lower(v.asText());
      const size_t at = text.find(kDetailStart);
      if (at == std::string::npos) continue;
      // The marker's position, found in the lowered text, cuts the original text, so the detail
      // name keeps its case; surrounding spaces are trimmed.
      std::string name = v.asText().substr(at + std::string(kDetailStart).size());
      name.erase(0, name.find_first_not_of(' '));
      name.erase(name.find_last_not_of(' ') + 1);
      for (auto& d : aDetails)
        if (lower(d.name) == lower(braced(name))) detail = &d;
      // An unknown detail's marker cell shows kUnknown, the scan goes on along the row, and the
      // row is then filled like any other.
      if (!detail) book_->setValue(sheet_, row, col, core::Value(std::string(kUnknown)));
    }
    if (detail)
      row = writeDetail(*detail, row) - 1;
    else
      fillRow(row, aVars);
  }
}

// Only a CopyTo before this gives a book. Saving leaves the book in place, so End can run again.
std::filesystem::path zExcelForm::End() {
  if (!book_) throw core::Error("No hay un libro que grabar", "End");
  std::filesystem::path target;
  try {
    if (lGrabar) {
      // typedFileName refuses a name with folders, and a name with no extension gets ".xlsx".
      const auto name = typedFileName(cTargetFile);
      if (!name) throw core::Error("El nombre del libro no puede llevar carpetas", "End", {cTargetFile});
      target = foundation::localPath(cRuta) / *name;
      if (target.extension().empty()) target += ".xlsx";
      book_->save(target);
      foundation::ZMSGINFO("Se generó el archivo:\r\n" + target.string() +
                           "\r\nUtilice la opción Documentos para acceder a la Carpeta.");
    } else {
      target = core::createTemporaryFile("libro-", ".xlsx");
      book_->save(target);
      process::openWithDesktop(target.string());
    }
  } catch (const std::exception& e) {
    // Each failure is logged and then rethrown to the caller.
    foundation::LOGDEBUG(std::string("zExcelForm: ") + e.what());
    throw;
  }
  return target;
}

// Opens its own copy of cBook, apart from the book CopyTo fills, and expects the "{inicia
// partida}" marker, not kDetailStart.
std::vector<std::string> zExcelForm::FormLoad(const std::string& sheet) const {
  sheet::TemplateBook book(cBook);
  std::vector<std::string> cells;
  bool inside = false;
  for (int row = 1; row <= book.lastRow(sheet); ++row)
    for (int col = 1; col <= book.lastCol(sheet); ++col) {
      const core::Value v = book.value(sheet, row, col);
      const std::string text = v.isText() ? lower(v.asText()) : std::string();
      // The start cell itself is not listed, but cells after it on the same row are.
      if (text.find("{inicia partida}") != std::string::npos) {
        inside = true;
        continue;
      }
      // inside is cleared before the push, so the end marker's cell is not listed.
      if (text.find(kDetailEnd) != std::string::npos) inside = false;
      if (inside && !v.isNil()) cells.push_back(sheet::cellName(row, col) + "=" + textOf(v));
    }
  for (const auto& c : cells) foundation::LOGDEBUG(c);
  return cells;
}

}  // namespace noravik::ui
