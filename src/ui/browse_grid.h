#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QTableView>
#include <string>
#include <vector>

#include "platform/core/decimal.h"
#include "ui/browse_common.h"

namespace noravik::ui {

// The base of the array grid and the data grid: the columns, the header with its filter bar, the
// footer, the search text, the column chooser, saved views, font and column widths work alike on
// both. Each grid adds its model, its rows and how it filters, searches and orders them.
template <class Column>
class BrowseGrid : public QTableView, public FilterBarHost, public GridSettings {
 public:
  std::vector<Column>& Columns() { return columns_; }
  const std::vector<Column>& Columns() const { return columns_; }

  // The grid's own parts.
  virtual void ApplyFilter() = 0;
  virtual void HeaderClick(int column) = 0;
  virtual void AdjustColWidth(int column) = 0;
  // The footer's total of a column.
  virtual core::Decimal Total(int column) const = 0;

  const QString& SeekText() const { return seekText_; }
  void ClearSeek() {
    seekText_.clear();
    if (oStatusPanel) oStatusPanel->clear();
  }

  void SetFilterBar(bool on) {
    if (!on)
      for (auto& c : columns_) c.cFilterText.clear();
    header_->setFilterBar(on);
    if (!on) ApplyFilter();
    updateGeometries();
  }
  bool FilterBar() const { return header_->filterBar(); }
  // Sets a column's filter-bar text and applies the filter; a column that takes no filter beeps.
  void SetFilterText(int column, const QString& text) {
    if (column < 0 || column >= static_cast<int>(columns_.size())) return;
    if (!filterAllowed(column)) {
      QApplication::beep();
      return;
    }
    columns_[column].cFilterText = text;
    ApplyFilter();
  }

  std::string VisibilityString() const { return visibilityOf(columns_); }
  void ApplyVisibility(const std::string& visibility) {
    applyVisibilityTo(*this, columns_, visibility);
    header_->placeEdits();
    footer_->update();
  }
  // The column chooser; answers 1.
  int SetColumns() {
    if (!lAllowColumnHiding) return 1;
    if (const auto visibility = chooseVisibility(this, columns_)) ApplyVisibility(*visibility);
    return 1;
  }
  // Ctrl+F11 and Ctrl+F12: saved views and grid font.
  void ShowViews() {
    if (const auto visibility = pickView(*this, oViewFiles, VisibilityString())) ApplyVisibility(*visibility);
  }
  void ShowFontConfig() {
    if (!pickFont(*this, oViewFiles)) return;
    for (int c = 0; c < static_cast<int>(columns_.size()); ++c) AdjustColWidth(c);
  }
  // Fits the columns to the grid's width by the grid's and the columns' resize styles.
  void ReSize() {
    fitColumnsToWidth(*this, columns_, nResizeStyle,
                      verticalHeader()->isVisible() ? verticalHeader()->width() : 0);
  }

  // FilterBarHost
  int filterColumnCount() const override { return static_cast<int>(columns_.size()); }
  QString filterText(int column) const override { return columns_[column].cFilterText; }
  void filterEntered(int column, const QString& text) override { SetFilterText(column, text); }

 protected:
  explicit BrowseGrid(QWidget* parent) : QTableView(parent) {}

  // A key as both grids read it: the keypad's modifier left out.
  struct GridKey {
    int key = 0;
    bool ctrl = false;
    bool shift = false;
    QString text;
    // A printable character typed without Ctrl: it searches or starts an edit.
    bool typed() const { return !ctrl && !text.isEmpty() && text.at(0).isPrint(); }
  };
  // The grid's answer to a key (commonGridKey and its own keys); false leaves the key to the view.
  virtual bool gridKey(const GridKey& key, QKeyEvent& event) = 0;

  void keyPressEvent(QKeyEvent* event) override {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    event->accept();
    if (gridKey(
            {event->key(), (mods & Qt::ControlModifier) != 0, (mods & Qt::ShiftModifier) != 0, event->text()},
            *event))
      return;
    event->ignore();
    QTableView::keyPressEvent(event);
  }

  // The header, the settings both grids start with and the footer, once the grid's model exists.
  void setUpBrowse(QAbstractItemModel* model, QAbstractItemView::SelectionMode selectionMode) {
    header_ = new THeader(*this, *this);
    setUpGrid(*this, header_, model, selectionMode);
    footer_ = new GridFooter<BrowseGrid>(*this);
    connectGrid(*this, header_, footer_);
  }

  void resizeEvent(QResizeEvent* event) override {
    QTableView::resizeEvent(event);
    ReSize();
  }
  void scrollContentsBy(int dx, int dy) override {
    QTableView::scrollContentsBy(dx, dy);
    if (dx != 0 && footer_) {
      header_->placeEdits();
      footer_->update();
    }
  }

  std::vector<Column> columns_;
  THeader* header_ = nullptr;
  QWidget* footer_ = nullptr;
  QString seekText_;
  int anchor_ = -1;  // the row a Shift selection started from
  bool inGeometry_ = false;
};

}  // namespace noravik::ui
