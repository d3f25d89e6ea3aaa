#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dbf/file_io.h"

namespace noravik::index {

inline constexpr uint32_t kPageSize = 4096;

// Thrown inside the index when a page is not what it should be: the file is damaged, or another
// process changed it under a reader (the reader then tries again).
struct Inconsistent {};

// Thrown inside a read operation that had to read a page and found that another process changed the
// file since the pages it already used were read: the operation runs again.
struct Changed {};

// The pages of an index file shared with other processes and other computers. Pages are read and
// written through the engine's file calls (`dbf::FileBackend`) only while a lock of the file is held:
// readers hold the readers' lock (shared), writers the writers' lock (exclusive), and each excludes
// the other. This process keeps the pages it read in a cache of its own, bounded by a set number of
// pages: a consistent picture of the file as of the change sequence in its header (page 0). Taking a
// lock drops the cache when the file's sequence is another. Where the backend has a view of the file
// that follows other processes' writes (one computer), a read operation compares the file's sequence
// there with the cache's and runs on the cache without a lock while they agree; a page it lacks is
// read under the readers' lock, and when the sequence has moved meanwhile the operation runs again
// (Changed). Without such a view (a network client with a cache of its own) every read operation
// holds the readers' lock. A writer changes
// pages in the cache and writes those it changed when it gives the lock back (earlier when the cache
// is full): the header goes first with the sequence odd ("being changed"), then the pages, then the
// header as it ends. So a writer killed half-way leaves an odd sequence on disk, which the next
// process takes as "rebuild". After a power cut the disk may keep writes in any order, so a header
// may survive without the pages it counts on. Before the first page written since the last sync, the
// writer sets the header's "unsynced" mark, syncs it, and holds a shared lock of its own for as long
// as it has pages not synced; a process that closes the file syncs them, gives the lock back and, when
// nobody else holds it, clears the mark. A process that finds the mark set and that lock free (a power
// cut, or a process that died with pages not synced) does not trust the pages (pagesInDoubt()).
class PageFile {
 public:
  // Pages read at once when a page is not cached (trees are built in page order).
  static constexpr uint32_t kReadRun = 32;
  static constexpr size_t kMinCachedPages = 1024;

  // A read-only page file never writes, and its writers' lock is a shared one that waits for writers.
  PageFile(const std::filesystem::path& path, size_t maxCachedPages, bool readOnly = false);
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  const std::filesystem::path& path() const { return file_.path(); }
  bool readOnly() const { return readOnly_; }
  // The file's length in pages (0 for a new, empty file).
  uint32_t pagesOnDisk();
  // Page 0 as this process has it (read on first use; a new, empty file starts with a blank page).
  char* header() { return headRead_ ? head_.data.get() : firstHeader(); }
  // A page inside the file (or grown by this writer); throws Inconsistent beyond its end. Pointers
  // stay valid while fewer than the cache's size of other pages are touched (a tree operation touches
  // a handful); their bytes are read again when the cache is dropped.
  char* page(uint32_t number) {
    if (number == lastNumber_) return lastData_;
    // A reader's page cached for the picture of the file it has: no lock, no read.
    if (!writerLocked_ && number != 0 && number < knownPages())
      if (Page* p = find(number); p && p->generation == generation_) {
        p->use = ++clock_;
        lastNumber_ = number;
        lastData_ = p->data.get();
        return lastData_;
      }
    return readPage(number);
  }
  // Makes room for at least `pages` pages (written when the writer gives the lock back). Writers only.
  void growTo(uint32_t pages);
  // Cuts the file to its first `pages` pages: what lay past them is no longer part of it (a whole
  // rebuild that needs fewer pages than the file had). Writers only.
  void shrinkTo(uint32_t pages);
  // Writes the header as it is now (the writer's "being changed" mark). Writers only.
  void writeHeader();
  // Sends what this process wrote to the file on to where other computers read it (a network
  // client holds writes back until a lock of the file is given back).
  void publish();
  // Writes the pages changed under the writers' lock (the lock stays held). Writers only.
  void writeBack();
  // Changed pages of this writer are not compared with what they were: every page touched until the
  // lock is given back is written (a whole rebuild).
  void rewritingAll() { rewritingAll_ = true; }
  // Puts what was written on disk.
  void sync();
  // True when the header's "unsynced" mark is set and no live process holds pages not synced: pages
  // the header counts on may be missing after a power cut.
  bool pagesInDoubt();
  // Syncs the pages this process wrote and gives its hold back, clearing the header's mark when
  // nobody else holds pages not synced (done when the file is closed). `tableOnDisk`, when given,
  // puts the table the pages describe on disk first; while it answers false the mark stays.
  void settlePages(const std::function<bool()>& tableOnDisk = {});

  // The writers' lock (an open-file-description lock: each handle owns it, a dead process loses it).
  // Taking it refreshes the cache; giving it back writes what was changed first.
  bool tryLockWriter();
  // Waits at most `limit`; false when the lock did not come.
  bool lockWriter(std::chrono::milliseconds limit);
  void unlockWriter();
  bool writerLocked() const { return writerLocked_; }
  // The readers' lock (shared; waits for a writer). Taking it refreshes the cache.
  bool lockReader(std::chrono::milliseconds limit);
  void unlockReader();
  bool readerLocked() const { return readerLocked_; }
  // True when the cache holds the file as its header's sequence on disk says (no lock is taken).
  bool upToDate();
  // A read operation is running: a page it lacks is read under the readers' lock, kept until
  // endRead(), and a page that shows the file changed since throws Changed.
  void beginRead() { reading_ = true; }
  void endRead();
  // The longest wait for the readers' lock when a page has to be read.
  void setLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }
  void setDurable(bool on) { file_.setDurable(on); }

  size_t cachedPages() const { return cachedCount_; }
  // The most pages kept (at least 1024); a lower limit takes effect as pages are next read.
  size_t cacheLimit() const { return maxPages_; }
  void setCacheLimit(size_t pages) { maxPages_ = std::max<size_t>(kMinCachedPages, pages); }
  // Changes whenever the cached bytes of a page may have changed (read from the file, or taken by
  // this writer); 0 for a page not cached. What is derived from a page holds while its version does.
  uint64_t version(uint32_t number) const {
    const Page* p = number < slots_.size() ? slots_[number].get() : nullptr;
    return p ? p->version : 0;
  }

 private:
  struct Page {
    std::unique_ptr<char[]> data;
    std::unique_ptr<char[]> clean;  // as read, for a writer's comparison (null: written anyway)
    uint64_t generation = 0;        // read for this generation of the cache
    uint64_t use = 0;
    uint64_t version = 0;
    bool touched = false;  // by the present writer
  };
  bool tryLock(bool exclusive);
  template <typename Try>
  bool waitLock(std::chrono::milliseconds limit, bool exclusive, Try&& attempt);
  void unlock();
  void refresh();
  void readHeader();
  Page* find(uint32_t number) { return number < slots_.size() ? slots_[number].get() : nullptr; }
  Page& add(uint32_t number);
  void load(uint32_t number, Page& page);
  void track(uint32_t number, Page& page);
  void evict();
  void writePages(uint32_t first, uint32_t count, const char* bytes);
  // writeBack; with `keepTracking` the pages written stay this writer's, compared with what is on
  // disk now at the next write-back.
  void writeChanged(bool keepTracking);
  void endWrites();
  uint32_t knownPages() const { return std::max(diskPages_, grownPages_); }
  char* firstHeader();
  char* readPage(uint32_t number);

  dbf::RawFile file_;
  size_t maxPages_;
  bool readOnly_;
  Page head_;
  bool headRead_ = false;
  // Cached pages by number (pages are numbered densely from 1).
  std::vector<std::unique_ptr<Page>> slots_;
  size_t cachedCount_ = 0;
  std::unique_ptr<char[]> runBuffer_;
  uint64_t generation_ = 1;
  uint64_t clock_ = 0;
  uint64_t versions_ = 0;
  uint32_t diskPages_ = 0;   // the file's length in pages when last asked
  uint32_t grownPages_ = 0;  // pages this writer made room for
  std::vector<uint32_t> touched_;
  uint32_t lastNumber_ = UINT32_MAX;
  char* lastData_ = nullptr;
  bool sizeFresh_ = false;  // diskPages_ was asked under the lock held now
  bool markedOnDisk_ = false;
  bool pagesUnsynced_ = false;  // pages were written since the file was last synced
  bool holdingUnsynced_ = false;  // this process holds the lock of those who have such pages
  void markUnsynced();
  bool rewritingAll_ = false;
  bool writerLocked_ = false;
  bool readerLocked_ = false;
  bool headChecked_ = false;  // the header was read under a lock
  bool reading_ = false;
  std::chrono::milliseconds lockWait_{30000};
};

}  // namespace noravik::index
