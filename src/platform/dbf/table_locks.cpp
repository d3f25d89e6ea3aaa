// The table's locks: which bytes each one takes, in which order, and what a waiting request keeps.
// The bytes themselves are named in lock_layout.h.
//
// Order. The locks of a table are taken in this order:
//   1. the append lock (locks::kHeader): adding a row, moving the record count;
//   2. the memo file's allocation lock (locks::kMemo in the memo file), with the table's commit lock
//      (locks::kCommit) taken shared just after it and given back, so that a dead commit goes back
//      first;
//   3. the commit lock (locks::kCommit), held by a committing transaction from its journal to its end;
//   4. record locks (locks::recordByte), one byte a record; a record just appended is locked by its
//      appender before the count includes it. Records are locked in whatever order the caller asks.
// The file lock is the whole range from the append lock to the last record byte (locks::kFileStart
// to locks::kFileEnd), taken in one call when nobody holds any of it.
//
// What a waiting request keeps. A request that finds its byte held queues for that byte
// (RawFile::lockWaiting). While it waits it keeps nothing that a holder may need to finish:
//   - a record or append lock keeps the caller's other locks (those are the caller's to give back);
//     while it waits for a record and holds other records or the append lock it holds
//     locks::kRecordWanted shared, to say so;
//   - a file lock that finds a byte below the records held (an append, a memo allocation, a commit
//     under way; their holders may need any record and the commit lock) keeps nothing, and waits for
//     that byte alone;
//   - a file lock that finds a record held keeps the records below it, so that record lockers coming
//     later find them taken and queue behind it, and none of the bytes below the records; when a
//     holder of records says it waits for one (locks::kRecordWanted), it gives those records back too
//     and waits for its record alone.
// A file lock keeps the byte it was granted and takes the rest again from the start, so it waits
// again in the same order. Apart from the records kept for its turn, which it gives back once a
// holder says it waits, nothing it keeps while it waits is what a holder may wait for; a record
// locker's own waits are its caller's order.
//
// After every lock taken, a commit mark left by a dead commit is put back before anything is read or
// written (settleInterruptedCommit).
//
// Other uses of these bytes, outside this file (the table's other files), each in the order above:
//   - a short read of a row the count includes (Table::readStable) takes the append lock shared, with
//     the table's waits, only when the handle holds no append, file or record lock, and gives it back
//     at once;
//   - settling the rows a dead appender left (Table::settleJudgedRows) tries the append lock without
//     waiting (and skips the settling when it is held), then takes the memo file's allocation lock
//     under it with the table's waits;
//   - a plain save of a row across two pages (Table::writeThroughJournal) commits a one-row
//     transaction from within the row's flush: the commit lock (3), and the index writer's lock, while
//     the caller holds that row's record lock (4) as any commit's tables' rows are held.
#include "platform/dbf/table.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "platform/core/check.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/transaction.h"

namespace noravik::dbf {

namespace {

// A dead commit's journal goes back while the one-byte lock at `held`, just taken, is kept; that lock
// is let go again when this fails.
void settleHolding(RawFile& file, uint64_t held, const WaitPolicy& wait) {
  try {
    settleInterruptedCommit(file, wait);
  } catch (...) {
    file.unlock(held, 1);
    throw;
  }
}

}  // namespace

// ---- the append, memo and commit locks ----

void Table::lockHeader() {
  if (headerLocked_ || mode_ == OpenMode::Exclusive) return;
  if (fileLocked_) {  // the file lock covers it
    headerLocked_ = true;
    return;
  }
  WaitResult r = file_.lockWaiting(locks::kHeader, 1, true, wait_);
  if (r != WaitResult::Acquired) lockFailed(r, "la cabecera de " + name() + " para agregar registros");
  settleHolding(file_, locks::kHeader, wait_);
  headerLocked_ = true;
}

void Table::unlockHeader() {
  if (!headerLocked_ || journal_) return;
  if (!fileLocked_) file_.unlock(locks::kHeader, 1);
  headerLocked_ = false;
}

void Table::lockMemo() {
  if (mode_ != OpenMode::Shared || memoLocked_) return;
  // Memo blocks are allocated where the free pointer says, under the memo file's allocation lock. A
  // commit that died after moving the pointer held that lock to the end, so once it is ours the
  // table's mark is looked at (through a lock of the table, so that a network client reads it
  // afresh) and a dead commit's journal goes back before anything is allocated.
  RawFile& memo = memo_.file();
  WaitResult r = memo.lockWaiting(locks::kMemo, 1, true, wait_);
  if (r != WaitResult::Acquired) lockFailed(r, "el archivo de memos de " + name());
  try {
    r = file_.lockWaiting(locks::kCommit, 1, false, wait_);
    if (r != WaitResult::Acquired) lockFailed(r, "la tabla " + name() + " mientras otra estación confirma");
    file_.unlock(locks::kCommit, 1);
    settleInterruptedCommit(file_, wait_);
  } catch (...) {
    memo.unlock(locks::kMemo, 1);
    throw;
  }
  memoLocked_ = true;
}

void Table::unlockMemo() {
  if (!memoLocked_ || journal_) return;  // a transaction keeps it to its end
  memo_.file().unlock(locks::kMemo, 1);
  memoLocked_ = false;
}

void Table::publish() {
  if (isOpen() && mode_ == OpenMode::Shared) file_.publish();
}

void Table::settle() {
  if (!isOpen() || mode_ != OpenMode::Shared) return;
  if (!journal_) {
    // A network client reads the file afresh once it takes a lock of it: the commit lock, shared,
    // which also waits for a commit under way. (A transaction of this handle holds its locks.)
    const WaitResult r = file_.lockWaiting(locks::kCommit, 1, false, wait_);
    if (r != WaitResult::Acquired) lockFailed(r, "la tabla " + name() + " mientras otra estación confirma");
    file_.unlock(locks::kCommit, 1);
  }
  settleInterruptedCommit(file_, wait_);
}

// ---- record and file locks ----

void Table::lockFailed(WaitResult r, const std::string& what) const {
  if (r == WaitResult::Cancelled)
    throw LockError(LockError::Reason::Cancelled, "Se canceló la espera para bloquear " + what, "Bloquear",
                    {name()});
  throw LockError(LockError::Reason::TimedOut,
                  "No se pudo bloquear " + what + ": otra estación lo tiene bloqueado. Intente más tarde.",
                  "Bloquear", {name()});
}

bool Table::tryLockRecord(uint32_t recno) {
  requireWritable("Bloquear registro");
  if (recno == 0) return false;
  if (locked_.count(recno)) return true;
  if (mode_ == OpenMode::Shared && !fileLocked_) {
    // A record past the count is another station's append under way (it takes the record's lock
    // before the count makes the row part of the table), or no record at all: not to be taken.
    // On a network share the count is read once the record's lock has made the cache current.
    const bool network = file_.network();
    if (recno > count_ && !network && (count_ = readCountFromFile()) < recno) return false;
    if (!file_.tryLock(locks::recordByte(recno), 1, true)) return false;
    if (network && recno > count_ && (count_ = readCountFromFile()) < recno) {
      file_.unlock(locks::recordByte(recno), 1);
      return false;
    }
    settleHolding(file_, locks::recordByte(recno), wait_);
  }
  locked_.insert(recno);
  deferredUnlocks_.erase(recno);
  // A record is re-read when locked, so that the change is made on what the others left.
  if (recno == recno_ && !dirty_ && !newRecord_ && mode_ == OpenMode::Shared) loadCurrent();
  return true;
}

void Table::lockRecord(uint32_t recno) {
  WaitResult r = waitLockRecord(recno, wait_);
  if (r != WaitResult::Acquired) lockFailed(r, "el registro " + std::to_string(recno) + " de " + name());
}

WaitResult Table::waitLockRecord(uint32_t recno, const WaitPolicy& policy) {
  const auto started = std::chrono::steady_clock::now();
  if (tryLockRecord(recno)) return WaitResult::Acquired;
  // A handle that waits for a record while it holds others of the table (or the append lock) says so
  // for the time of its wait: a file lock waiting with records taken gives them back when it sees it.
  const bool holding = mode_ == OpenMode::Shared && !fileLocked_ && (!locked_.empty() || headerLocked_);
  if (!holding) return waitRecordInTurn(recno, policy, started);
  file_.tryLock(locks::kRecordWanted, 1, false);
  WaitResult r = WaitResult::TimedOut;
  try {
    r = waitRecordInTurn(recno, policy, started);
  } catch (...) {
    file_.unlock(locks::kRecordWanted, 1);
    throw;
  }
  file_.unlock(locks::kRecordWanted, 1);
  return r;
}

WaitResult Table::waitRecordInTurn(uint32_t recno, const WaitPolicy& policy,
                                   std::chrono::steady_clock::time_point started) {
  // A record past the count (an append under way elsewhere) has no lock to queue for: polled.
  if (recno == 0 || mode_ != OpenMode::Shared || fileLocked_ || recno > count_)
    return waitFor(
        policy, [&] { return tryLockRecord(recno); }, started);
  // Queued with the record's other waiters; once granted, taken as usual (the record is ours already).
  const WaitResult r = file_.lockWaiting(locks::recordByte(recno), 1, true, policy, started);
  if (r != WaitResult::Acquired) return r;
  if (tryLockRecord(recno)) return WaitResult::Acquired;
  file_.unlock(locks::recordByte(recno), 1);
  return waitFor(
      policy, [&] { return tryLockRecord(recno); }, started);
}

void Table::unlockRecord(uint32_t recno) {
  // A failed write of the record's changes leaves it as it was, and the lock still goes back.
  std::exception_ptr failed;
  if (recno == recno_) {
    // An unlock on the way out of an exception ends an edit that did not complete.
    if (std::uncaught_exceptions() > 0 && (dirty_ || newRecord_)) editFailed_ = true;
    // The usual edit (one record locked, shared use, no transaction, nobody to tell): the record's
    // lock is released in the same call as the guard of its write, since nothing else of this
    // handle's lies between the two.
    const bool alone = mode_ == OpenMode::Shared && !journal_ && !fileLocked_ && !appending_ &&
                       observers_.empty() && locked_.size() == 1 && locked_.count(recno);
    try {
      if (flushCurrent(alone)) return;
    } catch (...) {
      failed = std::current_exception();
    }
  }
  if (locked_.count(recno)) {
    if (journal_) {
      deferredUnlocks_.insert(recno);  // kept until the transaction ends
    } else {
      if (mode_ == OpenMode::Shared && !fileLocked_) file_.unlock(locks::recordByte(recno), 1);
      locked_.erase(recno);
    }
  }
  if (failed) std::rethrow_exception(failed);
}

std::optional<uint64_t> Table::takeFileRangeStep() {
  // The whole range at once when nobody holds any of it; otherwise the records below the first byte
  // held elsewhere (none when that byte lies below the records), and that byte is the one to wait for.
  for (;;) {
    if (file_.tryLock(locks::kFileStart, locks::kFileEnd - locks::kFileStart, true)) return std::nullopt;
    const std::optional<uint64_t> conflict = lowestConflict(locks::kFileStart, locks::kFileEnd);
    if (!conflict) continue;  // released meanwhile
    const uint64_t at = *conflict;
    if (at > locks::kRecords && !file_.tryLock(locks::kRecords, at - locks::kRecords, true)) continue;
    // What stays taken while the request waits: see the top of this file.
    giveBackFileRange(locks::kFileStart, at < locks::kRecords ? locks::kFileEnd : locks::kRecords);
    if (at >= locks::kRecords) giveBackFileRange(at, locks::kFileEnd);
    return at;
  }
}

std::optional<uint64_t> Table::lowestConflict(uint64_t from, uint64_t to) {
  // The system names one lock of another handle in the range, not the lowest: asked again below it
  // until none is left there.
  std::optional<uint64_t> lowest;
  for (uint64_t end = to; end > from;) {
    const int64_t at = file_.firstConflict(from, end - from);
    if (at < 0) break;
    end = std::max(static_cast<uint64_t>(at), from);
    lowest = end;
  }
  if (!lowest || !file_.tryLock(*lowest, 1, true)) return lowest;
  // A byte named that can be taken at once is held by nobody (it was given back meanwhile, or a
  // network client still reports the lock of a station that died, as it may go on doing): waiting
  // for it would take it and find it named again, for ever. The lowest byte really held is found by
  // taking halves of the range instead.
  if (!keepsOnItsOwn(*lowest)) file_.unlock(*lowest, 1);
  return lowestHeldByTaking(from, to);
}

std::optional<uint64_t> Table::lowestHeldByTaking(uint64_t from, uint64_t to) {
  // [lo, hi) is refused, so a byte there is held; the half below the middle is tried each time.
  uint64_t lo = from, hi = to;
  if (file_.tryLock(lo, hi - lo, true)) {
    giveBackFileRange(lo, hi);
    return std::nullopt;
  }
  while (hi - lo > 1) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (file_.tryLock(lo, mid - lo, true)) {
      giveBackFileRange(lo, mid);
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

bool Table::keepsOnItsOwn(uint64_t at) const {
  if (at == locks::kHeader) return headerLocked_;
  return at >= locks::kRecords && at - locks::kRecords <= UINT32_MAX &&
         locked_.count(static_cast<uint32_t>(at - locks::kRecords)) != 0;
}

void Table::giveBackFileRange(uint64_t from, uint64_t to) {
  // Given back around what is still locked on its own (records, the append lock of a running
  // transaction).
  std::vector<uint64_t> kept;
  if (headerLocked_) kept.push_back(locks::kHeader);
  for (uint32_t r : locked_) kept.push_back(locks::recordByte(r));
  std::sort(kept.begin(), kept.end());
  for (uint64_t at : kept) {
    if (at < from) continue;
    if (at >= to) break;
    if (at > from) file_.unlock(from, at - from);
    from = at + 1;
  }
  if (to > from) file_.unlock(from, to - from);
}

bool Table::tryLockFile() {
  requireWritable("Bloquear tabla");
  if (fileLocked_) return true;
  if (mode_ == OpenMode::Shared && takeFileRangeStep()) {
    giveBackFileRange(locks::kFileStart, locks::kFileEnd);
    return false;
  }
  return fileLockTaken();
}

bool Table::fileLockTaken() {
  if (mode_ == OpenMode::Shared) {
    try {
      settleInterruptedCommit(file_, wait_);
    } catch (...) {
      giveBackFileRange(locks::kFileStart, locks::kFileEnd);
      throw;
    }
  }
  fileLocked_ = true;
  deferredFileUnlock_ = false;
  if (mode_ == OpenMode::Shared && recno_ && !dirty_ && !newRecord_) loadCurrent();
  cacheCount_ = 0;
  return true;
}

void Table::lockFile() {
  const WaitResult r = waitLockFile(wait_);
  if (r != WaitResult::Acquired) lockFailed(r, "la tabla " + name());
}

WaitResult Table::waitLockFile(const WaitPolicy& policy) {
  requireWritable("Bloquear tabla");
  if (fileLocked_) return WaitResult::Acquired;
  const auto started = std::chrono::steady_clock::now();
  if (mode_ == OpenMode::Shared) {
    // Each step takes what it can in order and queues for the first byte held elsewhere, keeping
    // only the records below it, and those only until a holder of records says it waits for one.
    // The byte granted is kept, and the next step goes on from the start.
    while (const std::optional<uint64_t> at = takeFileRangeStep()) {
      const WaitResult r = waitFileByte(*at, policy, started);
      if (r != WaitResult::Acquired) {
        giveBackFileRange(locks::kFileStart, locks::kFileEnd);
        return r;
      }
    }
  }
  fileLockTaken();
  return WaitResult::Acquired;
}

WaitResult Table::waitFileByte(uint64_t at, const WaitPolicy& policy,
                               std::chrono::steady_clock::time_point started) {
  if (at < locks::kRecords) return file_.lockWaiting(at, 1, true, policy, started);
  // Records below `at` are kept, so that record lockers coming later queue behind this request,
  // until a handle that holds records waits for one: it may wait for one of these.
  bool yielded = false;
  WaitPolicy watching = policy;
  watching.cancel = [&] {
    if (policy.cancel && policy.cancel()) return true;
    yielded = file_.isLockedElsewhere(locks::kRecordWanted, 1);
    return yielded;
  };
  const WaitResult r = file_.lockWaiting(at, 1, true, watching, started);
  if (r != WaitResult::Cancelled || !yielded) return r;
  giveBackFileRange(locks::kRecords, at);
  return file_.lockWaiting(at, 1, true, policy, started);
}

void Table::unlockFile() {
  flushRecord();
  if (!fileLocked_) return;
  if (journal_) {
    deferredFileUnlock_ = true;
    return;
  }
  if (mode_ == OpenMode::Shared) giveBackFileRange(locks::kFileStart, locks::kFileEnd);
  fileLocked_ = false;
}

void Table::unlockAll() {
  // A failed write of the current record's changes leaves it as it was, and the locks still go.
  std::exception_ptr failed;
  try {
    flushRecord();
  } catch (...) {
    failed = std::current_exception();
  }
  if (journal_) {
    for (uint32_t r : locked_) deferredUnlocks_.insert(r);
    if (fileLocked_) deferredFileUnlock_ = true;
    if (failed) std::rethrow_exception(failed);
    return;
  }
  if (mode_ == OpenMode::Shared && file_.isOpen()) {
    if (fileLocked_) {
      const uint64_t from = headerLocked_ ? locks::kHeader + 1 : locks::kFileStart;
      file_.unlock(from, locks::kFileEnd - from);
    } else if (!locked_.empty()) {
      file_.unlock(locks::kRecords, locks::kRecordSpan);
    }
  }
  locked_.clear();
  fileLocked_ = false;
  if (failed) std::rethrow_exception(failed);
}

bool Table::isRecordLocked(uint32_t recno) const {
  return fileLocked_ || locked_.count(recno) > 0;
}

std::vector<uint32_t> Table::lockedRecords() const {
  std::vector<uint32_t> out(locked_.begin(), locked_.end());
  std::sort(out.begin(), out.end());
  return out;
}

void Table::setWaitPolicy(const WaitPolicy& policy) {
  wait_ = policy;
  memo_.setWaitPolicy(policy);
}

}  // namespace noravik::dbf
