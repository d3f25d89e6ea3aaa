/*
 * Runs the maintenance window's work. MaintenanceSession keeps the listed index definitions
 * together with a selection vector and an outcome vector of the same length. btnReindexClick
 * applies an Action to each selected row in list order, between raising and lowering the
 * maintenance flag. FormInitialize has to come first: it sizes both vectors to the list and closes
 * the start-up tables, which FormClose or the destructor reopens. reindexAction and
 * normaliseAction build the two Actions, which report through the session's notify and addLog. A
 * run that completes every selected row clears the update's one-shot INI flag.
 */
#include "data/reindex_maintenance.h"

#include <algorithm>

#include "data/normaliser.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "platform/core/error.h"

namespace noravik::data {

namespace fs = std::filesystem;

namespace {

// A core::Error gives its own description; any other exception gives what().
std::string describe(const std::exception& e) {
  if (const auto* error = dynamic_cast<const core::Error*>(&e)) return error->description();
  return e.what();
}

}  // namespace

MaintenanceFlag maintenanceFlag(ZControlFlag& flag, std::string user) {
  MaintenanceFlag hooks;
  // The user name is moved into the lambda, but the flag is captured by reference, so the
  // ZControlFlag must outlive the returned hooks. A refused raise throws a core::Error that
  // describes the current holder, and btnReindexClick turns it into a refused run.
  hooks.raise = [&flag, user = std::move(user)] {
    if (!flag.raise(ZControlFlag::kMaintenance, user))
      throw core::Error("Existe un Proceso del Sistema en curso...\r\n" + ZControlFlag::describe(flag.read()),
                        "Mantenimiento de Archivos");
  };
  hooks.lower = [&flag] {
    // Lowering only when raised() reports the flag up makes a call after a refused raise harmless.
    if (flag.raised()) flag.lower();
  };
  return hooks;
}

MaintenanceSession::MaintenanceSession(fs::path dataFolder, fs::path mainIni, Action DoAction,
                                       MaintenanceHooks hooks)
    : folder_(std::move(dataFolder)),
      mainIni_(std::move(mainIni)),
      action_(std::move(DoAction)),
      hooks_(std::move(hooks)) {}

MaintenanceSession::~MaintenanceSession() {
  // A window that goes away without its close still gives the workstation its tables back.
  if (tablesClosed_ && !lWorking) {
    // Exceptions from reopening are swallowed because a destructor must not throw. While a run is
    // working nothing is reopened, since FormClose would refuse anyway.
    try {
      FormClose();
    } catch (...) {
    }
  }
}

bool MaintenanceSession::updateFlag(const char* key) const {
  // An empty INI path, or a key that is missing or not logical, reads as false.
  if (mainIni_.empty()) return false;
  const core::Value v = foundation::TIni(mainIni_).get(kUpdateSection, key, false);
  return v.isLogical() && v.asLogical();
}

void MaintenanceSession::clearUpdateFlag(const char* key) {
  foundation::TIni(mainIni_).set(kUpdateSection, key, false);
  // The same flag is cleared in the application data member named section, underscore, key when
  // that member exists. For example, key Normalize clears UpdateSys_Normalize.
  const std::string member = std::string(kUpdateSection) + "_" + key;
  if (foundation::APPDATA().has(member)) foundation::ZSETAPPDATA(member, false);
}

void MaintenanceSession::FormInitialize() {
  // A pending update flag switches lComplete on before the catalogue is loaded, so an update run
  // lists every definition.
  if (updateFlag(kUpdateNormalize) || updateFlag(kUpdateReindex)) lComplete = true;
  aItems = CARGAINDICES(lParams, lComplete);
  selected_.assign(aItems.size(), false);
  outcome_.assign(aItems.size(), std::nullopt);
  current_ = -1;
  // The closeTables hook replaces the default closing of the shared databases. tablesClosed_ tells
  // FormClose and the destructor that there is something to reopen.
  if (hooks_.closeTables)
    hooks_.closeTables();
  else
    foundation::ZCLOSEDATABASES();
  tablesClosed_ = true;
}

MaintenanceSession::ShowResult MaintenanceSession::FormShow() {
  ShowResult shown;
  if (lAutoNormalize) {
    selectAll();
    btnReindexClick();
    // FormClose succeeds here because the Finish guard in btnReindexClick has already set lWorking
    // back to false.
    shown.closed = FormClose();
    return shown;
  }
  // A count above one means someone besides this user. Without the hook the check is skipped, and
  // names are appended only when whoIsOnLine yields at least one line.
  if (hooks_.usersLoggedIn && hooks_.usersLoggedIn() > 1) {
    shown.actionEnabled = false;
    shown.message = kUsersConnected;
    if (hooks_.whoIsOnLine) {
      std::string names;
      for (const std::string& line : hooks_.whoIsOnLine()) names += "\r\n  " + line;
      if (!names.empty()) shown.message += "\r\nUsuarios conectados:" + names;
    }
  }
  return shown;
}

bool MaintenanceSession::SetIndexFromDBF(std::string_view cTable) {
  selectNone();
  const std::string wanted = core::asciiUpper(cTable);
  for (size_t i = 0; i < aItems.size(); ++i) {
    if (core::asciiUpper(aItems[i].cDBF) == wanted) {
      selected_[i] = true;
      return true;
    }
  }
  return false;
}

void MaintenanceSession::selectAll() {
  selected_.assign(aItems.size(), true);
}

void MaintenanceSession::selectNone() {
  selected_.assign(aItems.size(), false);
}

void MaintenanceSession::setSelected(int row, bool selected) {
  // The resize keeps the selection as long as the list in case aItems changed. at() throws
  // std::out_of_range for a row outside the list; a negative row converts to a huge index and
  // throws as well.
  selected_.resize(aItems.size(), false);
  selected_.at(static_cast<size_t>(row)) = selected;
}

bool MaintenanceSession::isSelected(int row) const {
  // Rows outside the list, negative ones included, read as unselected instead of failing.
  return row >= 0 && static_cast<size_t>(row) < selected_.size() && selected_[static_cast<size_t>(row)];
}

std::vector<int> MaintenanceSession::selectedRows() const {
  std::vector<int> rows;
  for (size_t i = 0; i < selected_.size(); ++i)
    if (selected_[i]) rows.push_back(static_cast<int>(i));
  return rows;
}

std::optional<bool> MaintenanceSession::outcome(int row) const {
  // nullopt covers both rows outside the list and rows the last run did not reach.
  if (row < 0 || static_cast<size_t>(row) >= outcome_.size()) return std::nullopt;
  return outcome_[static_cast<size_t>(row)];
}

void MaintenanceSession::addLog(const std::string& text) {
  // The log starts as ">" and text is appended as given, so callers add their own line ends.
  log_ += text;
  if (hooks_.log) hooks_.log(text);
}

void MaintenanceSession::notify(const std::string& text) {
  if (hooks_.notify) hooks_.notify(text);
}

bool MaintenanceSession::btnReindexClick() {
  // A second click while a run is working is refused without any message.
  if (lWorking) return false;
  // Checked again here, not only when the window was shown: a user may have logged in meanwhile.
  if (!lAutoNormalize && hooks_.usersLoggedIn && hooks_.usersLoggedIn() > 1) {
    notify(kUsersConnected);
    return false;
  }
  // The outcomes are reset so rows this run does not reach report nothing. cancel_ is cleared so a
  // cancel from an earlier run does not stop this one.
  selected_.resize(aItems.size(), false);
  outcome_.assign(aItems.size(), std::nullopt);
  cancel_ = false;

  if (hooks_.flag.raise) {
    try {
      hooks_.flag.raise();
    } catch (const std::exception& e) {
      // Without the flag other workstations could open the tables half-way: nothing runs.
      const std::string text = describe(e);
      notify(reindexErrorMessage(text));
      addLog(text + "\r\n");
      return false;
    }
  }
  lWorking = true;
  // Finish runs on every exit from this point, including an exception escaping the loop. It clears
  // lWorking and lowers the flag; a failure to lower is only logged.
  struct Finish {
    MaintenanceSession& s;
    ~Finish() {
      s.lWorking = false;
      if (s.hooks_.flag.lower) {
        try {
          s.hooks_.flag.lower();
        } catch (const std::exception& e) {
          s.addLog(std::string(e.what()) + "\r\n");
        }
      }
    }
  } finish{*this};

  bool allDone = true;
  int ran = 0;
  // Counted before the loop so progress can report a position. For example, the second of three
  // selected tables reports item 2 of items 3.
  const int items = static_cast<int>(std::count(selected_.begin(), selected_.end(), true));
  for (size_t row = 0; row < aItems.size(); ++row) {
    if (!selected_[row]) continue;
    // A cancel is seen here only between definitions; inside a definition the action reads it
    // through cancelRequested.
    if (cancel_) {
      allDone = false;
      break;
    }
    bool ok = false;
    try {
      // A missing action counts as a failure. An exception from the action is shown and logged,
      // its row fails, and the loop goes on to the next row.
      ok = action_ && action_(*this, aItems[row]);
    } catch (const std::exception& e) {
      const std::string text = describe(e);
      notify(reindexErrorMessage(text));
      addLog(text + "\r\n");
    }
    ++ran;
    outcome_[row] = ok;
    if (ok && hooks_.progress) {
      // A table done is a full bar, whatever its run told along the way (a table with nothing to
      // change tells nothing).
      ReindexProgress whole;
      whole.table = aItems[row].cDBF;
      whole.item = ran;
      whole.items = items;
      whole.done = whole.total = 1;
      hooks_.progress(whole);
    }
    if (ok) {
      // Unselecting each success means a second click retries only the rows that failed.
      current_ = static_cast<int>(row);
      selected_[row] = false;
    } else {
      allDone = false;
    }
  }

  // The update's request is met only when everything asked for was done.
  if (allDone && ran > 0 && !mainIni_.empty()) {
    try {
      if (updateFlag(kUpdateNormalize))
        clearUpdateFlag(kUpdateNormalize);
      else if (updateFlag(kUpdateReindex))
        clearUpdateFlag(kUpdateReindex);
    } catch (const std::exception& e) {
      // The work is done; the flag left set only makes the next start run it again.
      addLog(describe(e) + "\r\n");
    }
  }
  return allDone;
}

bool MaintenanceSession::FormClose() {
  if (lWorking) return false;
  if (tablesClosed_) {
    // Clearing tablesClosed_ before reopening makes the reopen happen only once, however often
    // FormClose or the destructor follow.
    tablesClosed_ = false;
    if (hooks_.openTables)
      hooks_.openTables();
    else
      foundation::ZOPENDATABASES();
  }
  return true;
}

MaintenanceSession::Action reindexAction(std::chrono::milliseconds openWait) {
  // openWait is handed to each table's exclusive open. The session's progress hook and cancel are
  // taken at call time.
  return [openWait](MaintenanceSession& session, const zIndex& definition) {
    session.addLog("Creando Indice.... " + definition.cDescrip + ".\r\n");
    ReindexOptions options;
    options.openWait = openWait;
    options.cancel = [&session] { return session.cancelRequested(); };
    options.progress = session.hooks().progress;
    const ReindexResult result = MKREINDEX(definition, session.dataFolder(), options);
    if (result.ok()) return true;
    // A table held while this workstation has windows open is held by them: the other workstations
    // are out (nobody else is logged in), so the user is told which windows to close.
    const auto& openWindows = session.hooks().openWindows;
    // Only a Busy status asks which windows are open; every other failure gets the generic error
    // box.
    const std::vector<std::string> windows =
        result.status == ReindexStatus::Busy && openWindows ? openWindows() : std::vector<std::string>{};
    if (!windows.empty()) {
      std::string names;
      // Captions are joined with ", ", for example "Clientes, Ventas".
      for (const std::string& w : windows) names += (names.empty() ? "" : ", ") + w;
      const std::string text = "No se pudo reindexar " + definition.cDescrip + ": la tabla " +
                               definition.cDBF +
                               " está en uso en esta estación.\r\nCierre las ventanas abiertas (" + names +
                               ") y vuelva a intentar.";
      session.notify(text);
      session.addLog(text + "\r\n");
      return false;
    }
    // The user's own cancel needs no error box.
    if (result.status != ReindexStatus::Cancelled) session.notify(reindexErrorMessage(result.message));
    session.addLog(result.message + "\r\n");
    return false;
  };
}

MaintenanceSession::Action normaliseAction(fs::path structureFile, KeyWidths widths,
                                           std::vector<ExtraFields> extras) {
  return [structureFile = std::move(structureFile), widths, extras = std::move(extras)](
             MaintenanceSession& session, const zIndex& definition) {
    StructureFile structure;
    // A structure file that cannot be read, or extras that cannot be added, gives a generic box to
    // the user and puts the detail in the log.
    try {
      structure = readStructureFile(structureFile, widths);
      structure.addExtraFields(extras);
    } catch (const std::exception& e) {
      session.notify("Error en Archivo del Sistema");
      session.addLog(describe(e) + "\r\n");
      return false;
    }
    // The structure is looked up by the definition's table name.
    const TableDef* def = structure.table(definition.cDBF);
    if (!def) {
      // Nothing in the structure file says what this table holds.
      session.addLog("Sin estructura: " + definition.cDBF + ".\r\n");
      return false;
    }
    // In check-only mode, a table that exists and differs is reported line by line and left as it
    // is. A missing or matching table goes on to normaliseTable.
    if (!session.lModifyStruct) {
      if (const auto table = findTableFile(session.dataFolder(), def->name)) {
        const auto differences = structureDifferences(*table, *def);
        if (!differences.empty()) {
          for (const std::string& line : differences) session.addLog(line + "\r\n");
          return false;
        }
      }
    }

    bool indexed = true;
    NormaliseOptions options;
    options.log = [&session](const std::string& text) { session.addLog(text); };
    ReindexOptions reindex;
    reindex.cancel = [&session] { return session.cancelRequested(); };
    reindex.progress = session.hooks().progress;
    // The wrapper rethrows, so normaliseTable still sees the failure. The flag also makes the
    // action answer false if normaliseTable handles the exception without passing it on.
    options.reindex = [hook = reindexHook(reindex), &indexed](const fs::path& table,
                                                              const std::string& name) {
      try {
        hook(table, name);
      } catch (...) {
        indexed = false;
        throw;
      }
    };
    if (const auto& progress = session.hooks().progress)
      options.progress = [&progress, name = def->name](uint32_t done, uint32_t total) {
        ReindexProgress p;
        p.table = name;
        p.done = done;
        p.total = total;
        progress(p);
      };
    try {
      // A NormaliseError or any other failure leaves the row failed, with the description both
      // shown and logged.
      normaliseTable(session.dataFolder(), *def, options);
    } catch (const std::exception& e) {
      session.notify(reindexErrorMessage(describe(e)));
      session.addLog(describe(e) + "\r\n");
      return false;
    }
    return indexed;
  };
}

}  // namespace noravik::data
