// What a table mends when it opens after a crash: appended rows whose memos a power cut took, rows
// judged after an appender died, and a torn append that left the count past the rows.
#include <algorithm>
#include <limits>

#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/table.h"
#include "platform/dbf/table_internal.h"

namespace noravik::dbf {

uint32_t Table::firstRowWithLostMemo(uint32_t from, uint32_t count, uint64_t& reach) {
  std::vector<const Field*> memos;
  for (const Field& f : header_.fields)
    if (f.type == FieldType::Memo) memos.push_back(&f);
  // Read a block of rows at a time, each block under its guard.
  const size_t len = header_.recordLength;
  const uint32_t perBlock = static_cast<uint32_t>(std::max<size_t>(1, (size_t{64} << 10) / len));
  std::vector<char> block;
  uint32_t blockFirst = 0, blockRows = 0;
  for (uint32_t r = from; r <= count; ++r) {
    if (r >= blockFirst + blockRows) {
      blockFirst = r;
      blockRows = std::min(perBlock, count - r + 1);
      block.resize(size_t{blockRows} * len);
      // Judged under the append lock when a row is short: no second look of its own here.
      readStable(header_.recordOffset(r), block.data(), block.size(), mode_ != OpenMode::Exclusive, false);
    }
    const char* row = block.data() + size_t{r - blockFirst} * len;
    // A row the cut took while a later one reached the disk reads as zeros.
    if (row[0] != ' ' && row[0] != '*') return r;
    for (const Field* f : memos) {
      uint32_t pointer = 0;
      try {
        pointer = memoPointer(*f, row + f->offset, name());
      } catch (const DbfError&) {
        continue;  // damage, reported when the memo is read
      }
      if (pointer == 0) continue;
      const auto end = memo_.endIfWhole(pointer);
      if (!end) return r;
      reach = std::max(reach, *end);
    }
  }
  return 0;
}

void Table::dropRowsWithLostMemos() {
  if (!memo_.isOpen()) return;
  const uint32_t from = memo_.unsettledFrom();
  // Rows whose writer is alive are not a power cut's: that writer settles them.
  if (from == 0 || from > count_ || memo_.unsettledHasWriter()) return;
  uint64_t reach = 0;
  // A first look without a lock. Rows this station cannot read whole yet (another station's appends
  // that a network client has not seen) are judged under the append lock, which makes its view of
  // the file current, like any row that looks lost.
  uint32_t lost = 0;
  try {
    lost = firstRowWithLostMemo(from, count_, reach);
  } catch (const DbfError&) {
    lost = from;
  }
  if (mode_ == OpenMode::ReadOnly) {
    if (lost && file_.lockWaiting(locks::kHeader, 1, false, wait_) == WaitResult::Acquired) {
      try {
        reach = 0;
        lost = firstRowWithLostMemo(from, readCountFromFile(), reach);
      } catch (...) {
        file_.unlock(locks::kHeader, 1);
        throw;
      }
      file_.unlock(locks::kHeader, 1);
    }
    if (lost) {
      char b[4];
      file_.readFresh(4, b, 4);
      rowsBeforeLostMemo_.emplace(le32(b), lost - 1);
      count_ = lost - 1;
    }
    return;
  }
  if (!lost) {
    // A row kept may point at blocks whose free-pointer update the cut took.
    memo_.claimUpTo(reach);
    settleJudgedRows();
    return;
  }
  // Judged again under the append lock: nobody appends meanwhile.
  const bool shared = mode_ == OpenMode::Shared;
  if (shared && file_.lockWaiting(locks::kHeader, 1, true, wait_) != WaitResult::Acquired) return;
  try {
    const uint32_t count = readCountFromFile();
    reach = 0;
    // And under the memo lock: the memos other stations wrote since this handle opened are seen.
    if (shared) memo_.holdAllocation();
    try {
      lost = firstRowWithLostMemo(from, count, reach);
    } catch (...) {
      if (shared) memo_.releaseAllocation();
      throw;
    }
    if (shared) memo_.releaseAllocation();
    if (lost && !aloneForRepair()) {
      // Others have the table open: one of them may be the appender whose memos this station does
      // not see yet. Nothing is cut; this handle shows the rows before the first doubtful one.
      rowsBeforeLostMemo_.emplace(count, lost - 1);
      count_ = lost - 1;
      lost = 0;
    } else if (lost) {
      cutRowsWithLostMemos(lost, count);
    }
    memo_.claimUpTo(reach);
  } catch (...) {
    if (shared) file_.unlock(locks::kHeader, 1);
    throw;
  }
  if (shared) file_.unlock(locks::kHeader, 1);
}

void Table::settleJudgedRows() {
  // Rows an appender left unsettled when it died were judged whole: settled once, so that every
  // later opening costs what it usually does. Never waited for: while someone appends, the next
  // opening settles them.
  const bool shared = mode_ == OpenMode::Shared;
  if (shared && !file_.tryLock(locks::kHeader, 1, true)) return;
  try {
    memo_.settleJudged(count_, [this] { file_.sync(); });
  } catch (...) {
    if (shared) file_.unlock(locks::kHeader, 1);
    throw;
  }
  if (shared) file_.unlock(locks::kHeader, 1);
}

void Table::cutRowsWithLostMemos(uint32_t lost, uint32_t count) {
  // Called with the table to this handle alone (see aloneForRepair): nobody extends it meanwhile.
  const uint64_t end = header_.recordOffset(lost);
  const char eof = kEofMark;
  file_.writeAt(end, &eof, 1);
  file_.truncate(end + 1);
  char b[4];
  put32(b, lost - 1);
  file_.writeAt(4, b, 4);
  file_.sync();
  count_ = lost - 1;
  notes_.push_back("La tabla " + name() + " tenía " + std::to_string(count - lost + 1) +
                   " registros agregados cuyo memo no llegó al disco antes de un corte de energía: "
                   "se descartaron");
}

std::optional<uint32_t> Table::tornAppendRows() const {
  // A count on disk ahead of the rows is a torn append only when everything else in the header is
  // sound and the file ends inside the last row the count takes in: the append raised the count and
  // the power went before its row was whole. Anything else (a damaged header length, a count several
  // rows past the end) is damage this cannot undo, and nothing is cut for it.
  char fixed[kHeaderFixedSize];
  if (file_.readAt(0, fixed, sizeof fixed) != sizeof fixed) return std::nullopt;
  const uint32_t count = le32(fixed + 4);
  const uint64_t headerLength = static_cast<uint8_t>(fixed[8]) | (static_cast<uint8_t>(fixed[9]) << 8);
  const uint64_t recordLength = static_cast<uint8_t>(fixed[10]) | (static_cast<uint8_t>(fixed[11]) << 8);
  const uint64_t size = file_.size();
  if (count == 0 || recordLength == 0 || headerLength < kHeaderFixedSize || size < headerLength)
    return std::nullopt;
  if (headerLength + uint64_t{count} * recordLength <= size) return std::nullopt;
  // Rows appended since the memo file's unsettled record waited for no sync: a cut may have taken
  // several of them with the count on disk.
  const uint32_t whole = static_cast<uint32_t>((size - headerLength) / recordLength);
  if (whole < count - 1) {
    const auto memoPath = memoPathFor(file_.path());
    if (!memoPath || whole + 1 < MemoFile::unsettledFromFile(*memoPath)) return std::nullopt;
    if (MemoFile::unsettledFromFile(*memoPath) == 0) return std::nullopt;
  }
  std::string bytes(headerLength, '\0');
  if (file_.readAt(0, bytes.data(), bytes.size()) != bytes.size()) return std::nullopt;
  Header h;
  try {
    h = parseHeader(bytes, std::numeric_limits<uint64_t>::max(), name());
  } catch (const DbfError&) {
    return std::nullopt;
  }
  // The header ends right after its descriptors' terminator, after the one padding byte that dBase
  // III writes there, or after the 263-byte back link that Visual FoxPro keeps there.
  const uint64_t terminator = kHeaderFixedSize + h.fields.size() * kFieldDescriptorSize;
  if (terminator >= bytes.size() || bytes[terminator] != 0x0D) return std::nullopt;
  const uint64_t after = headerLength - (terminator + 1);
  if (after != 0 && after != 1 && after != kBackLinkSize) return std::nullopt;
  return std::min(whole, count - 1);
}

bool Table::countPastEnd() const {
  char fixed[kHeaderFixedSize];
  if (file_.readAt(0, fixed, sizeof fixed) != sizeof fixed) return false;
  const uint64_t headerLength = static_cast<uint8_t>(fixed[8]) | (static_cast<uint8_t>(fixed[9]) << 8);
  const uint64_t recordLength = static_cast<uint8_t>(fixed[10]) | (static_cast<uint8_t>(fixed[11]) << 8);
  return headerLength + uint64_t{le32(fixed + 4)} * recordLength > file_.size();
}

bool Table::aloneForRepair() {
  // This handle's shared use becomes exclusive only while no other handle has the table open; it
  // goes back to shared at once (the caller holds the append lock meanwhile).
  if (mode_ != OpenMode::Shared) return true;
  if (!file_.tryLock(locks::kUse, 1, true)) return false;
  file_.tryLock(locks::kUse, 1, false);
  return true;
}

std::optional<uint32_t> Table::repairCount(bool locked) {
  // A torn append would leave a table nobody can open: its row that is not whole is dropped. Damage
  // that is not provably a torn append is left as it is, and the open reports it.
  if (!tornAppendRows()) return std::nullopt;
  const bool shared = mode_ == OpenMode::Shared && !locked;
  if (shared && file_.lockWaiting(locks::kHeader, 1, true, wait_) != WaitResult::Acquired)
    return std::nullopt;  // whoever holds the append lock may be completing the row; the open then reports it
  std::optional<uint32_t> unrepaired;
  try {
    char fixed[12];
    const auto whole = tornAppendRows();
    // Cutting the file is for a station that has the table to itself: while others have it open, one
    // of them may be extending it, and what looks torn may be this station's stale view of its size.
    // This handle then reads the rows that are whole, as a read-only one does.
    if (whole && !aloneForRepair()) {
      unrepaired = whole;
    } else if (whole && file_.readAt(0, fixed, sizeof fixed) == sizeof fixed) {
      const uint32_t count = le32(fixed + 4);
      const uint64_t headerLength = static_cast<uint8_t>(fixed[8]) | (static_cast<uint8_t>(fixed[9]) << 8);
      const uint64_t recordLength = static_cast<uint8_t>(fixed[10]) | (static_cast<uint8_t>(fixed[11]) << 8);
      const uint64_t end = headerLength + uint64_t{*whole} * recordLength;
      file_.truncate(end);
      const char eof = kEofMark;
      file_.writeAt(end, &eof, 1);
      char b[4];
      put32(b, *whole);
      file_.writeAt(4, b, 4);
      file_.sync();
      notes_.push_back("La tabla " + name() + " indicaba " + std::to_string(count) +
                       " registros y el archivo contiene " + std::to_string(*whole) +
                       " completos: se descartaron los registros incompletos");
    }
  } catch (...) {
    if (shared) file_.unlock(locks::kHeader, 1);
    throw;
  }
  if (shared) file_.unlock(locks::kHeader, 1);
  return unrepaired;
}

}  // namespace noravik::dbf
