#include "platform/dbf/transaction.h"

#include <gtest/gtest.h>

#include "platform/dbf/errors.h"
#include "platform/dbf/table.h"
#include "test_support.h"
#include "two_tables.h"

namespace noravik::dbf {
namespace {

using core::Value;
using testing::readFile;
using testing::TempDir;

struct TwoTables {
  TempDir dir;
  std::filesystem::path docs = dir / "docs.dbf";
  std::filesystem::path lines = dir / "lines.dbf";
  TwoTables() { makeTwoTables(dir.path()); }
  std::string snapshot() const {
    return readFile(docs) + "|" + readFile(dir / "docs.fpt") + "|" + readFile(lines);
  }
};

// Changes both tables the way a save does: an update with a longer and a shorter memo, appends with
// memos, a deletion.
void changeBoth(Table& d, Table& l) {
  d.lockRecord(2);
  d.goTo(2);
  d.setValue("NOTAS", Value(std::string(300, 'L')));
  d.unlockRecord(2);
  d.lockRecord(1);
  d.goTo(1);
  d.setValue("NOTAS", Value("x"));
  d.deleteRecord();
  d.unlockRecord(1);
  d.append();
  d.setValue("FOLIO", Value(4));
  d.setValue("NOTAS", Value("nueva"));
  d.unlockAll();
  for (int i = 0; i < 3; ++i) {
    l.append();
    l.setValue("FOLIO", Value(4));
    l.unlockAll();
  }
}

TEST(DbfTransaction, RollbackRestoresEveryTableByteForByte) {
  TwoTables t;
  const std::string before = t.snapshot();
  auto d = Table::open(t.docs);
  auto l = Table::open(t.lines);
  struct : TableObserver {
    int rollbacks = 0;
    void rolledBack(Table&) override { ++rollbacks; }
  } observer;
  d->addObserver(&observer);
  Transaction tx(t.dir.path());
  tx.enlist(*d);
  tx.enlist(*l);
  changeBoth(*d, *l);
  // Until commit nothing reaches the files; the transaction's own handles see their changes.
  EXPECT_EQ(t.snapshot(), before);
  EXPECT_TRUE(tx.journalPath().empty());
  EXPECT_EQ(d->recordCount(), 4u);
  d->goTo(2);
  EXPECT_EQ(d->value("NOTAS").asText(), std::string(300, 'L'));
  d->goTo(4);
  EXPECT_EQ(d->value("NOTAS").asText(), "nueva");
  EXPECT_EQ(Table::open(t.docs, OpenMode::ReadOnly)->recordCount(), 3u);
  // Locks are kept until the end: another station cannot build on what may be undone.
  auto other = Table::open(t.docs, OpenOptions(OpenMode::Shared, WaitPolicy::noWait()));
  EXPECT_FALSE(other->tryLockRecord(2));
  EXPECT_THROW(other->append(), LockError);
  tx.rollback();
  EXPECT_EQ(observer.rollbacks, 1);  // so that what derives from the records can follow
  EXPECT_EQ(t.snapshot(), before);
  EXPECT_EQ(d->recordCount(), 3u);
  d->goTo(2);
  EXPECT_EQ(d->value("NOTAS").asText(), "nota 2");
  EXPECT_TRUE(other->tryLockRecord(2));
  EXPECT_EQ(other->append(), 4u);
}

// A large save in one transaction: 3,000 appended lines, a memo every hundred lines, rewrites of
// lines appended early and of a line that was there before. Returns the two tables' bytes after it
// ends, and the most the transaction held in memory.
struct LargeSave {
  std::string after;
  size_t peakInMemory = 0;
  size_t pending = 0;
};
LargeSave largeSave(size_t spillAbove, bool commit) {
  TwoTables t;
  LargeSave out;
  auto d = Table::open(t.docs);
  auto l = Table::open(t.lines);
  {
    Transaction tx(t.dir.path(), {false, spillAbove});
    tx.enlist(*d);
    tx.enlist(*l);
    for (int i = 1; i <= 3000; ++i) {
      l->append();
      l->setValue("FOLIO", Value(i));
      l->setValue("IMPORTE", Value(core::Decimal::fromParts(i, 2)));
      if (i % 100 == 0) {
        d->append();
        d->setValue("FOLIO", Value(i));
        d->setValue("NOTAS", Value(std::string(500, static_cast<char>('a' + i / 100 % 26))));
      }
      out.peakInMemory = std::max(out.peakInMemory, tx.pendingBytesInMemory());
    }
    for (uint32_t r : {2u, 8u, 1500u}) {
      l->lockRecord(r);
      l->goTo(r);
      l->setValue("IMPORTE", Value(-1));
    }
    d->goTo(4);
    d->setValue("NOTAS", Value("reescrita"));
    // The transaction's own reads see every change, wherever it is kept.
    EXPECT_EQ(l->recordCount(), 3003u);
    l->goTo(8);
    EXPECT_EQ(l->value("IMPORTE").asNumber(), core::Decimal(-1));
    l->goTo(9);
    EXPECT_EQ(l->value("FOLIO").asNumber(), core::Decimal(6));
    d->goTo(33);
    EXPECT_EQ(d->value("NOTAS").asText(), std::string(500, 'e'));
    d->goTo(4);
    EXPECT_EQ(d->value("NOTAS").asText(), "reescrita");
    out.pending = tx.pendingBytes();
    commit ? tx.commit() : tx.rollback();
  }
  d.reset();
  l.reset();
  out.after = t.snapshot();
  return out;
}

TEST(DbfTransaction, ALargeTransactionSpillsToAPrivateFileAndEndsAsOneInMemory) {
  const std::string before = TwoTables().snapshot();
  const LargeSave inMemory = largeSave(SIZE_MAX, true);
  constexpr size_t kLimit = 8 * 1024;
  const LargeSave spilled = largeSave(kLimit, true);
  EXPECT_EQ(spilled.after, inMemory.after);
  EXPECT_GT(spilled.pending, size_t{70 * 1024});
  EXPECT_GT(inMemory.peakInMemory, size_t{70 * 1024});
  // Three files (two tables, a memo file), each within its limit and one write past it.
  EXPECT_LT(spilled.peakInMemory, 3 * kLimit + 1024);
  EXPECT_EQ(largeSave(kLimit, false).after, before);
}

TEST(DbfTransaction, ExclusiveTablesRollBackToo) {
  TwoTables t;
  const std::string before = t.snapshot();
  auto d = Table::open(t.docs, OpenMode::Exclusive);
  auto l = Table::open(t.lines, OpenMode::Exclusive);
  {
    Transaction tx(t.dir.path());
    tx.enlist(*d);
    tx.enlist(*l);
    changeBoth(*d, *l);
    tx.rollback();
  }
  d->commit();
  l->commit();
  EXPECT_EQ(t.snapshot(), before);
  // Outside the transaction the handles append as before.
  d->append();
  d->setValue("NOTAS", Value("después"));
  d.reset();
  auto check = Table::open(t.docs, OpenMode::ReadOnly);
  ASSERT_EQ(check->recordCount(), 4u);
  check->goTo(4);
  EXPECT_EQ(check->value("NOTAS").asText(), "después");
}

TEST(DbfTransaction, CommitKeepsEverythingAndLeavesNoJournal) {
  TwoTables t;
  auto d = Table::open(t.docs);
  auto l = Table::open(t.lines);
  std::filesystem::path journal;
  {
    Transaction tx(t.dir.path());
    tx.enlist(*d);
    tx.enlist(*l);
    changeBoth(*d, *l);
    journal = tx.journalPath();
    tx.commit();
  }
  EXPECT_FALSE(std::filesystem::exists(journal));
  auto check = Table::open(t.docs, OpenMode::ReadOnly);
  ASSERT_EQ(check->recordCount(), 4u);
  check->goTo(1);
  EXPECT_TRUE(check->deleted());
  check->goTo(2);
  EXPECT_EQ(check->value("NOTAS").asText(), std::string(300, 'L'));
  check->goTo(4);
  EXPECT_EQ(check->value("NOTAS").asText(), "nueva");
  EXPECT_EQ(Table::open(t.lines, OpenMode::ReadOnly)->recordCount(), 6u);
}

TEST(DbfTransaction, AbandonedTransactionIsRolledBack) {
  TwoTables t;
  const std::string before = t.snapshot();
  {
    auto d = Table::open(t.docs);
    auto l = Table::open(t.lines);
    Transaction tx(t.dir.path());
    tx.enlist(*d);
    tx.enlist(*l);
    try {
      changeBoth(*d, *l);
      d->lockRecord(3);
      d->goTo(3);
      d->setValue("FOLIO", Value(1234567));  // too wide: the save fails half-way
      tx.commit();
    } catch (const core::Error&) {
    }
  }
  EXPECT_EQ(t.snapshot(), before);
}

TEST(DbfTransaction, ClosingATableHalfWayRollsTheTransactionBack) {
  TwoTables t;
  const std::string before = t.snapshot();
  auto d = Table::open(t.docs);
  auto l = Table::open(t.lines);
  Transaction tx(t.dir.path());
  tx.enlist(*d);
  tx.enlist(*l);
  changeBoth(*d, *l);
  l.reset();
  EXPECT_FALSE(tx.isActive());
  EXPECT_EQ(t.snapshot(), before);
  EXPECT_EQ(d->recordCount(), 3u);
}

TEST(DbfTransaction, ReadOnlyTransactionWritesNothing) {
  TwoTables t;
  auto d = Table::open(t.docs);
  Transaction tx(t.dir.path());
  tx.enlist(*d);
  d->goTo(2);
  EXPECT_EQ(d->value("NOTAS").asText(), "nota 2");
  tx.commit();
  EXPECT_TRUE(tx.journalPath().empty());
  for (const auto& e : std::filesystem::directory_iterator(t.dir.path()))
    EXPECT_NE(e.path().extension(), ".jnl");
}

}  // namespace
}  // namespace noravik::dbf
