/*
 * The grid's table model reads its rows through the browse's cursor a window of kWindow rows at a
 * time, keyed by their position in the order, and hands the view only the rows that fit on screen,
 * starting at top_. Where the cursor can count at once, keyCount() gives the total. Otherwise
 * countOn walks the rows with skip(1), first as far as the first page needs and then in timed
 * steps while the program is idle, and it starts again whenever the cursor's change stamp moves.
 * Counting and window reads both leave the cursor on the row it held, or past the end. Typed cells
 * pass through typedValue before the browse's PutValue takes them.
 */
#include "ui/dbbrowse_model.h"

#include <QApplication>
#include <algorithm>
#include <chrono>

#include "foundation/logs/debug.h"
#include "foundation/logs/message_hook.h"
#include "foundation/text/input_picture.h"
#include "platform/core/error.h"
#include "ui/dbbrowse.h"
#include "ui/grid_images.h"

namespace noravik::ui {

namespace {

// A cell's typed text as a value of its field's type; nothing when it is not one.
std::optional<core::Value> typedValue(const QString& text, const TDBBrwColumn& column) {
  const std::string s = text.trimmed().toStdString();
  switch (column.cType) {
    case 'N':
      // As the program writes numbers: the point for the decimals, the comma between thousands.
      if (const std::optional<core::Decimal> number = foundation::readTypedNumber(s))
        return core::Value(*number);
      return std::nullopt;
    case 'D': {
      // A blank date is the empty date, not a refused entry.
      if (s.empty()) return core::Value(core::Date());
      auto d = core::Date::fromText(s);
      if (!d) return std::nullopt;
      return core::Value(*d);
    }
    case 'L': {
      const QString t = text.trimmed().toUpper();
      // After upper-casing, text starting with S, T or Y, or exactly "1", is true; anything else,
      // blank included, is false, so a logical cell never refuses what is typed.
      return core::Value(t.startsWith('S') || t.startsWith('T') || t.startsWith('Y') || t == "1");
    }
    default:
      // Other types keep the text as typed, untrimmed.
      return core::Value(text.toStdString());
  }
}

}  // namespace

namespace {

// Rows counted at once beyond those a move needs; how long the program waits before counting the
// rest (the first page is drawn first) and how long one step of that counting may take.
constexpr int kCountAhead = DBBrowseModel::kWindow / 2;
constexpr int kFirstIdleStep = 50;
constexpr auto kIdleStep = std::chrono::milliseconds(15);

}  // namespace

DBBrowseModel::DBBrowseModel(TDBBrowse& browse) : browse_(browse) {
  connect(&idleCount_, &QTimer::timeout, this, &DBBrowseModel::countWhileIdle);
}

int DBBrowseModel::totalRows() const {
  // With a filter this reads every remaining row before answering.
  if (!complete_) countOn(INT32_MAX);
  return count_;
}

int DBBrowseModel::rowsAtLeast(int rows) const {
  // Counts kCountAhead rows past the request, with a cap that keeps the sum from overflowing int:
  // asking for 100 counts on to 148 (kWindow 96 / 2 = 48).
  if (!complete_ && count_ < rows) countOn(rows >= INT32_MAX - kCountAhead ? INT32_MAX : rows + kCountAhead);
  return count_;
}

void DBBrowseModel::countOn(int rows) const {
  BrowseCursor* cursor = browse_.Cursor();
  // Without open rows the count is 0 and complete, which also stops the idle timer on its next
  // step.
  if (!cursor || !cursor->isOpen()) {
    count_ = 0;
    complete_ = true;
    return;
  }
  if (cursor->changeStamp() != countStamp_) {
    // The rows changed since the counting began: it starts again from the top.
    count_ = 0;
    lastCounted_ = 0;
    countStamp_ = cursor->changeStamp();
  }
  const bool wasOn = !cursor->eof();
  const uint32_t current = wasOn ? cursor->recNo() : 0;
  try {
    // Resumes just after the last row counted; the stamp check above ensures the order has not
    // changed since that record was reached.
    if (lastCounted_ == 0) {
      cursor->goTop();
    } else {
      cursor->goTo(lastCounted_);
      cursor->skip(1);
    }
    while (count_ < rows && !cursor->eof()) {
      ++count_;
      lastCounted_ = cursor->recNo();
      cursor->skip(1);
    }
    // Stopping because `rows` was reached leaves the count incomplete; only reaching the end
    // completes it.
    complete_ = cursor->eof();
  } catch (const std::exception& e) {
    // What cannot be read ends the count; the grid goes on with the rows found.
    foundation::LOGDEBUG(e.what());
    complete_ = true;
  }
  // A cursor that was past the end goes back there: to the last row, then one step beyond it.
  if (wasOn)
    cursor->goTo(current);
  else
    cursor->goBottom(), cursor->skip(1);
}

void DBBrowseModel::countWhileIdle() {
  if (complete_) {
    idleCount_.stop();
    return;
  }
  const int before = count_;
  const auto start = std::chrono::steady_clock::now();
  while (!complete_ && std::chrono::steady_clock::now() - start < kIdleStep) countOn(count_ + 128);
  // The first step waited kFirstIdleStep ms so the first page could be drawn; later steps run on
  // every pass of the event loop.
  idleCount_.setInterval(0);
  if (complete_) idleCount_.stop();
  if (count_ != before) emit rowsCounted();
}

int DBBrowseModel::rowCount(const QModelIndex& parent) const {
  // Only the rows on screen, never the whole order: the grid's own scroll bar covers the rest.
  return parent.isValid() ? 0 : shown_;
}

void DBBrowseModel::clampTop() {
  // Keeps the page full where it can be: with 100 rows and 30 shown, top lies in 0..70; with 10
  // rows it is always 0.
  top_ = std::clamp(top_, 0, std::max(0, count_ - rowsShown_));
}

void DBBrowseModel::setTop(int position) {
  const int before = top_;
  top_ = position;
  clampTop();
  // The view's rows keep their indices, so a scroll is told as every visible cell changing, not as
  // a reset.
  if (top_ != before && shown_ > 0) emit dataChanged(index(0, 0), index(shown_ - 1, columnCount() - 1));
}

bool DBBrowseModel::setRowsShown(int rows) {
  rows = std::max(1, rows);
  if (rows == rowsShown_) return false;
  rowsShown_ = rows;
  beginResetModel();
  clampTop();
  shown_ = std::min(count_, rowsShown_);
  endResetModel();
  return true;
}

int DBBrowseModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(browse_.Columns().size());
}

void DBBrowseModel::load(int first) const {
  window_.clear();
  first_ = first;
  BrowseCursor* cursor = browse_.Cursor();
  // The window is emptied and first_ set even when nothing is read, so a later miss reads again.
  if (!cursor || !cursor->isOpen() || first >= count_) return;
  try {
    loadFrom(*cursor, first);
  } catch (const std::exception& e) {
    // A row that cannot be read shows empty; the grid goes on.
    foundation::LOGDEBUG(e.what());
  }
}

void DBBrowseModel::loadFrom(BrowseCursor& c, int first) const {
  BrowseCursor* cursor = &c;
  const bool wasOn = !cursor->eof();
  const uint32_t current = wasOn ? cursor->recNo() : 0;
  const auto& columns = browse_.Columns();
  // Positions are 0-based here and 1-based for the cursor: first 0 is key number 1. When there is
  // no such row, the window stays empty.
  if (cursor->goToKeyNo(static_cast<uint64_t>(first) + 1)) {
    // Stops at a full window, at the rows counted so far, or at the end of the order.
    for (int i = 0; i < kWindow && first + i < count_ && !cursor->eof(); ++i) {
      Row row;
      row.recno = cursor->recNo();
      row.values.reserve(columns.size());
      for (const auto& c : columns)
        row.values.push_back(c.cField.empty() ? core::Value() : cursor->value(c.cField));
      window_.push_back(std::move(row));
      cursor->skip(1);
    }
  }
  // Reading the window does not move the grid's row.
  if (wasOn)
    cursor->goTo(current);
  else
    cursor->goBottom(), cursor->skip(1);
}

const DBBrowseModel::Row* DBBrowseModel::rowAt(int row) const {
  if (row < 0 || row >= count_) return nullptr;
  if (row < first_ || row >= first_ + static_cast<int>(window_.size())) {
    // A window around the row asked for, so that scrolling either way finds its rows held.
    load(std::max(0, row - kWindow / 4));
  }
  const int i = row - first_;
  // Null when the window came out shorter than the row asked for (an unreadable or missing row).
  return i >= 0 && i < static_cast<int>(window_.size()) ? &window_[i] : nullptr;
}

uint32_t DBBrowseModel::recNoAt(int position) const {
  const Row* r = rowAt(position);
  return r ? r->recno : 0;
}

core::Value DBBrowseModel::valueAt(int position, int column) const {
  const Row* r = rowAt(position);
  if (!r || column < 0 || column >= static_cast<int>(r->values.size())) return {};
  return r->values[column];
}

QVariant DBBrowseModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const auto& columns = browse_.Columns();
  if (index.column() >= static_cast<int>(columns.size())) return {};
  const TDBBrwColumn& column = columns[index.column()];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
      // The view's row plus top_ is the row's position in the order.
      const Row* r = rowAt(top_ + index.row());
      if (!r) return {};
      // A value the browse holds for this cell but has not yet saved is shown instead of the one
      // read.
      const std::optional<core::Value> pending = browse_.pendingValue(top_ + index.row(), index.column());
      const core::Value& v = pending ? *pending : r->values[index.column()];
      if (column.bImage && role == Qt::DisplayRole) return {};
      // The editor gets text without the field's padding blanks.
      if (role == Qt::EditRole && v.isText()) return qText(v.asText()).trimmed();
      return gridCellText(v, column.cPicture);
    }
    case Qt::DecorationRole: {
      const Row* r = column.bImage ? rowAt(top_ + index.row()) : nullptr;
      if (!r) return {};
      return gridImage(column.bImage(r->values[index.column()]));
    }
    case Qt::TextAlignmentRole:
      return column.cType == 'N' ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                 : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole: {
      const Row* r = rowAt(top_ + index.row());
      if (r && browse_.lMultiSelect && browse_.IsSelected(r->recno))
        return browse_.palette().color(QPalette::Highlight).lighter(160);
      return {};
    }
    default:
      return {};
  }
}

bool DBBrowseModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid()) return false;
  const TDBBrwColumn& column = browse_.Columns()[index.column()];
  const std::optional<core::Value> typed = typedValue(value.toString(), column);
  if (!typed) {
    // Every refusal beeps; only numbers also explain why.
    QApplication::beep();
    if (column.cType == 'N')
      foundation::showSystemMessage(
          foundation::refusedNumberMessage(value.toString().trimmed().toStdString()));
    return false;
  }
  return browse_.PutValue(index.column(), *typed);
}

Qt::ItemFlags DBBrowseModel::flags(const QModelIndex& index) const {
  // Editable only when the browse allows edits and the column is both editable and bound to a
  // field.
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.isValid() && browse_.lAllowEdit && browse_.Columns()[index.column()].lEditable &&
      !browse_.Columns()[index.column()].cField.empty())
    f |= Qt::ItemIsEditable;
  return f;
}

QVariant DBBrowseModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole &&
      section < static_cast<int>(browse_.Columns().size()))
    return browse_.Columns()[section].cHeader;
  return {};
}

void DBBrowseModel::reset() {
  beginResetModel();
  window_.clear();
  first_ = 0;
  recount();
  clampTop();
  shown_ = std::min(count_, rowsShown_);
  endResetModel();
}

void DBBrowseModel::recount() {
  BrowseCursor* cursor = browse_.Cursor();
  // lastCounted_ back to 0 makes the next count start from the top.
  idleCount_.stop();
  lastCounted_ = 0;
  // With a filter, only the first page plus kCountAhead rows are counted now: 30 rows shown counts
  // 78.
  if (cursor && cursor->isOpen() && !cursor->countsAtOnce()) {
    count_ = 0;
    complete_ = false;
    countStamp_ = cursor->changeStamp();
    countOn(rowsShown_ + kCountAhead);
    // The first idle step waits 50 ms, so the first page is drawn before counting goes on.
    if (!complete_) idleCount_.start(kFirstIdleStep);
    return;
  }
  complete_ = true;
  // The count is capped at INT32_MAX because the model works in int.
  count_ =
      cursor && cursor->isOpen() ? static_cast<int>(std::min<uint64_t>(cursor->keyCount(), INT32_MAX)) : 0;
}

void DBBrowseModel::refresh() {
  BrowseCursor* cursor = browse_.Cursor();
  if (cursor && cursor->isOpen() && !cursor->countsAtOnce()) {
    // Counted again as far as before (the rest while idle); a different count resets the views.
    const int before = count_;
    const bool wasComplete = complete_;
    recount();
    // Counts one row beyond the old count: with 500 before, counting goes on to 549, so a grown
    // order is noticed.
    rowsAtLeast(before + 1);
    // A different count or completeness resets the views, since the rows they show may no longer
    // line up.
    if (count_ != before || complete_ != wasComplete) {
      beginResetModel();
      window_.clear();
      first_ = 0;
      clampTop();
      shown_ = std::min(count_, rowsShown_);
      endResetModel();
      return;
    }
  } else {
    const int count =
        cursor && cursor->isOpen() ? static_cast<int>(std::min<uint64_t>(cursor->keyCount(), INT32_MAX)) : 0;
    if (count != count_) {
      reset();
      return;
    }
  }
  // Same count: the window is dropped so the next reads are fresh, and the visible cells are told
  // they changed.
  window_.clear();
  if (shown_ > 0) emit dataChanged(index(0, 0), index(shown_ - 1, columnCount() - 1));
}

}  // namespace noravik::ui
