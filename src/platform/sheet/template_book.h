#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/sheet/workbook.h"

namespace noravik::sheet {

// An .xlsx template ("Formatos.xlsx") opened for filling. Everything the template holds (styles,
// merges, column widths, row heights, pictures, print set-up, its own formulas) stays as it is; only
// the cells written change. Values written are never formulas: a text that starts with "=" is a text.
class TemplateBook {
 public:
  explicit TemplateBook(const std::filesystem::path& path);
  ~TemplateBook();
  TemplateBook(const TemplateBook&) = delete;
  TemplateBook& operator=(const TemplateBook&) = delete;

  std::vector<std::string> sheetNames() const;
  bool hasSheet(const std::string& sheet) const;
  // Drops every other sheet and, when `newName` is given, renames the one kept.
  void keepOnlySheet(const std::string& sheet, const std::string& newName = {});

  core::Value value(const std::string& sheet, int row, int col) const;
  std::string formula(const std::string& sheet, int row, int col) const;
  int lastRow(const std::string& sheet) const;
  int lastCol(const std::string& sheet) const;
  std::optional<Range> mergeAt(const std::string& sheet, int row, int col) const;
  std::optional<double> columnWidth(const std::string& sheet, int col) const;
  std::optional<double> rowHeight(const std::string& sheet, int row) const;

  // Writes a value keeping the cell's look (a date gets a date format when its cell has none).
  void setValue(const std::string& sheet, int row, int col, const core::Value& value);
  // Gives cell `to` the look of cell `from`: its style, its row's height, its column's width and,
  // when `from` heads a merged block, a block of the same shape at `to`.
  void copyLook(const std::string& sheet, int fromRow, int fromCol, int toRow, int toCol);
  // Opens `count` empty rows before `row`, moving the rows below (cells, heights, merges and the
  // references of formulas) down.
  void insertRows(const std::string& sheet, int row, int count);
  // Copies a whole row (values, formulas, styles, height, single-row merges) onto another row.
  void copyRow(const std::string& sheet, int fromRow, int toRow);

  // Writes the filled book (to a temporary name, then renamed over `path`).
  void save(const std::filesystem::path& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace noravik::sheet
