// The table handle's current record: its fields found by name, and the record written back (through a
// journal of its own when it lies on two pages) or its changes dropped.
#include "platform/dbf/table.h"

#include <algorithm>
#include <cstring>

#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/transaction.h"

namespace noravik::dbf {

namespace {

// Whether the bytes lie on two pages of the file (the unit a disk may keep or lose after a power cut).
bool crossesPage(uint64_t offset, size_t len) {
  constexpr uint64_t kPage = 4096;
  return len > 0 && offset / kPage != (offset + len - 1) / kPage;
}

}  // namespace

int Table::fieldIndex(std::string_view name) const {
  char upper[16];
  size_t n = 0;
  // Names are ASCII and at most 10 characters; trailing blanks do not count.
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.size() > 11) return -1;
  for (char c : name) upper[n++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  auto it = fieldByName_.find(std::string(upper, n));
  return it == fieldByName_.end() ? -1 : it->second;
}

int Table::requireField(std::string_view name) const {
  int i = fieldIndex(name);
  if (i < 0)
    throw DbfError("No existe el campo " + std::string(name) + " en la tabla " + this->name(), "Campo",
                   {std::string(name)});
  return i;
}

void Table::requireWritable(const char* operation) const {
  if (!isOpen()) throw DbfError("La tabla está cerrada", operation);
  if (mode_ == OpenMode::ReadOnly)
    throw DbfError("La tabla " + name() + " está abierta de solo lectura", operation, {name()});
}

void Table::requireExclusive(const char* operation) const {
  requireWritable(operation);
  if (mode_ != OpenMode::Exclusive)
    throw DbfError(std::string(operation) + " requiere la tabla " + name() + " en uso exclusivo", operation,
                   {name()});
  if (journal_)
    throw DbfError(std::string(operation) + " no se permite dentro de una transacción", operation);
}

void Table::requireWriteLock(uint32_t recno) const {
  if (mode_ != OpenMode::Shared || fileLocked_ || locked_.count(recno)) return;
  throw DbfError("El registro " + std::to_string(recno) + " de " + name() +
                     " no está bloqueado: se debe bloquear antes de modificarlo",
                 "Escribir registro", {name(), std::to_string(recno)});
}
bool Table::storeRecord(uint32_t recno, const char* image, bool releaseLock) {
  const uint16_t len = header_.recordLength;
  bool released = false;
  if (!pending_.empty() && recno >= pendingFirst_) {
    std::memcpy(pending_.data() + size_t{recno - pendingFirst_} * len, image, len);
  } else {
    // Memo blocks the record points to reach the disk before the record does.
    if (memo_.isOpen()) memo_.makeDurable();
    const uint64_t at = header_.recordOffset(recno);
    if (mode_ != OpenMode::Shared) {
      file_.writeAt(at, image, len);
    } else if (releaseLock) {
      file_.writeGuardedAndRelease(at, image, len, locks::recordByte(recno));
      released = true;
    } else {
      file_.writeGuarded(at, image, len);
    }
  }
  if (recno >= cacheFirst_ && recno < cacheFirst_ + cacheCount_)
    std::memcpy(cache_.data() + size_t{recno - cacheFirst_} * len, image, len);
  return released;
}

void Table::readRecord(uint32_t recno, char* out) {
  if (recno > count_ && mode_ != OpenMode::Exclusive) count_ = readCountFromFile();
  if (recno == 0 || recno > count_)
    throw DbfError("El registro " + std::to_string(recno) + " no existe en " + name(), "Leer registro",
                   {name(), std::to_string(recno)});
  if (recno == recno_ && (dirty_ || newRecord_)) {
    std::memcpy(out, rec_.data(), rec_.size());
    return;
  }
  fetchRecord(recno, out);
}

bool Table::readDeletedFlags(uint32_t first, uint32_t n, char* out) {
  if (n == 0) return true;
  if (first == 0 || file_.overlay() || !pending_.empty()) return false;
  if (uint64_t{first} + n - 1 > count_) return false;
  const bool unlocked = mode_ != OpenMode::Exclusive && !fileLocked_;
  // A dead commit's rows are put back by a read of a row (fetchRecord), not here.
  if (unlocked && commitMarked()) return false;
  const uint16_t len = header_.recordLength;
  const uint64_t at = header_.recordOffset(first);
  const size_t bytes = size_t{n} * len;
  // Without the file lock the rows' guard is held while their flags are looked at, as for a read of
  // the rows (it also makes a network client look at the file again); a busy guard leaves the read to
  // the caller, whose read of the rows waits for it.
  if (unlocked && !file_.tryLock(locks::kGuard + at, bytes, false)) return false;
  const char* view = file_.mappedRange(at, bytes);
  if (view)
    for (uint32_t i = 0; i < n; ++i) out[i] = view[size_t{i} * len];
  if (unlocked) file_.unlock(locks::kGuard + at, bytes);
  if (!view) return false;
  if (recno_ >= first && recno_ - first < n && (dirty_ || newRecord_)) out[recno_ - first] = rec_[0];
  return true;
}

void Table::writeRecord(uint32_t recno, std::string_view image) {
  requireWritable("Escribir registro");
  if (image.size() != header_.recordLength)
    throw DbfError("La imagen de registro no mide lo que el registro de " + name(), "Escribir registro");
  if (recno > count_ && mode_ != OpenMode::Exclusive) count_ = readCountFromFile();
  if (recno == 0 || recno > count_)
    throw DbfError("El registro " + std::to_string(recno) + " no existe en " + name(), "Escribir registro",
                   {name(), std::to_string(recno)});
  requireWriteLock(recno);
  if (recno == recno_) flushRecord();
  std::vector<char> before(header_.recordLength);
  fetchRecord(recno, before.data());
  guardedWrite([&] { storeRecord(recno, image.data(), false); });
  if (memo_.isOpen()) memo_.claimRecord(header_.fields, recno, image.data(), before.data());
  ++changes_;
  notifyWrite(recno, before.data(), image.data(), false);
  if (recno == recno_) loadCurrent();
}

void Table::writeTellingObservers(const std::function<void()>& write) {
  const std::vector<TableObserver*> observers(observers_);
  try {
    for (TableObserver* o : observers) o->aboutToWrite(*this);
    write();
  } catch (...) {
    for (TableObserver* o : observers) o->writeAbandoned(*this);
    throw;
  }
}

void Table::notifyWrite(uint32_t recno, const char* before, const char* after, bool appended) {
  if (observers_.empty()) return;
  const std::string_view a(after, header_.recordLength);
  for (TableObserver* o : std::vector<TableObserver*>(observers_)) {
    if (appended) {
      o->recordAppended(*this, recno, a);
    } else {
      o->recordUpdated(*this, recno, std::string_view(before, header_.recordLength), a);
    }
  }
}

bool Table::flushCurrent(bool releaseLock) {
  if (editFailed_) {
    // The edit failed half-way: nothing of it is written, whoever ends it.
    dropChanges(false);
    return false;
  }
  if (recno_ == 0 || (!dirty_ && !newRecord_)) return false;
  if (dirty_ && !newRecord_ && !appending_ && mode_ == OpenMode::Shared && !journal_ &&
      crossesPage(header_.recordOffset(recno_), header_.recordLength)) {
    // A row across two pages of the file: a power cut could keep one page of its write and not the
    // other, a row half old and half new. It is written as a transaction's rows are, through a
    // journal of the bytes it replaces, and comes back after a cut as it was or as it was saved.
    try {
      writeThroughJournal();
    } catch (...) {
      dropChanges(true);
      throw;
    }
    return false;
  }
  bool released = false;
  try {
    if (appending_) {
      finishAppend(rec_.data());
    } else if (dirty_) {
      guardedWrite([&] { released = storeRecord(recno_, rec_.data(), releaseLock); });
      if (released) locked_.erase(recno_);
    }
  } catch (...) {
    // A write that failed may have left part of the row in the file: the row as it was goes back.
    dropChanges(true);
    throw;
  }
  // The record no longer points at the memos it replaced: their blocks may be reused (in a
  // transaction, once it commits).
  if (memo_.isOpen()) memo_.changeWritten();
  const bool appended = newRecord_;
  dirty_ = false;
  newRecord_ = false;
  ++changes_;
  notifyWrite(recno_, before_.data(), rec_.data(), appended);
  return released;
}

void Table::writeThroughJournal() {
  // Its memos reach the disk before the row, as for any row: the commit syncs only what it wrote.
  if (memo_.isOpen()) memo_.makeDurable();
  Transaction tx(file_.path().parent_path());
  dirty_ = false;  // enlisting writes what is pending: not this row, which goes through the journal
  try {
    tx.enlist(*this);
  } catch (...) {
    dirty_ = true;
    throw;
  }
  dirty_ = true;
  storeRecord(recno_, rec_.data(), false);
  if (memo_.isOpen()) memo_.changeWritten();
  dirty_ = false;
  ++changes_;
  notifyWrite(recno_, before_.data(), rec_.data(), false);
  tx.commit();
}

void Table::discardChanges() {
  dropChanges(false);
}

void Table::dropChanges(bool rewriteRow) {
  editFailed_ = false;
  if (memo_.isOpen()) memo_.changeDropped();
  if (recno_ == 0) return;
  if (appending_ == recno_) {
    abandonAppend();  // nothing of it is in the table (a failed finishAppend has done this already)
    return;
  }
  const uint16_t len = header_.recordLength;
  if (newRecord_) {
    if (!pending_.empty() && recno_ == count_ && recno_ >= pendingFirst_) {
      // An exclusive append still in memory goes without a trace.
      pending_.resize(pending_.size() - len);
      count_ = recno_ - 1;
      standAtEnd();
      return;
    }
    // Already in the table as appended; the observers hear of it with the next flush.
    rec_ = blank_;
    dirty_ = false;
    return;
  }
  if (!dirty_) return;
  if (rewriteRow) {
    try {
      storeRecord(recno_, before_.data(), false);
    } catch (const DbfError&) {
      // The first failure is the one reported; the row is read again when next looked at.
    }
  }
  rec_ = before_;
  dirty_ = false;
}
void Table::addObserver(TableObserver* observer) {
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
    observers_.push_back(observer);
}

void Table::removeObserver(TableObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

}  // namespace noravik::dbf
