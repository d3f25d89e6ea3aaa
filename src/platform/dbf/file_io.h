#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dbf/access_path.h"

namespace noravik::dbf {

// How long a lock request may wait. Every wait is bounded: a time-out of zero tries once. A lock of the
// file (`RawFile::lockWaiting`) waits in the system's queue of the lock's waiters, so that waiters are
// served in the order they came, and is granted the moment the holder lets go; a wait for anything else
// (`waitFor`) tries again every `retryInterval` and a last time when `timeout` has passed (so a time-out
// of 2 s with the usual 500 ms interval makes five tries, the last at 2 s). `cancel`, polled while
// waiting, ends the wait at once; `onWait` is told every `retryInterval` how long the request has waited
// so far, so that a window can say what it is waiting for.
struct WaitPolicy {
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds retryInterval{500};
  std::function<bool()> cancel;
  std::function<void(std::chrono::milliseconds waited)> onWait;

  static WaitPolicy noWait() { return WaitPolicy{std::chrono::milliseconds(0), {}, {}, {}}; }
};

// Result of a bounded wait.
enum class WaitResult { Acquired, TimedOut, Cancelled };

// Tries `attempt` under the policy, counting the wait from `start`; returns how the wait ended.
WaitResult waitFor(const WaitPolicy& policy, const std::function<bool()>& attempt,
                   std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now());

// The system calls under the engine's files. The default calls the system directly; tests install
// others: a simulated workstation with a page cache of its own, failures of the n-th write or sync, a
// recorder of writes and syncs from which crash images are built. Calls return as the system calls
// do (-1 with errno set on failure).
class FileBackend {
 public:
  virtual ~FileBackend() = default;
  virtual int open(const char* path, int flags, mode_t mode);
  virtual int close(int fd);
  virtual ssize_t pread(int fd, void* buffer, size_t len, uint64_t offset);
  virtual ssize_t pwrite(int fd, const void* buffer, size_t len, uint64_t offset);
  virtual int fsync(int fd);
  virtual int ftruncate(int fd, uint64_t length);
  virtual int fileSize(int fd, uint64_t& size);
  virtual int rename(const char* from, const char* to);
  virtual int unlink(const char* path);
  virtual int syncFolder(const char* path);
  // Open-file-description byte-range locks (F_OFD_SETLK without waiting, F_OFD_GETLK).
  virtual int setLock(int fd, short type, uint64_t start, uint64_t len);
  // The same lock, waiting in the system's queue until it is granted (F_OFD_SETLKW); -1 with EINTR
  // when a signal interrupts the wait (the time-out, or the end of a wait the caller cancelled). It may
  // be called from another thread than the caller's; the lock taken is asked for again through setLock,
  // so a backend sees every lock it grants.
  virtual int waitLock(int fd, short type, uint64_t start, uint64_t len);
  virtual int getLock(int fd, struct flock& lock);
  // A read-only view of the file's first `len` bytes that follows other processes' writes, or null
  // when the backend has none (the caller then reads). Only valid while the descriptor is open. `len`
  // may reach past the file's end; the caller touches only bytes the file holds. A backend whose
  // reads are not coherent with such a view (a workstation with a cache of its own) returns null.
  virtual const char* mapPrefix(int fd, size_t len);
  // The same view, which may also be written: a write through it is a write of the file, as pwrite
  // makes it. Null (the default) when the backend has none; the caller then writes. The system's
  // backend gives one only on file systems where rewriting bytes the file holds takes no new disk
  // space (the caller writes through it only such bytes, never growth); backends that watch or
  // simulate writes give none, so that every write reaches them. Released with unmapPrefix.
  virtual char* mapForWriting(int fd, size_t len);
  virtual void unmapPrefix(const char* view, size_t len);
};

// The backend files opened from now on use; null puts the system's back.
FileBackend& fileBackend();
void setFileBackend(FileBackend* backend);

// Bytes of a file that a transaction changed, kept in the process until it commits: reads of the
// handle see them, other processes never do. Past `memoryLimit` bytes held in memory, what is held
// goes to an anonymous file among the user's private temporary files, so that a large transaction
// is bounded by the disk and not by memory; later writes over those bytes go there too.
class FileOverlay {
 public:
  explicit FileOverlay(size_t memoryLimit = SIZE_MAX) : memoryLimit_(memoryLimit) {}
  ~FileOverlay();
  FileOverlay(const FileOverlay&) = delete;
  FileOverlay& operator=(const FileOverlay&) = delete;

  void write(uint64_t offset, const char* data, size_t len);
  // Copies the overlaid bytes of [offset, offset + len) over `buffer`.
  void patch(uint64_t offset, char* buffer, size_t len) const;
  uint64_t end() const;
  bool empty() const { return extents_.empty(); }
  // Every overlaid byte, and those of them held in memory.
  size_t bytes() const { return bytes_; }
  size_t bytesInMemory() const { return memoryBytes_; }
  // The overlaid ranges {offset, length}, disjoint, by offset.
  std::vector<std::pair<uint64_t, uint64_t>> ranges() const;
  // The overlaid bytes [offset, offset + len) where they lie in memory within one range, or null
  // (spilled, or not wholly overlaid): the caller then patches a buffer of its own.
  const char* view(uint64_t offset, size_t len) const;

 private:
  struct Extent {
    std::string bytes;  // in memory; empty once spilled
    uint64_t length = 0;
    int64_t spilledAt = -1;  // where the bytes are in the spill file
    bool spilled() const { return spilledAt >= 0; }
  };
  void writeInMemory(uint64_t offset, const char* data, size_t len);
  void spill();
  void spillWrite(uint64_t at, const char* data, size_t len);
  void spillRead(uint64_t at, char* out, size_t len) const;
  // In-memory extents are disjoint and never adjacent to one another; a spilled extent keeps its
  // range, and writes beside it start new extents.
  std::map<uint64_t, Extent> extents_;
  size_t bytes_ = 0;
  size_t memoryBytes_ = 0;
  size_t memoryLimit_;
  int spillFd_ = -1;
  uint64_t spillEnd_ = 0;
};

// A file descriptor with whole-buffer positioned reads and writes that throw DbfError (in Spanish,
// naming the file) on failure. Move-only; closes on destruction.
class RawFile {
 public:
  RawFile() = default;
  RawFile(int fd, std::filesystem::path path)
      : fd_(fd), path_(std::move(path)), io_(&fileBackend()), network_(fd >= 0 && takesNetworkPath(fd)) {}
  ~RawFile();
  RawFile(RawFile&& other) noexcept;
  RawFile& operator=(RawFile&& other) noexcept;
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  // flags as for open(2); throws DbfError when the file cannot be opened. A file opened for writing
  // on this computer rewrites its bytes through its mapping where the backend gives one it may write.
  static RawFile open(const std::filesystem::path& path, int flags, mode_t mode = 0644);
  // A new file beside `target` (in its folder) that nobody could name in advance: "." + the target's
  // name + "." + random characters + `suffix`, created with O_EXCL | O_NOFOLLOW, so that no file or
  // link another station planted in a shared folder is ever opened. Read and write.
  static RawFile createBeside(const std::filesystem::path& target, std::string_view suffix);

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  // Reads up to len bytes at offset; returns how many were read (fewer only at the end of the file).
  size_t readAt(uint64_t offset, void* buffer, size_t len) const;
  // Reads exactly len bytes or throws ShortReadError ("archivo truncado").
  void readExact(uint64_t offset, void* buffer, size_t len) const;
  // A file nobody needs after a crash (a process's own work table): sync() puts nothing on disk.
  void setDurable(bool on) { durable_ = on; }
  bool durable() const { return durable_; }
  void writeAt(uint64_t offset, const void* buffer, size_t len);
  // writeAt and readExact for bytes other processes read without a lock (see locks::kGuard): the
  // write holds the bytes' guard exclusively, the read shared, so a read sees the bytes wholly before
  // or wholly after a write, on this computer or another. A read of up to a page copies from the
  // file's mapping where there is one; reads see this handle's overlay.
  void writeGuarded(uint64_t offset, const void* buffer, size_t len);
  void readGuarded(uint64_t offset, void* buffer, size_t len);
  // The network path (see AccessPath): the file is never mapped, and a read that decides something
  // is made under a lock of the file, which makes a network client look at the file again.
  bool network() const { return network_; }
  // readExact, and on the network path under a shared hold of the bytes' guard (two lock calls).
  void readFresh(uint64_t offset, void* buffer, size_t len) const;
  // On the network path, a shared hold of the guard of [offset, offset + len) while reads that
  // decide something are made (a memo's length and blocks, its file's size); nothing elsewhere.
  void holdForRead(uint64_t offset, size_t len) const;
  void releaseForRead(uint64_t offset, size_t len) const;
  // Several writes under one guard, held from the lowest byte written to the highest (two lock calls
  // instead of two per write); made in the order given, on the network path those that reach past
  // the file's end as writeExtending makes them.
  struct Piece {
    uint64_t offset;
    const char* data;
    size_t len;
  };
  void writeGuarded(const std::vector<Piece>& pieces);
  // writeGuarded, and then one release of everything this handle holds from `releaseFrom` up to the
  // end of the bytes' guard (a record's own lock below the guards, with nothing else of this handle's
  // in between): the caller's lock goes with the guard, in one call. When the write fails only the
  // guard is released.
  void writeGuardedAndRelease(uint64_t offset, const void* buffer, size_t len, uint64_t releaseFrom);
  uint64_t size() const;
  // writeAt for bytes that extend the file. On the network path the bytes go to the server straight
  // from `buffer`, past this computer's cache: a network client sends a cached write out of its page
  // of the file's end, which an answer about the size that it is still taking in (another process's
  // look, from before the write) cuts back to that size, sending zeros in place of the new bytes.
  // Where the file system takes no uncached write, the size is asked afresh and the cached pages from
  // the page of `offset` on are dropped before the write (a page that is not cached stays locked
  // until its write has gone out), which leaves only a page another process reads meanwhile exposed.
  void writeExtending(uint64_t offset, const void* buffer, size_t len);
  void truncate(uint64_t length);
  void sync();
  void close();

  // While an overlay is set, writes go to it and reads see it; the file is not touched.
  void setOverlay(FileOverlay* overlay) { overlay_ = overlay; }
  FileOverlay* overlay() const { return overlay_; }
  // The file's first `len` bytes as they are now (a mapped view when the backend has one, else a
  // read into `scratch`); never the overlay.
  const char* peekPrefix(size_t len, char* scratch);
  FileBackend& backend() const { return *io_; }
  // The file's bytes [offset, offset + len) as other processes leave them, through a read-only
  // mapping of the file (grown as the file grows), or null when the backend maps nothing or the
  // range is past the file's end: the caller then reads. Never the overlay. A
  // torn-write guard is the caller's: the bytes may change while they are looked at.
  const char* mappedRange(uint64_t offset, size_t len);

  // Open-file-description byte-range locks: owned by this open file (not by the process), so two
  // handles on one file exclude each other and a dead process's locks vanish with it.
  bool tryLock(uint64_t start, uint64_t len, bool exclusive);
  // Takes the lock under the policy, counting the wait from `started`: the request waits in the
  // system's queue of the range's waiters (on this computer, or on the file's server through a network
  // client), so it is granted in its turn, the moment the holders before it let go. With nothing to
  // answer while waiting the request waits in this thread and the process's deadline watch ends it at
  // the time-out; with `cancel` or `onWait` it waits in a thread of its own while this one answers them.
  // A file system that cannot queue a request is polled.
  WaitResult lockWaiting(uint64_t start, uint64_t len, bool exclusive, const WaitPolicy& policy,
                         std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now());
  void unlock(uint64_t start, uint64_t len);
  // Makes what this handle wrote visible to other computers (see locks::kPublish); nothing to do
  // when a lock of the file was given back since the last write, which did the same.
  void publish();
  // True when another open file holds a lock that conflicts with an exclusive lock of the range.
  bool isLockedElsewhere(uint64_t start, uint64_t len) const;
  // Where the first lock of another open file that conflicts with an exclusive lock of the range
  // starts, or -1 when none does.
  int64_t firstConflict(uint64_t start, uint64_t len) const;

 private:
  [[noreturn]] void fail(const std::string& what, int err) const;
  // The queued wait of lockWaiting; nothing when the backend cannot queue a request.
  std::optional<WaitResult> waitInTurn(uint64_t start, uint64_t len, bool exclusive, const WaitPolicy& policy,
                                       std::chrono::steady_clock::time_point started);
  // How a queued request ended: its call's result, and what the watcher decided meanwhile.
  std::optional<WaitResult> requestAnswered(int rc, int err, WaitResult outcome, uint64_t start, uint64_t len,
                                            bool exclusive);
  void holdGuard(uint64_t offset, size_t len, bool exclusive);
  // Lays the overlay over `done` bytes read at offset; returns how many bytes the handle sees.
  size_t withOverlay(uint64_t offset, void* buffer, size_t len, size_t done) const;
  [[noreturn]] void failTruncated(uint64_t offset) const;
  size_t readFile(uint64_t offset, void* buffer, size_t len) const;
  // The write of writeExtending past the cache; false (nothing written) on a local disk and where the
  // file system refuses uncached writes, which is then remembered.
  bool writeUncached(uint64_t offset, const void* buffer, size_t len);
  int fd_ = -1;
  std::filesystem::path path_;
  FileBackend* io_ = nullptr;
  FileOverlay* overlay_ = nullptr;
  const char* view_ = nullptr;
  size_t viewLen_ = 0;
  // The mapping of the whole file: mapped `mapLen_` bytes, of which the first `mapValid_` were in
  // the file when last asked; `mapRefused_` once the backend said it maps nothing.
  const char* map_ = nullptr;
  size_t mapLen_ = 0;
  mutable uint64_t mapValid_ = 0;
  bool mapRefused_ = false;
  bool writable_ = false;      // opened for writing
  bool mapWritable_ = false;   // the mapping may be written
  bool syncedSinceWrite_ = false;  // synced, and no row written through the mapping since
  bool unpublished_ = false;   // written since a lock of the file was last given back
  bool queueRefused_ = false;  // the file system cannot queue a lock request: waits are polled
  // Whether the file's writes may go past this computer's cache: not known until the first, never on
  // a local disk (a forced network path there writes as a network client would without).
  enum class Uncached : uint8_t { Unknown, Taken, Refused };
  Uncached uncached_ = Uncached::Unknown;
  bool network_ = false;
  bool durable_ = true;
  void unmapFile();
  // Writes the bytes through the file's mapping when it may be written and already holds them (a
  // rewrite, never growth) and no overlay takes them; false when the caller must write.
  bool writeThroughMapping(uint64_t offset, const void* buffer, size_t len);
  // Runs `write` holding the guard of [offset, offset + len) exclusively; then one release from
  // `releaseFrom` (at most the guard's start) to the guard's end. A failed write releases the guard.
  template <typename Write>
  void underGuard(uint64_t offset, size_t len, uint64_t releaseFrom, Write&& write);
};

// Holds a file open with an exclusive or a shared claim, as a logged-in user holds the user's file:
// another FileHold cannot take an exclusive claim while one is held, and the claim ends with the
// object or with the process.
class FileHold {
 public:
  FileHold() = default;
  // Takes the claim or returns an empty hold (isHeld() false) when another holder is present or the
  // file cannot be opened.
  static FileHold acquire(const std::filesystem::path& path, bool exclusive);
  // True when some other holder has the file claimed (exclusively or shared).
  static bool isHeld(const std::filesystem::path& path);

  bool isHeld() const { return file_.isOpen(); }
  void release() { file_.close(); }

 private:
  RawFile file_;
};

// A Spanish description of an errno value, for messages about the engine's files, which live in the
// data folder: a read-only medium and a share that went away are said as such.
std::string systemErrorText(int err);

// rename(2) and unlink(2) that throw DbfError naming the file; syncFolder makes a folder's names
// durable.
void renameFile(const std::filesystem::path& from, const std::filesystem::path& to);
void removeFile(const std::filesystem::path& path);
void syncFolder(const std::filesystem::path& folder);

}  // namespace noravik::dbf
