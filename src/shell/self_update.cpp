/*
 * Downloads, checks and applies a signed update over FTP, and undoes one that a crash left half
 * applied. check compares the version offered in the .udz descriptor with the installed one. run
 * enforces the supervisor and user rules, recovers any interrupted update, asks the user, raises
 * the shared process flag and calls stageAndApply. stageAndApply downloads the signed manifest and
 * its files into a private staging folder and merges settings into copies of the two settings
 * files. Only then does applyChanges touch the installation, by renames recorded in a Journal,
 * whose entries rollBack undoes on failure or at the next recovery. Failures come back as
 * UpdateOutcome values, and the staging folder goes and the flag is lowered whatever the result.
 */
#include "shell/self_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "data/datasource_process_flag.h"
#include "foundation/files/atomic.h"
#include "foundation/files/names.h"
#include "foundation/ftp/signed_list.h"
#include "foundation/ftp/transfer.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/net/ftp_client.h"
#include "shell/app_version.h"

namespace noravik::shell {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "Actualización del Sistema";
// Appended to failure texts; before applyChanges nothing in the installation is touched, and after
// a failed apply its changes were rolled back.
constexpr const char* kNotApplied = "\r\nNo se cambió nada de la instalación.";

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) throw core::Error("No se pudo leer " + file.string() + ".", kTitle);
  // The file is opened at its end so tellg gives the size for the buffer. An empty file yields an
  // empty string, and a short read throws like a failed open.
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    throw core::Error("No se pudo leer " + file.string() + ".", kTitle);
  return bytes;
}

// Used as check(-1, ...) after a call has already failed, so errno must still be that call's when
// it runs.
void check(int rc, const std::string& what, const fs::path& file) {
  if (rc != 0)
    throw core::Error("No se pudo " + what + " " + file.string() + ": " + core::systemErrorText(errno),
                      kTitle);
}

// Copies `from` to `to` (created or truncated) a block at a time and makes the copy reach the disk.
void copyDurably(const fs::path& from, const fs::path& to, std::optional<int64_t> time) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) check(-1, "leer", from);
  // O_NOFOLLOW makes the open fail when `to` is a symbolic link instead of writing through it.
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    // close can change errno, so the open's error is saved and put back before check reads it.
    const int err = errno;
    ::close(in);
    errno = err;
    check(-1, "crear", to);
  }
  auto fail = [&](const char* what, const fs::path& file) {
    const int err = errno;
    ::close(in);
    ::close(fd);
    errno = err;
    check(-1, what, file);
  };
  std::vector<char> block(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("leer", from);
    if (n == 0) break;
    // Writes may be short; the loop resumes at `done`, and a zero write is a failure so the loop
    // cannot spin.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(fd, block.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) fail("escribir", to);
      done += w;
    }
  }
  if (time) {
    // Both access and modification times are set to the manifest's seconds before the fsync, so
    // the time reaches the disk with the content.
    const timespec times[2] = {{static_cast<time_t>(*time), 0}, {static_cast<time_t>(*time), 0}};
    ::futimens(fd, times);
  }
  // The copy is complete on disk before the caller renames it into place.
  if (::fsync(fd) != 0) fail("guardar", to);
  ::close(in);
  ::close(fd);
}

fs::path backupOf(const fs::path& target) {
  // "/d/a.dll" gives "/d/a.dll.zbu".
  return target.string() + ".zbu";
}
fs::path incomingOf(const fs::path& target) {
  // "/d/a.dll" gives "/d/a.dllzu", with no dot; outsideTheUpdate strips this "zu" again.
  return target.string() + "zu";
}

// The journal of an update being applied: one line per change, each on the disk before the change is
// made, so that the changes a crash left can be undone. "T path" a file being written, "R path" a file
// being replaced (its old content kept as path.zbu), "N path" a file being added.
class Journal {
 public:
  explicit Journal(const fs::path& file) : file_(file) {
    // O_EXCL makes construction fail when a journal is already there, so a crash's journal is
    // never overwritten. run calls recoverInterruptedUpdate first for that reason.
    fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) check(-1, "crear", file);
    core::syncFolder(file.parent_path());
  }
  ~Journal() {
    if (fd_ >= 0) ::close(fd_);
  }
  void add(char kind, const fs::path& path) {
    // Each entry is "kind, tab, path, newline" and is synced before add returns, so the change it
    // announces is made only after its entry is durable.
    const std::string line = std::string(1, kind) + "\t" + path.string() + "\n";
    if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::fdatasync(fd_) != 0)
      check(-1, "escribir", file_);
  }
  // The changes are complete: the journal goes.
  void commit() {
    ::close(fd_);
    fd_ = -1;
    // If a crash comes before this removal, the next recovery rolls back an update that was fully
    // applied.
    fs::remove(file_);
    core::syncFolder(file_.parent_path());
  }

 private:
  fs::path file_;
  // Set to -1 by commit, so the destructor does not close the descriptor a second time.
  int fd_ = -1;
};

using JournalEntries = std::vector<std::pair<char, fs::path>>;

// The entries of a journal, or nothing when it cannot be read or a line is none of them. A last line
// without its end is the one a crash cut while it was written: its change was not made yet.
std::optional<JournalEntries> readJournal(const fs::path& journal) {
  JournalEntries entries;
  std::string text;
  try {
    text = readAll(journal);
  } catch (const core::Error&) {
    return std::nullopt;
  }
  // Lines end at '\n', and text after the last newline is skipped. Each line is a kind letter, a
  // tab and a path of at least one byte with no NUL, for example "R\t/srv/x/a.dll".
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string_view line(text.data() + at, end - at);
    if (line.size() < 3 || line[1] != '\t' ||
        std::string_view("TRN").find(line[0]) == std::string_view::npos ||
        line.find('\0') != std::string_view::npos)
      return std::nullopt;
    entries.emplace_back(line[0], fs::path(line.substr(2)));
  }
  return entries;
}

fs::path normalFolder(const fs::path& folder) {
  // Appending "x" and taking its parent collapses trailing separators and dots: "/a/b/" and
  // "/a/b/." both give "/a/b".
  return (fs::absolute(folder) / "x").lexically_normal().parent_path();
}

// Why an entry names a file no update writes, or empty text when it names one: a file of the folders
// the update writes into (drivers, scales, formats, data, the system folder, none of them a link
// planted in place of the scales' folder) or one of the two settings files it merges into; an
// incoming copy ("T") is such a file's name + "zu".
std::string outsideTheUpdate(const UpdateFolders& folders, char kind, const fs::path& path) {
  const std::string why = "nombra «" + path.string() + "», que la actualización no escribe";
  if (!path.is_absolute()) return why;
  for (const auto& part : path)
    if (part == "..") return why;
  std::string name = path.filename().string();
  if (kind == 'T') {
    // Example: "/d/a.dllzu" is checked as the target "a.dll".
    if (name.size() <= 2 || name.substr(name.size() - 2) != "zu") return why;
    name.resize(name.size() - 2);
  }
  // An entry never names a backup directly; R entries name the target, and ".zbu" is derived from
  // it.
  if (name.empty() || name == "." || name.ends_with(".zbu")) return why;
  const fs::path target = path.parent_path() / name;
  for (const fs::path& ini : {folders.satIni, folders.mainIni})
    if (!ini.empty() && fs::absolute(ini).lexically_normal() == target.lexically_normal()) return {};
  const fs::path folder = normalFolder(target.parent_path());
  // The system folder takes any file but the journal, the staging folder and the process flag,
  // compared ignoring ASCII case, so removing T or N entries never deletes them.
  if (folder == normalFolder(folders.system)) {
    for (const char* own :
         {ActualizacionSistema::kJournal, ActualizacionSistema::kStaging, data::ZControlFlag::kFile})
      if (core::equalsIgnoringAsciiCase(name, own)) return why;
    return {};
  }
  // Only files directly in these folders pass; their subfolders are refused, except the scales
  // folder below.
  for (const fs::path& f : {folders.drivers, folders.formats, folders.data})
    if (!f.empty() && folder == normalFolder(f)) return {};
  std::error_code ec;
  if (!folders.drivers.empty() && folder == normalFolder(folders.drivers / "Basculas"))
    return fs::is_symlink(fs::symlink_status(folders.drivers / "Basculas", ec)) ? why : std::string();
  return why;
}

// Undoes the changes a journal lists, last first, and removes it.
void rollBack(const fs::path& journal, const JournalEntries& entries) {
  std::set<fs::path> folders;
  std::error_code ec;
  // Last first matters for a replaced file: its R entry restores the backup over the target, and
  // only then is its T entry's incoming copy removed.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const fs::path& path = it->second;
    folders.insert(path.parent_path());
    switch (it->first) {
      case 'T':
      case 'N':
        // Errors are kept in `ec` and ignored, so a file that was never created causes no stop.
        fs::remove(path, ec);
        break;
      case 'R':
        // The backup is renamed over whatever the target now holds; with no backup the target
        // stays as it is.
        if (fs::exists(backupOf(path), ec)) fs::rename(backupOf(path), path, ec);
        if (ec)
          foundation::LOGDEBUG("Actualización: no se pudo restaurar " + path.string() + ": " + ec.message());
        break;
      default:
        break;
    }
  }
  // The folders are synced before the journal goes, so the restored files are durable before
  // nothing is left to redo the rollback.
  for (const fs::path& folder : folders) {
    try {
      core::syncFolder(folder);
    } catch (const std::exception&) {
      // a folder that is gone needs nothing
    }
  }
  fs::remove(journal, ec);
  core::syncFolder(journal.parent_path());
}

net::FtpEndpoint endpointOf(const UpdateServer& server) {
  net::FtpEndpoint ep;
  ep.server = server.server;
  ep.user = server.user;
  ep.password = server.password;
  ep.binary = true;
  // Plain FTP is used only when the server settings allow it; otherwise TLS is required.
  ep.requireTls = !server.allowPlain;
  ep.caFile = server.caFile;
  ep.connectTimeout = server.connectTimeout;
  return ep;
}

const char* statusOf(UpdateTarget target) {
  switch (target) {
    case UpdateTarget::Drivers:
      return "Descargando Configuraciones Adicionales...";
    case UpdateTarget::Basculas:
      return "Descargando Configuraciones de Básculas...";
    case UpdateTarget::Templates:
      return "Descargando nuevos Formatos...";
    case UpdateTarget::DataBases:
      return "Descargando Datos Nuevos...";
    case UpdateTarget::Help:
      return "Descargando Archivo de Ayuda...";
    case UpdateTarget::Changelog:
      return "Descargando nuevos Comandos y Variables...";
  }
  // Answered for a target value that no case names.
  return "";
}

// The server answered that the file is not there (as opposed to a failed connection).
bool missingOnServer(const net::NetError& e) {
  constexpr int kRemoteFileNotFound = 78, kCouldNotRetrieve = 19;
  return e.code() == kRemoteFileNotFound || e.code() == kCouldNotRetrieve;
}

// The title is always kTitle here; applied sets its own afterwards.
UpdateOutcome outcome(UpdateOutcome::Kind kind, std::string text, std::string version = {}) {
  UpdateOutcome o;
  o.kind = kind;
  o.title = kTitle;
  o.text = std::move(text);
  o.version = std::move(version);
  return o;
}

}  // namespace

UpdateFolders UpdateFolders::fromSettings(const fs::path& system) {
  auto folder = [](const char* name) {
    return foundation::localPath(foundation::appdataGet<std::string>(name, ""));
  };
  UpdateFolders f;
  f.system = system;
  f.drivers = folder("DIR_Drivers");
  f.formats = folder("DIR_Formatos");
  f.data = folder("DIR_Datos");
  // The file is found ignoring case, so it matches whatever case it has on disk.
  f.satIni = foundation::findFileIgnoringCase(folder("DIR_SAT") / "SAT.VQ");
  f.mainIni = foundation::appdataGet<std::string>("cFileIni", "");
  return f;
}

UpdateServer UpdateServer::fromSettings() {
  UpdateServer s;
  // Only the distribution server part is copied from the settings; UpdateServer's own fields keep
  // their defaults.
  static_cast<foundation::DistributionServer&>(s) = foundation::distributionServer();
  return s;
}

bool stagedFileMatches(const fs::path& staged, const UpdateFile& file) {
  // The staged file must match the manifest's size, SHA-256 and time.
  return foundation::fileMatches(staged, {file.size, file.sha256, file.time});
}

std::string updatePublicKey() {
  return foundation::makerPublicKey();
}

// Answers the version under [UpdateSys] Version when it is valid and newer than the program's,
// else the program's. stageIni writes the manifest's version there, so an applied update is not
// offered again.
std::string installedVersion(const fs::path& mainIni, const std::string& programVersion) {
  if (mainIni.empty()) return programVersion;
  const std::string applied = foundation::TIni(mainIni).entry("UpdateSys", "Version").value_or("");
  if (versionSegments(applied) && compareVersions(applied, programVersion) > 0) return applied;
  return programVersion;
}

ActualizacionSistema::ActualizacionSistema(UpdateFolders folders, UpdateServer server, std::string updateName,
                                           std::string programVersion, std::string publicKeyPem)
    : folders_(std::move(folders)),
      server_(std::move(server)),
      name_(std::move(updateName)),
      programVersion_(std::move(programVersion)),
      publicKey_(std::move(publicKeyPem)) {}

// offered_ and error_ are reset first. A descriptor missing on the server answers false with no
// error, and any other failure answers false with error_ set. The descriptor is downloaded into
// the system folder, not the staging one. The name is checked as a plain file name before any
// connection is made.
bool ActualizacionSistema::check() {
  offered_.clear();
  error_.clear();
  try {
    if (!net::isPlainFileName(name_ + ".udz"))
      throw core::Error("El nombre de la actualización no es válido.");
    net::FtpClient client(endpointOf(server_));
    const fs::path local = folders_.system / (name_ + ".udz");
    try {
      client.download(server_.folder + name_ + ".udz", local);
    } catch (const net::NetError& e) {
      if (missingOnServer(e)) return false;  // nothing offered
      throw;
    }
    offered_ = foundation::TIni(local).entry("Update", "version").value_or("");
    return compareVersions(offered_, installedVersion(folders_.mainIni, programVersion_)) > 0;
  } catch (const net::NetError& e) {
    error_ = foundation::ftpFailureText(e);
    return false;
  } catch (const std::exception& e) {
    error_ = e.what();
    return false;
  }
}

UpdateOutcome ActualizacionSistema::run(const UpdateRequest& request, const UpdateHooks& hooks) {
  using Kind = UpdateOutcome::Kind;
  if (!request.supervisor) return outcome(Kind::Refused, "Sólo un supervisor puede actualizar el sistema.");
  if (request.usersOnline > 1)
    return outcome(
        Kind::Refused,
        "Existen conexiones de usuario al Sistema,\r\nno puede continuar con el proceso en curso.\r\n"
        "Cierre la ventana y vuelva a intentar.");
  // Done before check and before the journal is created, since Journal refuses to start over a
  // leftover journal.
  recoverInterruptedUpdate(folders_);
  if (hooks.status) hooks.status("Buscando Nueva Versión...");
  if (!check()) {
    // error_ tells a failed query apart from the case where there is nothing newer.
    if (!error_.empty()) return outcome(Kind::Failed, "No se pudo consultar la nueva versión:\r\n" + error_);
    return outcome(Kind::UpToDate, "No Existe Nueva Versión Disponible.");
  }
  // With no confirm hook, the update counts as declined.
  if (!hooks.confirm || !hooks.confirm("¿ Desea Actualizar su Sistema ?"))
    return outcome(Kind::Declined, {}, offered_);

  data::ZControlFlag flag(folders_.system);
  // The flag is raised for this user; if another process holds it, the update is refused with that
  // holder's description.
  if (!flag.raise(data::ZControlFlag::kUpdate, request.user))
    return outcome(Kind::Refused, "Existe un Proceso del Sistema en curso...\r\n" +
                                      data::ZControlFlag::describe(flag.read()));
  UpdateOutcome result;
  try {
    // stageAndApply turns its UpdateStopped reasons into outcomes itself; anything else it throws,
    // such as a failed staging folder, becomes Failed here.
    result = stageAndApply(request, hooks);
  } catch (const std::exception& e) {
    result = outcome(Kind::Failed, std::string("La actualización no se aplicó:\r\n") + e.what() + kNotApplied,
                     offered_);
  }
  std::error_code ec;
  // Errors are ignored, so the staging folder is cleaned and the flag lowered after every result.
  fs::remove_all(folders_.system / kStaging, ec);
  flag.lower();
  return result;
}

namespace {

// A reason the update stops before anything is changed, or after what it changed was undone.
struct UpdateStopped : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

// An update on its way: its staging folder, the connection its files come down through, the files
// staged with where each goes, and the settings it adds.
struct ActualizacionSistema::Staged {
  struct Change {
    fs::path staged, target;
    std::optional<int64_t> time;
  };
  // A single client serves every download of this update.
  Staged(const UpdateHooks& h, fs::path f, const UpdateServer& server)
      : hooks(h), folder(std::move(f)), client(endpointOf(server)) {}
  void say(const std::string& text) const {
    if (hooks.status) hooks.status(text);
  }
  void fetch(const std::string& remote, const fs::path& local) {
    client.download(remote, local, [&](uint64_t, uint64_t done, uint64_t total) {
      // With no progress hook, the callback always answers true; otherwise the hook's answer goes
      // back to the download.
      return !hooks.progress || hooks.progress(done, total);
    });
  }

  const UpdateHooks& hooks;
  const fs::path folder;
  net::FtpClient client;
  std::vector<Change> changes;
  std::vector<std::string> listed;  // the settings added, as the user is asked about them
};

UpdateOutcome ActualizacionSistema::stageAndApply(const UpdateRequest&, const UpdateHooks& hooks) {
  using Kind = UpdateOutcome::Kind;
  const fs::path staging = folders_.system / kStaging;
  // The staging folder is emptied and made again with owner-only permissions. Failures here throw
  // past the catch below and reach run.
  fs::remove_all(staging);
  fs::create_directories(staging);
  fs::permissions(staging, fs::perms::owner_all, fs::perm_options::replace);

  if (hooks.status) hooks.status("Descargando Datos de la Actualización...\r\n\r\n\r\n");
  Staged staged(hooks, staging, server_);
  try {
    const UpdateManifest manifest = signedManifest(staged);
    stageFiles(staged, manifest);
    stageSettings(staged, manifest);
    // The user sees every setting the update would add; declining leaves the installation
    // untouched.
    if (!staged.listed.empty()) {
      std::string question = "La actualización agrega estas configuraciones:\r\n";
      for (const std::string& line : staged.listed) question += "  " + line + "\r\n";
      if (!hooks.confirm || !hooks.confirm(question + "¿ Desea continuar ?"))
        return outcome(Kind::Declined, "La actualización no se aplicó." + std::string(kNotApplied), offered_);
    }
    applyChanges(staged);
    return applied(staged, manifest);
  } catch (const UpdateStopped& e) {
    return outcome(Kind::Failed, "La actualización no se aplicó:\r\n" + std::string(e.what()) + kNotApplied,
                   offered_);
  }
}

// The update's descriptor, signed by the maker and newer than the installed version.
UpdateManifest ActualizacionSistema::signedManifest(Staged& staged) {
  const fs::path manifestFile = staged.folder / (name_ + ".upz");
  // The manifest's bytes are read before the signature is fetched, and the signature is checked
  // over exactly those bytes before they are parsed.
  staged.fetch(server_.folder + name_ + ".upz", manifestFile);
  const std::string manifestText = readAll(manifestFile);
  const fs::path signatureFile = staged.folder / (name_ + ".upz.sig");
  try {
    staged.fetch(server_.folder + name_ + ".upz.sig", signatureFile);
  } catch (const net::NetError& e) {
    if (missingOnServer(e)) throw UpdateStopped("La actualización no trae la firma del fabricante.");
    throw;
  }
  if (!foundation::signedByMaker(manifestText, readAll(signatureFile), publicKey_))
    throw UpdateStopped("La firma de la actualización no es la del fabricante.");

  UpdateManifest manifest;
  try {
    manifest = readUpdateManifest(manifestText);
  } catch (const core::Error& e) {
    throw UpdateStopped(e.description());
  }
  // offered_ now reports the signed version, which may differ from the one in the .udz descriptor.
  offered_ = manifest.version;
  const std::string installed = installedVersion(folders_.mainIni, programVersion_);
  // A signed manifest whose version is not newer than the installed one is refused.
  if (compareVersions(manifest.version, installed) <= 0)
    throw UpdateStopped("La actualización es de la versión " + manifest.version +
                        ", que no es posterior a la instalada (" + installed + ").");
  return manifest;
}

fs::path ActualizacionSistema::folderOf(UpdateTarget t) const {
  switch (t) {
    case UpdateTarget::Drivers:
    case UpdateTarget::Changelog:
      return folders_.drivers;
    case UpdateTarget::Basculas:
      return folders_.drivers / "Basculas";
    case UpdateTarget::Templates:
      return folders_.formats;
    case UpdateTarget::DataBases:
      return folders_.data;
    case UpdateTarget::Help:
      return folders_.system;
  }
  // An empty path makes stageFiles stop with the folder named as missing.
  return fs::path();
}

// Every file downloaded and checked before anything is changed. Scales and databases already there
// are kept, and a template only replaced by a larger or newer one.
void ActualizacionSistema::stageFiles(Staged& staged, const UpdateManifest& manifest) {
  for (const UpdateFile& file : manifest.files) {
    const fs::path folder = folderOf(file.target);
    if (folder.empty()) throw UpdateStopped("No está configurada la carpeta para \"" + file.name + "\".");
    // The existing file is found ignoring case, so it is replaced rather than set beside a twin
    // with another case.
    fs::path target = foundation::findFileIgnoringCase(folder / file.name);
    std::error_code ec;
    const bool present = fs::exists(target, ec);
    if (present && (file.target == UpdateTarget::Basculas || file.target == UpdateTarget::DataBases))
      continue;
    if (present && file.target == UpdateTarget::Templates) {
      const uint64_t size = fs::file_size(target, ec);
      struct stat st {};
      // Example: an existing 10 KB template is kept by a 10 KB file with the same time, but is
      // replaced by a 12 KB file, or by an 8 KB file whose time is later. When stat fails, the
      // file does not count as newer.
      const bool newer = file.time && ::stat(target.c_str(), &st) == 0 && *file.time > st.st_mtime;
      if (file.size <= size && !newer) continue;
    }
    staged.say(statusOf(file.target));
    // Copies are named f0, f1 and so on by the number of changes so far, so names never collide.
    const fs::path copy = staged.folder / ("f" + std::to_string(staged.changes.size()));
    staged.fetch(file.remote, copy);
    // Each download is checked at once; a mismatch stops the update before anything is changed.
    if (!stagedFileMatches(copy, file))
      throw UpdateStopped("El archivo \"" + file.remote + "\" no es el que firmó el fabricante.");
    staged.changes.push_back({copy, target, file.time});
  }
}

// Settings are only added where the installation has none; the user sees them first.
void ActualizacionSistema::stageSettings(Staged& staged, const UpdateManifest& manifest) {
  if (!manifest.settings.empty()) staged.say("Descargando Información del PAC...");
  // The program's settings are staged after the SAT ones, so its copy is the last change applied.
  stageIni(staged, manifest, true, folders_.satIni, "SAT.VQ");
  staged.say("Descargando Configuraciones del Programa...");
  stageIni(staged, manifest, false, folders_.mainIni, "main.ini");
}

// A copy of the SAT settings (`sat`) or the program's with what the update adds; the program's also
// gets the marks of what to do on its next start.
void ActualizacionSistema::stageIni(Staged& staged, const UpdateManifest& manifest, bool sat,
                                    const fs::path& target, const std::string& stagedName) {
  const fs::path copy = staged.folder / stagedName;
  // Without an existing file, TIni starts a new copy in the staging folder.
  if (!target.empty() && fs::exists(target)) fs::copy_file(target, copy);
  foundation::TIni ini(copy);
  bool changed = false;
  for (const UpdateSetting& s : manifest.settings) {
    if (s.satFile != sat) continue;
    const auto current = ini.entry(s.section, s.key);
    // A setting is added only where the key is absent or empty; existing values are never
    // replaced.
    if (current && !current->empty()) continue;
    ini.set(s.section, s.key, s.value);
    staged.listed.push_back((sat ? "SAT.VQ [" : "Programa [") + s.section + "] " + s.key + " = " + s.value);
    changed = true;
  }
  if (!sat) {
    std::vector<std::pair<std::string, core::Value>> flags;
    if (manifest.reindex) flags.emplace_back("Reindex", true);
    if (manifest.normalize) flags.emplace_back("Normalize", true);
    if (manifest.catSAT) flags.emplace_back("catSAT", true);
    flags.emplace_back("Last", ZVERSIONAPP(programVersion_, true));
    flags.emplace_back("Version", manifest.version);
    // Because these marks are always written, the program's settings file is replaced by every
    // update whose target is set.
    ini.set("UpdateSys", flags);
    changed = true;
  }
  // With no target configured, the merged copy stays in the staging folder and is removed with it.
  if (changed && !target.empty()) staged.changes.push_back({copy, target, std::nullopt});
}

// Applied by renames under the journal; any failure undoes what was done.
void ActualizacionSistema::applyChanges(const Staged& staged) {
  const fs::path journalFile = folders_.system / kJournal;
  int step = 0;
  // The applying hook receives a running step. Example: a replaced file then a new one give steps
  // 0, 1 and 2, then 3 and 4, then 5 before the commit.
  auto next = [&] {
    if (staged.hooks.applying) staged.hooks.applying(step);
    ++step;
  };
  Journal journal(journalFile);
  try {
    for (const Staged::Change& c : staged.changes) {
      fs::create_directories(c.target.parent_path());
      const fs::path incoming = incomingOf(c.target);
      journal.add('T', incoming);
      next();
      copyDurably(c.staged, incoming, c.time);
      std::error_code ec;
      if (fs::exists(c.target, ec)) {
        // A stale backup is removed before the R entry, so a crash between that entry and the
        // rename cannot restore an older backup over the target.
        fs::remove(backupOf(c.target), ec);
        journal.add('R', c.target);
        next();
        fs::rename(c.target, backupOf(c.target));
      } else {
        journal.add('N', c.target);
      }
      next();
      // The rename replaces the name in one step, so the target has either its old or its new
      // content.
      fs::rename(incoming, c.target);
      core::syncFolder(c.target.parent_path());
    }
    next();
    journal.commit();
  } catch (const std::exception& e) {
    // The journal is read back from disk, as recovery does; when it cannot be read, nothing is
    // undone and the journal is still removed.
    rollBack(journalFile, readJournal(journalFile).value_or(JournalEntries{}));
    throw UpdateStopped(e.what());
  }
}

UpdateOutcome ActualizacionSistema::applied(const Staged& staged, const UpdateManifest& manifest) const {
  staged.say("Actualización Finallizada");
  std::string text = manifest.message.empty() ? std::string("Actualización Finalizada") : manifest.message;
  // The note about a new program is added only when the manifest names one and its version is
  // newer than the running program's.
  if (!manifest.program.empty() && compareVersions(manifest.version, programVersion_) > 0)
    text += "\r\n\r\nHay un programa nuevo (versión " + manifest.version +
            "): se instala con el administrador de paquetes del sistema.";
  UpdateOutcome done = outcome(UpdateOutcome::Kind::Applied, text, manifest.version);
  done.title = "Actualización Finalizada";
  return done;
}

UpdateRecovery recoverInterruptedUpdate(const UpdateFolders& folders) {
  UpdateRecovery done;
  const fs::path& system = folders.system;
  const fs::path journal = system / ActualizacionSistema::kJournal;
  std::error_code ec;
  // symlink_status makes even a dangling link at the journal's name count as present, so the
  // validation below sees it.
  if (system.empty() || !fs::exists(fs::symlink_status(journal, ec))) return done;
  // While the flag is held, the journal may belong to an update in progress, so it is left as it
  // is.
  if (data::ZControlFlag(system).read().held) return done;  // an update still running elsewhere
  // A journal planted in the shared system folder, or one that cannot be read, undoes nothing: it
  // is set aside, named, and every file stays as it is.
  std::string fault;
  std::optional<JournalEntries> entries;
  if (!fs::is_regular_file(fs::symlink_status(journal, ec))) {
    fault = "no es un archivo común";
  } else {
    entries = readJournal(journal);
    if (!entries) fault = "no se pudo leer o tiene renglones que no son suyos";
    // The entries are checked in order, and the first one outside the update stops the checks.
    for (size_t i = 0; entries && i < entries->size() && fault.empty(); ++i)
      fault = outsideTheUpdate(folders, (*entries)[i].first, (*entries)[i].second);
  }
  if (!fault.empty()) {
    fs::path aside = journal.string() + ".rechazado";
    // The aside name is ".rechazado", then ".rechazado2", ".rechazado3" and so on, up to the first
    // free name.
    for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n)
      aside = journal.string() + ".rechazado" + std::to_string(n);
    fs::rename(journal, aside, ec);
    done.refused = "La actualización interrumpida " + journal.filename().string() +
                   " no se deshizo: " + fault + "." +
                   (ec ? "\r\nNo se pudo apartar: " + ec.message() + "."
                       : "\r\nSe apartó como " + aside.filename().string() + " y ningún archivo se cambió.");
    foundation::LOGDEBUG(done.refused);
    return done;
  }
  foundation::LOGDEBUG("Actualización interrumpida: se deshacen sus cambios.");
  // The journal has passed every check only here; its changes are undone and the staging folder is
  // removed.
  rollBack(journal, *entries);
  fs::remove_all(system / ActualizacionSistema::kStaging, ec);
  done.rolledBack = true;
  return done;
}

bool ZCHECKNOVELTA(ActualizacionSistema& update) {
  // The check is skipped when the setting is false; the default is true.
  if (!foundation::appdataGet<bool>("CONFIG_VerificaActualizar", true)) return false;
  const bool newer = update.check();
  // The answer is kept in the application data; a failed check stores false and its text is only
  // logged.
  foundation::ZSETAPPDATA("lNoveltaS", newer);
  if (!update.lastError().empty()) foundation::LOGDEBUG("Verificar actualizaciones: " + update.lastError());
  return newer;
}

}  // namespace noravik::shell
