#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace noravik::dbf {

// How long a lock request may wait. Every wait is bounded: the request is tried, and while it fails it
// is tried again every `retryInterval` until `timeout` has passed (so a time-out of 2 s with the usual
// 500 ms interval makes four tries). A time-out of zero tries once. `cancel`, polled while waiting,
// ends the wait at once; `onWait` is told how long the request has waited so far, so that a window can
// say what it is waiting for.
struct WaitPolicy {
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds retryInterval{500};
  std::function<bool()> cancel;
  std::function<void(std::chrono::milliseconds waited)> onWait;

  static WaitPolicy noWait() { return WaitPolicy{std::chrono::milliseconds(0), {}, {}, {}}; }
};

// Result of a bounded wait.
enum class WaitResult { Acquired, TimedOut, Cancelled };

// Tries `attempt` under the policy; returns how the wait ended.
WaitResult waitFor(const WaitPolicy& policy, const std::function<bool()>& attempt);

// A file descriptor with whole-buffer positioned reads and writes that throw DbfError (in Spanish,
// naming the file) on failure. Move-only; closes on destruction.
class RawFile {
 public:
  RawFile() = default;
  RawFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~RawFile();
  RawFile(RawFile&& other) noexcept;
  RawFile& operator=(RawFile&& other) noexcept;
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  // flags as for open(2); throws DbfError when the file cannot be opened.
  static RawFile open(const std::filesystem::path& path, int flags, mode_t mode = 0644);

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  // Reads up to len bytes at offset; returns how many were read (fewer only at the end of the file).
  size_t readAt(uint64_t offset, void* buffer, size_t len) const;
  // Reads exactly len bytes or throws DbfError ("archivo truncado").
  void readExact(uint64_t offset, void* buffer, size_t len) const;
  void writeAt(uint64_t offset, const void* buffer, size_t len);
  uint64_t size() const;
  void truncate(uint64_t length);
  void sync();
  void close();

  // Open-file-description byte-range locks: owned by this open file (not by the process), so two
  // handles on one file exclude each other and a dead process's locks vanish with it.
  bool tryLock(uint64_t start, uint64_t len, bool exclusive);
  void unlock(uint64_t start, uint64_t len);
  // True when another open file holds a lock that conflicts with an exclusive lock of the range.
  bool isLockedElsewhere(uint64_t start, uint64_t len) const;

 private:
  [[noreturn]] void fail(const std::string& what, int err) const;
  int fd_ = -1;
  std::filesystem::path path_;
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

// A Spanish description of an errno value, for messages.
std::string systemErrorText(int err);

// rename(2) and unlink(2) that throw DbfError naming the file.
void renameFile(const std::filesystem::path& from, const std::filesystem::path& to);
void removeFile(const std::filesystem::path& path);

}  // namespace noravik::dbf
