#pragma once

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "data/grid_views.h"
#include "platform/core/value.h"

// What the array grid and the data grid do alike: their footer, column chooser, saved views, font,
// column widths, order mark and the keys that move between columns. The grids pass their own columns;
// any column type with cHeader, lVisible, lTotal, cPicture, nSortMark, nResizeStyle and nPorcentW fits.

namespace noravik::ui {

// Column widths after the grid's width changed. Grid style 4: each column takes its share of the
// grid width. Otherwise the visible columns of style 2 or 5 (every visible column with grid style 3)
// share what the other visible columns leave: free = (grid - others - selector) / (count + 0.2);
// style 2 (and every column under grid style 3) takes it, style 5 its share of the grid width.
struct ColumnFit {
  bool visible = true;
  int width = 0;
  int style = 1;
  double share = 0;
};
std::vector<int> fitColumns(int gridWidth, int selectorWidth, int gridStyle,
                            const std::vector<ColumnFit>& columns);

// What a grid's filter bar asks of its grid.
class FilterBarHost {
 public:
  virtual ~FilterBarHost() = default;
  virtual int filterColumnCount() const = 0;
  virtual QString filterText(int column) const = 0;
  virtual bool filterAllowed(int column) const = 0;
  // A column's filter text was entered (Enter in its edit).
  virtual void filterEntered(int column, const QString& text) = 0;
};

// A text of the program (UTF-8) for Qt.
QString qText(const std::string& utf8);
// Text of a cell value: numbers through the column's picture (the whole number when wider), dates in
// the program's format, logicals "Sí" or "No".
QString gridCellText(const core::Value& value, const std::string& picture);
// Gives a grid the user's grid font (settings "BROWSES" FontName and FontSize), when one is saved.
void applyUserGridFont(QWidget& grid);

// What the window sets on either grid.
struct GridSettings {
  int nResizeStyle = 1;
  bool lMultiSelect = false;  // several rows may be selected (Shift with Up/Down, Ctrl+T)
  bool lAllowEdit = false;
  bool lAllowAppend = false;
  bool lAllowDelete = false;
  bool lAutoOrder = true;
  bool lAutoSeek = true;
  bool lAllowColumnHiding = true;
  QPointer<QLabel> oStatusPanel;  // shows "Busca: " and the search text
  // Where saved views and the grid font are kept (set by the window; without it Ctrl+F11 and Ctrl+F12
  // work for this session only).
  std::optional<data::GridViewFiles> oViewFiles;
};

// The grid's header; below the captions it holds the filter bar, one edit per column. Return in a box,
// or leaving it (Tab, Shift+Tab, Down, a click elsewhere), applies the box's condition when it changed;
// Tab and Shift+Tab go to the next and previous box shown, and past the last or first to the rows, as
// Down does.
class THeader : public QHeaderView {
  Q_OBJECT
 public:
  THeader(QTableView& grid, FilterBarHost& host);
  void setFilterBar(bool on);
  bool filterBar() const { return filterBar_; }
  QLineEdit* oFilterEdit(int column) const;
  void placeEdits();
  QSize sizeHint() const override;

 protected:
  void updateGeometries() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void syncEdits();
  int editColumn(const QObject* edit) const;
  void enter(int column);
  QWidget* nextStop(int column, bool backward) const;
  QTableView& grid_;
  FilterBarHost& host_;
  bool filterBar_ = false;
  std::vector<QLineEdit*> edits_;
};

// The totals under the columns (those with lTotal), through each column's picture.
template <class Grid>
class GridFooter : public QWidget {
 public:
  explicit GridFooter(Grid& browse) : QWidget(&browse), browse_(browse) {
    setObjectName(QStringLiteral("footer"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::ButtonText));
    QHeaderView* header = browse_.horizontalHeader();
    for (int c = 0; c < static_cast<int>(browse_.Columns().size()); ++c) {
      const auto& column = browse_.Columns()[c];
      if (!column.lTotal || header->isSectionHidden(c)) continue;
      const QRect cell(header->sectionViewportPosition(c) + 2, 0, header->sectionSize(c) - 6, height());
      painter.drawText(cell, Qt::AlignRight | Qt::AlignVCenter,
                       gridCellText(browse_.Total(c), column.cPicture));
    }
  }

 private:
  Grid& browse_;
};

// The settings both grids start with; `selectionMode` is theirs.
void setUpGrid(QTableView& grid, THeader* header, QAbstractItemModel* model,
               QAbstractItemView::SelectionMode selectionMode);
// The footer starts hidden and follows the horizontal scroll; header clicks go to HeaderClick; the
// user's grid font, when one is saved.
template <class Grid>
void connectGrid(Grid& grid, THeader* header, QWidget* footer) {
  footer->hide();
  QObject::connect(header, &QHeaderView::sectionClicked, &grid,
                   [&grid](int column) { grid.HeaderClick(column); });
  QObject::connect(grid.horizontalScrollBar(), &QScrollBar::valueChanged, footer,
                   [footer] { footer->update(); });
  applyUserGridFont(grid);
}

// Shows or hides the columns by their lVisible, rebuilds the filter bar's edits and shows the footer
// when a column has a total.
template <class Column>
void syncColumns(QTableView& grid, THeader& header, QWidget& footer, const std::vector<Column>& columns);

template <class Column>
std::vector<bool> visibleColumns(const std::vector<Column>& columns) {
  std::vector<bool> visible;
  for (const auto& c : columns) visible.push_back(c.lVisible);
  return visible;
}

template <class Column>
std::string visibilityOf(const std::vector<Column>& columns) {
  return data::visibilityString(visibleColumns(columns));
}

// Applies a saved visibility to the columns and the grid; the caller places the filter edits and
// repaints the footer.
template <class Column>
void applyVisibilityTo(QTableView& grid, std::vector<Column>& columns, const std::string& visibility) {
  std::vector<bool> visible = visibleColumns(columns);
  data::applyVisibility(visible, visibility);
  for (size_t c = 0; c < columns.size(); ++c) {
    columns[c].lVisible = visible[c];
    grid.setColumnHidden(static_cast<int>(c), !visible[c]);
  }
}

// The column chooser: the visibility chosen, nothing when the user cancelled.
std::optional<std::string> chooseVisibility(QWidget* grid, const std::vector<QString>& headers,
                                            std::vector<bool> visible);
template <class Column>
std::optional<std::string> chooseVisibility(QWidget* grid, const std::vector<Column>& columns) {
  std::vector<QString> headers;
  for (const auto& c : columns) headers.push_back(c.cHeader);
  return chooseVisibility(grid, headers, visibleColumns(columns));
}

// Ctrl+F11: the saved views of the active window's module; the visibility picked, if any.
std::optional<std::string> pickView(QWidget& grid, const std::optional<data::GridViewFiles>& files,
                                    const std::string& visibility);
// Ctrl+F12: the font dialog; true when the grid was given a new font.
bool pickFont(QWidget& grid, const std::optional<data::GridViewFiles>& files);

// A column's width for its header and the text of rows `first`..`last` of the view's model.
void fitColumnToText(QTableView& grid, int column, const QString& header, int first, int last);
// Columns as wide as grids open them: a header with room for the sort mark, and at most kFitChars
// characters of text.
inline constexpr int kFitChars = 40;
int headerFitWidth(const QTableView& grid, const QString& header);
// The widest line (at most kFitChars characters) of a column over the model's first `rows` rows, in
// the grid's font; `lines` rises to the most lines a cell of them holds.
int widestCellLine(const QTableView& grid, int column, int rows, int& lines);

// Fits the columns to the viewport's width by the grid's and the columns' resize styles; a column
// without a share takes the one its width gives it now.
template <class Column>
void fitColumnsToWidth(QTableView& grid, std::vector<Column>& columns, int gridStyle, int selectorWidth);

// Marks a column as the order (1 ascending, -1 descending) in the columns and the header.
template <class Column>
void markOrder(QHeaderView& header, std::vector<Column>& columns, int column, int mark) {
  for (auto& c : columns) c.nSortMark = 0;
  columns[column].nSortMark = mark;
  header.setSortIndicatorShown(true);
  header.setSortIndicator(column, mark > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Left and Right go to the next visible column that way; with Ctrl to the first or last one.
void stepColumn(QTableView& grid, int key, bool ctrl);

// The keys both grids answer alike: Ctrl+T and Ctrl+N select all rows and none, Ctrl+F11 and Ctrl+F12
// show the views and the font, Home, End, PageUp and PageDown move (with Ctrl to the ends) and end the
// search, Left and Right step over the columns, Insert and Delete append and delete when allowed and
// Backspace shortens the search. `current` and `count` are row positions as `moveTo` takes them; true
// when the key was answered.
template <class Grid, class MoveTo>
bool commonGridKey(Grid& grid, int key, bool ctrl, bool shift, int current, int count, int page,
                   MoveTo moveTo) {
  if (ctrl && key == Qt::Key_T) return grid.Select(4), true;
  if (ctrl && key == Qt::Key_N) return grid.Select(0), true;
  if (ctrl && key == Qt::Key_F12) return grid.ShowFontConfig(), true;
  if (ctrl && key == Qt::Key_F11) return grid.ShowViews(), true;
  switch (key) {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      grid.ClearSeek();
      const bool up = key == Qt::Key_Home || key == Qt::Key_PageUp;
      if (key == Qt::Key_Home || key == Qt::Key_End || ctrl)
        moveTo(up ? 0 : count - 1);
      else
        moveTo(up ? current - page : current + page);
      return true;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
      stepColumn(grid, key, ctrl);
      return true;
    case Qt::Key_Insert:
      if (!ctrl && !shift && grid.lAllowAppend) grid.Append();
      return true;
    case Qt::Key_Delete:
      if (!ctrl && !shift && grid.lAllowDelete) grid.Delete();
      return true;
    case Qt::Key_Backspace: {
      // The search text loses its last character.
      const QString text = grid.SeekText();
      if (text.isEmpty()) return true;
      const QString shorter = text.left(text.size() - 1);
      if (shorter.isEmpty())
        grid.ClearSeek();
      else
        grid.Seek(shorter);
      return true;
    }
    default:
      return false;
  }
}

// The footer's height (0 when hidden) as the viewport's bottom margin, and its place under the rows.
int footerHeight(const QWidget& grid, const QWidget* footer);
void placeFooter(QWidget& footer, const QRect& viewportArea, int height);

// ---- templates over the columns ----

template <class Column>
void syncColumns(QTableView& grid, THeader& header, QWidget& footer, const std::vector<Column>& columns) {
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) grid.setColumnHidden(c, !columns[c].lVisible);
  header.setFilterBar(header.filterBar());
  footer.setVisible(std::any_of(columns.begin(), columns.end(), [](const auto& c) { return c.lTotal; }));
}

template <class Column>
void fitColumnsToWidth(QTableView& grid, std::vector<Column>& columns, int gridStyle, int selectorWidth) {
  const int gridWidth = grid.viewport()->width();
  std::vector<ColumnFit> fits;
  for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
    Column& column = columns[c];
    if (column.nPorcentW <= 0 && gridWidth > 0)
      column.nPorcentW = static_cast<double>(grid.columnWidth(c)) / gridWidth;
    fits.push_back({!grid.isColumnHidden(c), grid.columnWidth(c), column.nResizeStyle, column.nPorcentW});
  }
  const std::vector<int> widths = fitColumns(gridWidth, selectorWidth, gridStyle, fits);
  for (int c = 0; c < static_cast<int>(widths.size()); ++c)
    if (widths[c] != grid.columnWidth(c)) grid.setColumnWidth(c, std::max(widths[c], 1));
}

}  // namespace noravik::ui
