// A table joining a transaction and leaving it: the rows the transaction wrote kept or put back.
#include <algorithm>
#include <vector>

#include "platform/dbf/table.h"
#include "platform/dbf/transaction.h"

namespace noravik::dbf {

void Table::beginTransaction(Transaction* transaction) {
  requireWritable("Iniciar transacción");
  flushRecord();
  flushPending();
  if (memo_.isOpen()) memo_.setJournal(transaction);
  journal_ = transaction;
  transaction_ = transaction;
}

// The numbers in order. A transaction's records are mostly one stretch (its appends), so they are
// put in order by marking them over their span when it is not much wider than their count.
static std::vector<uint32_t> inOrder(std::vector<uint32_t> numbers) {
  if (numbers.size() < 2) return numbers;
  const auto [lo, hi] = std::minmax_element(numbers.begin(), numbers.end());
  const uint32_t first = *lo;
  const uint64_t span = uint64_t{*hi} - first + 1;
  if (span > 4 * uint64_t{numbers.size()} + 64) {
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }
  std::vector<char> present(static_cast<size_t>(span), 0);
  for (uint32_t n : numbers) present[n - first] = 1;
  numbers.clear();
  for (size_t i = 0; i < present.size(); ++i)
    if (present[i]) numbers.push_back(static_cast<uint32_t>(first + i));
  return numbers;
}

void Table::endTransaction(bool rolledBack) {
  journal_ = nullptr;
  transaction_ = nullptr;
  if (memo_.isOpen()) memo_.endTransaction();
  if (memo_.isOpen() && !rolledBack) memo_.releaseDeferred();
  if (rolledBack) {
    dirty_ = false;
    newRecord_ = false;
    editFailed_ = false;
    cacheCount_ = 0;
    pending_.clear();
    count_ = readCountFromFile();
    if (memo_.isOpen()) memo_.refresh();
  }
  // The record locks the transaction kept go back a run at a time: one call for every stretch of
  // them with no lock the handle keeps in between.
  const std::vector<uint32_t> released =
      inOrder(std::vector<uint32_t>(deferredUnlocks_.begin(), deferredUnlocks_.end()));
  if (!released.empty() && mode_ == OpenMode::Shared && !fileLocked_) {
    std::vector<uint32_t> kept;
    for (uint32_t r : locked_)
      if (!deferredUnlocks_.count(r)) kept.push_back(r);
    kept = inOrder(std::move(kept));
    for (size_t i = 0; i < released.size();) {
      const auto next = std::upper_bound(kept.begin(), kept.end(), released[i]);
      size_t last = i;
      while (last + 1 < released.size() && (next == kept.end() || released[last + 1] < *next)) ++last;
      file_.unlock(locks::recordByte(released[i]), uint64_t{released[last]} - released[i] + 1);
      i = last + 1;
    }
  }
  for (uint32_t r : released) locked_.erase(r);
  deferredUnlocks_.clear();
  if (deferredFileUnlock_) {
    deferredFileUnlock_ = false;
    unlockFile();
  }
  if (headerLocked_) unlockHeader();
  unlockMemo();
  if (rolledBack) {
    if (recno_ > count_) {
      recno_ = 0;
      rec_ = blank_;
      unloaded_ = false;
    } else if (recno_) {
      loadCurrent();
    }
    ++changes_;
    for (TableObserver* o : std::vector<TableObserver*>(observers_)) o->rolledBack(*this);
  }
}

}  // namespace noravik::dbf
