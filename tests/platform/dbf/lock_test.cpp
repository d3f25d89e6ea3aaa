#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_backends.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/table.h"
#include "platform/dbf/transaction.h"
#include "test_support.h"

namespace noravik::dbf {
namespace {

using std::chrono::milliseconds;
using testing::TempDir;

WaitPolicy quick(int tries) {
  return WaitPolicy{milliseconds(10 * tries), milliseconds(10), {}, {}};
}

std::filesystem::path makeTable(const TempDir& dir, int records) {
  const auto path = dir / "t.dbf";
  auto t = Table::create(path, {{"A", 'C', 4, 0}});
  for (int i = 0; i < records; ++i) t->append();
  return path;
}

TEST(DbfLocks, TwoHandlesInOneProcessExcludeEachOther) {
  TempDir dir;
  const auto path = makeTable(dir, 3);
  auto a = Table::open(path, OpenOptions(OpenMode::Shared, WaitPolicy::noWait()));
  auto b = Table::open(path, OpenOptions(OpenMode::Shared, WaitPolicy::noWait()));

  // Several record locks at once; each excludes only its own record.
  ASSERT_TRUE(a->tryLockRecord(1));
  ASSERT_TRUE(a->tryLockRecord(3));
  EXPECT_FALSE(b->tryLockRecord(1));
  EXPECT_FALSE(b->tryLockRecord(3));
  EXPECT_TRUE(b->tryLockRecord(2));
  EXPECT_EQ(a->lockedRecords(), (std::vector<uint32_t>{1, 3}));
  // A file lock waits for every record lock of others.
  EXPECT_FALSE(a->tryLockFile());
  b->unlockRecord(2);
  ASSERT_TRUE(a->tryLockFile());
  EXPECT_FALSE(b->tryLockRecord(2));
  // Releasing the file lock keeps the records locked one by one.
  a->unlockFile();
  EXPECT_TRUE(b->tryLockRecord(2));
  EXPECT_FALSE(b->tryLockRecord(1));
  EXPECT_FALSE(b->tryLockRecord(3));
  a->unlockRecord(1);
  EXPECT_TRUE(b->tryLockRecord(1));
  a->unlockAll();
  EXPECT_TRUE(b->tryLockRecord(3));
  // Appending is serialised but not blocked by record locks. The new record joins the table whole
  // when it is written, and stays locked for its appender.
  EXPECT_EQ(a->append(), 4u);
  EXPECT_EQ(a->recordCount(), 4u);
  EXPECT_EQ(b->recordCount(), 3u);
  EXPECT_FALSE(b->tryLockRecord(4));
  EXPECT_THROW(b->append(), LockError);
  a->flushRecord();
  EXPECT_FALSE(b->tryLockRecord(4));
  EXPECT_EQ(b->recordCount(), 4u);
  // A locked table takes new records only from the lock's holder.
  b->unlockAll();
  a->unlockAll();
  ASSERT_TRUE(a->tryLockFile());
  EXPECT_THROW(b->append(), LockError);
  EXPECT_EQ(a->append(), 5u);
  a->unlockFile();
  EXPECT_TRUE(a->isRecordLocked(5));  // the appended record stays locked on its own
  EXPECT_FALSE(b->tryLockRecord(5));
  EXPECT_EQ(b->append(), 6u);
}

// Unlocked reads come from a mapping of the file where the system allows one: another handle's
// rewrite of a record shows at once, and rows it appends show after the file has outgrown what was
// mapped.
// Stops the armed write after half of its bytes until it is let go (a writer the scheduler put aside
// in the middle of a row), and notes every guard lock refused meanwhile.
class HalfWriteBackend : public FileBackend {
 public:
  ssize_t pwrite(int fd, const void* buffer, size_t len, uint64_t offset) override {
    std::unique_lock lock(m_);
    if (!armed_ || len < 2) return FileBackend::pwrite(fd, buffer, len, offset);
    armed_ = false;
    const size_t half = len / 2;
    if (FileBackend::pwrite(fd, buffer, half, offset) != static_cast<ssize_t>(half)) return -1;
    paused_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    lock.unlock();
    const ssize_t n =
        FileBackend::pwrite(fd, static_cast<const char*>(buffer) + half, len - half, offset + half);
    return n < 0 ? n : static_cast<ssize_t>(half) + n;
  }
  int setLock(int fd, short type, uint64_t start, uint64_t len) override {
    const int rc = FileBackend::setLock(fd, type, start, len);
    if (rc != 0 && start >= locks::kGuard) {
      std::lock_guard lock(m_);
      ++refused_;
      changed_.notify_all();
    }
    return rc;
  }
  void arm() {
    std::lock_guard lock(m_);
    armed_ = true;
  }
  void waitUntilHalfway() {
    std::unique_lock lock(m_);
    changed_.wait(lock, [&] { return paused_; });
  }
  // Waits until `done` or a guard was refused, then lets the write go on.
  void releaseWhen(const std::function<bool()>& done) {
    std::unique_lock lock(m_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return refused_ > 0 || done(); });
    released_ = true;
    changed_.notify_all();
  }
  void notify() {
    std::lock_guard lock(m_);
    changed_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable changed_;
  bool armed_ = false, paused_ = false, released_ = false;
  int refused_ = 0;
};

// An edited record's lock is released with its write; the handle's other locks stay.
TEST(DbfLocks, AnEditedRecordsLockGoesWithItsWriteAndNothingElse) {
  TempDir dir;
  const auto path = makeTable(dir, 3);
  auto a = Table::open(path, OpenOptions(OpenMode::Shared, WaitPolicy::noWait()));
  auto b = Table::open(path, OpenOptions(OpenMode::Shared, WaitPolicy::noWait()));
  for (const char* value : {"uno", "dos"}) {
    SCOPED_TRACE(value);
    a->goTo(2);
    ASSERT_TRUE(a->tryLockRecord(2));
    if (std::string(value) == "dos") {
      ASSERT_TRUE(a->tryLockRecord(3));  // a second lock of its own
    }
    a->setValue(0, core::Value(value));
    a->unlockRecord(2);
    EXPECT_EQ(a->lockedRecords(),
              std::string(value) == "dos" ? std::vector<uint32_t>{3} : std::vector<uint32_t>{});
    ASSERT_TRUE(b->tryLockRecord(2));
    b->goTo(2);
    EXPECT_EQ(b->rawField(0), (std::string(value) + "    ").substr(0, 4));
    b->unlockRecord(2);
    EXPECT_EQ(b->tryLockRecord(3), std::string(value) == "uno");
    b->unlockAll();
    a->unlockAll();
  }
}

TEST(DbfLocks, AnUnlockedReaderWaitsForARowWrittenHalfway) {
  TempDir dir;
  const auto path = dir / "t.dbf";
  const std::string before(200, 'a'), after(200, 'b');
  {
    auto t = Table::create(path, {{"TEXTO", 'C', 200, 0}});
    t->append();
    t->setValue("TEXTO", core::Value(before));
  }
  HalfWriteBackend backend;
  testing::BackendScope scope(&backend);
  auto writer = Table::open(path, OpenMode::Shared);
  auto reader = Table::open(path, OpenMode::Shared);
  writer->lockRecord(1);
  writer->goTo(1);
  writer->setValue("TEXTO", core::Value(after));
  backend.arm();
  std::thread writing([&] { writer->unlockRecord(1); });
  backend.waitUntilHalfway();
  std::atomic<bool> read{false};
  std::string seen;
  std::thread reading([&] {
    reader->goTo(1);
    seen = reader->rawField(0);
    read = true;
    backend.notify();
  });
  backend.releaseWhen([&] { return read.load(); });
  writing.join();
  reading.join();
  EXPECT_EQ(seen, after);
}

TEST(DbfLocks, UnlockedReadsFollowAnotherHandlesWritesAndGrowth) {
  TempDir dir;
  const auto path = dir / "t.dbf";
  Table::create(path, {{"A", 'C', 250, 0}, {"B", 'C', 250, 0}, {"C", 'C', 250, 0}, {"D", 'C', 250, 0}})
      ->close();
  auto writer = Table::open(path, OpenOptions(OpenMode::Shared, WaitPolicy::noWait()));
  auto reader = Table::open(path, OpenOptions(OpenMode::Shared, WaitPolicy::noWait()));
  auto text = [](uint32_t n) { return std::string(250, static_cast<char>('a' + n % 26)); };
  writer->append();
  writer->setValue("D", core::Value(text(0)));
  writer->unlockAll();
  reader->goTo(1);
  EXPECT_EQ(reader->rawField(3), text(0));

  writer->lockRecord(1);
  writer->goTo(1);
  writer->setValue("D", core::Value(text(7)));
  writer->unlockRecord(1);
  reader->goTo(1);
  EXPECT_EQ(reader->rawField(3), text(7));

  // About 1.5 MB: past what the reader mapped of a file of one row.
  constexpr uint32_t kRows = 1500;
  for (uint32_t r = 2; r <= kRows; ++r) {
    writer->append();
    writer->setValue("D", core::Value(text(r)));
    writer->unlockRecord(r);
  }
  // The last two rows lie past what the writer mapped while the file held one row: rewritten, they
  // land where they belong and nowhere else.
  for (uint32_t r : {kRows - 1, kRows}) {
    writer->lockRecord(r);
    writer->goTo(r);
    writer->setValue("D", core::Value(text(r + 1)));
    writer->unlockRecord(r);
  }
  std::vector<char> image(reader->recordLength());
  for (uint32_t r : {2u, kRows / 2, kRows - 2, kRows - 1, kRows}) {
    SCOPED_TRACE(r);
    reader->readRecord(r, image.data());
    const Field& d = reader->fields()[3];
    EXPECT_EQ(std::string_view(image.data() + d.offset, d.length), text(r >= kRows - 1 ? r + 1 : r));
  }
}

// A walk without read-ahead reads rows under their guard a block at a time, but every row it hands
// out is the row as the file has it then: rows another handle rewrites, appends or deletes after the
// block was read show, ahead of the walk and behind it.
TEST(DbfLocks, AWalkWithoutReadAheadSeesEveryRowAsItIsNow) {
  TempDir dir;
  const auto path = dir / "t.dbf";
  constexpr uint32_t kRows = 400;
  {
    auto t = Table::create(path, {{"N", 'C', 6, 0}});
    for (uint32_t r = 1; r <= kRows; ++r) {
      t->append();
      t->setValue("N", core::Value(std::to_string(r)));
    }
  }
  auto writer = Table::open(path, OpenOptions(OpenMode::Shared, WaitPolicy::noWait()));
  auto reader = Table::open(path, OpenOptions(OpenMode::Shared, WaitPolicy::noWait()));
  auto rewrite = [&](uint32_t r, const std::string& text) {
    writer->lockRecord(r);
    writer->goTo(r);
    writer->setValue("N", core::Value(text));
    writer->unlockRecord(r);
  };
  auto seen = [&](uint32_t r) {
    reader->goTo(r);
    std::string text = reader->value("N").asText();
    return text.erase(text.find_last_not_of(' ') + 1);
  };
  for (uint32_t r = 1; r <= 100; ++r) ASSERT_EQ(seen(r), std::to_string(r));
  rewrite(101, "x101");  // ahead of the walk, inside the block it read last
  rewrite(50, "x50");    // behind it
  writer->lockRecord(102);
  writer->goTo(102);
  writer->deleteRecord();
  writer->unlockRecord(102);
  EXPECT_EQ(seen(101), "x101");
  EXPECT_TRUE((reader->goTo(102), reader->deleted()));
  EXPECT_EQ(seen(103), "103");
  EXPECT_EQ(seen(50), "x50");
  EXPECT_EQ(seen(51), "51");
  rewrite(51, "x51");
  EXPECT_EQ(seen(51), "x51");
  writer->append();
  writer->setValue("N", core::Value("nuevo"));
  writer->unlockAll();
  EXPECT_EQ(seen(kRows + 1), "nuevo");
  // The handle's own rewrite shows as well.
  reader->lockRecord(104);
  reader->goTo(104);
  reader->setValue("N", core::Value("propio"));
  reader->unlockRecord(104);
  EXPECT_EQ(seen(104), "propio");
  EXPECT_EQ(seen(105), "105");
}

// Rows read one at a time after jumps (a look-up, then the caller's row again) are kept and handed
// out again only while the file still shows them.
TEST(DbfLocks, RowsReadAfterJumpsShowAnotherHandlesRewrite) {
  TempDir dir;
  const auto path = dir / "t.dbf";
  {
    auto t = Table::create(path, {{"N", 'C', 6, 0}});
    for (uint32_t r = 1; r <= 40; ++r) {
      t->append();
      t->setValue("N", core::Value(std::to_string(r)));
    }
  }
  auto writer = Table::open(path, OpenOptions(OpenMode::Shared, WaitPolicy::noWait()));
  auto reader = Table::open(path, OpenOptions(OpenMode::Shared, WaitPolicy::noWait()));
  auto seen = [&](uint32_t r) {
    reader->goTo(r);
    std::string text = reader->value("N").asText();
    return text.erase(text.find_last_not_of(' ') + 1);
  };
  for (const uint32_t r : {30u, 10u, 20u, 30u, 10u}) ASSERT_EQ(seen(r), std::to_string(r));
  writer->lockRecord(30);
  writer->goTo(30);
  writer->setValue("N", core::Value("x30"));
  writer->unlockRecord(30);
  EXPECT_EQ(seen(10), "10");
  EXPECT_EQ(seen(30), "x30");
  EXPECT_EQ(seen(20), "20");
}

TEST(DbfLocks, WaitsAreBoundedCancellableAndReported) {
  TempDir dir;
  const auto path = makeTable(dir, 1);
  auto holder = Table::open(path);
  ASSERT_TRUE(holder->tryLockRecord(1));
  auto waiter = Table::open(path);

  int reports = 0;
  milliseconds lastReport{0};
  WaitPolicy policy = quick(4);
  policy.onWait = [&](milliseconds waited) {
    ++reports;
    lastReport = waited;
  };
  waiter->setWaitPolicy(policy);
  try {
    waiter->lockRecord(1);
    FAIL() << "lock granted";
  } catch (const LockError& e) {
    EXPECT_EQ(e.reason(), LockError::Reason::TimedOut);
    EXPECT_NE(std::string(e.what()).find("registro 1"), std::string::npos) << e.what();
  }
  // A try at once, one after each interval, the last at the time-out; a busy machine may oversleep an
  // interval and so make fewer, never more, and the last is never before the time-out.
  EXPECT_GE(reports, 1);
  EXPECT_LE(reports, 4);
  EXPECT_GE(lastReport, milliseconds(40));

  struct Case {
    int timeout, interval;
  };
  // A time-out that is a whole number of intervals, one shorter than an interval, one in between.
  for (const Case c : {Case{120, 40}, Case{30, 100}, Case{90, 40}}) {
    SCOPED_TRACE(std::to_string(c.timeout) + " ms at " + std::to_string(c.interval) + " ms");
    waiter->setWaitPolicy(WaitPolicy{milliseconds(c.timeout), milliseconds(c.interval), {}, {}});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(waiter->lockRecord(1), LockError);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(c.timeout));
  }

  int polls = 0;
  policy = WaitPolicy{std::chrono::hours(1), milliseconds(10), [&] { return ++polls > 3; }, {}};
  waiter->setWaitPolicy(policy);
  try {
    waiter->lockFile();
    FAIL() << "lock granted";
  } catch (const LockError& e) {
    EXPECT_EQ(e.reason(), LockError::Reason::Cancelled);
  }
  holder->unlockRecord(1);
  waiter->lockFile();
  EXPECT_TRUE(waiter->isFileLocked());
}

TEST(DbfLocks, WaitingFileLockGetsItsTurnAmongRecordLockers) {
  TempDir dir;
  const auto path = makeTable(dir, 8);
  std::atomic<bool> stop{false};
  std::atomic<int> cycles{0};
  std::vector<std::thread> lockers;
  for (int w = 0; w < 8; ++w) {
    lockers.emplace_back([&, w] {
      auto t = Table::open(path, OpenOptions(OpenMode::Shared, WaitPolicy::noWait()));
      // Each locker holds a record most of the time, so the whole table is almost never free.
      for (uint32_t i = 0; !stop; ++i) {
        const uint32_t r = 1 + (w + i) % 8;
        if (t->tryLockRecord(r)) {
          ++cycles;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          t->unlockRecord(r);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(20));
      }
      t->unlockAll();
    });
  }
  while (cycles < 50) std::this_thread::yield();
  auto waiter = Table::open(
      path, OpenOptions(OpenMode::Shared, WaitPolicy{std::chrono::seconds(20), milliseconds(5), {}, {}}));
  EXPECT_NO_THROW(waiter->lockFile());
  EXPECT_TRUE(waiter->isFileLocked());
  stop = true;
  for (auto& t : lockers) t.join();
}

// A file lock that waits for a record gives back what the record's holder may need to finish its
// write: the memo lock for a longer memo, the append and commit locks for a transaction's commit. The
// holder finishes at once and the file lock follows; otherwise each waits for the other until the
// file lock's wait runs out. Table by what the holder does.
TEST(DbfLocks, AWaitingFileLockHoldsNothingTheRecordsHolderNeeds) {
  struct Case {
    const char* what;
    bool transaction;
  };
  for (const Case& c : {Case{"memo más largo", false}, Case{"transacción con alta", true}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto path = dir / "t.dbf";
    {
      auto t = Table::create(path, {{"A", 'C', 4, 0}, {"NOTAS", 'M', 0, 0}});
      for (int i = 0; i < 3; ++i) t->append();
    }
    const WaitPolicy patient{std::chrono::seconds(20), milliseconds(5), {}, {}};
    auto holder = Table::open(path, OpenOptions(OpenMode::Shared, patient));
    std::unique_ptr<Transaction> tx;
    if (c.transaction) {
      tx = std::make_unique<Transaction>(dir.path());
      tx->enlist(*holder);
    }
    holder->lockRecord(2);
    std::atomic<bool> waiting{false}, granted{false};
    std::string failure;
    std::thread locker([&] {
      auto t = Table::open(
          path, OpenOptions(OpenMode::Shared, WaitPolicy{std::chrono::seconds(4), milliseconds(5), {}, {}}));
      waiting = true;
      try {
        t->lockFile();
        granted = true;
        t->unlockFile();
      } catch (const LockError& e) {
        failure = e.what();
      }
    });
    while (!waiting) std::this_thread::yield();
    std::this_thread::sleep_for(milliseconds(200));  // the file lock is queued behind record 2
    holder->goTo(2);
    holder->setValue("NOTAS", core::Value(std::string(3000, 'x')));
    if (c.transaction) {
      holder->append();
      holder->setValue("A", core::Value("NUEV"));
      tx->commit();
      holder->unlockAll();
    } else {
      holder->unlockRecord(2);
    }
    locker.join();
    EXPECT_EQ(failure, "") << "cada uno esperó al otro";
    EXPECT_TRUE(granted);
  }
}

// Asks for the file lock from a thread of its own, with its own handle, and notes how long the lock
// took to come (-1 while it has not).
class FileLockAsker {
 public:
  FileLockAsker(const std::filesystem::path& path, const WaitPolicy& wait)
      : thread_([this, path, wait] {
          auto t = Table::open(path, OpenOptions(OpenMode::Shared, wait));
          asking_ = true;
          const auto start = std::chrono::steady_clock::now();
          try {
            t->lockFile();
            waited_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            t->unlockFile();
          } catch (const LockError&) {
          }
        }) {
    while (!asking_) std::this_thread::yield();
  }
  ~FileLockAsker() {
    if (thread_.joinable()) thread_.join();
  }
  FileLockAsker(const FileLockAsker&) = delete;
  FileLockAsker& operator=(const FileLockAsker&) = delete;
  double waited() {
    thread_.join();
    return waited_;
  }

 private:
  std::atomic<bool> asking_{false};
  double waited_ = -1;
  std::thread thread_;
};

// A station holding a record locks a lower one while another station waits for the file lock behind
// the first: the file lock gives back the records it took below, the holder goes on at once, and the
// file lock follows, instead of each waiting the other's whole time-out.
TEST(DbfLocks, AWaitingFileLockGivesWayToAHolderThatLocksALowerRecord) {
  TempDir dir;
  const auto path = makeTable(dir, 4);
  auto holder = Table::open(
      path, OpenOptions(OpenMode::Shared, WaitPolicy{std::chrono::seconds(5), milliseconds(500), {}, {}}));
  holder->lockRecord(3);
  FileLockAsker locker(path, WaitPolicy{});        // the default waits
  std::this_thread::sleep_for(milliseconds(200));  // the file lock waits for record 3
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NO_THROW(holder->lockRecord(1));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
  std::this_thread::sleep_for(milliseconds(100));
  holder->unlockAll();
  const double fileWait = locker.waited();
  EXPECT_GE(fileWait, 0) << "the file lock never came";
  EXPECT_LT(fileWait, 3.0);
}

// Lock queries that also name a lock nobody holds, as a network client does that still remembers the
// locks of a station that died: taking those bytes succeeds, asking about them says they are held.
class StaleLockReport : public FileBackend {
 public:
  StaleLockReport(uint64_t start, uint64_t len) : start_(start), len_(len) {}
  int getLock(int fd, struct flock& lock) override {
    const auto from = static_cast<uint64_t>(lock.l_start);
    const bool overlaps =
        start_ + len_ > from && (lock.l_len == 0 || start_ < from + static_cast<uint64_t>(lock.l_len));
    if (FileBackend::getLock(fd, lock) != 0) return -1;
    if (overlaps && (lock.l_type == F_UNLCK || static_cast<uint64_t>(lock.l_start) > start_)) {
      lock.l_type = F_WRLCK;
      lock.l_start = static_cast<off_t>(start_);
      lock.l_len = static_cast<off_t>(len_);
    }
    return 0;
  }

 private:
  uint64_t start_, len_;
};

// The report names record 2 (a dead station's record lock) or the whole table (its file lock), which
// nobody holds, below the record really held: the file lock finds the record held, waits for it, and
// gives way when the holder locks a lower one, instead of taking what is named again and again while
// it keeps the records below it from the holder.
TEST(DbfLocks, AWaitingFileLockLooksPastLocksReportedThatNobodyHolds) {
  for (const auto& [start, len] : {std::pair{locks::recordByte(2), uint64_t{1}},
                                   std::pair{locks::kFileStart, locks::kFileEnd - locks::kFileStart}}) {
    SCOPED_TRACE(start);
    TempDir dir;
    const auto path = makeTable(dir, 8);
    StaleLockReport stale(start, len);
    testing::BackendScope scope(&stale);
    auto holder = Table::open(
        path, OpenOptions(OpenMode::Shared, WaitPolicy{std::chrono::seconds(3), milliseconds(500), {}, {}}));
    holder->lockRecord(6);
    FileLockAsker locker(path, WaitPolicy{std::chrono::seconds(10), milliseconds(500), {}, {}});
    std::this_thread::sleep_for(milliseconds(200));  // the file lock has taken the records below its wait
    EXPECT_NO_THROW(holder->lockRecord(1));
    holder->unlockAll();
    const double fileWait = locker.waited();
    EXPECT_GE(fileWait, 0) << "the file lock never came";
    EXPECT_LT(fileWait, 5.0);
  }
}

// One-byte locks of the table taken straight from the system, as another station's engine takes them.
class ForeignLocks {
 public:
  explicit ForeignLocks(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDWR)) {}
  ~ForeignLocks() { ::close(fd_); }
  ForeignLocks(const ForeignLocks&) = delete;
  ForeignLocks& operator=(const ForeignLocks&) = delete;
  bool take(uint64_t at, bool exclusive) { return set(at, exclusive ? F_WRLCK : F_RDLCK); }
  void give(uint64_t at) { set(at, F_UNLCK); }

 private:
  bool set(uint64_t at, short type) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = static_cast<off_t>(at);
    l.l_len = 1;
    return ::fcntl(fd_, F_OFD_SETLK, &l) == 0;
  }
  int fd_;
};

// A file lock that had to wait for the commit lock, and then finds the append lock taken, gives the
// commit lock back while it waits: the appender needs it to finish. Otherwise each waits for the other.
TEST(DbfLocks, AWaitingFileLockKeepsNoLockBelowTheRecords) {
  TempDir dir;
  const auto path = makeTable(dir, 3);
  auto holder = Table::open(path);
  holder->lockRecord(2);
  FileLockAsker locker(path, WaitPolicy{std::chrono::seconds(10), milliseconds(500), {}, {}});
  std::this_thread::sleep_for(milliseconds(150));  // waiting for record 2
  ForeignLocks committer(path), appender(path);
  ASSERT_TRUE(committer.take(locks::kCommit, true));
  holder->unlockRecord(2);
  std::this_thread::sleep_for(milliseconds(150));  // waiting for the commit lock
  ASSERT_TRUE(appender.take(locks::kHeader, true));
  committer.give(locks::kCommit);
  std::this_thread::sleep_for(milliseconds(150));  // waiting for the append lock
  // The appender looks at the commit lock before it writes: it is free within a moment.
  bool commitFree = false;
  for (int i = 0; i < 100 && !(commitFree = appender.take(locks::kCommit, false)); ++i)
    std::this_thread::sleep_for(milliseconds(20));
  EXPECT_TRUE(commitFree) << "the waiting file lock kept the commit lock";
  appender.give(locks::kCommit);
  appender.give(locks::kHeader);
  const double fileWait = locker.waited();
  EXPECT_GE(fileWait, 0) << "the file lock never came";
  EXPECT_LT(fileWait, 3.0);
}

// Waiters are served in the order they came, each as soon as the one before lets go, while a busy
// station takes the same lock back to back (with the default waits, which polled every half second
// and so nearly never found the lock free). Table by lock: a record, the append lock, the file lock.
TEST(DbfLocks, WaitersAreServedInTurnAgainstABackToBackHolder) {
  struct Case {
    const char* what;
    std::function<void(Table&)> lock;
    std::function<void(Table&)> unlock;
  };
  const Case cases[] = {
      {"registro", [](Table& t) { t.lockRecord(1); }, [](Table& t) { t.unlockRecord(1); }},
      {"agregar", [](Table& t) { t.append(); }, [](Table& t) { t.unlockAll(); }},
      {"tabla", [](Table& t) { t.lockFile(); }, [](Table& t) { t.unlockFile(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto path = makeTable(dir, 2);
    std::atomic<bool> stop{false}, holding{false};
    std::thread busy([&] {
      auto t = Table::open(path);
      while (!stop) {
        c.lock(*t);
        holding = true;
        std::this_thread::sleep_for(milliseconds(4));
        c.unlock(*t);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
    while (!holding) std::this_thread::yield();
    constexpr int kWaiters = 4;
    std::mutex m;
    std::vector<int> served;
    std::vector<double> waited(kWaiters);
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
      waiters.emplace_back([&, w] {
        auto t = Table::open(path);
        std::this_thread::sleep_for(milliseconds(150 * w));  // they come one after another
        const auto start = std::chrono::steady_clock::now();
        c.lock(*t);
        waited[w] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        {
          std::lock_guard<std::mutex> lock(m);
          served.push_back(w);
        }
        std::this_thread::sleep_for(milliseconds(200));  // held until the next waiter queued
        c.unlock(*t);
      });
    }
    for (auto& t : waiters) t.join();
    stop = true;
    busy.join();
    EXPECT_EQ(served, (std::vector<int>{0, 1, 2, 3}));
    // Each waited for the holders before it, not for a poll to find the lock free.
    for (int w = 0; w < kWaiters; ++w) EXPECT_LT(waited[w], 2.0) << "waiter " << w;
  }
}

TEST(DbfLocks, ExclusiveAndSharedOpeningExcludeEachOther) {
  TempDir dir;
  const auto path = makeTable(dir, 1);
  {
    auto shared = Table::open(path);
    EXPECT_THROW(Table::open(path, OpenMode::Exclusive), DbfError);
    EXPECT_NO_THROW(Table::open(path, OpenMode::ReadOnly));
  }
  auto exclusive = Table::open(path, OpenMode::Exclusive);
  EXPECT_THROW(Table::open(path), DbfError);
  EXPECT_THROW(Table::open(path, OpenMode::ReadOnly), DbfError);
  exclusive.reset();
  EXPECT_NO_THROW(Table::open(path));
}

TEST(DbfLocks, FileHoldMarksPresence) {
  TempDir dir;
  const auto user = dir / "CAJA1.AcZ";
  testing::writeFile(user, "usuario");
  EXPECT_FALSE(FileHold::isHeld(user));
  {
    FileHold hold = FileHold::acquire(user, true);
    ASSERT_TRUE(hold.isHeld());
    EXPECT_TRUE(FileHold::isHeld(user));
    EXPECT_FALSE(FileHold::acquire(user, true).isHeld());
    EXPECT_FALSE(FileHold::acquire(user, false).isHeld());
  }
  EXPECT_FALSE(FileHold::isHeld(user));
  EXPECT_FALSE(FileHold::acquire(dir / "nadie.AcZ", true).isHeld());
}

}  // namespace
}  // namespace noravik::dbf
