#include "data/installer.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "data/index_catalogue.h"
#include "platform/core/date.h"
#include "platform/core/durable_file.h"
#include "platform/core/letter_case.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/file_io.h"
#include "platform/dbf/table.h"

namespace noravik::data {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "Instalación de Datos";

void say(const InstallOptions& options, const std::string& line) {
  if (options.log) options.log(line);
}

// The table engine's files below a folder whose syncs wait (core::DeferredSyncScope) skip theirs; every
// other call goes to the backend that was in use.
class DeferringBackend : public dbf::FileBackend {
 public:
  void wrap(dbf::FileBackend& inner) { inner_ = &inner; }
  dbf::FileBackend& inner() const { return *inner_; }

  int open(const char* path, int flags, mode_t mode) override {
    const int fd = inner_->open(path, flags, mode);
    if (fd >= 0) {
      const std::lock_guard lock(mutex_);
      paths_[fd] = path;
    }
    return fd;
  }
  int close(int fd) override {
    {
      const std::lock_guard lock(mutex_);
      paths_.erase(fd);
    }
    return inner_->close(fd);
  }
  int fsync(int fd) override {
    std::optional<fs::path> path;
    {
      const std::lock_guard lock(mutex_);
      if (const auto found = paths_.find(fd); found != paths_.end()) path = found->second;
    }
    return path && core::syncIsDeferred(*path) ? 0 : inner_->fsync(fd);
  }
  int syncFolder(const char* path) override {
    return core::syncIsDeferred(path) ? 0 : inner_->syncFolder(path);
  }
  ssize_t pread(int fd, void* buffer, size_t len, uint64_t offset) override {
    return inner_->pread(fd, buffer, len, offset);
  }
  ssize_t pwrite(int fd, const void* buffer, size_t len, uint64_t offset) override {
    return inner_->pwrite(fd, buffer, len, offset);
  }
  int ftruncate(int fd, uint64_t length) override { return inner_->ftruncate(fd, length); }
  int fileSize(int fd, uint64_t& size) override { return inner_->fileSize(fd, size); }
  int rename(const char* from, const char* to) override { return inner_->rename(from, to); }
  int unlink(const char* path) override { return inner_->unlink(path); }
  int setLock(int fd, short type, uint64_t start, uint64_t len) override {
    return inner_->setLock(fd, type, start, len);
  }
  int getLock(int fd, struct flock& lock) override { return inner_->getLock(fd, lock); }
  const char* mapPrefix(int fd, size_t len) override { return inner_->mapPrefix(fd, len); }
  void unmapPrefix(const char* view, size_t len) override { inner_->unmapPrefix(view, len); }

 private:
  dbf::FileBackend* inner_ = nullptr;
  std::mutex mutex_;
  std::unordered_map<int, fs::path> paths_;
};

// Files opened through the backend keep it for their lifetime, so it is never destroyed.
DeferringBackend& deferringBackend() {
  static auto* backend = new DeferringBackend;
  return *backend;
}

// The syncs of a new company's data folder wait until its tables are all in place; then one sync of
// the file system puts them on disk before the mark goes. A crash before that leaves the mark, and
// the install runs again over whatever was half-written.
class NewFolderSyncs {
 public:
  explicit NewFolderSyncs(const fs::path& folder) : scope_(folder) {
    DeferringBackend& backend = deferringBackend();
    if (&dbf::fileBackend() != &backend) {
      backend.wrap(dbf::fileBackend());
      dbf::setFileBackend(&backend);
      installed_ = true;
    }
  }
  ~NewFolderSyncs() {
    if (installed_) dbf::setFileBackend(&deferringBackend().inner());
  }
  NewFolderSyncs(const NewFolderSyncs&) = delete;
  NewFolderSyncs& operator=(const NewFolderSyncs&) = delete;
  void syncAll() { scope_.syncAll(); }

 private:
  core::DeferredSyncScope scope_;
  bool installed_ = false;
};

InstallResult refused(const InstallOptions& options, std::string message) {
  say(options, "\r\n" + message);
  InstallResult r;
  r.message = std::move(message);
  return r;
}

}  // namespace

void markFolderAsNew(const fs::path& folder) {
  const std::string text =
      "Carpeta creada para una empresa nueva el " + core::Timestamp::now().date().toString() + ".\r\n";
  try {
    core::replaceFileDurably(folder / kNewFolderMarker, text);
  } catch (const core::Error& e) {
    throw dbf::DbfError(
        "No se pudo marcar la carpeta de datos como nueva: " + folder.string() + " (" + e.description() + ")",
        "Instalación de Datos", {folder.string()});
  }
}

bool folderMarkedAsNew(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(folder / kNewFolderMarker, ec);
}

std::vector<ExistingTable> InstallPlan::withRows() const {
  std::vector<ExistingTable> out;
  for (const ExistingTable& t : existing)
    if (t.holdsRows()) out.push_back(t);
  return out;
}

InstallPlan planInstall(const fs::path& folder, const StructureFile& structure) {
  InstallPlan plan;
  for (const TableDef& def : structure.tables) {
    const auto file = findTableFile(folder, def.name);
    if (!file) {
      plan.missing.push_back(def.name);
      continue;
    }
    ExistingTable table{def.name, std::nullopt};
    try {
      table.rows = dbf::Table::open(*file, dbf::OpenOptions(dbf::OpenMode::ReadOnly))->recordCount();
    } catch (const std::exception&) {
      // Unreadable: whatever it holds is not known, so it is treated as holding rows.
    }
    plan.existing.push_back(std::move(table));
  }
  return plan;
}

InstallResult installData(const fs::path& folder, const StructureFile& structure,
                          const InstallOptions& options) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    return refused(options, "No existe la carpeta de datos: " + folder.string());

  if (options.unattended) {
    // A folder without tables and without the mark may be a network folder that is not mounted:
    // creating a company there would hide the real data once it comes back.
    // Tables in a folder still marked as new are what an interrupted install left: it starts over.
    if (folderHasTables(folder) && !folderMarkedAsNew(folder))
      return refused(options, "La carpeta de datos ya contiene tablas: " + folder.string() +
                                  "\r\nLa instalación automática sólo se hace en una carpeta nueva.");
    if (!folderMarkedAsNew(folder))
      return refused(
          options, "La carpeta de datos no contiene tablas y no está marcada como nueva: " + folder.string() +
                       "\r\nVerifique la conexión a la unidad de red antes de instalar datos.");
    if (!options.confirm ||
        !options.confirm("La carpeta de datos " + folder.string() +
                             " no contiene tablas.\r\n¿ Desea crear las tablas de una empresa nueva ?",
                         kTitle))
      return refused(options, "Instalación cancelada.");
  } else if (options.confirm &&
             !options.confirm(
                 "Este Proceso puede Eliminar Toda su información Actual.\r\nHaga un Respaldo antes "
                 "de Proceder",
                 kTitle)) {
    return refused(options, "Instalación cancelada.");
  }

  // Only an unattended install writes a folder marked as new; an install the user asked for over
  // existing tables keeps every sync.
  std::optional<NewFolderSyncs> deferred;
  if (options.unattended) deferred.emplace(folder);
  InstallResult result;
  std::vector<std::string> kept;
  for (const TableDef& def : structure.tables) {
    if (options.keepExisting && findTableFile(folder, def.name)) {
      say(options, "\r\nConservando: " + def.name + ".");
      kept.push_back(core::asciiUpper(def.name));
      continue;
    }
    say(options, "\r\nCreando: " + def.name + ".");
    createTable(folder, def, true);
    say(options, "ok.");
    if (!def.initialRows.empty()) say(options, "\r\nAnexando Información....");
    result.tables.push_back(def.name);
  }

  say(options, "\r\nCreando Indices.... ");
  if (options.reindex) {
    for (const zIndex& index : CARGAINDICES(true)) {
      const auto table = findTableFile(folder, index.cDBF);
      if (index.tags.empty() || !table) continue;
      if (std::find(kept.begin(), kept.end(), core::asciiUpper(index.cDBF)) != kept.end()) continue;
      say(options, "\r\nCreando Indices.... " + index.cDescrip + ".");
      options.reindex(*table, index.cDBF);
    }
    result.indexed = true;
  }

  if (deferred) {
    deferred->syncAll();
    deferred.reset();
  }
  // The mark must be gone for good before anyone writes into the folder: a folder that still has it
  // is installed again.
  fs::remove(folder / kNewFolderMarker, ec);
  if (ec)
    return refused(options, "No se pudo quitar la marca de carpeta nueva de " + folder.string() + ": " +
                                core::systemErrorText(ec.value()) +
                                "\r\nLa instalación se repetirá al volver a entrar.");
  try {
    core::syncFolder(folder);
  } catch (const core::Error& e) {
    return refused(options, e.description() + "\r\nLa instalación se repetirá al volver a entrar.");
  }
  say(options, "\r\nInstalación Finalizada");
  result.installed = true;
  return result;
}

}  // namespace noravik::data
