/*
 * Makes file names: turning backslash paths into local ones, checking single-component names, and
 * building date-and-time or numbered names that are reserved on disk by creating the file with
 * O_EXCL.
 */
#include "foundation/files_names.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/date.h"
#include "platform/core/error.h"

namespace noravik::foundation {
namespace fs = std::filesystem;

// Every backslash becomes a slash, so a path written with backslashes splits into components here.
fs::path localPath(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '\\') c = '/';
  return fs::path(s);
}

bool isPlainFileName(std::string_view name) {
  // Refuses names that would leave the folder or be cut short: slash, backslash, an embedded NUL,
  // "." and "..". The explicit length 3 keeps the NUL in the set.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == name.npos;
}

std::string ZFILETEMP() {
  const core::Timestamp now = core::Clock::current().now();
  std::string time = now.timeText();
  std::erase(time, ':');
  // The date text from dtos followed by the time with its colons removed; calls within the same
  // second give the same text, and ZFILENAMEUNIQUE still appends a number to it.
  return now.date().dtos() + time;
}

// Tries prefix1.ext, prefix2.ext and so on; creating the empty file with O_EXCL is the
// reservation, so two processes never get the same name. Any error other than EEXIST, or reaching
// the millionth try, throws.
std::string ZFILEUNIQUE(const fs::path& folder, std::string_view ext, std::string_view prefix) {
  const fs::path dir = folder.empty() ? fs::temp_directory_path() : folder;
  for (unsigned n = 1;; ++n) {
    std::string name = std::string(prefix) + std::to_string(n) + "." + std::string(ext);
    if (!isPlainFileName(name)) throw core::Error("Nombre de archivo no válido", "Nombre único", {name});
    int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST || n == 1000000)
      throw core::Error(std::string("No se pudo crear un archivo: ") + std::strerror(errno), "Nombre único",
                        {dir.string()});
  }
}

std::string ZFILENAMEUNIQUE(const fs::path& folder, std::string_view ext, std::string_view prefix) {
  const std::string stem = prefix.empty() ? ZFILETEMP() : std::string(prefix);
  std::string name = ZFILEUNIQUE(folder, ext, stem);
  // Cuts "." and ext off the end, so the name comes back without extension while the file stays
  // created with it.
  return name.substr(0, name.size() - ext.size() - 1);
}

fs::path ZFULLFILENAMEUNIQUE(const fs::path& folder, std::string_view ext) {
  const fs::path dir = folder.empty() ? fs::temp_directory_path() : folder;
  return dir / ZFILEUNIQUE(dir, ext, "TOLV_");
}

// The file is left created and empty; only its path is returned.
fs::path TEMPFILENAME() {
  std::string pattern = (fs::temp_directory_path() / "noravik-XXXXXX").string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0)
    throw core::Error(std::string("No se pudo crear un archivo temporal: ") + std::strerror(errno),
                      "Temporal");
  ::close(fd);
  return pattern;
}

}  // namespace noravik::foundation
