#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/sheet/template_book.h"
#include "platform/sheet/workbook.h"

namespace noravik::foundation {

class zExcel;

// One cell of the active sheet of a zExcel workbook.
class zExcelCell {
 public:
  zExcelCell(zExcel& book, int row, int col) : book_(&book), row_(row), col_(col) {}
  int row() const { return row_; }
  int col() const { return col_; }
  core::Value Value() const;
  // Writes a value. A text is always a text: "=1+1" and "00123" stay as typed.
  void SetValue(const core::Value& value);
  // A formula of the program's own (totals of a new workbook); never built from data.
  void SetFormula(const std::string& formula);
  // The look of a cell of a new workbook (a template's cells take their look with SaveCell).
  sheet::Format& Format();
  void Merge(int lastRow, int lastCol);

 private:
  zExcel* book_;
  int row_, col_;
};

// Spreadsheets without a spreadsheet program: a workbook file opened to read or to fill as a
// template ("Formatos.xlsx"), or a new workbook built in memory and saved as .xlsx. Errors of the
// files (missing, damaged, not writable) throw sheet::SheetError with a message for the user.
class zExcel {
 public:
  std::string cBook;        // workbook file
  std::string cSheet;       // active sheet's name
  std::string cBookTarget;  // where Show and SaveAs write
  core::Array aVars;
  core::Array aDetails;

  zExcel() = default;
  ~zExcel();

  // Opens an .xlsx or .xls workbook (default cBook), its active sheet active; an .xlsx can then be
  // filled and saved as a copy.
  void Open(const std::string& book = {});
  // A new workbook whose first sheet (named `name` when given) becomes the active one.
  sheet::Sheet& BookNew(const std::string& name = {});
  sheet::Sheet& SheetNew(const std::string& name = {});
  std::vector<std::string> SheetList() const;
  // With no name, the active sheet; otherwise makes the named sheet active (cSheet keeps its name).
  const std::string& SheetActivate(const std::string& name = {});
  // Turns the opened book into a copy of its active sheet alone, named `newName` (a template
  // sheet copied into a book of its own, with its look, merges, widths and heights).
  void SheetToNewBook(const std::string& newName);

  zExcelCell Cell(int row, int col) { return zExcelCell(*this, row, col); }
  void ColumnWidth(int col, double width);
  void RowHeight(int row, double height);
  void ColsAutoFit();
  void FreezePanel(int row, int col);

  // The active sheet's used range from A1: its rows of values (empty cells nil).
  std::vector<std::vector<core::Value>> UsedRange() const;

  // Copies a template cell's look onto another cell (borders, fill, fonts, alignment, number
  // format, wrap, merge shape, row height, column width) and, when given, writes the value. A value
  // is never a formula: a text starting with "=" is written as that text.
  void SaveCell(int fromRow, int fromCol, int toRow, int toCol, const std::optional<core::Value>& value = {});

  // Writes the workbook (new, or the filled copy of the one opened) to `path` (default cBookTarget).
  std::filesystem::path SaveAs(const std::string& path = {});
  // Saves (to cBookTarget, or a temporary file) and opens it with the desktop's spreadsheet program.
  bool Show();
  // Drops the workbook.
  void End();

  bool isOpen() const { return opened_ != nullptr || isNew_; }
  // The sheet model of a new workbook or the values read from an opened one.
  sheet::Sheet& activeSheet();
  const sheet::Sheet& activeSheet() const;

 private:
  friend class zExcelCell;
  void requireBook() const;

  sheet::Workbook book_;
  std::unique_ptr<sheet::TemplateBook> opened_;
  bool isNew_ = false;
};

// Column letters of column n: 1 "A" ... 26 "Z", 27 "AA" ... 256 "IV". Outside 1-256 shows
// "Valor de columna n fuera de rango 1-256" and answers "A1".
std::string EXCELCOLUMN(int n);

// {headers, rows} of the active sheet of a workbook: headers are the trimmed non-empty texts
// of row 1; columns with an empty header are left out of every row. `progress` (cells done, cells
// in all) is called as the cells are read.
struct XlsArray {
  std::vector<std::string> headers;
  std::vector<std::vector<core::Value>> rows;
};
XlsArray ZXLS2ARRAY(const std::string& file, const std::function<void(int, int)>& progress = {});

}  // namespace noravik::foundation
