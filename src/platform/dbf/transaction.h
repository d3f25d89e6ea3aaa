#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dbf/file_io.h"
#include "platform/dbf/journal.h"

namespace noravik::dbf {

class Table;

struct TransactionOptions {
  // Put every before-image on disk before the change it protects is made, so that even a power
  // failure leaves a journal that undoes it. Without it the journal still survives a killed process.
  bool syncEachStep = true;
};

// A transaction over one or more tables: the changes of its tables are all kept or all undone.
//
// Before a change is written, the bytes it replaces (record, memo blocks, header) go to a journal
// file in the folder, and growth of a file is noted; commit puts the tables on disk and deletes the
// journal; rollback writes the old bytes back and cuts the files to their old length. While the
// transaction runs, the record locks its tables release and the append and memo locks it takes are
// kept until it ends, so nobody builds on what may still be undone.
//
// The journal is locked by its owner: when a process dies in the middle, the next one that opens a
// table of that folder finds a journal nobody holds and rolls it back (recoverJournals).
// Nothing is written until the first change, so a transaction that only reads costs nothing.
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
  // Empty until the first change.
  const std::filesystem::path& journalPath() const { return journalPath_; }

  void beforeWrite(RawFile& file, FileKind kind, uint64_t offset, size_t len) override;
  void beforeExtend(RawFile& file, FileKind kind, uint64_t oldLength, uint64_t newLength) override;
  void appendedRecord(RawFile& file, uint32_t recno) override;

 private:
  struct FileEntry {
    uint32_t id = 0;
    RawFile* file = nullptr;
    std::set<std::pair<uint64_t, size_t>> saved;
  };
  FileEntry& entryFor(RawFile& file, FileKind kind);
  void openJournal();
  void writeEntry(char type, const std::string& payload);
  void finish(bool rolledBack);

  std::filesystem::path folder_;
  TransactionOptions options_;
  std::filesystem::path journalPath_;
  RawFile journal_;
  uint64_t journalEnd_ = 0;
  std::map<std::string, FileEntry> files_;
  std::vector<Table*> tables_;
  bool active_ = true;
};

// Rolls back every journal of `folder` whose owner is gone; returns how many. Throws DbfError when
// a journal cannot be applied (the tables it names stay as they are, and the journal stays for the
// next attempt).
int recoverJournals(const std::filesystem::path& folder, const WaitPolicy& wait = {});

}  // namespace noravik::dbf
