#include "foundation/logs/debug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>

#include "platform/core/error.h"

namespace noravik::foundation {
namespace {

std::mutex& logMutex() {
  static std::mutex m;
  return m;
}

std::function<void(std::string_view)>& debugSink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}

std::filesystem::path& debugLogFile() {
  static std::filesystem::path file = "bitacora.txt";
  return file;
}

}  // namespace

void LOGDEBUG(std::string_view text) {
  std::function<void(std::string_view)> sink;
  {
    std::lock_guard lock(logMutex());
    sink = debugSink();
  }
  if (sink) {
    sink(text);
  } else {
    std::cerr << text << '\n';
  }
}

void setDebugOutput(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(logMutex());
  debugSink() = std::move(sink);
}

namespace {

// What a log under a name that is no plain file (a link planted there, a folder, a pipe) reports.
[[noreturn]] void notAPlainFile(const std::filesystem::path& file) {
  throw core::Error("El archivo no es un archivo común (un enlace u otra cosa ocupa su nombre): no se escribe",
                    "Bitácora", {file.string()});
}

// Opens a log the way the tables are opened, since it may lie in a folder other workstations share:
// a link planted under its name is never followed, a new file is made exclusively (never through a
// name that appeared meanwhile), and only a plain file with no other name is written. `truncate`
// empties it once open.
int openLog(const std::filesystem::path& file, bool truncate) {
  constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(file.c_str(), kFlags | O_APPEND);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(file.c_str(), kFlags | O_APPEND | O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno == EEXIST) continue;  // another workstation made it meanwhile
    }
    if (fd < 0) {
      if (errno == ELOOP) notAPlainFile(file);
      throw core::Error(std::string("No se pudo abrir el archivo: ") + std::strerror(errno), "Bitácora",
                        {file.string()});
    }
    struct stat st {};
    // A second name of the file (a hard link planted in its place) is refused as a symbolic link
    // is: the file it names may be anyone's, anywhere on the share.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
      ::close(fd);
      notAPlainFile(file);
    }
    if (truncate && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
      const int err = errno;
      ::close(fd);
      throw core::Error(std::string("No se pudo vaciar el archivo: ") + std::strerror(err), "Bitácora",
                        {file.string()});
    }
    return fd;
  }
  throw core::Error("No se pudo abrir el archivo: otra estación lo cambia sin cesar", "Bitácora", {file.string()});
}

}  // namespace

void appendToFile(const std::filesystem::path& file, std::string_view bytes) {
  const int fd = openLog(file, false);
  // One write() per entry: with O_APPEND the kernel places it whole at the end of the file.
  ssize_t n;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  int err = errno;
  ::close(fd);
  if (n < 0)
    throw core::Error(std::string("No se pudo escribir el archivo: ") + std::strerror(err), "Bitácora",
                      {file.string()});
  if (static_cast<size_t>(n) != bytes.size())
    throw core::Error("El disco no admitió la línea completa", "Bitácora", {file.string()});
}

std::filesystem::path ZFILELOGDEBUG(const std::filesystem::path& file, bool clear) {
  std::filesystem::path current;
  {
    std::lock_guard lock(logMutex());
    if (!file.empty()) debugLogFile() = file;
    current = debugLogFile();
  }
  // A file already empty is left alone: emptying it again costs the file system a change each time
  // (a trace log is emptied for every document sealed). What is no plain file under the log's name is
  // never emptied: it is reported, and the log's writers refuse it too.
  if (clear) {
    try {
      ::close(openLog(current, true));
    } catch (const core::Error& e) {
      LOGDEBUG("ZFileLogDebug: " + e.description() + " " + current.string());
    }
  }
  return current;
}

std::string logLine(const core::Array& items) {
  if (items.empty()) return "-----";
  std::string line;
  for (const auto& item : items) {
    if (!line.empty()) line += ' ';
    line += item.toDisplay();
  }
  return line;
}

void ZLOGDEBUG(const core::Array& items) {
  try {
    appendToFile(ZFILELOGDEBUG(), logLine(items) + "\r\n");
  } catch (const core::Error& e) {
    LOGDEBUG("ZLogDebug: " + e.description());
  }
}

}  // namespace noravik::foundation
