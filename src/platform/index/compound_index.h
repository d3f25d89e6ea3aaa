#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/index/btree.h"
#include "platform/index/entry_sorter.h"
#include "platform/index/page_file.h"
#include "platform/index/record_layout.h"
#include "platform/index/tag_keys.h"

namespace noravik::index {

// The extension of index files.
inline constexpr const char* kIndexExtension = ".nvx";

// What an index reads of its table.
class TableSource {
 public:
  virtual ~TableSource() = default;
  // The number of records, as the file has it now.
  virtual uint32_t recordCount() = 0;
  // Whether record `recno` (1-based) is in the table. Rows are only ever added while a table is
  // shared, so a source may answer from the count it last read and ask the file only past it.
  virtual bool hasRecord(uint32_t recno) { return recno != 0 && recno <= recordCount(); }
  // Reads `n` consecutive records from `first` into `out` (n * record length bytes).
  virtual void readRecords(uint32_t first, uint32_t n, char* out) = 0;
  // The deleted flags of `n` records from `first` ('*' for deleted) without reading the records;
  // false, with nothing read, where the source cannot (the caller reads the records).
  virtual bool readDeletedFlags(uint32_t first, uint32_t n, char* out) { return false; }
  // When the table's file last changed (0 when unknown).
  virtual uint64_t stamp() { return 0; }
  // Called before the index is checked against the table or rebuilt from it: makes what is read of
  // the table current and puts back what a dead commit left in it.
  virtual void settle() {}
  // Puts on disk what was written to the table so far; false when it cannot (the index is then not
  // declared clean at its close).
  virtual bool makeDurable() { return true; }
};

struct IndexOptions {
  // Pages kept mapped at most (memory stays within this, whatever the table's size).
  size_t cachePages = 32768;
  // Memory for sorting keys while building; beyond it, sorted runs go to a temporary file of the
  // user's and are merged as the tags are written.
  size_t sortMemory = size_t{16} << 20;
  // The longest wait for another process's index update.
  std::chrono::milliseconds lockWait{30000};
  // Open the file only to read it (a table opened read-only, a folder the user cannot write): the
  // constructor throws NotCurrent when the file would have to be rebuilt.
  bool readOnly = false;
  // False for the index of a table nobody needs after a crash: its pages are never synced.
  bool durable = true;
};

// Thrown by a read-only opening of an index file that does not match its table.
struct NotCurrent {};

// One compound index file of a table holding every tag of its definition, shared by every process
// that opens the table. Each read operation holds the readers' lock of the file and each change the
// writers' lock (see PageFile); writers keep the sequence odd on disk while they change pages, so a
// writer killed half-way leaves an odd sequence and a free lock, which the next process to look takes
// as "rebuild". A missing file, a
// foreign or damaged one, one built for other tags or another record layout, or one that covers fewer
// or more records than the table has is rebuilt from the table, never trusted. Tags whose key or
// condition uses Date() are rebuilt on the first use of each new day.
class CompoundIndex {
 public:
  CompoundIndex(const std::filesystem::path& path, std::shared_ptr<const RecordLayout> layout,
                const std::vector<TagDefinition>& tags, TableSource& table, const IndexOptions& options = {});
  ~CompoundIndex();

  const std::filesystem::path& path() const { return file_.path(); }
  const RecordLayout& layout() const { return *layout_; }
  int tagCount() const { return static_cast<int>(keys_.size()); }
  // The tag's number (names in any case), or -1.
  int tagNumber(std::string_view name) const;
  const TagKeys& keys(int tag) const { return *keys_.at(static_cast<size_t>(tag)); }
  const BTree& tree(int tag) const { return trees_.at(static_cast<size_t>(tag)); }

  // A record was written (before is null for an appended record): every tag follows.
  void recordChanged(uint32_t recno, const char* before, const char* after);
  // Holds the writers' lock with the sequence odd across several changes and the table write they
  // follow, so that a process killed in between leaves an index that is rebuilt, never trusted.
  // Throws when the lock does not come within the wait (nothing is changed then).
  void beginUpdate();
  // Ends what beginUpdate() started; with `rebuild`, the changes did not reach the table.
  void endUpdate(bool rebuild = false);
  bool updating() const { return updating_; }
  // Rebuilds every tag from the table.
  void rebuild();
  // Makes sure a date-dependent tag holds today's rows.
  void ensureCurrent(int tag);

  // Runs a read-only operation on the trees with a consistent picture of the file (see PageFile).
  template <typename F>
  auto read(F&& f) -> decltype(f()) {
    if (file_.writerLocked()) return f();  // this handle is the writer: its pages are the truth
    for (int rebuilt = 0, underLock = 0;;) {
      ReadScope scope{file_};
      if (underLock || !file_.upToDate()) lockForRead();
      if (sequence() & 1) {
        if (!file_.readerLocked()) {  // looked again under the lock
          underLock = 1;
          continue;
        }
        scope.end();
        waitForWriter();
        continue;
      }
      try {
        return f();
      } catch (const Changed&) {
        continue;
      } catch (const Inconsistent&) {
        if (!file_.readerLocked()) {  // looked again under the lock
          underLock = 1;
          continue;
        }
        scope.end();
        rebuildDamaged(rebuilt++);
      }
    }
  }

  // The change sequence as this handle last saw it: grows with every change any process makes.
  uint64_t sequence() const;
  // The change sequence as the file has it now.
  uint64_t currentSequence();
  // Times this handle rebuilt the file (opening included).
  int rebuilds() const { return rebuilds_; }
  // Checks every tree (tests).
  void verify();
  // Puts the written pages on disk.
  void flush() { file_.sync(); }
  // Notes the table file's present time of change as covered (after the table wrote rows it had
  // held back, which the index took in already).
  void restamp();

 private:
  // Rebuilds a file found damaged by a reader; throws when rebuilding has not mended it.
  void rebuildDamaged(int rebuiltAlready);
  // The pages of a tag's tree, checked (kind, tag, count, each page once); throws Inconsistent.
  std::vector<uint32_t> tagPages(int tag);
  // With checkCount, also the file's length and the table's record count (opening).
  bool headerMatches(bool checkCount = true);
  void rebuildLocked();
  // Throws when the file is open only to read (and could be mended only by writing it).
  void requireWritable() const;
  // rebuildLocked() with the sequence kept odd meanwhile; the caller holds the writers' lock.
  void rebuildMarked();
  void rebuildTagLocked(int tag);
  // Puts a record the tags do not cover yet into each of them; the caller holds the writers' lock.
  void addRecord(uint32_t recno, const char* image);
  void writeTagDirectory();
  struct ReadScope {
    explicit ReadScope(PageFile& f) : file(f) { file.beginRead(); }
    void end() { file.endRead(); }
    ~ReadScope() { file.endRead(); }
    PageFile& file;
  };
  void waitForWriter();
  void lockForWrite();
  void lockForRead();
  void setSequence(uint64_t v);
  uint64_t fingerprint() const;
  static uint32_t todayStamp();
  // Entries per sorted run, the same for each of `tags`, within the sort memory.
  size_t runLimit(const std::vector<int>& tags) const;
  std::vector<int> all() const;
  // The entries of `tags` read from the table and sorted (in memory, or in runs on disk); the index
  // file is not touched. With `settle`, the table is made current first (see TableSource).
  struct Gathered {
    std::unique_ptr<RunFile> runs;
    std::vector<std::unique_ptr<EntrySorter>> sorted;  // one per tag asked for
    uint64_t stamp = 0;
    uint32_t count = 0;
  };
  Gathered gather(const std::vector<int>& tags, bool settle = true);
  // Rewrites the whole file with every tag's gathered entries.
  void writeAll(Gathered& g);
  // Loads an empty tree from its sorted entries.
  void load(int tag, EntrySorter& sorted);

  PageFile file_;
  std::shared_ptr<const RecordLayout> layout_;
  TableSource& table_;
  IndexOptions options_;
  std::vector<std::unique_ptr<TagKeys>> keys_;
  std::vector<BTree> trees_;
  int rebuilds_ = 0;
  uint64_t fingerprint_ = 0;
  bool updating_ = false;
  uint64_t updateStart_ = 0;
};

}  // namespace noravik::index
