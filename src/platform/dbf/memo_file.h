#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/dbf/file_io.h"
#include "platform/dbf/journal.h"
#include "platform/dbf/structure.h"

namespace noravik::dbf {

// Where the engine's warnings go: damage it works around instead of refusing (a memo block that two
// records point to). Standard error until a sink is set; an empty sink restores that.
void setWarningSink(std::function<void(const std::string&)> sink);
void warn(const std::string& text);

// The record and field (its position in the table) a memo belongs to.
struct MemoOwner {
  uint32_t recno = 0;
  uint16_t field = 0;
};

// An FPT memo file: a 512-byte header (next free block, big-endian; block size at byte 6) followed
// by blocks; each memo starts at a block with an 8-byte header (type and length, big-endian) and
// takes as many whole blocks as it needs. Memo contents are raw bytes (Windows-1252 text).
//
// What this engine adds stays where other xBase engines do not look:
// - after each memo's text, 8 bytes naming its owner (record, field and a check), so that blocks
//   are only ever freed by the record that owns them and a block two records point to is seen
//   (and marked as shared when a whole record image copies the pointer);
// - in the unused header bytes (8-495, only while they are zero or ours), the runs of freed blocks
//   with a copy of the next-free pointer and a checksum. A list that does not check out (another
//   engine wrote the file, damage) is ignored and rewritten empty; freed blocks are then lost only
//   until the next pack;
// - in the header's last 16 bytes (496-511), the unsettled record: "NVKP", the first record whose
//   new memo may not be on disk yet (big-endian), a check of both, four zero bytes. Absent: every
//   memo a row points to is on disk.
//
// Outside a transaction, a memo written for a row being appended in shared use goes where the file
// ends and needs no sync of its own: the unsettled record is on disk before the first such row, and
// after a power cut the rows from it on are judged when the table is opened (a row whose memo
// points past the file's end or at zeros lost it: that row and every one after it are dropped, as
// an append the cut took whole). Every other memo change puts its blocks on disk before the row
// that points to them. Table::commit() and the close of a handle that wrote such memos put them on
// disk and move the record past the rows counted then; a record more than kUnsettledSpan rows behind
// is moved up the same way by the next such memo; a transaction commit that finds rows from the
// record on puts the memo file on disk with its own files.
//
// A memo is never rewritten in place: new text goes to free or new blocks, the record is pointed
// there, and the old blocks are freed only once the record is written (or its transaction committed),
// so that a reader sees either the old memo or the new one.
class MemoFile {
 public:
  static constexpr uint32_t kHeaderSize = 512;
  static constexpr uint32_t kDefaultBlockSize = 64;
  // Block numbers are 32-bit in the table's memo fields and in the header's next-free pointer.
  static constexpr uint64_t kBlockLimit = 0xFFFFFFFFull;
  // What one read takes from a memo's first block on: a memo that fits (with its 8-byte header and
  // owner mark) needs no other read.
  static constexpr size_t kReadAhead = 512;

  MemoFile() = default;
  // Makes `file`, new and empty (see RawFile::createBeside), a memo file.
  static MemoFile create(RawFile file, uint32_t blockSize = kDefaultBlockSize);
  // Opens an existing memo file; `writable` selects read-write access; `buffered` lets appended
  // blocks and the header wait in memory until flush() (for exclusive use only).
  static MemoFile open(const std::filesystem::path& path, bool writable, bool buffered);

  bool isOpen() const { return file_.isOpen(); }
  uint32_t blockSize() const { return blockSize_; }
  const std::filesystem::path& path() const { return file_.path(); }
  RawFile& file() { return file_; }

  // The memo stored at `block`; empty for block 0. Throws DbfError when the block lies outside the
  // file or its length runs past the end. With `owner`, a memo that names another record as its
  // owner is reported (warn) as shared and is never freed by this handle.
  std::string read(uint32_t block, const MemoOwner* owner = nullptr) const;

  // Stores `bytes` as the memo of `owner` that replaces the one at `oldBlock` (0 for none) and
  // returns its block (0 for an empty memo). The text goes to free or new blocks; the old memo is
  // kept for deferred freeing (deferFree). Throws DbfError when the file would grow past the format's
  // block limit, with nothing written.
  // `newRow`: the record is being appended in shared use outside a transaction (see above).
  uint32_t write(uint32_t oldBlock, std::string_view bytes, MemoOwner owner, bool newRow = false);

  // Notes the memo at `block` for freeing once the record no longer points to it. Only a memo that
  // names `owner` as its owner is freed; one owned by another record is reported as shared; a memo
  // this engine did not write (no owner mark) or a damaged one is left alone.
  void deferFree(uint32_t block, MemoOwner owner);
  // A record image written whole (a copied row) may point at other records' memos: each memo field
  // that differs from `before` (null for a new record) and names another owner is marked as the
  // memo of several records, reported, and never freed.
  void claimRecord(const std::vector<Field>& fields, uint32_t recno, const char* image, const char* before);
  // The record change (the memos written and replaced since the last of these calls) was written:
  // the memos it replaced are freed (in a transaction, once it commits; see releaseDeferred).
  void changeWritten();
  // The record change was dropped: the memos it replaced stay in use, and the blocks written for it
  // (which no written record points to) are freed.
  void changeDropped();
  // The transaction committed: what its record changes freed becomes free for reuse. In shared use
  // freed blocks are listed in the header with this handle's next allocation, or by sync() or
  // close() when the allocation lock is free then; freeing never waits and never fails a write (runs
  // that cannot be listed are lost until the next pack).
  void releaseDeferred();

  // Writes buffered blocks and the header.
  void flush();
  // Outside a transaction: flush(), and the blocks written since the last call reach the disk, so
  // that a row written next never points at a memo a power cut could take away.
  void makeDurable();
  // Outside a transaction, blocks a written record freed are reused only once that record is on
  // disk: before it takes such blocks, an allocation calls `rowsDurable` (which syncs the table);
  // rowsSynced() says the table was synced otherwise.
  void setRowsDurable(std::function<void()> rowsDurable) { rowsDurable_ = std::move(rowsDurable); }
  void rowsSynced();
  bool awaitsRows() const { return !awaiting_.empty(); }
  // New rows' memos this handle wrote without a sync: settle() puts everything written to the file
  // on disk, then the rows (`rowsDurable`), and moves the unsettled record past the rows counted
  // then (`countNow`, read under the allocation lock).
  bool unsettledWrites() const { return settleOnClose_; }
  void settle(const std::function<uint32_t()>& countNow, const std::function<void()>& rowsDurable);
  // Rows up to `judged` were judged whole after their writer went away (a station killed while it
  // appended): once this file and then the rows (`rowsDurable`) are on disk, the unsettled record
  // moves past them, so that later openings do not judge them again. Nothing while a live writer has
  // rows unsettled. Taken after the table's append lock, as holdAllocation.
  void settleJudged(uint32_t judged, const std::function<void()>& rowsDurable);
  // The first record judged after a power cut (0: none), read afresh.
  uint32_t unsettledFrom() const;
  // Another handle, here or on another station, is alive with new rows' memos it has not settled
  // yet: the rows from unsettledFrom() on are its, not a power cut's.
  bool unsettledHasWriter() const;
  static uint32_t unsettledFromFile(const std::filesystem::path& path);
  // The block past the memo at `block` when it is whole in the file; nullopt when it points past the
  // end of the file or at zeros (a memo a power cut took).
  std::optional<uint64_t> endIfWhole(uint32_t block) const;
  // Moves the free pointer up to `endBlock` when it lies below (a row kept after a power cut points
  // at blocks whose header update the cut took).
  void claimUpTo(uint64_t endBlock);
  void sync();
  // See RawFile::setDurable.
  void setDurable(bool on) { file_.setDurable(on); }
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

  // The runs of free blocks (first block, block count) as the header holds them now.
  std::vector<std::pair<uint32_t, uint32_t>> freeRuns() const;

  // Holds the allocation lock (after the table's append lock, never before) while a caller judges
  // what the rows point at: nobody allocates meanwhile, and a network client looks at the file again.
  void holdAllocation() { lockAllocation(); }
  void releaseAllocation() { unlockAllocation(); }

 private:
  friend class MemoCompaction;
  struct Run {
    uint32_t start;
    uint32_t blocks;
  };
  struct HeaderState {
    uint64_t nextFree = 0;
    std::vector<Run> runs;
    uint32_t unsettled = 0;  // the unsettled record, 0 for none
    bool ownsArea = true;    // header bytes 8-511 are zero or hold our list
  };

  uint32_t firstBlock() const;
  HeaderState readHeader() const;
  void writeHeader(const HeaderState& state);
  uint32_t allocate(std::string& content, size_t markAt, const MemoOwner& owner, bool newRow);
  // allocate()'s parts: blocks taken from the listed free runs (the smallest that fits), the
  // allocation of exclusive use (buffered, outside a transaction), and the header written for a new
  // row's memo that waits for no sync.
  static std::optional<uint32_t> takeFromRuns(HeaderState& state, uint64_t blocks);
  uint32_t allocateBuffered(std::string& content, size_t markAt, const MemoOwner& owner, uint64_t blocks);
  void writeUnsettledHeader(HeaderState& state, uint32_t recno);
  void requireRoom(uint64_t start, uint64_t blocks) const;
  std::optional<uint64_t> readMark(uint32_t block, char* mark) const;
  void reportShared(uint32_t block, uint32_t owner, uint32_t other) const;
  std::string ownedMemo(std::string text, uint32_t len, uint32_t block, const MemoOwner* owner) const;
  void lockAllocation();
  void unlockAllocation();
  bool within(uint64_t at, uint64_t len, uint64_t fileSize) const;
  void readRange(uint64_t at, char* out, size_t len) const;
  // The file's bytes [offset, offset + len) through its mapping, or null (see RawFile::mappedRange).
  const char* mapped(uint64_t offset, size_t len) const;
  void writeRange(uint64_t at, const char* data, size_t len);
  bool addFree(HeaderState& state, const Run& run) const;
  void releaseAwaiting();
  bool mergeReleasable(HeaderState& state);
  void publishReleased();
  void holdUnsettled();
  void releaseUnsettled();

  RawFile file_;
  uint32_t blockSize_ = kDefaultBlockSize;
  char sizeBytes_[4] = {0, 0, 0, 0};  // header bytes 4-7 as found (block size), written back as they are
  bool writable_ = false;
  bool buffered_ = false;
  HeaderState cached_;          // the header in buffered (exclusive) use
  bool headerDirty_ = false;    // cached_ differs from the file
  uint64_t pendingOffset_ = 0;  // where the buffered blocks go
  std::string pending_;
  std::vector<Run> changeFreed_;      // replaced by the record change under way
  std::vector<Run> changeAllocated_;  // written for the record change under way
  std::vector<Run> deferred_;         // freed once the transaction commits
  std::vector<Run> awaiting_;         // freed once the record that freed them is on disk
  std::function<void()> rowsDurable_;
  bool unsynced_ = false;        // blocks written outside a transaction since the last makeDurable()
  bool settleOnClose_ = false;   // new rows' memos written without a sync since the last settle()
  std::vector<Run> releasable_;  // freed, waiting for the allocation lock
  mutable std::unordered_set<uint32_t> shared_;  // blocks found shared by two records
  WriteJournal* journal_ = nullptr;
  bool allocationLocked_ = false;
  WaitPolicy wait_;
};

// Packing a table: the memos of the records it keeps are copied into a fresh memo file written beside
// the old one, and the records are pointed at the copies; finish() puts the new file in the old one's
// place. Records that shared a block get a copy each; a memo that cannot be read is reported and
// left empty.
class MemoCompaction {
 public:
  MemoCompaction(MemoFile& memo, const std::vector<Field>& fields);
  ~MemoCompaction();
  MemoCompaction(const MemoCompaction&) = delete;
  MemoCompaction& operator=(const MemoCompaction&) = delete;

  // Copies the memos of a kept record (its whole image) and rewrites its memo fields; `recno` is its
  // number in the packed table.
  void copyRecord(char* image, uint32_t recno);
  // Puts the new file whole on disk (before anything is renamed).
  void seal();
  const std::filesystem::path& temporaryPath() const { return temp_; }
  // Renames the sealed file over the old one, syncs the folder and reopens `memo` on it.
  void finish();

 private:
  MemoFile& memo_;
  std::vector<std::pair<uint16_t, const Field*>> memoFields_;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  MemoFile out_;
  bool sealed_ = false;
  bool finished_ = false;
};

}  // namespace noravik::dbf
