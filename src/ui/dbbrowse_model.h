#pragma once

#include <QAbstractTableModel>
#include <QTimer>
#include <cstdint>
#include <vector>

#include "platform/core/value.h"
#include "ui/dbbrowse_cursor.h"

namespace noravik::ui {

class TDBBrowse;

// The data grid's model: the rows of its cursor's order, read a window at a time. Row N is reached by
// its position in the order; nothing but the window is kept. The view is given only the rows that fit
// on the screen, from `top()` on (the grid's own scroll bar moves over the whole order), so that
// nothing the view keeps per row grows with the table.
class DBBrowseModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kWindow = 96;

  explicit DBBrowseModel(TDBBrowse& browse);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Rows in the order (counted to the end first when they are not all counted yet), and the
  // position (0-based) of the first one the view shows.
  int totalRows() const;
  int top() const { return top_; }
  // Where the cursor cannot count its rows at once (a filter: every row would be read), the first
  // page is shown when its rows are found and the rest is counted a little at a time while the
  // program waits for the user, or when a move needs it. The rows counted so far, whether that is
  // all of them, and a count taken on until it reaches `rows` (or the end).
  int knownRows() const { return count_; }
  bool countComplete() const { return complete_; }
  int rowsAtLeast(int rows) const;
  // Shows the rows from that position on (kept so that the page is full when it can be).
  void setTop(int position);
  // How many rows fit on the screen; true when that changed (the views were reset).
  bool setRowsShown(int rows);
  // The record number of the row at a position (0-based) in the order, 0 when there is none.
  uint32_t recNoAt(int position) const;
  // A cell's value as last read.
  core::Value valueAt(int position, int column) const;
  // Counts the rows again and forgets the window; the views are told.
  void reset();
  // Reads the window again; when the count changed the views are reset, else told of changed cells.
  void refresh();
  // Rows held now (never more than a window).
  int heldRows() const { return static_cast<int>(window_.size()); }

 signals:
  // More rows were counted (the scroll bar's range follows).
  void rowsCounted();

 private:
  struct Row {
    uint32_t recno = 0;
    std::vector<core::Value> values;
  };
  const Row* rowAt(int row) const;
  void load(int first) const;
  void loadFrom(BrowseCursor& cursor, int first) const;
  void clampTop();
  // Counts from the top until `rows` are known or the order ends, with the cursor's row kept.
  void countOn(int rows) const;
  // One step of the counting done while the program is idle.
  void countWhileIdle();
  // Counts the rows afresh: all of them where the cursor can at once, else the first page's.
  void recount();
  TDBBrowse& browse_;
  mutable int count_ = 0;
  mutable bool complete_ = true;
  mutable uint32_t lastCounted_ = 0;  // the record of the last row counted
  mutable uint64_t countStamp_ = 0;   // the cursor's change stamp when the counting began
  QTimer idleCount_;
  int top_ = 0;
  int shown_ = 0;
  int rowsShown_ = 30;
  mutable int first_ = 0;
  mutable std::vector<Row> window_;
};

}  // namespace noravik::ui
