/*
 * Tests for MaintenanceSession, which runs one action per selected catalogue definition inside a
 * raised process flag and reports each outcome. Each test builds tables in a temporary folder and
 * gives the session the folder, an optional ini path, the action and a set of hooks. A Recorder
 * turns the hook calls into strings, so a test can check their order: close tables, raise, any
 * error boxes, lower, and open tables on FormClose. Tests call FormInitialize before reading
 * aItems or selecting rows, then run with btnReindexClick, or with FormShow for the unattended
 * case.
 */
#include "data/reindex_maintenance.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/settings/ini_file.h"
#include "platform/dbf/table.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using noravik::data::MaintenanceHooks;
using noravik::data::MaintenanceSession;
using noravik::data::zIndex;
using noravik::dbf::Table;
using noravik::foundation::TIni;
using noravik::testing::TempDir;

// Linear search with an exact, case-sensitive match on cDBF, so the name must be spelled as the
// catalogue spells it. Returns -1 when no definition matches.
int rowOf(const MaintenanceSession& s, const std::string& table) {
  for (size_t i = 0; i < s.aItems.size(); ++i)
    if (s.aItems[i].cDBF == table) return static_cast<int>(i);
  return -1;
}

// What a session told the world, in order.
struct Recorder {
  std::vector<std::string> events;
  // Every hook except usersLoggedIn appends a fixed string. The lambdas capture this, so the
  // Recorder must outlive any session that holds these hooks. users is captured by value, so the
  // count stays fixed for the whole session.
  MaintenanceHooks hooks(int users = 1) {
    MaintenanceHooks h;
    h.flag.raise = [this] { events.push_back("raise"); };
    h.flag.lower = [this] { events.push_back("lower"); };
    h.usersLoggedIn = [users] { return users; };
    h.closeTables = [this] { events.push_back("close tables"); };
    h.openTables = [this] { events.push_back("open tables"); };
    h.notify = [this](const std::string& text) { events.push_back("box: " + text); };
    return h;
  }
  // Counts exact matches only, so a box check must give its full text.
  int count(const std::string& e) const {
    return static_cast<int>(std::count(events.begin(), events.end(), e));
  }
};

// Creates a table with one 4-wide character field and appends one record per value, in the order
// given. For example, {"B", "A"} gives record 1 "B" and record 2 "A".
void makeTable(const fs::path& file, const std::string& field, std::initializer_list<const char*> values) {
  auto t = Table::create(file, {{field, 'C', 4, 0}});
  for (const char* v : values) {
    t->append();
    t->setValue(field, std::string(v));
  }
}

// The re-index window's run on real tables: the flag is up for the whole run, each definition's
// result is what happened to it, and a busy table shows the error box, stays selected and keeps its
// old index.
TEST(MaintenanceSessionTest, ReindexRunReportsEachTableAsItWent) {
  TempDir dir;
  makeTable(dir / "Almacens.dbf", "CLAVE", {"B", "A"});
  makeTable(dir / "MULTOPCS.DBF", "TIPO", {"X", "Y"});
  // A placeholder index whose bytes are checked later to prove that a failed run left it
  // untouched.
  noravik::testing::writeFile(dir / "MULTOPCS.nvx", "índice anterior");
  Recorder rec;
  MaintenanceSession session(dir.path(), {}, noravik::data::reindexAction(), rec.hooks());
  session.FormInitialize();
  // Without lParams the list starts with CFDDocs. The lParams test expects Params first instead.
  EXPECT_EQ(session.aItems.front().cDBF, "CFDDocs");
  const int almacens = rowOf(session, "Almacens");
  const int multOpcs = rowOf(session, "MultOpcs");
  // The log check below expects the Almacens line before the MultOpcs one, which needs Almacens
  // earlier in the list.
  ASSERT_LT(almacens, multOpcs);
  session.setSelected(almacens, true);
  session.setSelected(multOpcs, true);

  // This open handle keeps MULTOPCS.DBF from being opened exclusively, so the action fails for
  // that table only.
  auto held = Table::open(dir / "MULTOPCS.DBF");
  EXPECT_FALSE(session.btnReindexClick());
  EXPECT_EQ(session.outcome(almacens), true);
  EXPECT_EQ(session.outcome(multOpcs), false);
  // Row 0 was never selected, so it was never run and has no outcome.
  EXPECT_EQ(session.outcome(0), std::nullopt);
  EXPECT_FALSE(session.isSelected(almacens));
  EXPECT_TRUE(session.isSelected(multOpcs));
  EXPECT_EQ(session.currentRow(), almacens);
  EXPECT_TRUE(fs::exists(dir / "Almacens.nvx"));
  EXPECT_EQ(noravik::testing::readFile(dir / "MULTOPCS.nvx"), "índice anterior");
  // The box appears between raise and lower, and the tables are not reopened until FormClose.
  ASSERT_EQ(rec.events.size(), 4u);
  EXPECT_EQ(rec.events[0], "close tables");
  EXPECT_EQ(rec.events[1], "raise");
  EXPECT_EQ(
      rec.events[2].rfind(
          "box: Se Registró un Error: \r\nNo se pudo abrir la tabla MULTOPCS.DBF en forma exclusiva", 0),
      0u)
      << rec.events[2];
  EXPECT_NE(rec.events[2].find("\r\nReportelo a su Administrador de Sistema.\r\nProceso Abortado."),
            std::string::npos);
  EXPECT_EQ(rec.events[3], "lower");
  // Both attempted definitions get a log line, including the one that failed.
  EXPECT_EQ(session.logText().rfind(
                ">Creando Indice.... Datos de la Sucursal.\r\nCreando Indice.... Conceptos Varios.\r\n", 0),
            0u)
      << session.logText();
  EXPECT_FALSE(session.lWorking);

  // Releasing the handle lets the second run succeed. Only MultOpcs is still selected, so only it
  // runs again.
  held.reset();
  EXPECT_TRUE(session.btnReindexClick());
  EXPECT_TRUE(session.selectedRows().empty());
  EXPECT_EQ(session.currentRow(), multOpcs);
  EXPECT_NE(noravik::testing::readFile(dir / "MULTOPCS.nvx"), "índice anterior");
  // FormClose answers true once no run is working, and it reopens the tables.
  EXPECT_TRUE(session.FormClose());
  EXPECT_EQ(rec.events.back(), "open tables");
}

// With another user logged in the action is off, and pressing it anyway runs nothing.
TEST(MaintenanceSessionTest, OtherUsersLoggedInKeepTheRunFromStarting) {
  TempDir dir;
  for (int users : {1, 2, 3}) {
    SCOPED_TRACE(users);
    Recorder rec;
    int actions = 0;
    MaintenanceSession session(
        dir.path(), {}, [&](MaintenanceSession&, const zIndex&) { return ++actions, true; },
        rec.hooks(users));
    session.FormInitialize();
    const auto shown = session.FormShow();
    EXPECT_EQ(shown.actionEnabled, users == 1);
    EXPECT_EQ(shown.message, users == 1 ? "" : noravik::data::kUsersConnected);
    session.selectAll();
    EXPECT_EQ(session.btnReindexClick(), users == 1);
    // With one user, after selectAll, the action runs exactly once per catalogue row.
    EXPECT_EQ(actions, users == 1 ? static_cast<int>(session.aItems.size()) : 0);
    EXPECT_EQ(rec.count("raise"), users == 1 ? 1 : 0);
  }
}

// An update's pending flags: either one lists the complete catalogue; a run that did everything
// clears Normalize first (Reindex stays for the next start), then Reindex; a run that failed or was
// cancelled clears nothing.
TEST(MaintenanceSessionTest, UpdateFlagsAreClearedOnlyByARunThatDidEverything) {
  struct Case {
    const char* what;
    bool normalize, reindex;
    bool failOne, cancel;
    bool normalizeAfter, reindexAfter;
  };
  // In the first case a full run clears Normalize but leaves Reindex set, as the test's comment
  // describes.
  const Case cases[] = {
      {"both set, all done", true, true, false, false, false, true},
      {"reindex set, all done", false, true, false, false, false, false},
      {"normalize set, all done", true, false, false, false, false, false},
      {"both set, one failed", true, true, true, false, true, true},
      {"both set, cancelled", true, true, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path ini = dir / "Noravik.Ini";
    {
      TIni main(ini);
      main.set("UpdateSys", "Normalize", c.normalize);
      main.set("UpdateSys", "Reindex", c.reindex);
      // An unrelated key that every case requires to survive the run unchanged.
      main.set("UpdateSys", "catSAT", true);
    }
    Recorder rec;
    int n = 0;
    MaintenanceSession session(
        dir.path(), ini,
        [&](MaintenanceSession& s, const zIndex&) {
          ++n;
          // The cancel comes during the second call, and the failure on the third. Either one must
          // leave both flags as they were.
          if (c.cancel && n == 2) s.cancel();
          return !(c.failOne && n == 3);
        },
        rec.hooks());
    session.FormInitialize();
    // At least one pending flag is set in every case. The plain session below, whose ini file was
    // never written, gets false.
    EXPECT_TRUE(session.lComplete);
    session.selectAll();
    EXPECT_EQ(session.btnReindexClick(), !c.failOne && !c.cancel);
    const TIni after(ini);
    // The default is true, so this passes only if the key was actually written as false.
    EXPECT_EQ(after.get("UpdateSys", "Normalize", true).asLogical(), c.normalizeAfter);
    EXPECT_EQ(after.get("UpdateSys", "Reindex", true).asLogical(), c.reindexAfter);
    EXPECT_TRUE(after.get("UpdateSys", "catSAT", false).asLogical());
    // The flag is lowered once however the run ends, including on failure or cancel.
    EXPECT_EQ(rec.count("lower"), 1);
  }

  TempDir dir;
  Recorder rec;  // outlives the session, whose hooks record into it
  MaintenanceSession plain(dir.path(), dir / "Noravik.Ini", {}, rec.hooks());
  plain.FormInitialize();
  EXPECT_FALSE(plain.lComplete);
}

TEST(MaintenanceSessionTest, SetIndexFromDBFSelectsTheFirstDefinitionOfThatTable) {
  TempDir dir;
  Recorder rec;
  MaintenanceSession session(dir.path(), {}, {}, rec.hooks());
  session.lParams = true;
  session.FormInitialize();
  EXPECT_EQ(session.aItems.front().cDBF, "Params");
  session.selectAll();
  // The lookup ignores case: "FACTPAR" finds FactPar. It also replaces the selection made by
  // selectAll with that single row.
  EXPECT_TRUE(session.SetIndexFromDBF("FACTPAR"));
  EXPECT_EQ(session.selectedRows(), std::vector<int>{rowOf(session, "FactPar")});
  // A name with no definition answers false and leaves nothing selected.
  EXPECT_FALSE(session.SetIndexFromDBF("NoExiste"));
  EXPECT_TRUE(session.selectedRows().empty());
}

// The unattended run after an update: everything, in list order, whoever is logged in; then the
// window closes and the workstation gets its tables back.
TEST(MaintenanceSessionTest, UnattendedRunDoesEverythingAndCloses) {
  TempDir dir;
  Recorder rec;
  std::vector<std::string> done;
  MaintenanceSession session(
      dir.path(), {},
      [&](MaintenanceSession& s, const zIndex& d) {
        done.push_back(d.cDBF);
        EXPECT_TRUE(s.lWorking);
        // The action is running, so lWorking is set and FormClose must refuse.
        EXPECT_FALSE(s.FormClose());  // never while working
        return true;
      },
      rec.hooks(4));
  session.lAutoNormalize = true;
  session.FormInitialize();
  const auto shown = session.FormShow();
  // FormShow performs the whole run itself and reports that the window closed.
  EXPECT_TRUE(shown.closed);
  ASSERT_EQ(done.size(), session.aItems.size());
  for (size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i], session.aItems[i].cDBF);
  // Every action succeeded, so no box appears between raise and lower.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"close tables", "raise", "lower", "open tables"}));
}

// The flag comes down however the run ends; a flag that cannot be raised stops the run before it
// touches anything.
TEST(MaintenanceSessionTest, TheFlagIsLoweredHoweverTheRunEnds) {
  TempDir dir;
  {
    Recorder rec;
    MaintenanceSession session(
        dir.path(), {},
        [](MaintenanceSession&, const zIndex&) -> bool { throw std::runtime_error("disco lleno"); },
        rec.hooks());
    session.FormInitialize();
    session.setSelected(0, true);
    session.setSelected(1, true);
    EXPECT_FALSE(session.btnReindexClick());
    EXPECT_EQ(session.outcome(0), false);
    EXPECT_EQ(session.outcome(1), false);
    EXPECT_EQ(rec.count("lower"), 1);
    EXPECT_EQ(rec.count("box: " + noravik::data::reindexErrorMessage("disco lleno")), 2);
    EXPECT_FALSE(session.lWorking);
  }
  {
    Recorder rec;
    int actions = 0;
    MaintenanceHooks hooks = rec.hooks();
    // Raising fails, so no action runs and lower is never called, because nothing was raised.
    hooks.flag.raise = [] { throw std::runtime_error("No se pudo escribir ZControl.qvd"); };
    MaintenanceSession session(
        dir.path(), {}, [&](MaintenanceSession&, const zIndex&) { return ++actions, true; }, hooks);
    session.FormInitialize();
    session.selectAll();
    EXPECT_FALSE(session.btnReindexClick());
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(rec.count("lower"), 0);
    EXPECT_EQ(rec.count("box: " + noravik::data::reindexErrorMessage("No se pudo escribir ZControl.qvd")), 1);
  }
}

// The normalise window's action: the table is brought to its structure and re-indexed; without the
// right to modify structures a differing table is only reported; a missing structure file or a busy
// table answers false with the error shown.
TEST(MaintenanceSessionTest, NormaliseActionRebuildsAndReindexesOrSaysWhyNot) {
  TempDir dir;
  const fs::path drivers = dir / "Drivers";
  fs::create_directories(drivers);
  const fs::path structure = drivers / noravik::data::kStructureFileName;
  // A structure file that describes Almacens with CLAVE at width 3 plus NOMBRE. The table made
  // below has only a 4-wide CLAVE, so it differs from the structure.
  noravik::testing::writeFile(
      structure,
      std::string(78, '-') + "\r\n{C+}\r\n{B+}\r\nAlmacens\r\nCLAVE C 3 0\r\nNOMBRE C 30 0\r\n{B-}\r\n");
  // Each call builds a fresh session and selects only Almacens through SetIndexFromDBF.
  auto run = [&](bool modify, Recorder& rec) {
    MaintenanceSession session(dir.path(), {}, noravik::data::normaliseAction(structure, {}), rec.hooks());
    session.lModifyStruct = modify;
    session.FormInitialize();
    session.SetIndexFromDBF("Almacens");
    const bool ok = session.btnReindexClick();
    return std::make_pair(ok, session.logText());
  };
  makeTable(dir / "Almacens.dbf", "CLAVE", {"B", "A"});

  Recorder keep;
  // Without the right to modify structures, the run reports the difference in the log and changes
  // neither the table nor its index.
  const auto [kept, keptLog] = run(false, keep);
  EXPECT_FALSE(kept);
  EXPECT_NE(keptLog.find("CLAVE"), std::string::npos) << keptLog;
  EXPECT_EQ(Table::open(dir / "Almacens.dbf")->fields().size(), 1u);
  EXPECT_FALSE(fs::exists(dir / "Almacens.nvx"));

  {
    // The held handle makes the table busy, so even with modify rights the run answers false with
    // an error box.
    auto held = Table::open(dir / "Almacens.dbf");
    Recorder busy;
    EXPECT_FALSE(run(true, busy).first);
    ASSERT_EQ(busy.events.size(), 5u);
    EXPECT_EQ(busy.events[2].rfind("box: Se Registró un Error: ", 0), 0u) << busy.events[2];
  }

  Recorder rec;
  // With the handle released and modify rights granted, the table gains NOMBRE and gets its index.
  const auto [ok, log] = run(true, rec);
  EXPECT_TRUE(ok) << log;
  EXPECT_NE(log.find("Modificando, \r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Creando Indice.... Datos de la Sucursal.\r\n"), std::string::npos) << log;
  EXPECT_EQ(Table::open(dir / "Almacens.dbf")->fields().size(), 2u);
  EXPECT_TRUE(fs::exists(dir / "Almacens.nvx"));

  // Without the structure file the action fails with the system-file error box.
  fs::remove(structure);
  Recorder missing;
  EXPECT_FALSE(run(true, missing).first);
  EXPECT_EQ(missing.count("box: Error en Archivo del Sistema"), 1);
}

// With the system folder's process flag: "2" with who and where while the run works, "0" after; a
// flag another live process holds keeps the run from starting.
TEST(MaintenanceSessionTest, TheProcessFlagFileKeepsOthersOutForTheRun) {
  TempDir dir;
  noravik::data::ZControlFlag flag(dir.path());
  noravik::data::ProcessFlagInfo during;
  Recorder rec;
  MaintenanceHooks hooks = rec.hooks();
  // maintenanceFlag turns the flag file into the raise and lower hooks, recording the given user.
  hooks.flag = noravik::data::maintenanceFlag(flag, "SUPERVISOR");
  MaintenanceSession session(
      dir.path(), {},
      [&](MaintenanceSession&, const zIndex&) {
        // A separate reader sees what any other process would see while the action runs.
        during = noravik::data::ZControlFlag(dir.path()).read();
        return true;
      },
      hooks);
  session.FormInitialize();
  session.setSelected(0, true);
  EXPECT_TRUE(session.btnReindexClick());
  EXPECT_EQ(during.process, 2);
  EXPECT_EQ(during.user, "SUPERVISOR");
  EXPECT_TRUE(during.held);
  EXPECT_EQ(flag.read().process, 0);

  noravik::data::ZControlFlag other(dir.path());
  ASSERT_TRUE(other.raise(noravik::data::ZControlFlag::kUpdate, "OTRO"));
  // Reset so that a process of 0 afterwards shows the action never ran.
  during = {};
  session.setSelected(0, true);
  EXPECT_FALSE(session.btnReindexClick());
  EXPECT_EQ(during.process, 0);  // the action never ran
  // The other holder's flag, read here as process 1, is left as it was.
  EXPECT_EQ(other.read().process, 1);
  ASSERT_FALSE(rec.events.empty());
  EXPECT_NE(rec.events.back().find("Existe un Proceso del Sistema en curso..."), std::string::npos)
      << rec.events.back();
  // Releases the flag this test raised through the second handle.
  other.lower();
}

}  // namespace
