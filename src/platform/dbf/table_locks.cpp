// The table's locks: which bytes each one takes, in which order, and what a waiting request keeps.
// The bytes themselves are named in lock_layout.h.
//
// Order. Every handle takes the table's locks in this order and never waits for an earlier one while
// it holds a later one of its own making:
//   1. the append lock (locks::kHeader): adding a row, moving the record count;
//   2. the memo file's allocation lock (locks::kMemo in the memo file), with the table's commit lock
//      (locks::kCommit) looked at shared just after it, so that a dead commit goes back first;
//   3. the commit lock (locks::kCommit), held by a committing transaction from its journal to its end;
//   4. record locks (locks::recordByte), one byte a record; a record just appended is locked by its
//      appender before the count includes it.
// The file lock is the whole range from the append lock to the last record byte, taken in that
// order, as far as the first byte another handle holds.
//
// Waiting. A request that finds its byte held queues for that byte (RawFile::lockWaiting). A waiting
// file lock keeps the records it took below the one it waits for, so that record lockers that come
// later queue behind it; while it waits for a record it gives back the bytes below the records (the
// append, memo and commit locks), which the record's holder may need to finish its write, and takes
// them again before it goes on.
//
// After every lock taken, a commit mark left by a dead commit is put back before anything is read or
// written (settleInterruptedCommit).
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
                       observers_.empty() && fileLockFrom_ == locks::kFileStart && locked_.size() == 1 &&
                       locked_.count(recno);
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

bool Table::tryLockFileStep(uint64_t* waitAt) {
  if (mode_ != OpenMode::Shared) return true;
  auto stopAt = [&](uint64_t at) {
    if (waitAt) *waitAt = at;
    return false;
  };
  // Taken in order, as far as the first byte another handle holds: record lockers that come while
  // the file lock is wanted find their bytes taken and wait, so the file lock gets its turn.
  for (int tries = 0; tries < 4; ++tries) {
    if (fileLowGivenBack_) {
      // The bytes below the records again, before any record past those held.
      constexpr uint64_t kLowLength = locks::kRecords - locks::kFileStart;
      if (!file_.tryLock(locks::kFileStart, kLowLength, true)) {
        const int64_t conflict = file_.firstConflict(locks::kFileStart, kLowLength);
        if (conflict < 0) continue;  // released meanwhile
        return stopAt(static_cast<uint64_t>(conflict));
      }
      fileLowGivenBack_ = false;
    }
    if (file_.tryLock(fileLockFrom_, locks::kFileEnd - fileLockFrom_, true)) {
      fileLockFrom_ = locks::kFileStart;
      return true;
    }
    const int64_t conflict = file_.firstConflict(fileLockFrom_, locks::kFileEnd - fileLockFrom_);
    if (conflict < 0) continue;  // released meanwhile
    const auto at = static_cast<uint64_t>(conflict);
    if (at > fileLockFrom_ && file_.tryLock(fileLockFrom_, at - fileLockFrom_, true)) fileLockFrom_ = at;
    return stopAt(fileLockFrom_);
  }
  return stopAt(fileLowGivenBack_ ? locks::kFileStart : fileLockFrom_);
}

void Table::releaseFileRange(uint64_t upTo) {
  // Released around what is still locked on its own (records, the append lock of a running
  // transaction).
  std::vector<uint64_t> kept;
  if (headerLocked_) kept.push_back(locks::kHeader);
  for (uint32_t r : locked_) kept.push_back(locks::recordByte(r));
  std::sort(kept.begin(), kept.end());
  uint64_t from = locks::kFileStart;
  for (uint64_t at : kept) {
    if (at >= upTo) break;
    if (at > from) file_.unlock(from, at - from);
    from = at + 1;
  }
  if (upTo > from) file_.unlock(from, upTo - from);
}

void Table::abandonFileLock() {
  if (mode_ == OpenMode::Shared && (fileLockFrom_ > locks::kFileStart || fileLowGivenBack_))
    releaseFileRange(std::max(fileLockFrom_, fileLowGivenBack_ ? locks::kRecords : locks::kFileStart));
  fileLockFrom_ = locks::kFileStart;
  fileLowGivenBack_ = false;
}

bool Table::tryLockFile() {
  requireWritable("Bloquear tabla");
  if (fileLocked_) return true;
  if (!tryLockFileStep()) {
    abandonFileLock();
    return false;
  }
  return fileLockTaken();
}

bool Table::fileLockTaken() {
  if (mode_ == OpenMode::Shared) {
    try {
      settleInterruptedCommit(file_, wait_);
    } catch (...) {
      releaseFileRange(locks::kFileEnd);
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
  // The range is taken in order; at the first byte held elsewhere the request queues with that byte's
  // waiters, holding the records it took below it, and goes on from there once granted. While it
  // waits for a record it gives back the bytes below the records (the append, memo and commit locks):
  // the record's holder may need one of them to finish its write, and would otherwise wait for this
  // request as it waits for that holder. They are taken again before the next record.
  for (uint64_t at = 0; !tryLockFileStep(&at);) {
    if (at >= locks::kRecords && !fileLowGivenBack_) {
      releaseFileRange(locks::kRecords);
      fileLowGivenBack_ = true;
    }
    NORAVIK_CHECK(at < locks::kRecords || fileLowGivenBack_,
                  "a file lock waiting for a record holds none of the locks below the records");
    const WaitResult r = file_.lockWaiting(at, 1, true, policy, started);
    if (r != WaitResult::Acquired) {
      abandonFileLock();
      return r;
    }
    if (at >= locks::kRecords || !fileLowGivenBack_) fileLockFrom_ = at + 1;
  }
  fileLockTaken();
  return WaitResult::Acquired;
}

void Table::unlockFile() {
  flushRecord();
  if (!fileLocked_) return;
  if (journal_) {
    deferredFileUnlock_ = true;
    return;
  }
  if (mode_ == OpenMode::Shared) releaseFileRange(locks::kFileEnd);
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
