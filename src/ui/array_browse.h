#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/grid_views.h"
#include "platform/core/value.h"
#include "ui/browse_grid.h"

namespace noravik::ui {

class TArrayBrowse;

// A column of an array grid.
struct TArrayBrwColumn {
  QString cHeader;
  int nIndex = 0;  // position (1-based) of the column's value in a row; 0: the column's own
  bool lTabStop = true;
  bool lSort = false;  // header click orders by it (with the grid's automatic ordering)
  bool lVisible = true;
  bool lEditable = false;
  // With lEditable, decides per row (given the row's values) whether its cell takes edits; empty:
  // every row.
  std::function<bool(const core::Array& row)> bEditWhen;
  bool lFilter = true;   // takes filter-bar text
  char cType = 0;        // 'C', 'N', 'D' or 'L'; 0: the type of the first row's value
  std::string cPicture;  // numeric picture of the cells
  int nLen = 0;          // width of the column's key for incremental search; 0: the widest value
  bool lTotal = false;   // the footer shows the column's sum
  QString Cargo;         // "%..." makes the cell editor an amount editor
  int nSortMark = 0;     // 1 ascending, -1 descending, 0 none
  int nResizeStyle = 1;  // 2: takes a share of the free width; 5: its percentage of the grid width
  double nPorcentW = 0;  // width as a share of the grid width (0: taken from the width at first fit)
  QString cFilterText;
  // A choice list of (key, description): the cell shows "key - description", its editor is a combo
  // of these entries after an empty one, and the cell stores the chosen key. A stored key the list
  // does not have is shown and offered as it is, so that editing the row keeps it. Empty: a text
  // editor.
  std::vector<std::pair<std::string, std::string>> aChoices;
  // Cell-editor events: F3 look-up; Ctrl+"+" and Ctrl+"-" on amount editors.
  std::function<core::Value(TArrayBrowse&, const core::Value&)> OnBtnClicF3;
  std::function<core::Value(TArrayBrowse&, const core::Value&)> OnCtrlPlus;
  std::function<core::Value(TArrayBrowse&, const core::Value&)> OnCtrlMinus;
};

// A read-only column showing the row's value at `index` (1-based) with the given type and picture.
TArrayBrwColumn readOnlyColumn(const char* header, int index, char type = 'C', const char* picture = "");

// The model of an array grid: the rows of a shared array (each row an array of values, or a single
// value) in the grid's order and through its filter.
class ArrayBrowseModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ArrayBrowseModel(TArrayBrowse& browse) : browse_(browse) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The position in the array (0-based) of a shown row, and back (-1 when not shown).
  int dataRow(int shownRow) const;
  int shownRow(int dataRow) const;
  // Filters and orders the rows again and tells the views. Answers the columns whose filter text
  // failed.
  std::vector<int> reset();
  // When the rows and columns keep their places, redraws them where they are (an open cell editor
  // stays open) and answers true; otherwise changes nothing and answers false.
  bool refreshInPlace();

 private:
  std::vector<int> rebuild();
  TArrayBrowse& browse_;
  std::vector<int> order_;
  int columns_ = 0;  // the columns at the last reset
};

// The grid over a two-dimensional array in memory.
class TArrayBrowse : public BrowseGrid<TArrayBrwColumn> {
  Q_OBJECT
 public:
  explicit TArrayBrowse(QWidget* parent = nullptr);

  // The rows: an array of arrays, shared with the caller (edits land in it).
  void SetArray(core::Value rows);
  const core::Value& Array() const { return rows_; }
  void AddColumn(TArrayBrwColumn column);
  // Re-reads the rows and columns (after the caller changed them).
  void Refresh();

  core::Array aCutRows;
  bool lSwapRows = false;
  core::Array aRowOriginal;

  std::function<bool(TArrayBrowse&)> OnEdit;            // may veto an edit
  std::function<core::Value(TArrayBrowse&)> OnPastEof;  // a value answered means: no new row
  std::function<bool(TArrayBrowse&)> OnInsert;
  std::function<bool(TArrayBrowse&)> OnDelete;
  std::function<bool(TArrayBrowse&, int column)> OnHeaderClick;  // false vetoes
  std::function<void(TArrayBrowse&)> OnFilterChange;
  std::function<void(TArrayBrowse&, int key)> OnKeyDown;  // F4..F9, F12, "+" and "-"
  std::function<void(TArrayBrowse&)> OnChange;            // the cells changed
  // A value typed into a cell was stored there: the cell's row (its position in the array, 1-based),
  // its column (1-based) and the value. It comes whichever way the cell was left (Tab, Enter, a click
  // in or out of the grid, the focus going elsewhere), before OnChange, and the rows may be replaced
  // from it.
  std::function<void(TArrayBrowse&, int row, int column, const core::Value& value)> OnPostEdit;

  // The current row's position in the array (1-based), 0 when none.
  int CurrentRow() const;
  // Moves to a row given by its position in the array (1-based); false when it is not shown.
  bool GoToRow(int position);
  // Positions in the array (1-based) of the selected rows, in the order shown.
  std::vector<int> SelectedRows() const;
  // 0 none, 1 add the current row, 2 toggle it, 3 from the last selected row to the current, 4 all.
  void Select(int mode);

  // Incremental search in the ordered column (else the first visible one). A run of digits that is not
  // found is tried again with leading zeros up to the key's width. False (and a beep) when nothing
  // matches; the position stays.
  bool Seek(const QString& text);
  // Applies the filter-bar texts; a text that is not a valid filter for its column beeps and is emptied.
  void ApplyFilter() override;
  int ShownRowCount() const;

  // Orders by a column: a mark of 0 or less orders ascending, otherwise descending.
  void Sort(int column);
  void HeaderClick(int column) override;

  void AdjustColWidth(int column) override;
  // Columns widen, never narrow, to their header, their picture and the text of the first rows (at
  // most kFitChars characters a line): a grid opens with its names whole.
  void growColumns();

  // Starts editing the current row at its first editable column; false when refused.
  bool Edit(bool fromKey = false);
  // A cell editor is open.
  bool Editing() const { return state() == QAbstractItemView::EditingState; }
  // The open cell editor of the current cell, or nullptr.
  QWidget* CurrentEditor() const;
  // Stores what the open cell editor holds into its cell, as leaving the cell does, and closes it;
  // false when no editor was open.
  bool CommitEditor();
  core::Value GetValue(int column, int row = 0) const;  // column and row 1-based; row 0: current
  core::Value SetValue(int column, const core::Value& value, int row = 0);
  bool SwapRows(int first, int second);
  void CutRow();
  void PasteRow();
  bool RowEmpty(int row = 0) const;
  int ColPos(const QString& header) const;
  std::vector<QString> GetHeaders() const;
  void Append();
  void Delete();

  core::Decimal Total(int column) const override;

  // For the model and the header.
  core::Value cell(int dataRow, int column) const;
  char columnType(int column) const;
  void setCell(int dataRow, int column, const core::Value& value);
  // The cell (array position 0-based, column 0-based) takes edits: the grid allows editing, the
  // column is editable and its rule accepts the row.
  bool cellEditable(int dataRow, int column) const;

  // FilterBarHost
  bool filterAllowed(int column) const override { return columns_[column].lFilter; }

 protected:
  bool gridKey(const GridKey& key, QKeyEvent& event) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  void updateGeometries() override;

 private:
  void moveTo(int shownRow, bool extend);
  // Before rows come from outside: the open cell editor gives what was typed in it and closes.
  void settleEditor();
  void afterRowsChanged();
  int seekColumn() const;
  QString seekKey(int dataRow, int column) const;
  void updateFooter();

  friend class ArrayBrowseModel;

  core::Value rows_;
  ArrayBrowseModel* model_ = nullptr;
  bool leavingEditor_ = false;  // an editor closes with Tab or Shift+Tab
  bool committing_ = false;     // a cell editor's value is being stored
  bool resetPending_ = false;   // rows replaced during a commit, shown once the editor closed
};

}  // namespace noravik::ui
