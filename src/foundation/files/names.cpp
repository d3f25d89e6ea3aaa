/*
 * Turns names from settings and data into paths of this system, checks that a name stays within
 * its folder, and makes file names that cannot clash. ZFILEUNIQUE reserves a name by creating the
 * file exclusively; ZFILENAMEUNIQUE and ZFULLFILENAMEUNIQUE build on it, one cutting the
 * extension, the other adding the folder, with the same default folder rule.
 */
#include "foundation/files/names.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/date.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/core/temporary_file.h"

namespace noravik::foundation {
namespace fs = std::filesystem;

fs::path localPath(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '\\') c = '/';
  return fs::path(s);
}

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == name.npos;
}

std::string ZFILETEMP() {
  const core::Timestamp now = core::Clock::current().now();
  std::string time = now.timeText();
  // "hh:mm:ss" loses its colons, so the stem is date then hhmmss with no separator.
  std::erase(time, ':');
  return now.date().dtos() + time;
}

std::string ZFILEUNIQUE(const fs::path& folder, std::string_view ext, std::string_view prefix) {
  // Without a folder the file is ours alone; in a data folder other workstations must reach it.
  const fs::path dir = folder.empty() ? core::privateTemporaryFolder() : folder;
  // The requested mode is further limited by the process's umask.
  const mode_t mode = folder.empty() ? 0600 : 0666;
  for (unsigned n = 1;; ++n) {
    std::string name = std::string(prefix) + std::to_string(n) + "." + std::string(ext);
    // The name is checked every time, because a prefix or extension holding a separator or NUL
    // would put the file outside the folder.
    if (!isPlainFileName(name)) throw core::Error("Nombre de archivo no válido", "Nombre único", {name});
    int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    // Only a taken name moves on to the next number; any other error, or reaching number 1000000,
    // throws.
    if (errno != EEXIST || n == 1000000)
      throw core::Error("No se pudo crear un archivo: " + core::systemErrorText(errno), "Nombre único",
                        {dir.string()});
  }
}

std::string ZFILENAMEUNIQUE(const fs::path& folder, std::string_view ext, std::string_view prefix) {
  const std::string stem = prefix.empty() ? ZFILETEMP() : std::string(prefix);
  std::string name = ZFILEUNIQUE(folder, ext, stem);
  // The dot and extension are cut off: "Z_3.tmp" with ext "tmp" keeps 7 - 3 - 1 = 3 characters,
  // "Z_3".
  return name.substr(0, name.size() - ext.size() - 1);
}

fs::path ZFULLFILENAMEUNIQUE(const fs::path& folder, std::string_view ext) {
  // The folder is chosen the same way ZFILEUNIQUE chooses it, so the path points at the file just
  // created.
  const fs::path dir = folder.empty() ? core::privateTemporaryFolder() : folder;
  return dir / ZFILEUNIQUE(folder, ext, "TOLV_");
}

fs::path TEMPFILENAME() {
  return core::createTemporaryFile("noravik-");
}

}  // namespace noravik::foundation
