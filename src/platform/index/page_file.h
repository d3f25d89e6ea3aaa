#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <unordered_map>

namespace noravik::index {

inline constexpr uint32_t kPageSize = 4096;

// Thrown inside the index when a page is not what it should be: the file is damaged, or another
// process changed it under a reader (the reader then tries again).
struct Inconsistent {};

// The pages of an index file, shared with every other process that has the file open: pages are read
// and written through memory mappings of the file, in chunks, and at most a set number of chunks is
// mapped at a time, so memory stays bounded whatever the file's size. Page 0 (the header) stays mapped.
// The file only grows while open: other processes may have any part of it mapped.
class PageFile {
 public:
  static constexpr uint32_t kChunkPages = 64;

  // A read-only page file maps its pages only to read, and its writers' lock is a shared one that
  // waits for writers.
  PageFile(const std::filesystem::path& path, size_t maxMappedPages, bool readOnly = false);
  ~PageFile();
  PageFile(const PageFile&) = delete;
  PageFile& operator=(const PageFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool readOnly() const { return readOnly_; }
  // The file's length in pages (0 for a new, empty file).
  uint32_t pagesOnDisk();
  // Page 0; maps it (growing an empty file to one chunk) on first use.
  char* header();
  // A page inside the file; throws Inconsistent beyond its end. Pointers stay valid while fewer than
  // the mapping limit of other chunks are touched (a tree operation touches a handful).
  char* page(uint32_t number);
  // Makes the file at least `pages` long (whole chunks). Writers only.
  void growTo(uint32_t pages);
  // Writes mapped changes to disk.
  void sync();

  // The writers' lock (an open-file-description lock: each handle owns it, a dead process loses it).
  bool tryLockWriter();
  // Waits at most `limit`; false when the lock did not come.
  bool lockWriter(std::chrono::milliseconds limit);
  void unlockWriter();
  bool writerLocked() const { return writerLocked_; }

  size_t mappedChunks() const { return chunks_.size(); }

 private:
  struct Chunk {
    char* base = nullptr;
    std::list<uint32_t>::iterator lru;
  };
  char* mapChunk(uint32_t chunk);
  int protection() const;
  void unmapOldest();

  std::filesystem::path path_;
  int fd_ = -1;
  size_t maxChunks_;
  uint64_t knownSize_ = 0;
  char* header_ = nullptr;
  std::unordered_map<uint32_t, Chunk> chunks_;
  std::list<uint32_t> lru_;  // most recent first
  uint32_t lastChunk_ = UINT32_MAX;
  char* lastBase_ = nullptr;
  bool writerLocked_ = false;
  bool readOnly_ = false;
};

}  // namespace noravik::index
