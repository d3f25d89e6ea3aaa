/*
 * Writes a file's new content through a temporary sibling file and a rename, and finds an existing
 * file whose name matches ignoring letter case. replaceFileAtomically reports each failure by
 * throwing core::Error from fail, and once the temporary file exists each failure path removes it
 * first.
 */
#include "foundation/files_atomic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace noravik::foundation {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& file, int err) {
  throw core::Error(what + ": " + std::strerror(err), "Guardar archivo", {file.string()});
}

// umask can only be read by setting it, so it is set to 0 and restored at once; a mask of 022
// gives 0644.
mode_t modeForNewFile() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void replaceFileAtomically(const fs::path& file, std::string_view bytes) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  // mkstemp replaces the six X's in place and needs a writable buffer; the file sits in the
  // target's folder so the rename stays on one file system.
  std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) fail("No se pudo crear el archivo temporal", file, errno);
  const fs::path temp = pattern;
  auto abandon = [&](const std::string& what, int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    fail(what, file, err);
  };

  struct stat old {};
  // Only the permission bits (07777) of an existing file are kept; a new file gets 0666 minus the
  // umask.
  mode_t mode = ::stat(file.c_str(), &old) == 0 ? (old.st_mode & 07777) : modeForNewFile();
  if (::fchmod(fd, mode) != 0) abandon("No se pudieron fijar los permisos", errno);

  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      abandon("No se pudo escribir el archivo", errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // fsync before the rename puts the data on disk before the name points at it.
  if (::fsync(fd) != 0) abandon("No se pudo asegurar el archivo en disco", errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    fail("No se pudo cerrar el archivo", file, err);
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    fail("No se pudo reemplazar el archivo", file, err);
  }
  // The rename itself must survive a power cut too.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Syncing the folder is best effort: a folder that cannot be opened or synced raises nothing, as
  // the new content is already in place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// An exact match returns without reading the folder. Otherwise entries are compared in ASCII upper
// case in directory order and the first equal one wins; a folder that cannot be read ends the scan
// and gives back `file`. A bare name comes back bare, without a leading "./".
fs::path findFileIgnoringCase(const fs::path& file) {
  std::error_code ec;
  if (fs::exists(file, ec)) return file;
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const std::string wanted = core::asciiUpper(file.filename().string());
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (core::asciiUpper(it->path().filename().string()) == wanted)
      return file.has_parent_path() ? folder / it->path().filename() : it->path().filename();
  }
  return file;
}

}  // namespace noravik::foundation
