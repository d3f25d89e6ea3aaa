#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace noravik::index {

// Where the sorted runs of one build go: a temporary file of the user's, made on first use in the
// private temporary folder without a name (or, where the system cannot, under a name nobody can
// foresee that is removed at once), so nothing of it is left behind, even by a process that dies.
// Several sorters write to it at once, each run in a span of its own.
class RunFile {
 public:
  // `what` names the index in messages.
  explicit RunFile(std::string what) : what_(std::move(what)) {}
  ~RunFile();
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;

  // Takes the next `bytes` of the file for one run and answers where they start.
  uint64_t reserve(uint64_t bytes);
  void write(uint64_t at, const char* bytes, size_t n);
  void read(uint64_t at, char* out, size_t n) const;

 private:
  int descriptor();

  std::string what_;
  std::filesystem::path folder_;  // set before the descriptor
  std::mutex opening_;
  std::atomic<int> fd_{-1};
  std::atomic<uint64_t> end_{0};
};

// The entries of one tag put in order with a bounded buffer: entries gather in it, and each time it is
// full they are sorted and written to the run file as one sorted run; at the end the runs are merged.
// Entries that all fit in the buffer are sorted there and never written. Entries are fixed-size byte
// strings compared as bytes, all different (they end in the record number).
class EntrySorter {
 public:
  // Memory: `maxEntries` entries and their sort items (entryLength + 24 bytes each), at most
  // `expected` of them, and a write buffer while a run is written.
  EntrySorter(int entryLength, size_t maxEntries, size_t expected, RunFile& runs);

  // Room for the next entry.
  char* next() {
    if (count_ == capacity_) spill();
    return entries_.get() + count_++ * len_;
  }
  // No more entries: sorts what is held (writing it out as the last run when runs were written).
  void finish();
  // Hands every entry to `out` in order (after finish()); the memory for reading back the runs is at
  // most about `readMemory` bytes.
  void drain(const std::function<void(const char*)>& out, size_t readMemory);
  // Sorted runs written to the run file so far.
  size_t runs() const { return runs_.size(); }

 private:
  struct Item {
    uint64_t high;  // the first 16 bytes as two numbers decide almost every comparison
    uint64_t low;
    uint32_t index;
  };
  struct Run {
    uint64_t at;
    uint64_t count;
  };
  void sortHeld();
  void spill();
  void merge(const std::function<void(const char*)>& out, size_t readMemory);

  size_t len_;
  size_t capacity_;
  size_t count_ = 0;
  std::unique_ptr<char[]> entries_;
  std::vector<Item> items_;
  RunFile& file_;
  std::vector<Run> runs_;
  bool finished_ = false;
};

}  // namespace noravik::index
