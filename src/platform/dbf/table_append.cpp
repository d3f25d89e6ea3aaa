// Adding rows to a table and marking them deleted: the record count, rows held in memory by an
// exclusive handle, and a shared append that joins the table whole.
#include "platform/core/check.h"
#include "platform/core/date.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/table.h"
#include "platform/dbf/table_internal.h"

namespace noravik::dbf {

void Table::writeHeaderCount(uint32_t count) {
  NORAVIK_CHECK(mode_ == OpenMode::Exclusive || headerLocked_, "the record count moves only under the append lock");
  char b[7];
  core::Date today = core::Date::today();
  b[0] = static_cast<char>((today.year() - 1900) & 0xFF);
  b[1] = static_cast<char>(today.month());
  b[2] = static_cast<char>(today.day());
  put32(b + 3, count);
  file_.writeAt(1, b, 7);
}

uint32_t Table::appendImage(const char* image) {
  const uint16_t len = header_.recordLength;
  if (mode_ == OpenMode::Exclusive && !journal_) {
    const uint32_t recno = count_ + 1;
    if (pending_.empty()) pendingFirst_ = recno;
    pending_.append(image, len);
    count_ = recno;
    if (pending_.size() >= kPendingBytes) flushPending();
    return recno;
  }
  lockHeader();
  try {
    const uint32_t count = mode_ == OpenMode::Exclusive ? count_ : countUnderHeaderLock();
    if (count == UINT32_MAX) throw DbfError("La tabla " + name() + " está llena", "Agregar registro");
    const uint32_t recno = count + 1;
    writeNewRow(recno, image);
    count_ = recno;
    if (mode_ == OpenMode::Shared) locked_.insert(recno);
    unlockHeader();
    return recno;
  } catch (...) {
    unlockHeader();
    throw;
  }
}

void Table::writeNewRow(uint32_t recno, const char* image) {
  // Called with the append lock. The row goes past the count, where nobody reads, and then the count
  // makes it part of the table; when either write fails the table is left as it was, without a row.
  // In shared use the row's lock is taken between the two writes: taking a lock sends what this
  // handle wrote to the file's server first (as releasing one does), so that on a network client the
  // row is there before the count, which it could otherwise send in either order.
  NORAVIK_CHECK(mode_ == OpenMode::Exclusive || headerLocked_, "a row is added only under the append lock");
  const uint64_t offset = header_.recordOffset(recno);
  rowBuffer_.assign(image, header_.recordLength);
  rowBuffer_.push_back(kEofMark);
  bool rowLocked = false;
  try {
    file_.writeExtending(offset, rowBuffer_.data(), rowBuffer_.size());
    if (mode_ == OpenMode::Shared && !fileLocked_) {
      const WaitResult r = file_.lockWaiting(locks::recordByte(recno), 1, true, wait_);
      if (r != WaitResult::Acquired) lockFailed(r, "el registro " + std::to_string(recno) + " de " + name());
      rowLocked = true;
    } else if (mode_ == OpenMode::Shared && !journal_) {
      file_.publish();
    }
    writeHeaderCount(recno);
  } catch (...) {
    if (!journal_) {
      try {
        const char eof = kEofMark;
        file_.writeAt(offset, &eof, 1);
        file_.truncate(offset + 1);
      } catch (const DbfError&) {
        // What is past the count is not part of the table; the next append writes over it.
      }
    }
    if (rowLocked) {
      try {
        file_.unlock(locks::recordByte(recno), 1);
      } catch (const DbfError&) {
        // The lock goes with the handle.
      }
    }
    throw;
  }
}

uint32_t Table::beginAppend() {
  // Shared use outside a transaction: the append lock is taken here and held until the row is
  // written whole with the count (finishAppend, when the record is flushed). Nobody reads past the
  // count, so no blank row goes out first and the row needs no guard; other appends and a file lock
  // wait meanwhile, and the record is this handle's as if locked.
  lockHeader();
  uint32_t count = 0;
  try {
    count = countUnderHeaderLock();
    if (count == UINT32_MAX) throw DbfError("La tabla " + name() + " está llena", "Agregar registro");
  } catch (...) {
    unlockHeader();
    throw;
  }
  appending_ = count + 1;
  count_ = appending_;
  locked_.insert(appending_);
  return appending_;
}

void Table::finishAppend(const char* image) {
  try {
    guardedWrite([&] {
      // Memo blocks the record points to reach the disk before the record does.
      if (memo_.isOpen()) memo_.makeDurable();
      writeNewRow(appending_, image);
    });
  } catch (...) {
    abandonAppend();
    throw;
  }
  appending_ = 0;
  unlockHeader();
}

void Table::abandonAppend() {
  // The row never reached the table: the record is gone, and so are its lock and the append lock.
  const uint32_t recno = appending_;
  appending_ = 0;
  locked_.erase(recno);
  count_ = recno - 1;
  if (recno_ == recno) standAtEnd();
  try {
    unlockHeader();
  } catch (const DbfError&) {
    // The lock goes with the handle.
  }
}

void Table::flushPending() {
  if (pending_.empty()) return;
  if (memo_.isOpen()) memo_.makeDurable();
  pending_.push_back(kEofMark);
  file_.writeAt(header_.recordOffset(pendingFirst_), pending_.data(), pending_.size());
  pending_.clear();
  writeHeaderCount(count_);
}

uint32_t Table::append() {
  requireWritable("Agregar registro");
  flushRecord();
  const uint32_t recno = mode_ == OpenMode::Shared && !journal_ ? beginAppend() : appendImage(blank_.data());
  recno_ = recno;
  rec_ = blank_;
  unloaded_ = false;
  dirty_ = false;
  newRecord_ = true;
  return recno;
}

uint32_t Table::appendRecord(std::string_view image) {
  requireWritable("Agregar registro");
  if (image.size() != header_.recordLength)
    throw DbfError("La imagen de registro no mide lo que el registro de " + name(), "Agregar registro");
  if (appending_) flushRecord();  // the record being appended takes the next number first
  uint32_t recno = 0;
  if (mode_ == OpenMode::Shared && !journal_) {
    // The append lock is taken before the observers are told (an index takes its writer lock
    // then), in the same order as for append(), so that two appenders never wait for each other.
    recno = beginAppend();
    finishAppend(image.data());
  } else {
    guardedWrite([&] { recno = appendImage(image.data()); });
  }
  if (memo_.isOpen()) memo_.claimRecord(header_.fields, recno, image.data(), nullptr);
  ++changes_;
  notifyWrite(recno, nullptr, image.data(), true);
  return recno;
}

void Table::deleteRecord() {
  requireWritable("Borrar registro");
  if (recno_ == 0) return;
  requireWriteLock(recno_);
  ensureLoaded();
  if (rec_[0] == '*') return;
  if (!dirty_ && !newRecord_) before_ = rec_;
  rec_[0] = '*';
  dirty_ = true;
  flushRecord();
}

void Table::recall() {
  requireWritable("Recuperar registro");
  if (recno_ == 0) return;
  requireWriteLock(recno_);
  ensureLoaded();
  if (rec_[0] != '*') return;
  if (!dirty_ && !newRecord_) before_ = rec_;
  rec_[0] = ' ';
  dirty_ = true;
  flushRecord();
}

}  // namespace noravik::dbf
