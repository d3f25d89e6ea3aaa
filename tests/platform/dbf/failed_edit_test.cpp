// An edit that fails half-way (a lock another station holds, a value too wide, a full disk) leaves
// the row as it was: the fields set before the failure are never written by a later move or unlock.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

#include "file_backends.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/table.h"
#include "test_support.h"
#include "two_tables.h"

namespace noravik::dbf {
namespace {

namespace fs = std::filesystem;
using core::Value;
using testing::BackendScope;
using testing::FaultBackend;
using testing::TempDir;

// The rows of docs.dbf as stored: each image with its memo.
std::string rowsOf(const fs::path& dir) {
  auto t = Table::open(dir / "docs.dbf", OpenMode::ReadOnly);
  std::string out;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    t->goTo(r);
    out += std::string(t->recordImage()) + "=" + t->value("NOTAS").asText() + "\n";
  }
  return out;
}

const std::string kNewNote(150, 'n');

// The edit of row 2 that the cases interrupt: a number, then a memo, then (for some) a number that
// does not fit.
void edit(Table& t, bool tooWide) {
  t.goTo(2);
  t.setValue("FOLIO", Value(77));
  t.setValue("NOTAS", Value(kNewNote));
  if (tooWide) t.setValue("FOLIO", Value(12345678));
}

// A writer that refuses every write (an index another station holds).
struct RefusingObserver : TableObserver {
  void aboutToWrite(Table&) override {
    throw LockError(LockError::Reason::TimedOut, "No se pudo bloquear el índice", "Bloquear");
  }
};

TEST(DbfFailedEdit, AFailedEditLeavesTheRowAsItWasEveryTime) {
  struct Case {
    const char* name;
    // Sets up the obstacle on the open handle; returns what holds it (released at the end).
    std::function<std::shared_ptr<void>(const fs::path& dir, Table& t)> obstacle;
    bool tooWide = false;
    bool inWrite = false;  // the fields are all set; the write fails
  };
  auto holdByte = [](const fs::path& file, uint64_t byte) {
    auto f = std::make_shared<RawFile>(RawFile::open(file, O_RDWR));
    EXPECT_TRUE(f->tryLock(byte, 1, true));
    return std::static_pointer_cast<void>(f);
  };
  const std::vector<Case> cases = {
      {"bloqueo de memos ocupado",
       [&](const fs::path& d, Table&) { return holdByte(d / "docs.fpt", locks::kMemo); }},
      {"confirmación de otra estación en curso",
       [&](const fs::path& d, Table&) { return holdByte(d / "docs.dbf", locks::kCommit); }},
      {"valor demasiado ancho", [](const fs::path&, Table&) { return std::shared_ptr<void>(); }, true},
      {"índice ocupado al grabar",
       [](const fs::path&, Table& t) {
         auto o = std::make_shared<RefusingObserver>();
         t.addObserver(o.get());
         return std::static_pointer_cast<void>(o);
       },
       false, true},
  };
  // How the caller ends the edit after the failure: only the engine's own rule keeps the row whole
  // for the callers that do not drop the changes themselves.
  enum class Ending { Discard, UnlockOnly, MoveOnly };
  for (const Case& c : cases)
    for (Ending ending : {Ending::Discard, Ending::UnlockOnly, Ending::MoveOnly}) {
      SCOPED_TRACE(std::string(c.name) + " / final " + std::to_string(static_cast<int>(ending)));
      TempDir dir;
      makeTwoTables(dir.path());
      const std::string before = rowsOf(dir.path());
      {
        auto t = Table::open(dir / "docs.dbf", {OpenMode::Shared, WaitPolicy::noWait()});
        t->lockRecord(2);
        auto holder = c.obstacle(dir.path(), *t);
        bool setFailed = false;
        try {
          edit(*t, c.tooWide);
        } catch (const core::Error&) {
          setFailed = true;
          if (ending == Ending::Discard) t->discardChanges();
          if (ending == Ending::MoveOnly) {
            holder.reset();
            t->goTo(1);
            t->goTo(2);
            EXPECT_FALSE(t->value("FOLIO") == Value(77));
          }
        }
        EXPECT_EQ(setFailed, !c.inWrite);
        // A failure in the write itself comes from the unlock, which still gives the lock back.
        if (c.inWrite) {
          EXPECT_THROW(t->unlockRecord(2), LockError);
          t->removeObserver(static_cast<RefusingObserver*>(holder.get()));
        } else {
          t->unlockRecord(2);
        }
        t->goTo(3);
        auto other = Table::open(dir / "docs.dbf", {OpenMode::Shared, WaitPolicy::noWait()});
        EXPECT_TRUE(other->tryLockRecord(2));
      }
      EXPECT_EQ(rowsOf(dir.path()), before);
    }
}

// A caller's own failure between two assignments: the unlock of a guard on the way out of the
// exception, or the handle going with it, writes nothing of the edit; an append is given up.
TEST(DbfFailedEdit, AnEditLeftByAnExceptionIsNotWrittenByTheUnlockOrTheClose) {
  struct Unlocker {
    Unlocker(Table& table, uint32_t record) : t(table), recno(record) {}
    ~Unlocker() { t.unlockRecord(recno); }
    Table& t;
    uint32_t recno;
  };
  for (const bool closeOnly : {false, true})
    for (const bool appending : {false, true}) {
      SCOPED_TRACE(std::string(closeOnly ? "cierre" : "desbloqueo") + (appending ? ", alta" : ", edición"));
      TempDir dir;
      makeTwoTables(dir.path());
      const std::string before = rowsOf(dir.path());
      try {
        auto t = Table::open(dir / "docs.dbf");
        const uint32_t recno = appending ? t->append() : 2;
        if (!appending) {
          t->lockRecord(2);
          t->goTo(2);
        }
        std::optional<Unlocker> unlock;
        if (!closeOnly) unlock.emplace(*t, recno);
        t->setValue("FOLIO", Value(77));
        t->setValue("NOTAS", Value(kNewNote));
        throw std::runtime_error("el cálculo del siguiente campo falló");
      } catch (const std::runtime_error&) {
      }
      EXPECT_EQ(rowsOf(dir.path()), before);
    }
}

// A disk that fills at each write of the edit in turn (part of the bytes written, then an error):
// an edit that reports the failure leaves the row and its memo as they were, and the blocks written
// for the failed memo are used again; one that does not report it was saved whole.
TEST(DbfFailedEdit, ADiskThatFillsAtAnyWriteOfTheEditLeavesTheRowAsItWas) {
  TempDir model;
  makeTwoTables(model.path());
  const std::string before = rowsOf(model.path());
  {
    auto t = Table::open(model / "docs.dbf");
    t->lockRecord(2);
    edit(*t, false);
    t->unlockRecord(2);
  }
  const std::string after = rowsOf(model.path());
  const auto grownTo = fs::file_size(model / "docs.fpt");
  int failures = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("escritura " + std::to_string(n));
    ASSERT_LT(n, 50);
    TempDir dir;
    makeTwoTables(dir.path());
    FaultBackend backend;
    bool failed = false;
    {
      BackendScope scope(&backend);
      auto t = Table::open(dir / "docs.dbf");
      t->lockRecord(2);
      backend.arm(n, FaultBackend::Effect::Short);
      try {
        edit(*t, false);
        t->unlockRecord(2);
      } catch (const DbfError&) {
        failed = true;
        t->discardChanges();
        t->unlockRecord(2);
      }
      t->goTo(1);
    }
    if (!backend.hit()) break;
    EXPECT_EQ(rowsOf(dir.path()), failed ? before : after);
    if (!failed) continue;
    ++failures;
    // The edit made again: the file grows no more than the edit alone makes it.
    auto t = Table::open(dir / "docs.dbf");
    t->lockRecord(2);
    edit(*t, false);
    t->unlockRecord(2);
    EXPECT_LE(fs::file_size(dir / "docs.fpt"), grownTo);
  }
  EXPECT_GE(failures, 3);
}

}  // namespace
}  // namespace noravik::dbf
