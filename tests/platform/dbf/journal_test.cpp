// What a commit keeps in its journal: only the bytes it changes, and journals of the earlier
// whole-range format are still put back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "file_backends.h"
#include "planted_journal.h"
#include "platform/dbf/errors.h"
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

  testing::PlantedJournal journal;
  journal.wholeRanges = true;
  journal.files = {{"clientes.dbf", table.size()}};
  journal.befores = {{0, rowAt, before}};
  testing::writeFile(dir / "~tx1-0-0.jnl", journal.text());

  auto t = Table::open(path);
  t->goTo(7);
  EXPECT_EQ(std::string(t->recordImage()), before);
  EXPECT_FALSE(fs::exists(dir / "~tx1-0-0.jnl"));
  EXPECT_EQ(testing::readFile(path)[locks::kCommitMarkOffset], 0);
}

// A journal planted in the shared data folder, or one that cannot be put back as it stands, writes
// nothing anywhere: it is set aside under another name with a message naming it, and the table opens
// as it is (its commit mark cleared) instead of being refused at every opening.
TEST(DbfJournal, AJournalThatCannotBePutBackIsSetAsideAndWritesNothing) {
  const uint64_t far = uint64_t{1} << 40;
  struct Case {
    const char* what;
    std::vector<testing::PlantedJournal::File> files;
    uint64_t offset = 0;
    bool damaged = false;
  };
  const std::vector<Case> cases = {
      {"ruta absoluta", {{"@fuera", 7}}},
      {"carpeta de arriba", {{"../fuera.txt", 7}}},
      {"sub-carpeta que sube", {{"sub/../../fuera.txt", 7}}},
      {"archivo que ninguna transacción escribe", {{"notas.txt", 7}}},
      {"índice", {{"clientes.cdx", 7, 3}}},
      {"enlace duro", {{"enlace.dbf", 7}}},
      {"tabla que ya no existe", {{"borrada.dbf", 7}}},
      {"posición absurda", {{"clientes.dbf", far + 100}}, far},
      {"entrada ilegible", {{"clientes.dbf", 7}}, 0, true},
  };
  std::vector<std::string> warned;
  setWarningSink([&](const std::string& text) { warned.push_back(text); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path data = dir / "datos", outside = dir / "fuera.txt";
    fs::create_directories(data / "sub");
    const fs::path path = data / "clientes.dbf";
    makeCustomers(path);
    testing::writeFile(outside, "intacto");
    testing::writeFile(data / "notas.txt", "intacto");
    fs::create_hard_link(outside, data / "enlace.dbf");
    std::string table = testing::readFile(path);
    table[locks::kCommitMarkOffset] = 1;  // as a commit that died leaves it
    testing::writeFile(path, table);

    testing::PlantedJournal journal;
    journal.files = c.files;
    if (journal.files[0].name == "@fuera") journal.files[0].name = outside.string();
    journal.befores = {{0, c.offset, "ESCRITO"}};
    std::string text = journal.text();
    if (c.damaged) text[text.size() - 20] ^= 0x55;
    const fs::path planted = data / "~tx1-0-0.jnl";
    testing::writeFile(planted, text);
    warned.clear();

    auto t = Table::open(path);
    EXPECT_EQ(t->recordCount(), 100u);
    t->close();
    EXPECT_EQ(testing::readFile(outside), "intacto");
    EXPECT_EQ(testing::readFile(data / "notas.txt"), "intacto");
    EXPECT_EQ(fs::file_size(path), table.size());  // grown by nothing, sparse or not
    EXPECT_EQ(testing::readFile(path)[locks::kCommitMarkOffset], 0);
    EXPECT_FALSE(fs::exists(planted));
    EXPECT_EQ(testing::readFile(data / "~tx1-0-0.jnl.rechazado"), text);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("~tx1-0-0.jnl no se aplicó"), std::string::npos) << warned[0];
    EXPECT_NE(warned[0].find("~tx1-0-0.jnl.rechazado"), std::string::npos) << warned[0];
  }
  setWarningSink({});
}

// A transaction's journal names its files by their plain names in its folder, so a table of another
// folder does not join it.
TEST(DbfJournal, ATableOfAnotherFolderDoesNotJoinATransaction) {
  TempDir dir;
  fs::create_directories(dir / "otra");
  makeCustomers(dir / "otra" / "clientes.dbf");
  auto t = Table::open(dir / "otra" / "clientes.dbf");
  Transaction tx(dir.path());
  EXPECT_THROW(tx.enlist(*t), DbfError);
}

}  // namespace
}  // namespace noravik::dbf
