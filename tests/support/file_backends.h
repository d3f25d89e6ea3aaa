#pragma once

// File-call backends for tests of the table engine: failures at the n-th call, a recorder of writes
// and syncs that builds crash images, and a simulated workstation with a page cache of its own.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/dbf/file_io.h"

namespace noravik::testing {

// Installs a backend for the files opened while it lives.
class BackendScope {
 public:
  explicit BackendScope(dbf::FileBackend* backend) { dbf::setFileBackend(backend); }
  ~BackendScope() { dbf::setFileBackend(nullptr); }
  BackendScope(const BackendScope&) = delete;
  BackendScope& operator=(const BackendScope&) = delete;
};

// Counts writes, syncs, renames and truncations; the n-th (from 1, once armed) fails with an error,
// writes only part of its bytes and then fails (a disk that fills), ends the process instead, or
// ends it right after the call.
class FaultBackend : public dbf::FileBackend {
 public:
  enum class Effect { Fail, Short, Exit, ExitAfter };
  void arm(int n, Effect effect = Effect::Fail, int err = ENOSPC) {
    n_ = n;
    effect_ = effect;
    err_ = err;
    count_ = 0;
    failNext_ = false;
  }
  int count() const { return count_; }
  bool hit() const { return n_ > 0 && count_ >= n_; }

  ssize_t pwrite(int fd, const void* buffer, size_t len, uint64_t offset) override {
    if (failNext_) {
      failNext_ = false;
      errno = err_;
      return -1;
    }
    if (!due()) return FileBackend::pwrite(fd, buffer, len, offset);
    if (effect_ == Effect::ExitAfter) {
      FileBackend::pwrite(fd, buffer, len, offset);
      ::_exit(9);
    }
    if (effect_ == Effect::Short && len > 1) {
      failNext_ = true;
      return FileBackend::pwrite(fd, buffer, len / 2, offset);
    }
    errno = err_;
    return -1;
  }
  int fsync(int fd) override { return due() ? fail() : FileBackend::fsync(fd); }
  int ftruncate(int fd, uint64_t length) override {
    return due() ? fail() : FileBackend::ftruncate(fd, length);
  }
  int rename(const char* from, const char* to) override {
    return due() ? fail() : FileBackend::rename(from, to);
  }
  int syncFolder(const char* path) override { return due() ? fail() : FileBackend::syncFolder(path); }
  int unlink(const char* path) override { return due() ? fail() : FileBackend::unlink(path); }

 private:
  bool due() {
    if (n_ <= 0) return false;
    if (++count_ != n_) return false;
    if (effect_ == Effect::Exit) ::_exit(9);
    return true;
  }
  int fail() {
    errno = err_;
    return -1;
  }
  int n_ = 0, count_ = 0, err_ = ENOSPC;
  Effect effect_ = Effect::Fail;
  bool failNext_ = false;
};

// Records every write, truncation, sync, rename and removal of the files it opens (by name), so that
// the states a power cut could leave can be built afterwards: what was synced is on disk; each write
// made since the file's last sync may or may not be; a rename or removal is durable once its folder
// was synced, and before that may or may not have happened.
class RecordingBackend : public dbf::FileBackend {
 public:
  struct Event {
    enum Kind { Write, Truncate, Sync, Rename, Unlink, SyncFolder } kind;
    std::string path, to;
    uint64_t offset = 0;
    std::string bytes;
  };

  // Starts from the files of `folder` as they are now.
  explicit RecordingBackend(const std::filesystem::path& folder) : folder_(folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder))
      initial_[e.path().filename()] = slurp(e.path());
  }
  const std::vector<Event>& events() const { return events_; }

  int open(const char* path, int flags, mode_t mode) override {
    const bool existed = ::access(path, F_OK) == 0;
    const int fd = FileBackend::open(path, flags, mode);
    if (fd >= 0) names_[fd] = std::filesystem::path(path).filename();
    if (fd >= 0 && (flags & O_CREAT) && (!existed || (flags & O_TRUNC)))
      events_.push_back({Event::Truncate, names_[fd], {}, 0, {}});
    return fd;
  }
  // Each page (4 KiB) of a write recorded as a write of its own: a disk may keep some pages of one
  // write after a power cut and not others.
  bool pagesApart = false;

  ssize_t pwrite(int fd, const void* buffer, size_t len, uint64_t offset) override {
    const ssize_t n = FileBackend::pwrite(fd, buffer, len, offset);
    const auto* bytes = static_cast<const char*>(buffer);
    constexpr uint64_t kPage = 4096;
    for (uint64_t at = offset, end = offset + static_cast<uint64_t>(std::max<ssize_t>(n, 0)); at < end;) {
      const uint64_t upTo = pagesApart ? std::min(end, (at / kPage + 1) * kPage) : end;
      events_.push_back({Event::Write, names_[fd], {}, at, std::string(bytes + (at - offset), upTo - at)});
      at = upTo;
    }
    return n;
  }
  int ftruncate(int fd, uint64_t length) override {
    events_.push_back({Event::Truncate, names_[fd], {}, length, {}});
    return FileBackend::ftruncate(fd, length);
  }
  int fsync(int fd) override {
    events_.push_back({Event::Sync, names_[fd], {}, 0, {}});
    return FileBackend::fsync(fd);
  }
  int rename(const char* from, const char* to) override {
    events_.push_back(
        {Event::Rename, std::filesystem::path(from).filename(), std::filesystem::path(to).filename(), 0, {}});
    return FileBackend::rename(from, to);
  }
  int unlink(const char* path) override {
    events_.push_back({Event::Unlink, std::filesystem::path(path).filename(), {}, 0, {}});
    return FileBackend::unlink(path);
  }
  int syncFolder(const char* path) override {
    events_.push_back({Event::SyncFolder, {}, {}, 0, {}});
    return FileBackend::syncFolder(path);
  }

  // The folder a power cut after the first `upTo` events could leave, keeping each write or folder
  // change that was not yet durable when `keep` says so (asked in order; given the event when it
  // takes one).
  template <typename Keep>
  std::map<std::string, std::string> crashImage(size_t upTo, Keep&& keep) const {
    auto kept = [&](const Event& e) {
      if constexpr (std::is_invocable_v<Keep&, const Event&>)
        return keep(e);
      else
        return keep();
    };
    struct State {
      std::string durable;
      std::vector<const Event*> pending;  // writes and truncations since the last sync
    };
    std::map<std::string, State> files;
    for (const auto& [name, bytes] : initial_) files[name].durable = bytes;
    std::vector<const Event*> names;  // renames and removals since the last folder sync
    auto settleNames = [&](bool all) {
      for (const Event* e : names) {
        if (!all && !kept(*e)) continue;
        if (e->kind == Event::Rename) {
          auto it = files.find(e->path);
          if (it == files.end()) continue;
          files[e->to] = it->second;
          files.erase(e->path);
        } else {
          files.erase(e->path);
        }
      }
      names.clear();
    };
    auto apply = [](std::string& s, const Event& e) {
      if (e.kind == Event::Truncate) {
        s.resize(e.offset);
      } else {
        if (s.size() < e.offset + e.bytes.size()) s.resize(e.offset + e.bytes.size(), '\0');
        std::memcpy(s.data() + e.offset, e.bytes.data(), e.bytes.size());
      }
    };
    for (size_t i = 0; i < upTo && i < events_.size(); ++i) {
      const Event& e = events_[i];
      switch (e.kind) {
        case Event::Write:
        case Event::Truncate:
          files[e.path].pending.push_back(&e);
          break;
        case Event::Sync: {
          State& s = files[e.path];
          for (const Event* p : s.pending) apply(s.durable, *p);
          s.pending.clear();
          break;
        }
        case Event::Rename:
        case Event::Unlink:
          names.push_back(&e);
          break;
        case Event::SyncFolder:
          settleNames(true);
          break;
      }
    }
    settleNames(false);
    std::map<std::string, std::string> out;
    for (auto& [name, s] : files) {
      std::string bytes = s.durable;
      for (const Event* p : s.pending)
        if (kept(*p)) apply(bytes, *p);
      out[name] = bytes;
    }
    return out;
  }

  static std::string slurp(const std::filesystem::path& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
  }

 private:
  std::filesystem::path folder_;
  std::map<std::string, std::string> initial_;
  std::map<int, std::string> names_;
  std::vector<Event> events_;
};

// A separate computer on a network share, as SMB and NFS clients behave: reads are served from a
// cache of file pages of its own, which is dropped only when this computer takes a lock on the file;
// its writes wait in the cache and reach the file when it takes or releases a lock on the file,
// syncs it or closes it. It has no mapping that follows other computers' writes. Install one per
// process.
class WorkstationBackend : public dbf::FileBackend {
 public:
  static constexpr uint64_t kPage = 4096;

  int open(const char* path, int flags, mode_t mode) override {
    const int fd = FileBackend::open(path, flags, mode);
    if (fd >= 0) files_[fd] = File{};
    return fd;
  }
  int close(int fd) override {
    push(fd);
    files_.erase(fd);
    return FileBackend::close(fd);
  }
  ssize_t pread(int fd, void* buffer, size_t len, uint64_t offset) override {
    File& f = file(fd);
    const uint64_t size = knownSize(fd, f);
    if (offset >= size) return 0;
    len = static_cast<size_t>(std::min<uint64_t>(len, size - offset));
    auto* out = static_cast<char*>(buffer);
    for (size_t done = 0; done < len;) {
      const uint64_t at = offset + done;
      const std::string& page = pageOf(fd, f, at / kPage);
      const size_t in = static_cast<size_t>(at % kPage);
      const size_t n = std::min(len - done, static_cast<size_t>(kPage) - in);
      std::memcpy(out + done, page.data() + in, n);
      done += n;
    }
    return static_cast<ssize_t>(len);
  }
  ssize_t pwrite(int fd, const void* buffer, size_t len, uint64_t offset) override {
    File& f = file(fd);
    const auto* in = static_cast<const char*>(buffer);
    for (size_t done = 0; done < len;) {
      const uint64_t at = offset + done;
      auto it = f.pages.find(at / kPage);
      const size_t within = static_cast<size_t>(at % kPage);
      const size_t n = std::min(len - done, static_cast<size_t>(kPage) - within);
      if (it != f.pages.end()) std::memcpy(it->second.data() + within, in + done, n);
      done += n;
    }
    f.pending.push_back({offset, std::string(in, len)});
    f.size = std::max(knownSize(fd, f), offset + len);
    return static_cast<ssize_t>(len);
  }
  int fsync(int fd) override {
    if (push(fd) != 0) return -1;
    return FileBackend::fsync(fd);
  }
  int ftruncate(int fd, uint64_t length) override {
    if (push(fd) != 0) return -1;
    drop(fd);
    return FileBackend::ftruncate(fd, length);
  }
  int fileSize(int fd, uint64_t& size) override {
    size = knownSize(fd, file(fd));
    return 0;
  }
  int setLock(int fd, short type, uint64_t start, uint64_t len) override {
    if (push(fd) != 0) return -1;
    const int rc = FileBackend::setLock(fd, type, start, len);
    if (rc == 0 && type != F_UNLCK) drop(fd);  // a lock taken revalidates the cache
    return rc;
  }
  const char* mapPrefix(int, size_t) override { return nullptr; }

 private:
  struct File {
    std::map<uint64_t, std::string> pages;
    std::vector<std::pair<uint64_t, std::string>> pending;
    uint64_t size = UINT64_MAX;  // unknown until asked
  };
  File& file(int fd) { return files_[fd]; }
  uint64_t knownSize(int fd, File& f) {
    if (f.size == UINT64_MAX) {
      uint64_t size = 0;
      FileBackend::fileSize(fd, size);
      f.size = size;
    }
    return f.size;
  }
  const std::string& pageOf(int fd, File& f, uint64_t page) {
    auto it = f.pages.find(page);
    if (it != f.pages.end()) return it->second;
    std::string bytes(kPage, '\0');
    const ssize_t n = FileBackend::pread(fd, bytes.data(), kPage, page * kPage);
    if (n < 0) bytes.assign(kPage, '\0');
    for (const auto& [offset, data] : f.pending) {  // own writes not yet pushed stay visible
      const uint64_t from = std::max(offset, page * kPage),
                     to = std::min(offset + data.size(), (page + 1) * kPage);
      if (from < to)
        std::memcpy(bytes.data() + (from - page * kPage), data.data() + (from - offset), to - from);
    }
    return f.pages.emplace(page, std::move(bytes)).first->second;
  }
  int push(int fd) {
    auto it = files_.find(fd);
    if (it == files_.end()) return 0;
    for (const auto& [offset, data] : it->second.pending)
      for (size_t done = 0; done < data.size();) {
        const ssize_t n = FileBackend::pwrite(fd, data.data() + done, data.size() - done, offset + done);
        if (n <= 0) return -1;
        done += static_cast<size_t>(n);
      }
    it->second.pending.clear();
    return 0;
  }
  void drop(int fd) {
    File& f = file(fd);
    f.pages.clear();
    f.size = UINT64_MAX;
  }
  std::map<int, File> files_;
};

}  // namespace noravik::testing
