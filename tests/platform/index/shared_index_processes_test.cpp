// Several processes write one table while another reads it through every tag.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <thread>

#include "child_process.h"
#include "file_backends.h"
#include "index_test_support.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/transaction.h"
#include "platform/index/format.h"
#include "test_support.h"

namespace noravik::index {
namespace {

namespace fs = std::filesystem;
using core::Date;
using core::Decimal;
using noravik::testing::spawn;
using noravik::testing::waitExit;
using testing::referenceOrder;
using testing::walk;

const std::vector<TagDefinition> kTags = {
    {"Clave", "Clave", "!Deleted()", false, false},
    {"Nombre", "Upper(Nombre)+Clave", "!Deleted()", false, false},
    {"Fecha", "DtoS(Fecha)+Clave", "Status == \"A\" .AND. !Deleted()", false, false},
    {"Saldo", "Saldo", "", true, false},
    {"Unica", "Status", "", false, true},
};

dbf::OpenOptions shared() {
  return dbf::OpenOptions(dbf::OpenMode::Shared,
                          dbf::WaitPolicy{std::chrono::seconds(60), std::chrono::milliseconds(1), {}, {}});
}

void writeRow(dbf::Table& t, std::mt19937& rng) {
  static const char* names[] = {"Ávila", "Ana", "Núñez", "Nuno", "Ñandú", "Peña", "über"};
  char clave[8];
  std::snprintf(clave, sizeof clave, "%05u", static_cast<unsigned>(rng() % 3000));
  t.setValue("CLAVE", std::string(clave));
  t.setValue("NOMBRE", std::string(names[rng() % std::size(names)]));
  t.setValue("STATUS", rng() % 2 ? "A" : "B");
  t.setValue("SALDO", Decimal(static_cast<int>(rng() % 1000)));
  t.setValue("FECHA", Date(2026, 1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28)));
}

// With `workstations`, each process is a separate computer with a page cache of its own.
void threeWritersAndAReader(bool workstations) {
  noravik::testing::TempDir dir;
  const fs::path path = dir / "Clientes.dbf";
  dbf::Table::create(path, {{"CLAVE", 'C', 5, 0},
                            {"NOMBRE", 'C', 20, 0},
                            {"STATUS", 'C', 1, 0},
                            {"SALDO", 'N', 10, 2},
                            {"FECHA", 'D', 8, 0}})
      ->close();
  {
    auto t = dbf::Table::open(path, shared());
    TableIndex ix(*t, kTags);
    std::mt19937 rng(1);
    for (int i = 0; i < 300; ++i) {
      const uint32_t r = t->append();
      writeRow(*t, rng);
      t->flushRecord();
      t->unlockRecord(r);
    }
  }
  std::vector<pid_t> writers;
  for (int w = 0; w < 3; ++w)
    writers.push_back(spawn([&, w] {
      noravik::testing::WorkstationBackend backend;
      noravik::testing::BackendScope scope(workstations ? &backend : nullptr);
      auto t = dbf::Table::open(path, shared());
      TableIndex ix(*t, kTags);
      std::mt19937 rng(100 + w);
      for (int i = 0; i < 1500; ++i) {
        if (rng() % 3 == 0) {
          const uint32_t r = t->append();
          writeRow(*t, rng);
          t->flushRecord();
          t->unlockRecord(r);
          continue;
        }
        const uint32_t r = 1 + rng() % t->recordCount();
        t->lockRecord(r);
        t->goTo(r);
        if (rng() % 4 == 0)
          t->deleted() ? t->recall() : t->deleteRecord();
        else
          writeRow(*t, rng);
        t->flushRecord();
        t->unlockRecord(r);
      }
    }));
  const fs::path done = dir / "done";
  const pid_t reader = spawn([&] {
    noravik::testing::WorkstationBackend backend;
    noravik::testing::BackendScope scope(workstations ? &backend : nullptr);
    auto t = dbf::Table::open(path, shared());
    TableIndex ix(*t, kTags);
    auto c = ix.cursor();
    // Reads every order, over and over, until the writers are through.
    while (!fs::exists(done))
      for (const auto& tag : kTags) {
        c->setOrder(tag.name);
        uint64_t n = 0;
        for (c->goTop(); !c->eof(); c->skip(1)) ++n;
        // A row is met twice only when a writer moved its key ahead of the walk: never more often
        // than the writers write.
        if (n > t->recordCount() + 3 * 1500) throw core::Error("the walk met more rows than there are");
        c->keyCount();
      }
  });
  for (pid_t p : writers) EXPECT_EQ(waitExit(p), 0);
  noravik::testing::writeFile(done, "");
  EXPECT_EQ(waitExit(reader), 0);

  auto t = dbf::Table::open(path, shared());
  TableIndex ix(*t, kTags);
  EXPECT_EQ(ix.index().rebuilds(), 0);
  auto c = ix.cursor();
  std::vector<std::vector<uint32_t>> before;
  for (const auto& tag : kTags) {
    SCOPED_TRACE(tag.name);
    c->setOrder(tag.name);
    before.push_back(walk(*c));
    EXPECT_EQ(before.back(), referenceOrder(*t, tag));
  }
  EXPECT_NO_THROW(ix.index().verify());
  ix.index().rebuild();
  for (size_t i = 0; i < kTags.size(); ++i) {
    c->setOrder(kTags[i].name);
    EXPECT_EQ(walk(*c), before[i]) << kTags[i].name;
  }
}

TEST(IndexProcesses, ThreeWritersAndAReaderLeaveEveryTagEqualToARebuild) {
  threeWritersAndAReader(false);
}

TEST(IndexProcesses, ThreeWorkstationsAndAReaderLeaveEveryTagEqualToARebuild) {
  threeWritersAndAReader(true);
}

// A writer that dies in the middle of an index update leaves the sequence odd and its lock free: the
// next process to read rebuilds the file instead of trusting it.
TEST(IndexProcesses, AWriterKilledMidUpdateLeavesARebuild) {
  noravik::testing::TempDir dir;
  const fs::path path = dir / "T.dbf";
  dbf::Table::create(path, {{"CLAVE", 'C', 5, 0}})->close();
  auto t = dbf::Table::open(path, shared());
  TableIndex ix(*t, {{"Clave", "Clave", "", false, false}});
  for (int i = 0; i < 2000; ++i) {
    const uint32_t r = t->append();
    t->setValue("CLAVE", std::to_string(99999 - i));
    t->flushRecord();
    t->unlockRecord(r);
  }
  const pid_t child = spawn([&] {
    PageFile file(indexPathFor(path), 1024);
    if (!file.tryLockWriter()) throw core::Error("no lock");
    char* h = file.header();
    format::put<uint64_t>(h, format::kSequenceAt, format::get<uint64_t>(h, format::kSequenceAt) + 1);
    // Half an update: some pages scribbled on, then the process is gone.
    for (uint32_t p = 1; p < format::get<uint32_t>(h, format::kPageCountAt); p += 2)
      std::memset(file.page(p) + 16, 0, 64);
    file.writeBack();
    ::kill(::getpid(), SIGKILL);
  });
  waitExit(child);
  auto c = ix.cursor();
  c->setOrder("Clave");
  EXPECT_EQ(walk(*c), referenceOrder(*t, {"Clave", "Clave", "", false, false}));
  EXPECT_EQ(ix.index().rebuilds(), 2);  // made, then rebuilt after the dead writer
}

// A transaction killed half-way leaves nothing: its rows and index entries stayed in the dead process,
// so the next process finds the table and the index as they were.
TEST(IndexProcesses, ATransactionRolledBackByRecoveryLeavesNoStaleKeys) {
  noravik::testing::TempDir dir;
  const fs::path path = dir / "T.dbf";
  const TagDefinition tag{"Clave", "Clave", "!Deleted()", false, false};
  dbf::Table::create(path, {{"CLAVE", 'C', 5, 0}})->close();
  {
    auto t = dbf::Table::open(path, shared());
    TableIndex ix(*t, {tag});
    for (int i = 0; i < 50; ++i) {
      const uint32_t r = t->append();
      t->setValue("CLAVE", std::to_string(10000 + i));
      t->flushRecord();
      t->unlockRecord(r);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // file times move in ticks
  const pid_t child = spawn([&] {
    auto t = dbf::Table::open(path, shared());
    TableIndex ix(*t, {tag});
    dbf::Transaction tx(dir.path());
    tx.enlist(*t);
    for (uint32_t r = 1; r <= 10; ++r) {
      t->lockRecord(r);
      t->goTo(r);
      t->setValue("CLAVE", "0000" + std::to_string(r % 10));
      t->flushRecord();
    }
    t->lockRecord(11);
    t->goTo(11);
    t->deleteRecord();
    ::kill(::getpid(), SIGKILL);
  });
  EXPECT_EQ(waitExit(child), -1);             // killed
  auto t = dbf::Table::open(path, shared());  // finds the dead transaction and rolls it back
  TableIndex ix(*t, {tag});
  auto c = ix.cursor();
  c->setOrder("Clave");
  const auto rows = walk(*c);
  EXPECT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows, referenceOrder(*t, tag));
}

// Index entries are part of the transaction: a rollback leaves the index as it was without a rebuild,
// a commit puts them in, and an index another station holds stops the write before the row is written.
TEST(IndexProcesses, IndexEntriesCommitAndRollBackWithTheRows) {
  noravik::testing::TempDir dir;
  const fs::path path = dir / "T.dbf";
  const TagDefinition tag{"Clave", "Clave", "!Deleted()", false, false};
  dbf::Table::create(path, {{"CLAVE", 'C', 5, 0}})->close();
  auto t = dbf::Table::open(path, dbf::OpenOptions(dbf::OpenMode::Shared, dbf::WaitPolicy::noWait()));
  IndexOptions options;
  options.lockWait = std::chrono::milliseconds(50);
  TableIndex ix(*t, {tag}, options);
  for (int i = 0; i < 20; ++i) {
    t->append();
    t->setValue("CLAVE", std::to_string(10000 + i));
    t->unlockAll();
  }
  auto change = [&](dbf::Transaction& tx) {
    tx.enlist(*t);
    t->lockRecord(3);
    t->goTo(3);
    t->setValue("CLAVE", "00003");
    t->append();
    t->setValue("CLAVE", "00000");
    t->lockRecord(5);
    t->goTo(5);
    t->deleteRecord();
  };
  const auto before = referenceOrder(*t, tag);
  const int rebuilds = ix.index().rebuilds();
  {
    dbf::Transaction tx(dir.path());
    change(tx);
    tx.rollback();
  }
  auto c = ix.cursor();
  c->setOrder("Clave");
  EXPECT_EQ(walk(*c), before);
  EXPECT_EQ(ix.index().rebuilds(), rebuilds);

  // Another station holds the index: the commit fails and nothing is written; so does a plain write.
  {
    PageFile other(indexPathFor(path), 1024);
    ASSERT_TRUE(other.tryLockWriter());
    dbf::Transaction tx(dir.path());
    change(tx);
    EXPECT_THROW(tx.commit(), core::Error);
    t->lockRecord(7);
    t->goTo(7);
    t->setValue("CLAVE", "00007");
    EXPECT_THROW(t->unlockRecord(7), core::Error);
    auto check = dbf::Table::open(path, dbf::OpenMode::ReadOnly);
    EXPECT_EQ(check->recordCount(), 20u);
    check->goTo(7);
    EXPECT_EQ(check->value("CLAVE").asText(), "10006");  // the row was not written
    check->goTo(3);
    EXPECT_EQ(check->value("CLAVE").asText(), "10002");
    other.unlockWriter();
  }
  t->unlockRecord(7);  // tried again, the row and its key go in
  c = ix.cursor();
  c->setOrder("Clave");
  EXPECT_EQ(walk(*c), referenceOrder(*t, tag));

  {
    dbf::Transaction tx(dir.path());
    change(tx);
    tx.commit();
  }
  c = ix.cursor();
  c->setOrder("Clave");
  const auto after = walk(*c);
  EXPECT_EQ(after, referenceOrder(*t, tag));
  EXPECT_EQ(after.front(), 21u);
  EXPECT_EQ(ix.index().rebuilds(), rebuilds);
}

// A table of ten rows with its index.
void tenRows(const fs::path& path, const TagDefinition& tag) {
  auto t = dbf::Table::create(path, {{"CLAVE", 'C', 5, 0}}, dbf::OpenMode::Shared);
  TableIndex ix(*t, {tag});
  for (int i = 0; i < 10; ++i) {
    t->append();
    t->setValue("CLAVE", std::to_string(10000 + i));
    t->unlockAll();
  }
}

// Record 4 was rewritten to "00004" before its writer died, and the index, as the next opening
// finds it, has it where a fresh sort puts it.
void expectRowFourRewrittenAndIndexed(const fs::path& path, const TagDefinition& tag) {
  auto t = dbf::Table::open(path, shared());
  t->goTo(4);
  ASSERT_EQ(t->value("CLAVE").asText(), "00004");  // the row reached the file
  TableIndex ix(*t, {tag});
  auto c = ix.cursor();
  c->setOrder("Clave");
  EXPECT_EQ(walk(*c), referenceOrder(*t, tag));
}

// A process killed between writing a row and putting it in the index leaves an index that says it
// is being changed: the next process rebuilds it instead of trusting it.
TEST(IndexProcesses, KillBetweenRowAndIndexLeavesAnIndexThatIsRebuilt) {
  noravik::testing::TempDir dir;
  const fs::path path = dir / "T.dbf";
  const TagDefinition tag{"Clave", "Clave", "", false, false};
  tenRows(path, tag);
  const pid_t child = spawn([&] {
    noravik::testing::FaultBackend backend;
    noravik::testing::BackendScope scope(&backend);
    auto t = dbf::Table::open(path, shared());
    TableIndex ix(*t, {tag});
    t->lockRecord(4);
    t->goTo(4);
    t->setValue("CLAVE", "00004");
    // The index's "being changed" mark is the first write, the row the second.
    backend.arm(2, noravik::testing::FaultBackend::Effect::ExitAfter);
    t->unlockRecord(4);
  });
  ASSERT_EQ(waitExit(child), 9);
  expectRowFourRewrittenAndIndexed(path, tag);
}

// A workstation whose row reached the file server while the index's "being changed" mark was still
// held back in its own cache, and that then died, must not leave an index that a station which had
// it open all along carries on as current: the mark goes out before the row.
class DyingWorkstation : public noravik::testing::WorkstationBackend {
 public:
  int setLock(int fd, short type, uint64_t start, uint64_t len) override {
    const int rc = WorkstationBackend::setLock(fd, type, start, len);
    // Giving a row's guard back has sent the row on to the server.
    if (armed && type == F_UNLCK && start >= dbf::locks::kGuard) ::raise(SIGKILL);
    return rc;
  }
  bool armed = false;
};

TEST(IndexProcesses, AWorkstationThatDiesAfterItsRowLeavesNoIndexThatLooksCurrent) {
  noravik::testing::TempDir dir;
  const fs::path path = dir / "T.dbf";
  const TagDefinition tag{"Clave", "Clave", "", false, false};
  tenRows(path, tag);
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  char byte = 0;
  const pid_t other = spawn([&] {
    noravik::testing::WorkstationBackend backend;
    noravik::testing::BackendScope scope(&backend);
    auto t = dbf::Table::open(path, shared());
    TableIndex ix(*t, {tag});
    auto c = ix.cursor();
    c->setOrder("Clave");
    walk(*c);  // the index is in this station's cache
    char b = 1;
    if (::write(ready[1], &b, 1) != 1 || ::read(go[0], &b, 1) != 1) throw std::runtime_error("pipe");
    t->append();
    t->setValue("CLAVE", "20000");
    t->unlockAll();
  });
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const pid_t dying = spawn([&] {
    DyingWorkstation backend;
    noravik::testing::BackendScope scope(&backend);
    auto t = dbf::Table::open(path, shared());
    TableIndex ix(*t, {tag});
    t->lockRecord(4);
    t->goTo(4);
    t->setValue("CLAVE", "00004");
    backend.armed = true;
    t->unlockRecord(4);
  });
  EXPECT_EQ(waitExit(dying), -1);
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  EXPECT_EQ(waitExit(other), 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  expectRowFourRewrittenAndIndexed(path, tag);
}

// A row appended by a program that does not keep the index (here a handle without one) is a row the
// index never took in; a workstation killed in the middle of its append leaves nothing at all. The
// next change another station makes past them, whether an append, a committed transaction or a
// write to that very row that leaves its key as it was, must not leave an index that covers the
// table's count yet lacks that row.
TEST(IndexProcesses, ARowTheIndexNeverTookInIsNotLostFromIt) {
  const TagDefinition tag{"Clave", "Clave", "", false, false};
  const std::vector<std::pair<const char*, std::function<void(const fs::path&, dbf::Table&)>>> cases = {
      {"append",
       [](const fs::path&, dbf::Table& t) {
         t.append();
         t.setValue("CLAVE", "20000");
         t.unlockAll();
       }},
      {"transaction",
       [](const fs::path& dir, dbf::Table& t) {
         dbf::Transaction tx(dir);
         tx.enlist(t);
         t.append();
         t.setValue("CLAVE", "20000");
         tx.commit();
         t.unlockAll();
       }},
      {"same key",
       [](const fs::path&, dbf::Table& t) {
         t.lockRecord(11);
         t.goTo(11);
         t.setValue("VER", 7);
         t.unlockAll();
       }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    noravik::testing::TempDir dir;
    const fs::path path = dir / "T.dbf";
    {
      auto t = dbf::Table::create(path, {{"CLAVE", 'C', 5, 0}, {"VER", 'N', 4, 0}}, dbf::OpenMode::Shared);
      TableIndex ix(*t, {tag});
      for (int i = 0; i < 10; ++i) {
        t->append();
        t->setValue("CLAVE", std::to_string(10000 + i));
        t->unlockAll();
      }
    }
    {
      auto t = dbf::Table::open(path, shared());
      TableIndex ix(*t, {tag});
      const pid_t killed = spawn([&] {
        auto mine = dbf::Table::open(path, shared());
        TableIndex mineIx(*mine, {tag});
        mine->append();
        mine->setValue("CLAVE", "00001");
        ::raise(SIGKILL);
      });
      ASSERT_EQ(waitExit(killed), -1);
      EXPECT_EQ(t->recordCount(), 10u);
      const pid_t unindexed = spawn([&] {
        auto mine = dbf::Table::open(path, shared());
        mine->append();
        mine->unlockAll();
      });
      ASSERT_EQ(waitExit(unindexed), 0);
      change(dir.path(), *t);
      auto c = ix.cursor();
      c->setOrder("Clave");
      EXPECT_EQ(walk(*c), referenceOrder(*t, tag));
    }
    auto t = dbf::Table::open(path, shared());
    TableIndex ix(*t, {tag});
    auto c = ix.cursor();
    c->setOrder("Clave");
    EXPECT_EQ(walk(*c), referenceOrder(*t, tag));
  }
}

// What another station wrote is what this one decides on, though it read the files before: an index
// seek sees the other's new key and row 5's changed one, a memo read under the record's lock is the
// new memo (in blocks past the file's end as this station last saw it), and the row appended there
// can be locked at once. Each station keeps a cache of its own on a network share (two mounts).
TEST(IndexProcesses, WhatAnotherStationWroteIsWhatThisOneDecidesOn) {
  const TagDefinition tag{"Clave", "Clave", "", false, false};
  noravik::testing::TempDir dir;
  const fs::path path = dir / "T.dbf";
  {
    auto t = dbf::Table::create(path, {{"CLAVE", 'C', 8, 0}, {"NOTAS", 'M', 0, 0}}, dbf::OpenMode::Shared);
    TableIndex ix(*t, {tag});
    for (int i = 1; i <= 10; ++i) {
      t->append();
      t->setValue("CLAVE", "K" + std::to_string(i));
      t->setValue("NOTAS", "memo " + std::to_string(i));
      t->unlockAll();
    }
  }
  dbf::OpenOptions brief = shared();
  brief.lockWait.timeout = std::chrono::seconds(1);
  auto t = dbf::Table::open(path, brief);
  TableIndex ix(*t, {tag});
  auto c = ix.cursor();
  c->setOrder("Clave");
  // This station reads all it will decide on, so that its cache holds it.
  ASSERT_TRUE(c->seek(core::Value("K5")));
  ASSERT_FALSE(c->seek(core::Value("NUEVA")));
  t->lockRecord(5);
  t->goTo(5);
  ASSERT_EQ(t->value("NOTAS").asText(), "memo 5");
  t->unlockAll();
  ASSERT_EQ(t->recordCount(), 10u);
  const std::string longer(3000, 'x');
  const pid_t other = spawn([&] {
    auto mine = dbf::Table::open(path, shared());
    TableIndex mineIx(*mine, {tag});
    mine->append();
    mine->setValue("CLAVE", "NUEVA");
    mine->unlockAll();
    mine->lockRecord(5);
    mine->goTo(5);
    mine->setValue("CLAVE", "CINCO");
    mine->setValue("NOTAS", longer);
    mine->unlockAll();
  });
  ASSERT_EQ(waitExit(other), 0);
  EXPECT_TRUE(c->seek(core::Value("NUEVA")));
  EXPECT_EQ(c->recNo(), 11u);
  EXPECT_FALSE(c->seek(core::Value("K5")));
  EXPECT_TRUE(c->seek(core::Value("CINCO")));
  EXPECT_EQ(c->recNo(), 5u);
  t->lockRecord(5);
  t->goTo(5);
  EXPECT_EQ(t->value("NOTAS").asText(), longer);
  t->unlockAll();
  EXPECT_NO_THROW(t->lockRecord(11));
  t->unlockAll();
}

// Index pages go through the engine's file calls: a page write that fails after the row is written
// (a full disk) leaves the file marked as being changed, and the next opening rebuilds it.
TEST(IndexProcesses, AFailedPageWriteLeavesAnIndexThatIsRebuilt) {
  noravik::testing::TempDir dir;
  const fs::path path = dir / "T.dbf";
  const TagDefinition tag{"Clave", "Clave", "", false, false};
  tenRows(path, tag);
  {
    noravik::testing::FaultBackend backend;
    noravik::testing::BackendScope scope(&backend);
    auto t = dbf::Table::open(path, shared());
    TableIndex ix(*t, {tag});
    t->lockRecord(4);
    t->goTo(4);
    t->setValue("CLAVE", "00004");
    // The index's mark, the row, then the index's page.
    backend.arm(3, noravik::testing::FaultBackend::Effect::Fail, ENOSPC);
    t->unlockRecord(4);
    EXPECT_TRUE(backend.hit());
  }
  auto t = dbf::Table::open(path, shared());
  TableIndex ix(*t, {tag});
  EXPECT_EQ(ix.index().rebuilds(), 1);
  auto c = ix.cursor();
  c->setOrder("Clave");
  EXPECT_EQ(walk(*c), referenceOrder(*t, tag));
  c->seek(core::Value("00004"));
  EXPECT_EQ(c->recNo(), 4u);
}

}  // namespace
}  // namespace noravik::index
