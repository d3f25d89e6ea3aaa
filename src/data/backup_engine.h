#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/date.h"
#include "platform/dbf/file_io.h"

namespace noravik::data {

// Files of one folder to back up: those matching any mask (letter case ignored), in sub-folders too
// when `recursive`, copied under `target` inside the set ("/"-separated, empty for the set's root).
// A source of `tables` holds DBF tables: their files are copied while every table of the source is
// locked, and each copy is checked against the table as it was.
struct BackupSource {
  std::filesystem::path folder;
  std::vector<std::string> masks;
  bool recursive = false;
  std::string target;
  bool tables = false;
};

// One group of the backup window ("Archivos XML", "Archivos de Datos", ...).
struct BackupGroup {
  std::string caption;
  std::vector<BackupSource> sources;
};

struct BackupOptions {
  std::filesystem::path destination;
  // The set's folder name; empty gives "Respaldo_" + yyyyMMdd_hhmmss of `started`.
  std::string setName;
  core::Timestamp started = core::Timestamp::now();
  // Complete sets kept in the destination, this one included (older ones are removed).
  int keepSets = 7;
  // How long to wait for the tables of a group (each wait is bounded).
  dbf::WaitPolicy lockWait = {std::chrono::seconds(30), std::chrono::milliseconds(250), {}, {}};
  // Files never copied, whatever the masks say (the installation key, the program).
  std::vector<std::filesystem::path> excluded;
  // Who may be holding the tables (users on line), for the message of a wait that ran out.
  std::function<std::string()> holders;
  // Put the set on disk before it takes its name (off only to compare with copies that do not).
  bool sync = true;
  // Lines for the window's log ("Copiando X... (Ok).\r\n").
  std::function<void(const std::string&)> log;
};

struct BackupResult {
  std::filesystem::path set;  // the finished set; empty when the run failed
  int copied = 0;             // files copied
  int unchanged = 0;          // files taken from the previous set as they were
  int failed = 0;             // files (or whole table groups) that could not be copied
  int syncs = 0;              // disk syncs made
  std::vector<std::string> errors;
  bool ok() const { return failed == 0 && !set.empty(); }
};

// A set is built under a temporary name beside the others and renamed into place only when every
// file copied and checked, so that the destination always holds whole sets; a failed run (a full
// disk, a table held too long) leaves the earlier sets as they were. A file whose size and
// modification time equal its copy in the newest earlier set is linked from there (copied when the
// destination cannot link); the rest are copied with their times. The set's folders are readable by
// their owner only.
BackupResult runBackup(const std::vector<BackupGroup>& groups, const BackupOptions& options);

// The complete sets of a destination, oldest first.
std::vector<std::filesystem::path> backupSets(const std::filesystem::path& destination);

// The files of `source` matching its masks: {full path, path relative to the source's folder}.
std::vector<std::pair<std::filesystem::path, std::filesystem::path>> listBackupFiles(
    const BackupSource& source);

struct DataCopyResult {
  std::filesystem::path folder;  // the copy; empty when it failed
  std::string error;
  int files = 0;
  bool ok() const { return !folder.empty(); }
};

// `BACKUPDATAFILES`: the tables, memos and indexes of the data folder copied, under their locks and
// checked, into a new sibling folder named by the data folder, "." and the working date as yyyyMMdd
// (with "-2", "-3"... when a copy of that day exists). Callers go on only when it answers ok().
DataCopyResult BACKUPDATAFILES(const std::filesystem::path& dataFolder, const core::Date& workingDate,
                               const BackupOptions& options = {});

}  // namespace noravik::data
