#include "platform/core/temporary_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/durable_file.h"
#include "platform/core/error.h"

namespace noravik::core {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOperation = "Archivo temporal";

[[noreturn]] void refuse(const fs::path& folder, const std::string& why) {
  throw Error("La carpeta de archivos temporales " + folder.string() + " no es segura: " + why, kOperation,
              {folder.string()});
}

// Creates `folder` and its missing parents, each readable by its owner only. False (with errno set)
// when a part cannot be created.
bool makeFolders(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0) return true;
  if (errno != ENOENT) return false;
  if (folder.has_parent_path() && folder.parent_path() != folder && !makeFolders(folder.parent_path()))
    return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Checks (and when need be narrows) a folder through a descriptor of its own, so that what is checked
// is what is used.
void checkPrivate(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) refuse(folder, "es un enlace simbólico");
    if (err == ENOTDIR) refuse(folder, "no es una carpeta");
    throw Error(
        "No se pudo abrir la carpeta de archivos temporales " + folder.string() + ": " + systemErrorText(err),
        kOperation, {folder.string()});
  }
  struct stat st {};
  const bool read = ::fstat(fd, &st) == 0;
  std::string why;
  if (!read)
    why = "no se pudo leer su estado";
  else if (st.st_uid != ::geteuid())
    why = "pertenece a otro usuario";
  else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    why = "otros usuarios pueden escribir en ella";
  else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
    why = "no se pudo dejar sólo para su dueño";
  ::close(fd);
  if (!why.empty()) refuse(folder, why);
}

fs::path fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return {};
  fs::path p(value);
  return p.is_absolute() ? p : fs::path();  // a relative value is ignored, as the XDG rules say
}

std::vector<fs::path> candidates() {
  std::vector<fs::path> out;
  fs::path cache = fromEnvironment("XDG_CACHE_HOME");
  if (cache.empty()) {
    fs::path home = fromEnvironment("HOME");
    if (home.empty())
      if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && *pw->pw_dir) home = pw->pw_dir;
    if (!home.empty()) cache = home / ".cache";
  }
  if (!cache.empty()) out.push_back(cache / "noravik" / "tmp");
  if (fs::path runtime = fromEnvironment("XDG_RUNTIME_DIR"); !runtime.empty())
    out.push_back(runtime / "noravik");
  return out;
}

}  // namespace

void ensurePrivateFolder(const fs::path& folder) {
  if (!makeFolders(folder)) {
    const int err = errno;
    // A link planted where the folder goes (even one that points nowhere) is refused, not followed.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) refuse(folder, "es un enlace simbólico");
    throw Error(
        "No se pudo crear la carpeta de archivos temporales " + folder.string() + ": " + systemErrorText(err),
        kOperation, {folder.string()});
  }
  checkPrivate(folder);
}

fs::path privateTemporaryFolder() {
  const std::vector<fs::path> places = candidates();
  if (places.empty())
    throw Error("No hay carpeta privada para archivos temporales (falta la carpeta del usuario)", kOperation);
  for (size_t i = 0; i < places.size(); ++i) {
    // A home that cannot take the folder (read-only, missing) gives way to the next place; a folder
    // that is there but unsafe is refused outright.
    if (i + 1 < places.size() && !makeFolders(places[i])) continue;
    ensurePrivateFolder(places[i]);
    return places[i];
  }
  return {};  // not reached: the last place either returns or throws
}

fs::path createTemporaryFile(std::string_view stem, std::string_view suffix) {
  fs::path created;
  int fd = createExclusiveFile(privateTemporaryFolder(), stem, suffix, 0600, created);
  ::close(fd);
  return created;
}

TemporaryFile::~TemporaryFile() {
  std::error_code ec;
  fs::remove(path_, ec);
}

}  // namespace noravik::core
