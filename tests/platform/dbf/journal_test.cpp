// What a commit keeps in its journal: only the bytes it changes, and journals of the earlier
// whole-range format are still put back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "file_backends.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/table.h"
#include "platform/dbf/transaction.h"
#include "test_support.h"

namespace noravik::dbf {
namespace {

namespace fs = std::filesystem;
using core::Decimal;
using core::Value;
using testing::BackendScope;
using testing::RecordingBackend;
using testing::TempDir;

const std::string kName = "NOMBRE QUE NINGUNA TRANSACCION TOCA";

// 100 customers with a long name that no commit below changes.
void makeCustomers(const fs::path& path) {
  auto t = Table::create(path, {{"CLAVE", 'C', 6, 0}, {"NOMBRE", 'C', 250, 0}, {"SALDO", 'N', 12, 2}});
  for (int i = 1; i <= 100; ++i) {
    t->append();
    t->setValue("CLAVE", Value(std::to_string(i)));
    t->setValue("NOMBRE", Value(kName));
    t->setValue("SALDO", Value(Decimal(100)));
  }
}

// Everything the commit wrote to its journal, and the bytes it wrote to the table.
struct Written {
  std::string journal;
  size_t tableBytes = 0;
};

Written commitRecorded(const fs::path& dir, const std::function<void(Table&)>& change) {
  RecordingBackend recorder(dir);
  {
    BackendScope scope(&recorder);
    auto t = Table::open(dir / "clientes.dbf");
    Transaction tx(dir);
    tx.enlist(*t);
    change(*t);
    t->unlockAll();
    tx.commit();
  }
  Written w;
  for (const auto& e : recorder.events()) {
    if (e.kind != RecordingBackend::Event::Write) continue;
    if (e.path.rfind("~tx", 0) == 0) w.journal += e.bytes;
    if (e.path == "clientes.dbf" && e.offset != locks::kCommitMarkOffset) w.tableBytes += e.bytes.size();
  }
  return w;
}

std::function<void(Table&)> setSaldo(int saldo) {
  return [saldo](Table& t) {
    t.lockRecord(40);
    t.goTo(40);
    t.setValue("SALDO", Value(Decimal(saldo)));
  };
}

TEST(DbfJournal, OnlyTheChangedBytesAreJournaledAndWritten) {
  struct Case {
    const char* name;
    std::function<void(Table&)> change;
    size_t journalAtMost, writtenAtMost;
  };
  const Case cases[] = {
      // 100 rows of 269 bytes: whole rows would be 26,900 bytes in the journal and in the table.
      {"borrar todo",
       [](Table& t) {
         t.lockFile();
         for (uint32_t r = 1; r <= 100; ++r) {
           t.goTo(r);
           t.deleteRecord();
         }
       },
       100 * 10 + 400, 100 * 269},
      {"un saldo", setSaldo(250), 400, 12},
      {"el mismo saldo", setSaldo(100), 400, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    makeCustomers(dir / "clientes.dbf");
    const Written w = commitRecorded(dir.path(), c.change);
    EXPECT_LE(w.journal.size(), c.journalAtMost);
    EXPECT_LE(w.tableBytes, c.writtenAtMost);
    EXPECT_EQ(w.journal.find("NOMBRE QUE"), std::string::npos);  // an untouched field is not kept
  }
  // And what was committed is there.
  TempDir dir;
  makeCustomers(dir / "clientes.dbf");
  commitRecorded(dir.path(), cases[0].change);
  auto t = Table::open(dir / "clientes.dbf", OpenMode::ReadOnly);
  for (uint32_t r = 1; r <= 100; ++r) {
    t->goTo(r);
    ASSERT_TRUE(t->deleted()) << r;
    ASSERT_EQ(t->value("NOMBRE").asText().rfind(kName, 0), 0u);
  }
}

// Record locks released inside a transaction are kept to its end and then go in a few calls; a lock
// the handle still holds among them stays.
TEST(DbfJournal, RecordLocksReleasedInsideATransactionGoAtItsEndAndTheOthersStay) {
  TempDir dir;
  const fs::path path = dir / "clientes.dbf";
  makeCustomers(path);
  auto t = Table::open(path);
  auto other = Table::open(path, OpenOptions(OpenMode::Shared, WaitPolicy::noWait()));
  Transaction tx(dir.path());
  tx.enlist(*t);
  // 95 lies far from the others: the numbers are then put in order another way.
  for (uint32_t r : {2u, 3u, 4u, 6u, 95u}) {
    t->lockRecord(r);
    t->goTo(r);
    t->setValue("SALDO", Value(Decimal(static_cast<int>(r))));
  }
  for (uint32_t r : {2u, 4u, 6u, 95u}) t->unlockRecord(r);
  EXPECT_FALSE(other->tryLockRecord(2));
  tx.commit();
  for (uint32_t r : {2u, 4u, 6u, 95u}) {
    EXPECT_TRUE(other->tryLockRecord(r)) << r;
    other->unlockRecord(r);
  }
  EXPECT_FALSE(other->tryLockRecord(3));
  EXPECT_TRUE(t->isRecordLocked(3));
  EXPECT_EQ(t->lockedRecords(), std::vector<uint32_t>{3});
}

uint32_t crc32Bitwise(const std::string& bytes) {
  uint32_t crc = ~0u;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

template <typename T>
void put(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void putEntry(std::string& out, char type, const std::string& payload) {
  std::string entry(1, type);
  put<uint32_t>(entry, static_cast<uint32_t>(payload.size()));
  entry += payload;
  put<uint32_t>(entry, crc32Bitwise(entry));
  out += entry;
}

// A commit of an earlier version died after journaling whole rows and writing one: the journal it
// left (whole-range entries) is put back by the next opening.
TEST(DbfJournal, AJournalOfWholeRangesLeftByAnEarlierVersionIsPutBack) {
  TempDir dir;
  const fs::path path = dir / "clientes.dbf";
  makeCustomers(path);
  std::string before, after;
  uint64_t rowAt = 0;
  {
    auto t = Table::open(path, OpenMode::Exclusive);
    rowAt = t->header().recordOffset(7);
    t->goTo(7);
    before = std::string(t->recordImage());
    t->setValue("NOMBRE", Value("ESCRITO POR LA TRANSACCION MUERTA"));
    t->deleteRecord();
    after = std::string(t->recordImage());
  }
  std::string table = testing::readFile(path);
  ASSERT_EQ(table.substr(rowAt, after.size()), after);
  table[locks::kCommitMarkOffset] = 1;  // the dead commit's mark
  testing::writeFile(path, table);

  std::string journal = "NVKJRNL2";
  std::string file;
  put<uint32_t>(file, 0);
  put<uint8_t>(file, 1);  // a table
  put<uint64_t>(file, table.size());
  file += "clientes.dbf";
  putEntry(journal, 'F', file);
  std::string range;
  put<uint32_t>(range, 0);
  put<uint64_t>(range, rowAt);
  range += before;
  putEntry(journal, 'B', range);
  std::string end;
  put<uint32_t>(end, 2);
  putEntry(journal, 'E', end);
  testing::writeFile(dir / "~tx1-0-0.jnl", journal);

  auto t = Table::open(path);
  t->goTo(7);
  EXPECT_EQ(std::string(t->recordImage()), before);
  EXPECT_FALSE(fs::exists(dir / "~tx1-0-0.jnl"));
  EXPECT_EQ(testing::readFile(path)[locks::kCommitMarkOffset], 0);
}

}  // namespace
}  // namespace noravik::dbf
