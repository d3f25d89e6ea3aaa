/*
 * A paged grid over a BrowseCursor. The model holds one page of rows starting at top(), while the
 * grid's scroll bar, keys and wheel count positions over the whole order. moveTo shifts the page,
 * updates the selection (a set of record numbers) and moves the cursor to match. Follow works the
 * other way, placing the grid on the cursor's row; following_ keeps moveTo from moving the cursor
 * back. Binding a cursor builds the columns, and a one-second timer refreshes when the cursor's
 * change stamp moves. Filters, sorting, seeking, cell and row edits and totals act through the
 * cursor.
 */
#include "ui/dbbrowse.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "foundation/boxes/wait_box.h"
#include "foundation/logs/debug.h"
#include "platform/core/error.h"
#include "platform/expr/expression.h"
#include "platform/expr/filter_builder.h"

namespace noravik::ui {

namespace {

// Turns a column into a field description (name, type, length, decimals) for the cursor's seek and
// filter builders.
data::FieldInfo fieldOf(const TDBBrwColumn& column) {
  return {column.cField, column.cType, column.nLen, column.nDec, false};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Grid

TDBBrowse::TDBBrowse(QWidget* parent) : BrowseGrid(parent) {
  model_ = new DBBrowseModel(*this);
  setUpBrowse(model_, QAbstractItemView::SingleSelection);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // The view holds one page of rows; this bar runs over the whole order.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The grid's own bar, placed beside the viewport by updateGeometries.
  vbar_ = new QScrollBar(Qt::Vertical, this);
  vbar_->setObjectName(QStringLiteral("rows"));
  connect(vbar_, &QScrollBar::valueChanged, this, [this](int value) {
    // While updateGeometries sets the bar's value itself, inGeometry_ keeps that from moving rows.
    if (inGeometry_ || !cursor_) return;
    // The bar carries the current row along, as far as the page moved.
    const int moved = value - model_->top();
    // E.g. top 10, current at 12, bar moved to 15: moved is 5, the target is 17 and the page
    // starts at 15.
    const int target = std::max(0, currentPos()) + moved;
    model_->setTop(value);
    moveTo(target, false);
  });
  // Other stations' writes show up without the user asking.
  poll_.setInterval(1000);
  // Rows counted while idle widen the scroll bar.
  connect(model_, &DBBrowseModel::rowsCounted, this, [this] { updateGeometries(); });
  // A computed column widens to the rows it comes to show.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { growToRows(); });
  connect(model_, &QAbstractItemModel::dataChanged, this, [this] { growToRows(); });
  connect(&poll_, &QTimer::timeout, this, [this] { checkChanges(); });
}

TDBBrowse::~TDBBrowse() {
  // The poll timer is stopped first, so checkChanges cannot fire while the grid is being torn
  // down.
  poll_.stop();
}

void TDBBrowse::SetDataSet(std::shared_ptr<data::TDBFDataSet> dataSet, bool keepColumns) {
  // A null data set frees the grid and empties the model; the columns are kept only when
  // keepColumns is set.
  if (!dataSet) {
    Free();
    if (!keepColumns) columns_.clear();
    model_->reset();
    return;
  }
  // dataSet_ is kept only for data-set cursors; Free uses it to restore the filter, and SetCursor
  // clears it.
  dataSet_ = dataSet;
  bind(std::make_unique<DataSetBrowseCursor>(std::move(dataSet)), keepColumns);
}

void TDBBrowse::SetCursor(std::unique_ptr<BrowseCursor> cursor, bool keepColumns) {
  dataSet_.reset();
  bind(std::move(cursor), keepColumns);
}

void TDBBrowse::bind(std::unique_ptr<BrowseCursor> cursor, bool keepColumns) {
  const std::vector<data::FieldInfo> fields = cursor->fields();
  // Another field list (count and names in order) makes new columns.
  std::vector<data::FieldInfo> previous = cursor_ ? cursor_->fields() : std::vector<data::FieldInfo>{};
  // Field names are compared exactly and in order, e.g. same count with one name changed counts as
  // different.
  const bool sameFields = previous.size() == fields.size() &&
                          std::equal(previous.begin(), previous.end(), fields.begin(),
                                     [](const auto& a, const auto& b) { return a.name == b.name; });
  // When no cursor was bound before, existing columns (e.g. ones added ahead of time) are kept.
  if (cursor_ && !sameFields && !keepColumns) columns_.clear();
  cursor_ = std::move(cursor);
  cursor_->setLockWaitObserver([this](const data::LockWaitEvent& e) { return lockWait(e); });
  // ApplyFilter builds on this original filter, and Free puts it back.
  cOrgFilter = cursor_->filter();
  if (columns_.empty()) {
    for (const auto& f : fields) {
      TDBBrwColumn c;
      c.cHeader = qText(f.name);
      c.cField = f.name;
      columns_.push_back(std::move(c));
    }
  }
  // Types, lengths and decimals come from the field whose name matches ignoring case; a column
  // with no match keeps its own.
  for (auto& c : columns_) {
    for (const auto& f : fields)
      if (core::asciiUpper(f.name) == core::asciiUpper(c.cField)) {
        c.cType = f.type;
        c.nLen = f.length;
        c.nDec = f.decimals;
      }
  }
  selected_.clear();
  // The stamp is taken now, so the first poll does not refresh for nothing.
  stamp_ = cursor_->changeStamp();
  model_->reset();
  syncColumns(*this, *header_, *footer_, columns_);
  updateTotals();
  updateGeometries();
  // A cursor at end of file is moved to the top so the grid starts on a row.
  if (cursor_->eof()) cursor_->goTop();
  Follow();
  poll_.start();
}

void TDBBrowse::Free() {
  // A grid let go after the program closed its tables leaves the table as it is.
  if (cursor_ && dataSet_ && dataSet_->lOpen()) {
    try {
      // Restores the original filter, or none when it was empty, dropping what the filter bar
      // added.
      cursor_->setFilter(cOrgFilter.empty() ? nullptr : expr::parse(cOrgFilter));
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(e.what());
    }
  }
  poll_.stop();
  cursor_.reset();
  dataSet_.reset();
  selected_.clear();
  model_->reset();
}

void TDBBrowse::AddColumn(TDBBrwColumn column) {
  columns_.push_back(std::move(column));
  // Rebinding the same cursor with keepColumns re-reads the new column's type and rebuilds the
  // model; the selection is also cleared.
  if (cursor_) {
    auto cursor = std::move(cursor_);
    bind(std::move(cursor), true);
  }
}

// ---- position ----

int TDBBrowse::currentPos() const {
  // Zero-based position over the whole order; -1 when there is no current cell.
  return currentIndex().isValid() ? model_->top() + currentIndex().row() : -1;
}

uint64_t TDBBrowse::CurrentRow() const {
  // One-based, so no current cell gives 0.
  return static_cast<uint64_t>(currentPos() + 1);
}

uint32_t TDBBrowse::RecNo() const {
  // 0 when there is no cursor or it is at end of file.
  return cursor_ && !cursor_->eof() ? cursor_->recNo() : 0;
}

int TDBBrowse::pageRows() const {
  const int h = verticalHeader()->defaultSectionSize();
  // One row less than fits, at least 1, e.g. a 420-pixel viewport with 21-pixel rows gives 19.
  return std::max(1, viewport()->height() / std::max(1, h) - 1);
}

void TDBBrowse::moveTo(int position, bool extend) {
  const int count = model_->rowsAtLeast(position + 1);
  if (count == 0) return;
  // A target past the rows counted lands on the last one, e.g. position 50 with 30 rows becomes
  // 29.
  position = std::clamp(position, 0, count - 1);
  const int from = currentPos() >= 0 ? currentPos() : position;
  int column = currentIndex().isValid() ? currentIndex().column() : 0;
  while (column < model_->columnCount() - 1 && isColumnHidden(column)) ++column;
  // The page follows the row.
  const int page = std::max(1, model_->rowCount());
  // The page scrolls only as far as needed, e.g. top 0, page 20, position 25 gives top 6.
  if (position < model_->top())
    model_->setTop(position);
  else if (position >= model_->top() + page)
    model_->setTop(position - page + 1);
  const uint32_t recno = model_->recNoAt(position);
  if (!extend || !lMultiSelect) {
    selectOnly(position, recno);
  } else {
    // Stepping back onto a selected row takes the row left behind out of the selection.
    const uint32_t left = model_->recNoAt(from);
    // The first extended move seeds the selection with the row it started from.
    if (selected_.empty()) selected_.insert(left);
    // E.g. rows 5, 6 and 7 selected, moving from 7 back to 6: 6 is already selected, so 7 is
    // dropped.
    if (selected_.count(recno) && from != position)
      selected_.erase(left);
    else
      selected_.insert(recno);
    viewport()->update();
  }
  lastSelected_ = recno;
  lastRow_ = position;
  // The data set follows the grid, before the new current row is announced: whoever listens to the
  // change (status panels, detail grids) reads the data set's row.
  if (!following_ && cursor_ && recno && (cursor_->eof() || cursor_->recNo() != recno)) cursor_->goTo(recno);
  // moving_ stops currentChanged from handling this programmatic move as a click.
  moving_ = true;
  const QModelIndex target = model_->index(position - model_->top(), column);
  selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  moving_ = false;
  updateGeometries();
  emit currentRecordChanged();
}

void TDBBrowse::selectOnly(int position, uint32_t recno) {
  // Redraws only when the selection shown actually changes.
  const bool redraw = selected_.size() > 1 || (selected_.size() == 1 && !selected_.count(recno));
  selected_.clear();
  // In single-selection mode the set stays empty; the current row is shown through the view's own
  // selection.
  if (lMultiSelect && recno) selected_.insert(recno);
  // The anchor is where Select(3) starts its range.
  anchor_ = position;
  lastSelected_ = recno;
  if (redraw) viewport()->update();
}

void TDBBrowse::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // Moves the grid itself makes, Follow, no cursor or an invalid index are ignored; only clicks go
  // on.
  if (moving_ || following_ || !cursor_ || !current.isValid()) return;
  // A click on a row: it becomes the current row and the selection, and the data set goes to it.
  lastRow_ = model_->top() + current.row();
  const uint32_t recno = model_->recNoAt(lastRow_);
  selectOnly(lastRow_, recno);
  if (recno) cursor_->goTo(recno);
  emit currentRecordChanged();
}

bool TDBBrowse::ToShownRow() {
  // A row being added or edited keeps the data set where it is.
  if (!cursor_ || currentPos() < 0 || cursor_->editing()) return false;
  const uint32_t recno = model_->recNoAt(currentPos());
  if (!recno) return false;
  if (cursor_->eof() || cursor_->recNo() != recno) cursor_->goTo(recno);
  // True only when the cursor actually reached the row.
  return !cursor_->eof();
}

void TDBBrowse::wheelEvent(QWheelEvent* event) {
  // One notch (120) moves 3 rows; smaller deltas divide to 0 and are ignored. A positive delta
  // moves up, e.g. 2 notches move 6 rows up.
  const int steps = event->angleDelta().y() / 120;
  if (steps != 0) moveTo(std::max(0, currentPos()) - 3 * steps, false);
  event->accept();
}

bool TDBBrowse::GoToRow(uint64_t position) {
  // Positions are one-based; 0, or a position past the rows counted, answers false.
  if (position == 0 || position > static_cast<uint64_t>(model_->rowsAtLeast(
                                      static_cast<int>(std::min<uint64_t>(position, INT32_MAX)))))
    return false;
  moveTo(static_cast<int>(position - 1), false);
  return true;
}

void TDBBrowse::GoTop() {
  moveTo(0, false);
}

void TDBBrowse::GoBottom() {
  moveTo(model_->totalRows() - 1, false);
}

void TDBBrowse::Follow() {
  if (!cursor_) return;
  if (!following_) cursor_->forget();
  // An empty order leaves the grid as it is.
  if (model_->rowsAtLeast(1) == 0) return;
  // keyNo is the one-based place in the order; 0 when the cursor is off it.
  uint64_t n = cursor_->eof() ? 0 : cursor_->keyNo();
  if (n == 0) {
    // The row left the order (deleted, filtered out): the row now at its place, or the last one.
    const int row = std::clamp(lastRow_, 0, model_->rowsAtLeast(lastRow_ + 1) - 1);
    cursor_->goToKeyNo(static_cast<uint64_t>(row) + 1);
    n = static_cast<uint64_t>(row) + 1;
  }
  // Set so that moveTo does not move the cursor back.
  following_ = true;
  const int count = model_->rowsAtLeast(static_cast<int>(std::min<uint64_t>(n, INT32_MAX)));
  moveTo(static_cast<int>(std::min<uint64_t>(n, count)) - 1, false);
  following_ = false;
}

void TDBBrowse::Refresh() {
  if (!cursor_) return;
  cursor_->forget();
  stamp_ = cursor_->changeStamp();
  const int before = model_->knownRows();
  model_->refresh();
  // Follow runs only when the row count changed or there is no current cell, so an ordinary
  // refresh keeps the grid's position.
  if (model_->knownRows() != before || !currentIndex().isValid()) Follow();
  updateTotals();
  footer_->update();
}

void TDBBrowse::checkChanges() {
  // Skipped while a cell editor is open.
  if (!cursor_ || state() == QAbstractItemView::EditingState) return;
  try {
    if (!cursor_->isOpen()) {
      if (model_->knownRows() > 0) model_->reset();  // the data went away: an empty grid
      return;
    }
    // Skipped while the cursor is editing, so a pending edit is not disturbed; exceptions are
    // logged and the timer keeps running.
    if (!cursor_->editing() && cursor_->changeStamp() != stamp_) Refresh();
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(e.what());
  }
}

// ---- selection ----

bool TDBBrowse::IsSelected(uint32_t recno) const {
  return selected_.count(recno) > 0;
}

std::vector<uint32_t> TDBBrowse::SelectedRecNos() const {
  return {selected_.begin(), selected_.end()};
}

void TDBBrowse::Select(int mode) {
  // Modes: 0 clears, 1 adds the current row, 2 toggles it, 3 selects from the anchor to the
  // current row, 4 selects every row. All need lMultiSelect.
  if (!cursor_ || !lMultiSelect) return;
  const uint32_t current = model_->recNoAt(currentPos());
  switch (mode) {
    case 0:
      selected_.clear();
      break;
    case 1:
      if (current) selected_.insert(current);
      break;
    case 2:
      // erase returns 0 when the row was not selected, and then it is inserted.
      if (current && !selected_.erase(current)) selected_.insert(current);
      break;
    case 3:
    case 4: {
      // Walks the order; the grid's row stays.
      QApplication::setOverrideCursor(Qt::WaitCursor);
      int from = 0, to = model_->totalRows() - 1;
      if (mode == 3) {
        const int last = anchor_ >= 0 ? anchor_ : currentPos();
        from = std::min(last, currentPos());
        to = std::max(last, currentPos());
      }
      const uint32_t here = cursor_->recNo();
      // E.g. anchor 3, current 7: keys 4 to 8, five records, after which the cursor goes back to
      // its record.
      if (cursor_->goToKeyNo(static_cast<uint64_t>(from) + 1))
        for (int r = from; r <= to && !cursor_->eof(); ++r, cursor_->skip(1))
          selected_.insert(cursor_->recNo());
      cursor_->goTo(here);
      QApplication::restoreOverrideCursor();
      break;
    }
    default:
      break;
  }
  viewport()->update();
}

// ---- incremental search ----

int TDBBrowse::seekColumn() const {
  for (int c = 0; c < static_cast<int>(columns_.size()); ++c)
    if (!isColumnHidden(c) && columns_[c].nSortMark != 0 && !columns_[c].cField.empty()) return c;
  return 0;
}

bool TDBBrowse::AutoSeek(const QString& text) {
  if (!cursor_ || columns_.empty()) return false;
  const TDBBrwColumn& column = columns_[seekColumn()];
  if (column.cField.empty()) return false;
  const std::string typed = text.toStdString();
  if (column.cType == 'D' || column.cType == 'T') {
    // Dates are found by their shown text, from the top of the order.
    for (cursor_->goTop(); !cursor_->eof(); cursor_->skip(1))
      if (gridCellText(cursor_->value(column.cField), column.cPicture).startsWith(text)) return true;
    return false;
  }
  const expr::SeekTarget target = cursor_->seekTarget(fieldOf(column), typed);
  if (!target.key.isText()) return false;
  std::string key = target.key.asText();
  if (key.empty()) return false;
  // A run of digits not found is tried with one, two, ... leading zeros up to the field's width.
  const bool digits = std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
  const bool zeroFill = digits && (column.cType == 'N' || column.cType == 'C');
  for (;;) {
    if (cursor_->seek(core::Value(key), false)) return true;
    if (!zeroFill || static_cast<int>(key.size()) >= column.nLen) return false;
    key.insert(key.begin(), '0');
  }
}

bool TDBBrowse::Seek(const QString& text) {
  if (!cursor_) return false;
  if (text.isEmpty()) {
    ClearSeek();
    return true;
  }
  // The record to return to when the search fails.
  const uint32_t before = cursor_->eof() ? 0 : cursor_->recNo();
  bool found = false;
  try {
    // OnSeek replaces the automatic seek when set.
    found = OnSeek ? OnSeek(*this, text) : (lAutoSeek && AutoSeek(text));
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(e.what());
    found = false;
  }
  if (!found || cursor_->eof()) {
    // On failure the cursor goes back and seekText_ stays as it was, so the next key builds on the
    // text that matched.
    if (before) cursor_->goTo(before);
    QApplication::beep();
    return false;
  }
  // gridKey appends each typed character to this text.
  seekText_ = text;
  if (oStatusPanel) oStatusPanel->setText(QStringLiteral("Busca: ") + text);
  Follow();
  return true;
}

// ---- filter bar ----

void TDBBrowse::ApplyFilter() {
  // applyingFilter_ guards against a reentrant call from the hooks run below.
  if (applyingFilter_ || !cursor_) return;
  applyingFilter_ = true;
  expr::NodePtr base;
  try {
    // If the original filter cannot be parsed, base stays empty.
    if (!cOrgFilter.empty()) base = expr::parse(cOrgFilter);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(e.what());
  }
  // Each column's text becomes a condition whose typed parts are literal values; one that does not
  // make a valid condition (or fails on the rows) beeps and is emptied.
  expr::NodePtr whole = base;
  bool failed = false;
  for (auto& column : columns_) {
    QString text = column.cFilterText;
    // OnFilterBar may rewrite the typed text before it is used.
    if (column.OnFilterBar && !text.trimmed().isEmpty()) text = column.OnFilterBar(*this, text);
    if (text.trimmed().isEmpty() ||
        (column.cField.empty() && column.aFilterFields.empty() && !column.bFilter))
      continue;
    try {
      expr::NodePtr condition;
      // bFilter comes first, then the column's field; each name in aFilterFields is then ORed in.
      if (column.bFilter)
        condition = column.bFilter(text.toStdString());
      else if (column.aFilterFields.empty())
        condition = cursor_->filterCondition(fieldOf(column), text.toStdString());
      for (const std::string& name : column.aFilterFields)
        condition =
            expr::anyOf(condition, cursor_->filterCondition({name, 'C', 0, 0, false}, text.toStdString()));
      if (!condition) continue;
      const expr::NodePtr trial = whole ? expr::allOf(whole, condition) : condition;
      // Each combined condition is set and run at once, so one that throws on the rows is dropped
      // here while the earlier ones stay.
      cursor_->setFilter(trial);
      cursor_->goTop();
      whole = trial;
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(e.what());
      column.cFilterText.clear();
      failed = true;
    }
  }
  try {
    // If the whole condition is refused, the base filter alone is set.
    cursor_->setFilter(whole);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(e.what());
    cursor_->setFilter(base);
  }
  if (failed) QApplication::beep();
  cursor_->goTop();
  header_->setFilterBar(header_->filterBar());
  model_->reset();
  updateTotals();
  Follow();
  footer_->update();
  applyingFilter_ = false;
  if (OnFilterChange) OnFilterChange(*this);
  if (OnChange) OnChange(*this);
}

// ---- order ----

std::string TDBBrowse::sortKey(const TDBBrwColumn& column) const {
  // Field names come from the table's structure, never from typed text.
  const std::string& f = column.cField;
  // Every kind becomes text so the key sorts as strings: N zero-padded, e.g.
  // "StrZero(IMPORTE,10,2)"; D as DtoS; L as '1' or '0'; anything else Upper, ignoring case.
  switch (column.cType) {
    case 'N':
      return "StrZero(" + f + "," + std::to_string(column.nLen) + "," + std::to_string(column.nDec) + ")";
    case 'D':
      return "DtoS(" + f + ")";
    case 'L':
      return "iif(" + f + ",'1','0')";
    default:
      return "Upper(" + f + ")";
  }
}

void TDBBrowse::Sort(int column) {
  if (!cursor_ || column < 0 || column >= static_cast<int>(columns_.size()) ||
      columns_[column].cField.empty())
    return;
  // An unsorted or descending column goes ascending (1), and an ascending one goes descending
  // (-1).
  const int mark = columns_[column].nSortMark <= 0 ? 1 : -1;
  // Each sort gets a new name: GRID1, GRID2 and so on.
  const std::string name = "GRID" + std::to_string(++sortSerial_);
  bool ok = false;
  try {
    ok = cursor_->sortBy(name, sortKey(columns_[column]), mark < 0);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(e.what());
  }
  // On failure the column marks stay as they were.
  if (!ok) {
    QApplication::beep();
    return;
  }
  markOrder(*header_, columns_, column, mark);
  model_->reset();
  Follow();
}

void TDBBrowse::OrdSetFocus(int column) {
  if (!cursor_ || column < 0 || column >= static_cast<int>(columns_.size())) return;
  const auto& tags = columns_[column].cTagName;
  if (tags.empty()) return;
  std::string tag = tags.front();
  if (tags.size() > 1) {
    // Several tags cycle on each click through the one-based nCurrTag, shared by all columns: with
    // 3 tags 0→1, 1→2, 2→3, 3→1.
    nCurrTag = nCurrTag % static_cast<int>(tags.size()) + 1;
    tag = tags[static_cast<size_t>(nCurrTag - 1)];
  }
  // The scope and the filter stay with the cursor.
  if (!cursor_->setOrder(tag)) {
    QApplication::beep();
    return;
  }
  cursor_->goTop();
  markOrder(*header_, columns_, column, 1);
  model_->reset();
  Follow();
}

void TDBBrowse::HeaderClick(int column) {
  // OnHeaderClick answering false stops the default handling.
  if (OnHeaderClick && !OnHeaderClick(*this, column)) return;
  if (!lAutoOrder || column < 0 || column >= static_cast<int>(columns_.size())) return;
  // A column with order tags switches tags; any other column gets a sort expression.
  if (!columns_[column].cTagName.empty())
    OrdSetFocus(column);
  else
    Sort(column);
}

// ---- columns, views, font ----

void TDBBrowse::ApplyUserFont() {
  applyUserGridFont(*this);
}

namespace {

// A column over no field of the table: a computed text, fitted to the rows it shows.
bool computedColumn(const TDBBrwColumn& column) {
  return !column.bImage && column.cPicture.empty() && column.nLen <= 0;
}

}  // namespace

void TDBBrowse::FitColumns() {
  const QFontMetrics metrics(font());
  const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
  for (int c = 0; c < static_cast<int>(columns_.size()); ++c) {
    const TDBBrwColumn& column = columns_[static_cast<size_t>(c)];
    int content = 0;
    if (column.bImage)
      content = 24;
    else if (!column.cPicture.empty())
      content = metrics.horizontalAdvance(qText(column.cPicture)) + digit;
    else if (column.cType == 'D')
      content = metrics.horizontalAdvance(QStringLiteral("00/00/0000")) + digit;
    else if (column.cType == 'L')
      content = metrics.horizontalAdvance(QStringLiteral("No")) + digit;
    else if (column.nLen > 0)
      content = digit * (std::min(column.nLen + (column.nDec > 0 ? 1 : 0), kFitChars) + 1);
    // The header's width is used when it is wider than the content.
    setColumnWidth(c, std::max(headerFitWidth(*this, column.cHeader), content));
  }
  // From here on growToRows widens computed columns as rows arrive.
  fitted_ = true;
  growToRows();
}

void TDBBrowse::growToRows() {
  if (!fitted_) return;
  const QFontMetrics metrics(font());
  const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
  int lines = 1;  // the most lines a cell of the rows held shows
  for (int c = 0; c < static_cast<int>(columns_.size()); ++c) {
    if (!computedColumn(columns_[static_cast<size_t>(c)])) continue;
    const int content = widestCellLine(*this, c, model_->rowCount(), lines) + digit;
    // Computed columns only ever grow.
    if (content > columnWidth(c)) setColumnWidth(c, content);
  }
  // Rows tall enough for every line of a cell of several.
  const int height = lines * metrics.lineSpacing() + 6;
  // E.g. 3 lines with a 16-pixel line spacing give 54; the row height also only grows.
  if (lines > 1 && height > verticalHeader()->defaultSectionSize())
    verticalHeader()->setDefaultSectionSize(height);
}

void TDBBrowse::AdjustColWidth(int column) {
  if (column < 0 || column >= static_cast<int>(columns_.size())) return;
  // Only the rows shown count: the table is never read for it.
  fitColumnToText(*this, column, columns_[column].cHeader, 0, model_->rowCount() - 1);
}

// ---- edits ----

bool TDBBrowse::lockWait(const data::LockWaitEvent& event) {
  if (!event.done) {
    // The busy window says what is waited for; CancelLockWait (its cancel) ends the wait.
    const std::string text = "Esperando a que se libere " + event.what + "...";
    if (!waitShown_) {
      foundation::WAITON("Registro en uso", text);
      waitShown_ = true;
    }
    foundation::WAITSAY(text);
    // true keeps waiting; false once CancelLockWait has set cancelWait_.
    return !cancelWait_;
  }
  // When the wait is over, the window closes and both flags are reset for the next wait.
  if (waitShown_) foundation::WAITOFF();
  waitShown_ = false;
  cancelWait_ = false;
  return true;
}

bool TDBBrowse::PutValue(int column, const core::Value& value) {
  if (!cursor_ || cursor_->readOnly() || column < 0 || column >= static_cast<int>(columns_.size()) ||
      columns_[column].cField.empty() || cursor_->eof())
    return false;
  // During a row edit the value only goes into the cursor's buffer; pending_ shows it in the cell
  // until the row is saved.
  if (rowEdit_) {
    try {
      cursor_->put(columns_[column].cField, value);
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(e.what());
      return false;
    }
    pending_[column] = value;
    const int row = currentIndex().row();
    emit model_->dataChanged(model_->index(row, column), model_->index(row, column));
    return true;
  }
  // Outside a row edit each value is saved on its own: go to the row, begin the edit, put the
  // value and save; a failure cancels the edit.
  const uint32_t row = model_->recNoAt(currentPos());
  if (row && row != cursor_->recNo()) cursor_->goTo(row);
  if (!cursor_->beginEdit()) return false;
  bool saved = false;
  try {
    cursor_->put(columns_[column].cField, value);
    saved = cursor_->saveEdit();
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(e.what());
  }
  if (!saved) {
    if (cursor_->editing()) cursor_->cancelEdit();
    return false;
  }
  afterWrite();
  if (OnChange) OnChange(*this);
  return true;
}

bool TDBBrowse::EditCell(int column) {
  if (!lAllowEdit || !cursor_ || cursor_->readOnly() || !currentIndex().isValid()) return false;
  // -1 picks the first visible editable column that has a field.
  if (column < 0) {
    for (int c = 0; c < static_cast<int>(columns_.size()); ++c)
      if (!isColumnHidden(c) && columns_[c].lEditable && !columns_[c].cField.empty()) {
        column = c;
        break;
      }
  }
  if (column < 0) return false;
  const QModelIndex index = model_->index(currentIndex().row(), column);
  setCurrentIndex(index);
  // True only when an editor opened.
  return edit(index, QAbstractItemView::AllEditTriggers, nullptr);
}

bool TDBBrowse::EditRow() {
  if (rowEdit_ || !lAllowEdit || !cursor_ || cursor_->readOnly() || !currentIndex().isValid()) return false;
  const uint32_t row = model_->recNoAt(currentPos());
  if (row && row != cursor_->recNo()) cursor_->goTo(row);
  // The whole row is one edit, saved or cancelled by CancelEdit.
  if (!cursor_->beginEdit()) return false;
  rowEdit_ = true;
  pending_.clear();
  // With no editable column the row edit is dropped again.
  if (!EditCell(-1)) {
    CancelEdit(true);
    return false;
  }
  return true;
}

bool TDBBrowse::CancelEdit(bool cancel) {
  if (!rowEdit_) return false;
  // A cell editor still open gives its text to the row (unless the row is dropped) and closes.
  QWidget* editor = nullptr;
  if (state() == QAbstractItemView::EditingState)
    for (QLineEdit* line : viewport()->findChildren<QLineEdit*>())
      if (line->isVisible()) editor = line;
  // commitData runs while rowEdit_ is still true, so PutValue puts the text into the row edit
  // instead of saving it alone.
  if (editor && !cancel) commitData(editor);
  rowEdit_ = false;
  if (editor) QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
  bool saved = false;
  if (cancel) {
    cursor_->cancelEdit();
  } else {
    try {
      saved = cursor_->saveEdit();
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(e.what());
    }
    // A failed save cancels, so the cursor never stays in edit mode.
    if (!saved && cursor_->editing()) cursor_->cancelEdit();
  }
  pending_.clear();
  // The grid re-reads in every case, saved or not.
  afterWrite();
  if (saved && OnChange) OnChange(*this);
  return saved;
}

std::optional<core::Value> TDBBrowse::pendingValue(int position, int column) const {
  // Only the current row has pending values, and only during a row edit.
  if (!rowEdit_ || position != currentPos()) return std::nullopt;
  auto it = pending_.find(column);
  if (it == pending_.end()) return std::nullopt;
  return it->second;
}

void TDBBrowse::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QTableView::closeEditor(editor, hint);
  // Tab and Shift+Tab go on within the row; anything else ends the row edit.
  if (rowEdit_ && state() != QAbstractItemView::EditingState && hint != QAbstractItemDelegate::EditNextItem &&
      hint != QAbstractItemDelegate::EditPreviousItem)
    CancelEdit(hint == QAbstractItemDelegate::RevertModelCache);
}

void TDBBrowse::afterWrite() {
  Refresh();
  Follow();
}

bool TDBBrowse::Append() {
  if (!cursor_ || cursor_->readOnly()) return false;
  // Any non-nil answer from OnPastEof stops the append.
  if (OnPastEof) {
    const core::Value answer = OnPastEof(*this);
    if (!answer.isNil()) return false;
  }
  if (OnInsert && !OnInsert(*this)) return false;
  if (!cursor_->beginAppend()) return false;
  // The new blank row is saved at once.
  if (!cursor_->saveEdit()) {
    if (cursor_->editing()) cursor_->cancelEdit();
    return false;
  }
  afterWrite();  // the grid is one row longer, on the new row
  return true;
}

bool TDBBrowse::Delete() {
  if (!cursor_ || cursor_->readOnly() || !currentIndex().isValid()) return false;
  if (OnDelete && !OnDelete(*this)) return false;
  const uint32_t row = model_->recNoAt(currentPos());
  if (row && row != cursor_->recNo()) cursor_->goTo(row);
  // The row leaves the selection before it is deleted.
  selected_.erase(row);
  if (!cursor_->deleteRow()) return false;
  afterWrite();
  return true;
}

void TDBBrowse::updateTotals() {
  // Totals are zero per column and are computed only when some column has lTotal; computing them
  // reads every row.
  totals_.assign(columns_.size(), core::Decimal());
  if (!cursor_ || std::none_of(columns_.begin(), columns_.end(), [](const auto& c) { return c.lTotal; }))
    return;
  const bool on = !cursor_->eof();
  const uint32_t here = on ? cursor_->recNo() : 0;
  for (cursor_->goTop(); !cursor_->eof(); cursor_->skip(1))
    for (size_t c = 0; c < columns_.size(); ++c) {
      if (!columns_[c].lTotal || columns_[c].cField.empty()) continue;
      // cTotalField, when set, is summed in place of the shown field; values that are not numbers
      // are skipped.
      const core::Value v =
          cursor_->value(columns_[c].cTotalField.empty() ? columns_[c].cField : columns_[c].cTotalField);
      if (v.isNumber()) totals_[c] += v.asNumber();
    }
  if (on) cursor_->goTo(here);
}

core::Decimal TDBBrowse::Total(int column) const {
  return column >= 0 && column < static_cast<int>(totals_.size()) ? totals_[column] : core::Decimal();
}

// ---- keys and geometry ----

bool TDBBrowse::gridKey(const GridKey& k, QKeyEvent&) {
  const int key = k.key;
  const int current = currentPos();
  // The rows a key can reach: to the end only for the keys that go there.
  const bool toEnd = key == Qt::Key_End || (k.ctrl && (key == Qt::Key_PageDown || key == Qt::Key_T));
  // Other keys count just a page and two rows past the current one.
  const int count = toEnd ? model_->totalRows() : model_->rowsAtLeast(std::max(0, current) + pageRows() + 2);
  if (commonGridKey(*this, key, k.ctrl, k.shift, current, count, pageRows(),
                    [this](int position) { moveTo(position, false); }))
    return true;
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const int step = key == Qt::Key_Up ? -1 : 1;
      // Down on the last row appends when lAllowAppend is set.
      if (step > 0 && current == count - 1 && lAllowAppend) return Append(), true;
      ClearSeek();
      return moveTo(current + step, k.shift), true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // In row mode Enter edits the whole row; otherwise it edits the current column if it is
      // editable, or the first editable one.
      if (lAllowEdit && !k.ctrl && !k.shift && lRowMode)
        EditRow();
      else if (lAllowEdit && !k.ctrl && !k.shift)
        EditCell(currentIndex().isValid() && columns_[currentIndex().column()].lEditable
                     ? currentIndex().column()
                     : -1);
      return true;
    case Qt::Key_F5:
      Refresh();
      return true;
    default:
      break;
  }
  if (!k.typed()) return false;
  if (lAutoSeek || OnSeek) Seek(seekText_ + k.text);
  return true;
}

void TDBBrowse::updateGeometries() {
  if (!vbar_) {  // still being built
    QTableView::updateGeometries();
    return;
  }
  // setViewportMargins and the bar's setValue call back here; inGeometry_ stops the recursion.
  if (inGeometry_) return;
  inGeometry_ = true;
  QTableView::updateGeometries();
  const int footerHeight = ui::footerHeight(*this, footer_);
  QMargins margins = viewportMargins();
  const int barWidth = vbar_->sizeHint().width();
  // The margins reserve the footer's height at the bottom and the bar's width on the right.
  if (margins.bottom() != footerHeight || margins.right() != barWidth) {
    margins.setBottom(footerHeight);
    margins.setRight(barWidth);
    setViewportMargins(margins);
  }
  const QRect area = viewport()->geometry();
  vbar_->setGeometry(area.right() + 1, area.top(), barWidth, area.height());
  const int wasAt = currentPos();
  // When the number of rows that fit changes, the current row is placed again with following_ set,
  // so the cursor is not moved.
  if (model_->setRowsShown(
          std::max(1, area.height() / std::max(1, verticalHeader()->defaultSectionSize()))) &&
      wasAt >= 0) {
    const bool wasFollowing = following_;
    following_ = true;
    moveTo(wasAt, false);
    following_ = wasFollowing;
  }
  const int page = std::max(1, model_->rowCount());
  // While the rows are still being counted the bar reaches a page past those counted.
  const int reach = model_->knownRows() + (model_->countComplete() ? 0 : page);
  vbar_->setRange(0, std::max(0, reach - page));
  vbar_->setPageStep(page);
  vbar_->setValue(model_->top());
  if (footerHeight > 0) placeFooter(*footer_, area, footerHeight);
  inGeometry_ = false;
}

TDBBrwColumn listColumn(const char* header, const char* field, std::vector<std::string> tags,
                        const char* picture) {
  TDBBrwColumn c;
  c.cHeader = QString::fromUtf8(header);
  c.cField = field;
  c.cTagName = std::move(tags);
  c.cPicture = picture;
  // lFilter is off when the field name starts with a lower-case letter, e.g. "nombre".
  c.lFilter = !std::islower(static_cast<unsigned char>(field[0]));
  return c;
}

}  // namespace noravik::ui
