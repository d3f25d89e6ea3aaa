#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace noravik::sheet {

// A workbook that cannot be read or written: damaged file, unknown format, full disk...
class SheetError : public core::Error {
 public:
  using core::Error::Error;
};

enum class HAlign { General, Left, Center, Right, Fill, Justify, CenterAcross };
enum class VAlign { Bottom, Top, Center, Justify };
enum class Border { None, Thin, Medium, Thick, Dashed, Dotted, Double, Hair };

// The look of a cell. Sizes are drawing measures (points), never amounts.
struct Format {
  std::string fontName;  // empty: the workbook's default font
  double fontSize = 0;   // 0: the default size
  bool bold = false;
  bool italic = false;
  bool underline = false;
  std::optional<uint32_t> fontColor;  // 0xRRGGBB
  std::optional<uint32_t> fillColor;  // 0xRRGGBB, solid fill
  std::string numberFormat;           // empty: General
  HAlign hAlign = HAlign::General;
  VAlign vAlign = VAlign::Bottom;
  bool wrap = false;
  Border left = Border::None, top = Border::None, right = Border::None, bottom = Border::None;

  bool isDefault() const { return *this == Format{}; }
  friend bool operator==(const Format&, const Format&) = default;
};

struct Cell {
  core::Value value;    // nil, logical, number, text, date or timestamp
  std::string formula;  // without the leading "="; empty for a plain value
  Format format;
};

// A block of cells, 1-based and inclusive.
struct Range {
  int firstRow = 1, firstCol = 1, lastRow = 1, lastCol = 1;
  bool contains(int row, int col) const {
    return row >= firstRow && row <= lastRow && col >= firstCol && col <= lastCol;
  }
  friend bool operator==(const Range&, const Range&) = default;
};

class Sheet {
 public:
  explicit Sheet(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  // Rows and columns count from 1, as users see them.
  Cell& cell(int row, int col);
  const Cell* find(int row, int col) const;
  // The cell's value, nil when the cell is empty.
  core::Value value(int row, int col) const;
  void setValue(int row, int col, core::Value value);
  // Formula text with or without its leading "=".
  void setFormula(int row, int col, std::string_view formula);
  void setFormat(int row, int col, const Format& format);

  const std::map<std::pair<int, int>, Cell>& cells() const { return cells_; }

  // The last row and column that hold a cell (0 when the sheet is empty).
  int lastRow() const;
  int lastCol() const;
  // The values from A1 to the last used row and column; empty cells are nil.
  std::vector<std::vector<core::Value>> values() const;

  // Column widths in characters and row heights in points.
  void setColumnWidth(int col, double width) { columnWidths_[col] = width; }
  void setRowHeight(int row, double height) { rowHeights_[row] = height; }
  const std::map<int, double>& columnWidths() const { return columnWidths_; }
  const std::map<int, double>& rowHeights() const { return rowHeights_; }
  // Widens every used column to its longest shown text.
  void autoFitColumns();

  void merge(const Range& range);
  const std::vector<Range>& merges() const { return merges_; }

  // Rows above `row` and columns left of `col` stay in place while scrolling.
  void freezePanes(int row, int col) { freeze_ = std::make_pair(row, col); }
  const std::optional<std::pair<int, int>>& frozen() const { return freeze_; }

 private:
  std::string name_;
  std::map<std::pair<int, int>, Cell> cells_;
  std::map<int, double> columnWidths_;
  std::map<int, double> rowHeights_;
  std::vector<Range> merges_;
  std::optional<std::pair<int, int>> freeze_;
};

class Workbook {
 public:
  // Adds a sheet; an empty name becomes "HojaN". Names are unique ignoring case.
  Sheet& addSheet(std::string name = {});
  Sheet* findSheet(std::string_view name);
  const Sheet* findSheet(std::string_view name) const;
  // The sheet that was active when the file was saved (0 for a new workbook).
  size_t activeIndex() const { return active_ < sheets_.size() ? active_ : 0; }
  void setActiveIndex(size_t index) { active_ = index; }
  std::deque<Sheet>& sheets() { return sheets_; }
  const std::deque<Sheet>& sheets() const { return sheets_; }

 private:
  std::deque<Sheet> sheets_;  // references to sheets stay valid as sheets are added
  size_t active_ = 0;
};

// Column letters of a 1-based column: 1 "A", 26 "Z", 27 "AA", 16384 "XFD".
std::string columnName(int col);
// "B7" for row 7, column 2.
std::string cellName(int row, int col);
// Parses "B7" or "$B$7"; nullopt when it is not a cell reference.
std::optional<std::pair<int, int>> parseCellName(std::string_view ref);

// Writes an .xlsx file (to a temporary name, then renamed over `path`).
void writeXlsx(const Workbook& book, const std::filesystem::path& path);

// One sheet of a workbook written as it is filled (see writeXlsxStream): rows go to the file in
// ascending order and are not kept, so an export of any size takes the same memory. Column widths
// and frozen panes may be set at any time.
class StreamSheet {
 public:
  struct Impl;
  explicit StreamSheet(std::unique_ptr<Impl> impl);
  ~StreamSheet();
  StreamSheet(const StreamSheet&) = delete;
  StreamSheet& operator=(const StreamSheet&) = delete;

  const std::string& name() const;
  void setColumnWidth(int col, double width);
  // A cell of `row`, which may not be above a row already written (SheetError otherwise).
  void write(int row, int col, const Cell& cell);
  // Merges a block and writes its first cell.
  void merge(const Range& range, const Cell& first);
  void freezePanes(int row, int col);

 private:
  std::unique_ptr<Impl> d_;
};

// Writes an .xlsx file of one sheet that `fill` writes row by row (under a temporary name, renamed over
// `path` once `fill` returned and the file is complete; nothing is left when `fill` throws).
void writeXlsxStream(const std::filesystem::path& path, const std::string& sheetName,
                     const std::function<void(StreamSheet&)>& fill);

// Reads every sheet of an .xlsx or a legacy .xls file (chosen by the file's content, not its name).
Workbook readWorkbook(const std::filesystem::path& path);
Workbook readXlsx(const std::filesystem::path& path);
Workbook readXls(const std::filesystem::path& path);

// Exact number of a cell's stored text ("12.50", "1.5E-3", "4E+2"); nullopt when it is not a number.
std::optional<core::Decimal> parseCellNumber(std::string_view text);
// True when a number format shows dates or times ("dd/mm/yyyy", "h:mm", "[$-409]mmm-yy"...).
bool isDateFormat(std::string_view formatCode);
// Spreadsheet serial day (1900 system unless `date1904`) to a date, or a timestamp when it has a time.
core::Value serialToDate(const core::Decimal& serial, bool date1904 = false);

}  // namespace noravik::sheet
