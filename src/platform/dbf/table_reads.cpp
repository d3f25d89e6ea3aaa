// Moving from row to row and reading rows from the file: the record count as other stations move it,
// the read-ahead block, and rows a commit of another station is writing.
#include <algorithm>
#include <cstring>

#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/table.h"
#include "platform/dbf/table_internal.h"
#include "platform/dbf/transaction.h"

namespace noravik::dbf {

namespace {

constexpr size_t kCacheBytes = 256 * 1024;
// The first read-ahead block of a shared walk, and of one after a jump.
constexpr size_t kFirstAheadBytes = 16 * 1024;

}  // namespace

uint32_t Table::readCountFromFile() const {
  char b[4];
  file_.readFresh(4, b, 4);
  // A record this handle is appending counts before its row reaches the file; meanwhile the handle
  // holds the append lock, so nobody else moves the count.
  uint32_t count = std::max(le32(b), appending_);
  if (rowsBeforeLostMemo_ && count == rowsBeforeLostMemo_->first) return rowsBeforeLostMemo_->second;
  // A read-only handle over a torn append reads its whole rows only, until the rows are there.
  if (readOnlyRows_ && count > *readOnlyRows_) {
    const uint64_t size = file_.size();
    const uint64_t whole =
        size > header_.headerLength ? (size - header_.headerLength) / header_.recordLength : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(count, whole));
  }
  return count;
}

uint32_t Table::countUnderHeaderLock() {
  // The header lock revalidates what the header page's mapping shows (as it does for the commit
  // mark), so the count needs no read; a transaction's own count is in its overlay, which only a read
  // sees, and a backend without the mapping reads.
  if (file_.overlay()) return readCountFromFile();
  char scratch[8];
  return le32(file_.peekPrefix(sizeof scratch, scratch) + 4);
}

uint32_t Table::recordCount() {
  if (mode_ != OpenMode::Exclusive && isOpen()) {
    count_ = readCountFromFile();
    // A count read without the append lock may be a dead commit's (see fetchRecord).
    if (!headerLocked_ && !fileLocked_ && commitMarked()) {
      settleForReader();
      count_ = readCountFromFile();
    }
  }
  return count_;
}

void Table::setReadAhead(bool on) {
  readAhead_ = on;
  cacheCount_ = 0;
}

void Table::fetchRecord(uint32_t recno, char* out) {
  const bool read = fetchOnce(recno, out);
  // Read without a lock, the row may be part of a commit that died half-way (its mark is set before
  // anything of it is written, so a row of it is never seen without the mark): the commit is put
  // back, or waited for while it is alive, and the row read again. A row of the read-ahead block
  // was looked at when the block was read.
  const bool unlocked = mode_ != OpenMode::Exclusive && !fileLocked_ && !locked_.count(recno);
  if (!read || !unlocked || !commitMarked()) return;
  settleForReader();
  count_ = readCountFromFile();
  if (recno <= count_) {
    fetchOnce(recno, out);
  } else {
    std::memcpy(out, blank_.data(), blank_.size());  // the record was the dead commit's
  }
}

bool Table::commitMarked() {
  // Asked only just after a lock (a record's, the commit lock, the guard of a row or of the count
  // read), which on a network share made the client look at the file again: without a mapping
  // there, the header read is as current as what the lock decided.
  char scratch[16];
  return file_.peekPrefix(sizeof scratch, scratch)[locks::kCommitMarkOffset] != 0;
}

void Table::settleForReader() {
  cacheCount_ = 0;
  for (RecentRow& r : recent_) r.recno = 0;
  if (mode_ != OpenMode::ReadOnly) {
    settle();
    return;
  }
  // A read-only handle cannot put a dead commit back: it waits for a station that can. A mark
  // without a journal is what a recovery that died after removing the journal leaves: the rows are
  // already as they were.
  const WaitResult r = waitFor(wait_, [&] {
    if (!file_.tryLock(locks::kCommit, 1, false)) return false;
    const bool settled = !commitMarked() || !hasJournals(file_.path().parent_path());
    file_.unlock(locks::kCommit, 1);
    return settled;
  });
  if (r != WaitResult::Acquired)
    throw DbfError("La tabla " + name() +
                       " tiene una transacción interrumpida: se repara cuando una estación la abre con "
                       "permiso de escritura",
                   "Leer registro", {name()});
}

bool Table::fetchOnce(uint32_t recno, char* out) {
  const uint16_t len = header_.recordLength;
  if (!pending_.empty() && recno >= pendingFirst_) {
    std::memcpy(out, pending_.data() + size_t{recno - pendingFirst_} * len, len);
    return false;
  }
  const bool unlocked = mode_ != OpenMode::Exclusive && !fileLocked_ && !locked_.count(recno);
  const bool cached = mode_ == OpenMode::Exclusive || (readAhead_ && unlocked);
  if (!cached) {
    if (unlocked ? fetchFresh(recno, out) : fetchUnderLock(recno, out)) return true;
    readStable(header_.recordOffset(recno), out, len, unlocked);
    return true;
  }
  const bool miss = recno < cacheFirst_ || recno >= cacheFirst_ + cacheCount_;
  if (miss) {
    const uint32_t onDisk = pending_.empty() ? count_ : pendingFirst_ - 1;
    // A shared walk reads ahead in blocks that grow while it goes on in record order (a scan, or
    // rows a tag keeps together, such as a document's lines); after a jump it starts small again.
    const bool inOrder = cacheCount_ > 0 && recno == cacheFirst_ + cacheCount_;
    aheadBytes_ = mode_ == OpenMode::Exclusive ? kCacheBytes
                  : inOrder                    ? std::min(aheadBytes_ * 4, kCacheBytes)
                                               : kFirstAheadBytes;
    const size_t per = std::max<size_t>(1, aheadBytes_ / len);
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(per, uint64_t{onDisk} - recno + 1));
    cache_.resize(size_t{n} * len);
    readStable(header_.recordOffset(recno), cache_.data(), cache_.size(), mode_ != OpenMode::Exclusive);
    cacheFirst_ = recno;
    cacheCount_ = n;
  }
  std::memcpy(out, cache_.data() + size_t{recno - cacheFirst_} * len, len);
  return miss;
}

bool Table::fetchUnderLock(uint32_t recno, char* out) {
  // The lock just taken revalidates the file's mapping (as it does for the header's count), so the
  // record is copied from there without a read; a transaction's own bytes are only in its overlay.
  if (mode_ != OpenMode::Shared || file_.overlay()) return false;
  const char* now = file_.mappedRange(header_.recordOffset(recno), header_.recordLength);
  if (!now) return false;
  std::memcpy(out, now, header_.recordLength);
  return true;
}

bool Table::fetchFresh(uint32_t recno, char* out) {
  // Where the file has a view that follows other processes' writes, rows are read under their guard
  // a block at a time, and a row of the block is handed out only while the view still shows exactly
  // those bytes: the copy is whole (it was read under the guard) and current. A row that changed is
  // read again. Without such a view every row is read under its guard.
  if (readAhead_ || file_.overlay() || recno > count_) return false;
  const uint16_t len = header_.recordLength;
  const uint64_t at = header_.recordOffset(recno);
  const char* now = file_.mappedRange(at, len);
  if (!now) return false;
  if (recno >= cacheFirst_ && recno < cacheFirst_ + cacheCount_) {
    const char* kept = cache_.data() + size_t{recno - cacheFirst_} * len;
    if (std::memcmp(kept, now, len) == 0) {
      std::memcpy(out, kept, len);
      return true;
    }
  }
  // Rows read after a jump are kept a while too: a look-up that leaves the caller where it was reads
  // the caller's row again.
  for (RecentRow& r : recent_) {
    if (r.recno == recno && std::memcmp(r.bytes.data(), now, len) == 0) {
      std::memcpy(out, r.bytes.data(), len);
      // The row found goes where the next rows read replace it last.
      std::swap(r, recent_[(nextRecent_ + recent_.size() - 1) % recent_.size()]);
      return true;
    }
  }
  // A walk in record order reads blocks that grow fourfold; a jump or a changed row reads one row.
  const bool inOrder = cacheCount_ > 0 && recno == cacheFirst_ + cacheCount_;
  aheadBytes_ = inOrder ? std::min(aheadBytes_ * 4, kCacheBytes) : len;
  const size_t per = std::max<size_t>(1, aheadBytes_ / len);
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(per, uint64_t{count_} - recno + 1));
  cache_.resize(size_t{n} * len);
  cacheCount_ = 0;
  readStable(at, cache_.data(), cache_.size(), true);
  cacheFirst_ = recno;
  cacheCount_ = n;
  std::memcpy(out, cache_.data(), len);
  if (n == 1) {
    RecentRow& r = recent_[nextRecent_++ % recent_.size()];
    r.recno = recno;
    r.bytes.assign(cache_.data(), cache_.data() + len);
  }
  return true;
}

void Table::readStable(uint64_t offset, char* out, size_t len, bool unlocked, bool askAgain) {
  // Without a lock another station may be writing these bytes while they are read: they are read
  // under their guard, which every writer of a row holds while it writes, so that no half-written
  // record is ever returned.
  auto read = [&] { unlocked ? file_.readGuarded(offset, out, len) : file_.readExact(offset, out, len); };
  try {
    read();
    return;
  } catch (const ShortReadError&) {
    // Rows the count includes lie past the end of the file as this station last saw it: another
    // station's append, whose count came through before its row (a network client keeps the file's
    // size apart from its pages). As the opening does, the append lock, taken shared, waits for the
    // appender and makes this station look at the file again; only a row still short is reported.
    // (A handle that holds the append lock, or a lock of the row, sees the file as it is already.)
    if (!unlocked || !askAgain || mode_ == OpenMode::Exclusive || headerLocked_ || fileLocked_) throw;
  }
  if (file_.lockWaiting(locks::kHeader, 1, false, wait_) != WaitResult::Acquired) {
    read();
    return;
  }
  try {
    file_.size();
    read();
  } catch (...) {
    file_.unlock(locks::kHeader, 1);
    throw;
  }
  file_.unlock(locks::kHeader, 1);
}

void Table::loadCurrent() {
  unloaded_ = false;
  fetchRecord(recno_, rec_.data());
  dirty_ = false;
  newRecord_ = false;
  if (recno_ > count_) standAtEnd();  // a row of a dead commit, put back meanwhile
}

void Table::standAtEnd() {
  recno_ = 0;
  rec_ = blank_;
  unloaded_ = false;
  dirty_ = false;
  newRecord_ = false;
  editFailed_ = false;
}

void Table::goTo(uint32_t recno) {
  flushRecord();
  if (recno > count_ && mode_ != OpenMode::Exclusive) count_ = readCountFromFile();
  if (recno == 0 || recno > count_) {
    standAtEnd();
    return;
  }
  recno_ = recno;
  // In shared use a record that is not locked is read when first looked at: one that is locked
  // next is read then, under its lock, and only once.
  if (mode_ == OpenMode::Shared && !fileLocked_ && !locked_.count(recno) && !readAhead_) {
    unloaded_ = true;
    dirty_ = false;
    newRecord_ = false;
    return;
  }
  loadCurrent();
}

}  // namespace noravik::dbf
