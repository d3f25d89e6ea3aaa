#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/index_catalogue.h"
#include "data/structure_tables.h"
#include "platform/index/table_index.h"

namespace noravik::data {

// How the re-index of one table ended.
enum class ReindexStatus {
  Done,       // the new index is in place
  Missing,    // the folder has no such table
  Busy,       // another handle has the table open: nothing was touched
  Failed,     // the table or a tag could not be read or built: the old index stays
  Cancelled,  // stopped on request: the old index stays
};

struct ReindexResult {
  std::string table;        // the definition's table name
  std::string description;  // the definition's description
  ReindexStatus status = ReindexStatus::Failed;
  int tags = 0;          // tags in the new index
  uint32_t records = 0;  // records the new index covers
  std::string message;   // why it did not end in Done, for the user

  bool ok() const { return status == ReindexStatus::Done; }
};

// Where a run stands, told after every few hundred records read.
struct ReindexProgress {
  std::string table;
  int item = 1;  // position of the table in the run (1-based)
  int items = 1;
  uint32_t done = 0;  // records of this table read so far
  uint32_t total = 0;
};

struct ReindexOptions {
  std::function<void(const ReindexProgress&)> progress;
  // Asked between tables and while a table is read; true stops the run and keeps the old indexes.
  std::function<bool()> cancel;
  // How long to wait for other handles to close the table before it is reported busy.
  std::chrono::milliseconds openWait{0};
};

// The tags of a definition as the index engine takes them.
std::vector<index::TagDefinition> tagDefinitions(const zIndex& definition);

// The index file of a table, where every process looks for it.
std::filesystem::path indexFileOf(const std::filesystem::path& table);

// Rebuilds the index of one table from its definition. The table is opened exclusively first; the
// new index is built beside the old one under a temporary name and renamed over it only once every
// tag is complete, so the folder always holds the old index or the new one, whole. Nothing throws:
// the result says how it went.
ReindexResult reindexTable(const std::filesystem::path& table, const zIndex& definition,
                           const ReindexOptions& options = {});

// The same for the definition's table in a data folder (found whatever the letter case of its name).
ReindexResult MKREINDEX(const zIndex& definition, const std::filesystem::path& folder,
                        const ReindexOptions& options = {});

// Re-indexes each definition's table in order; a failing table does not stop the others. A cancel
// stops the run: the table being built and every later one are reported Cancelled.
std::vector<ReindexResult> reindexTables(const std::filesystem::path& folder,
                                         const std::vector<zIndex>& definitions,
                                         const ReindexOptions& options = {});

// Every table of the complete index catalogue.
std::vector<ReindexResult> reindexAll(const std::filesystem::path& folder,
                                      const ReindexOptions& options = {});

// The Spanish report of a failed re-index, as the maintenance window shows it.
std::string reindexErrorMessage(const std::string& error);

// The re-index the installer and the normaliser run after building a table: the catalogue's
// definition of that table name. Throws core::Error with the result's message when it is not Done.
ReindexHook reindexHook(ReindexOptions options = {});

}  // namespace noravik::data
