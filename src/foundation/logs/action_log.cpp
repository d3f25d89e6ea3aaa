#include "foundation/logs/action_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/files/atomic.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "platform/core/date.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"

namespace noravik::foundation {
namespace fs = std::filesystem;
namespace {

std::string firstLine() {
  const core::Timestamp now = core::Clock::current().now();
  return "Bitácora: " + now.date().toString() + "-" + now.timeText() + "\r\n";
}

mode_t currentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

zBitacora::zBitacora(const std::string& name, const fs::path& usersFolder) {
  const std::string stem = fs::path(localPath(name)).filename().stem().string();
  if (!isPlainFileName(stem))
    throw core::Error("Nombre de usuario no válido para la bitácora", "Bitácora", {name});
  const fs::path users =
      usersFolder.empty() ? localPath(appdataGet<std::string>("DIR_Usuarios", "Usuarios\\")) : usersFolder;
  // Folders and logs written by other workstations may differ in letter case.
  const fs::path folder = findFileIgnoringCase(users / "Bitacoras");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    throw core::Error("No se pudo crear la carpeta de bitácoras: " + ec.message(), "Bitácora",
                      {folder.string()});
  // The users folder is shared: a link planted in the logs' folder's place is never followed.
  if (fs::is_symlink(fs::symlink_status(folder, ec)))
    throw core::Error("La carpeta de bitácoras es un enlace: no se escribe en ella", "Bitácora",
                      {folder.string()});
  file_ = findFileIgnoringCase(folder / (stem + "(" + core::Clock::current().now().date().toIso() + ").txt"));

  // The file appears with its first line already in it (written aside, then linked under its
  // name), so an action appended by another workstation can never come before that line. When
  // the file is there already (or anything else under its name, which appending then refuses), it
  // is left alone.
  std::string pattern = (folder / ".bitacora-XXXXXX").string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw core::Error("No se pudo crear la bitácora", "Bitácora", {file_.string()});
  const std::string header = firstLine();
  bool written = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
  ::fchmod(fd, 0666 & ~currentUmask());
  ::close(fd);
  int linked = written ? ::link(pattern.c_str(), file_.c_str()) : -1;
  int err = errno;
  ::unlink(pattern.c_str());
  if (!written || (linked != 0 && err != EEXIST))
    throw core::Error("No se pudo crear la bitácora", "Bitácora", {file_.string()});
}

void zBitacora::Reset() {
  core::replaceFileDurably(file_, firstLine());
}

void zBitacora::Action(const core::Value& what) {
  std::string text;
  if (what.isArray()) {
    text = logLine(what.asArray());
  } else if (what.isNil()) {
    text = "-----";
  } else {
    text = what.toDisplay();
  }
  appendToFile(file_, core::Clock::current().now().timeText() + ": " + text + "\r\n");
}

}  // namespace noravik::foundation
