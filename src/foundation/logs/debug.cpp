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

void appendToFile(const std::filesystem::path& file, std::string_view bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    throw core::Error(std::string("No se pudo abrir el archivo: ") + std::strerror(errno), "Bitácora",
                      {file.string()});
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
  // (a trace log is emptied for every document sealed).
  struct stat st {};
  if (clear && !(::stat(current.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)) {
    int fd = ::open(current.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) ::close(fd);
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
