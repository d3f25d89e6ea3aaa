// Several real processes on one table: locks of a killed process, concurrent appends and updates,
// and transactions killed at any moment.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "child_process.h"
#include "file_backends.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/table.h"
#include "platform/dbf/transaction.h"
#include "test_support.h"

namespace noravik::dbf {
namespace {

namespace fs = std::filesystem;
using core::Decimal;
using core::Value;
using std::chrono::milliseconds;
using testing::spawn;
using testing::TempDir;
using testing::waitExit;

// A child that takes something, says so through a pipe and waits to be killed.
pid_t holdUntilKilled(const std::function<void()>& take) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = spawn([&] {
    ::close(fds[0]);
    take();
    (void)!::write(fds[1], "x", 1);
    for (;;) ::pause();
  });
  ::close(fds[1]);
  char c;
  (void)!::read(fds[0], &c, 1);
  ::close(fds[0]);
  return pid;
}

WaitPolicy patient() {
  return WaitPolicy{std::chrono::seconds(60), milliseconds(1), {}, {}};
}

// A dead process's locks go with its files; a network client tells the server so a moment later.
bool soonTrue(const std::function<bool()>& check) {
  for (int i = 0; i < 250; ++i) {
    if (check()) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

TEST(DbfProcesses, LocksOfAKilledProcessVanish) {
  TempDir dir;
  const fs::path path = dir / "t.dbf";
  Table::create(path, {{"A", 'C', 3, 0}})->append();
  struct Case {
    const char* name;
    std::function<void(Table&)> take;
    std::function<bool()> available;
  };
  std::unique_ptr<Table> keep;  // the child's handle must outlive take()
  auto mine = Table::open(path, OpenOptions(OpenMode::Shared, WaitPolicy::noWait()));
  const std::vector<Case> cases = {
      {"record lock", [](Table& t) { t.lockRecord(1); },
       [&] { return mine->tryLockRecord(1) && (mine->unlockAll(), true); }},
      {"file lock", [](Table& t) { t.lockFile(); },
       [&] { return mine->tryLockRecord(1) && (mine->unlockAll(), true); }},
      // A transaction keeps the append lock until it ends, which here is the process's death.
      {"append lock",
       [](Table& t) {
         auto* tx = new Transaction(t.path().parent_path());
         tx->enlist(t);
         t.append();
       },
       [&] {
         try {
           mine->append();
           mine->unlockAll();
           return true;
         } catch (const LockError&) {
           return false;
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t child = holdUntilKilled([&] {
      keep = Table::open(path);
      c.take(*keep);
    });
    EXPECT_FALSE(c.available());
    ::kill(child, SIGKILL);
    waitExit(child);
    EXPECT_TRUE(soonTrue(c.available));
  }
  // The exclusive use of a killed process ends with it too.
  mine.reset();
  const pid_t child = holdUntilKilled([&] { keep = Table::open(path, OpenMode::Exclusive); });
  EXPECT_THROW(Table::open(path), DbfError);
  ::kill(child, SIGKILL);
  waitExit(child);
  EXPECT_TRUE(soonTrue([&] {
    try {
      Table::open(path);
      return true;
    } catch (const DbfError&) {
      return false;
    }
  }));
}

std::string memoFor(int proc, int n, int version) {
  return "memo P" + std::to_string(proc) + "-" + std::to_string(n) + " v" + std::to_string(version) +
         std::string(static_cast<size_t>((n * 7 + version * 13) % 90), 'a' + static_cast<char>(proc));
}

TEST(DbfProcesses, FourProcessesAppendAndUpdateWithoutLosingAnything) {
  TempDir dir;
  const fs::path path = dir / "t.dbf";
  {
    auto t = Table::create(
        path, {{"CLAVE", 'C', 12, 0}, {"N", 'N', 8, 0}, {"CUENTA", 'N', 10, 0}, {"NOTAS", 'M', 0, 0}});
    t->append();
    t->setValue("CUENTA", Value(0));
  }
  constexpr int kProcs = 4, kRows = 2000;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcs; ++p) {
    children.push_back(spawn([&, p] {
      auto t = Table::open(path, OpenOptions(OpenMode::Shared, patient()));
      std::vector<uint32_t> mine;
      for (int n = 0; n < kRows; ++n) {
        mine.push_back(t->append());
        t->setValue("CLAVE", Value("P" + std::to_string(p) + "-" + std::to_string(n)));
        t->setValue("N", Value(n));
        t->setValue("NOTAS", Value(memoFor(p, n, 1)));
        t->unlockAll();
        // A shared counter, changed under its record lock.
        t->lockRecord(1);
        t->goTo(1);
        t->setValue("CUENTA", Value(t->value("CUENTA").asNumber() + Decimal(1)));
        t->unlockRecord(1);
        // Every tenth row, an earlier row of this process gets a new memo.
        if (n % 10 == 9) {
          const int back = n - 5;
          t->lockRecord(mine[static_cast<size_t>(back)]);
          t->goTo(mine[static_cast<size_t>(back)]);
          t->setValue("NOTAS", Value(memoFor(p, back, 2)));
          t->unlockAll();
        }
      }
    }));
  }
  for (pid_t c : children) EXPECT_EQ(waitExit(c), 0);

  auto t = Table::open(path, OpenMode::ReadOnly);
  ASSERT_EQ(t->recordCount(), 1u + kProcs * kRows);
  t->goTo(1);
  EXPECT_EQ(t->value("CUENTA").asNumber(), Decimal(kProcs * kRows));
  std::set<std::string> seen;
  int wrong = 0;
  for (uint32_t r = 2; r <= t->recordCount(); ++r) {
    t->goTo(r);
    const std::string clave = t->value("CLAVE").asText();
    seen.insert(clave);
    const int p = clave[1] - '0';
    const int n = t->value("N").asNumber().toInt();
    const int version = (n % 10 == 4) ? 2 : 1;
    if (clave.substr(0, clave.find(' ')) != "P" + std::to_string(p) + "-" + std::to_string(n) ||
        t->value("NOTAS").asText() != memoFor(p, n, version))
      ++wrong;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kProcs * kRows));
  EXPECT_EQ(wrong, 0);
}

// Workstations that keep their own cache of the file count on one row under its lock: every increment
// reaches the next station, whose lock comes only after the write it must see.
TEST(DbfProcesses, WorkstationsCountUnderARecordLockWithoutLosingAnIncrement) {
  TempDir dir;
  const fs::path path = dir / "t.dbf";
  {
    auto t = Table::create(path, {{"CLAVE", 'C', 12, 0}, {"CUENTA", 'N', 10, 0}});
    t->append();
    t->setValue("CUENTA", Value(0));
  }
  constexpr int kProcs = 3, kIncrements = 300;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcs; ++p) {
    children.push_back(spawn([&] {
      testing::WorkstationBackend station;
      testing::BackendScope scope(&station);
      auto t = Table::open(path, OpenOptions(OpenMode::Shared, patient()));
      for (int n = 0; n < kIncrements; ++n) {
        t->lockRecord(1);
        t->goTo(1);
        t->setValue("CUENTA", Value(t->value("CUENTA").asNumber() + Decimal(1)));
        t->unlockRecord(1);
      }
    }));
  }
  for (pid_t c : children) EXPECT_EQ(waitExit(c), 0);
  auto t = Table::open(path, OpenMode::ReadOnly);
  t->goTo(1);
  EXPECT_EQ(t->value("CUENTA").asNumber().toInt(), kProcs * kIncrements);
}

// The saving process: every transaction sets version k on every row of two tables, with memos of
// changing length, and appends one row of version k to each.
constexpr int kRowsA = 5, kRowsB = 3;

std::string memoOfVersion(int v, int row) {
  return "v" + std::to_string(v) + "/" + std::to_string(row) +
         std::string(static_cast<size_t>((v * 37 + row) % 150), '#');
}

// After its first commit it writes a byte to `committedFd`.
void saveForever(const fs::path& a, const fs::path& b, bool syncEachStep, int committedFd) {
  auto ta = Table::open(a, OpenOptions(OpenMode::Shared, patient()));
  auto tb = Table::open(b, OpenOptions(OpenMode::Shared, patient()));
  ta->goTo(1);
  for (int k = ta->value("VER").asNumber().toInt() + 1;; ++k) {
    Transaction tx(a.parent_path(), {syncEachStep});
    tx.enlist(*ta);
    tx.enlist(*tb);
    for (uint32_t r = 1; r <= kRowsA; ++r) {
      ta->lockRecord(r);
      ta->goTo(r);
      ta->setValue("VER", Value(k));
      ta->setValue("NOTAS", Value(memoOfVersion(k, static_cast<int>(r))));
      ta->unlockRecord(r);
    }
    ta->append();
    ta->setValue("VER", Value(k));
    ta->setValue("NOTAS", Value(memoOfVersion(k, 0)));
    for (uint32_t r = 1; r <= kRowsB; ++r) {
      tb->lockRecord(r);
      tb->goTo(r);
      tb->setValue("VER", Value(k));
    }
    tb->append();
    tb->setValue("VER", Value(k));
    tb->unlockAll();
    ta->unlockAll();
    tx.commit();
    if (committedFd >= 0) {
      (void)!::write(committedFd, "x", 1);
      ::close(committedFd);
      committedFd = -1;
    }
  }
}

TEST(DbfProcesses, TransactionKilledAtAnyMomentLeavesAllOrNothing) {
  TempDir dir;
  const fs::path a = dir / "a.dbf", b = dir / "b.dbf";
  {
    auto ta = Table::create(a, {{"VER", 'N', 8, 0}, {"NOTAS", 'M', 0, 0}});
    for (int r = 1; r <= kRowsA; ++r) {
      ta->append();
      ta->setValue("VER", Value(0));
      ta->setValue("NOTAS", Value(memoOfVersion(0, r)));
    }
    auto tb = Table::create(b, {{"VER", 'N', 8, 0}});
    for (int r = 1; r <= kRowsB; ++r) {
      tb->append();
      tb->setValue("VER", Value(0));
    }
  }
  std::mt19937 rng(20261214);
  int lastVersion = 0, advanced = 0, interrupted = 0;
  for (int round = 0; round < 30; ++round) {
    // Both journal modes; a step-synced transaction takes longer, so its kills come later. The delay
    // counts from the child's first commit, however long it took to start (a slow or loaded machine,
    // a sanitizer build), so each round sees transactions complete and one cut short.
    const bool synced = round % 2 == 1;
    int committed[2];
    ASSERT_EQ(::pipe(committed), 0);
    const pid_t child = spawn([&] {
      ::close(committed[0]);
      saveForever(a, b, synced, committed[1]);
    });
    ::close(committed[1]);
    char byte;
    (void)!::read(committed[0], &byte, 1);
    ::close(committed[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + rng() % (synced ? 250000 : 60000)));
    ::kill(child, SIGKILL);
    waitExit(child);

    for (const auto& e : fs::directory_iterator(dir.path())) interrupted += e.path().extension() == ".jnl";
    // Opening the tables undoes whatever the killed process left half-done.
    auto ta = Table::open(a);
    auto tb = Table::open(b);
    ta->goTo(1);
    const int v = ta->value("VER").asNumber().toInt();
    SCOPED_TRACE("round " + std::to_string(round) + ", version " + std::to_string(v));
    ASSERT_GE(v, lastVersion);
    if (v > lastVersion) ++advanced;
    lastVersion = v;
    ASSERT_EQ(ta->recordCount(), static_cast<uint32_t>(kRowsA + v));
    ASSERT_EQ(tb->recordCount(), static_cast<uint32_t>(kRowsB + v));
    for (uint32_t r = 1; r <= ta->recordCount(); ++r) {
      ta->goTo(r);
      const int expected = r <= kRowsA ? v : static_cast<int>(r) - kRowsA;
      ASSERT_EQ(ta->value("VER").asNumber().toInt(), expected) << "a, record " << r;
      ASSERT_EQ(ta->value("NOTAS").asText(), memoOfVersion(expected, r <= kRowsA ? static_cast<int>(r) : 0));
      ASSERT_FALSE(ta->deleted());
    }
    for (uint32_t r = 1; r <= tb->recordCount(); ++r) {
      tb->goTo(r);
      ASSERT_EQ(tb->value("VER").asNumber().toInt(), r <= kRowsB ? v : static_cast<int>(r) - kRowsB);
    }
    for (const auto& e : fs::directory_iterator(dir.path())) ASSERT_NE(e.path().extension(), ".jnl");
  }
  // The kills did land inside commits, and transactions did complete between them. A commit is short
  // (changes wait in the process until then), so on a loaded machine only a few kills land in one.
  EXPECT_GT(interrupted, 0);
  EXPECT_GT(advanced, 5);
}

std::string text(Table& t, const char* field) {
  std::string v = t.value(field).asText();
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

TEST(DbfProcesses, DeadTransactionLeavesNothingOthersCouldBuildOn) {
  // With and without leftovers of an append interrupted earlier (a record past the count, memo
  // blocks past the free pointer), which the transaction's own append then lands on.
  for (const bool leftovers : {false, true}) {
    SCOPED_TRACE(leftovers ? "with leftovers" : "clean");
    TempDir dir;
    const fs::path path = dir / "t.dbf";
    {
      auto t = Table::create(path, {{"CLAVE", 'C', 8, 0}, {"OTRO", 'C', 8, 0}, {"M", 'M', 0, 0}});
      t->append();
      t->setValue("CLAVE", Value("base"));
      t->setValue("M", Value("memo base"));
    }
    if (leftovers) {
      testing::writeFile(path, testing::readFile(path) + std::string(15, 'x'));
      testing::writeFile(dir / "t.fpt", testing::readFile(dir / "t.fpt") + std::string(128, 'y'));
    }
    auto survivor = Table::open(path, OpenOptions(OpenMode::Shared, patient()));
    const pid_t child = holdUntilKilled([&] {
      auto t = Table::open(path);
      auto* tx = new Transaction(dir.path());  // never ends: the process dies inside it
      tx->enlist(*t);
      t->lockRecord(1);
      t->goTo(1);
      t->setValue("CLAVE", Value("TXDIRTY"));
      t->setValue("M", Value("memo sin confirmar"));
      t->flushRecord();
      t->append();
      t->setValue("CLAVE", Value("tx"));
      t->setValue("M", Value("memo de la transacción"));
      t->flushRecord();
      t.release();
    });
    ::kill(child, SIGKILL);
    waitExit(child);
    // Another station locks the record the dead one changed, and appends before anyone reopens.
    survivor->lockRecord(1);
    survivor->goTo(1);
    EXPECT_EQ(text(*survivor, "CLAVE"), "base");
    survivor->setValue("OTRO", Value("B"));
    survivor->unlockRecord(1);
    for (const char* m : {"memo de otra estación", "y otro más"}) {
      survivor->append();
      survivor->setValue("CLAVE", Value("otro"));
      survivor->setValue("M", Value(m));
      survivor->unlockAll();
    }

    EXPECT_EQ(recoverJournals(dir.path()), 0);
    auto t = Table::open(path, OpenMode::ReadOnly);
    ASSERT_EQ(t->recordCount(), 3u);
    t->goTo(1);
    EXPECT_EQ(text(*t, "CLAVE"), "base");
    EXPECT_EQ(text(*t, "OTRO"), "B");
    EXPECT_EQ(t->value("M").asText(), "memo base");
    t->goTo(2);
    EXPECT_FALSE(t->deleted());
    EXPECT_EQ(t->value("M").asText(), "memo de otra estación");
    t->goTo(3);
    EXPECT_FALSE(t->deleted());
    EXPECT_EQ(t->value("M").asText(), "y otro más");
  }
}

// Table a with one row ("base", with a memo) and table b with one blank row.
void createBasePair(const fs::path& a, const fs::path& b) {
  auto ta = Table::create(a, {{"CLAVE", 'C', 8, 0}, {"OTRO", 'C', 8, 0}, {"M", 'M', 0, 0}});
  ta->append();
  ta->setValue("CLAVE", Value("base"));
  ta->setValue("M", Value("memo base"));
  Table::create(b, {{"CLAVE", 'C', 8, 0}})->append();
}

// Both tables of createBasePair opened (shared) in one transaction.
struct BothTables {
  BothTables(const fs::path& folder, const fs::path& a, const fs::path& b)
      : ta(Table::open(a)), tb(Table::open(b)), tx(folder) {
    tx.enlist(*ta);
    tx.enlist(*tb);
  }
  std::unique_ptr<Table> ta, tb;
  Transaction tx;
};

// A child that commits, on the tables of createBasePair, a change of a's row (with a longer memo),
// an append to a and an append to b, and is killed at its n-th file call.
pid_t spawnCommitDyingAt(int n, const fs::path& dir, const fs::path& a, const fs::path& b) {
  return spawn([&] {
    testing::FaultBackend backend;
    testing::BackendScope scope(&backend);
    BothTables both(dir, a, b);
    auto& [ta, tb, tx] = both;
    ta->lockRecord(1);
    ta->goTo(1);
    ta->setValue("CLAVE", Value("TX"));
    ta->setValue("M", Value(std::string(300, 'm')));
    ta->append();
    ta->setValue("CLAVE", Value("nueva"));
    tb->append();
    tb->setValue("CLAVE", Value("nueva"));
    backend.arm(n, testing::FaultBackend::Effect::Exit);
    tx.commit();
  });
}

TEST(DbfProcesses, CommitKilledAtAnyCallIsPutBackBeforeAnyoneBuildsOnIt) {
  int interrupted = 0, completed = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at call " + std::to_string(n));
    TempDir dir;
    const fs::path a = dir / "a.dbf", b = dir / "b.dbf";
    createBasePair(a, b);
    // Opened before the commit dies: only its lock tells it that something happened.
    auto other = Table::open(a, OpenOptions(OpenMode::Shared, patient()));
    auto otherB = Table::open(b, OpenOptions(OpenMode::Shared, patient()));
    const pid_t child = spawnCommitDyingAt(n, dir.path(), a, b);
    const int code = waitExit(child);
    ASSERT_TRUE(code == 0 || code == 9) << code;
    other->lockRecord(1);
    other->goTo(1);
    const bool done = text(*other, "CLAVE") == "TX";
    if (!done) {
      EXPECT_EQ(text(*other, "CLAVE"), "base");
    }
    EXPECT_EQ(other->value("M").asText(), done ? std::string(300, 'm') : "memo base");
    EXPECT_EQ(other->recordCount(), done ? 2u : 1u);
    other->setValue("OTRO", Value("después"));
    other->unlockRecord(1);
    otherB->append();
    otherB->setValue("CLAVE", Value("otra"));
    otherB->unlockAll();
    // What was built on the table after the dead commit stays, whoever opens it next.
    auto check = Table::open(a);  // a writable opening also clears what a dead commit left
    check->goTo(1);
    EXPECT_EQ(text(*check, "OTRO"), "después");
    EXPECT_EQ(text(*check, "CLAVE"), done ? "TX" : "base");
    auto checkB = Table::open(b, OpenMode::ReadOnly);
    ASSERT_EQ(checkB->recordCount(), done ? 3u : 2u);
    checkB->goTo(checkB->recordCount());
    EXPECT_EQ(text(*checkB, "CLAVE"), "otra");
    for (const auto& e : fs::directory_iterator(dir.path()))
      EXPECT_NE(e.path().filename().string().rfind("~tx", 0), 0u) << e.path();  // no journal is left
    if (code == 0) {
      ++completed;
      break;
    }
    ++interrupted;
  }
  EXPECT_GT(interrupted, 5);
  EXPECT_EQ(completed, 1);
}

// Readers that hold no lock, opened before a commit dies at each call in turn: whatever they read
// first, they see the whole commit or none of it (rows, memo and counts of both tables), never half.
TEST(DbfProcesses, AnUnlockedReaderNeverSeesHalfOfADeadCommit) {
  int interrupted = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at call " + std::to_string(n));
    ASSERT_LT(n, 100);
    TempDir dir;
    const fs::path a = dir / "a.dbf", b = dir / "b.dbf";
    createBasePair(a, b);
    auto readerA = Table::open(a, OpenOptions(OpenMode::Shared, patient()));
    auto readerB = Table::open(b, OpenOptions(OpenMode::Shared, patient()));
    auto readOnly = Table::open(b, OpenOptions(OpenMode::ReadOnly, patient()));
    const pid_t child = spawnCommitDyingAt(n, dir.path(), a, b);
    const int code = waitExit(child);
    ASSERT_TRUE(code == 0 || code == 9) << code;
    // Table b first, then a: no lock is taken by either reader.
    const bool done = readerB->recordCount() == 2;
    if (done) {
      readerB->goTo(2);
      EXPECT_EQ(text(*readerB, "CLAVE"), "nueva");
    }
    readerA->goTo(1);
    EXPECT_EQ(text(*readerA, "CLAVE"), done ? "TX" : "base");
    EXPECT_EQ(readerA->value("M").asText(), done ? std::string(300, 'm') : "memo base");
    EXPECT_EQ(readerA->recordCount(), done ? 2u : 1u);
    EXPECT_EQ(readOnly->recordCount(), done ? 2u : 1u);
    EXPECT_TRUE(readerA->lockedRecords().empty() && !readerA->isFileLocked());
    if (code == 0) {
      EXPECT_TRUE(done);
      break;
    }
    ++interrupted;
  }
  EXPECT_GT(interrupted, 5);
}

// A station that dies while it puts a dead commit back must not leave the journal to be applied a
// second time over rows others appended after the first.
TEST(DbfProcesses, RecoveryKilledAtAnyCallNeverUndoesWhatWasBuiltAfterIt) {
  int interrupted = 0, completed = 0;
  for (int m = 1;; ++m) {
    SCOPED_TRACE("recovery killed at call " + std::to_string(m));
    TempDir dir;
    const fs::path a = dir / "a.dbf", b = dir / "b.dbf";
    createBasePair(a, b);
    auto journalLeft = [&](const std::string& ending) {
      for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name.rfind("~tx", 0) == 0 && name.size() >= ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
          return true;
      }
      return false;
    };
    // Opened before anything dies: it meets what is left only through its locks.
    auto other = Table::open(a, OpenOptions(OpenMode::Shared, patient()));
    // A commit that dies once its journal is there.
    for (int n = 1; !journalLeft(".jnl"); ++n) {
      ASSERT_LT(n, 100) << "no commit left its journal";
      const pid_t committer = spawn([&] {
        testing::FaultBackend backend;
        testing::BackendScope scope(&backend);
        BothTables both(dir.path(), a, b);
        auto& [ta, tb, tx] = both;
        ta->append();
        ta->setValue("CLAVE", Value("muerta"));
        ta->setValue("M", Value(std::string(300, 'x')));
        tb->append();
        tb->setValue("CLAVE", Value("muerta"));
        backend.arm(n, testing::FaultBackend::Effect::Exit);
        tx.commit();
        ::_exit(3);  // the commit was meant to die
      });
      ASSERT_EQ(waitExit(committer), 9);
    }
    // Whoever opens the folder next puts it back, and dies on the way.
    const pid_t recoverer = spawn([&] {
      testing::FaultBackend backend;
      testing::BackendScope scope(&backend);
      backend.arm(m, testing::FaultBackend::Effect::Exit);
      Table::open(a, OpenOptions(OpenMode::Shared, patient()));
    });
    const int code = waitExit(recoverer);
    ASSERT_TRUE(code == 0 || code == 9) << code;
    const uint32_t r = other->append();
    other->setValue("CLAVE", Value("después"));
    other->setValue("M", Value("memo después"));
    other->unlockRecord(r);
    other->close();
    auto check = Table::open(a);  // every writable opening looks for journals again
    ASSERT_EQ(check->recordCount(), 2u);
    check->goTo(1);
    EXPECT_EQ(text(*check, "CLAVE"), "base");
    EXPECT_EQ(check->value("M").asText(), "memo base");
    check->goTo(2);
    EXPECT_EQ(text(*check, "CLAVE"), "después");
    EXPECT_EQ(check->value("M").asText(), "memo después");
    EXPECT_EQ(Table::open(b, OpenMode::ReadOnly)->recordCount(), 1u);
    EXPECT_FALSE(journalLeft(""));
    if (code == 0) {
      ++completed;
      break;
    }
    ++interrupted;
  }
  EXPECT_GT(interrupted, 3);
  EXPECT_EQ(completed, 1);
}

// A station opening a table while another commits over and over waits for each commit and opens;
// the journal it found may be gone by the time it looks at it, which is no error.
TEST(DbfProcesses, OpeningDuringAnotherStationsCommitsWaitsForThemAndOpens) {
  TempDir dir;
  const fs::path path = dir / "t.dbf";
  Table::create(path, {{"VER", 'N', 8, 0}})->append();
  int done[2];
  ASSERT_EQ(::pipe(done), 0);
  const pid_t committer = spawn([&] {
    ::close(done[0]);
    auto t = Table::open(path, OpenOptions(OpenMode::Shared, patient()));
    for (int k = 1; k <= 150; ++k) {
      Transaction tx(dir.path(), {false});
      tx.enlist(*t);
      t->lockRecord(1);
      t->goTo(1);
      t->setValue("VER", Value(k));
      tx.commit();
    }
    (void)!::write(done[1], "x", 1);
  });
  ::close(done[1]);
  int opens = 0;
  std::string error;
  for (bool running = true; running && error.empty();) {
    struct pollfd p {
      done[0], POLLIN, 0
    };
    running = ::poll(&p, 1, 0) == 0;
    try {
      auto t = Table::open(path, OpenOptions(OpenMode::Shared, patient()));
      t->goTo(1);
      t->value("VER");
      ++opens;
    } catch (const core::Error& e) {
      error = e.what();
    }
  }
  ::close(done[0]);
  EXPECT_EQ(waitExit(committer), 0);
  EXPECT_EQ(error, "");
  EXPECT_GT(opens, 0);
  auto t = Table::open(path, OpenMode::ReadOnly);
  t->goTo(1);
  EXPECT_EQ(t->value("VER").asNumber().toInt(), 150);
}

TEST(DbfProcesses, ReaderNeverSeesATornOrUncommittedRecord) {
  TempDir dir;
  const fs::path path = dir / "t.dbf";
  constexpr int kRows = 40;
  // Every row holds its version in VER and in every character of TEXTO: a torn record shows.
  auto rowText = [](int version) { return std::string(200, static_cast<char>('a' + version % 26)); };
  {
    auto t = Table::create(path, {{"VER", 'N', 8, 0}, {"TEXTO", 'C', 200, 0}});
    for (int r = 0; r < kRows; ++r) {
      t->append();
      t->setValue("VER", Value(0));
      t->setValue("TEXTO", Value(rowText(0)));
    }
  }
  int fds[2], enough[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::pipe(enough), 0);
  const pid_t writer = spawn([&] {
    ::close(fds[0]);
    ::close(enough[1]);
    auto t = Table::open(path, OpenOptions(OpenMode::Shared, patient()));
    // At least 1.5 s, and until the reader has read enough rows (slower where every read takes a
    // lock, as on a network share), within a bound.
    const auto start = std::chrono::steady_clock::now();
    auto goOn = [&] {
      const auto now = std::chrono::steady_clock::now();
      struct pollfd p {
        enough[0], POLLIN, 0
      };
      return now < start + std::chrono::milliseconds(1500) ||
             (now < start + std::chrono::seconds(30) && ::poll(&p, 1, 0) == 0);
    };
    for (int k = 1; goOn(); ++k) {
      // Every third transaction is rolled back: its version (negative) must never be seen.
      const bool keep = k % 3 != 0;
      const int version = keep ? k : -k;
      Transaction tx(dir.path(), {false});
      tx.enlist(*t);
      for (uint32_t r = 1; r <= kRows; r += 3) {
        t->lockRecord(r);
        t->goTo(r);
        t->setValue("VER", Value(version));
        t->setValue("TEXTO", Value(rowText(std::abs(version))));
      }
      t->append();
      t->setValue("VER", Value(version));
      t->setValue("TEXTO", Value(rowText(std::abs(version))));
      keep ? tx.commit() : tx.rollback();
      // Plain writes too, outside any transaction.
      t->lockRecord(2);
      t->goTo(2);
      t->setValue("VER", Value(k));
      t->setValue("TEXTO", Value(rowText(k)));
      t->unlockRecord(2);
    }
    (void)!::write(fds[1], "x", 1);
  });
  ::close(fds[1]);  // the read end of `enough` stays open here too: the writer may be gone when it is told
  auto reader = Table::open(path, OpenMode::Shared);
  int torn = 0, uncommitted = 0, reads = 0;
  char c;
  for (bool running = true; running;) {
    struct pollfd p {
      fds[0], POLLIN, 0
    };
    running = ::poll(&p, 1, 0) == 0;
    const uint32_t n = reader->recordCount();
    for (uint32_t r = 1; r <= n; ++r) {
      reader->goTo(r);
      const int v = reader->value("VER").asNumber().toInt();
      ++reads;
      if (v < 0) ++uncommitted;
      if (reader->rawField(1) != rowText(std::abs(v))) ++torn;
    }
    if (reads > 1000 && enough[1] >= 0) {
      (void)!::write(enough[1], "x", 1);
      ::close(enough[1]);
      enough[1] = -1;
    }
  }
  (void)!::read(fds[0], &c, 1);
  ::close(fds[0]);
  for (int fd : {enough[0], enough[1]})
    if (fd >= 0) ::close(fd);
  EXPECT_EQ(waitExit(writer), 0);
  EXPECT_GT(reads, 1000);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(uncommitted, 0);
}

// Rows another station appends with memos stay unsettled until it closes the table; opening the table
// meanwhile, for writing or only for reading, through this station's own cache or another's, must
// take none of them for rows a power cut left without their memo.
TEST(DbfProcesses, OpeningWhileAnotherStationAppendsMemosLosesNoRow) {
  TempDir dir;
  const fs::path path = dir / "t.dbf";
  Table::create(path, {{"N", 'N', 8, 0}, {"NOTAS", 'M', 0, 0}});
  // Most rows get a memo, of one block or of several; every fourth row gets none.
  auto memo = [](uint32_t row) {
    return row % 4 == 0 ? std::string()
                        : "nota " + std::to_string(row) +
                              std::string((row * 37) % 1500, static_cast<char>('a' + row % 26));
  };
  // The rows the table shows are the appender's, in order, each with its memo; while it appends, its
  // last row may still be on its way. A repair, or a row fewer than an earlier open showed, is a row
  // taken for one a power cut left without its memo.
  auto damage = [&](Table& t, uint32_t& shown, bool appending) -> std::string {
    if (!t.repairNotes().empty()) return "repaired: " + t.repairNotes().front();
    const uint32_t count = t.recordCount();
    if (count < shown) return std::to_string(count) + " rows after " + std::to_string(shown);
    shown = count;
    const uint32_t whole = appending && count > 0 ? count - 1 : count;
    // While appending, its last rows; once it is done, every row.
    for (uint32_t r = appending ? std::max(count, 9u) - 8 : 1; r <= whole; ++r) {
      t.goTo(r);
      if (t.value("N").asNumber().toInt() != static_cast<int>(r) || t.value("NOTAS").asText() != memo(r))
        return "row " + std::to_string(r) + " of " + std::to_string(count) + " is wrong";
    }
    return "";
  };
  int done[2], enough[2];
  ASSERT_EQ(::pipe(done), 0);
  ASSERT_EQ(::pipe(enough), 0);
  const pid_t appender = spawn([&] {
    ::close(done[0]);
    ::close(enough[1]);
    auto t = Table::open(path, OpenOptions(OpenMode::Shared, patient()));
    uint32_t rows = 0;
    // Until the openers have opened the table often enough, within bounds.
    const auto start = std::chrono::steady_clock::now();
    auto goOn = [&] {
      struct pollfd p {
        enough[0], POLLIN, 0
      };
      return rows < 3000 && std::chrono::steady_clock::now() < start + std::chrono::seconds(20) &&
             ::poll(&p, 1, 0) == 0;
    };
    while (goOn()) {
      rows = t->append();
      t->setValue("N", Value(static_cast<int>(rows)));
      if (!memo(rows).empty()) t->setValue("NOTAS", Value(memo(rows)));
      t->unlockAll();
    }
    t.reset();
    (void)!::write(done[1], &rows, sizeof rows);
  });
  ::close(done[1]);
  ::close(enough[0]);
  // The openers: this process and another one, each opening for writing and only for reading in turn.
  auto openRepeatedly = [&](const std::function<bool(uint32_t)>& appending) {
    int opens = 0;
    uint32_t shown = 0;
    for (bool running = true; running; ++opens) {
      running = appending(shown);
      const OpenMode mode = opens % 2 ? OpenMode::ReadOnly : OpenMode::Shared;
      auto t = Table::open(path, OpenOptions(mode, patient()));
      if (const std::string wrong = damage(*t, shown, running); !wrong.empty())
        throw std::runtime_error(std::string(opens % 2 ? "read-only" : "writable") + " open: " + wrong);
    }
    return opens;
  };
  int seen[2];
  ASSERT_EQ(::pipe(seen), 0);
  const pid_t opener = spawn([&] {
    ::close(seen[0]);
    ::close(done[0]);
    ::close(enough[1]);
    openRepeatedly([&](uint32_t) {
      struct pollfd p {
        seen[1], POLLERR, 0
      };
      return ::poll(&p, 1, 0) == 0;
    });
  });
  ::close(seen[1]);
  uint32_t appended = 0;
  std::string error;
  int opens = 0;
  try {
    openRepeatedly([&](uint32_t shown) {
      if (shown >= 500 && ++opens == 30) ::close(enough[1]);  // the appender may stop now
      struct pollfd p {
        done[0], POLLIN, 0
      };
      return ::poll(&p, 1, 0) == 0;
    });
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (opens < 30) ::close(enough[1]);
  ASSERT_EQ(::read(done[0], &appended, sizeof appended), static_cast<ssize_t>(sizeof appended));
  ::close(done[0]);
  ::close(seen[0]);  // the other opener stops after one more open
  EXPECT_EQ(waitExit(appender), 0);
  EXPECT_EQ(waitExit(opener), 0);
  EXPECT_EQ(error, "");
  for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::Shared}) {
    auto t = Table::open(path, mode);
    uint32_t shown = 0;
    EXPECT_EQ(t->recordCount(), appended);
    EXPECT_EQ(damage(*t, shown, false), "");
  }
}

// Four stations append rows with memos, alone or in transactions, while a fifth opens the table over
// and over, for writing and only for reading: no open fails or repairs anything, and at the end every row each station was told
// it saved is there with its memo. Over two mounts of one share (each with a cache of its own) an
// open must judge the file's length under the lock that orders the appends, never by what its own
// cache last saw. NORAVIK_APPEND_RUNS sets how many times the whole runs (default 2; twenty over two
// mounts).
TEST(DbfProcesses, FourStationsAppendingMemosWhileAnotherOpensLoseNothing) {
  // An open may read fewer rows than the count while it cannot tell, but it never cuts any.
  auto throwIfCut = [](Table& t) {
    for (const std::string& note : t.repairNotes())
      if (note.find("se descartaron") != std::string::npos) throw std::runtime_error("repaired: " + note);
  };
  const char* runsText = std::getenv("NORAVIK_APPEND_RUNS");
  const int runs = runsText && *runsText ? std::max(1, std::atoi(runsText)) : 2;
  constexpr int kStations = 4, kRows = 150;
  auto memo = [](int station, int n) {
    return n % 5 == 0 ? std::string()
                      : "S" + std::to_string(station) + "-" + std::to_string(n) + " " +
                            std::string(static_cast<size_t>((n * 53 + station * 17) % 900), char('a' + n % 26));
  };
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("vuelta " + std::to_string(run + 1));
    TempDir dir;
    const fs::path path = dir / "t.dbf";
    Table::create(path, {{"CLAVE", 'C', 12, 0}, {"N", 'N', 8, 0}, {"NOTAS", 'M', 0, 0}});
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    std::vector<pid_t> stations;
    for (int p = 0; p < kStations; ++p)
      stations.push_back(spawn([&, p] {
        ::close(stop[0]);
        ::close(stop[1]);
        auto t = Table::open(path, OpenOptions(OpenMode::Shared, patient()));
        throwIfCut(*t);
        // Two stations append one row at a time, two in transactions of three rows, whose commit
        // writes the rows and memos past the file's end together.
        const int perCommit = p % 2 ? 3 : 1;
        for (int n = 0; n < kRows;) {
          std::optional<Transaction> tx;
          if (perCommit > 1) {
            tx.emplace(dir.path(), TransactionOptions{.sync = false});
            tx->enlist(*t);
          }
          for (int k = 0; k < perCommit && n < kRows; ++k, ++n) {
            t->append();
            t->setValue("CLAVE", Value("S" + std::to_string(p) + "-" + std::to_string(n)));
            t->setValue("N", Value(n));
            if (!memo(p, n).empty()) t->setValue("NOTAS", Value(memo(p, n)));
          }
          if (tx) tx->commit();
          t->unlockAll();
        }
      }));
    const pid_t opener = spawn([&] {
      ::close(stop[1]);
      for (int opens = 0;; ++opens) {
        struct pollfd f {
          stop[0], POLLIN, 0
        };
        if (::poll(&f, 1, 0) != 0) break;
        auto t = Table::open(path, OpenOptions(opens % 2 ? OpenMode::ReadOnly : OpenMode::Shared, patient()));
        throwIfCut(*t);
        // The last row the opening counts reads whole right after it, memo and all (a row another
        // station is still sending is never called a truncated file).
        if (const uint32_t last = t->recordCount()) {
          t->goTo(last);
          (void)t->value("CLAVE");
          (void)t->value("NOTAS");
        }
      }
    });
    ::close(stop[0]);
    for (pid_t c : stations) EXPECT_EQ(waitExit(c), 0);
    ::close(stop[1]);
    EXPECT_EQ(waitExit(opener), 0);
    auto t = Table::open(path, OpenMode::ReadOnly);
    ASSERT_EQ(t->recordCount(), static_cast<uint32_t>(kStations * kRows));
    std::set<std::string> seen;
    std::string wrong;
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      t->goTo(r);
      const std::string clave = t->value("CLAVE").asText();
      const int p = clave.size() > 1 ? clave[1] - '0' : -1;
      const int n = t->value("N").asNumber().toInt();
      const std::string notas = t->value("NOTAS").asText();
      if (clave.substr(0, clave.find(' ')) != "S" + std::to_string(p) + "-" + std::to_string(n) ||
          notas != memo(p, n))
        wrong += "fila " + std::to_string(r) + " \"" + clave + "\" memo \"" + notas.substr(0, 20) + "\"\n";
      seen.insert(clave);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kStations * kRows));
    EXPECT_EQ(wrong, "");
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace noravik::dbf
