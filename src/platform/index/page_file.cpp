#include "platform/index/page_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/core/check.h"
#include "platform/core/error.h"
#include "platform/index/format.h"

namespace noravik::index {

namespace {

// Lock bytes lie far beyond any page. Readers lock it shared, writers exclusive.
constexpr uint64_t kLockByte = uint64_t{1} << 40;
// Held shared by every process with pages written and not yet synced; taken exclusively only to ask
// whether anyone holds it.
constexpr uint64_t kUnsyncedByte = kLockByte + 1;
// A page used within this many page lookups may still be held by a tree operation.
constexpr uint64_t kRecentUses = 256;
// Pages written by one call at most.
constexpr uint32_t kWriteRun = 64;

[[noreturn]] void systemError(const std::string& what, const std::filesystem::path& path) {
  throw core::Error(what + " " + path.string() + ": " + dbf::systemErrorText(errno), "Índice",
                    {path.string()});
}

uint64_t sequenceOf(const char* header) {
  return format::get<uint64_t>(header, format::kSequenceAt);
}

}  // namespace

PageFile::PageFile(const std::filesystem::path& path, size_t maxCachedPages, bool readOnly)
    : maxPages_(std::max(kMinCachedPages, maxCachedPages)), readOnly_(readOnly) {
  // A link planted where the index belongs is never followed.
  const int fd = readOnly
                     ? dbf::fileBackend().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0)
                     : dbf::fileBackend().open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) systemError("No se pudo abrir el índice", path);
  file_ = dbf::RawFile(fd, path);
}

PageFile::~PageFile() {
  if (writerLocked_) unlockWriter();
  if (readerLocked_) unlockReader();
  try {
    settlePages();
  } catch (...) {
    // The mark stays: the next process to open the file rebuilds it, unless others hold it.
  }
}

bool PageFile::pagesInDoubt() {
  if (format::get<uint32_t>(header(), format::kUnsyncedAt) == 0 || holdingUnsynced_) return false;
  // Asked without taking the lock (a read-only handle could not take it exclusively).
  try {
    return !file_.isLockedElsewhere(kUnsyncedByte, 1);  // held: a live process has such pages
  } catch (const core::Error&) {
    systemError("No se pudo bloquear el índice", path());
  }
}

void PageFile::markUnsynced() {
  if (readOnly_) return;
  if (!holdingUnsynced_) {
    dbf::WaitPolicy policy;
    policy.timeout = lockWait_;
    if (file_.lockWaiting(kUnsyncedByte, 1, false, policy) != dbf::WaitResult::Acquired)
      systemError("No se pudo bloquear el índice", path());
    holdingUnsynced_ = true;
  }
  if (format::get<uint32_t>(head_.data.get(), format::kUnsyncedAt) != 0) return;
  // The mark reaches the disk before any page it speaks for (with the sequence odd, as the pages
  // are about to change).
  format::put<uint32_t>(head_.data.get(), format::kUnsyncedAt, 1);
  std::vector<char> marked(head_.data.get(), head_.data.get() + kPageSize);
  format::put<uint64_t>(marked.data(), format::kSequenceAt, sequenceOf(marked.data()) | 1);
  writePages(0, 1, marked.data());
  sync();
  markedOnDisk_ = true;
}

void PageFile::settlePages(const std::function<bool()>& tableOnDisk) {
  if (!holdingUnsynced_) return;
  if (!lockWriter(lockWait_)) {
    file_.unlock(kUnsyncedByte, 1);
    holdingUnsynced_ = false;
    return;
  }
  try {
    sync();
    NORAVIK_CHECK(!pagesUnsynced_, "the unsynced mark is given up only once this process's pages are on disk");
    // The pages describe rows this process wrote: the mark goes only once the table holds them on
    // disk too, or a cut could keep a clean index over a table that lost its last write.
    const bool tableDurable = !tableOnDisk || tableOnDisk();
    file_.unlock(kUnsyncedByte, 1);
    holdingUnsynced_ = false;
    // Nobody else has pages that are not on disk: the mark goes (with a new sequence, so that every
    // process reads the header again).
    if (tableDurable && file_.tryLock(kUnsyncedByte, 1, true)) {
      char* h = header();
      const uint64_t s = sequenceOf(h);
      if (format::get<uint32_t>(h, format::kUnsyncedAt) != 0 && (s & 1) == 0) {
        format::put<uint32_t>(h, format::kUnsyncedAt, 0);
        format::put<uint64_t>(h, format::kSequenceAt, s + 2);
      }
      file_.unlock(kUnsyncedByte, 1);
    }
  } catch (...) {
    unlockWriter();
    throw;
  }
  unlockWriter();
}

uint32_t PageFile::pagesOnDisk() {
  uint64_t size = 0;
  if (file_.backend().fileSize(file_.fd(), size) != 0) systemError("No se pudo leer el índice", path());
  diskPages_ = static_cast<uint32_t>(std::min<uint64_t>(size / kPageSize, UINT32_MAX));
  sizeFresh_ = writerLocked_ || readerLocked_;
  return diskPages_;
}


bool PageFile::upToDate() {
  if (!headRead_ || !headChecked_) return false;
  // Only a view that follows other processes' writes can tell without a lock; a computer whose
  // reads come from a cache of its own looks under the lock.
  const char* m = file_.mappedRange(format::kSequenceAt, sizeof(uint64_t));
  if (!m) return false;
  uint64_t onDisk = 0;
  std::memcpy(&onDisk, m, sizeof onDisk);
  return onDisk == sequenceOf(head_.data.get());
}

void PageFile::endRead() {
  reading_ = false;
  unlockReader();
}

void PageFile::readHeader() {
  if (!head_.data) head_.data = std::make_unique<char[]>(kPageSize);
  size_t n = 0;
  try {
    n = file_.readAt(0, head_.data.get(), kPageSize);
  } catch (const core::Error&) {
    systemError("No se pudo leer el índice", path());
  }
  std::memset(head_.data.get() + n, 0, kPageSize - n);
  head_.generation = generation_;
  headRead_ = true;
  headChecked_ = writerLocked_ || readerLocked_;
}

char* PageFile::firstHeader() {
  if (!headRead_) {
    if (pagesOnDisk() == 0) {
      if (readOnly_) throw Inconsistent{};
      if (!head_.data) head_.data = std::make_unique<char[]>(kPageSize);
      std::memset(head_.data.get(), 0, kPageSize);
      headRead_ = true;
      headChecked_ = false;
      grownPages_ = std::max<uint32_t>(grownPages_, 1);
    } else {
      readHeader();
    }
  }
  return head_.data.get();
}

char* PageFile::readPage(uint32_t number) {
  if (number == 0) return header();
  if (number >= knownPages() && (pagesOnDisk(), number >= knownPages())) throw Inconsistent{};
  Page* cached = find(number);
  if (!cached) {
    if (cachedCount_ >= maxPages_) evict();
    cached = &add(number);
  }
  Page& p = *cached;
  p.use = ++clock_;
  if (p.generation != generation_) {
    if (!writerLocked_ && !readerLocked_) {
      // Read under the readers' lock, as of the picture the operation has used so far.
      const uint64_t before = generation_;
      if (!lockReader(lockWait_))
        throw core::Error(
            "El índice " + path().filename().string() +
                " está ocupado por otra estación desde hace demasiado tiempo. Intente más tarde.",
            "Índice", {path().string()});
      if (generation_ != before) {
        if (!reading_) unlockReader();
        throw Changed{};
      }
      try {
        load(number, p);
      } catch (...) {
        if (!reading_) unlockReader();
        throw;
      }
      if (!reading_) unlockReader();
    } else {
      load(number, p);
    }
  }
  if (writerLocked_ && !readOnly_ && !p.touched) track(number, p);
  lastNumber_ = number;
  lastData_ = p.data.get();
  return lastData_;
}

PageFile::Page& PageFile::add(uint32_t number) {
  if (number >= slots_.size()) slots_.resize(std::max<size_t>(number + 1, slots_.size() + slots_.size() / 2));
  auto& slot = slots_[number];
  slot = std::make_unique<Page>();
  slot->data.reset(new char[kPageSize]);  // filled before use
  slot->version = ++versions_;
  ++cachedCount_;
  return *slot;
}

void PageFile::load(uint32_t number, Page& page) {
  page.generation = generation_;
  page.version = ++versions_;
  if (number >= diskPages_ && (sizeFresh_ || number >= pagesOnDisk())) {
    std::memset(page.data.get(), 0, kPageSize);  // a page this writer made room for
    return;
  }
  const uint32_t first = number - number % kReadRun;
  const uint32_t run = std::min(kReadRun, diskPages_ - first);
  if (!runBuffer_) runBuffer_.reset(new char[size_t{kReadRun} * kPageSize]);
  char* bytes = runBuffer_.get();
  const size_t want = size_t{run} * kPageSize;
  size_t n = 0;
  try {
    n = file_.readAt(uint64_t{first} * kPageSize, bytes, want);
  } catch (const core::Error&) {
    page.generation = 0;
    systemError("No se pudo leer el índice", path());
  }
  std::memset(bytes + n, 0, want - n);
  for (uint32_t i = 0; i < run; ++i) {
    const uint32_t k = first + i;
    const char* src = bytes + size_t{i} * kPageSize;
    if (k == number) {
      std::memcpy(page.data.get(), src, kPageSize);
      continue;
    }
    if (k == 0) continue;
    // The neighbours come along, unless this writer has changed them.
    Page* other = find(k);
    if (!other) {
      if (cachedCount_ >= maxPages_) continue;
      other = &add(k);
      other->use = clock_;
    } else if (other->generation == generation_ || other->touched) {
      continue;
    }
    std::memcpy(other->data.get(), src, kPageSize);
    other->generation = generation_;
    other->version = ++versions_;
  }
}

void PageFile::track(uint32_t number, Page& page) {
  page.touched = true;
  page.version = ++versions_;
  touched_.push_back(number);
  if (rewritingAll_ || number >= diskPages_) {
    page.clean.reset();
    return;
  }
  if (!page.clean) page.clean = std::make_unique<char[]>(kPageSize);
  std::memcpy(page.clean.get(), page.data.get(), kPageSize);
}

void PageFile::evict() {
  // Changed pages go to the file first (a writer holds the lock); then the least recently used
  // eighth of the cache goes, never a page a tree operation may still hold.
  if (writerLocked_ && !readOnly_ && !touched_.empty()) writeBack();
  std::vector<std::pair<uint64_t, uint32_t>> byUse;
  byUse.reserve(cachedCount_);
  for (uint32_t n = 0; n < slots_.size(); ++n) {
    const Page* p = slots_[n].get();
    if (p && p->use + kRecentUses < clock_ && !p->touched) byUse.emplace_back(p->use, n);
  }
  const size_t want = std::min(byUse.size(), std::max<size_t>(1, cachedCount_ / 8));
  if (want == 0) return;
  std::nth_element(byUse.begin(), byUse.begin() + static_cast<ptrdiff_t>(want - 1), byUse.end());
  for (size_t i = 0; i < want; ++i) {
    if (byUse[i].second == lastNumber_) lastNumber_ = UINT32_MAX;
    slots_[byUse[i].second].reset();
    --cachedCount_;
  }
}

void PageFile::growTo(uint32_t pages) {
  if (pages <= knownPages()) return;
  if (readOnly_) throw Inconsistent{};
  grownPages_ = pages;
}

void PageFile::shrinkTo(uint32_t pages) {
  if (readOnly_ || !writerLocked_ || pages == 0 || pagesOnDisk() <= pages) return;
  // Pages past the end leave the cache, and this writer's list, so that nothing writes them again.
  for (uint32_t n = pages; n < slots_.size(); ++n) {
    if (!slots_[n]) continue;
    slots_[n].reset();
    --cachedCount_;
  }
  touched_.erase(std::remove_if(touched_.begin(), touched_.end(), [&](uint32_t n) { return n >= pages; }),
                 touched_.end());
  if (lastNumber_ >= pages) lastNumber_ = UINT32_MAX;
  try {
    file_.truncate(uint64_t{pages} * kPageSize);
  } catch (const core::Error&) {
    systemError("No se pudo escribir el índice", path());
  }
  diskPages_ = pages;
  grownPages_ = std::min(grownPages_, pages);
}

void PageFile::writePages(uint32_t first, uint32_t count, const char* bytes) {
  NORAVIK_CHECK(!readOnly_ && writerLocked_, "index pages are written only under the writer lock");
  if (first != 0) pagesUnsynced_ = true;
  try {
    file_.writeAt(uint64_t{first} * kPageSize, bytes, size_t{count} * kPageSize);
  } catch (const core::Error&) {
    systemError("No se pudo escribir el índice", path());
  }
  diskPages_ = std::max(diskPages_, first + count);
}

void PageFile::writeHeader() {
  if (readOnly_ || !writerLocked_) return;
  header();
  writePages(0, 1, head_.data.get());
  if (!head_.clean) head_.clean = std::make_unique<char[]>(kPageSize);
  std::memcpy(head_.clean.get(), head_.data.get(), kPageSize);
  markedOnDisk_ = (sequenceOf(head_.data.get()) & 1) != 0;
}

void PageFile::publish() {
  try {
    file_.publish();
  } catch (const core::Error&) {
    systemError("No se pudo escribir el índice", path());
  }
}

void PageFile::writeBack() {
  writeChanged(true);
}

void PageFile::writeChanged(bool keepTracking) {
  if (readOnly_ || !writerLocked_) return;
  std::vector<uint32_t> dirty;
  for (uint32_t n : touched_) {
    const Page* found = find(n);
    if (!found || !found->touched) continue;
    const Page& p = *found;
    if (p.clean && std::memcmp(p.clean.get(), p.data.get(), kPageSize) == 0) continue;
    dirty.push_back(n);
  }
  const bool headDirty =
      headRead_ && (!head_.clean || std::memcmp(head_.clean.get(), head_.data.get(), kPageSize) != 0);
  if (dirty.empty() && !headDirty) return;
  if (!dirty.empty()) markUnsynced();
  if (!dirty.empty() && !markedOnDisk_) {
    // Pages are about to change on disk: the header says so first.
    std::vector<char> marked(head_.data.get(), head_.data.get() + kPageSize);
    format::put<uint64_t>(marked.data(), format::kSequenceAt, sequenceOf(marked.data()) | 1);
    writePages(0, 1, marked.data());
    publish();
    markedOnDisk_ = true;
  }
  // A page reaches the file only after a header that says pages are changing and may not be on disk
  // yet, and while this process holds the byte that tells a live writer's pages from a power cut's.
  NORAVIK_CHECK(dirty.empty() || (holdingUnsynced_ && markedOnDisk_ &&
                                  format::get<uint32_t>(head_.data.get(), format::kUnsyncedAt) != 0),
                "index pages are written only after the header that marks them unsynced");
  std::sort(dirty.begin(), dirty.end());
  dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
  std::vector<char> run;
  for (size_t i = 0; i < dirty.size();) {
    size_t j = i + 1;
    while (j < dirty.size() && dirty[j] == dirty[j - 1] + 1 && j - i < kWriteRun) ++j;
    if (j - i == 1) {
      writePages(dirty[i], 1, find(dirty[i])->data.get());
    } else {
      run.resize((j - i) * kPageSize);
      for (size_t k = i; k < j; ++k)
        std::memcpy(run.data() + (k - i) * kPageSize, find(dirty[k])->data.get(), kPageSize);
      writePages(dirty[i], static_cast<uint32_t>(j - i), run.data());
    }
    i = j;
  }
  writeHeader();
  if (!keepTracking) return;  // the lock goes back next: nothing is compared any more
  // What is on disk now is what later changes compare with. Pages not used lately leave the
  // writer's list (a long rebuild keeps no copies of what it wrote long ago).
  std::vector<uint32_t> still;
  for (uint32_t n : touched_) {
    Page* found = find(n);
    if (!found || !found->touched) continue;
    Page& p = *found;
    if (p.use + kRecentUses < clock_) {
      p.touched = false;
      if (n == lastNumber_) lastNumber_ = UINT32_MAX;
      continue;
    }
    if (!p.clean) p.clean = std::make_unique<char[]>(kPageSize);
    std::memcpy(p.clean.get(), p.data.get(), kPageSize);
    still.push_back(n);
  }
  touched_.swap(still);
}

void PageFile::endWrites() {
  for (uint32_t n : touched_) {
    if (Page* p = find(n)) p->touched = false;
  }
  touched_.clear();
  rewritingAll_ = false;
  grownPages_ = 0;
  lastNumber_ = UINT32_MAX;
}

void PageFile::sync() {
  try {
    file_.sync();
    pagesUnsynced_ = false;
  } catch (const core::Error&) {
    systemError("No se pudo guardar en disco el índice", path());
  }
}

void PageFile::refresh() {
  lastNumber_ = UINT32_MAX;
  sizeFresh_ = false;
  if (headRead_) {
    // The sequence as the file has it now (the lock made any cache of the system's current).
    uint64_t onDisk = 0;
    if (const char* m = file_.mappedRange(format::kSequenceAt, sizeof onDisk))
      std::memcpy(&onDisk, m, sizeof onDisk);
    else if (file_.readAt(format::kSequenceAt, &onDisk, sizeof onDisk) != sizeof onDisk)
      onDisk = 0;
    if (onDisk == sequenceOf(head_.data.get())) {
      headChecked_ = true;
      return;
    }
  }
  ++generation_;
  readHeader();
  pagesOnDisk();
}

bool PageFile::tryLock(bool exclusive) {
  try {
    return file_.tryLock(kLockByte, 1, exclusive);
  } catch (const core::Error&) {
    systemError("No se pudo bloquear el índice", path());
  }
}

void PageFile::unlock() {
  sizeFresh_ = false;
  try {
    file_.unlock(kLockByte, 1);
  } catch (const core::Error&) {
    // The lock goes with the descriptor at the latest.
  }
}

template <typename Try>
bool PageFile::waitLock(std::chrono::milliseconds limit, bool exclusive, Try&& attempt) {
  if (attempt()) return true;
  // Queued with the lock's other waiters, served in turn; once granted, taken as usual (the lock is
  // this file's already).
  dbf::WaitPolicy policy;
  policy.timeout = limit;
  dbf::WaitResult r;
  try {
    r = file_.lockWaiting(kLockByte, 1, exclusive, policy);
  } catch (const core::Error&) {
    systemError("No se pudo bloquear el índice", path());
  }
  if (r != dbf::WaitResult::Acquired) return false;
  if (attempt()) return true;
  unlock();
  return false;
}

bool PageFile::tryLockWriter() {
  if (writerLocked_) return true;
  if (!tryLock(!readOnly_)) return false;
  writerLocked_ = true;
  try {
    refresh();
  } catch (...) {
    unlock();
    writerLocked_ = false;
    throw;
  }
  if (!readOnly_) {
    if (!head_.clean) head_.clean = std::make_unique<char[]>(kPageSize);
    std::memcpy(head_.clean.get(), head_.data.get(), kPageSize);
    markedOnDisk_ = (sequenceOf(head_.data.get()) & 1) != 0;
  }
  return true;
}

bool PageFile::lockWriter(std::chrono::milliseconds limit) {
  return waitLock(limit, !readOnly_, [&] { return tryLockWriter(); });
}

void PageFile::unlockWriter() {
  if (!writerLocked_) return;
  try {
    writeChanged(false);
  } catch (...) {
    // Whatever reached the file is marked as being changed: the next process to look rebuilds it.
    // This process reads it again.
    ++generation_;
    headRead_ = false;
    headChecked_ = false;
  }
  endWrites();
  unlock();
  writerLocked_ = false;
}

bool PageFile::lockReader(std::chrono::milliseconds limit) {
  if (writerLocked_ || readerLocked_) return true;
  if (!waitLock(limit, false, [&] { return tryLock(false); })) return false;
  readerLocked_ = true;
  try {
    refresh();
  } catch (...) {
    unlockReader();
    throw;
  }
  return true;
}

void PageFile::unlockReader() {
  if (!readerLocked_) return;
  unlock();
  readerLocked_ = false;
}

}  // namespace noravik::index
