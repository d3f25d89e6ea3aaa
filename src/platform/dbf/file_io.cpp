#include "platform/dbf/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"

namespace noravik::dbf {

using std::chrono::milliseconds;

std::string systemErrorText(int err) {
  switch (err) {
    case ENOENT:
      return "el archivo no existe";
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
    case EMFILE:
    case ENFILE:
      return "demasiados archivos abiertos";
    case EEXIST:
      return "el archivo ya existe";
    case EAGAIN:
      return "el recurso está ocupado por otro proceso";
    case EBUSY:
    case ETXTBSY:
      return "el archivo está en uso";
    case ENOTDIR:
      return "una parte de la ruta no es una carpeta";
    case ENAMETOOLONG:
      return "el nombre es demasiado largo";
    case ELOOP:
      return "demasiados enlaces simbólicos en la ruta";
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

void renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int err = errno;
    throw DbfError("No se pudo renombrar " + from.string() + " a " + to.filename().string() + ": " +
                       systemErrorText(err),
                   "Renombrar archivo", {from.string(), to.string()});
  }
}

void removeFile(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    const int err = errno;
    throw DbfError("No se pudo borrar " + path.string() + ": " + systemErrorText(err), "Borrar archivo",
                   {path.string()});
  }
}

WaitResult waitFor(const WaitPolicy& policy, const std::function<bool()>& attempt) {
  const auto start = std::chrono::steady_clock::now();
  const milliseconds interval = policy.retryInterval.count() > 0 ? policy.retryInterval : milliseconds(500);
  // The number of tries follows the time-out: a time-out of N intervals makes N tries, one interval
  // apart, and at least one.
  const long long tries =
      std::max<long long>(1, (policy.timeout.count() + interval.count() - 1) / interval.count());
  for (long long i = 0;; ++i) {
    if (attempt()) return WaitResult::Acquired;
    if (i + 1 >= tries) return WaitResult::TimedOut;
    const auto wakeAt = std::chrono::steady_clock::now() + interval;
    while (std::chrono::steady_clock::now() < wakeAt) {
      if (policy.cancel && policy.cancel()) return WaitResult::Cancelled;
      auto left = std::chrono::duration_cast<milliseconds>(wakeAt - std::chrono::steady_clock::now());
      std::this_thread::sleep_for(std::min(left, milliseconds(20)));
    }
    if (policy.cancel && policy.cancel()) return WaitResult::Cancelled;
    if (policy.onWait)
      policy.onWait(std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start));
  }
}

RawFile::~RawFile() {
  close();
}

RawFile::RawFile(RawFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

RawFile& RawFile::operator=(RawFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

RawFile RawFile::open(const std::filesystem::path& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int err = errno;
    throw DbfError("No se pudo abrir el archivo " + path.string() + ": " + systemErrorText(err),
                   "Abrir archivo", {path.string()});
  }
  return RawFile(fd, path);
}

void RawFile::fail(const std::string& what, int err) const {
  throw DbfError("Error al " + what + " el archivo " + path_.string() + ": " + systemErrorText(err), what,
                 {path_.string()});
}

size_t RawFile::readAt(uint64_t offset, void* buffer, size_t len) const {
  size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < len) {
    ssize_t n = ::pread(fd_, p + done, len - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("leer", errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void RawFile::readExact(uint64_t offset, void* buffer, size_t len) const {
  if (readAt(offset, buffer, len) != len)
    throw DbfError("El archivo " + path_.string() + " está truncado (faltan datos en la posición " +
                       std::to_string(offset) + ")",
                   "leer", {path_.string()});
}

void RawFile::writeAt(uint64_t offset, const void* buffer, size_t len) {
  size_t done = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (done < len) {
    ssize_t n = ::pwrite(fd_, p + done, len - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("escribir", errno);
    }
    done += static_cast<size_t>(n);
  }
}

uint64_t RawFile::size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail("consultar", errno);
  return static_cast<uint64_t>(st.st_size);
}

void RawFile::truncate(uint64_t length) {
  int rc;
  do {
    rc = ::ftruncate(fd_, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) fail("recortar", errno);
}

void RawFile::sync() {
  if (::fsync(fd_) != 0 && errno != EINVAL) fail("guardar en disco", errno);
}

void RawFile::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

static struct flock lockRange(short type, uint64_t start, uint64_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  fl.l_pid = 0;
  return fl;
}

bool RawFile::tryLock(uint64_t start, uint64_t len, bool exclusive) {
  struct flock fl = lockRange(exclusive ? F_WRLCK : F_RDLCK, start, len);
  for (;;) {
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    fail("bloquear", errno);
  }
}

void RawFile::unlock(uint64_t start, uint64_t len) {
  struct flock fl = lockRange(F_UNLCK, start, len);
  while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) fail("desbloquear", errno);
  }
}

bool RawFile::isLockedElsewhere(uint64_t start, uint64_t len) const {
  struct flock fl = lockRange(F_WRLCK, start, len);
  while (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) {
    if (errno != EINTR) fail("consultar los bloqueos de", errno);
  }
  return fl.l_type != F_UNLCK;
}

FileHold FileHold::acquire(const std::filesystem::path& path, bool exclusive) {
  FileHold hold;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return hold;
  RawFile file(fd, path);
  // A read lock needs only read access, and a write lock on a read-only descriptor is refused by the
  // kernel; an exclusive claim therefore reopens the file for writing when it can.
  if (exclusive) {
    int rw = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (rw < 0) return hold;
    file = RawFile(rw, path);
  }
  if (!file.tryLock(locks::kUse, 1, exclusive)) return hold;
  hold.file_ = std::move(file);
  return hold;
}

bool FileHold::isHeld(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  RawFile file(fd, path);
  return file.isLockedElsewhere(locks::kUse, 1);
}

}  // namespace noravik::dbf
