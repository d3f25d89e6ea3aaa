/*
 * Implements a folder of DBF tables as a data source. It lists the folder's files, keeps weak
 * references to the data sets made on it, and runs one nested transaction over their writable
 * tables. The attach, detach and tableOpened hooks keep that list current, so a transaction begun
 * earlier also enlists tables opened later. Only the outermost CommitTrans ends the transaction,
 * while RollBackTrans ends it at any depth; both then call Skip(0) on every open data set.
 * CDX_DATASOURCE builds sources and registers them in the settings object, where
 * registeredDataSource finds them by role.
 */
#include "data/datasource_dbf.h"

#include <algorithm>

#include "data/dataset_dbf.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "platform/core/letter_case.h"
#include "platform/core/wildcard.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/table.h"
#include "platform/dbf/transaction.h"

namespace fs = std::filesystem;

namespace noravik::data {

TDataSource::TDataSource(fs::path folder, DataSourceRole r) : role(r), folder_(std::move(folder)) {
  cConnect = folder_.string();
  // Guarantees a trailing '/': "/srv/emp" becomes "/srv/emp/", a path already ending in '/' is
  // kept, and an empty path becomes "/".
  if (cConnect.empty() || cConnect.back() != '/') cConnect += '/';
}

TDataSource::~TDataSource() = default;

std::vector<std::string> TDataSource::GetTables(std::string_view mask) const {
  // An empty mask lists the tables; both the mask and each name are lower-cased, so "CLIENTES.DBF"
  // matches "*.dbf".
  const std::string pattern = core::asciiLower(mask.empty() ? std::string_view("*.dbf") : mask);
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overload gives an empty list, not an exception, for a missing or unreadable
  // folder.
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    // Letter case is ignored: names come from a case-insensitive platform.
    if (core::wildcardMatch(pattern, core::asciiLower(name))) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool TDataSource::File(std::string_view name) const {
  // A name without wildcards serves as its own mask, so this tests existence with letter case
  // ignored.
  return !name.empty() && !GetTables(name).empty();
}

std::shared_ptr<TDataSource> TDataSource::Clone() const {
  auto copy = std::make_shared<TDataSource>(folder_, role);
  copy->cConnectionName = cConnectionName;
  copy->waitObserver_ = waitObserver_;
  // Folder, role, connection name and observer are copied, but neither the data-set list nor any
  // transaction is.
  copy->nTimeOut = 0;
  return copy;
}

std::vector<std::shared_ptr<TDBFDataSet>> TDataSource::liveDataSets() {
  std::vector<std::shared_ptr<TDBFDataSet>> live;
  // Expired entries are pruned first, so data sets destroyed without detach do not pile up.
  std::erase_if(dataSets_, [](const auto& w) { return w.expired(); });
  for (const auto& w : dataSets_)
    if (auto ds = w.lock()) live.push_back(std::move(ds));
  return live;
}

void TDataSource::attach(const std::shared_ptr<TDBFDataSet>& dataSet) {
  dataSets_.push_back(dataSet);
}

void TDataSource::detach(const TDBFDataSet* dataSet) {
  // Also prunes expired entries; the raw pointer is only compared, never dereferenced.
  std::erase_if(dataSets_, [&](const auto& w) {
    auto ds = w.lock();
    return !ds || ds.get() == dataSet;
  });
}

void TDataSource::tableOpened(dbf::Table& table) {
  // Read-only tables stay out of the transaction, since it only has to cover tables that can be
  // written.
  if (transaction_ && table.mode() != dbf::OpenMode::ReadOnly) transaction_->enlist(table);
}

void TDataSource::CloseAllProcess() {
  // Work left in a transaction at shut-down is not a finished save.
  if (transaction_) RollBackTrans();
  // Each close is tried on its own, so one failure is logged and the rest still close.
  for (auto& ds : liveDataSets()) {
    try {
      ds->Close();
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(std::string("No se pudo cerrar ") + ds->cName + ": " + e.what());
    }
  }
  dataSets_.clear();
}

void TDataSource::BeginTrans() {
  // Only the outermost call (depth 0 to 1) creates the transaction; inner calls just count.
  if (transDepth_++ > 0) return;
  transaction_ = std::make_unique<dbf::Transaction>(folder_);
  try {
    for (auto& ds : liveDataSets())
      if (ds->lOpen()) tableOpened(ds->table());
  } catch (...) {
    transaction_.reset();
    transDepth_ = 0;
    throw;
  }
}

void TDataSource::CommitTrans() {
  // At depth 0 this does nothing; at depth 2 the first call lowers it to 1 and the second call
  // commits.
  if (transDepth_ == 0 || --transDepth_ > 0) return;
  // The transaction is moved out first, so inTransaction() is false whether or not commit throws.
  auto trans = std::move(transaction_);
  try {
    trans->commit();
    parked_.clear();
  } catch (...) {
    // Parked handles are released on both outcomes, because no transaction writes through them any
    // more.
    parked_.clear();
    // The engine rolled the whole save back; what the data sets show must follow.
    for (auto& ds : liveDataSets())
      if (ds->lOpen()) ds->Skip(0);
    throw;
  }
  for (auto& ds : liveDataSets())
    if (ds->lOpen()) ds->Skip(0);
}

void TDataSource::RollBackTrans() {
  // Any depth is ended at once: a rollback inside nested BeginTrans calls ends all of them.
  if (!transaction_) return;
  transDepth_ = 0;
  auto trans = std::move(transaction_);
  trans->rollback();
  parked_.clear();
  for (auto& ds : liveDataSets()) {
    if (!ds->lOpen()) continue;
    ds->Cancel();
    ds->Skip(0);
  }
}

dbf::WaitPolicy TDataSource::lockPolicy(std::optional<int> seconds) const {
  const int s = seconds.value_or(nTimeOut);
  dbf::WaitPolicy policy;
  policy.retryInterval = kRetryInterval;
  // An explicit argument overrides nTimeOut. For example, 5 gives 5000 ms, while 0 or a negative
  // value gives 60000 ms; either way the lock is retried every 500 ms.
  policy.timeout = s > 0 ? std::chrono::milliseconds(std::chrono::seconds(s))
                         : std::chrono::milliseconds(kLongestLockWait);
  return policy;
}

dbf::OpenOptions workTableOptions() {
  dbf::OpenOptions options(dbf::OpenMode::Exclusive);
  options.durable = false;
  return options;
}

std::shared_ptr<TDataSource> CDX_DATASOURCE(const fs::path& folder, DataSourceRole role) {
  auto source = std::make_shared<TDataSource>(folder, role);
  source->nTimeOut = 0;
  if (role == DataSourceRole::Data) {
    // "Red" or "Local" force how the tables are read; "Automático" (or no setting) asks the file
    // system of each table's folder.
    const std::string access = foundation::appdataGet<std::string>(kAccessSetting, "");
    // An empty setting leaves the engine's access path as it is.
    if (!access.empty()) dbf::setAccessPath(dbf::accessPathFromText(access));
    foundation::LOGDEBUG(dbf::describeFolder(folder));
  }
  // Every role is registered, not only the data folder.
  foundation::APPDATA().dataSources.push_back(source);
  return source;
}

std::shared_ptr<TDataSource> registeredDataSource(DataSourceRole role) {
  for (const auto& s : foundation::APPDATA().dataSources)
    if (auto ds = std::dynamic_pointer_cast<TDataSource>(s); ds && ds->role == role) return ds;
  return nullptr;
}

}  // namespace noravik::data
