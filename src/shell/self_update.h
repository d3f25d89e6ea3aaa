#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "foundation/ftp/transfer.h"
#include "shell/update_manifest.h"

namespace noravik::shell {

// The folders an update writes into, and the INI files it merges settings into.
struct UpdateFolders {
  std::filesystem::path system;  // the descriptor, the staging folder, the journal, the help files
  std::filesystem::path drivers;
  std::filesystem::path formats;
  std::filesystem::path data;
  std::filesystem::path satIni;   // "SAT.VQ"
  std::filesystem::path mainIni;  // the program's INI ([UpdateSys])
  // The settings' folders and files.
  static UpdateFolders fromSettings(const std::filesystem::path& system);
};

// The maker's update server, a distribution server with the updates' folder: over TLS, its certificate
// checked against the system's CAs and `caFile` when given; plain FTP (the password readable on the
// way) only when `allowPlain` says so.
struct UpdateServer : foundation::DistributionServer {
  std::string folder = "Novelta/";
  std::chrono::seconds connectTimeout{20};
  // The distribution server of the settings ([FTP]; "ArchivoCA" for a CA of the maker's own,
  // "PermitirSinTLS" to allow plain FTP).
  static UpdateServer fromSettings();
};

// Who asks for the update, as the window sees it.
struct UpdateRequest {
  std::string user;
  bool supervisor = false;
  int usersOnline = 1;  // users logged in, this one included
};

struct UpdateHooks {
  // A yes/no question; no answer means no.
  std::function<bool(const std::string& question)> confirm;
  // The step being done, for the wait box.
  std::function<void(const std::string& text)> status;
  // Bytes of the current download; answering false cancels it.
  std::function<bool(uint64_t done, uint64_t total)> progress;
  // Called before each change of the installation while an update is applied (tests end the
  // process there).
  std::function<void(int step)> applying;
};

struct UpdateOutcome {
  enum class Kind {
    Refused,   // not allowed now (rights, other users, a running process); nothing done
    UpToDate,  // no newer version offered
    Declined,  // the user said no; nothing changed
    Failed,    // a download or a check failed; nothing changed
    Applied,
  };
  Kind kind = Kind::Failed;
  std::string title;
  std::string text;
  std::string version;  // the version offered
  bool ok() const { return kind == Kind::Applied; }
};

// True when a downloaded file has the size and SHA-256 the signed manifest gives for it.
bool stagedFileMatches(const std::filesystem::path& staged, const UpdateFile& file);

// The public key the maker signs update manifests with (travels inside the program).
std::string updatePublicKey();

// The version the installation runs: the program's, or the last update applied when that is higher.
std::string installedVersion(const std::filesystem::path& mainIni, const std::string& programVersion);

// Updates the installation's data files (drivers, print formats, help, new tables and listed
// settings) from the maker's server. The descriptor "<name>.udz" offers a version; the manifest
// "<name>.upz" lists every file with its size and SHA-256 and is signed by the maker's Ed25519 key
// ("<name>.upz.sig"). Everything is downloaded into a staging folder and checked, then applied by
// renames (each replaced file kept as "<name>.zbu") under a journal that a crash leaves for the next
// start to roll back. A failed check or download changes nothing. The program itself belongs to the
// system's package manager: a new one is announced, never installed from here.
class ActualizacionSistema {
 public:
  static constexpr const char* kJournal = "Actualizacion.jnl";
  static constexpr const char* kStaging = "Actualizacion.tmp";

  ActualizacionSistema(UpdateFolders folders, UpdateServer server, std::string updateName,
                       std::string programVersion, std::string publicKeyPem = updatePublicKey());

  // The descriptor fetched into the system folder and its version compared with the installed one:
  // true when it is newer. Any failure answers false, with the reason in lastError().
  bool check();
  const std::string& offered() const { return offered_; }
  const std::string& lastError() const { return error_; }

  // The whole update, asking and reporting through `hooks`.
  UpdateOutcome run(const UpdateRequest& request, const UpdateHooks& hooks);

 private:
  struct Staged;
  UpdateOutcome stageAndApply(const UpdateRequest& request, const UpdateHooks& hooks);
  UpdateManifest signedManifest(Staged& staged);
  std::filesystem::path folderOf(UpdateTarget t) const;
  void stageFiles(Staged& staged, const UpdateManifest& manifest);
  void stageSettings(Staged& staged, const UpdateManifest& manifest);
  void stageIni(Staged& staged, const UpdateManifest& manifest, bool sat, const std::filesystem::path& target,
                const std::string& stagedName);
  void applyChanges(const Staged& staged);
  UpdateOutcome applied(const Staged& staged, const UpdateManifest& manifest) const;

  UpdateFolders folders_;
  UpdateServer server_;
  std::string name_;
  std::string programVersion_;
  std::string publicKey_;
  std::string offered_;
  std::string error_;
};

// What start-up found of an update a crash interrupted.
struct UpdateRecovery {
  bool rolledBack = false;
  // The message naming a journal that was not applied (it names a file no update writes, or cannot
  // be read) and was set aside as "<journal>.rechazado"; empty otherwise.
  std::string refused;
};

// Rolls back an update that a crash interrupted (its journal is in `folders.system` and no live
// process holds the update's flag). The rollback touches only the files of the folders an update
// writes (and the two settings files it merges into); a journal naming anything else undoes nothing.
UpdateRecovery recoverInterruptedUpdate(const UpdateFolders& folders);

// The check at start, on the descriptor: APPDATA lNoveltaS set when a newer version is offered.
// Skipped (and false) when CONFIG_VerificaActualizar is off.
bool ZCHECKNOVELTA(ActualizacionSistema& update);

}  // namespace noravik::shell
