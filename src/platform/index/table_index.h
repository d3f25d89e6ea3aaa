#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/dbf/table.h"
#include "platform/index/compound_index.h"
#include "platform/index/cursor.h"

namespace noravik::index {

// The record layout of an open table (alias = the table's name).
std::shared_ptr<const RecordLayout> layoutOf(const dbf::Table& table);

// The index file of a table: same folder and name, our extension; an existing file is found whatever
// the letter case of its name.
std::filesystem::path indexPathFor(const std::filesystem::path& tablePath);

// What the index reads of a table handle.
class TableReader : public TableSource {
 public:
  explicit TableReader(dbf::Table& table) : table_(table) {}
  ~TableReader() override;
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;
  uint32_t recordCount() override { return table_.recordCount(); }
  bool hasRecord(uint32_t recno) override {
    return recno != 0 && (recno <= table_.knownRecordCount() || recno <= table_.recordCount());
  }
  void readRecords(uint32_t first, uint32_t n, char* out) override;
  bool readDeletedFlags(uint32_t first, uint32_t n, char* out) override {
    return table_.readDeletedFlags(first, n, out);
  }
  uint64_t stamp() override;
  // The table file was replaced under its name (a pack): the times asked for are the new file's.
  void fileReplaced();
  void settle() override { table_.settle(); }
  bool makeDurable() override { return table_.syncWritten(); }

 private:
  dbf::Table& table_;
  int statFd_ = -1;  // a descriptor of the table file of our own, only to ask for its times
};

// A table handle's compound index, kept in step with every record the handle writes. Every process
// that writes a table opens it through this, so every tag stays right; the temporary tags belong to
// this handle alone (a file of its own, removed when the handle closes).
class TableIndex : public dbf::TableObserver {
 public:
  TableIndex(dbf::Table& table, const std::vector<TagDefinition>& tags, const IndexOptions& options = {});
  ~TableIndex() override;
  TableIndex(const TableIndex&) = delete;
  TableIndex& operator=(const TableIndex&) = delete;

  dbf::Table& table() { return table_; }
  CompoundIndex& index() { return *index_; }
  TableSource& source() { return reader_; }
  const std::shared_ptr<const RecordLayout>& layout() const { return layout_; }

  // A tag of this handle only, built now and kept while the handle is open.
  void addTemporaryTag(const TagDefinition& tag);
  // A cursor over the table with every tag (temporary ones included).
  std::unique_ptr<Cursor> cursor();

  void recordAppended(dbf::Table& table, uint32_t recno, std::string_view image) override;
  void recordUpdated(dbf::Table& table, uint32_t recno, std::string_view before,
                     std::string_view after) override;
  void tableReset(dbf::Table& table) override;
  // Outside a transaction the writers' lock is taken before the row is written; inside one the
  // changes wait here and go into the index as the transaction commits (dropped when it rolls back).
  void aboutToWrite(dbf::Table& table) override;
  void writeAbandoned(dbf::Table& table) override;
  void commitStarting(dbf::Table& table) override;
  void commitEnded(dbf::Table& table, bool committed) override;
  void rolledBack(dbf::Table& table) override;

 private:
  std::unique_ptr<CompoundIndex> openReadOnly(const std::vector<TagDefinition>& tags);
  struct Queued {
    uint32_t recno;
    bool appended;
    std::string before, after;
  };
  void apply(uint32_t recno, const char* before, const char* after);
  std::vector<Queued> queued_;
  dbf::Table& table_;
  TableReader reader_;
  std::shared_ptr<const RecordLayout> layout_;
  IndexOptions options_;
  std::unique_ptr<CompoundIndex> index_;
  std::vector<TagDefinition> temporaryTags_;
  std::filesystem::path temporaryPath_;
  std::unique_ptr<CompoundIndex> temporary_;
};

}  // namespace noravik::index
