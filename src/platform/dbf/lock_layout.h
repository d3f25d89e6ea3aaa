#pragma once

#include <cstdint>

namespace noravik::dbf::locks {

// Where the engine's byte-range locks lie in a table file. The offsets are far above any table's data
// so that they never collide with a real length; the bytes are never written, only locked.
inline constexpr uint64_t kBase = uint64_t{1} << 40;
// Shared opening holds a read lock here, exclusive opening a write lock: each excludes the other.
inline constexpr uint64_t kUse = kBase;
// The append/header lock: taken to add a record or rewrite the record count.
inline constexpr uint64_t kHeader = kBase + 1;
// Taken to allocate blocks in the memo file.
inline constexpr uint64_t kMemo = kBase + 2;
// Held by a process while it commits a transaction that writes the table (from its journal until
// the journal is gone): a commit mark in the header with this lock free means a commit died.
inline constexpr uint64_t kCommit = kBase + 3;
// Never locked, only unlocked: network clients send the writes they hold back to the server when a
// lock of the file is released, so releasing this byte makes what was written visible to others.
inline constexpr uint64_t kPublish = kBase + 4;
// Held shared in a memo file by every handle whose new rows' memos wait for a sync (see
// MemoFile::unsettledFrom), from before the file's header names those rows until they are settled: an
// opening that finds it held leaves the rows to their live writers instead of judging them as a power
// cut's. Never taken exclusively, only asked about.
inline constexpr uint64_t kUnsettled = kBase + 5;
// Record n is locked at kRecords + n.
inline constexpr uint64_t kRecords = kBase + 16;
inline constexpr uint64_t kRecordSpan = uint64_t{1} << 32;

// The file lock: the append lock and every record byte, so that a locked table also takes no new
// records from others.
inline constexpr uint64_t kFileStart = kHeader;
inline constexpr uint64_t kFileEnd = kRecords + kRecordSpan;

// Held shared by a handle for as long as it waits for a record of the table while it holds other
// records there or the append lock. A file lock that waits with records taken gives them back when it
// finds this held, since the waiter may be waiting for one of them. Never taken exclusively, and
// outside the file lock's range, which does not wait for it.
inline constexpr uint64_t kRecordWanted = kFileEnd;

inline uint64_t recordByte(uint32_t recno) {
  return kRecords + recno;
}

// The guard of the file's byte n is kGuard + n: a writer of bytes that others read without a lock
// holds their guard exclusively while it writes them, such a reader holds it shared while it reads,
// so that nobody ever sees half of a write. Above any lock of the table and any file's length.
inline constexpr uint64_t kGuard = uint64_t{1} << 48;

// Byte 14 of a table's header (dBase's "transaction in progress" flag) is set while a commit writes
// the table, so that the next process to lock anything there puts a dead commit's journal back first.
inline constexpr uint64_t kCommitMarkOffset = 14;

}  // namespace noravik::dbf::locks
