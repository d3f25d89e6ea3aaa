// Plain appends in shared use: the append lock is held until the row and the count are written, so a
// station killed at any call leaves nothing or the whole row, a failed append lets the others go on,
// and a file lock wanted meanwhile still gets its turn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

#include "child_process.h"
#include "file_backends.h"
#include "index_test_support.h"
#include "platform/dbf/errors.h"
#include "test_support.h"

namespace noravik::index {
namespace {

namespace fs = std::filesystem;
using core::Value;
using noravik::testing::spawn;
using noravik::testing::waitExit;
using testing::referenceOrder;
using testing::walk;

const TagDefinition kTag{"Clave", "CLAVE", "", false, false};
constexpr uint32_t kRows = 5;

dbf::OpenOptions shared() {
  return dbf::OpenOptions(dbf::OpenMode::Shared,
                          dbf::WaitPolicy{std::chrono::seconds(30), std::chrono::milliseconds(1), {}, {}});
}

fs::path makeTable(const fs::path& dir) {
  const fs::path path = dir / "Clientes.dbf";
  auto t = dbf::Table::create(path, {{"CLAVE", 'C', 10, 0}, {"NOTAS", 'M', 0, 0}}, dbf::OpenMode::Shared);
  TableIndex ix(*t, {kTag});
  for (uint32_t i = 1; i <= kRows; ++i) {
    t->append();
    t->setValue("CLAVE", Value("base" + std::to_string(i)));
    t->setValue("NOTAS", Value("memo base " + std::to_string(i)));
    t->unlockAll();
  }
  return path;
}

// Ends the process at the n-th file call of any kind (reads, writes, locks), before the call is made.
// Over a workstation backend, the writes the station still held back die with it.
template <typename Base>
class KillAtCall : public Base {
 public:
  void arm(int n) { n_ = n; }
  ssize_t pread(int fd, void* buffer, size_t len, uint64_t offset) override {
    due();
    return Base::pread(fd, buffer, len, offset);
  }
  ssize_t pwrite(int fd, const void* buffer, size_t len, uint64_t offset) override {
    due();
    return Base::pwrite(fd, buffer, len, offset);
  }
  int fsync(int fd) override {
    due();
    return Base::fsync(fd);
  }
  int ftruncate(int fd, uint64_t length) override {
    due();
    return Base::ftruncate(fd, length);
  }
  int fileSize(int fd, uint64_t& size) override {
    due();
    return Base::fileSize(fd, size);
  }
  int setLock(int fd, short type, uint64_t start, uint64_t len) override {
    due();
    return Base::setLock(fd, type, start, len);
  }
  int getLock(int fd, struct flock& lock) override {
    due();
    return Base::getLock(fd, lock);
  }

 private:
  void due() {
    if (n_ > 0 && ++count_ == n_) ::_exit(9);
  }
  int n_ = 0, count_ = 0;
};

std::string text(dbf::Table& t, const char* field) {
  std::string s = t.value(field).asText();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

template <typename Backend>
void appendKilledAtEveryCall() {
  noravik::testing::TempDir model;
  makeTable(model.path());
  int interrupted = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at call " + std::to_string(n));
    noravik::testing::TempDir dir;
    for (const auto& e : fs::directory_iterator(model.path()))
      fs::copy_file(e.path(), dir / e.path().filename());
    const fs::path path = dir / "Clientes.dbf";
    const pid_t appender = spawn([&] {
      KillAtCall<Backend> backend;
      noravik::testing::BackendScope scope(&backend);
      auto t = dbf::Table::open(path, shared());
      TableIndex ix(*t, {kTag});
      backend.arm(n);
      const uint32_t r = t->append();
      t->setValue("CLAVE", Value("nueva"));
      t->setValue("NOTAS", Value("memo nueva"));
      t->unlockRecord(r);
    });
    const int code = waitExit(appender);
    ASSERT_TRUE(code == 0 || code == 9) << code;
    {
      auto t = dbf::Table::open(path, shared());
      EXPECT_EQ(t->repairNotes(), std::vector<std::string>{});
      TableIndex ix(*t, {kTag});
      const uint32_t count = t->recordCount();
      ASSERT_TRUE(count == kRows || (count == kRows + 1)) << count;
      if (code == 0) {
        EXPECT_EQ(count, kRows + 1);
      }
      if (count == kRows + 1) {
        t->goTo(count);
        EXPECT_EQ(text(*t, "CLAVE"), "nueva");
        EXPECT_EQ(t->value("NOTAS").asText(), "memo nueva");
      }
      // The next append goes right after, whatever the dead station left past the count.
      const uint32_t r = t->append();
      EXPECT_EQ(r, count + 1);
      t->setValue("CLAVE", Value("después"));
      t->setValue("NOTAS", Value("memo después"));
      t->unlockRecord(r);
    }
    auto t = dbf::Table::open(path, shared());
    TableIndex ix(*t, {kTag});
    const uint32_t count = t->recordCount();
    t->goTo(count);
    EXPECT_EQ(text(*t, "CLAVE"), "después");
    EXPECT_EQ(t->value("NOTAS").asText(), "memo después");
    for (uint32_t r = 1; r <= kRows; ++r) {
      t->goTo(r);
      EXPECT_EQ(text(*t, "CLAVE"), "base" + std::to_string(r));
      EXPECT_EQ(t->value("NOTAS").asText(), "memo base " + std::to_string(r));
    }
    auto c = ix.cursor();
    c->setOrder("Clave");
    EXPECT_EQ(walk(*c), referenceOrder(*t, kTag));
    if (code == 0) break;
    ++interrupted;
    ASSERT_LT(n, 500) << "the append never ran whole";
  }
  EXPECT_GT(interrupted, 8);
}

TEST(SharedAppend, KilledAtAnyCallLeavesNothingOrTheWholeRow) {
  {
    SCOPED_TRACE("this computer");
    appendKilledAtEveryCall<dbf::FileBackend>();
  }
  {
    SCOPED_TRACE("a workstation on a network share");
    appendKilledAtEveryCall<noravik::testing::WorkstationBackend>();
  }
}

// A write that fails in the middle of an append (the disk full at the row or at the count) leaves no
// row, and lets go of the append lock at once: another station appends in its place.
TEST(SharedAppend, AFailedAppendLeavesNoRowAndLetsOthersAppend) {
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " fails");
    noravik::testing::TempDir dir;
    const fs::path path = makeTable(dir.path());
    noravik::testing::FaultBackend backend;
    std::unique_ptr<dbf::Table> failing;
    {
      noravik::testing::BackendScope scope(&backend);
      failing = dbf::Table::open(path, shared());
    }
    auto other = dbf::Table::open(path, dbf::OpenOptions(dbf::OpenMode::Shared, dbf::WaitPolicy::noWait()));
    const uint32_t r = failing->append();
    failing->setValue("CLAVE", Value("fallida"));
    backend.arm(n);
    EXPECT_THROW(failing->unlockRecord(r), dbf::DbfError);
    EXPECT_TRUE(failing->eof());
    EXPECT_FALSE(failing->isRecordLocked(r));
    EXPECT_EQ(failing->recordCount(), kRows);
    EXPECT_EQ(other->recordCount(), kRows);
    EXPECT_EQ(other->append(), r);
    other->setValue("CLAVE", Value("otra"));
    other->unlockAll();
    failing->goTo(r);
    EXPECT_EQ(text(*failing, "CLAVE"), "otra");
    EXPECT_EQ(failing->append(), r + 1);
    failing->unlockAll();
  }
}

// Two ways of appending on indexed tables meet: a record appended field by field holds the append
// lock until it is written, and then takes the index's writer lock; a whole row appended meanwhile
// must wait for the append lock before it takes the index's, or each would wait for the other.
TEST(SharedAppend, AWholeRowAppendedMeanwhileWaitsItsTurn) {
  noravik::testing::TempDir dir;
  const fs::path path = makeTable(dir.path());
  IndexOptions brief;
  brief.lockWait = std::chrono::seconds(3);
  auto a = dbf::Table::open(path, shared());
  TableIndex aIx(*a, {kTag}, brief);
  std::atomic<bool> waiting{false};
  auto b = dbf::Table::open(
      path,
      dbf::OpenOptions(dbf::OpenMode::Shared,
                       dbf::WaitPolicy{std::chrono::seconds(3), std::chrono::milliseconds(1), {}, [&](auto) {
                                         waiting = true;
                                       }}));
  TableIndex bIx(*b, {kTag}, brief);
  const uint32_t r = a->append();
  a->setValue("CLAVE", Value("campos"));
  std::string image(b->recordLength(), ' ');
  image.replace(1, 6, "entera");
  uint32_t whole = 0;
  std::atomic<bool> done{false};
  std::thread other([&] {
    try {
      whole = b->appendRecord(image);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    done = true;
  });
  while (!waiting && !done) std::this_thread::yield();
  EXPECT_NO_THROW(a->unlockRecord(r));
  other.join();
  b->unlockAll();
  EXPECT_EQ(whole, r + 1);
  auto c = aIx.cursor();
  c->setOrder("Clave");
  EXPECT_EQ(walk(*c), referenceOrder(*a, kTag));
}

// Stations appending without a pause hold the append lock most of the time; a file lock wanted
// meanwhile must still get its turn, and every row appended, its own included, is there whole.
TEST(SharedAppend, AWaitingFileLockGetsItsTurnAmongAppenders) {
  noravik::testing::TempDir dir;
  const fs::path path = makeTable(dir.path());
  std::atomic<bool> stop{false};
  std::atomic<int> appended{0};
  std::vector<std::thread> appenders;
  for (int w = 0; w < 6; ++w) {
    appenders.emplace_back([&, w] {
      auto t = dbf::Table::open(path, shared());
      for (int i = 0; !stop; ++i) {
        const uint32_t r = t->append();
        t->setValue("CLAVE", Value("a" + std::to_string(w) + "-" + std::to_string(i)));
        t->unlockRecord(r);
        ++appended;
      }
    });
  }
  while (appended < 200) std::this_thread::yield();
  auto waiter = dbf::Table::open(
      path,
      dbf::OpenOptions(dbf::OpenMode::Shared,
                       dbf::WaitPolicy{std::chrono::seconds(20), std::chrono::milliseconds(5), {}, {}}));
  EXPECT_NO_THROW(waiter->lockFile());
  ASSERT_TRUE(waiter->isFileLocked());
  // Nobody appends while the table is locked: the holder's rows follow one another.
  const uint32_t locked = waiter->recordCount();
  for (uint32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(waiter->append(), locked + i);
    waiter->setValue("CLAVE", Value("f-" + std::to_string(i)));
  }
  waiter->unlockAll();
  stop = true;
  for (auto& t : appenders) t.join();
  const uint32_t count = waiter->recordCount();
  EXPECT_EQ(count, kRows + static_cast<uint32_t>(appended) + 3);
  std::set<std::string> keys;
  for (uint32_t r = kRows + 1; r <= count; ++r) {
    waiter->goTo(r);
    const std::string key = text(*waiter, "CLAVE");
    EXPECT_TRUE(key.size() > 2 && (key[0] == 'a' || key[0] == 'f') && key[1] != ' ') << r << ": " << key;
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), count - kRows);
}

}  // namespace
}  // namespace noravik::index
