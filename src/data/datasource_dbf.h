#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/settings/appdata.h"
#include "platform/dbf/file_io.h"

namespace noravik::dbf {
struct OpenOptions;
class Table;
class Transaction;
}  // namespace noravik::dbf

namespace noravik::data {

class TDBFDataSet;

// What a window waiting for a lock is told: what is waited for, and for how long so far. `done` is
// set once, at the end, with `acquired` saying how it ended.
struct LockWaitEvent {
  std::string what;  // "el registro 5 de CLIENTES", "la tabla PARAMS"
  std::chrono::milliseconds waited{0};
  bool done = false;
  bool acquired = false;
};
// Answers false to cancel the wait (the busy window's "Cancelar").
using LockWaitObserver = std::function<bool(const LockWaitEvent&)>;

// Which folder a data source serves.
enum class DataSourceRole { Data, System, Temp };

// A folder of tables. Every data set opened on it is listed so that the source can close them all,
// and its transaction covers the tables of all of them.
//
// `nTimeOut` is the lock wait in seconds. 0 asks for no limit; since no wait may block a window
// for ever, it waits up to kLongestLockWait, and the user may cancel earlier through the observer.
class TDataSource : public foundation::SharedDataSource, public std::enable_shared_from_this<TDataSource> {
 public:
  static constexpr std::chrono::seconds kLongestLockWait{60};
  static constexpr std::chrono::milliseconds kRetryInterval{500};

  TDataSource(std::filesystem::path folder, DataSourceRole role = DataSourceRole::Data);
  ~TDataSource() override;

  // The folder, ending in a path separator.
  std::string cConnect;
  int nTimeOut = 0;
  std::string cConnectionName;
  DataSourceRole role;

  std::filesystem::path folder() const { return folder_; }

  // File names of the folder matching a mask such as "*.dbf" or "clientes.dbf" (letter case ignored),
  // sorted. The default mask lists the tables.
  std::vector<std::string> GetTables(std::string_view mask = {}) const;
  // True when GetTables(name) finds at least one file; false for an empty name.
  bool File(std::string_view name) const;
  // A new source on the same folder with the same settings; time-out 0.
  std::shared_ptr<TDataSource> Clone() const;
  std::shared_ptr<TDataSource> zClone() const { return Clone(); }

  // Closes every data set opened on this source.
  void CloseAllProcess();
  void closeAll() override { CloseAllProcess(); }

  // A real transaction over every table open on this source now or opened before it ends: either
  // every write between BeginTrans and CommitTrans stays, or RollBackTrans (or a crash, found by
  // the next process to open the folder) undoes all of them. Calls nest; the outermost decides.
  void BeginTrans();
  void CommitTrans();
  void RollBackTrans();
  bool inTransaction() const { return transaction_ != nullptr; }

  // The lock-wait policy of this source's data sets (nTimeOut, or an explicit number of seconds).
  dbf::WaitPolicy lockPolicy(std::optional<int> seconds = std::nullopt) const;
  void setLockWaitObserver(LockWaitObserver observer) { waitObserver_ = std::move(observer); }
  const LockWaitObserver& lockWaitObserver() const { return waitObserver_; }

  // ---- used by the data sets ----
  void attach(const std::shared_ptr<TDBFDataSet>& dataSet);
  void detach(const TDBFDataSet* dataSet);
  void tableOpened(dbf::Table& table);
  // Keeps a handle that a data set let go of while the transaction holds its table, until the
  // transaction ends (the transaction still writes through it).
  void park(std::shared_ptr<void> handle) { parked_.push_back(std::move(handle)); }
  // The data sets made on this source that still exist, open or not.
  std::vector<std::shared_ptr<TDBFDataSet>> liveDataSets();

 private:
  std::filesystem::path folder_;
  std::vector<std::weak_ptr<TDBFDataSet>> dataSets_;
  std::unique_ptr<dbf::Transaction> transaction_;
  int transDepth_ = 0;
  LockWaitObserver waitObserver_;
  std::vector<std::shared_ptr<void>> parked_;
};

// How a work table (of a data source of role Temp) is opened: by this process alone, never synced.
dbf::OpenOptions workTableOptions();

// The setting that forces how the engine reads the data folder's tables: "Red" (every read that
// decides something under a lock, as on a share other computers write), "Local" (one computer), or
// "Automático" (the folder's file system decides: NFS, SMB/CIFS, FUSE and unknown ones are a share).
inline constexpr const char* kAccessSetting = "CONFIG_AccesoDatos";

// A data source on a folder, registered with the settings object (so that closing the data sources
// at shut-down closes it). A source of the data folder applies kAccessSetting
// and writes the folder's kind to the debug log.
std::shared_ptr<TDataSource> CDX_DATASOURCE(const std::filesystem::path& folder,
                                            DataSourceRole role = DataSourceRole::Data);
// The first registered data source of that role, or nullptr.
std::shared_ptr<TDataSource> registeredDataSource(DataSourceRole role = DataSourceRole::Data);

}  // namespace noravik::data
