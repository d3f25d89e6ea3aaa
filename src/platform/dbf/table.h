#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/decimal.h"
#include "platform/core/value.h"
#include "platform/dbf/file_io.h"
#include "platform/dbf/journal.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/memo_file.h"
#include "platform/dbf/structure.h"

namespace noravik::dbf {

class Table;
class Transaction;

enum class OpenMode { Shared, Exclusive, ReadOnly };

struct OpenOptions {
  OpenOptions(OpenMode openMode = OpenMode::Shared)
      : mode(openMode) {}  // NOLINT(google-explicit-constructor)
  OpenOptions(OpenMode openMode, WaitPolicy locks) : mode(openMode), lockWait(std::move(locks)) {}

  OpenMode mode;
  // Waits of record, file, append and memo locks.
  WaitPolicy lockWait;
  // Wait for the table while another station holds it exclusively (or, for an exclusive opening,
  // while anyone has it open).
  WaitPolicy openWait = WaitPolicy::noWait();
  // False for a table nobody needs after a crash (a process's own work table): nothing of it, nor of
  // its memo file or index, is synced to disk.
  bool durable = true;
};

struct CreateOptions {
  bool replace = false;  // replace an existing table of that name
  uint32_t memoBlockSize = MemoFile::kDefaultBlockSize;
  bool durable = true;  // false: made without syncs (see OpenOptions::durable)
};

// Told of every record a table handle writes, with the record images before and after, so that
// indexes and caches can follow. Images are whole records (deleted flag first).
class TableObserver {
 public:
  virtual ~TableObserver() = default;
  virtual void recordAppended(Table& table, uint32_t recno, std::string_view image) {}
  virtual void recordUpdated(Table& table, uint32_t recno, std::string_view before, std::string_view after) {}
  // The table changed wholesale (zap, pack): rebuild what derives from it.
  virtual void tableReset(Table& table) {}
  // A transaction of this handle was rolled back: the records are as they were before it, and
  // nothing of it reached the files; the default rebuilds, as after a reset.
  virtual void rolledBack(Table& table) { tableReset(table); }
  // Outside a transaction in shared use: a record is about to be written (followed by
  // recordUpdated/recordAppended, or by writeAbandoned when the write fails). Throwing here stops
  // the write before anything reaches the file.
  virtual void aboutToWrite(Table& table) {}
  virtual void writeAbandoned(Table& table) {}
  // The table's transaction is about to write its files (throwing here fails the commit with
  // nothing written), and has written them or not.
  virtual void commitStarting(Table& table) {}
  virtual void commitEnded(Table& table, bool committed) {}
};

// One open handle on a DBF table (and its FPT memo file): the handle's current record, record
// access by number, locks and the exclusive maintenance operations.
//
// Shared use: writing a record needs its record lock or the file lock (a record just appended is
// locked for the appender). Locks belong to the handle: two handles exclude each other even in one
// process, and a dead process's locks vanish. The record count is re-read from the file when it may
// have changed, so other stations' appends show up.
//
// A handle is used by one thread at a time; threads that work on a table open handles of their own.
//
// Texts are UTF-8 here and Windows-1252 in the file; a character the code page cannot hold, a text
// longer than its field and a number too wide for its field are refused with an error naming the
// field.
class Table {
 public:
  static std::unique_ptr<Table> create(const std::filesystem::path& path,
                                       const std::vector<FieldSpec>& fields,
                                       const OpenOptions& options = OpenMode::Exclusive,
                                       const CreateOptions& create = {});
  static std::unique_ptr<Table> open(const std::filesystem::path& path, const OpenOptions& options = {});
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const std::filesystem::path& path() const { return file_.path(); }
  // The table's name: the file name without folder and extension.
  std::string name() const;
  OpenMode mode() const { return mode_; }
  bool durable() const { return file_.durable(); }
  bool isOpen() const { return file_.isOpen(); }
  const Header& header() const { return header_; }
  const std::vector<Field>& fields() const { return header_.fields; }
  uint16_t recordLength() const { return header_.recordLength; }
  // Position of a field (case-insensitive), or -1.
  int fieldIndex(std::string_view name) const;
  // Throws DbfError "No existe el campo ..." for an unknown name.
  int requireField(std::string_view name) const;
  bool hasMemoFile() const { return memo_.isOpen(); }

  // Number of records; in shared use re-read from the file.
  uint32_t recordCount();
  // The count as last seen, without asking the file.
  uint32_t knownRecordCount() const { return count_; }

  // ---- current record ----
  // Moves to record `recno`. Outside 1..recordCount() the handle stands at the end of the table
  // with a blank record (eof() true). Pending changes of the previous record are written first.
  void goTo(uint32_t recno);
  uint32_t recNo() const { return recno_; }
  bool eof() const { return recno_ == 0; }
  bool deleted() const {
    ensureLoaded();
    return rec_[0] == '*';
  }
  core::Value value(std::string_view field) const { return value(requireField(field)); }
  core::Value value(int index) const;
  void setValue(std::string_view field, const core::Value& v) { setValue(requireField(field), v); }
  void setValue(int index, const core::Value& v);
  // The field's bytes in the record buffer (Windows-1252, padded as stored).
  std::string_view rawField(int index) const;
  // A numeric field's value straight from its bytes (no allocation); blanks read as zero.
  core::Decimal decimalAt(int index) const;
  // The whole current record (recordLength() bytes, deleted flag first).
  std::string_view recordImage() const {
    ensureLoaded();
    return {rec_.data(), rec_.size()};
  }
  // Writes the current record when it has pending changes. A write that fails drops them (as
  // discardChanges does) before the error goes on: the row stays as it was.
  //
  // An edit that failed is never written, whoever ends it: once a value of the current record was
  // refused (setValue threw), or when the record is unlocked or the handle destroyed while an
  // exception is on its way, the next flush, move, unlock, commit or close drops the record's
  // pending changes instead of writing them, as discardChanges does.
  void flushRecord() {
    if (recno_ != 0 && (dirty_ || newRecord_ || editFailed_)) flushCurrent(false);
  }
  // Drops the current record's pending changes: the record is again as it was before them, the
  // memos they wrote are freed and those they replaced kept. A record appended in shared use that
  // was not yet written is given up (no row; its lock and the append lock go back); one already in
  // the table stays as appended (blank).
  void discardChanges();
  // True while the current record's edit has failed and its pending changes wait to be dropped.
  bool editFailed() const { return editFailed_; }
  // The caller handled the value setValue refused (it leaves the record as it was) and goes on with
  // the edit on purpose, as a field kept in its own guard does: what it sets is written after all.
  void acceptRefusal() { editFailed_ = false; }

  // Appends a blank record and makes it current; in shared use it is locked for this handle. In
  // shared use outside a transaction the record joins the table whole when it is flushed
  // (flushRecord, unlockRecord, a move); until then the handle holds the append lock, so other
  // appends wait and others do not see the record yet.
  uint32_t append();
  // Appends a complete record image (recordLength() bytes) without moving; returns its number,
  // locked for this handle in shared use.
  uint32_t appendRecord(std::string_view image);
  // Marks the current record deleted / not deleted (and writes it).
  void deleteRecord();
  void recall();

  // ---- records by number ----
  void readRecord(uint32_t recno, char* out);
  // The deleted flags of `n` rows from `first` ('*' for a deleted row), looked at in the file's
  // mapping under the rows' guard, without copying the rows. False, with nothing read, where the file
  // has no mapping, the guard is busy or the rows may not be read from it (a transaction's or a dead
  // commit's rows, appends not yet written): the caller reads the rows.
  bool readDeletedFlags(uint32_t first, uint32_t n, char* out);
  void writeRecord(uint32_t recno, std::string_view image);

  // ---- locks ----
  bool tryLockRecord(uint32_t recno);
  // Waits under the lock policy; throws LockError when the wait ends without the lock. Waiters are
  // served in the order they came (see RawFile::lockWaiting).
  void lockRecord(uint32_t recno);
  // The same wait under another policy (a window's, with its cancel and progress), answering how it
  // ended instead of throwing.
  WaitResult waitLockRecord(uint32_t recno, const WaitPolicy& policy);
  void unlockRecord(uint32_t recno);
  bool tryLockFile();
  void lockFile();
  WaitResult waitLockFile(const WaitPolicy& policy);
  void unlockFile();
  // Releases every record lock and the file lock.
  void unlockAll();
  bool isRecordLocked(uint32_t recno) const;
  bool isFileLocked() const { return fileLocked_; }
  std::vector<uint32_t> lockedRecords() const;
  void setWaitPolicy(const WaitPolicy& policy);
  const WaitPolicy& waitPolicy() const { return wait_; }

  // ---- maintenance (exclusive use) ----
  void pack();
  void zap();

  // Writes everything pending and asks the system to put it on disk.
  void commit();
  // Asks the system to put on disk what this handle has written to the table and its memo file,
  // writing nothing pending; false when the handle is closed. (An index declares itself clean only
  // once the rows it describes are on disk.)
  bool syncWritten();
  void close();

  // Puts back what a commit that died left in the table (when its header carries the commit mark),
  // after a lock of the file has made what this handle reads of it current.
  void settle();
  // Makes the rows this handle wrote visible to other computers (a network client holds writes back
  // until a lock of the file changes).
  void publish();

  // In shared use, let sequential reads come from a read-ahead buffer (reports and scans that do not
  // need every record re-read from the file); records this handle locks are always read fresh.
  void setReadAhead(bool on);

  // What opening the table had to repair (rows that were not whole after a power cut), for the log.
  const std::vector<std::string>& repairNotes() const { return notes_; }

  // Grows by one with every record this handle writes.
  uint64_t changeCounter() const { return changes_; }
  void addObserver(TableObserver* observer);
  void removeObserver(TableObserver* observer);
  // The journal of the transaction this table is in, or null: files kept beside the table (indexes)
  // send their own writes through it so that they commit and roll back with the records.
  WriteJournal* journal() const { return journal_; }

 private:
  friend class Transaction;
  Table() = default;
  void openFiles(const std::filesystem::path& path, const OpenOptions& options);
  void loadHeader(std::optional<uint32_t> wholeRows = std::nullopt);
  // `locked`: the caller holds the append lock.
  // Repairs a torn append (see tornAppendRows); when the table is not this handle's alone, cuts
  // nothing and returns the whole rows this handle is to read.
  std::optional<uint32_t> repairCount(bool locked);
  // True when no other handle has the table open (a repair that shortens the file needs it).
  bool aloneForRepair();
  // True when the count in the header runs past the end of the file.
  bool countPastEnd() const;
  // The rows that are whole when the file is a torn append (the count raised, the last row not
  // written whole); nothing when it is not one.
  std::optional<uint32_t> tornAppendRows() const;
  // After a power cut: appended rows whose memo never reached the disk are dropped with every row
  // after them (a read-only handle leaves them out). See MemoFile.
  void dropRowsWithLostMemos();
  void cutRowsWithLostMemos(uint32_t lost, uint32_t count);
  // Rows judged whole after an appender died are not judged again (see MemoFile::settleJudged).
  void settleJudgedRows();
  // The first row from `from` to `count` that a power cut took, or that points at a memo it took (0:
  // none); `reach` takes the block past the furthest memo of the rows before it.
  uint32_t firstRowWithLostMemo(uint32_t from, uint32_t count, uint64_t& reach);
  // `askAgain`: a row short of what the count promises is read once more under the append lock.
  void readStable(uint64_t offset, char* out, size_t len, bool unlocked, bool askAgain = true);
  bool fetchFresh(uint32_t recno, char* out);
  bool fetchUnderLock(uint32_t recno, char* out);
  // A record's wait with its other waiters (polled past the count).
  WaitResult waitRecordInTurn(uint32_t recno, const WaitPolicy& policy,
                              std::chrono::steady_clock::time_point started);
  // One step of taking the file lock: nothing once all of it is held; otherwise the byte to wait for,
  // with only what may be kept while waiting for it still taken.
  std::optional<uint64_t> takeFileRangeStep();
  WaitResult waitFileByte(uint64_t at, const WaitPolicy& policy,
                          std::chrono::steady_clock::time_point started);
  bool fileLockTaken();
  // The first byte of [from, to) that another handle holds.
  std::optional<uint64_t> lowestConflict(uint64_t from, uint64_t to);
  // The same, found by trying to take parts of the range, for when the system's answer cannot be trusted.
  std::optional<uint64_t> lowestHeldByTaking(uint64_t from, uint64_t to);
  // Whether the handle holds the byte at `at` for itself (its append lock or one of its records).
  bool keepsOnItsOwn(uint64_t at) const;
  // Gives back the bytes of [from, to) that the file lock took, not the handle's own locks there.
  void giveBackFileRange(uint64_t from, uint64_t to);
  void requireWritable(const char* operation) const;
  void requireExclusive(const char* operation) const;
  void requireWriteLock(uint32_t recno) const;
  void loadCurrent();
  void ensureLoaded() const;
  void fetchRecord(uint32_t recno, char* out);
  // Returns false when the row came from the read-ahead block (or an exclusive append in memory).
  bool fetchOnce(uint32_t recno, char* out);
  // The table's commit mark as the file shows it now.
  bool commitMarked();
  // A reader without a lock found the mark: the commit is waited for, or put back when it died.
  void settleForReader();
  // Returns whether the record's lock went with the write (asked by `releaseLock`).
  bool storeRecord(uint32_t recno, const char* image, bool releaseLock);
  bool flushCurrent(bool releaseLock);
  // The current record's change, written through a journal of its own (a row across two pages).
  void writeThroughJournal();
  void dropChanges(bool rewriteRow);
  void storeValue(int index, const core::Value& v);
  // A memo field's new bytes, once its text is written to the memo file.
  std::string memoBytes(int index, const core::Value& v);
  // The handle at the end of the table, on a blank record with nothing pending.
  void standAtEnd();
  uint32_t appendImage(const char* image);
  uint32_t beginAppend();
  void writeNewRow(uint32_t recno, const char* image);
  void finishAppend(const char* image);
  void abandonAppend();
  void flushPending();
  uint32_t readCountFromFile() const;
  uint32_t countUnderHeaderLock();
  void writeHeaderCount(uint32_t count);
  void lockHeader();
  void unlockHeader();
  void lockMemo();
  void unlockMemo();
  void notifyWrite(uint32_t recno, const char* before, const char* after, bool appended);
  // Runs a record write between the observers' aboutToWrite and their notification (in shared use
  // outside a transaction; otherwise there is nothing to tell them first).
  template <typename Write>
  void guardedWrite(Write&& write) {
    if (observers_.empty() || mode_ != OpenMode::Shared || journal_) {
      write();
      return;
    }
    writeTellingObservers(write);
  }
  void writeTellingObservers(const std::function<void()>& write);
  [[noreturn]] void lockFailed(WaitResult r, const std::string& what) const;
  std::string fieldError(int index) const;
  // Transaction hooks.
  void beginTransaction(Transaction* transaction);
  void endTransaction(bool rolledBack);

  RawFile file_;
  MemoFile memo_;
  OpenMode mode_ = OpenMode::Shared;
  Header header_;
  std::unordered_map<std::string, int> fieldByName_;
  WaitPolicy wait_;

  uint32_t count_ = 0;
  uint32_t recno_ = 0;
  mutable std::vector<char> rec_;  // current record
  mutable bool unloaded_ = false;  // rec_ is still to be read
  std::vector<char> before_;       // its image as read, kept once it changes
  std::vector<char> blank_;
  bool dirty_ = false;
  bool newRecord_ = false;   // appended and not yet reported to observers
  bool editFailed_ = false;  // a value of the current record was refused: its changes are dropped
  // Shared use outside a transaction: the record appended and not yet written. The append lock is
  // held from append() until its row and the count are written (see beginAppend).
  uint32_t appending_ = 0;
  std::optional<uint32_t> readOnlyRows_;  // a read-only open of a torn append: its whole rows
  // A read-only open that found rows with lost memos: while the file's count is the first, the rows
  // read are the second.
  std::optional<std::pair<uint32_t, uint32_t>> rowsBeforeLostMemo_;
  std::string rowBuffer_;

  // Read-ahead of consecutive records; without read-ahead in shared use, the last block of rows read
  // under their guard, handed out while the file still shows them.
  std::vector<char> cache_;
  uint32_t cacheFirst_ = 0;
  uint32_t cacheCount_ = 0;
  size_t aheadBytes_ = 0;  // the size of the last read-ahead block
  // The last rows read one at a time under their guard, handed out on the same terms.
  struct RecentRow {
    uint32_t recno = 0;
    std::vector<char> bytes;
  };
  std::array<RecentRow, 4> recent_;
  size_t nextRecent_ = 0;
  bool readAhead_ = false;

  // Exclusive use: appended records wait here until flushPending().
  std::string pending_;
  uint32_t pendingFirst_ = 0;

  std::unordered_set<uint32_t> locked_;
  bool fileLocked_ = false;
  bool headerLocked_ = false;
  bool memoLocked_ = false;
  std::vector<std::string> notes_;
  WriteJournal* journal_ = nullptr;
  Transaction* transaction_ = nullptr;
  std::unordered_set<uint32_t> deferredUnlocks_;
  bool deferredFileUnlock_ = false;

  uint64_t changes_ = 0;
  std::vector<TableObserver*> observers_;
};

// Renames fields in a table file's header in place, walking every field descriptor. `pairs` holds
// {old name, new name}; old names are matched trimmed and case-insensitively, new names are checked
// like any field name. Throws DbfError when the file is not a valid table, a name is missing or the
// new name is taken; nothing is written unless every pair can be applied.
void renameFields(const std::filesystem::path& path,
                  const std::vector<std::pair<std::string, std::string>>& pairs);

// `ZRENFIELD`: renameFields as the maintenance code calls it: false, with the file left as it was,
// when the file cannot be opened or a pair cannot be applied.
bool ZRENFIELD(const std::filesystem::path& file,
               const std::vector<std::pair<std::string, std::string>>& pairs);

// Finds the memo file of a table (same name, extension ".fpt" in any letter case).
std::optional<std::filesystem::path> memoPathFor(const std::filesystem::path& tablePath);

}  // namespace noravik::dbf
