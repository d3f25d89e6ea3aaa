#pragma once

#include <QAbstractTableModel>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/grid_views.h"
#include "platform/core/value.h"
#include "ui/browse_grid.h"
#include "ui/dbbrowse_cursor.h"
#include "ui/dbbrowse_model.h"

namespace noravik::ui {

class TDBBrowse;

// A column of the data grid, bound to a field of its data set.
struct TDBBrwColumn {
  QString cHeader;
  std::string cField;                 // the field shown; empty for none
  std::vector<std::string> cTagName;  // tag activated on a header click; several are cycled
  bool lVisible = true;
  bool lEditable = false;
  bool lFilter = true;
  bool lTotal = false;
  std::string cTotalField;  // the field the footer sums, when not the one shown
  std::string cPicture;
  int nSortMark = 0;  // 1 ascending, -1 descending
  int nResizeStyle = 1;
  double nPorcentW = 0;
  QString cFilterText;
  // For a column over a calculated field: the stored text fields its filter-bar text is looked for
  // in (a row passes when any of them holds it).
  std::vector<std::string> aFilterFields;
  // For a column over a calculated field that no stored field of the table holds (a name read from
  // another table): the condition over stored fields that its filter-bar text stands for.
  std::function<expr::NodePtr(const std::string& typed)> bFilter;
  // May rewrite the column's filter-bar text before it becomes a condition.
  std::function<QString(TDBBrowse&, const QString&)> OnFilterBar;
  // An icon column: the grid image (ui/grid_images.h) for the cell's value; the cell shows no text.
  std::function<int(const core::Value&)> bImage;
  // Filled from the field when the grid is bound.
  char cType = 'C';
  int nLen = 0;
  int nDec = 0;
};

// A list column over `field` ordering by `tags`; a calculated field (its name in lower case first)
// takes no filter-bar text.
TDBBrwColumn listColumn(const char* header, const char* field, std::vector<std::string> tags = {},
                        const char* picture = "");

// The grid over a data set (or a table's index). Its current row is the cursor's row: moving in the
// grid moves the data set, and the data set's moves, appends, deletes and other stations' writes are
// followed (a poll of the table's change stamp, F5, or Refresh()). The row shown as current is the
// selection: a click or a move makes it the only selected row; Shift with the arrows widens the
// selection from it.
class TDBBrowse : public BrowseGrid<TDBBrwColumn> {
  Q_OBJECT
 public:
  explicit TDBBrowse(QWidget* parent = nullptr);
  ~TDBBrowse() override;

  // Binds a data set: its filter becomes the base filter, and without columns one column per field is
  // made. A data set with another field list resets the columns (unless `keepColumns`).
  void SetDataSet(std::shared_ptr<data::TDBFDataSet> dataSet, bool keepColumns = false);
  // Binds another walk over rows (a table's index).
  void SetCursor(std::unique_ptr<BrowseCursor> cursor, bool keepColumns = false);
  BrowseCursor* Cursor() const { return cursor_.get(); }
  std::shared_ptr<data::TDBFDataSet> oDataSet() const { return dataSet_; }
  // Puts the base filter back and unbinds.
  void Free();

  void AddColumn(TDBBrwColumn column);

  std::string cOrgFilter;
  int nCurrTag = 1;

  std::function<bool(TDBBrowse&, const QString&)> OnSeek;  // replaces the automatic search
  std::function<bool(TDBBrowse&, int column)> OnHeaderClick;
  std::function<void(TDBBrowse&)> OnFilterChange;
  std::function<void(TDBBrowse&)> OnChange;
  std::function<bool(TDBBrowse&)> OnInsert;
  std::function<bool(TDBBrowse&)> OnDelete;
  std::function<core::Value(TDBBrowse&)> OnPastEof;

  // ---- position ----
  // The current row's position in the order (1-based), 0 when none.
  uint64_t CurrentRow() const;
  uint32_t RecNo() const;
  bool GoToRow(uint64_t position);
  void GoTop();
  void GoBottom();
  // After the data set moved by itself: the grid goes to its row.
  void Follow();
  // The other way: the data set goes back to the row the grid shows as current (after code moved it
  // without the grid following). False when the grid shows no row, or a row is being added or edited
  // (the data set stays on it).
  bool ToShownRow();
  // Reads the rows again (F5); also done when the table's change stamp moved.
  void Refresh();

  // ---- selection (record numbers) ----
  // 0 none, 1 add the current row, 2 toggle it, 3 from the last selected row to the current, 4 all.
  void Select(int mode);
  std::vector<uint32_t> SelectedRecNos() const;
  bool IsSelected(uint32_t recno) const;

  // ---- search, filter, order ----
  bool Seek(const QString& text);
  bool AutoSeek(const QString& text);
  void ApplyFilter() override;
  void Sort(int column);
  void OrdSetFocus(int column);
  void HeaderClick(int column) override;

  // ---- columns, views, font ----
  // The user's grid font (when one is saved) for a new grid.
  void ApplyUserFont();
  void AdjustColWidth(int column) override;
  // Every column as wide as its header and what its field holds: a text field's length (at most
  // kFitChars characters), a number's picture, a date; a column over no field of the table fits the
  // longest line of the rows it shows, and widens as it comes to show longer ones (rows grow as tall
  // as its lines). In the grid's font.
  void FitColumns();

  // ---- edits ----
  // Edits a cell in place (the current row, `column` 0-based; -1: the first editable column).
  bool EditCell(int column = -1);
  // Writes a value into a column of the current row under its record lock (during a row edit, into
  // the row being edited).
  bool PutValue(int column, const core::Value& value);
  // Row editing: the current row is locked once, its cells edited in turn and written together when
  // the edit ends (Enter on the last cell); Esc drops it.
  bool lRowMode = false;  // Enter edits the row rather than the cell
  bool EditRow();
  // Ends a row edit: with `cancel` drops it, otherwise writes it. False when nothing was written.
  bool CancelEdit(bool cancel);
  bool RowEditing() const { return rowEdit_; }
  // What the open row edit holds for a cell, shown until the row is written.
  std::optional<core::Value> pendingValue(int position, int column) const;
  bool Append();
  bool Delete();
  // Ends a lock wait the grid is showing.
  void CancelLockWait() { cancelWait_ = true; }
  core::Decimal Total(int column) const override;

  // FilterBarHost
  bool filterAllowed(int column) const override {
    const TDBBrwColumn& c = columns_[column];
    return c.lFilter && (!c.cField.empty() || !c.aFilterFields.empty() || c.bFilter);
  }

  DBBrowseModel* browseModel() const { return model_; }
  QTimer& changePoll() { return poll_; }

 signals:
  // The grid went to a row (a move, a click, a follow of the data set), the same one or another.
  void currentRecordChanged();

 protected:
  bool gridKey(const GridKey& key, QKeyEvent& event) override;
  void wheelEvent(QWheelEvent* event) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void updateGeometries() override;

 private:
  void bind(std::unique_ptr<BrowseCursor> cursor, bool keepColumns);
  // After FitColumns: the computed columns and the row height grown to the rows held now.
  void growToRows();
  void moveTo(int position, bool extend);
  int currentPos() const;
  int pageRows() const;
  int seekColumn() const;
  bool lockWait(const data::LockWaitEvent& event);
  void afterWrite();
  // The row at `position` becomes the current one and the only one selected.
  void selectOnly(int position, uint32_t recno);
  void updateTotals();
  void checkChanges();
  std::string sortKey(const TDBBrwColumn& column) const;

  std::shared_ptr<data::TDBFDataSet> dataSet_;
  std::unique_ptr<BrowseCursor> cursor_;
  DBBrowseModel* model_ = nullptr;
  std::set<uint32_t> selected_;
  uint32_t lastSelected_ = 0;
  int lastRow_ = 0;  // the grid's row before a reset, where it goes when its record left the order
  bool applyingFilter_ = false;
  bool following_ = false;
  bool moving_ = false;
  bool rowEdit_ = false;
  std::map<int, core::Value> pending_;
  QScrollBar* vbar_ = nullptr;
  bool cancelWait_ = false;
  bool waitShown_ = false;
  uint64_t stamp_ = 0;
  std::vector<core::Decimal> totals_;
  QTimer poll_;
  int sortSerial_ = 0;
  bool fitted_ = false;
};

}  // namespace noravik::ui
