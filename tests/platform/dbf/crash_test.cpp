// Failures under the engine's file calls: every write, sync, rename and truncation failing in turn,
// and the states a power cut could leave behind.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include "child_process.h"
#include "file_backends.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/table.h"
#include "platform/dbf/transaction.h"
#include "test_support.h"
#include "two_tables.h"

namespace noravik::dbf {
namespace {

namespace fs = std::filesystem;
using core::Value;
using testing::BackendScope;
using testing::FaultBackend;
using testing::RecordingBackend;
using testing::TempDir;

// The tables as their rows read (what a user sees), or "no abre: ..." when they do not open.
std::string state(const fs::path& dir) {
  std::string out;
  for (const char* name : {"docs.dbf", "lines.dbf"}) {
    try {
      auto t = Table::open(dir / name, OpenMode::Shared);
      out += name;
      for (uint32_t r = 1; r <= t->recordCount(); ++r) {
        t->goTo(r);
        out += "|" + std::string(t->deleted() ? "*" : "") + t->value("FOLIO").asNumber().toString();
        if (t->fieldIndex("NOTAS") >= 0) out += ":" + t->value("NOTAS").asText();
      }
      out += "\n";
    } catch (const core::Error& e) {
      out += std::string("no abre: ") + e.what() + "\n";
    }
  }
  return out;
}

// A save over both tables: an update with a longer memo, an update without memo, appends with memos.
void save(const fs::path& dir, bool sync = true) {
  auto d = Table::open(dir / "docs.dbf");
  auto l = Table::open(dir / "lines.dbf");
  Transaction tx(dir, {sync});
  tx.enlist(*d);
  tx.enlist(*l);
  d->lockRecord(2);
  d->goTo(2);
  d->setValue("NOTAS", Value(std::string(200, 'L')));
  d->setValue("FOLIO", Value(20));
  d->append();
  d->setValue("FOLIO", Value(4));
  d->setValue("NOTAS", Value("nueva"));
  for (int i = 0; i < 3; ++i) {
    l->append();
    l->setValue("FOLIO", Value(40 + i));
  }
  l->lockRecord(1);
  l->goTo(1);
  l->setValue("FOLIO", Value(10));
  d->unlockAll();
  l->unlockAll();
  tx.commit();
}

// Transactions that change a few bytes of rows already there: a deletion (and a recall) flips one
// byte of each row, a field update rewrites part of one.
void changeInTransaction(const fs::path& dir, const std::function<void(Table& docs, Table& lines)>& change) {
  auto d = Table::open(dir / "docs.dbf");
  auto l = Table::open(dir / "lines.dbf");
  Transaction tx(dir);
  tx.enlist(*d);
  tx.enlist(*l);
  change(*d, *l);
  d->unlockAll();
  l->unlockAll();
  tx.commit();
}

void deleteAndRecall(const fs::path& dir) {
  changeInTransaction(dir, [](Table& d, Table&) {
    d.lockRecord(1);
    d.goTo(1);
    d.deleteRecord();
    d.lockRecord(3);
    d.goTo(3);
    d.deleteRecord();
    d.recall();
  });
}

void changeOneField(const fs::path& dir) {
  changeInTransaction(dir, [](Table& d, Table& l) {
    l.lockRecord(2);
    l.goTo(2);
    l.setValue("FOLIO", Value(222));
    d.lockRecord(3);
    d.goTo(3);
    d.setValue("FOLIO", Value(3));  // what it holds already: nothing to keep or write
    d.deleteRecord();
  });
}

// A plain append of a whole row outside any transaction.
void plainAppend(const fs::path& dir) {
  auto l = Table::open(dir / "lines.dbf");
  std::string row(l->recordLength(), ' ');
  row.replace(1, 6, "     9");
  l->appendRecord(row);
  l->unlockAll();
}

// A plain append made field by field outside any transaction, with a memo or without.
void plainAppendByFields(const fs::path& dir, bool memo) {
  auto d = Table::open(dir / "docs.dbf");
  const uint32_t r = d->append();
  d->setValue("FOLIO", Value(9));
  if (memo) d->setValue("NOTAS", Value("agregada"));
  d->unlockRecord(r);
}

// A plain change of one row's memo outside any transaction: a longer text, or none.
void plainMemo(const fs::path& dir, uint32_t recno, const std::string& text) {
  auto d = Table::open(dir / "docs.dbf");
  d->lockRecord(recno);
  d->goTo(recno);
  d->setValue("NOTAS", Value(text));
  d->unlockRecord(recno);
}

// The steps whose calls the tests below fail, kill or cut one at a time.
struct Step {
  const char* name;
  void (*run)(const fs::path&);
};
const Step kSteps[] = {{"transacción", [](const fs::path& d) { save(d); }},
                       {"agregado", plainAppend},
                       {"borrado", deleteAndRecall},
                       {"campo", changeOneField},
                       {"agregado campo a campo", [](const fs::path& d) { plainAppendByFields(d, false); }},
                       {"agregado con memo", [](const fs::path& d) { plainAppendByFields(d, true); }},
                       {"memo reescrito", [](const fs::path& d) { plainMemo(d, 2, std::string(200, 'R')); }},
                       {"memo borrado", [](const fs::path& d) { plainMemo(d, 2, ""); }}};

// What the tables show before and after the step runs whole.
std::pair<std::string, std::string> beforeAndAfter(const Step& step) {
  TempDir model;
  makeTwoTables(model.path());
  const std::string before = state(model.path());
  step.run(model.path());
  return {before, state(model.path())};
}

std::vector<std::string> leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n != "docs.dbf" && n != "docs.fpt" && n != "lines.dbf") out.push_back(n);
  }
  return out;
}

TEST(DbfFaults, EveryFailingCallLeavesTheStateBeforeOrAfter) {
  const std::vector<Step> steps(std::begin(kSteps), std::end(kSteps));
  struct Fault {
    const char* name;
    FaultBackend::Effect effect;
    int err;
  };
  const Fault faults[] = {{"disco lleno", FaultBackend::Effect::Fail, ENOSPC},
                          {"error de E/S", FaultBackend::Effect::Fail, EIO},
                          {"escritura corta", FaultBackend::Effect::Short, ENOSPC}};
  for (const Step& step : steps) {
    const auto [before, after] = beforeAndAfter(step);
    ASSERT_NE(before, after);
    for (const Fault& fault : faults) {
      int hits = 0;
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(step.name) + ", " + fault.name + ", llamada " + std::to_string(n));
        TempDir dir;
        makeTwoTables(dir.path());
        FaultBackend backend;
        bool failed = false;
        {
          BackendScope scope(&backend);
          backend.arm(n, fault.effect, fault.err);
          try {
            step.run(dir.path());
          } catch (const DbfError& e) {
            failed = true;
            const std::string what = e.what();
            EXPECT_TRUE(what.find("No se pudo") != std::string::npos ||
                        what.find("Error al") != std::string::npos)
                << what;
          }
        }
        if (!backend.hit()) break;  // the step ran whole: every call has failed once
        ++hits;
        const std::string now = state(dir.path());
        if (failed) {
          EXPECT_TRUE(now == before || now == after) << now;
        } else {
          EXPECT_EQ(now, after);  // a failure it could work around must not lose the save
        }
        EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
      }
      EXPECT_GE(hits, 2);
    }
  }
}

// Runs the step on the two tables while recording its file calls, then hands `check` the state
// before, the state after and the folder each power cut could leave (after every call, with the
// writes not yet on disk all kept, none kept, and kept at random).
void forEachPowerCut(const Step& step, const std::function<void(const fs::path& before, const fs::path& after,
                                                                const fs::path& crashed)>& check) {
  static std::mt19937 rng(141226);
  TempDir before, dir;
  makeTwoTables(before.path());
  makeTwoTables(dir.path());
  RecordingBackend recorder(dir.path());
  {
    BackendScope scope(&recorder);
    step.run(dir.path());
  }
  const size_t events = recorder.events().size();
  ASSERT_GE(events, 2u);
  for (size_t upTo = 0; upTo <= events; ++upTo) {
    for (int variant = 0; variant < 10; ++variant) {
      auto keep = [&] { return variant == 0 ? true : variant == 1 ? false : (rng() & 1) != 0; };
      const auto image = recorder.crashImage(upTo, keep);
      TempDir crashed;
      for (const auto& [name, bytes] : image) testing::writeFile(crashed / name, bytes);
      SCOPED_TRACE(std::string(step.name) + ", corte tras " + std::to_string(upTo) + " de " +
                   std::to_string(events) + ", variante " + std::to_string(variant));
      check(before.path(), dir.path(), crashed.path());
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(DbfFaults, PowerCutAtAnyPointLeavesAllOrNothing) {
  for (const Step& step : kSteps) {
    int sawBefore = 0, sawAfter = 0;
    forEachPowerCut(step, [&](const fs::path& beforeDir, const fs::path& afterDir, const fs::path& crashed) {
      const std::string before = state(beforeDir), after = state(afterDir), now = state(crashed);
      ASSERT_TRUE(now == before || now == after) << now;
      sawBefore += now == before;
      sawAfter += now == after;
    });
    EXPECT_GT(sawBefore, 0);
    EXPECT_GT(sawAfter, 0);
  }
}

// Plain memo changes one after the other, the later ones taking the blocks the earlier ones freed:
// whatever a power cut keeps, each row is as it was or as it was left, and its memo is its own
// (never the text another row wrote into blocks this row still pointed to on disk).
TEST(DbfFaults, PowerCutNeverLeavesARowOnAnotherRowsMemo) {
  static const std::vector<std::pair<uint32_t, std::string>> kChanges = {
      {1, std::string(150, 'A')},
      {3, "otra 3"},  // fits the block row 1 gave up
      {2, ""},
      {1, "corta 1"}};  // fits the blocks rows 2 and 3 gave up
  const Step reuse{"memos reescritos en bloques liberados", [](const fs::path& d) {
                     for (const auto& [recno, text] : kChanges) plainMemo(d, recno, text);
                   }};
  std::vector<std::string> warnings;
  setWarningSink([&](const std::string& w) { warnings.push_back(w); });
  auto memos = [](const fs::path& dir) {
    auto t = Table::open(dir / "docs.dbf", OpenMode::ReadOnly);
    std::vector<std::string> out;
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      t->goTo(r);
      out.push_back(t->value("NOTAS").asText());
    }
    return out;
  };
  int mixed = 0;
  forEachPowerCut(reuse, [&](const fs::path& beforeDir, const fs::path& afterDir, const fs::path& crashed) {
    const auto before = memos(beforeDir), after = memos(afterDir);
    std::vector<std::string> now;
    ASSERT_NO_THROW(now = memos(crashed));
    ASSERT_EQ(now.size(), before.size());
    for (size_t i = 0; i < now.size(); ++i) {
      // The row's memo as it was, or one of the texts written to it.
      bool known = now[i] == before[i];
      for (const auto& [recno, text] : kChanges) known = known || (recno == i + 1 && now[i] == text);
      EXPECT_TRUE(known) << "registro " << i + 1 << ": " << now[i];
    }
    mixed += now != before && now != after;
    EXPECT_EQ(warnings, std::vector<std::string>{});
    warnings.clear();
  });
  setWarningSink({});
  EXPECT_GT(mixed, 0);
}

// A plain save of a row that lies across two pages of the file, cut by a power cut that keeps one page
// of its write without the other: the row reads as it was or as it was saved, never half and half.
TEST(DbfFaults, ARowAcrossTwoPagesIsNeverHalfOldAndHalfNew) {
  TempDir dir;
  const fs::path path = dir / "clientes.dbf";
  uint32_t across = 0;
  {
    auto t = Table::create(path, {{"CLAVE", 'C', 60, 0}, {"NOMBRE", 'C', 60, 0}});
    for (int i = 1; i <= 60; ++i) {
      t->append();
      t->setValue("CLAVE", Value(std::string(60, 'V')));
      t->setValue("NOMBRE", Value("fila " + std::to_string(i)));
    }
    for (uint32_t r = 1; r <= 60 && !across; ++r) {
      const uint64_t at = t->header().recordOffset(r);
      if (at / 4096 != (at + t->recordLength() - 1) / 4096) across = r;
    }
  }
  ASSERT_NE(across, 0u);
  RecordingBackend recorder(dir.path());
  recorder.pagesApart = true;
  {
    BackendScope scope(&recorder);
    auto t = Table::open(path);
    t->lockRecord(across);
    t->goTo(across);
    t->setValue("CLAVE", Value(std::string(60, 'N')));
    t->setValue("NOMBRE", Value("guardada"));
    t->unlockRecord(across);
  }
  auto trimmed = [](std::string s) { return s.erase(s.find_last_not_of(' ') + 1); };
  const std::string asItWas = std::string(60, 'V') + "|fila " + std::to_string(across);
  const std::string asSaved = std::string(60, 'N') + "|guardada";
  const auto& events = recorder.events();
  std::mt19937 rng(3);
  int sawBefore = 0, sawAfter = 0;
  for (size_t upTo = 0; upTo <= events.size(); ++upTo) {
    for (int variant = 0; variant < 6; ++variant) {
      SCOPED_TRACE("corte tras " + std::to_string(upTo) + " de " + std::to_string(events.size()) +
                   ", variante " + std::to_string(variant));
      // Everything, nothing, every other write (one page of the row and not the next), or at random.
      const auto image = recorder.crashImage(upTo, [&](const RecordingBackend::Event& e) {
        const auto n = static_cast<size_t>(&e - events.data());
        return variant == 0 || (variant == 2 && n % 2 == 0) || (variant == 3 && n % 2 == 1) ||
               (variant > 3 && (rng() & 1) != 0);
      });
      TempDir crashed;
      for (const auto& [name, bytes] : image) testing::writeFile(crashed / name, bytes);
      auto t = Table::open(crashed / "clientes.dbf");
      t->goTo(across);
      const std::string row =
          trimmed(t->value("CLAVE").asText()) + "|" + trimmed(t->value("NOMBRE").asText());
      ASSERT_TRUE(row == asItWas || row == asSaved) << row;
      sawBefore += row == asItWas;
      sawAfter += row == asSaved;
    }
  }
  EXPECT_GT(sawBefore, 0);
  EXPECT_GT(sawAfter, 0);
}

// Two stations append rows outside any transaction, some with a memo (one of several blocks), some
// without: the memos wait for no sync of their own, and whatever a power cut keeps, the table reads
// as the rows before plus the first rows appended, each with its own memo, read-only as well as after
// the repair of a writable opening; a row appended after the repair keeps every memo intact.
TEST(DbfFaults, NewRowsMemosWaitForNoSyncAndAPowerCutKeepsWholeRows) {
  struct Row {
    int station, folio;
    std::string memo;
  };
  static const std::vector<Row> kRows = {{0, 4, std::string(150, 'C')},
                                         {1, 5, ""},
                                         {0, 6, "seis"},
                                         {1, 7, "siete, de la otra estación"},
                                         {0, 8, ""}};
  struct CountSyncs : FileBackend {
    int syncs = 0;
    int fsync(int fd) override {
      ++syncs;
      return FileBackend::fsync(fd);
    }
  };
  static CountSyncs* counting = nullptr;
  static int syncsWhileAppending = -1;
  const Step appends{
      "agregados con memo de dos estaciones", [](const fs::path& d) {
        std::unique_ptr<Table> stations[] = {Table::open(d / "docs.dbf"), Table::open(d / "docs.dbf")};
        const int before = counting ? counting->syncs : 0;
        for (const Row& row : kRows) {
          Table& t = *stations[row.station];
          const uint32_t r = t.append();
          t.setValue("FOLIO", Value(row.folio));
          if (!row.memo.empty()) t.setValue("NOTAS", Value(row.memo));
          t.unlockRecord(r);
        }
        if (counting) syncsWhileAppending = counting->syncs - before;
      }};
  {
    TempDir dir;
    makeTwoTables(dir.path());
    CountSyncs backend;
    counting = &backend;
    BackendScope scope(&backend);
    // The first such memo of a file puts the mark of the rows to judge on disk; none after it does.
    appends.run(dir.path());
    EXPECT_LE(syncsWhileAppending, 1);
    backend.syncs = 0;
    appends.run(dir.path());
    EXPECT_EQ(syncsWhileAppending, 0);
    EXPECT_LE(backend.syncs, 4);  // the closes: the memo file, then the rows, once each at most
    counting = nullptr;
  }
  auto rows = [](const fs::path& dir, OpenMode mode) {
    auto t = Table::open(dir / "docs.dbf", mode);
    std::vector<std::string> out;
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      t->goTo(r);
      out.push_back(t->value("FOLIO").asNumber().toString() + ":" + t->value("NOTAS").asText());
    }
    return out;
  };
  int partial = 0, dropped = 0;
  forEachPowerCut(appends, [&](const fs::path& beforeDir, const fs::path& afterDir, const fs::path& crashed) {
    const auto before = rows(beforeDir, OpenMode::ReadOnly), after = rows(afterDir, OpenMode::ReadOnly);
    auto isPrefix = [&](const std::vector<std::string>& now) {
      return now.size() >= before.size() && now.size() <= after.size() &&
             std::equal(now.begin(), now.end(), after.begin());
    };
    std::vector<std::string> readOnly, repaired;
    ASSERT_NO_THROW(readOnly = rows(crashed, OpenMode::ReadOnly));
    EXPECT_TRUE(isPrefix(readOnly)) << ::testing::PrintToString(readOnly);
    {
      auto t = Table::open(crashed / "docs.dbf");
      for (const std::string& note : t->repairNotes())
        dropped += note.find("memo no llegó") != std::string::npos;
    }
    ASSERT_NO_THROW(repaired = rows(crashed, OpenMode::Shared));
    EXPECT_EQ(repaired, readOnly);
    partial += repaired.size() > before.size() && repaired.size() < after.size();
    {
      auto t = Table::open(crashed / "docs.dbf");
      const uint32_t r = t->append();
      t->setValue("FOLIO", Value(99));
      t->setValue("NOTAS", Value(std::string(300, 'Z')));
      t->unlockRecord(r);
    }
    repaired.push_back("99:" + std::string(300, 'Z'));
    EXPECT_EQ(rows(crashed, OpenMode::ReadOnly), repaired);
  });
  EXPECT_GT(partial, 0);
  EXPECT_GT(dropped, 0);
}

// A station appends a row with a memo that waits for a later sync; meanwhile another commits a
// transaction that appends a row without memo. Whatever a power cut keeps, the rows read as a prefix
// of the appends, and once the commit is final its row is there: the commit took the first station's
// memo to disk with its own files.
TEST(DbfFaults, ACommitAfterAnotherStationsMemoAppendKeepsItsRowAtAPowerCut) {
  auto appendWithMemo = [](Table& t, int folio, const std::string& memo) {
    const uint32_t r = t.append();
    t.setValue("FOLIO", Value(folio));
    t.setValue("NOTAS", Value(memo));
    t.unlockRecord(r);
  };
  TempDir dir;
  makeTwoTables(dir.path());
  appendWithMemo(*Table::open(dir / "docs.dbf"), 4, "ya asentada");  // settled at its close
  RecordingBackend recorder(dir.path());
  {
    BackendScope scope(&recorder);
    auto station = Table::open(dir / "docs.dbf");
    appendWithMemo(*station, 5, std::string(100, 'M'));
    auto other = Table::open(dir / "docs.dbf");
    Transaction tx(dir.path());
    tx.enlist(*other);
    other->append();
    other->setValue("FOLIO", Value(6));
    other->unlockAll();
    tx.commit();
  }
  const auto& events = recorder.events();
  size_t final = 0;  // the commit is final once the removal of its journal is on disk
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i].kind == RecordingBackend::Event::Unlink) final = i + 2;
  ASSERT_GT(final, 0u);
  ASSERT_EQ(events[final - 1].kind, RecordingBackend::Event::SyncFolder);
  const std::vector<std::string> all = {
      "1:nota 1", "2:nota 2", "3:nota 3", "4:ya asentada", "5:" + std::string(100, 'M'), "6:"};
  for (size_t upTo = 0; upTo <= events.size(); ++upTo) {
    for (int variant = 0; variant < 6; ++variant) {
      SCOPED_TRACE("corte tras " + std::to_string(upTo) + ", variante " + std::to_string(variant));
      std::mt19937 rng(static_cast<unsigned>(upTo * 7 + variant));
      TempDir crashed;
      for (const auto& [name, bytes] :
           recorder.crashImage(upTo, [&] { return variant == 0 || (variant > 1 && (rng() & 1) != 0); }))
        testing::writeFile(crashed / name, bytes);
      auto t = Table::open(crashed / "docs.dbf");
      std::vector<std::string> now;
      for (uint32_t r = 1; r <= t->recordCount(); ++r) {
        t->goTo(r);
        now.push_back(t->value("FOLIO").asNumber().toString() + ":" + t->value("NOTAS").asText());
      }
      ASSERT_GE(now.size(), 4u);
      ASSERT_LE(now.size(), all.size());
      EXPECT_TRUE(std::equal(now.begin(), now.end(), all.begin()));
      if (upTo >= final) {
        EXPECT_EQ(now, all);
      }
    }
  }
}

// A process killed at each write, sync, rename or removal in turn: whoever opens the tables next sees
// the step whole or not at all, and no journal is left.
TEST(DbfFaults, KilledAtEveryCallLeavesTheStateBeforeOrAfter) {
  for (const Step& step : kSteps) {
    const auto [before, after] = beforeAndAfter(step);
    ASSERT_NE(before, after);
    int killed = 0;
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(step.name) + ", muerto en la llamada " + std::to_string(n));
      ASSERT_LT(n, 200);
      TempDir dir;
      makeTwoTables(dir.path());
      const pid_t child = testing::spawn([&] {
        FaultBackend backend;
        BackendScope scope(&backend);
        backend.arm(n, FaultBackend::Effect::Exit);
        step.run(dir.path());
      });
      const int code = testing::waitExit(child);
      ASSERT_TRUE(code == 0 || code == 9) << code;
      Table::open(dir / "docs.dbf").reset();  // a writable opening puts back what a dead commit left
      const std::string now = state(dir.path());
      EXPECT_TRUE(now == before || now == after) << now;
      if (code == 0) {
        EXPECT_EQ(now, after);
      }
      EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
      if (code == 0) break;
      ++killed;
    }
    EXPECT_GE(killed, 2);
  }
}

// A pack killed between renaming the table and renaming its memo file: the next opening makes the
// rest, so the rows and their memos agree and nothing of the pack is left behind.
TEST(DbfFaults, PackKilledBetweenItsRenamesLeavesAMatchingPair) {
  TempDir dir;
  const fs::path path = dir / "memos.dbf";
  {
    auto t = Table::create(path, {{"FOLIO", 'N', 6, 0}, {"NOTAS", 'M', 0, 0}});
    for (int i = 1; i <= 6; ++i) {
      t->append();
      t->setValue("FOLIO", Value(i));
      t->setValue("NOTAS",
                  Value("nota " + std::to_string(i) + std::string(static_cast<size_t>(i) * 90, '.')));
    }
    for (uint32_t r : {1u, 3u, 4u}) {
      t->goTo(r);
      t->deleteRecord();
    }
  }
  struct DieAtMemoRename : FaultBackend {
    int rename(const char* from, const char* to) override {
      if (fs::path(to).extension() == ".fpt") ::_exit(9);
      return FaultBackend::rename(from, to);
    }
  };
  const pid_t child = testing::spawn([&] {
    DieAtMemoRename backend;
    BackendScope scope(&backend);
    Table::open(path, OpenMode::Exclusive)->pack();
  });
  ASSERT_EQ(testing::waitExit(child), 9);
  auto t = Table::open(path, OpenMode::Shared);
  std::string rows;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    t->goTo(r);
    rows += t->value("FOLIO").asNumber().toString() + ":" + t->value("NOTAS").asText().substr(0, 6) + "|";
  }
  EXPECT_EQ(rows, "2:nota 2|5:nota 5|6:nota 6|");
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".pack"), std::string::npos) << e.path();
}

TEST(DbfFaults, CountAheadOfTheRowsIsRepairedOnOpening) {
  // A power cut after the count reached the disk and before the row did: the header says 4 rows,
  // the file holds 3 and a half.
  TempDir dir;
  makeTwoTables(dir.path());
  std::string bytes = testing::readFile(dir / "lines.dbf");
  const uint32_t count = 4;
  std::memcpy(bytes.data() + 4, &count, 4);
  bytes.pop_back();              // the end-of-file mark
  bytes += std::string(7, '1');  // part of the fourth row
  testing::writeFile(dir / "lines.dbf", bytes);
  {
    // Read only: the whole rows are read and nothing is written.
    auto readOnly = Table::open(dir / "lines.dbf", OpenMode::ReadOnly);
    EXPECT_EQ(readOnly->recordCount(), 3u);
    readOnly->goTo(3);
    EXPECT_EQ(readOnly->value("FOLIO").asNumber().toInt(), 3);
    EXPECT_EQ(testing::readFile(dir / "lines.dbf"), bytes);
  }
  auto t = Table::open(dir / "lines.dbf");
  EXPECT_EQ(t->recordCount(), 3u);
  ASSERT_EQ(t->repairNotes().size(), 1u);
  EXPECT_NE(t->repairNotes()[0].find("se descartaron"), std::string::npos);
  t->append();
  t->setValue("FOLIO", Value(4));
  t.reset();
  auto check = Table::open(dir / "lines.dbf", OpenMode::ReadOnly);
  ASSERT_EQ(check->recordCount(), 4u);
  check->goTo(4);
  EXPECT_EQ(check->value("FOLIO").asNumber().toInt(), 4);
}

// A station that learnt the file's size before other stations' appends, as a network client that keeps
// sizes and pages apart sees it; with `lockRefreshes`, a lock after the opening's use lock makes it
// look again.
class StaleSize : public FileBackend {
 public:
  uint64_t behind = 0;  // bytes the size this station knows lacks
  bool lockRefreshes = true;
  int locks = 0;
  int fileSize(int fd, uint64_t& size) override {
    const int rc = FileBackend::fileSize(fd, size);
    size -= std::min(size, behind);
    return rc;
  }
  int setLock(int fd, short type, uint64_t start, uint64_t len) override {
    const int rc = FileBackend::setLock(fd, type, start, len);
    if (rc == 0 && type != F_UNLCK && ++locks > 1 && lockRefreshes) behind = 0;
    return rc;
  }
};

// Another station appended two rows after this one learnt the file's size, as a network client that
// keeps sizes and pages apart sees it: the count runs past the size this station knows until a lock
// after the opening's use lock revalidates it. The open judges the header again under the append
// lock: every row is there, nothing is cut and no damage is reported.
TEST(DbfFaults, ACountAheadOfAStaleSizeIsJudgedUnderTheAppendLock) {
  TempDir dir;
  makeTwoTables(dir.path());
  const std::string bytes = testing::readFile(dir / "lines.dbf");
  uint16_t recordLength;
  std::memcpy(&recordLength, bytes.data() + 10, 2);
  for (const OpenMode mode : {OpenMode::Shared, OpenMode::ReadOnly}) {
    SCOPED_TRACE(mode == OpenMode::Shared ? "shared" : "read only");
    StaleSize stale;
    stale.behind = 2u * recordLength + 1;
    std::unique_ptr<Table> t;
    {
      BackendScope scope(&stale);
      ASSERT_NO_THROW(t = Table::open(dir / "lines.dbf", mode));
    }
    EXPECT_EQ(t->recordCount(), 3u);
    EXPECT_TRUE(t->repairNotes().empty());
    t.reset();
    EXPECT_EQ(testing::readFile(dir / "lines.dbf"), bytes);
  }
}

// A station whose reads end where the file ended when it last looked, until a lock of the append byte
// makes it look again: a network client that keeps its page of the file's end apart from the count.
class StaleEnd : public FileBackend {
 public:
  uint64_t end = UINT64_MAX;
  ssize_t pread(int fd, void* buffer, size_t len, uint64_t offset) override {
    if (offset >= end) return 0;
    return FileBackend::pread(fd, buffer, static_cast<size_t>(std::min<uint64_t>(len, end - offset)), offset);
  }
  int setLock(int fd, short type, uint64_t start, uint64_t len) override {
    const int rc = FileBackend::setLock(fd, type, start, len);
    if (rc == 0 && type != F_UNLCK && start == locks::kHeader) end = UINT64_MAX;
    return rc;
  }
  const char* mapPrefix(int, size_t) override { return nullptr; }
};

// Right after this station opened the table, another appends: the count includes the new row while
// this station's reads still end before it. The row is read again under the append lock, and never
// reported as a truncated file.
TEST(DbfFaults, ARowTheCountIncludesIsReadAgainBeforeItIsCalledTruncated) {
  TempDir dir;
  makeTwoTables(dir.path());
  for (const OpenMode mode : {OpenMode::Shared, OpenMode::ReadOnly}) {
    SCOPED_TRACE(mode == OpenMode::Shared ? "shared" : "read only");
    StaleEnd stale;
    std::unique_ptr<Table> t;
    {
      BackendScope scope(&stale);
      t = Table::open(dir / "lines.dbf", mode);
    }
    stale.end = fs::file_size(dir / "lines.dbf");
    auto other = Table::open(dir / "lines.dbf", OpenMode::Shared);
    const uint32_t added = other->append();
    other->setValue("FOLIO", Value(static_cast<int>(added)));
    other->unlockRecord(added);
    ASSERT_EQ(t->recordCount(), added);
    t->goTo(added);
    try {
      EXPECT_EQ(t->value("FOLIO").asNumber().toInt(), static_cast<int>(added));
    } catch (const DbfError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// A station whose view of the file's size stays behind even under the append lock (a network client
// that has not looked again) takes the last row for a torn append. While another station has the
// table open, which may be the one extending it, nothing is cut: the handle reads the rows it sees
// whole, and every row is still there for the others.
TEST(DbfFaults, NoRepairCutsATableAnotherStationHasOpen) {
  TempDir dir;
  makeTwoTables(dir.path());
  const std::string bytes = testing::readFile(dir / "lines.dbf");
  uint16_t recordLength;
  std::memcpy(&recordLength, bytes.data() + 10, 2);
  auto other = Table::open(dir / "lines.dbf", OpenMode::ReadOnly);
  StaleSize stale;
  stale.behind = recordLength - 6u;  // the last row looks cut short, even under the append lock
  stale.lockRefreshes = false;
  std::unique_ptr<Table> t;
  {
    BackendScope scope(&stale);
    ASSERT_NO_THROW(t = Table::open(dir / "lines.dbf", OpenMode::Shared));
    EXPECT_EQ(t->recordCount(), 2u);
  }
  for (const std::string& note : t->repairNotes()) EXPECT_EQ(note.find("se descartaron"), std::string::npos) << note;
  t.reset();
  EXPECT_EQ(testing::readFile(dir / "lines.dbf"), bytes);
  EXPECT_EQ(other->recordCount(), 3u);
}

// Only a provable torn append is repaired: a damaged header length or a count several rows past the
// end is refused with nothing written, so no whole row is ever cut.
TEST(DbfFaults, DamageThatIsNoTornAppendIsRefusedAndNothingIsCut) {
  struct Case {
    const char* what;
    int headerLength;  // added to the stored header length
    uint32_t count;    // added to the stored count
    bool opens;
  };
  const Case cases[] = {
      {"header length +9", 9, 0, false},
      {"header length +19", 19, 0, false},
      {"header length +35", 35, 0, false},
      {"header length -1", -1, 0, false},
      {"count one past the end: a torn append", 0, 1, true},
      {"count three past the end", 0, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    makeTwoTables(dir.path());
    std::string bytes = testing::readFile(dir / "lines.dbf");
    uint16_t headerLength;
    uint32_t count;
    std::memcpy(&headerLength, bytes.data() + 8, 2);
    std::memcpy(&count, bytes.data() + 4, 4);
    headerLength = static_cast<uint16_t>(headerLength + c.headerLength);
    count += c.count;
    std::memcpy(bytes.data() + 8, &headerLength, 2);
    std::memcpy(bytes.data() + 4, &count, 4);
    testing::writeFile(dir / "lines.dbf", bytes);
    if (c.opens) {
      EXPECT_NO_THROW(Table::open(dir / "lines.dbf"));
      // The three whole rows are all still in the file.
      EXPECT_GE(testing::readFile(dir / "lines.dbf").size(), bytes.size() - 1);
    } else {
      EXPECT_THROW(Table::open(dir / "lines.dbf"), DbfError);
      EXPECT_THROW(Table::open(dir / "lines.dbf", OpenMode::Shared), DbfError);
      EXPECT_EQ(testing::readFile(dir / "lines.dbf"), bytes);
    }
  }
}

}  // namespace
}  // namespace noravik::dbf
