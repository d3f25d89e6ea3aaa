#include "platform/dbf/file_io.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/core/durable_file.h"
#include "platform/core/temporary_file.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"

namespace noravik::dbf {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {
constexpr size_t kMappedReadMax = 4096;

// Ends a queued lock request early: the handler does nothing and is installed without SA_RESTART, so
// the waiting call returns EINTR. It is sent only to the thread that makes the request, never to the
// process, and no timer or alarm is involved.
thread_local volatile sig_atomic_t tWakes = 0;  // wake signals this thread has taken
void onWake(int) {
  tWakes = tWakes + 1;
}

int wakeSignal() {
  static const int signal = [] {
    const int s = SIGRTMIN + 5;
    struct sigaction action {};
    action.sa_handler = onWake;
    sigemptyset(&action.sa_mask);
    ::sigaction(s, &action, nullptr);
    return s;
  }();
  return signal;
}

using Clock = std::chrono::steady_clock;

// Ends the queued lock requests that a thread makes itself (those with no `cancel` or `onWait` to
// answer) when their time-out comes: one thread per process, started by the first such wait, that
// signals a waiting thread only while it is registered, again every millisecond until it leaves (a
// signal that comes just before the request waits is not lost), and counts what it sent, so that the
// waiting thread takes every signal before it goes on to other calls.
class DeadlineWatch {
 public:
  static DeadlineWatch& get() {
    static std::once_flag once;
    std::call_once(once, [] {
      current_ = new DeadlineWatch;  // never destroyed: its thread may outlive static destructors
      // A child process has none of the parent's threads: it starts a watch of its own when it waits.
      pthread_atfork(nullptr, nullptr, [] { current_ = new DeadlineWatch; });
    });
    return *current_;
  }

  uint64_t enter(Clock::time_point deadline) {
    std::lock_guard<std::mutex> lock(m_);
    if (!started_) {
      std::thread([this] { run(); }).detach();
      started_ = true;
    }
    const uint64_t id = ++lastId_;
    waits_.emplace(id, Wait{pthread_self(), deadline, 0});
    changed_.notify_one();
    return id;
  }
  // True when the deadline came (the request was interrupted, or granted meanwhile).
  bool leave(uint64_t id) {
    int sent = 0;
    {
      std::lock_guard<std::mutex> lock(m_);
      auto it = waits_.find(id);
      sent = it->second.sent;
      waits_.erase(it);
    }
    while (tWakes < sent) sched_yield();  // each signal sent is taken here, by no later call
    return sent > 0;
  }

 private:
  struct Wait {
    pthread_t thread;
    Clock::time_point deadline;
    int sent;
  };
  void run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      auto next = Clock::time_point::max();
      const auto now = Clock::now();
      for (auto& [id, w] : waits_) {
        if (w.deadline <= now) {
          if (pthread_kill(w.thread, wakeSignal()) == 0) ++w.sent;
          next = std::min(next, now + milliseconds(1));
        } else {
          next = std::min(next, w.deadline);
        }
      }
      if (next == Clock::time_point::max())
        changed_.wait(lock);
      else
        changed_.wait_until(lock, next);
    }
  }
  static inline DeadlineWatch* current_ = nullptr;
  std::mutex m_;
  std::condition_variable changed_;
  std::map<uint64_t, Wait> waits_;
  uint64_t lastId_ = 0;
  bool started_ = false;
};

// What the thread of a queued lock request and the thread that watches it share.
struct QueuedRequest {
  std::mutex m;
  std::condition_variable answered;
  bool done = false;
  int rc = -1;
  int err = 0;
  std::atomic<bool> stop{false};
};
}  // namespace

// ---- the system calls ----

int FileBackend::open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
int FileBackend::close(int fd) {
  return ::close(fd);
}
ssize_t FileBackend::pread(int fd, void* buffer, size_t len, uint64_t offset) {
  return ::pread(fd, buffer, len, static_cast<off_t>(offset));
}
ssize_t FileBackend::pwrite(int fd, const void* buffer, size_t len, uint64_t offset) {
  return ::pwrite(fd, buffer, len, static_cast<off_t>(offset));
}
int FileBackend::fsync(int fd) {
  return ::fsync(fd);
}
int FileBackend::ftruncate(int fd, uint64_t length) {
  return ::ftruncate(fd, static_cast<off_t>(length));
}
int FileBackend::fileSize(int fd, uint64_t& size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  size = static_cast<uint64_t>(st.st_size);
  return 0;
}
int FileBackend::rename(const char* from, const char* to) {
  return ::rename(from, to);
}
int FileBackend::unlink(const char* path) {
  return ::unlink(path);
}
int FileBackend::syncFolder(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  errno = err;
  return rc;
}
static int setRangeLock(int fd, int command, short type, uint64_t start, uint64_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  return ::fcntl(fd, command, &fl);
}
int FileBackend::setLock(int fd, short type, uint64_t start, uint64_t len) {
  return setRangeLock(fd, F_OFD_SETLK, type, start, len);
}
int FileBackend::waitLock(int fd, short type, uint64_t start, uint64_t len) {
  return setRangeLock(fd, F_OFD_SETLKW, type, start, len);
}
int FileBackend::getLock(int fd, struct flock& lock) {
  return ::fcntl(fd, F_OFD_GETLK, &lock);
}
const char* FileBackend::mapPrefix(int fd, size_t len) {
  void* p = ::mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<const char*>(p);
}
char* FileBackend::mapForWriting(int, size_t) {
  return nullptr;
}
void FileBackend::unmapPrefix(const char* view, size_t len) {
  ::munmap(const_cast<char*>(view), len);
}

namespace {

class SystemBackend final : public FileBackend {
 public:
  char* mapForWriting(int fd, size_t len) override {
    // These file systems rewrite a block the file holds where it lies (no copy on write, no
    // compression), so a rewrite through the mapping needs no disk space; elsewhere it could, and a
    // full disk would answer it with a fault instead of an error.
    struct statfs st {};
    if (::fstatfs(fd, &st) != 0) return nullptr;
    const auto type = static_cast<uint32_t>(st.f_type);
    if (type != EXT4_SUPER_MAGIC && type != TMPFS_MAGIC && type != RAMFS_MAGIC) return nullptr;
    void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
  }
};

SystemBackend systemBackend;
FileBackend* currentBackend = &systemBackend;
}  // namespace

FileBackend& fileBackend() {
  return *currentBackend;
}

void setFileBackend(FileBackend* backend) {
  currentBackend = backend ? backend : &systemBackend;
}

void syncFolder(const std::filesystem::path& folder) {
  if (fileBackend().syncFolder(folder.empty() ? "." : folder.c_str()) != 0) {
    const int err = errno;
    if (err == EINVAL || err == EBADF) return;  // folders that cannot be synced (some network shares)
    throw FileSystemError(
        "No se pudo guardar en disco la carpeta " + folder.string() + ": " + systemErrorText(err),
        "Guardar carpeta", {folder.string()}, systemErrorText(err));
  }
}

// ---- overlay ----

FileOverlay::~FileOverlay() {
  if (spillFd_ >= 0) ::close(spillFd_);
}

void FileOverlay::write(uint64_t offset, const char* data, size_t len) {
  if (len == 0) return;
  const uint64_t end = offset + len;
  // Bytes inside spilled extents are written where those extents are; the rest stays in memory.
  uint64_t at = offset;
  while (at < end) {
    auto it = extents_.upper_bound(at);
    if (it != extents_.begin()) {
      auto prev = std::prev(it);
      if (prev->second.spilled() && prev->first + prev->second.length > at) {
        const uint64_t upTo = std::min(end, prev->first + prev->second.length);
        spillWrite(static_cast<uint64_t>(prev->second.spilledAt) + (at - prev->first), data + (at - offset),
                   static_cast<size_t>(upTo - at));
        at = upTo;
        continue;
      }
    }
    uint64_t upTo = end;
    for (auto next = it; next != extents_.end() && next->first < end; ++next) {
      if (next->second.spilled()) {
        upTo = next->first;
        break;
      }
    }
    writeInMemory(at, data + (at - offset), static_cast<size_t>(upTo - at));
    at = upTo;
  }
  if (memoryBytes_ > memoryLimit_) spill();
}

void FileOverlay::writeInMemory(uint64_t offset, const char* data, size_t len) {
  if (len == 0) return;
  const uint64_t end = offset + len;
  auto it = extents_.upper_bound(offset);
  if (it != extents_.begin()) {
    auto prev = std::prev(it);
    if (!prev->second.spilled() && prev->first + prev->second.length >= offset) it = prev;
  }
  if (it != extents_.end() && it->first <= offset) {
    auto next = std::next(it);
    if (next == extents_.end() || next->first > end || (next->first == end && next->second.spilled())) {
      // Inside or growing one extent (the usual case: a record, or appends one after another).
      std::string& bytes = it->second.bytes;
      const uint64_t at = offset - it->first;
      if (at + len > bytes.size()) {
        const size_t grown = static_cast<size_t>(at + len - bytes.size());
        bytes_ += grown;
        memoryBytes_ += grown;
        bytes.resize(at + len);
        it->second.length = bytes.size();
      }
      std::memcpy(bytes.data() + at, data, len);
      return;
    }
  }
  uint64_t start = offset, stop = end;
  auto last = it;
  for (; last != extents_.end() && last->first <= end && !last->second.spilled(); ++last) {
    start = std::min(start, last->first);
    stop = std::max(stop, last->first + last->second.length);
  }
  std::string merged(stop - start, '\0');
  for (auto j = it; j != last; ++j) {
    std::memcpy(merged.data() + (j->first - start), j->second.bytes.data(), j->second.bytes.size());
    bytes_ -= j->second.bytes.size();
    memoryBytes_ -= j->second.bytes.size();
  }
  extents_.erase(it, last);
  std::memcpy(merged.data() + (offset - start), data, len);
  bytes_ += merged.size();
  memoryBytes_ += merged.size();
  Extent e;
  e.length = merged.size();
  e.bytes = std::move(merged);
  extents_.emplace(start, std::move(e));
}

void FileOverlay::spill() {
  if (spillFd_ < 0) {
    // An anonymous file of the user's private temporary folder: nobody else can open it, and it goes
    // with the process.
    const fs::path folder = core::privateTemporaryFolder();
    spillFd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (spillFd_ < 0) {
      const fs::path path = core::createTemporaryFile("transaccion");
      spillFd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      const int err = errno;
      std::error_code ec;
      fs::remove(path, ec);
      errno = err;
    }
    if (spillFd_ < 0)
      throw DbfError(
          "No se pudo crear el archivo temporal de la transacción: " + core::systemErrorText(errno),
          "Transacción");
  }
  for (auto& [offset, e] : extents_) {
    if (e.spilled()) continue;
    const uint64_t at = spillEnd_;
    spillWrite(at, e.bytes.data(), e.bytes.size());
    spillEnd_ += e.bytes.size();
    memoryBytes_ -= e.bytes.size();
    e.spilledAt = static_cast<int64_t>(at);
    std::string().swap(e.bytes);
  }
}

void FileOverlay::spillWrite(uint64_t at, const char* data, size_t len) {
  for (size_t done = 0; done < len;) {
    const ssize_t n = ::pwrite(spillFd_, data + done, len - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw DbfError("No se pudo escribir el archivo temporal de la transacción: " +
                         core::systemErrorText(n < 0 ? errno : ENOSPC),
                     "Transacción");
    done += static_cast<size_t>(n);
  }
}

void FileOverlay::spillRead(uint64_t at, char* out, size_t len) const {
  for (size_t done = 0; done < len;) {
    const ssize_t n = ::pread(spillFd_, out + done, len - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw DbfError("No se pudo leer el archivo temporal de la transacción: " +
                         core::systemErrorText(n < 0 ? errno : EIO),
                     "Transacción");
    done += static_cast<size_t>(n);
  }
}

void FileOverlay::patch(uint64_t offset, char* buffer, size_t len) const {
  const uint64_t end = offset + len;
  auto it = extents_.upper_bound(offset);
  if (it != extents_.begin()) --it;
  for (; it != extents_.end() && it->first < end; ++it) {
    const Extent& e = it->second;
    const uint64_t from = std::max(offset, it->first);
    const uint64_t to = std::min(end, it->first + e.length);
    if (from >= to) continue;
    if (e.spilled())
      spillRead(static_cast<uint64_t>(e.spilledAt) + (from - it->first), buffer + (from - offset),
                static_cast<size_t>(to - from));
    else
      std::memcpy(buffer + (from - offset), e.bytes.data() + (from - it->first), to - from);
  }
}

uint64_t FileOverlay::end() const {
  if (extents_.empty()) return 0;
  const auto& last = *extents_.rbegin();
  return last.first + last.second.length;
}

const char* FileOverlay::view(uint64_t offset, size_t len) const {
  auto it = extents_.upper_bound(offset);
  if (it == extents_.begin()) return nullptr;
  --it;
  const Extent& e = it->second;
  if (e.spilled() || offset + len > it->first + e.length) return nullptr;
  return e.bytes.data() + (offset - it->first);
}

std::vector<std::pair<uint64_t, uint64_t>> FileOverlay::ranges() const {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  out.reserve(extents_.size());
  for (const auto& [offset, e] : extents_) out.emplace_back(offset, e.length);
  return out;
}

std::string systemErrorText(int err) {
  switch (err) {
    case EROFS:
      return "la carpeta de datos es de solo lectura";
    // What a share answers once its server, its connection or its mount has gone.
    case ENOTCONN:
    case ESHUTDOWN:
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ENOMEDIUM:
    case ENODEV:
    case ENXIO:
    case ENOLINK:
    case ECOMM:
    case EREMOTEIO:
    case ESTALE:
      return "se perdió la conexión con la carpeta de datos";
    default:
      return core::systemErrorText(err);
  }
}

void renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (fileBackend().rename(from.c_str(), to.c_str()) != 0) {
    const int err = errno;
    throw FileSystemError("No se pudo renombrar " + from.string() + " a " + to.filename().string() + ": " +
                              systemErrorText(err),
                          "Renombrar archivo", {from.string(), to.string()}, systemErrorText(err));
  }
}

void removeFile(const std::filesystem::path& path) {
  if (fileBackend().unlink(path.c_str()) != 0 && errno != ENOENT) {
    const int err = errno;
    throw FileSystemError("No se pudo borrar " + path.string() + ": " + systemErrorText(err),
                          "Borrar archivo", {path.string()}, systemErrorText(err));
  }
}

WaitResult waitFor(const WaitPolicy& policy, const std::function<bool()>& attempt,
                   std::chrono::steady_clock::time_point start) {
  const milliseconds interval = policy.retryInterval.count() > 0 ? policy.retryInterval : milliseconds(500);
  // Tries at once, then every interval, and a last time when the time-out is reached, so that the
  // wait ends within one interval of the time-out and never before it.
  const auto deadline = start + std::max(policy.timeout, milliseconds(0));
  for (;;) {
    if (attempt()) return WaitResult::Acquired;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return WaitResult::TimedOut;
    const auto wakeAt = std::min(now + interval, deadline);
    while (std::chrono::steady_clock::now() < wakeAt) {
      if (policy.cancel && policy.cancel()) return WaitResult::Cancelled;
      auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(wakeAt - std::chrono::steady_clock::now());
      std::this_thread::sleep_for(std::min<std::chrono::microseconds>(left, milliseconds(20)));
    }
    if (policy.cancel && policy.cancel()) return WaitResult::Cancelled;
    if (policy.onWait)
      policy.onWait(std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start));
  }
}

RawFile::~RawFile() {
  close();
}

RawFile::RawFile(RawFile&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      io_(other.io_),
      overlay_(other.overlay_),
      view_(other.view_),
      viewLen_(other.viewLen_),
      map_(other.map_),
      mapLen_(other.mapLen_),
      mapValid_(other.mapValid_),
      mapRefused_(other.mapRefused_),
      writable_(other.writable_),
      mapWritable_(other.mapWritable_),
      unpublished_(other.unpublished_),
      queueRefused_(other.queueRefused_),
      uncached_(other.uncached_),
      network_(other.network_),
      durable_(other.durable_) {
  other.fd_ = -1;
  other.overlay_ = nullptr;
  other.view_ = nullptr;
  other.map_ = nullptr;
}

RawFile& RawFile::operator=(RawFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    io_ = other.io_;
    overlay_ = other.overlay_;
    view_ = other.view_;
    viewLen_ = other.viewLen_;
    map_ = other.map_;
    mapLen_ = other.mapLen_;
    mapValid_ = other.mapValid_;
    mapRefused_ = other.mapRefused_;
    writable_ = other.writable_;
    mapWritable_ = other.mapWritable_;
    unpublished_ = other.unpublished_;
    queueRefused_ = other.queueRefused_;
    uncached_ = other.uncached_;
    network_ = other.network_;
    durable_ = other.durable_;
    other.fd_ = -1;
    other.overlay_ = nullptr;
    other.view_ = nullptr;
    other.map_ = nullptr;
  }
  return *this;
}

RawFile RawFile::open(const std::filesystem::path& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = fileBackend().open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int err = errno;
    throw FileSystemError("No se pudo abrir el archivo " + path.string() + ": " + systemErrorText(err),
                          "Abrir archivo", {path.string()}, systemErrorText(err));
  }
  RawFile file(fd, path);
  file.writable_ = (flags & O_ACCMODE) != O_RDONLY;
  return file;
}

RawFile RawFile::createBeside(const std::filesystem::path& target, std::string_view suffix) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  for (int attempt = 0;; ++attempt) {
    unsigned char random[12];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
      throw DbfError("No se pudo crear un archivo junto a " + target.string() + ": " + systemErrorText(errno),
                     "Crear archivo", {target.string()});
    std::string name = "." + target.filename().string() + ".";
    for (unsigned char r : random) name += kChars[r % (sizeof kChars - 1)];
    name += suffix;
    const std::filesystem::path path = folder / name;
    const int fd = fileBackend().open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return RawFile(fd, path);
    if ((errno != EEXIST && errno != EINTR) || attempt == 20)
      throw DbfError("No se pudo crear el archivo " + path.string() + ": " + systemErrorText(errno),
                     "Crear archivo", {path.string()});
  }
}

void RawFile::fail(const std::string& what, int err) const {
  throw FileSystemError("Error al " + what + " el archivo " + path_.string() + ": " + systemErrorText(err),
                        what, {path_.string()}, systemErrorText(err));
}

size_t RawFile::readFile(uint64_t offset, void* buffer, size_t len) const {
  size_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < len) {
    ssize_t n = io_->pread(fd_, p + done, len - done, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("leer", errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t RawFile::readAt(uint64_t offset, void* buffer, size_t len) const {
  return withOverlay(offset, buffer, len, readFile(offset, buffer, len));
}

size_t RawFile::withOverlay(uint64_t offset, void* buffer, size_t len, size_t done) const {
  if (overlay_ && !overlay_->empty()) {
    const uint64_t end = overlay_->end();
    if (offset + done < end && done < len) {
      // Bytes the transaction added past the file's end; a gap reads as zeros.
      const size_t upTo = static_cast<size_t>(std::min<uint64_t>(len, end - offset));
      std::memset(static_cast<char*>(buffer) + done, 0, upTo - done);
      done = upTo;
    }
    overlay_->patch(offset, static_cast<char*>(buffer), done);
  }
  return done;
}

const char* RawFile::peekPrefix(size_t len, char* scratch) {
  if (!view_ && viewLen_ == 0 && !network_) {
    viewLen_ = 4096;
    view_ = io_->mapPrefix(fd_, viewLen_);
  }
  if (view_ && len <= viewLen_) return view_;
  if (readFile(0, scratch, len) != len) std::memset(scratch, 0, len);
  return scratch;
}

const char* RawFile::mappedRange(uint64_t offset, size_t len) {
  const uint64_t end = offset + len;
  if (end <= mapValid_) return map_ + offset;
  if (mapRefused_ || network_ || fd_ < 0) return nullptr;
  // Past what was seen of the file: ask its size again (other stations append), and map afresh,
  // with room to grow, when the mapping is too short.
  uint64_t size = 0;
  if (io_->fileSize(fd_, size) != 0 || end > size) return nullptr;
  if (size > mapLen_) {
    unmapFile();
    constexpr uint64_t kStep = uint64_t{1} << 20;
    const uint64_t want = (size + size / 2 + kStep) & ~(kStep - 1);
    if (want > SIZE_MAX) return nullptr;
    char* writable = writable_ && !network_ ? io_->mapForWriting(fd_, static_cast<size_t>(want)) : nullptr;
    map_ = writable ? writable : io_->mapPrefix(fd_, static_cast<size_t>(want));
    mapWritable_ = writable != nullptr;
    if (!map_) {
      mapRefused_ = true;
      return nullptr;
    }
    mapLen_ = static_cast<size_t>(want);
  }
  // Only bytes inside the file are ever touched: a page wholly past its end would fault.
  mapValid_ = size;
  return map_ + offset;
}

void RawFile::unmapFile() {
  if (map_) io_->unmapPrefix(map_, mapLen_);
  map_ = nullptr;
  mapLen_ = 0;
  mapValid_ = 0;
  mapWritable_ = false;
}

void RawFile::readExact(uint64_t offset, void* buffer, size_t len) const {
  if (readAt(offset, buffer, len) != len) failTruncated(offset);
}

void RawFile::failTruncated(uint64_t offset) const {
  throw ShortReadError("El archivo " + path_.string() + " está truncado (faltan datos en la posición " +
                           std::to_string(offset) + ")",
                       "leer", {path_.string()});
}

void RawFile::writeAt(uint64_t offset, const void* buffer, size_t len) {
  if (overlay_) {
    overlay_->write(offset, static_cast<const char*>(buffer), len);
    return;
  }
  unpublished_ = true;
  size_t done = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (done < len) {
    ssize_t n = io_->pwrite(fd_, p + done, len - done, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("escribir", errno);
    }
    if (n == 0) fail("escribir", ENOSPC);
    done += static_cast<size_t>(n);
  }
}

void RawFile::holdGuard(uint64_t offset, size_t len, bool exclusive) {
  // The other side holds a guard only for one read or write, so the wait is short: a few yields,
  // then short pauses, and a file that stays guarded for half a minute is reported.
  const auto start = std::chrono::steady_clock::now();
  for (int tries = 0;; ++tries) {
    if (tryLock(locks::kGuard + offset, len, exclusive)) return;
    if (tries < 32) {
      std::this_thread::yield();
      continue;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) fail("bloquear", ETIMEDOUT);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

template <typename Write>
void RawFile::underGuard(uint64_t offset, size_t len, uint64_t releaseFrom, Write&& write) {
  holdGuard(offset, len, true);
  try {
    write();
  } catch (...) {
    unlock(locks::kGuard + offset, len);
    throw;
  }
  unlock(releaseFrom, locks::kGuard + offset + len - releaseFrom);
}

void RawFile::writeGuarded(uint64_t offset, const void* buffer, size_t len) {
  writeGuardedAndRelease(offset, buffer, len, locks::kGuard + offset);
}

void RawFile::writeGuardedAndRelease(uint64_t offset, const void* buffer, size_t len, uint64_t releaseFrom) {
  const uint64_t guard = locks::kGuard + offset;
  releaseFrom = std::min(releaseFrom, guard);
  if (overlay_ || len == 0) {
    writeAt(offset, buffer, len);
    if (releaseFrom < guard) unlock(releaseFrom, 1);
    return;
  }
  underGuard(offset, len, releaseFrom, [&] {
    if (!writeThroughMapping(offset, buffer, len)) writeAt(offset, buffer, len);
  });
}

bool RawFile::writeThroughMapping(uint64_t offset, const void* buffer, size_t len) {
  if (overlay_ || !writable_ || network_ || mapRefused_) return false;
  if (syncedSinceWrite_) {
    // A sync left the file's mapped pages clean and write-protected: a store into them faults, and
    // over a large folio that fault costs more than the write call it saves.
    syncedSinceWrite_ = false;
    return false;
  }
  const char* view = mappedRange(offset, len);
  if (!view || !mapWritable_) return false;
  std::memcpy(const_cast<char*>(view), buffer, len);
  unpublished_ = true;
  return true;
}

void RawFile::writeGuarded(const std::vector<Piece>& pieces) {
  if (pieces.empty()) return;
  uint64_t low = UINT64_MAX, high = 0;
  for (const Piece& p : pieces) {
    if (p.len == 0) continue;
    low = std::min(low, p.offset);
    high = std::max(high, p.offset + p.len);
  }
  if (overlay_ || low >= high) {
    for (const Piece& p : pieces) writeAt(p.offset, p.data, p.len);
    return;
  }
  underGuard(low, static_cast<size_t>(high - low), locks::kGuard + low, [&] {
    // On a share, a piece that reaches past the end the file had goes out as an extending write
    // (see writeExtending): the end asked once, before any piece has moved it.
    const uint64_t end = network_ ? size() : UINT64_MAX;
    for (const Piece& p : pieces) {
      if (p.offset + p.len > end)
        writeExtending(p.offset, p.data, p.len);
      else
        writeAt(p.offset, p.data, p.len);
    }
  });
}

void RawFile::readGuarded(uint64_t offset, void* buffer, size_t len) {
  if (len == 0) return;
  holdGuard(offset, len, false);
  size_t done = 0;
  try {
    // A row comes from the mapping; a block of rows is read (the system's copy is the cheaper one for
    // long runs, and it leaves no pages of the file resident in the process).
    const char* view = len <= kMappedReadMax ? mappedRange(offset, len) : nullptr;
    if (view) std::memcpy(buffer, view, len);
    done = view ? len : readFile(offset, buffer, len);
  } catch (...) {
    unlock(locks::kGuard + offset, len);
    throw;
  }
  unlock(locks::kGuard + offset, len);
  if (withOverlay(offset, buffer, len, done) != len) failTruncated(offset);
}

void RawFile::readFresh(uint64_t offset, void* buffer, size_t len) const {
  if (!network_ || len == 0) {
    readExact(offset, buffer, len);
    return;
  }
  holdForRead(offset, len);
  size_t done = 0;
  try {
    done = readAt(offset, buffer, len);
  } catch (...) {
    releaseForRead(offset, len);
    throw;
  }
  releaseForRead(offset, len);
  if (done != len) failTruncated(offset);
}

// A hold changes nothing of the handle but its locks, which belong to the open file.
void RawFile::holdForRead(uint64_t offset, size_t len) const {
  if (network_ && len > 0) const_cast<RawFile*>(this)->holdGuard(offset, len, false);
}

void RawFile::releaseForRead(uint64_t offset, size_t len) const {
  if (network_ && len > 0) const_cast<RawFile*>(this)->unlock(locks::kGuard + offset, len);
}

uint64_t RawFile::size() const {
  uint64_t size = 0;
  if (io_->fileSize(fd_, size) != 0) fail("consultar", errno);
  // What the file holds now may be read through the mapping without asking again.
  if (map_ && size > mapValid_) mapValid_ = std::min<uint64_t>(size, mapLen_);
  if (overlay_) size = std::max(size, overlay_->end());
  return size;
}

void RawFile::writeExtending(uint64_t offset, const void* buffer, size_t len) {
  if (!network_ || overlay_ || len == 0) {
    writeAt(offset, buffer, len);
    return;
  }
  if (writeUncached(offset, buffer, len)) return;
  size();
  constexpr uint64_t kPage = 4096;
  ::posix_fadvise(fd_, static_cast<off_t>(offset & ~(kPage - 1)), 0, POSIX_FADV_DONTNEED);
  writeAt(offset, buffer, len);
}

bool RawFile::writeUncached(uint64_t offset, const void* buffer, size_t len) {
  if (uncached_ == Uncached::Unknown) uncached_ = onNetworkFileSystem(fd_) ? Uncached::Taken : Uncached::Refused;
  if (uncached_ == Uncached::Refused) return false;
  // The open file goes uncached for this one write: its locks, and the backend that sees every write,
  // stay as they are.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ((flags & O_DIRECT) == 0 && ::fcntl(fd_, F_SETFL, flags | O_DIRECT) != 0)) {
    uncached_ = Uncached::Refused;
    return false;
  }
  auto restore = [&] {
    if ((flags & O_DIRECT) == 0) ::fcntl(fd_, F_SETFL, flags);
  };
  unpublished_ = true;
  size_t done = 0;
  const auto* p = static_cast<const char*>(buffer);
  while (done < len) {
    const ssize_t n = io_->pwrite(fd_, p + done, len - done, offset + done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    const int err = n == 0 ? ENOSPC : errno;
    if (err == EINTR) continue;
    restore();
    // Some file systems take uncached writes only aligned to their blocks, some none at all.
    if (done == 0 && (err == EINVAL || err == EOPNOTSUPP)) {
      uncached_ = Uncached::Refused;
      return false;
    }
    fail("escribir", err);
  }
  restore();
  return true;
}

void RawFile::truncate(uint64_t length) {
  if (overlay_)
    throw DbfError("No se puede recortar el archivo " + path_.string() + " dentro de una transacción",
                   "recortar", {path_.string()});
  unpublished_ = true;
  int rc;
  do {
    rc = io_->ftruncate(fd_, length);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) fail("recortar", errno);
  mapValid_ = std::min(mapValid_, length);
}

void RawFile::sync() {
  if (overlay_ || !durable_) return;  // the transaction's commit puts it on disk; a work file stays off it
  if (io_->fsync(fd_) != 0 && errno != EINVAL) fail("guardar en disco", errno);
  syncedSinceWrite_ = true;
}

void RawFile::close() {
  unmapFile();
  mapRefused_ = false;
  if (view_) {
    io_->unmapPrefix(view_, viewLen_);
    view_ = nullptr;
  }
  viewLen_ = 0;
  if (fd_ >= 0) {
    // A network client gives a closed file's locks back when it gets round to it; given back first,
    // they are free for the other stations at once.
    if (network_) io_->setLock(fd_, F_UNLCK, 0, 0);
    io_->close(fd_);
    fd_ = -1;
  }
}

bool RawFile::tryLock(uint64_t start, uint64_t len, bool exclusive) {
  for (;;) {
    if (io_->setLock(fd_, exclusive ? F_WRLCK : F_RDLCK, start, len) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return false;
    fail("bloquear", errno);
  }
}

WaitResult RawFile::lockWaiting(uint64_t start, uint64_t len, bool exclusive, const WaitPolicy& policy,
                                std::chrono::steady_clock::time_point started) {
  if (tryLock(start, len, exclusive)) return WaitResult::Acquired;
  const auto deadline = started + std::max(policy.timeout, milliseconds(0));
  if (std::chrono::steady_clock::now() >= deadline) return WaitResult::TimedOut;
  if (!queueRefused_) {
    if (const auto r = waitInTurn(start, len, exclusive, policy, started)) return *r;
    queueRefused_ = true;
  }
  return waitFor(
      policy, [&] { return tryLock(start, len, exclusive); }, started);
}

std::optional<WaitResult> RawFile::waitInTurn(uint64_t start, uint64_t len, bool exclusive,
                                              const WaitPolicy& policy,
                                              std::chrono::steady_clock::time_point started) {
  const int wake = wakeSignal();
  const auto deadline = started + std::max(policy.timeout, milliseconds(0));
  const short type = exclusive ? F_WRLCK : F_RDLCK;
  if (!policy.cancel && !policy.onWait) {
    // Nothing to answer while waiting: the request waits in this thread, woken by the holder's
    // release at once, and the process's deadline watch ends it at the time-out.
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, wake);
    pthread_sigmask(SIG_UNBLOCK, &set, &old);
    tWakes = 0;
    DeadlineWatch& watch = DeadlineWatch::get();
    const uint64_t id = watch.enter(deadline);
    int rc = 0, err = 0;
    do {
      rc = tWakes != 0 ? -1 : io_->waitLock(fd_, type, start, len);
      err = rc == 0 ? 0 : (tWakes != 0 ? EINTR : errno);
    } while (rc != 0 && err == EINTR && tWakes == 0);
    watch.leave(id);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return requestAnswered(rc, err, WaitResult::TimedOut, start, len, exclusive);
  }
  auto request = std::make_shared<QueuedRequest>();
  // The request waits in a thread of its own, so that this one keeps watching the clock and `cancel`
  // (which a window answers from its own thread). The lock it is granted is this open file's, as any.
  std::thread waiter([request, io = io_, fd = fd_, type, start, len, wake] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, wake);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    int rc = 0, err = 0;
    for (;;) {
      rc = io->waitLock(fd, type, start, len);
      err = rc == 0 ? 0 : errno;
      if (rc == 0 || err != EINTR || request->stop.load()) break;
    }
    std::lock_guard<std::mutex> lock(request->m);
    request->rc = rc;
    request->err = err;
    request->done = true;
    request->answered.notify_all();
  });
  const milliseconds interval = policy.retryInterval.count() > 0 ? policy.retryInterval : milliseconds(500);
  auto report = started + interval;
  WaitResult outcome = WaitResult::Acquired;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(request->m);
      const auto until = std::min({deadline, report, Clock::now() + milliseconds(20)});
      if (request->answered.wait_until(lock, until, [&] { return request->done; })) break;
    }
    if (policy.cancel && policy.cancel()) {
      outcome = WaitResult::Cancelled;
      break;
    }
    // Told at every interval and at the time-out, as a polled wait is at each try.
    const auto now = Clock::now();
    if (now >= report || now >= deadline) {
      if (policy.onWait) policy.onWait(std::chrono::duration_cast<milliseconds>(now - started));
      report = now + interval;
    }
    if (now >= deadline) {
      outcome = WaitResult::TimedOut;
      break;
    }
  }
  // The request leaves the queue: interrupted until it answers (a signal that comes before the
  // request waits is repeated).
  request->stop = true;
  for (;;) {
    std::unique_lock<std::mutex> lock(request->m);
    if (request->done) break;
    pthread_kill(waiter.native_handle(), wake);
    request->answered.wait_for(lock, milliseconds(1), [&] { return request->done; });
  }
  waiter.join();
  return requestAnswered(request->rc, request->err, outcome, start, len, exclusive);
}

std::optional<WaitResult> RawFile::requestAnswered(int rc, int err, WaitResult outcome, uint64_t start,
                                                   uint64_t len, bool exclusive) {
  if (rc == 0) {
    // Granted, at the deadline at the latest. Asked for again (it is this file's already) so that the
    // backend sees it taken: a network client revalidates what it cached.
    tryLock(start, len, exclusive);
    if (outcome != WaitResult::Cancelled) return WaitResult::Acquired;
    unlock(start, len);
    return outcome;
  }
  switch (err) {
    case EINTR:
      if (outcome != WaitResult::Acquired) return outcome;
      return std::nullopt;
    case ENOLCK:
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
    case EDEADLK:
      return std::nullopt;  // the file system does not queue requests: polled
    default:
      fail("bloquear", err);
  }
}

void RawFile::unlock(uint64_t start, uint64_t len) {
  while (io_->setLock(fd_, F_UNLCK, start, len) != 0) {
    if (errno != EINTR) fail("desbloquear", errno);
  }
  unpublished_ = false;
}

void RawFile::publish() {
  if (unpublished_) unlock(locks::kPublish, 1);
}

int64_t RawFile::firstConflict(uint64_t start, uint64_t len) const {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  while (io_->getLock(fd_, fl) != 0) {
    if (errno != EINTR) fail("consultar los bloqueos de", errno);
  }
  return fl.l_type == F_UNLCK ? -1 : static_cast<int64_t>(fl.l_start);
}

bool RawFile::isLockedElsewhere(uint64_t start, uint64_t len) const {
  return firstConflict(start, len) >= 0;
}

FileHold FileHold::acquire(const std::filesystem::path& path, bool exclusive) {
  FileHold hold;
  int fd = fileBackend().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return hold;
  RawFile file(fd, path);
  // A read lock needs only read access, and a write lock on a read-only descriptor is refused by the
  // kernel; an exclusive claim therefore reopens the file for writing when it can.
  if (exclusive) {
    int rw = fileBackend().open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (rw < 0) return hold;
    file = RawFile(rw, path);
  }
  if (!file.tryLock(locks::kUse, 1, exclusive)) return hold;
  hold.file_ = std::move(file);
  return hold;
}

bool FileHold::isHeld(const std::filesystem::path& path) {
  int fd = fileBackend().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  RawFile file(fd, path);
  return file.isLockedElsewhere(locks::kUse, 1);
}

}  // namespace noravik::dbf
