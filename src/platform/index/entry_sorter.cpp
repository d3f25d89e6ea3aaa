/*
 * Sorts fixed-length index entries, in memory when they fit and otherwise as sorted runs in a
 * temporary file that are merged at the end. RunFile is opened on its first write, once even when
 * several threads race for it. Its reserve hands each caller its own byte range, so sorters
 * sharing one RunFile write without overlapping. EntrySorter compares entries as unsigned bytes,
 * using their first 16 bytes as two numbers and memcmp for the rest. spill writes the held entries
 * as one sorted run, finish closes the input, and drain passes every entry in order to a callback
 * and then frees the sorter's memory.
 */
#include "platform/index/entry_sorter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/core/temporary_file.h"

namespace noravik::index {

namespace {

// Bytes handed to the system per write or read of the run file.
constexpr size_t kTransfer = size_t{1} << 16;

// Reads 8 bytes starting at `from` as a big-endian number, padding with zeros past `len`. For
// example, with len 10 and from 8, bytes 8 and 9 are followed by six zero bytes. All entries share
// one length, so the padding never changes their order.
uint64_t bigEndian(const unsigned char* e, size_t from, size_t len) {
  uint64_t v = 0;
  for (size_t k = from; k < from + 8; ++k) v = (v << 8) | (k < len ? e[k] : 0);
  return v;
}

}  // namespace

RunFile::~RunFile() {
  if (const int fd = fd_.load(); fd >= 0) ::close(fd);
}

int RunFile::descriptor() {
  // Fast path without the lock; the second check under the lock makes sure only one thread opens
  // the file.
  if (const int fd = fd_.load(std::memory_order_acquire); fd >= 0) return fd;
  std::lock_guard<std::mutex> lock(opening_);
  if (const int fd = fd_.load(std::memory_order_acquire); fd >= 0) return fd;
  folder_ = core::privateTemporaryFolder();
  const std::filesystem::path& folder = folder_;
  // O_TMPFILE creates a file with no name in the folder, so it is gone once the descriptor closes.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A file system without unnamed files: a fresh name nobody can foresee, gone as soon as it is open.
    std::filesystem::path created;
    try {
      fd = core::createExclusiveFile(folder, "noravik-sort-", ".tmp", 0600, created);
    } catch (const core::Error& e) {
      throw core::Error(
          "No se pudo crear el archivo temporal para ordenar el índice " + what_ + ": " + e.description(),
          "Índice", {what_});
    }
    ::unlink(created.c_str());
  }
  fd_.store(fd, std::memory_order_release);
  return fd;
}

uint64_t RunFile::reserve(uint64_t bytes) {
  // fetch_add returns the previous end, so each caller gets a disjoint range that starts there.
  return end_.fetch_add(bytes);
}

void RunFile::write(uint64_t at, const char* bytes, size_t n) {
  const int fd = descriptor();
  // pwrite may write only part of the bytes, so it loops; EINTR retries, and a write of zero bytes
  // is reported as ENOSPC.
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, bytes, n, static_cast<off_t>(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      const int err = w < 0 ? errno : ENOSPC;
      throw core::Error("No hay lugar para ordenar las claves del índice " + what_ +
                            " en la carpeta temporal " + folder_.string() + ": " +
                            core::systemErrorText(err) + ". Libere espacio en disco y vuelva a intentarlo.",
                        "Índice", {what_});
    }
    bytes += w;
    at += static_cast<uint64_t>(w);
    n -= static_cast<size_t>(w);
  }
}

void RunFile::read(uint64_t at, char* out, size_t n) const {
  const int fd = fd_.load(std::memory_order_acquire);
  while (n > 0) {
    const ssize_t r = ::pread(fd, out, n, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    // A read of zero bytes (end of file) is reported as EIO.
    if (r <= 0)
      throw core::Error("No se pudo leer el archivo temporal con las claves del índice " + what_ + ": " +
                            core::systemErrorText(r < 0 ? errno : EIO),
                        "Índice", {what_});
    out += r;
    at += static_cast<uint64_t>(r);
    n -= static_cast<size_t>(r);
  }
}

EntrySorter::EntrySorter(int entryLength, size_t maxEntries, size_t expected, RunFile& runs)
    : len_(static_cast<size_t>(entryLength)),
      capacity_(std::max<size_t>(1, std::min(maxEntries, expected))),
      entries_(new char[capacity_ * len_]),
      file_(runs) {}

void EntrySorter::sortHeld() {
  items_.resize(count_);
  const char* base = entries_.get();
  for (size_t i = 0; i < count_; ++i) {
    const auto* e = reinterpret_cast<const unsigned char*>(base + i * len_);
    // Sorting small items carrying the first 16 bytes and a slot number moves no entry bytes, and
    // most comparisons never touch entry memory.
    items_[i] = {bigEndian(e, 0, len_), bigEndian(e, 8, len_), static_cast<uint32_t>(i)};
  }
  const size_t len = len_;
  const bool whole = len <= 16;
  std::sort(items_.begin(), items_.end(), [base, len, whole](const Item& a, const Item& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    // Entries of 16 bytes or less are equal when both numbers match.
    if (whole) return false;
    return std::memcmp(base + size_t(a.index) * len + 16, base + size_t(b.index) * len + 16, len - 16) < 0;
  });
}

void EntrySorter::spill() {
  sortHeld();
  // The whole run is reserved at once so it is contiguous in the file.
  const uint64_t at = file_.reserve(uint64_t{count_} * len_);
  // Entries per write batch: with len 40 that is 65536/40 = 1638 entries (65520 bytes). An entry
  // longer than 64 KiB still goes one per batch.
  const size_t per = std::max<size_t>(1, kTransfer / len_);
  std::vector<char> out(std::min(per, count_) * len_);
  uint64_t written = 0;
  for (size_t i = 0; i < count_;) {
    const size_t n = std::min(per, count_ - i);
    for (size_t k = 0; k < n; ++k)
      std::memcpy(out.data() + k * len_, entries_.get() + size_t(items_[i + k].index) * len_, len_);
    file_.write(at + written, out.data(), n * len_);
    written += n * len_;
    i += n;
  }
  runs_.push_back({at, count_});
  // The held buffer is reused for the next entries.
  count_ = 0;
}

void EntrySorter::finish() {
  if (finished_) return;
  finished_ = true;
  // With no runs the entries stay in memory, and drain walks them in items_ order.
  if (runs_.empty()) {
    sortHeld();
    return;
  }
  if (count_ > 0) spill();
  // Only the runs are read from here on.
  entries_.reset();
  std::vector<Item>().swap(items_);
}

// finish runs only once, so after a drain a second drain calls `out` for nothing.
void EntrySorter::drain(const std::function<void(const char*)>& out, size_t readMemory) {
  finish();
  if (runs_.empty()) {
    for (const Item& item : items_) out(entries_.get() + size_t(item.index) * len_);
  } else {
    merge(out, readMemory);
  }
  entries_.reset();
  std::vector<Item>().swap(items_);
  runs_.clear();
  count_ = 0;
}

void EntrySorter::merge(const std::function<void(const char*)>& out, size_t readMemory) {
  const size_t k = runs_.size();
  // Each run's read buffer gets an equal share of readMemory, kept between 1 entry and 64 KiB
  // worth. For example, 1 MiB over 4 runs with len 32 gives 8192 entries, capped to 2048.
  const size_t per = std::clamp<size_t>(readMemory / k / len_, 1, std::max<size_t>(1, kTransfer / len_));
  std::unique_ptr<char[]> space(new char[k * per * len_]);
  struct Reader {
    uint64_t at;    // in the run file, of the next entries to read
    uint64_t left;  // entries not read yet
    char* buf;
    size_t pos = 0, have = 0;
  };
  std::vector<Reader> readers;
  readers.reserve(k);
  for (size_t i = 0; i < k; ++i)
    readers.push_back({runs_[i].at, runs_[i].count, space.get() + i * per * len_});
  auto fill = [&](Reader& r) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(per, r.left));
    file_.read(r.at, r.buf, n * len_);
    r.at += uint64_t{n} * len_;
    r.left -= n;
    r.have = n;
    r.pos = 0;
  };
  auto current = [&](uint32_t run) { return readers[run].buf + readers[run].pos * len_; };
  // A heap of the runs by their current entry; the entry's first 16 bytes as two numbers decide most
  // comparisons.
  struct Head {
    uint64_t high;
    uint64_t low;
    uint32_t run;
  };
  const size_t len = len_;
  auto headOf = [&](uint32_t run) {
    const auto* e = reinterpret_cast<const unsigned char*>(current(run));
    return Head{bigEndian(e, 0, len), bigEndian(e, 8, len), run};
  };
  auto before = [&](const Head& a, const Head& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return len > 16 && std::memcmp(current(a.run) + 16, current(b.run) + 16, len - 16) < 0;
  };
  std::vector<Head> heap;
  heap.reserve(k);
  for (uint32_t i = 0; i < k; ++i) {
    fill(readers[i]);
    if (readers[i].have) heap.push_back(headOf(i));
  }
  auto siftDown = [&](size_t at) {
    const size_t n = heap.size();
    const Head moving = heap[at];
    for (;;) {
      size_t child = 2 * at + 1;
      if (child >= n) break;
      if (child + 1 < n && before(heap[child + 1], heap[child])) ++child;
      if (!before(heap[child], moving)) break;
      heap[at] = heap[child];
      at = child;
    }
    heap[at] = moving;
  };
  // Builds the heap bottom-up, starting from the last parent.
  for (size_t i = heap.size() / 2; i-- > 0;) siftDown(i);
  while (!heap.empty()) {
    Head& top = heap.front();
    Reader& r = readers[top.run];
    // The pointer handed to `out` is valid only during the call, because the run's buffer may be
    // refilled right after it.
    out(current(top.run));
    if (++r.pos == r.have) {
      // When a run is used up, the last head takes the top slot and sifts down; otherwise the
      // run's buffer is refilled.
      if (r.left == 0) {
        top = heap.back();
        heap.pop_back();
        if (!heap.empty()) siftDown(0);
        continue;
      }
      fill(r);
    }
    top = headOf(top.run);
    siftDown(0);
  }
}

}  // namespace noravik::index
