#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/datasource_process_flag.h"
#include "data/index_catalogue.h"
#include "data/reindex_service.h"
#include "data/structure_file.h"
#include "data/structure_tables.h"

namespace noravik::data {

// The message shown when other users are logged in and maintenance cannot start.
inline constexpr const char* kUsersConnected =
    "Existen conexiones de usuario al Sistema,\r\nno puede continuar con el proceso en curso.\r\n"
    "Cierre la ventana y vuelva a intentar.";

// Section and keys of the one-shot flags an update leaves in the company's main INI.
inline constexpr const char* kUpdateSection = "UpdateSys";
inline constexpr const char* kUpdateNormalize = "Normalize";
inline constexpr const char* kUpdateReindex = "Reindex";

// The process flag that keeps every workstation out of the company while data maintenance runs:
// raised for the time of a run and lowered after it, also when the run fails. Its owner supplies it.
struct MaintenanceFlag {
  std::function<void()> raise;
  std::function<void()> lower;
};

// The maintenance flag over a process flag (the data folder's: it lives with the tables it guards), raised in
// the name of `user`. Raising fails (and the run does not start) while another live process holds the flag.
MaintenanceFlag maintenanceFlag(ZControlFlag& flag, std::string user);

struct MaintenanceHooks {
  MaintenanceFlag flag;
  // Users logged in to the company now, this one included. Without it nobody else counts.
  std::function<int()> usersLoggedIn;
  // Who they are, one line each ("ANA", where and since when when known), for the message that
  // refuses the run.
  std::function<std::vector<std::string>()> whoIsOnLine;
  // Closing and reopening this workstation's start-up tables (the shared tables by default), so that
  // the run can have them exclusively.
  std::function<void()> closeTables;
  std::function<void()> openTables;
  // Error boxes of the run (the window shows them as stop boxes).
  std::function<void(const std::string&)> notify;
  // Each text as it is added to the log.
  LogSink log;
  std::function<void(const ReindexProgress&)> progress;
  // The captions of this workstation's open windows, which keep their tables open.
  std::function<std::vector<std::string>()> openWindows;
};

// The logic of the maintenance window: the index definitions listed, their selection, the log, and
// the run that applies an action (re-index or normalise) to each selected definition while the
// process flag keeps other workstations out. The window shows its state and calls these; the run may
// be called from a worker thread while the window asks for a cancel.
class MaintenanceSession {
 public:
  // Applies the window's action to one definition; true when it succeeded.
  using Action = std::function<bool(MaintenanceSession&, const zIndex&)>;

  MaintenanceSession(std::filesystem::path dataFolder, std::filesystem::path mainIni, Action DoAction,
                     MaintenanceHooks hooks = {});
  ~MaintenanceSession();
  MaintenanceSession(const MaintenanceSession&) = delete;
  MaintenanceSession& operator=(const MaintenanceSession&) = delete;

  // Opening: an update's pending Normalize or Reindex flag asks for the complete catalogue; the list
  // is the catalogue; this workstation's start-up tables are closed.
  void FormInitialize();

  struct ShowResult {
    bool actionEnabled = true;
    std::string message;  // shown to the user when not empty
    bool closed = false;  // the unattended run ran and the window closes
  };
  // Showing: the unattended session selects everything, runs and closes; otherwise the action is
  // refused while other users are logged in.
  ShowResult FormShow();

  // Clears the selection and selects the first definition of that table (any case); false when the
  // list has none.
  bool SetIndexFromDBF(std::string_view cTable);
  void selectAll();
  void selectNone();
  void setSelected(int row, bool selected);
  bool isSelected(int row) const;
  std::vector<int> selectedRows() const;

  // Runs the action on every selected definition in list order. A definition that succeeds becomes
  // the current row and is unselected; one that fails stays selected. The update flag is cleared
  // only when every definition succeeded. Answers true when every definition succeeded; false also
  // when the run was refused (other users, already working) or cancelled.
  bool btnReindexClick();
  // Closing: refused while a run is working; reopens the start-up tables.
  bool FormClose();

  // Asks the running action to stop; the definition being worked on keeps what it had.
  void cancel() { cancel_ = true; }
  bool cancelRequested() const { return cancel_; }

  // Adds text to the log (and tells the log hook).
  void addLog(const std::string& text);
  const std::string& logText() const { return log_; }
  // Tells the window's error box.
  void notify(const std::string& text);

  const std::filesystem::path& dataFolder() const { return folder_; }
  const MaintenanceHooks& hooks() const { return hooks_; }
  // The definition the run reached last with success, or -1.
  int currentRow() const { return current_; }
  // What the last run answered for a row (nothing when it did not reach it).
  std::optional<bool> outcome(int row) const;

  std::vector<zIndex> aItems;
  bool lWorking = false;
  bool lParams = false;
  bool lAutoNormalize = false;  // run everything at once and close
  bool lModifyStruct = true;    // the normaliser may rebuild tables
  bool lComplete = false;       // list the complete catalogue

 private:
  bool updateFlag(const char* key) const;
  void clearUpdateFlag(const char* key);

  std::filesystem::path folder_;
  std::filesystem::path mainIni_;
  Action action_;
  MaintenanceHooks hooks_;
  std::vector<bool> selected_;
  std::vector<std::optional<bool>> outcome_;
  int current_ = -1;
  std::string log_ = ">";
  std::atomic<bool> cancel_{false};
  bool tablesClosed_ = false;
};

// The re-index action of the maintenance window: logs the definition, rebuilds its table's index
// (with the session's progress and cancel) and, when that fails, shows and logs the error and
// answers false.
MaintenanceSession::Action reindexAction(std::chrono::milliseconds openWait = std::chrono::milliseconds(0));

// The normalise action of the maintenance window: brings the definition's table to its structure in
// the structure file (read at each call, with the company's key widths and the extra fields) and
// re-indexes it. Answers false, with the error shown and logged, when the structure file cannot be
// read, the table cannot be brought to its structure or its re-index fails. Without lModifyStruct a
// table that differs from its structure is reported and left as it is.
MaintenanceSession::Action normaliseAction(std::filesystem::path structureFile, KeyWidths widths,
                                           std::vector<ExtraFields> extras = {});

}  // namespace noravik::data
