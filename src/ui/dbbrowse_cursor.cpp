/*
 * Two browse cursors that the grid reads rows through and writes rows back through.
 * DataSetBrowseCursor wraps a data set and remembers the last position it looked up and the key
 * count. Both are tied to a change stamp, so any write, change in record count or change to the
 * file makes them stale. IndexBrowseCursor walks a table's compound index itself: edits and
 * appends collect field values in a pending list, the record is locked when the edit starts, and
 * all values are written when it is saved. Both cursors can report lock waits to an observer set
 * by the grid.
 */
#include "ui/dbbrowse_cursor.h"

#include <cstdlib>

#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/file_io.h"
#include "platform/expr/expression.h"

namespace noravik::ui {

// ---------------------------------------------------------------------------------------------
// Over a data set

namespace {

// Folds b into a; the stamps built from it are only compared for equality, never ordered.
uint64_t mix(uint64_t a, uint64_t b) {
  return a * 0x9E3779B97F4A7C15ull ^ (b + 0x7F4A7C15ull + (a << 6) + (a >> 2));
}

}  // namespace

DataSetBrowseCursor::DataSetBrowseCursor(std::shared_ptr<data::TDBFDataSet> dataSet)
    : ds_(std::move(dataSet)), file_(ds_->table()) {}

// A closed data set gives 0, so a position remembered while it was open stops matching once it has
// closed.
uint64_t DataSetBrowseCursor::changeStamp() {
  if (!ds_->lOpen()) return 0;
  // The handle's own writes, the record count and the time the file last changed (other stations).
  dbf::Table& t = ds_->table();
  return mix(mix(t.changeCounter(), t.recordCount()), file_.stamp());
}

// A remembered position counts only while its stamp still matches, so any write, append or delete
// drops it, on this station or on another.
bool DataSetBrowseCursor::knownValid() {
  return known_.keyNo != 0 && known_.stamp == changeStamp();
}

// KeyCount can be slow, so it is asked for again only after the stamp has moved.
uint64_t DataSetBrowseCursor::keyCount() {
  const uint64_t stamp = changeStamp();
  if (!count_ || countStamp_ != stamp) {
    count_ = ds_->KeyCount();
    countStamp_ = stamp;
  }
  return *count_;
}

uint64_t DataSetBrowseCursor::keyNo() {
  if (ds_->Eof()) return 0;
  const uint32_t recno = ds_->RecNo();
  // The remembered key number is reused only while the data set still stands on the same record; a
  // lookup that returns 0 is not remembered.
  if (knownValid() && known_.recno == recno) return known_.keyNo;
  const uint64_t n = ds_->KeyNo();
  if (n) known_ = {n, recno, changeStamp()};
  return n;
}

bool DataSetBrowseCursor::goToKeyNo(uint64_t n) {
  // A step of a few rows from the last known row costs less than a look-up by position.
  if (knownValid() && n != 0 && n + 32 >= known_.keyNo && n <= known_.keyNo + 32) {
    ds_->Goto(known_.recno);
    if (n != known_.keyNo) ds_->Skip(static_cast<long>(n) - static_cast<long>(known_.keyNo));
  } else if (!ds_->KeyGoto(n)) {
    return false;
  }
  // Landing past the end fails and leaves the remembered position as it was.
  if (ds_->Eof()) return false;
  known_ = {n, ds_->RecNo(), changeStamp()};
  return true;
}

bool DataSetBrowseCursor::setOrder(const std::string& tag) {
  // The scope stays through the change of order.
  std::optional<core::Value> top, bottom;
  if (ds_->IsScope()) {
    const core::Value scope = ds_->GetScope();
    if (!scope.asArray()[0].isNil()) top = scope.asArray()[0];
    if (!scope.asArray()[1].isNil()) bottom = scope.asArray()[1];
  }
  ds_->OrdSetFocus(tag, {}, false);
  if (top || bottom) ds_->SetScope(top, bottom);
  // Positions and the count depend on the order, so both caches are dropped.
  known_ = {};
  count_.reset();
  // True only when the focus really changed to the tag, compared without regard to case.
  return core::asciiUpper(ds_->OrdSetFocus()) == core::asciiUpper(tag);
}

bool DataSetBrowseCursor::sortBy(const std::string& name, const std::string& key, bool descending) {
  try {
    ds_->AddTag(name, key, {}, descending);
  } catch (const std::exception& e) {
    // If the tag cannot be built, the order stays as it was.
    foundation::LOGDEBUG(e.what());
    return false;
  }
  return setOrder(name);
}

void DataSetBrowseCursor::setFilter(const expr::NodePtr& tree) {
  // A filter changes which rows exist and where they stand, so both caches are dropped first.
  known_ = {};
  count_.reset();
  if (tree)
    ds_->SetFilter(tree);
  else
    ds_->ClearFilter();
}

// Without an observer of its own, the data source's current observer handles the waits.
template <typename F>
bool DataSetBrowseCursor::withObserver(F&& f) {
  if (!observer_) return f();
  // The grid follows its own lock waits; the window's observer is back afterwards.
  auto source = ds_->oDataSource();
  data::LockWaitObserver previous = source->lockWaitObserver();
  source->setLockWaitObserver(observer_);
  bool ok = false;
  try {
    ok = f();
  } catch (...) {
    source->setLockWaitObserver(previous);
    throw;
  }
  source->setLockWaitObserver(previous);
  return ok;
}

bool DataSetBrowseCursor::beginEdit() {
  return withObserver([&] { return ds_->Edit(); });
}

bool DataSetBrowseCursor::saveEdit() {
  return withObserver([&] { return ds_->Update(); });
}

bool DataSetBrowseCursor::deleteRow() {
  // The deleted row leaves the order, so its remembered position is dropped first.
  known_ = {};
  return withObserver([&] { return ds_->Delete(); });
}

// ---------------------------------------------------------------------------------------------
// Over a table's compound index

IndexBrowseCursor::IndexBrowseCursor(dbf::Table& table, const std::vector<index::TagDefinition>& tags)
    : table_(table), file_(table), index_(table, tags), cursor_(index_.cursor()) {
  // Rows marked deleted are skipped while walking the index.
  cursor_->setHideDeleted(true);
}

std::vector<data::FieldInfo> IndexBrowseCursor::fields() const {
  std::vector<data::FieldInfo> out;
  for (const auto& f : table_.fields())
    out.push_back({f.name, static_cast<char>(f.type), f.length, f.decimals, false});
  return out;
}

// During an edit or append, values not yet written come first, with field names matched without
// regard to case. A new row reads blank values by field type, for example 0 for N and false for L.
core::Value IndexBrowseCursor::value(const std::string& field) {
  for (const auto& [name, v] : pending_)
    if (core::asciiUpper(name) == core::asciiUpper(field)) return v;
  if (appending_) {
    const int slot = table_.requireField(field);
    const auto& f = table_.fields()[static_cast<size_t>(slot)];
    switch (static_cast<char>(f.type)) {
      case 'N':
        return core::Decimal(0);
      case 'L':
        return false;
      case 'D':
        return core::Date();
      default:
        return std::string();
    }
  }
  return cursor_->value(field);
}

uint64_t IndexBrowseCursor::changeStamp() {
  // Takes the index's sequence in place of the data set's change counter.
  return mix(mix(index_.index().currentSequence(), table_.recordCount()), file_.stamp());
}

bool IndexBrowseCursor::sortBy(const std::string& name, const std::string& key, bool descending) {
  // The current record is kept, so the row stays the same after the order changes.
  const uint32_t recno = cursor_->eof() ? 0 : cursor_->recNo();
  index_.addTemporaryTag({name, key, "", descending, false});
  // The cursor sees the tags it was made with: a new one over the same table, keeping the filter
  // (as its tree: typed values stay literal).
  auto fresh = index_.cursor();
  fresh->setHideDeleted(true);
  if (filterTree_) fresh->setFilter(filterTree_);
  cursor_ = std::move(fresh);
  if (!setOrder(name)) return false;
  if (recno) cursor_->goTo(recno);
  return true;
}

void IndexBrowseCursor::setFilter(const expr::NodePtr& tree) {
  filterTree_ = tree;
  if (tree)
    cursor_->setFilter(tree);
  else
    cursor_->clearFilter();
}

// With an observer, each wait tick is reported to it, and a false reply cancels the wait; one last
// call reports the end and whether the lock was taken. Only a timeout shows a message, a cancel
// shows none.
bool IndexBrowseCursor::lockCurrent() {
  const uint32_t recno = cursor_->recNo();
  dbf::WaitPolicy policy = table_.waitPolicy();
  bool cancelled = false;
  const std::string what = "el registro " + std::to_string(recno) + " de " + table_.name();
  if (observer_) {
    policy.cancel = [&] { return cancelled; };
    policy.onWait = [&](std::chrono::milliseconds waited) {
      if (!observer_({what, waited, false, false})) cancelled = true;
    };
  }
  const dbf::WaitResult result = table_.waitLockRecord(recno, policy);
  const bool acquired = result == dbf::WaitResult::Acquired;
  if (observer_) observer_({what, {}, true, acquired});
  if (!acquired && result == dbf::WaitResult::TimedOut)
    foundation::ZMSGSTOP("No se pudo bloquear " + what + ": lo está usando otra estación.");
  return acquired;
}

bool IndexBrowseCursor::beginEdit() {
  if (editing() || readOnly() || cursor_->eof()) return false;
  if (!lockCurrent()) return false;
  // Remembers the locked record; saveEdit writes to it and cancelEdit unlocks it.
  editRecno_ = cursor_->recNo();
  pending_.clear();
  return true;
}

bool IndexBrowseCursor::beginAppend() {
  if (editing() || readOnly()) return false;
  // An append locks nothing: the record only exists once saveEdit appends it.
  appending_ = true;
  pending_.clear();
  return true;
}

void IndexBrowseCursor::put(const std::string& field, const core::Value& value) {
  // Checks that the field exists before it is kept, then replaces an earlier value for the same
  // field, matched without regard to case.
  table_.requireField(field);
  for (auto& [name, v] : pending_)
    if (core::asciiUpper(name) == core::asciiUpper(field)) {
      v = value;
      return;
    }
  pending_.emplace_back(field, value);
}

bool IndexBrowseCursor::saveEdit() {
  if (!editing()) return false;
  uint32_t recno = editRecno_;
  try {
    if (appending_) {
      // For an append, the record number comes from the new record.
      recno = table_.append();
    } else {
      table_.goTo(recno);
    }
    for (const auto& [name, v] : pending_) table_.setValue(name, v);
    table_.flushRecord();
  } catch (const core::Error& e) {
    // On a write error, the error is shown, the lock is released and the pending values are
    // dropped.
    foundation::ZMSGSTOP(e.description());
    if (!appending_) table_.unlockRecord(recno);
    cancelEdit();
    return false;
  }
  if (!appending_) table_.unlockRecord(recno);
  pending_.clear();
  editRecno_ = 0;
  appending_ = false;
  cursor_->goTo(recno);
  return true;
}

void IndexBrowseCursor::cancelEdit() {
  if (editRecno_ != 0) table_.unlockRecord(editRecno_);
  editRecno_ = 0;
  appending_ = false;
  pending_.clear();
}

bool IndexBrowseCursor::deleteRow() {
  if (editing() || readOnly() || cursor_->eof()) return false;
  if (!lockCurrent()) return false;
  const uint32_t recno = cursor_->recNo();
  table_.goTo(recno);
  table_.deleteRecord();
  table_.flushRecord();
  table_.unlockRecord(recno);
  // Deleted rows are hidden: the next row, or the last one at the end.
  cursor_->goTo(recno);
  cursor_->skip(1);
  if (cursor_->eof()) cursor_->goBottom();
  return true;
}

}  // namespace noravik::ui
