#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/dbf/file_io.h"
#include "platform/dbf/journal.h"

namespace noravik::dbf {

// An FPT memo file: a 512-byte header (next free block, big-endian; block size at byte 6) followed
// by blocks; each memo starts at a block with an 8-byte header (type and length, big-endian) and
// takes as many whole blocks as it needs. Memo contents are raw bytes (Windows-1252 text).
class MemoFile {
 public:
  static constexpr uint32_t kHeaderSize = 512;
  static constexpr uint32_t kDefaultBlockSize = 64;

  MemoFile() = default;
  // Creates a new, empty memo file (replacing any file of that name).
  static MemoFile create(const std::filesystem::path& path, uint32_t blockSize = kDefaultBlockSize);
  // Opens an existing memo file; `writable` selects read-write access; `buffered` lets appended
  // blocks wait in memory until flush() (for exclusive use only).
  static MemoFile open(const std::filesystem::path& path, bool writable, bool buffered);

  bool isOpen() const { return file_.isOpen(); }
  uint32_t blockSize() const { return blockSize_; }
  const std::filesystem::path& path() const { return file_.path(); }
  RawFile& file() { return file_; }

  // The memo stored at `block`; empty for block 0. Throws DbfError when the block lies outside the
  // file or its length runs past the end.
  std::string read(uint32_t block) const;

  // Stores `bytes` as the memo that replaces the one at `oldBlock` (0 for none) and returns its
  // block (0 for an empty memo). A memo that still fits the old memo's blocks is rewritten in place;
  // a longer one gets new blocks at the end of the file, and the old ones are left alone.
  uint32_t write(uint32_t oldBlock, std::string_view bytes);

  // Writes buffered blocks and the header.
  void flush();
  void sync();
  void close();

  // Start/stop routing writes through a transaction's journal; while a journal is set the allocation
  // lock, once taken, is kept until endTransaction().
  void setJournal(WriteJournal* journal);
  void endTransaction();
  // Re-reads what may have changed under this object (after a rollback).
  void refresh();
  // Empties the file down to its header (exclusive use).
  void reset();
  void setWaitPolicy(const WaitPolicy& policy) { wait_ = policy; }

 private:
  uint32_t allocate(std::string_view block);
  void lockAllocation();
  void unlockAllocation();
  uint32_t readNextFree() const;
  uint64_t fileEnd() const;

  RawFile file_;
  uint32_t blockSize_ = kDefaultBlockSize;
  bool writable_ = false;
  bool buffered_ = false;
  uint32_t nextFree_ = 0;       // cached in buffered (exclusive) use
  uint64_t pendingOffset_ = 0;  // where the buffered blocks go
  std::string pending_;
  WriteJournal* journal_ = nullptr;
  bool allocationLocked_ = false;
  WaitPolicy wait_;
};

}  // namespace noravik::dbf
