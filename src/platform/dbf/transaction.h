#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dbf/file_io.h"
#include "platform/dbf/journal.h"

namespace noravik::dbf {

class Table;

struct TransactionOptions {
  // Put the journal and the changed files on disk when committing, so that a power failure leaves
  // all of the transaction or none of it. Without it, a killed process still leaves all or nothing.
  bool sync = true;
  // The changes of one file kept in memory at most; past it they go to a private temporary file.
  size_t spillAbove = size_t{64} << 20;
};

// A transaction over one or more tables: the changes of its tables are all kept or all undone.
//
// Until commit, every byte the transaction writes (records, appends, the record count, memo blocks)
// stays in this process, in an overlay of each file that the tables' own reads see (past
// `spillAbove`, in a private temporary file); nothing of it reaches a file another process can
// read. The record locks its tables release, and the append and memo locks it takes, are kept until
// it ends.
//
// Commit: the before-images of the bytes it changes (runs of them, not whole records), and each
// file's old length, go to a journal in the folder, synced once; the changed files are written and
// each synced once; the journal is removed. While it runs, the committer holds the commit lock of
// each table it writes and a mark in the table's header is set; a process that locks anything in a
// table whose mark is set while its commit lock is free (the committer died) puts the journal back
// before it reads (a "hot" journal). Rollback drops the overlays: nothing was written.
class Transaction : public WriteJournal {
 public:
  explicit Transaction(std::filesystem::path folder, TransactionOptions options = {});
  // Rolls back when still active (a save that threw half-way leaves nothing behind).
  ~Transaction() override;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Routes the table's writes through this transaction until it ends.
  void enlist(Table& table);
  void commit();
  void rollback();
  bool isActive() const { return active_; }
  // The journal of the last commit that wrote anything (gone once it finished); empty otherwise.
  const std::filesystem::path& journalPath() const { return journalPath_; }
  // Bytes held in the overlays now, and those of them in memory.
  size_t pendingBytes() const;
  size_t pendingBytesInMemory() const;

  // Files kept beside the tables (indexes, memos) join the transaction through these.
  void beforeWrite(RawFile& file, FileKind kind, uint64_t offset, size_t len) override;
  void beforeExtend(RawFile& file, FileKind kind, uint64_t oldLength, uint64_t newLength) override;
  void appendedRecord(RawFile& file, uint32_t recno) override;

 private:
  struct FileEntry {
    RawFile* file = nullptr;
    FileKind kind = FileKind::Other;
    std::unique_ptr<FileOverlay> overlay;
    RawFile* markFile = nullptr;  // the table whose header carries the commit mark for this file
  };
  void attach(RawFile& file, FileKind kind, RawFile* markFile);
  void detachAll();
  // The commit's steps, in the order writeChanges takes them; a CommitRun carries what one step
  // hands the next, and each step starts by checking that the one before it is done.
  struct CommitRun;
  void writeChanges();
  bool collectChanges(CommitRun& run);
  void takeCommitLocks(CommitRun& run);
  void markTables(CommitRun& run);
  void journalChanges(CommitRun& run);
  void journalFile(CommitRun& run, size_t index);
  void writeJournal(CommitRun& run);
  void findUnsettledMemos(CommitRun& run);
  void writeFiles(CommitRun& run);
  void writeStretches(CommitRun& run, std::vector<bool>& written);
  void undoFiles(CommitRun& run);
  void endCommit(CommitRun& run);
  void finish(bool rolledBack);

  std::filesystem::path folder_;
  TransactionOptions options_;
  std::filesystem::path journalPath_;
  std::vector<FileEntry> files_;
  std::vector<Table*> tables_;
  bool active_ = true;
};

// Rolls back every journal of `folder` whose owner is gone (waiting, within `wait`, for a journal
// being committed or recovered by a live process, or passing it by when `waitForOwners` is false);
// returns how many it rolled back. A journal is put back only when it names plain file names of its
// own folder of the kinds a transaction writes (tables, memo files), each a plain file with no other
// link, and every before-image lies within its file; any other journal (planted in the shared folder,
// damaged, naming a file gone) is applied nowhere: it is renamed "<journal>.rechazado", the tables
// stay as they are, and a message naming it goes to the engine's warnings (warn) and to
// `setAsideNotes`. Throws DbfError when a journal that passed those checks cannot be written back (it
// stays for the next attempt), or one that did not cannot be set aside.
int recoverJournals(const std::filesystem::path& folder, const WaitPolicy& wait = {},
                    bool waitForOwners = true, std::vector<std::string>* setAsideNotes = nullptr);

// True when `folder` holds the journal of a commit (live, or dead and not yet put back).
bool hasJournals(const std::filesystem::path& folder);

// The table's commit mark is set: waits for a live commit to end, and when the mark outlives its
// committer, puts the folder's journals back and clears the mark. Called with a lock of the table
// just taken and before anything under it is read.
void settleInterruptedCommit(RawFile& table, const WaitPolicy& wait);

}  // namespace noravik::dbf
