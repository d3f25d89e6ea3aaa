/*
 * Keeps one workbook in memory for building or editing spreadsheets, with the active sheet named
 * by cSheet. A book read from an xlsx file also keeps a sheet::TemplateBook of the same file in
 * opened_. While that template exists, values go to both copies, layout is copied between template
 * cells only through SaveCell, and saving writes the template instead of the in-memory book.
 * zExcelCell reads and writes single cells of the active sheet through its owning zExcel.
 * EXCELCOLUMN and ZXLS2ARRAY are helpers that stand apart from the class.
 */
#include "foundation/excel/zexcel.h"

#include <algorithm>
#include <fstream>

#include "foundation/logs/message_hook.h"
#include "platform/core/lines.h"
#include "platform/core/temporary_file.h"
#include "platform/process/process.h"

namespace noravik::foundation {

using core::Value;
using sheet::SheetError;

namespace {

// An xlsx file is a zip archive, and zip archives begin with "PK". A file shorter than two bytes
// fails the read and counts as not xlsx.
bool isXlsx(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[2] = {};
  in.read(head, 2);
  return in && head[0] == 'P' && head[1] == 'K';
}

std::string trimmed(std::string_view s) {
  return std::string(core::trimmedOf(s));
}

}  // namespace

zExcel::~zExcel() = default;

void zExcel::requireBook() const {
  if (!isOpen()) throw SheetError("No hay un libro abierto", "Excel");
}

// An empty name reopens cBook. The workbook and template are both built before any member is
// replaced, so a read that throws leaves the open book as it was.
void zExcel::Open(const std::string& book) {
  std::filesystem::path path = book.empty() ? cBook : book;
  sheet::Workbook read = sheet::readWorkbook(path);
  // Only xlsx files get a template; other formats are edited as plain in-memory books.
  std::unique_ptr<sheet::TemplateBook> opened;
  if (isXlsx(path)) opened = std::make_unique<sheet::TemplateBook>(path);
  book_ = std::move(read);
  opened_ = std::move(opened);
  isNew_ = false;
  cBook = path.string();
  // cSheet follows the file's active sheet, or is empty for a book with no sheets.
  cSheet = book_.sheets().empty() ? std::string() : book_.sheets()[book_.activeIndex()].name();
}

// Discards the open book and its template without saving. The new book starts with the one named
// sheet, which becomes active.
sheet::Sheet& zExcel::BookNew(const std::string& name) {
  book_ = sheet::Workbook();
  opened_.reset();
  isNew_ = true;
  sheet::Sheet& s = book_.addSheet(name);
  cSheet = s.name();
  return s;
}

sheet::Sheet& zExcel::SheetNew(const std::string& name) {
  // With no book open, a new book is started instead.
  if (!isOpen()) return BookNew(name);
  // A template book cannot gain sheets, because saving writes only the template.
  if (opened_)
    throw SheetError("No se pueden agregar hojas a un libro abierto como plantilla", "Excel", {name});
  sheet::Sheet& s = book_.addSheet(name);
  cSheet = s.name();
  return s;
}

std::vector<std::string> zExcel::SheetList() const {
  std::vector<std::string> names;
  for (const auto& s : book_.sheets()) names.push_back(s.name());
  return names;
}

const std::string& zExcel::SheetActivate(const std::string& name) {
  requireBook();
  // An empty name only answers the active sheet's name. Otherwise cSheet takes the name the found
  // sheet reports.
  if (name.empty()) return cSheet;
  const sheet::Sheet* s = book_.findSheet(name);
  if (!s) throw SheetError("No existe la hoja en el libro", "Excel", {cBook, name});
  cSheet = s->name();
  return cSheet;
}

void zExcel::SheetToNewBook(const std::string& newName) {
  // The sheet is copied out before book_ is replaced, because the reference from activeSheet would
  // not survive the reset.
  sheet::Sheet kept = activeSheet();
  // The template is cut down to the same single sheet, so a later save writes what the in-memory
  // book now holds.
  if (opened_) opened_->keepOnlySheet(cSheet, newName);
  if (!newName.empty()) kept.setName(newName);
  book_ = sheet::Workbook();
  book_.sheets().push_back(std::move(kept));
  cSheet = book_.sheets().front().name();
}

sheet::Sheet& zExcel::activeSheet() {
  requireBook();
  sheet::Sheet* s = book_.findSheet(cSheet);
  if (!s) throw SheetError("No existe la hoja en el libro", "Excel", {cBook, cSheet});
  return *s;
}

const sheet::Sheet& zExcel::activeSheet() const {
  // Reuses the non-const lookup, which changes nothing in the book.
  return const_cast<zExcel*>(this)->activeSheet();
}

void zExcel::ColumnWidth(int col, double width) {
  // Templates take their sizes from SaveCell, so direct sizing is refused while opened_ exists;
  // RowHeight follows the same rule.
  if (opened_) throw SheetError("El ancho de columna de una plantilla se copia con SaveCell", "Excel");
  activeSheet().setColumnWidth(col, width);
}

void zExcel::RowHeight(int row, double height) {
  if (opened_) throw SheetError("La altura de fila de una plantilla se copia con SaveCell", "Excel");
  activeSheet().setRowHeight(row, height);
}

void zExcel::ColsAutoFit() {
  // Does nothing at all for a template book.
  if (!opened_) activeSheet().autoFitColumns();
}

void zExcel::FreezePanel(int row, int col) {
  activeSheet().freezePanes(row, col);
}

std::vector<std::vector<Value>> zExcel::UsedRange() const {
  return activeSheet().values();
}

// Copies the look of one cell to another, then writes a value if one is given. Without a template
// it copies the format, every merge that starts at the source cell shifted to the target (A1:B2
// copied to C5 becomes C5:D6), the source row's height and the source column's width.
void zExcel::SaveCell(int fromRow, int fromCol, int toRow, int toCol, const std::optional<Value>& value) {
  sheet::Sheet& s = activeSheet();
  if (opened_) {
    opened_->copyLook(cSheet, fromRow, fromCol, toRow, toCol);
  } else {
    const sheet::Cell* from = s.find(fromRow, fromCol);
    // A source cell that was never written gives the target the default format.
    s.cell(toRow, toCol).format = from ? from->format : sheet::Format{};
    // Loops over a copy of the merges because merge() adds to the list being read. A cell copied
    // onto itself adds no merge.
    for (const sheet::Range& m : std::vector<sheet::Range>(s.merges()))
      if (m.firstRow == fromRow && m.firstCol == fromCol && !(toRow == fromRow && toCol == fromCol))
        s.merge(sheet::Range{toRow, toCol, toRow + m.lastRow - m.firstRow, toCol + m.lastCol - m.firstCol});
    if (auto h = s.rowHeights().find(fromRow); h != s.rowHeights().end()) s.setRowHeight(toRow, h->second);
    if (auto w = s.columnWidths().find(fromCol); w != s.columnWidths().end())
      s.setColumnWidth(toCol, w->second);
  }
  // The value goes through zExcelCell, so a template book receives it in both copies.
  if (value) Cell(toRow, toCol).SetValue(*value);
}

std::filesystem::path zExcel::SaveAs(const std::string& path) {
  requireBook();
  // An empty path saves to cBookTarget. A name without an extension gets ".xlsx", so "ventas"
  // becomes "ventas.xlsx". The answer is the path that was written.
  std::filesystem::path target = path.empty() ? cBookTarget : path;
  if (target.empty()) throw SheetError("Falta el nombre del archivo a grabar", "Excel");
  if (!target.has_extension()) target += ".xlsx";
  if (opened_) {
    opened_->save(target);
  } else {
    sheet::writeXlsx(book_, target);
  }
  return target;
}

bool zExcel::Show() {
  requireBook();
  // Without a target the book goes to a new private file (never a name made of the sheet's, which
  // was typed); it stays for the viewer, which opens it after we return.
  const std::filesystem::path target =
      cBookTarget.empty() ? core::createTemporaryFile("libro-", ".xlsx") : std::filesystem::path(cBookTarget);
  // SaveAs throws before the opener is called when saving fails; otherwise the answer is whether
  // the desktop opened the saved file.
  return process::openWithDesktop(SaveAs(target.string()).string());
}

// Drops the book and template without saving; cBook, cSheet and cBookTarget keep their values.
void zExcel::End() {
  book_ = sheet::Workbook();
  opened_.reset();
  isNew_ = false;
}

Value zExcelCell::Value() const {
  return book_->activeSheet().value(row_, col_);
}

void zExcelCell::SetValue(const core::Value& value) {
  sheet::Sheet& s = book_->activeSheet();
  // For a template, the value goes to the template and to the in-memory sheet, so later reads
  // through Value see it. Any formula of the cell is cleared.
  if (book_->opened_) book_->opened_->setValue(book_->cSheet, row_, col_, value);
  sheet::Cell& c = s.cell(row_, col_);
  c.value = value;
  c.formula.clear();
}

void zExcelCell::SetFormula(const std::string& formula) {
  if (book_->opened_)
    throw SheetError("Las fórmulas de una plantilla son las de la plantilla", "Excel", {formula});
  book_->activeSheet().setFormula(row_, col_, formula);
}

// Hands out the cell's format for editing in place. This is refused for templates, whose formats
// come from SaveCell.
sheet::Format& zExcelCell::Format() {
  if (book_->opened_) throw SheetError("El formato de una plantilla se copia con SaveCell", "Excel");
  return book_->activeSheet().cell(row_, col_).format;
}

void zExcelCell::Merge(int lastRow, int lastCol) {
  if (book_->opened_)
    throw SheetError("Las celdas combinadas de una plantilla se copian con SaveCell", "Excel");
  book_->activeSheet().merge(sheet::Range{row_, col_, lastRow, lastCol});
}

std::string EXCELCOLUMN(int n) {
  // Columns outside 1..256 are reported to the user and answer "A1". Inside that range it answers
  // the sheet's column name, so 28 gives "AB".
  if (n < 1 || n > 256) {
    showSystemMessage("Valor de columna " + std::to_string(n) + " fuera de rango 1-256");
    return "A1";
  }
  return sheet::columnName(n);
}

// Unlike the append reader, blank headers are skipped rather than ending the header row, and no
// key is needed. A book with no sheets or an empty sheet answers an empty array.
XlsArray ZXLS2ARRAY(const std::string& file, const std::function<void(int, int)>& progress) {
  sheet::Workbook book = sheet::readWorkbook(file);
  XlsArray out;
  if (book.sheets().empty()) return out;
  auto grid = book.sheets()[book.activeIndex()].values();
  if (grid.empty()) return out;
  std::vector<size_t> keep;
  for (size_t c = 0; c < grid[0].size(); ++c) {
    const Value& h = grid[0][c];
    std::string text =
        h.isText() ? trimmed(h.asText()) : (h.isNil() ? std::string() : trimmed(h.toDisplay()));
    if (text.empty()) continue;
    out.headers.push_back(text);
    keep.push_back(c);
  }
  // Progress counts every cell, including columns with blank headers. With rows 4 cells wide and 6
  // grid rows, total is 24 and done reaches 20 after the last row.
  int total = static_cast<int>(grid.size() * grid[0].size()), done = 0;
  for (size_t r = 1; r < grid.size(); ++r) {
    std::vector<Value> row;
    for (size_t c : keep) row.push_back(grid[r][c]);
    out.rows.push_back(std::move(row));
    done += static_cast<int>(grid[r].size());
    if (progress) progress(done, total);
  }
  return out;
}

}  // namespace noravik::foundation
