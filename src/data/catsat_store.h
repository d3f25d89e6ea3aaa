#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/catsat_text.h"
#include "platform/core/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace noravik::data {

struct CatalogColumn {
  std::string name;
  CatalogColumnType type = CatalogColumnType::Text;
};

struct CatalogFilter {
  enum class Op { Equal, Like };
  std::string column;
  Op op = Op::Equal;
  core::Value value;  // Like: a pattern with % and _, "\" escaping them (see escapeLike)
};

// Rows read from a catalog. Texts come back as stored, whole numbers and decimals as numbers, dates as
// dates; a blank number or date is nil.
struct CatalogRows {
  std::vector<CatalogColumn> columns;
  std::vector<std::vector<core::Value>> rows;
  // Position of a column by name (ASCII case ignored), or -1.
  int indexOf(std::string_view name) const;
};

// `text` with the LIKE wildcards and the escape character escaped, to be searched for literally.
std::string escapeLike(std::string_view text);

// The filter of a typed search on `column`: the text trimmed; ending in "*" it keeps the rows whose
// column starts with it (every "*" removed), otherwise those that contain it; letter case ignored and
// the text searched literally. An empty text filters nothing.
std::vector<CatalogFilter> catalogSearchFilters(const std::string& column, const std::string& typed);

// The catalog files of one folder, each imported on first use into a cache of this workstation's user
// (an SQLite file in the user's private cache folder, never in the shared folder) and imported again
// when the file or "schema.ini" changes (size, time or inode). Text columns keep a copy in capitals
// (the upper_es function) so equality and LIKE ignore letter case, Ñ and accented letters included.
// Equality filters get an index on first use. Every name is checked against the file's header.
// Errors are CatalogError; a cache that cannot be used is rebuilt.
class CatalogStore {
 public:
  // `cacheFile` empty: the user's cache folder, one file per catalog folder.
  explicit CatalogStore(std::filesystem::path folder, std::filesystem::path cacheFile = {});
  ~CatalogStore();
  CatalogStore(const CatalogStore&) = delete;
  CatalogStore& operator=(const CatalogStore&) = delete;

  static std::filesystem::path defaultCacheFile(const std::filesystem::path& folder);

  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& cacheFile() const { return cacheFile_; }

  // The file's path in the folder (the name matched ignoring case), or empty when there is none. A
  // name with a folder separator or ".." names nothing.
  std::filesystem::path fileOf(const std::string& file) const;
  bool exists(const std::string& file) const { return !fileOf(file).empty(); }

  // The file's columns, importing it when needed.
  std::vector<CatalogColumn> columns(const std::string& file);
  // The file's own spelling of a column, or CatalogError when the file has no such column.
  std::string column(const std::string& file, const std::string& name);

  // Rows of `file` (every column when `columns` is empty) matching every filter, in file order or by
  // the column `orderBy`; `limit` < 0 reads all.
  CatalogRows select(const std::string& file, const std::vector<std::string>& columns,
                     const std::vector<CatalogFilter>& filters, long limit = -1, long offset = 0,
                     const std::string& orderBy = {}, bool descending = false);
  long count(const std::string& file, const std::vector<CatalogFilter>& filters);

  // Runs "SELECT cols|* FROM file [WHERE col = ? [and col LIKE ?] ...]" with one parameter per "?";
  // UCASE(col) and UPPER(col) may wrap a filter column. Nothing else is accepted.
  CatalogRows query(const std::string& statement, const core::Array& params);

  // Imports the file now (when stale) and returns its row count: a check that it reads.
  long verify(const std::string& file);

 private:
  struct Entry;
  Entry& entry(const std::string& file);
  void open();
  void import(const std::string& key, const std::filesystem::path& path, Entry& e);
  sqlite3_stmt* prepare(const std::string& sql);
  std::string where(const Entry& e, const std::vector<CatalogFilter>& filters,
                    std::vector<core::Value>& binds, std::vector<int>& bindTypes);

  std::filesystem::path folder_;
  std::filesystem::path cacheFile_;
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// The store of a folder, shared by the whole process (opened on first use).
std::shared_ptr<CatalogStore> catalogStoreFor(const std::filesystem::path& folder);

}  // namespace noravik::data
