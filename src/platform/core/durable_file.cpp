/*
 * Replaces files so that a crash leaves either the old content or the new. The bytes go to a
 * hidden file created exclusively beside the target, are synced, and the file is renamed over the
 * target; the folder is then synced so the rename survives too. Pending owns that temporary file
 * and removes it on any exception until commit hands it over. A process-wide list of folders under
 * DeferredSyncScope, guarded by a mutex, makes every sync step below them return early until
 * syncAll syncs the whole file system at once.
 */
#include "platform/core/durable_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/core/error.h"

namespace noravik::core {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOperation = "Guardar archivo";

// Every failure here becomes one core::Error: the text, the file and the system reason form the
// description, kOperation is the operation, and the file is the single argument.
[[noreturn]] void fail(const std::string& what, const fs::path& file, int err) {
  throw Error(what + " " + file.string() + ": " + systemErrorText(err), kOperation, {file.string()});
}

// A bare name such as "datos.dbf" has no parent path, so its folder is the current one.
fs::path folderOf(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// Some file systems cannot sync (a pipe, some network mounts): there is nothing more to do there.
bool syncUnsupported(int err) {
  return err == EINVAL || err == ENOTSUP || err == ENOSYS;
}

// The folders whose syncs wait (see DeferredSyncScope); `deferredCount` spares the lock when none does.
std::mutex deferredMutex;
// A folder appears once per open scope, so two scopes on the same folder keep it deferred until
// both have ended.
std::vector<fs::path> deferredFolders;
std::atomic<int> deferredCount{0};

// Scopes and queried paths are compared in this form: absolute, with "." and ".." removed
// textually, so "/a/b/../c" and "/a/c" match. When absolute fails, the path is normalized as
// given.
fs::path absoluteNormal(const fs::path& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path.empty() ? fs::path(".") : path, ec);
  return (ec ? path : p).lexically_normal();
}

// Compares whole components, not characters: "/a/bc/x" is not within "/a/b", while "/a/b/x" and
// "/a/b" itself are.
bool within(const fs::path& path, const fs::path& folder) {
  auto f = folder.begin(), p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the trailing separator of a folder
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// The deferral is looked up by the target's path, since the temporary file lies in the same
// folder.
void syncDescriptor(int fd, const fs::path& file) {
  if (syncIsDeferred(file)) return;
  if (::fsync(fd) != 0 && !syncUnsupported(errno))
    fail("No se pudo asegurar en disco el archivo", file, errno);
}

// write may take fewer bytes than asked, so the loop goes on from where the last call stopped; an
// interrupted call is simply tried again.
void writeAll(int fd, std::string_view bytes, const fs::path& file) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("No se pudo escribir el archivo", file, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Puts `built`, already on disk, in `target`'s place and the new name on disk.
void renameDurably(const fs::path& built, const fs::path& target) {
  // rename swaps the target in one step. The folder sync that follows makes the new entry itself
  // survive a power cut, and is skipped under a DeferredSyncScope.
  if (::rename(built.c_str(), target.c_str()) != 0) fail("No se pudo reemplazar el archivo", target, errno);
  syncFolder(folderOf(target));
}

// The file beside `target` that becomes it, with the target's permission bits when it exists.
struct Pending {
  fs::path path;
  // Set to -1 once the file is closed or discarded, so discard never closes a descriptor twice.
  int fd = -1;
  // keepMode is true only when the target existed at construction; mode then holds its permission
  // bits, setuid, setgid and sticky included.
  bool keepMode = false;
  mode_t mode = 0;

  explicit Pending(const fs::path& target) {
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
      keepMode = true;
      mode = old.st_mode & 07777;
    }
    // The temporary is hidden and named after the target, e.g. ".ventas.dbf.aB3xK9pQ.tmp" beside
    // "ventas.dbf". When the old mode will be copied, the file starts as 0600; a new target gets
    // 0666 less the umask.
    fd = createExclusiveFile(folderOf(target), "." + target.filename().string() + ".", ".tmp",
                             keepMode ? 0600 : 0666, path);
    // fchmod sets the copied bits exactly, unaffected by the umask. On failure the file is removed
    // before the throw, because the destructor does not run for a constructor that throws.
    if (keepMode && ::fchmod(fd, mode) != 0) {
      const int err = errno;
      discard();
      fail("No se pudieron fijar los permisos del archivo", target, err);
    }
  }
  ~Pending() { discard(); }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  void close(const fs::path& target) {
    const int f = fd;
    // fd is cleared before close so that a failing close is not followed by a second close in
    // discard.
    fd = -1;
    if (::close(f) != 0) fail("No se pudo cerrar el archivo", target, errno);
  }
  // Unlinks the temporary while path still names it; commit clears path, so after a hand-over the
  // destructor leaves the new target alone.
  void discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!path.empty()) ::unlink(path.c_str());
    path.clear();
  }
  // `synced`: the bytes were put on disk through this file's own descriptor.
  void commit(const fs::path& target, bool synced) {
    // With the bytes already synced through fd, only the rename remains; otherwise
    // commitReplacement first reopens the file by name to sync it. If either throws, path is still
    // set and the destructor unlinks that name.
    if (synced)
      renameDurably(path, target);
    else
      commitReplacement(path, target);
    path.clear();
  }
};

}  // namespace

// Maps the errno values that file operations meet to Spanish reasons; any other value gives "error
// del sistema" with its number, e.g. "error del sistema 71".
std::string systemErrorText(int err) {
  switch (err) {
    case ENOENT:
      return "el archivo o la carpeta no existe";
    case EACCES:
    case EPERM:
      return "permiso denegado";
    case ENOSPC:
      return "el disco está lleno";
    case EDQUOT:
      return "se agotó la cuota de disco";
    case EROFS:
      return "el disco es de solo lectura";
    case EIO:
      return "error de entrada/salida del disco";
    case EISDIR:
      return "es una carpeta";
    case ENOTDIR:
      return "una parte de la ruta no es una carpeta";
    case ELOOP:
      return "la ruta es un enlace simbólico";
    case EEXIST:
      return "ya existe";
    case EXDEV:
      return "está en otro disco";
    case EMFILE:
    case ENFILE:
      return "demasiados archivos abiertos";
    case EAGAIN:
      return "el recurso está ocupado por otro proceso";
    case EBUSY:
    case ETXTBSY:
      return "el archivo está en uso";
    case ENAMETOOLONG:
      return "el nombre es demasiado largo";
    case EINTR:
      return "la operación fue interrumpida";
    case EFBIG:
      return "el archivo excede el tamaño permitido";
    case ESTALE:
      return "el archivo de red ya no es válido";
    case ENOLCK:
      return "no hay bloqueos disponibles";
    case EBADF:
      return "el archivo no está abierto para esta operación";
    default:
      return "error del sistema " + std::to_string(err);
  }
}

bool syncIsDeferred(const fs::path& path) {
  // With no scope open, the lock and the path normalization are skipped; the acquire pairs with
  // the release in the scope's constructor and destructor.
  if (deferredCount.load(std::memory_order_acquire) == 0) return false;
  const fs::path p = absoluteNormal(path);
  const std::lock_guard lock(deferredMutex);
  return std::any_of(deferredFolders.begin(), deferredFolders.end(),
                     [&](const fs::path& folder) { return within(p, folder); });
}

// The folder is stored normalized so that syncIsDeferred and the destructor's find compare like
// with like.
DeferredSyncScope::DeferredSyncScope(fs::path folder) : folder_(absoluteNormal(folder)) {
  const std::lock_guard lock(deferredMutex);
  deferredFolders.push_back(folder_);
  deferredCount.fetch_add(1, std::memory_order_release);
}

DeferredSyncScope::~DeferredSyncScope() {
  const std::lock_guard lock(deferredMutex);
  // Erases only one matching entry, so other scopes on the same folder stay in force.
  const auto found = std::find(deferredFolders.begin(), deferredFolders.end(), folder_);
  if (found != deferredFolders.end()) deferredFolders.erase(found);
  deferredCount.fetch_sub(1, std::memory_order_release);
}

void DeferredSyncScope::syncAll() {
  const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("No se pudo asegurar en disco la carpeta", folder_, errno);
  // syncfs flushes the whole file system that holds the folder, covering every file and entry
  // skipped while the scope was open. errno is saved before close can overwrite it.
  const int rc = ::syncfs(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0 && !syncUnsupported(err)) fail("No se pudo asegurar en disco la carpeta", folder_, err);
}

void syncFolder(const fs::path& folder) {
  // An empty path means the current folder.
  const fs::path dir = folder.empty() ? fs::path(".") : folder;
  if (syncIsDeferred(dir)) return;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // A folder we may write but not read cannot be synced; its entries still are where they belong.
    if (errno == EACCES) return;
    fail("No se pudo asegurar en disco la carpeta", dir, errno);
  }
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0 && !syncUnsupported(err)) fail("No se pudo asegurar en disco la carpeta", dir, err);
}

int createExclusiveFile(const fs::path& folder, std::string_view stem, std::string_view suffix, mode_t mode,
                        fs::path& created) {
  // 62 letters and digits; each of the 8 random bytes picks one by its remainder, and the 8 form
  // the middle of the name.
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const fs::path dir = folder.empty() ? fs::path(".") : folder;
  // A clash with an existing name (EEXIST) or an interrupted open draws a new name; after 100
  // tries the error is reported as EEXIST.
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
      fail("No se pudo crear un archivo en", dir, errno);
    std::string name(stem);
    for (unsigned char r : random) name += kChars[r % (sizeof kChars - 1)];
    name += suffix;
    const fs::path path = dir / name;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      created = path;
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) fail("No se pudo crear un archivo en", dir, errno);
  }
  fail("No se pudo crear un archivo en", dir, EEXIST);
}

void commitReplacement(const fs::path& built, const fs::path& target) {
  int fd = ::open(built.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail("No se pudo abrir el archivo", built, errno);
  // Under a deferral the sync is skipped and rc 0 counts as success; errno is read before close
  // can change it.
  const int rc = syncIsDeferred(built) ? 0 : ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0 && !syncUnsupported(err)) fail("No se pudo asegurar en disco el archivo", target, err);
  renameDurably(built, target);
}

// Order matters: write, sync through the same descriptor, close, then rename. Renaming before the
// sync could leave a target missing bytes after a power cut.
void replaceFileDurably(const fs::path& target, std::string_view bytes) {
  Pending pending(target);
  writeAll(pending.fd, bytes, target);
  syncDescriptor(pending.fd, target);
  pending.close(target);
  pending.commit(target, true);
}

void replaceFileDurably(const fs::path& target, const std::function<void(const fs::path&)>& write) {
  Pending pending(target);
  // The descriptor is closed before the writer runs, since the writer opens the file by name
  // itself; the file is empty when handed over.
  pending.close(target);
  write(pending.path);
  // The writer may have put a file of its own under the name: the permissions are set again on it.
  if (pending.keepMode && ::chmod(pending.path.c_str(), pending.mode) != 0)
    fail("No se pudieron fijar los permisos del archivo", target, errno);
  // false: the writer's bytes were not synced here, so commitReplacement reopens the file and
  // syncs it before the rename.
  pending.commit(target, false);
}

}  // namespace noravik::core
