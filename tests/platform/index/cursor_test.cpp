/*
 * Tests a cursor over a table's compound index: ordering, navigation, seek, scope, filter, key
 * numbers and counts, relations, temporary tags and the rebuilding of index files that cannot be
 * relied on. The TableTest fixture creates an empty Clientes table under a fixed clock, opens it
 * shared and builds a TableIndex over the ten tags in kTags. Tests add rows with put, change them
 * with update, and compare each tag's forward and backward walk with referenceOrder computed from
 * the table itself. Second handles opened on the same file check that their writes reach this
 * cursor. A separate build test drives CompoundIndex from a synthetic TableSource and watches its
 * run files through /proc/self/fd.
 */
#include "platform/index/cursor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <thread>

#include "index_test_support.h"
#include "platform/core/date.h"
#include "platform/dbf/transaction.h"
#include "platform/index/format.h"
#include "test_support.h"

namespace noravik::index {
namespace {

namespace fs = std::filesystem;
using core::Date;
using core::Decimal;
using core::Value;
using testing::referenceOrder;
using testing::walk;
using testing::walkBack;

// CLAVE is five characters because put writes the number zero-padded; rows are built only through
// these names.
const std::vector<dbf::FieldSpec> kFields = {{"CLAVE", 'C', 5, 0},  {"NOMBRE", 'C', 20, 0},
                                             {"STATUS", 'C', 1, 0}, {"SALDO", 'N', 10, 2},
                                             {"FECHA", 'D', 8, 0},  {"ACTIVO", 'L', 1, 0}};

const std::vector<TagDefinition> kTags = {
    {"Clave", "Clave", "!Deleted()", false, false},
    {"Nombre", "Upper(Nombre)", "!Deleted()", false, false},
    {"Todos", "Upper(NOMBRE)+Clave", "", false, false},
    {"Activos", "Clave", "Status == \"A\" .AND. !Deleted()", false, false},
    {"Saldo", "Saldo", "!Deleted()", true, false},
    {"Fecha", "DtoS(Fecha)+Clave", "!Deleted()", false, false},
    {"Status", "Status", "", false, true},
    {"Alta", "Fecha", "", false, false},
    {"Papelera", "Clave", "Deleted()", false, false},
    {"Ciclo", "DToS(Fecha)", "!Deleted() .AND. Year(Fecha) == Year(Date())", false, false},
};

// Accented and case variants of the same letters, so Upper() keys collide and the order across Á,
// Ñ, Ú and the plain letters is exercised.
const char* kNames[] = {"Ávila", "avila",  "AVILA",   "Núñez", "Nuno", "Ñandú",
                        "Peña",  "Zapata", "Álvarez", "über",  "Ana"};

class TableTest : public ::testing::Test {
 protected:
  // The clock is fixed before the table and index exist, so Ciclo's Year(Date()) is 2026 when the
  // tags are first built; clock_ is declared before scoped_, which relies on it.
  TableTest() : clock_(core::Timestamp(2026, 6, 15, 12, 0, 0)), scoped_(clock_) {
    path_ = dir_ / "Clientes.dbf";
    // Created and closed at once so that open() can reopen it in shared mode like every other
    // handle in these tests.
    dbf::Table::create(path_, kFields)->close();
    open();
  }

  void open() {
    // The index refers to *table_, so it must go before the table it points to is replaced on the
    // next line.
    index_.reset();
    table_ = dbf::Table::open(path_, dbf::OpenOptions(dbf::OpenMode::Shared));
    index_ = std::make_unique<TableIndex>(*table_, kTags);
  }

  void put(int clave, const std::string& nombre, const char* status, const char* saldo, Date fecha,
           bool activo) {
    // The new record's number is kept so that it can be unlocked after the flush and other handles
    // can then lock it.
    const uint32_t r = table_->append();
    char buf[8];
    // Clave 7 becomes "00007"; randomRows keeps claves below 400, so the text always fits the
    // five-character field.
    std::snprintf(buf, sizeof buf, "%05d", clave);
    table_->setValue("CLAVE", std::string(buf));
    table_->setValue("NOMBRE", nombre);
    table_->setValue("STATUS", status);
    table_->setValue("SALDO", Decimal::fromText(saldo));
    table_->setValue("FECHA", fecha);
    table_->setValue("ACTIVO", activo);
    table_->flushRecord();
    table_->unlockRecord(r);
  }

  void randomRows(int n, std::mt19937& rng) {
    for (int i = 0; i < n; ++i) {
      // Years 2024 to 2027, so only some rows fall in Ciclo's current year (2026 under the
      // fixture's clock).
      const int year = 2024 + static_cast<int>(rng() % 4);
      // Claves from 0 to 399 over hundreds of rows give duplicate keys. The names look like "Peña
      // 3". Status is "A" in about two of three rows, saldo is a whole number from -500 to 1499,
      // and about one row in nine has a blank date.
      put(static_cast<int>(rng() % 400),
          kNames[rng() % std::size(kNames)] + std::string(" ") + std::to_string(rng() % 5),
          (rng() % 3) ? "A" : "B", std::to_string(static_cast<int>(rng() % 2000) - 500).c_str(),
          rng() % 9 == 0 ? Date()
                         : Date(year, 1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28)),
          rng() % 2);
    }
  }

  // The change runs while the table stands on recno, so the lambdas write to that row; the lock is
  // held from before the move until after the flush.
  void update(uint32_t recno, const std::function<void()>& change) {
    table_->lockRecord(recno);
    table_->goTo(recno);
    change();
    table_->flushRecord();
    table_->unlockRecord(recno);
  }

  // For every tag, both the forward walk and the backward walk must equal the order derived from
  // the table. verify() then checks the index's own structure.
  void expectEveryTagRight() {
    auto c = index_->cursor();
    for (const auto& tag : kTags) {
      SCOPED_TRACE(tag.name);
      ASSERT_EQ(c->setOrder(tag.name), std::nullopt);
      const auto expected = referenceOrder(*table_, tag);
      EXPECT_EQ(walk(*c), expected);
      EXPECT_EQ(walkBack(*c), expected);
    }
    // Must not throw after any sequence of writes a test has made.
    EXPECT_NO_THROW(index_->index().verify());
  }

  // Members are built in this order and destroyed in reverse: the clock is in place before the
  // table and index, and index_ is destroyed before table_, which it refers to.
  noravik::testing::TempDir dir_;
  core::FixedClock clock_;
  core::ScopedClock scoped_;
  fs::path path_;
  std::unique_ptr<dbf::Table> table_;
  std::unique_ptr<TableIndex> index_;
};

TEST_F(TableTest, EveryTagFollowsItsKeyThroughWritesAndReopening) {
  // A fixed seed keeps the random rows and edits the same on every run.
  std::mt19937 rng(11);
  randomRows(600, rng);
  expectEveryTagRight();

  for (int i = 0; i < 400; ++i) {
    // A row between 1 and the current record count, which grows as case 3 appends.
    const uint32_t r = 1 + rng() % table_->recordCount();
    switch (rng() % 4) {
      case 0:
        update(r, [&] { table_->setValue("NOMBRE", std::string(kNames[rng() % std::size(kNames)])); });
        break;
      case 1:
        update(r, [&] { table_->setValue("STATUS", (rng() % 2) ? "A" : "B"); });
        break;
      case 2:
        // Toggles the deleted flag, so the row leaves and re-enters every tag filtered on
        // Deleted().
        update(r, [&] { table_->deleted() ? table_->recall() : table_->deleteRecord(); });
        break;
      default:
        randomRows(1, rng);
    }
  }
  expectEveryTagRight();
  EXPECT_EQ(index_->index().rebuilds(), 1);  // only when the file was first made

  // A fresh TableIndex counts its own rebuilds, so 0 means the saved file was taken as current.
  open();
  EXPECT_EQ(index_->index().rebuilds(), 0);
  expectEveryTagRight();
}

// A pack writes a new table file over the old one: the index it rebuilds belongs to the new file, so
// the next opening takes it as it is.
TEST_F(TableTest, AnIndexRebuiltByAPackIsCurrentForTheNextOpening) {
  std::mt19937 rng(5);
  randomRows(300, rng);
  // Deletes rows 10, 20, … 300: thirty rows, so 270 remain after the pack.
  for (uint32_t r = 10; r <= 300; r += 10) update(r, [&] { table_->deleteRecord(); });
  index_.reset();
  // The index is dropped before the table closes because it refers to the table; the pack below is
  // done under an exclusive open.
  table_->close();
  table_ = dbf::Table::open(path_, dbf::OpenOptions(dbf::OpenMode::Exclusive));
  index_ = std::make_unique<TableIndex>(*table_, kTags);
  table_->pack();
  // The pack makes this handle rebuild once.
  EXPECT_EQ(index_->index().rebuilds(), 1);
  index_.reset();
  table_->close();

  open();
  EXPECT_EQ(index_->index().rebuilds(), 0);
  EXPECT_EQ(table_->recordCount(), 270u);
  expectEveryTagRight();
}

// A build whose keys do not fit its sort memory merges sorted runs from temporary files.
TEST_F(TableTest, BuildingWithinASmallSortMemoryGivesTheSameOrder) {
  std::mt19937 rng(17);
  randomRows(3000, rng);
  index_.reset();
  // Removing the file makes the next constructor build every tag from scratch under the small sort
  // memory.
  fs::remove(indexPathFor(path_));
  IndexOptions small;
  small.sortMemory = 1;  // runs of the fewest entries
  index_ = std::make_unique<TableIndex>(*table_, kTags, small);
  expectEveryTagRight();
}

// Files this process holds open whose names are gone (the run files of a build), and their bytes.
struct UnnamedFiles {
  // Number of open descriptors whose file has been unlinked.
  int count = 0;
  // Sum of their sizes in bytes.
  uint64_t bytes = 0;
};
// Each /proc/self/fd entry is a link to an open file, and Linux appends " (deleted)" to the target
// of one whose name is gone. stat on the fd path follows the link to the open file itself. If
// /proc cannot be read, the iterator stops at once and zero is returned.
UnnamedFiles openUnnamedFiles() {
  UnnamedFiles found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkEc;
    const std::string target = fs::read_symlink(entry.path(), linkEc).string();
    // Descriptors whose link cannot be read, or whose file still has a name, are not counted.
    if (linkEc || !target.ends_with(" (deleted)")) continue;
    ++found.count;
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) == 0) found.bytes += static_cast<uint64_t>(st.st_size);
  }
  return found;
}

// Rows of a key that repeats in a fixed pattern, and a look at the open run files each time the build
// asks for the next batch (the build reads 16384 records a batch).
class CountingRows : public TableSource {
 public:
  // The number of rows this source reports, fixed at construction.
  explicit CountingRows(uint32_t count) : count_(count) {}
  uint32_t recordCount() override { return count_; }
  // Every call first samples the unnamed files, so runBytesSeen records how much run data the
  // build has written between batches. Then it fills n 7-byte records: a blank deleted flag and
  // six digits of (recno × 7919) mod 1000000. For example, record 1 gives "007919" and record 2
  // gives "015838".
  void readRecords(uint32_t first, uint32_t n, char* out) override {
    const UnnamedFiles now = openUnnamedFiles();
    // Only growth over the baseline counts; the min keeps the unsigned subtraction from wrapping
    // when fewer bytes are open than at the start.
    runBytesSeen = std::max(runBytesSeen, now.bytes - std::min(now.bytes, baseline.bytes));
    char record[8];
    for (uint32_t i = 0; i < n; ++i) {
      // snprintf writes eight bytes including the terminator, and only the first seven go to out.
      std::snprintf(record, sizeof record, " %06u", ((first + i) * 7919u) % 1000000u);
      std::memcpy(out + size_t(i) * 7, record, 7);
    }
  }
  // Taken when the source is built, before the index exists, so descriptors the process already
  // had are not counted.
  UnnamedFiles baseline = openUnnamedFiles();
  uint64_t runBytesSeen = 0;

 private:
  uint32_t count_;
};

TEST(IndexBuild, KeysBeyondTheSortMemoryGoThroughRunFilesThatAreRemoved) {
  noravik::testing::TempDir dir;
  auto layout = std::make_shared<RecordLayout>("T", std::vector<FieldLayout>{{"CLAVE", 'C', 1, 6, 0}}, 7);
  CountingRows rows(40000);
  IndexOptions small;
  small.sortMemory = 1;  // runs of the fewest entries
  {
    CompoundIndex index(dir / "t.nvx", layout, {{"Clave", "Clave", "", false, false}}, rows, small);
    auto c = std::make_unique<Cursor>(rows, layout, &index);
    ASSERT_EQ(c->setOrder("Clave"), std::nullopt);
    std::string previous, key(6, ' ');
    uint32_t walked = 0;
    // Rereads each record the cursor stands on and requires its key to be no less than the
    // previous one, over all 40000 rows.
    for (c->goTop(); !c->eof(); c->skip(1), ++walked) {
      char record[8];
      rows.readRecords(c->recNo(), 1, record);
      key.assign(record + 1, 6);
      EXPECT_LE(previous, key);
      previous = key;
    }
    EXPECT_EQ(walked, 40000u);
  }
  // The second batch found the first one's entries (6 key bytes and the record number) on disk.
  EXPECT_GE(rows.runBytesSeen, 16384u * 10u);
  // Once the index is gone, no unnamed file beyond those open at the start remains.
  EXPECT_EQ(openUnnamedFiles().count, rows.baseline.count);
}

TEST_F(TableTest, KeyNoAndKeyCountUnderScopeAndFilter) {
  std::mt19937 rng(5);
  randomRows(300, rng);
  // Two deleted rows, so the cases that hide deleted rows differ from those that show them.
  update(3, [&] { table_->deleteRecord(); });
  update(7, [&] { table_->deleteRecord(); });
  struct Case {
    const char* tag;
    const char* top;  // scope on the key text, empty for none
    const char* bottom;
    const char* filter;
    bool hideDeleted;
  } cases[] = {
      {"Clave", "", "", "", false},
      {"Clave", "00100", "00199", "", false},
      {"Clave", "001", "002", "", false},
      {"Nombre", "ÁVILA", "ÑANDÚ", "", false},
      {"Clave", "00050", "", "Saldo > 0", false},
      {"Todos", "", "", "", true},
      {"Todos", "N", "P", "Status == 'A'", true},
      {"Saldo", "", "", "", false},
      {"Status", "", "", "", false},
      {"", "", "", "", false},
      {"", "", "", "Saldo < 0", true},
  };
  auto c = index_->cursor();
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.tag) + " [" + k.top + ", " + k.bottom + "] " + k.filter);
    c->setOrder(k.tag);
    // A scope is set only when one side is given; with no tag, clearScope is not called at all.
    if (*k.top || *k.bottom)
      c->setScope(*k.top ? std::optional<Value>(k.top) : std::nullopt,
                  *k.bottom ? std::optional<Value>(k.bottom) : std::nullopt);
    else if (*k.tag)
      c->clearScope();
    c->setFilter(k.filter);
    c->setHideDeleted(k.hideDeleted);
    const auto rows = walk(*c);
    // The count must match the rows the walk reaches under the same scope, filter and hiding.
    EXPECT_EQ(c->keyCount(), rows.size());
    // Every seventh row (rows 1, 8, 15 …) is checked: keyNo gives its 1-based place, and goToKeyNo
    // of that place lands back on it.
    for (size_t i = 0; i < rows.size(); i += 7) {
      c->goTo(rows[i]);
      EXPECT_EQ(c->keyNo(), i + 1) << "row " << rows[i];
      ASSERT_TRUE(c->goToKeyNo(i + 1));
      EXPECT_EQ(c->recNo(), rows[i]);
    }
    // One past the last place fails and leaves the cursor at the end.
    EXPECT_FALSE(c->goToKeyNo(rows.size() + 1));
    EXPECT_TRUE(c->eof());
    // Cleared so that a filter from this case does not carry into the next.
    c->clearFilter();
  }
}

// Without a filter the count comes from the index and, where the tag keeps deleted rows that are
// hidden, their deleted flags alone: it is the walk's for a unique key whose first row is deleted, on
// a scope, in natural order, inside a transaction (the rows are read, not looked at in the file) and
// after another handle deleted a row.
TEST_F(TableTest, KeyCountWithoutAFilterIsTheWalksWhateverIsHidden) {
  std::mt19937 rng(11);
  randomRows(300, rng);
  auto c = index_->cursor();
  c->setOrder("Status");
  const std::vector<uint32_t> firstOfEachStatus = walk(*c);  // what the unique tag shows
  // The unique tag shows one row per status, and randomRows uses only "A" and "B".
  ASSERT_EQ(firstOfEachStatus.size(), 2u);
  // Deleting the row the unique tag shows for the first status, plus three others.
  for (uint32_t recno : {firstOfEachStatus[0], uint32_t{20}, uint32_t{21}, uint32_t{300}})
    update(recno, [&] { table_->deleteRecord(); });
  struct Case {
    const char* tag;
    const char* top;
    const char* bottom;
  } cases[] = {
      {"Status", "", ""},   {"Status", "B", "B"}, {"Todos", "", ""},       {"Todos", "N", "P"},
      {"Papelera", "", ""}, {"", "", ""},         {"Clave", "001", "002"},
  };
  auto expectWalk = [&](const std::string& when) {
    for (const auto& k : cases)
      for (const bool hide : {true, false}) {
        SCOPED_TRACE(when + ": " + k.tag + " [" + k.top + ", " + k.bottom + "] " +
                     (hide ? "hidden" : "shown"));
        c->setOrder(k.tag);
        if (*k.top)
          c->setScope(Value(k.top), Value(k.bottom));
        else if (*k.tag)
          c->clearScope();
        c->setHideDeleted(hide);
        // The cursor stands on row 5 before the walk and again before the count, so the check
        // below sees whether keyCount moved it.
        c->goTo(5);
        const auto rows = walk(*c);
        c->goTo(5);
        EXPECT_EQ(c->keyCount(), rows.size());
        EXPECT_EQ(c->recNo(), 5u);  // the count does not move the cursor
      }
  };
  expectWalk("saved");

  // A second handle with its own index deletes row 150 in the shared file; this cursor's counts
  // must still match its walks.
  auto other = dbf::Table::open(path_, dbf::OpenOptions(dbf::OpenMode::Shared));
  TableIndex otherIndex(*other, kTags);
  other->lockRecord(150);
  other->goTo(150);
  other->deleteRecord();
  other->unlockRecord(150);
  expectWalk("deleted by another handle");

  // Deletions made inside the transaction, one of them on the second status's shown row, must be
  // counted from the rows as read; after the rollback, counts return to the saved state.
  dbf::Transaction tx(dir_.path());
  tx.enlist(*table_);
  update(151, [&] { table_->deleteRecord(); });
  update(firstOfEachStatus[1], [&] { table_->deleteRecord(); });
  expectWalk("in a transaction");
  tx.rollback();
  expectWalk("rolled back");
}

TEST_F(TableTest, SeekFindsKeepsOrMovesAsAsked) {
  // Rows 2 and 3 share clave 00020 but differ in status, and row 5 is the only one with saldo 5
  // and status B.
  put(10, "Beto", "A", "1", Date(2026, 1, 1), true);    // 1
  put(20, "Ana", "A", "2", Date(2026, 1, 2), true);     // 2
  put(20, "Ana", "B", "3", Date(2026, 1, 3), true);     // 3
  put(30, "Ángel", "A", "4", Date(2026, 1, 4), true);   // 4
  put(40, "Carla", "B", "5", Date(2026, 1, 5), false);  // 5
  auto c = index_->cursor();
  c->setOrder("Clave");
  struct Case {
    const char* key;
    bool soft, last, ignoreFilter;
    const char* filter;
    bool found;
    uint32_t recno;  // where the cursor stands after; 0 = end of table
  } cases[] = {
      {"00020", false, false, false, "", true, 2},
      {"00020", false, true, false, "", true, 3},
      {"0002", false, false, false, "", true, 2},    // a leading part of the key
      {"00025", false, false, false, "", false, 5},  // a miss stays on the row it was on
      {"00025", true, false, false, "", false, 4},   // a soft miss goes to the next key
      {"00099", true, false, false, "", false, 0},   // ... or to the end
      {"00020", false, false, false, "Status == 'B'", true, 3},
      {"00030", false, false, false, "Status == 'B'", false, 5},
      {"00030", false, false, true, "Status == 'B'", true, 4},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.key) + (k.soft ? " soft" : "") + (k.last ? " last" : "") + " " + k.filter);
    c->clearFilter();
    // Every case starts on row 5, so a miss that leaves the cursor where it was is visible.
    c->goTo(5);
    c->setFilter(k.filter);
    EXPECT_EQ(c->seek(Value(k.key), k.soft, k.last, k.ignoreFilter), k.found);
    EXPECT_EQ(c->eof() ? 0u : c->recNo(), k.recno);
    // A seek must not drop the filter it was made under.
    EXPECT_EQ(c->filter().empty(), std::string(k.filter).empty());  // the filter is still there
  }
  c->clearFilter();
  // Scopes limit seeks; descending tags seek too.
  c->setScope(Value("00020"), Value("00030"));
  // 00010 lies below the scope's bottom end 00020, so it is not found.
  EXPECT_FALSE(c->seek(Value("00010")));
  EXPECT_TRUE(c->seek(Value("00030")));
  c->setOrder("Saldo");
  // Saldo is the descending tag: the seek lands on row 4 (saldo 4), and the next row is row 3
  // (saldo 3).
  EXPECT_TRUE(c->seek(Value(Decimal(4))));
  EXPECT_EQ(c->recNo(), 4u);
  c->skip(1);
  EXPECT_EQ(c->recNo(), 3u);
  c->setOrder("Nombre");
  EXPECT_TRUE(c->seek(Value("Á")));  // seek keys are not changed: Á is not A
  EXPECT_EQ(c->recNo(), 4u);
  // A number sought in a tag with text keys throws, and so does any seek in natural order.
  EXPECT_THROW(c->seek(Value(Decimal(1))), core::Error);
  c->setOrder("");
  EXPECT_THROW(c->seek(Value("x")), core::Error);
}

TEST_F(TableTest, NavigationEdges) {
  auto c = index_->cursor();
  c->setOrder("Clave");
  c->goTop();
  // On an empty table, the top is both the end and the beginning.
  EXPECT_TRUE(c->eof());
  EXPECT_TRUE(c->bof());
  EXPECT_EQ(c->keyCount(), 0u);
  put(10, "Beto", "A", "1", Date(2026, 1, 1), true);
  put(5, "Ana", "A", "2", Date(2026, 1, 2), true);
  c->goTop();
  // Row 2 has clave 00005, so it comes first.
  EXPECT_EQ(c->recNo(), 2u);
  c->skip(-1);
  // Skipping before the first row sets bof but stays on that row.
  EXPECT_TRUE(c->bof());
  EXPECT_EQ(c->recNo(), 2u);
  c->skip(2);
  EXPECT_TRUE(c->eof());
  EXPECT_EQ(c->recNo(), 3u);  // record count + 1 at the end
  EXPECT_EQ(c->value("NOMBRE"), Value(std::string(20, ' ')));
  c->skip(-1);
  // One step back from the end reaches the last row in the order, row 1.
  EXPECT_EQ(c->recNo(), 1u);
  // Field names are matched regardless of case.
  EXPECT_EQ(c->value("nombre"), Value("Beto" + std::string(16, ' ')));
  c->goTo(9);
  EXPECT_TRUE(c->eof());
  // A row another handle changes moves in the order at the next move.
  auto other = dbf::Table::open(path_, dbf::OpenOptions(dbf::OpenMode::Shared));
  TableIndex otherIndex(*other, kTags);
  other->lockRecord(1);
  other->goTo(1);
  // Row 1's clave becomes 00001, which sorts before row 2's 00005.
  other->setValue("CLAVE", "00001");
  other->flushRecord();
  other->unlockRecord(1);
  EXPECT_EQ(walk(*c), (std::vector<uint32_t>{1, 2}));
}

// The cursor knows the rows it has seen without asking the file; a row another handle appends
// since is still reached by number and by key, and a number past every row is the end.
TEST_F(TableTest, RowsAnotherHandleAppendsAreReachedByNumber) {
  put(10, "Beto", "A", "1", Date(2026, 1, 1), true);
  auto c = index_->cursor();
  c->setOrder("Clave");
  c->goTop();
  ASSERT_EQ(c->recNo(), 1u);
  auto other = dbf::Table::open(path_, dbf::OpenOptions(dbf::OpenMode::Shared));
  TableIndex otherIndex(*other, kTags);
  const uint32_t r = other->append();
  other->setValue("CLAVE", "00003");
  other->setValue("NOMBRE", "Carla");
  other->flushRecord();
  other->unlockRecord(r);
  // Row 2 was appended by the other handle after this cursor was last moved.
  c->goTo(2);
  ASSERT_FALSE(c->eof());
  EXPECT_EQ(c->value("NOMBRE"), Value("Carla" + std::string(15, ' ')));
  c->goTo(3);
  EXPECT_TRUE(c->eof());
  // The appended row's clave 00003 sorts before row 1's 00010.
  EXPECT_EQ(walk(*c), (std::vector<uint32_t>{2, 1}));
}

TEST_F(TableTest, MissingTagFallsBackToNaturalOrderWithAWarning) {
  put(2, "B", "A", "1", Date(), true);
  put(1, "A", "A", "1", Date(), true);
  auto c = index_->cursor();
  // The returned warning names the table and the tag; the order stays natural.
  EXPECT_EQ(c->setOrder("NoExiste"),
            "El Archivo no contiene Indice Relacionado:\r\nClientes, NoExiste\r\nLos Datos se presentarán en "
            "Órden Natural.\r\nUse la opción Reindexar.");
  // A file name given with the tag is added to the warning.
  EXPECT_EQ(c->setOrder("NoExiste", "Clientes.nvx"),
            "El Archivo no contiene Indice Relacionado:\r\nClientes, NoExiste, Clientes.nvx\r\nLos Datos se "
            "presentarán en Órden Natural.\r\nUse la opción Reindexar.");
  EXPECT_EQ(c->order(), "");
  EXPECT_EQ(walk(*c), (std::vector<uint32_t>{1, 2}));
  // Tag names match regardless of case, and order() returns the tag's own spelling.
  EXPECT_EQ(c->setOrder("clave"), std::nullopt);
  EXPECT_EQ(c->order(), "Clave");
  EXPECT_EQ(walk(*c), (std::vector<uint32_t>{2, 1}));
}

// A missing, foreign, damaged or stale index file is rebuilt, never trusted.
TEST_F(TableTest, UntrustworthyIndexFilesAreRebuilt) {
  std::mt19937 rng(3);
  randomRows(200, rng);
  // Each case below spoils this file in a different way, and the index built after it must still
  // be right.
  const fs::path ix = indexPathFor(path_);
  struct Case {
    const char* what;
    std::function<void()> spoil;
  } cases[] = {
      {"missing", [&] { fs::remove(ix); }},
      {"foreign", [&] { noravik::testing::writeFile(ix, std::string(8192, 'x')); }},
      {"truncated", [&] { fs::resize_file(ix, 100); }},
      {"made for other tags",
       [&] {
         // The local TableIndex over one different tag rewrites the file for that tag, and is gone
         // when the lambda returns.
         index_.reset();
         TableIndex other(*table_, {{"Clave", "Nombre", "", false, false}});
       }},
      {"of an earlier format (text keys under an older collation)",
       [&] {
         index_.reset();
         std::string bytes = noravik::testing::readFile(ix);
         // Writes a version one below the current one into the header.
         format::put<uint32_t>(bytes.data(), format::kVersionAt, format::kVersion - 1);
         noravik::testing::writeFile(ix, bytes);
       }},
      {"with leaves of the earlier format under a current header",
       [&] {
         index_.reset();
         std::string bytes = noravik::testing::readFile(ix);
         // Starts after the first page and lowers the kind byte of each leaf page by one.
         for (size_t i = kPageSize; i < bytes.size(); i += kPageSize)
           if (static_cast<uint8_t>(bytes[i + format::kNodeKindAt]) == format::kLeaf)
             bytes[i + format::kNodeKindAt] = static_cast<char>(format::kLeaf - 1);
         noravik::testing::writeFile(ix, bytes);
       }},
      {"node pages overwritten",
       [&] {
         std::string bytes = noravik::testing::readFile(ix);
         // Stamps 16 bytes of 0x5A at each 4096-byte offset after the first, wherever 16 bytes
         // fit.
         for (size_t i = 4096; i + 16 < bytes.size(); i += 4096) std::memset(bytes.data() + i, 0x5A, 16);
         noravik::testing::writeFile(ix, bytes);
       }},
      {"rows added without the index",
       [&] {
         index_.reset();
         // The row is appended while no index is open, so the index file never learns of it.
         table_->append();
         table_->setValue("CLAVE", "99999");
         table_->flushRecord();
       }},
      {"a row changed without the index",
       [&] {
         index_.reset();
         // File times move in ticks of a few milliseconds.
         std::this_thread::sleep_for(std::chrono::milliseconds(30));
         table_->lockRecord(1);
         table_->goTo(1);
         // Toggles between two claves so that the row always changes, whatever it held before.
         table_->setValue("CLAVE", table_->value("CLAVE").asText() == "00000" ? "99998" : "00000");
         table_->flushRecord();
         table_->unlockRecord(1);
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    index_.reset();
    // Each case starts from a fresh table handle, so one case's spoiled state does not carry into
    // the next.
    table_.reset();
    table_ = dbf::Table::open(path_, dbf::OpenOptions(dbf::OpenMode::Shared));
    k.spoil();
    index_.reset();
    index_ = std::make_unique<TableIndex>(*table_, kTags);
    expectEveryTagRight();
    EXPECT_GE(index_->index().rebuilds(), 1);
  }
}

// The day a date-dependent tag was built is kept: the first use on a new day rebuilds it, so the
// current-year tag never holds last year's rows.
TEST_F(TableTest, DateDependentTagsFollowTheCalendar) {
  // One hour before the year ends, so Ciclo holds only rows dated in 2026.
  clock_.set(core::Timestamp(2026, 12, 31, 23, 0, 0));
  put(1, "A", "A", "1", Date(2026, 12, 30), true);
  put(2, "B", "A", "1", Date(2027, 1, 1), true);
  auto c = index_->cursor();
  c->setOrder("Ciclo");
  // Row 2, dated 2027, is outside the current year.
  EXPECT_EQ(walk(*c), (std::vector<uint32_t>{1}));
  put(3, "C", "A", "1", Date(2026, 12, 31), true);
  // Keys are DtoS(Fecha): 20261230 for row 1 comes before 20261231 for row 3.
  EXPECT_EQ(walk(*c), (std::vector<uint32_t>{1, 3}));
  clock_.set(core::Timestamp(2027, 1, 1, 0, 0, 1));
  // One second into 2027, the tag holds only the 2027 row, and its count agrees.
  EXPECT_EQ(walk(*c), (std::vector<uint32_t>{2}));
  EXPECT_EQ(c->keyCount(), 1u);
  put(4, "D", "A", "1", Date(2027, 2, 1), true);
  EXPECT_EQ(walk(*c), (std::vector<uint32_t>{2, 4}));
  // Another handle opening on the new day sees the same.
  open();
  auto again = index_->cursor();
  again->setOrder("Ciclo");
  EXPECT_EQ(walk(*again), (std::vector<uint32_t>{2, 4}));
}

TEST_F(TableTest, RelationsFollowTheParent) {
  put(1, "Ana", "A", "1", Date(), true);
  put(2, "Beto", "B", "1", Date(), true);
  const fs::path facturas = dir_ / "Facturas.dbf";
  dbf::Table::create(facturas, {{"FOLIO", 'C', 4, 0}, {"CLIENTE", 'C', 5, 0}})->close();
  auto invoices = dbf::Table::open(facturas, dbf::OpenOptions(dbf::OpenMode::Shared));
  TableIndex invoiceIndex(*invoices, {{"Cliente", "Cliente", "", false, false}});
  auto add = [&](const char* folio, const char* cliente) {
    const uint32_t r = invoices->append();
    invoices->setValue("FOLIO", folio);
    invoices->setValue("CLIENTE", cliente);
    invoices->flushRecord();
    invoices->unlockRecord(r);
  };
  // Invoices 1 and 3 belong to customer 00002, invoice 2 to 00001, and invoice 4 to a clave no
  // customer has.
  add("F1", "00002");
  add("F2", "00001");
  add("F3", "00002");
  add("F4", "00009");

  auto parent = invoiceIndex.cursor();
  auto customers = index_->cursor();
  customers->setOrder("Clave");
  // Each move of the invoices cursor seeks its Cliente value in the customers' Clave order.
  parent->setRelation(*customers, "Cliente");
  parent->goTop();
  EXPECT_EQ(customers->value("NOMBRE").asText().substr(0, 4), "Beto");
  parent->skip(1);
  EXPECT_EQ(customers->recNo(), 1u);
  parent->goTo(4);  // no such customer: the child stands at the end, with blank fields
  EXPECT_TRUE(customers->eof());
  // A filter may read the related table.
  parent->setFilter("Clientes->Status == \"B\"");
  // Only Beto (00002) has status B, so invoices 1 and 3 pass.
  EXPECT_EQ(walk(*parent), (std::vector<uint32_t>{1, 3}));
  parent->clearFilter();

  // Scoped: the child shows only the parent's rows.
  auto lines = invoiceIndex.cursor();
  lines->setOrder("Cliente");
  auto people = index_->cursor();
  // With the third argument true, the child is limited to the rows whose key matches the parent's
  // Clave.
  people->setRelation(*lines, "Clave", true);
  people->goTo(2);
  // Customer 2 (00002) has invoices 1 and 3.
  EXPECT_EQ(walk(*lines), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(lines->keyCount(), 2u);
  people->goTo(1);
  EXPECT_EQ(walk(*lines), (std::vector<uint32_t>{2}));
  // An alias that is not related to this cursor cannot be used in a filter.
  EXPECT_THROW(parent->setFilter("Otra->Campo = 1"), expr::ExpressionError);
}

TEST_F(TableTest, TemporaryTagsBelongToTheHandle) {
  put(3, "Carla", "A", "1", Date(), true);
  put(1, "Ana", "A", "1", Date(), true);
  // The first flag is set, so names run descending: Carla (row 1) before Ana (row 2).
  index_->addTemporaryTag({"PorNombre", "Nombre", "", true, false});
  auto c = index_->cursor();
  ASSERT_EQ(c->setOrder("PorNombre"), std::nullopt);
  EXPECT_EQ(walk(*c), (std::vector<uint32_t>{1, 2}));
  put(2, "Beto", "A", "1", Date(), true);
  // Beto, added after the tag, takes its place between them.
  EXPECT_EQ(walk(*c), (std::vector<uint32_t>{1, 3, 2}));
  // Another handle does not see it.
  auto other = dbf::Table::open(path_, dbf::OpenOptions(dbf::OpenMode::Shared));
  TableIndex otherIndex(*other, kTags);
  // A warning is returned, so the tag is not in the other handle's index.
  EXPECT_TRUE(otherIndex.cursor()->setOrder("PorNombre").has_value());
}

TEST_F(TableTest, TemporaryTagsLiveInAPrivateFileThatGoesWithTheHandle) {
  const std::filesystem::path privateFolder = dir_ / "cache" / "noravik" / "tmp";
  // With XDG_CACHE_HOME pointing inside the test folder, temporary tag files go to
  // cache/noravik/tmp under it.
  noravik::testing::ScopedEnv cache("XDG_CACHE_HOME", (dir_ / "cache").c_str());
  // A link planted where temporary tags used to go, under the name anyone could guess.
  const std::filesystem::path victim = dir_ / "victima.txt";
  noravik::testing::writeFile(victim, "no tocar");
  // The name is built from this process id; the test only checks that the link and its target are
  // left as they were.
  const std::filesystem::path planted =
      std::filesystem::temp_directory_path() / ("noravik-" + std::to_string(::getpid()) + "-0.nvx");
  std::filesystem::remove(planted);
  std::filesystem::create_symlink(victim, planted);
  auto files = [&] {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(privateFolder, ec)) out.push_back(e.path());
    return out;
  };
  put(1, "Ana", "A", "1", Date(), true);
  index_->addTemporaryTag({"PorNombre", "Nombre", "", false, false});
  index_->addTemporaryTag({"PorSaldo", "SALDO", "", false, false});
  auto made = files();
  ASSERT_EQ(made.size(), 1u);  // the file of the first tag went when the second one came
  struct stat st {};
  ASSERT_EQ(::stat(made[0].c_str(), &st), 0);
  // The tag file is readable and writable by its owner only, and its folder is open to the owner
  // only.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(privateFolder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(noravik::testing::readFile(victim), "no tocar");
  EXPECT_TRUE(std::filesystem::is_symlink(planted));
  EXPECT_EQ(index_->cursor()->setOrder("PorSaldo"), std::nullopt);
  index_.reset();
  // Destroying the index removes the remaining tag file.
  EXPECT_TRUE(files().empty());
  std::filesystem::remove(planted);
}

TEST_F(TableTest, AnIndexWithoutTagsOverManyRowsTakesATemporaryTag) {
  // Blocks of rows large enough to be keyed in parallel, with no tag to key them.
  auto bare = dbf::Table::create(dir_ / "Bare.dbf", {{"CLAVE", 'C', 5, 0}});
  // Claves are written in descending order, so record 5000 holds 00001 and is first in key order.
  for (int i = 5000; i >= 1; --i) {
    bare->append();
    char buf[8];
    std::snprintf(buf, sizeof buf, "%05d", i);
    bare->setValue("CLAVE", std::string(buf));
    bare->flushRecord();
  }
  // An index with no tags at all, to which a temporary tag is added afterward.
  TableIndex untagged(*bare, {});
  untagged.addTemporaryTag({"Clave", "CLAVE", "", false, false});
  auto c = untagged.cursor();
  ASSERT_EQ(c->setOrder("Clave"), std::nullopt);
  EXPECT_EQ(c->keyCount(), 5000u);
  c->goTop();
  EXPECT_EQ(c->recNo(), 5000u);
}

}  // namespace
}  // namespace noravik::index
