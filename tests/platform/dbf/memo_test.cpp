// The memo file: block arithmetic at the format's limit, blocks two records point to, buffered
// (exclusive) use, rewrites that never tear, reuse of freed blocks, damaged free lists, packing.
#include <gtest/gtest.h>

#include <functional>

#include "child_process.h"
#include "file_backends.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/memo_file.h"
#include "platform/dbf/table.h"
#include "platform/dbf/transaction.h"
#include "test_support.h"

namespace noravik::dbf {
namespace {

namespace fs = std::filesystem;
using core::Value;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Field 0 is the three-digit number N and field 1 is the memo M. The helpers below read and patch
// the memo pointer through index 1, so its position in this list matters.
const std::vector<FieldSpec> kFields = {{"N", 'N', 3, 0}, {"M", 'M', 0, 0}};

// m.dbf in `dir`, record i holding texts[i - 1] as its memo.
fs::path tableWith(const TempDir& dir, const std::vector<std::string>& texts) {
  const fs::path path = dir / "m.dbf";
  // The table starts empty. Each append then fills N with the 1-based record number and M with the
  // matching text. An empty text still goes through setValue, so record 2 of {"primero", ""}
  // exists with an empty memo.
  auto t = Table::create(path, kFields);
  for (size_t i = 0; i < texts.size(); ++i) {
    t->append();
    t->setValue("N", Value(static_cast<int>(i + 1)));
    t->setValue("M", Value(texts[i]));
  }
  return path;
}

// The raw memo field holds the block number as right-aligned decimal digits. An all-blank field
// means the record has no memo and gives 0. For example, nine spaces and "8" give block 8.
// std::stoul skips the leading spaces.
uint32_t pointerOf(Table& t, uint32_t recno) {
  t.goTo(recno);
  const std::string s(t.rawField(1));
  return s.find_first_not_of(' ') == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(s));
}

// Points record `recno` of the table at `block`, as a byte edit of the file.
void setPointer(const fs::path& path, uint32_t recno, uint32_t block) {
  // The offset is found through a read-only handle that closes at the end of the inner scope,
  // before the file's bytes are rewritten behind the table's back.
  uint64_t at;
  {
    auto t = Table::open(path, OpenMode::ReadOnly);
    at = t->header().recordOffset(recno) + static_cast<uint64_t>(t->fields()[1].offset);
  }
  std::string bytes = readFile(path);
  std::string digits = std::to_string(block);
  // The pointer is ten characters wide, so a uint32_t, at most ten digits, always fits. Block 8
  // becomes nine spaces followed by "8".
  bytes.replace(at, 10, std::string(10 - digits.size(), ' ') + digits);
  writeFile(path, bytes);
}

// A shared handle must hold the record lock to change it, and the unlock ends the change. A handle
// in any other mode has no lock to drop, so the record is flushed explicitly.
void rewrite(Table& t, uint32_t recno, const std::string& text) {
  const bool shared = t.mode() == OpenMode::Shared;
  if (shared) t.lockRecord(recno);
  t.goTo(recno);
  t.setValue("M", Value(text));
  if (shared) {
    t.unlockRecord(recno);
  } else {
    t.flushRecord();
  }
}

// A fresh read-only opening shows what the files hold now, not what some other handle has cached.
// Element r - 1 is record r's memo.
std::vector<std::string> memosOf(const fs::path& path) {
  auto t = Table::open(path, OpenMode::ReadOnly);
  std::vector<std::string> out;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    t->goTo(r);
    out.push_back(t->value("M").asText());
  }
  return out;
}

// Reads four bytes as a big-endian number. Casting each char through uint8_t first stops bytes of
// 0x80 and above from sign-extending. For example, 00 00 00 0A gives 10.
uint32_t be32(const std::string& s, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3]));
}

// Writes the most significant byte first: for i = 0 the shift is 24. So 10 becomes 00 00 00 0A.
void putBe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// Thirty rewrites of one record with lengths 5 + (i * 7) % 40, between 5 and 44 bytes. For
// example, i = 6 writes 5 + 42 % 40 = 7 letters 'g'. This frees and reuses blocks many times, so
// any block wrongly on the free list gets overwritten.
void churn(Table& t, uint32_t recno) {
  for (int i = 0; i < 30; ++i)
    rewrite(t, recno, std::string(static_cast<size_t>(5 + i * 7 % 40), 'a' + i % 26));
}

// Collects every warning reported while the object lives. The destructor installs an empty sink,
// so no later test writes into a destroyed vector.
struct Warnings {
  std::vector<std::string> seen;
  Warnings() {
    setWarningSink([this](const std::string& w) { seen.push_back(w); });
  }
  ~Warnings() { setWarningSink({}); }
};

// Counts each pread that passes through the file backend while a BackendScope has it installed. It
// then forwards the call to the normal implementation.
struct CountingReads : FileBackend {
  int reads = 0;
  ssize_t pread(int fd, void* buffer, size_t len, uint64_t offset) override {
    ++reads;
    return FileBackend::pread(fd, buffer, len, offset);
  }
};

// Rows a live handle appended with memos wait for its settling, not for an opening's judgement: an
// opening meanwhile reads no memo of theirs, however many there are, and shows them all. Once the
// writer has settled, nothing is left to judge either.
TEST(DbfMemo, AnOpeningLeavesALiveWritersUnsettledRowsToIt) {
  TempDir dir;
  const fs::path path = dir / "m.dbf";
  Table::create(path, kFields);
  auto writer = Table::open(path);
  // With 400 rows, an opening that read each row's memo would go far past the 40 reads allowed
  // below.
  constexpr int kRows = 400;
  for (int i = 1; i <= kRows; ++i) {
    writer->append();
    // The modulo keeps the value within N's three digits.
    writer->setValue("N", Value(i % 1000));
    writer->setValue("M", Value("nota " + std::to_string(i)));
    // Each append is ended by releasing its locks, as another station would do.
    writer->unlockAll();
  }
  for (const bool writerAlive : {true, false}) {
    SCOPED_TRACE(writerAlive ? "writer open" : "writer closed");
    // The second pass runs after the writer has closed, and so after it has settled its rows.
    if (!writerAlive) writer->close();
    CountingReads counting;
    testing::BackendScope scope(&counting);
    for (const OpenMode mode : {OpenMode::Shared, OpenMode::ReadOnly}) {
      // The count restarts for each opening, so the bound applies to one opening alone.
      counting.reads = 0;
      auto t = Table::open(path, mode);
      // Fewer than 40 reads for 400 memo rows shows the opening did not visit each row's memo.
      EXPECT_LT(counting.reads, 40);
      EXPECT_TRUE(t->repairNotes().empty());
      ASSERT_EQ(t->recordCount(), static_cast<uint32_t>(kRows));
      t->goTo(kRows);
      EXPECT_EQ(t->value("M").asText(), "nota " + std::to_string(kRows));
    }
  }
}

// A station killed while it appended rows with memos leaves them unsettled and nobody alive to settle
// them: the first opening after it judges them, finds them whole and settles them, so that every later
// opening reads no more than usual and still shows every row.
TEST(DbfMemo, RowsAKilledAppenderLeftAreJudgedOnce) {
  TempDir dir;
  const fs::path path = dir / "m.dbf";
  Table::create(path, kFields);
  constexpr int kRows = 400;
  const pid_t appender = testing::spawn([&] {
    auto t = Table::open(path);
    for (int i = 1; i <= kRows; ++i) {
      t->append();
      t->setValue("N", Value(i % 1000));
      t->setValue("M", Value("nota " + std::to_string(i)));
      t->unlockAll();
    }
    ::_exit(0);  // killed: nothing closed, nothing settled
  });
  ASSERT_EQ(testing::waitExit(appender), 0);
  // The child skipped every destructor, so the memo file still carries exactly one unsettled mark
  // for the openings below to find.
  ASSERT_EQ(MemoFile::unsettledFromFile(dir / "m.fpt"), 1u);
  CountingReads counting;
  testing::BackendScope scope(&counting);
  {
    // This first opening, in the default mode, judges and settles the rows. The later openings
    // then have nothing left to judge and stay under the read bound.
    auto first = Table::open(path);
    EXPECT_TRUE(first->repairNotes().empty());
    EXPECT_EQ(first->recordCount(), static_cast<uint32_t>(kRows));
  }
  for (const OpenMode mode : {OpenMode::Shared, OpenMode::ReadOnly, OpenMode::Shared}) {
    counting.reads = 0;
    auto t = Table::open(path, mode);
    EXPECT_LT(counting.reads, 40);
    ASSERT_EQ(t->recordCount(), static_cast<uint32_t>(kRows));
    t->goTo(kRows);
    EXPECT_EQ(t->value("M").asText(), "nota " + std::to_string(kRows));
  }
}

TEST(DbfMemo, GrowthPastTheBlockLimitIsRefusedWithNothingWritten) {
  TempDir dir;
  // Record 2's memo is empty, so it has no blocks of its own to reuse, and the new text must be
  // placed from the free pointer.
  const fs::path path = tableWith(dir, {"primero", ""});
  std::string fpt = readFile(dir / "m.fpt");
  for (const uint32_t next : {0xFFFFFFFFu, 0xFFFFFFFEu}) {
    // Near the 32-bit limit, 100 bytes plus the 8-byte memo header need 2 blocks of 64. From
    // 0xFFFFFFFE the free pointer would move to 0x100000000, which no longer fits in 32 bits. From
    // 0xFFFFFFFF it overflows after the first block.
    putBe32(fpt, 0, next);
    writeFile(dir / "m.fpt", fpt);
    for (const OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive}) {
      SCOPED_TRACE(std::to_string(next) + (mode == OpenMode::Shared ? " shared" : " exclusive"));
      {
        auto t = Table::open(path, mode);
        // A shared handle needs the record lock before it may write record 2.
        if (mode == OpenMode::Shared) t->lockRecord(2);
        t->goTo(2);
        try {
          t->setValue("M", Value(std::string(100, 'x')));
          ADD_FAILURE() << "accepted";
        } catch (const DbfError& e) {
          // The refusal must name the limit in its message.
          EXPECT_NE(std::string(e.what()).find("límite"), std::string::npos) << e.what();
        }
        t->goTo(1);
        // The failed write must not disturb the table's other memos for the same handle.
        EXPECT_EQ(t->value("M").asText(), "primero");
      }
      // The comparison runs after the handle has closed. An exclusive handle's buffered blocks
      // must not reach the file either, byte for byte.
      EXPECT_EQ(readFile(dir / "m.fpt"), fpt);
    }
  }
}

// A memo file written by another program, byte by byte: header (next free block 10, blocks of 64),
// block 8 "compartido", block 9 "otro"; no owner marks.
std::string foreignMemoFile() {
  // Ten blocks of 64 bytes. Blocks 0 to 7 form the 512-byte header, and block 8 starts at byte
  // 512.
  std::string fpt(640, '\0');
  putBe32(fpt, 0, 10);
  // Byte 7 carries the block size of 64, the same byte the header test below checks.
  fpt[7] = 64;
  auto memo = [&](uint32_t block, const std::string& text) {
    // Each memo starts with a four-byte type of 1 and a four-byte length, followed by the text at
    // offset 8 within the block.
    putBe32(fpt, block * 64, 1);
    putBe32(fpt, block * 64 + 4, static_cast<uint32_t>(text.size()));
    fpt.replace(block * 64 + 8, text.size(), text);
  };
  memo(8, "compartido");
  memo(9, "otro");
  return fpt;
}

TEST(DbfMemo, ABlockTwoRecordsPointToStaysReadableAndIsNeverReused) {
  struct Case {
    const char* name;
    bool foreign;  // the memo file comes from another program
  };
  for (const Case& c : {Case{"written here", false}, Case{"written elsewhere", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = tableWith(dir, {"compartido", "otro", "tercero"});
    // The foreign file replaces the table's own. Records 1 and 3 are pointed at its blocks 8 and
    // 9, and record 2 keeps its own pointer until the next step.
    if (c.foreign) {
      writeFile(dir / "m.fpt", foreignMemoFile());
      setPointer(path, 1, 8);
      setPointer(path, 3, 9);
    }
    uint32_t block;
    {
      auto t = Table::open(path, OpenMode::ReadOnly);
      block = pointerOf(*t, 1);
    }
    // Record 2 now names the same block as record 1.
    setPointer(path, 2, block);
    Warnings warnings;
    auto t = Table::open(path);
    t->goTo(2);
    EXPECT_EQ(t->value("M").asText(), "compartido");
    if (!c.foreign) {
      // Only a file written here lets the opening notice the shared block, and it warns once,
      // naming that block's number.
      ASSERT_EQ(warnings.seen.size(), 1u);
      EXPECT_NE(warnings.seen[0].find(std::to_string(block)), std::string::npos) << warnings.seen[0];
    }
    // Rewriting either record leaves the other's memo as it was, however the freed blocks are reused.
    rewrite(*t, 1, "uno");
    // Rewriting record 1 must not free the block record 2 still reads.
    EXPECT_EQ(memosOf(path)[1], "compartido");
    // Churning another record would overwrite the block if it had gone onto the free list.
    churn(*t, 3);
    EXPECT_EQ(memosOf(path)[1], "compartido");
    rewrite(*t, 2, "dos");
    churn(*t, 3);
    const auto memos = memosOf(path);
    EXPECT_EQ(memos[0], "uno");
    EXPECT_EQ(memos[1], "dos");
  }
}

TEST(DbfMemo, ACopiedRowKeepsItsMemoWhenTheOriginalIsRewritten) {
  for (const bool append : {true, false}) {
    SCOPED_TRACE(append ? "appendRecord" : "writeRecord");
    TempDir dir;
    const fs::path path = tableWith(dir, {"compartido", "otro", "tercero"});
    Warnings warnings;
    auto t = Table::open(path);
    t->goTo(1);
    const std::string image(t->recordImage());
    uint32_t copy = 2;
    if (append) {
      // appendRecord returns the number of the new record that holds the copied image. writeRecord
      // instead overwrites record 2, which must be locked first.
      copy = t->appendRecord(image);
    } else {
      t->lockRecord(copy);
      t->writeRecord(copy, image);
    }
    t->unlockAll();
    // The copy leaves two records naming one block, which is reported exactly once.
    EXPECT_EQ(warnings.seen.size(), 1u);
    rewrite(*t, 1, "uno");  // the original first
    churn(*t, 3);
    EXPECT_EQ(memosOf(path)[copy - 1], "compartido");
    rewrite(*t, copy, "copia");
    churn(*t, 3);
    const auto memos = memosOf(path);
    EXPECT_EQ(memos[0], "uno");
    EXPECT_EQ(memos[copy - 1], "copia");
  }
}

TEST(DbfMemo, ExclusiveUseReadsAndWritesBlocksPastTheBufferFromTheFile) {
  // The file holds a whole memo past its next-free pointer (left by an interrupted writer), and
  // record 2 points at it: the blocks buffered for new memos end before it.
  TempDir dir;
  const fs::path path = tableWith(dir, {"uno", "dos"});
  // The file is cut back to exactly `next` blocks. Four blocks are then added after it, and the
  // third of them, at block next + 2, holds a whole memo of type 1, length 8 and text "sobrante".
  std::string fpt = readFile(dir / "m.fpt");
  const uint32_t next = be32(fpt, 0);
  std::string leftover(4 * 64, '\0');
  putBe32(leftover, 2 * 64, 1);
  putBe32(leftover, 2 * 64 + 4, 8);
  leftover.replace(2 * 64 + 8, 8, "sobrante");
  fpt.resize(uint64_t{next} * 64);
  writeFile(dir / "m.fpt", fpt + leftover);
  setPointer(path, 2, next + 2);
  {
    auto t = Table::open(path, OpenMode::Exclusive);
    t->append();
    // The appended record is record 3. Its memo goes into the exclusive handle's buffer, starting
    // at the old free pointer.
    t->setValue("M", Value("nuevo"));  // buffered at `next`
    t->goTo(2);
    // Block next + 2 lies past the buffered range, so it must be read from the file.
    EXPECT_EQ(t->value("M").asText(), "sobrante");
    rewrite(*t, 2, "reescrito");
    // 300 bytes plus the header need 5 blocks. They must neither land on "sobrante" nor lose the
    // buffered write.
    rewrite(*t, 3, std::string(300, 'z'));
    EXPECT_EQ(t->value("M").asText(), std::string(300, 'z'));
  }
  EXPECT_EQ(memosOf(path), (std::vector<std::string>{"uno", "reescrito", std::string(300, 'z')}));
}

TEST(DbfMemo, AFreePointerInsideTheHeaderIsMovedPastIt) {
  // Free pointers 0 and 3 both fall inside the eight header blocks, blocks 0 to 7.
  for (const uint32_t next : {0u, 3u}) {
    for (const OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive}) {
      SCOPED_TRACE(std::to_string(next) + (mode == OpenMode::Shared ? " shared" : " exclusive"));
      TempDir dir;
      const fs::path path = tableWith(dir, {""});
      std::string fpt = readFile(dir / "m.fpt");
      putBe32(fpt, 0, next);
      writeFile(dir / "m.fpt", fpt);
      {
        auto t = Table::open(path, mode);
        rewrite(*t, 1, "no cae en la cabecera");
        // A memo written at the raw pointer would land in the header. Block 8 is the first block
        // past it.
        EXPECT_GE(pointerOf(*t, 1), 8u);
      }
      EXPECT_EQ(memosOf(path)[0], "no cae en la cabecera");
      // A memo written over block 0 would have overwritten the block-size byte.
      EXPECT_EQ(readFile(dir / "m.fpt")[7], 64);  // the block size is intact
    }
  }
}

TEST(DbfMemo, ARewriteLeavesTheOldTextWholeForWhoeverStillPointsThere) {
  TempDir dir;
  const std::string old(200, 'v');
  const fs::path path = tableWith(dir, {old, "otro"});
  auto reader = Table::open(path);
  const uint32_t before = pointerOf(*reader, 1);
  auto writer = Table::open(path);
  // The handle named writer changes record 1 while the handle named reader still holds the pointer
  // it read before.
  rewrite(*writer, 1, "nueva");  // shorter: it would fit the old blocks
  // The new text goes to other blocks, even though it would fit in the old ones.
  EXPECT_NE(pointerOf(*writer, 1), before);
  // A reader that took the pointer before the rewrite still finds the whole old text there.
  MemoFile memo = MemoFile::open(dir / "m.fpt", false, false);
  EXPECT_EQ(memo.read(before), old);
  EXPECT_EQ(memosOf(path), (std::vector<std::string>{"nueva", "otro"}));
}

// A reader that has looked at the file keeps up with another handle's appends: memos short and
// long, ending inside the file or at its very end, and past the room the reader first had for it.
TEST(DbfMemo, AReaderReadsWhatAnotherHandleAppendsAfterItsFirstLook) {
  TempDir dir;
  const fs::path path = tableWith(dir, {"primero"});
  auto reader = Table::open(path);
  reader->goTo(1);
  ASSERT_EQ(reader->value("M").asText(), "primero");
  std::vector<std::string> texts{"primero"};
  {
    auto writer = Table::open(path);
    for (int i = 0; i < 400; ++i) {
      // The lengths range from one block to many, and the record number appended to each text
      // shifts every length by a few characters. 20000-byte memos push the file past 1 MiB.
      const size_t length = std::vector<size_t>{3, 400, 504, 505, 900, 20000}[static_cast<size_t>(i) % 6];
      texts.push_back(std::string(length, static_cast<char>('a' + i % 26)) + std::to_string(i));
      writer->append();
      writer->setValue("N", Value(i % 1000));
      writer->setValue("M", Value(texts.back()));
      writer->unlockAll();
    }
  }
  ASSERT_GT(fs::file_size(dir / "m.fpt"), 1u << 20);  // past the first look's room
  // Reading from the last record down makes the reader's first read after the appends the memo
  // furthest into the file.
  for (uint32_t r = static_cast<uint32_t>(texts.size()); r >= 1; --r) {
    reader->goTo(r);
    EXPECT_EQ(reader->value("M").asText(), texts[r - 1]) << "record " << r;
  }
}

TEST(DbfMemo, BlocksFreedInsideATransactionAreReusedOnlyAfterTheCommit) {
  TempDir dir;
  const fs::path path = tableWith(dir, {std::string(200, 'a'), "b"});
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    auto t = Table::open(path);
    const uint32_t old = pointerOf(*t, 1);
    {
      // The transaction holds record 1's rewrite, so the blocks of its 200-byte memo cannot be
      // handed out while it may still roll back.
      Transaction tx(dir.path());
      tx.enlist(*t);
      rewrite(*t, 1, std::string(300, 'c'));
      rewrite(*t, 2, "d");  // the old blocks of record 1 are not free yet
      // Record 2's new memo must not take record 1's old blocks inside the same transaction.
      EXPECT_NE(pointerOf(*t, 2), old);
      if (commit) tx.commit();
    }
    t->commit();
    // Each entry of the free list is a run whose first element is its starting block.
    auto runs = MemoFile::open(dir / "m.fpt", false, false).freeRuns();
    if (commit) {
      ASSERT_FALSE(runs.empty());
      // After the commit, the old blocks of record 1 are on the free list.
      EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [&](auto r) { return r.first == old; }));
      EXPECT_EQ(memosOf(path), (std::vector<std::string>{std::string(300, 'c'), "d"}));
    } else {
      // After a rollback, record 1 still points at its old blocks, so they must not appear as
      // free.
      EXPECT_TRUE(std::none_of(runs.begin(), runs.end(), [&](auto r) { return r.first == old; }));
      EXPECT_EQ(memosOf(path), (std::vector<std::string>{std::string(200, 'a'), "b"}));
    }
  }
}

TEST(DbfMemo, FreedBlocksAreReusedSoRewritesKeepTheFileBounded) {
  for (const OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive}) {
    SCOPED_TRACE(mode == OpenMode::Shared ? "shared" : "exclusive");
    TempDir dir;
    std::vector<std::string> memos;
    for (int i = 0; i < 10; ++i) memos.push_back(std::string(100, static_cast<char>('a' + i)));
    const fs::path path = tableWith(dir, memos);
    uint64_t sizeAfterFirstRound = 0;
    {
      auto t = Table::open(path, mode);
      // 40 rounds of rewrites give any leak many chances to grow the file.
      for (int round = 0; round < 40; ++round) {
        for (uint32_t r = 1; r <= 10; ++r) {
          // Alternately shorter and longer than before.
          const size_t len = (round + r) % 2 ? 60 : 400;
          memos[r - 1] = std::string(len, static_cast<char>('A' + (round + r) % 26));
          rewrite(*t, r, memos[r - 1]);
        }
        if (round == 1) {
          // The size is measured after round 1, once each record has held both lengths and the
          // free list has runs of both sizes.
          t->commit();
          sizeAfterFirstRound = fs::file_size(dir / "m.fpt");
        }
      }
    }
    EXPECT_EQ(memosOf(path), memos);
    // The allowance is two 7-block memos, 2 × 7 × 64 = 896 bytes, beyond the size after round 1.
    EXPECT_LE(fs::file_size(dir / "m.fpt"), sizeAfterFirstRound + 2 * 7 * 64) << "after 40 rounds";
  }
}

// Fowler-Noll-Vo 1a, the free list's checksum.
uint32_t fnv1a(const std::string& bytes) {
  // These are the standard 32-bit FNV-1a offset basis and prime. Each byte is XORed in before the
  // multiply.
  uint32_t h = 2166136261u;
  for (char c : bytes) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h;
}

TEST(DbfMemo, ADamagedFreeListIsIgnoredAndRebuiltNeverFollowed) {
  TempDir dir;
  const fs::path path = tableWith(dir, {std::string(100, 'a'), std::string(100, 'b'), "c"});
  {
    auto t = Table::open(path);
    rewrite(*t, 1, std::string(300, 'A'));  // frees record 1's first blocks
  }
  const std::string good = readFile(dir / "m.fpt");
  // The free list lives in the header from byte 8: a four-byte mark, a copy of the free pointer at
  // 12, the run count in the top 16 bits of the word at 16, the checksum at 20, and eight-byte
  // runs of start and length from 24.
  ASSERT_EQ(good.substr(8, 4), "NVKF");
  // The single rewrite left exactly one free run.
  ASSERT_EQ(be32(good, 16) >> 16, 1u);
  uint32_t live;
  {
    auto t = Table::open(path, OpenMode::ReadOnly);
    // Record 2's block is live, and the broken lists below point runs at or around it. Following
    // one would overwrite record 2's memo.
    live = pointerOf(*t, 2);
  }
  // Rewrites the list (next-free copy, count, runs) with a correct checksum.
  auto withList = [&](uint32_t nextCopy, uint32_t count,
                      const std::vector<std::pair<uint32_t, uint32_t>>& runs) {
    std::string f = good;
    putBe32(f, 12, nextCopy);
    putBe32(f, 16, count << 16);
    for (size_t i = 0; i < runs.size(); ++i) {
      putBe32(f, 24 + 8 * i, runs[i].first);
      putBe32(f, 28 + 8 * i, runs[i].second);
    }
    // The checksum covers at most 61 runs. 24 + 61 × 8 = 512, the end of the header, so a count of
    // 200 still gets a checksum that matches.
    const size_t n = std::min<size_t>(count, 61);
    putBe32(f, 20, fnv1a(f.substr(12, 8) + f.substr(24, 8 * n)));
    return f;
  };
  const uint32_t next = be32(good, 0);
  struct Case {
    const char* name;
    std::string fpt;
  };
  std::string badSum = good;
  // Flipping one bit of the stored checksum leaves a list that no longer matches it.
  badSum[20] = static_cast<char>(badSum[20] ^ 1);
  std::string garbage = good;
  // Everything from the free-pointer copy to the end of the header is overwritten, while the mark
  // stays in place.
  for (size_t i = 12; i < 512; ++i) garbage[i] = static_cast<char>(i * 37);
  const std::vector<Case> cases = {
      {"checksum wrong", badSum},
      {"garbage after the mark", garbage},
      {"stale copy of the free pointer", withList(next - 1, 1, {{live, 2}})},
      {"more runs than fit", withList(next, 200, {{live, 2}})},
      {"run inside the header", withList(next, 1, {{1, 9}})},
      {"run past the free pointer", withList(next, 1, {{next - 1, 5}})},
      {"overlapping runs", withList(next, 2, {{live - 1, 3}, {live, 2}})},
      {"runs out of order (a cycle in a chain)", withList(next, 2, {{live, 2}, {live - 2, 1}})},
      {"empty run", withList(next, 1, {{live, 0}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "m.fpt", c.fpt);
    {
      auto t = Table::open(path);
      // Rewrites of 10, 60, 110 and 160 bytes ask for free blocks again and again.
      for (int i = 0; i < 4; ++i) rewrite(*t, 3, std::string(static_cast<size_t>(10 + 50 * i), 'x'));
    }
    const auto memos = memosOf(path);
    // Record 2's memo survives only if no damaged run was used for allocation.
    EXPECT_EQ(memos[1], std::string(100, 'b'));
    EXPECT_EQ(memos[2], std::string(160, 'x'));
    // Rebuilt: a list that checks out again.
    const std::string after = readFile(dir / "m.fpt");
    // A rebuilt list carries a copy of the free pointer that matches the real one.
    EXPECT_EQ(be32(after, 12), be32(after, 0));
  }
}

TEST(DbfMemo, HeaderBytesOfAnotherProgramAreLeftAlone) {
  TempDir dir;
  const fs::path path = tableWith(dir, {std::string(100, 'a'), "b"});
  std::string fpt = readFile(dir / "m.fpt");
  // Seven bytes of another program's text cover the place where the free list's mark would go, so
  // no list of this code's own is found there.
  fpt.replace(8, 7, "Harbour");
  writeFile(dir / "m.fpt", fpt);
  {
    auto t = Table::open(path);
    for (int i = 0; i < 5; ++i) rewrite(*t, 1, std::string(static_cast<size_t>(50 + 100 * i), 'x'));
  }
  // The rest of the 512-byte header, from byte 8, must come through the rewrites untouched.
  EXPECT_EQ(readFile(dir / "m.fpt").substr(8, 504), fpt.substr(8, 504));
  EXPECT_EQ(memosOf(path), (std::vector<std::string>{std::string(450, 'x'), "b"}));
}

TEST(DbfMemo, PackWritesACompactMemoFile) {
  TempDir dir;
  std::vector<std::string> memos;
  // The twelve memos have lengths 30 to 470 in steps of 40.
  for (int i = 0; i < 12; ++i) memos.push_back(std::string(static_cast<size_t>(30 + 40 * i), 'a' + i));
  const fs::path path = tableWith(dir, memos);
  {
    auto t = Table::open(path);
    for (int round = 0; round < 5; ++round)
      for (uint32_t r = 1; r <= 12; ++r) rewrite(*t, r, std::string(30 + (r * 53 + round * 17) % 500, 'A'));
    for (uint32_t r = 1; r <= 12; ++r) {
      // The final lengths are 30 + 11r. The letters differ from the churn's 'A', so stale text
      // would show.
      memos[r - 1] = std::string(30 + r * 11, static_cast<char>('a' + r));
      rewrite(*t, r, memos[r - 1]);
    }
    for (uint32_t r : {3u, 7u}) {
      t->lockRecord(r);
      t->goTo(r);
      t->deleteRecord();
      t->unlockRecord(r);
    }
    // Two records pointing at one block get a copy each.
    t->lockRecord(11);
    t->goTo(11);
    // An empty value removes record 11's memo, so it expects "" after packing.
    t->setValue("M", Value());
    t->unlockRecord(11);
  }
  // Record 12 now shares record 1's block, and after packing it expects record 1's text.
  setPointer(path, 12, [&] {
    auto t = Table::open(path, OpenMode::ReadOnly);
    return pointerOf(*t, 1);
  }());
  memos[10] = "";
  memos[11] = memos[0];
  // Records 7 and 3 are deleted, so their memos are dropped. The higher index is erased first so
  // the lower one still names the right element.
  memos.erase(memos.begin() + 6);
  memos.erase(memos.begin() + 2);
  TempDir fresh;
  // A new table holding only the surviving memos, each written once, gives the size a compact file
  // must have.
  tableWith(fresh, memos);
  {
    auto t = Table::open(path, OpenMode::Exclusive);
    t->pack();
    // As large as the same memos written once into a new table.
    EXPECT_EQ(fs::file_size(dir / "m.fpt"), fs::file_size(fresh / "m.fpt"));
    // Reading directly after the pack must give record 1's memo.
    EXPECT_EQ(t->value("M").asText(), memos[0]);
    rewrite(*t, 1, "después de compactar");
    memos[0] = "después de compactar";
  }
  EXPECT_EQ(memosOf(path), memos);
  // Packing must leave no working files behind in the folder.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_TRUE(entry.path().extension() == ".dbf" || entry.path().extension() == ".fpt") << entry.path();
}

TEST(DbfMemo, DamagedMemosAreRefusedOnReadAndReplacedOnWrite) {
  TempDir dir;
  const fs::path path = tableWith(dir, {std::string(100, 'a'), "b", "c"});
  const std::string fpt = readFile(dir / "m.fpt");
  uint32_t first, second;
  {
    auto t = Table::open(path, OpenMode::ReadOnly);
    // Record 1's 100-byte memo is the one damaged below. Record 2's one-byte memo shows whether
    // its neighbour survived.
    first = pointerOf(*t, 1);
    second = pointerOf(*t, 2);
  }
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"length past the end", [&](std::string& f) { putBe32(f, first * 64 + 4, 0x7FFFFFF0); }, "longitud"},
      {"length past the end of a 4 GB file", [&](std::string& f) { putBe32(f, first * 64 + 4, 0xFFFFFFFF); },
       "longitud"},
      {"file cut inside the memo", [&](std::string& f) { f.resize(first * 64 + 20); }, "longitud"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = fpt;
    c.damage(damaged);
    for (const OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive}) {
      // Each mode starts from the damaged bytes again.
      writeFile(dir / "m.fpt", damaged);
      // The previous mode's rewrite moved record 1's pointer, so it is pointed back at the damaged
      // memo.
      setPointer(path, 1, first);
      auto t = Table::open(path, mode);
      t->goTo(1);
      try {
        t->value("M");
        ADD_FAILURE() << "read";
      } catch (const DbfError& e) {
        // A damaged memo is reported as a length error instead of returning partial or foreign
        // bytes.
        EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      }
      // Replacing the damaged memo works and frees nothing it cannot vouch for.
      rewrite(*t, 1, "reparado");
      // Rewrites of 20, 80, 140, 200 and 260 bytes would reuse any blocks wrongly freed from the
      // damaged memo.
      for (int i = 0; i < 5; ++i) rewrite(*t, 3, std::string(static_cast<size_t>(20 + 60 * i), 'z'));
      EXPECT_EQ(t->value("M").asText(), std::string(260, 'z'));
      t->goTo(1);
      EXPECT_EQ(t->value("M").asText(), "reparado");
      // Record 2 is checked only when the file still holds its 8-byte header and its single byte.
      // The cut case ends before block `second`.
      if (damaged.size() > second * 64 + 9) {
        t->goTo(2);
        EXPECT_EQ(t->value("M").asText(), "b");
      }
    }
  }
}

}  // namespace
}  // namespace noravik::dbf
