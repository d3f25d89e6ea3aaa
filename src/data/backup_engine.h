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
  // The company's key wrapped under the backup passphrase (crypto::SecretStore::exportKey), carried
  // in the set as "llave.nvk" so that the set can be restored on another machine; empty: not carried.
  std::string wrappedKey;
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

// Every set ends with its list, "respaldo.lst": a first line "nvk-respaldo-1", then one line per file
// of the set, "<sha-256> <size> <path in the set>", sorted by path. A restore checks the set against it.
inline constexpr const char* kBackupList = "respaldo.lst";
inline constexpr const char* kBackupKey = "llave.nvk";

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

// Checks a set as a backup checks its copies: the list is there and whole, every file it names is in
// the set with its size and digest, no other file is, and every table's header agrees with its size
// and record count. Empty text when the set is sound, else what is wrong.
std::string checkBackupSet(const std::filesystem::path& set);

// The key a set carries, opened with the backup passphrase, so that a window can refuse before it asks
// anything else: empty text when the set carries none or it opens, else why not.
std::string checkBackupKey(const std::filesystem::path& set, const std::string& passphrase);

struct RestoreOptions {
  std::filesystem::path set;      // a complete set (a "Respaldo_..." folder)
  std::filesystem::path company;  // the company folder: missing or empty, or the current one
  // The backup passphrase; needed when the set carries the key.
  std::string passphrase;
  // Where the key the set carries is installed (this workstation's key file).
  std::filesystem::path keyFile;
  // The user confirmed replacing the company folder that holds files.
  bool replaceConfirmed = false;
  // Users logged in on any workstation (the restoring one included); more than `ownSessions` refuses
  // a restore over a company with files.
  std::function<int()> usersOnLine;
  int ownSessions = 1;
  // Called with the number of each step as it starts (tests stop the process there).
  std::function<void(int step)> step;
  // Called with the restored folder once every file of the set is in it, before it is put on disk and
  // in place: what it writes there (the settings made to point at the restored folders) goes in with
  // the rest. A core::Error it throws stops the restore, and the company folder stays as it was.
  std::function<void(const std::filesystem::path& restored)> settle;
  std::function<void(const std::string&)> log;
  core::Timestamp started = core::Timestamp::now();
};

struct RestoreResult {
  std::string error;               // empty when restored
  std::filesystem::path previous;  // where the replaced company folder was kept
  bool keyInstalled = false;
  // The key the set carries was installed where there was no key or another one: a workstation that
  // did not work with the company the set came from.
  bool otherKeyBefore = false;
  int files = 0;
  bool ok() const { return error.empty(); }
};

// Restores a set: checked first (and the passphrase opens the key it carries) before anything is
// written; the company is built whole beside the company folder, put on disk, and swapped with it in
// one step, so that a restore stopped at any point leaves the old folder or the restored one. The
// replaced folder is kept beside it ("<folder>.anterior-<yyyyMMdd_hhmmss>"). Folders with a date
// ("Datos_ddMMyyyy") go back to their plain name. A line per restore is appended to the restored
// folder's "Restauraciones.txt".
RestoreResult restoreBackup(const RestoreOptions& options);

}  // namespace noravik::data
