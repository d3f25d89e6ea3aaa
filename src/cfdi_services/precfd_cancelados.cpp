/*
 * Keeps a shared text record of file names, one per CRLF line. Each public function opens it
 * through Registro, which holds an exclusive flock for its whole life, so the read and rewrite in
 * olvidarPreCfdCancelados cannot interleave with another process's append. Any failing system call
 * throws core::Error naming the step and the file.
 */
#include "cfdi_services/precfd_cancelados.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/core/lines.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;

namespace {

// The record open and locked for the life of the object.
class Registro {
 public:
  // With create false a missing file is no error: the object stays closed (fd_ is -1) and callers
  // treat that as an empty record.
  Registro(const fs::path& xmlFolder, bool create) : file_(xmlFolder / kPreCfdCancelados) {
    fd_ = ::open(file_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0644);
    if (fd_ < 0) {
      if (!create && errno == ENOENT) return;
      fail("abrir");
    }
    // flock waits until the lock is free; an interrupted wait is retried, any other failure
    // throws.
    while (::flock(fd_, LOCK_EX) != 0)
      if (errno != EINTR) fail("bloquear");
  }
  ~Registro() {
    if (fd_ >= 0) ::close(fd_);  // the lock goes with it
  }
  bool open() const { return fd_ >= 0; }

  // Reads with pread from offset zero to end of file, so the descriptor's own position never
  // matters.
  std::string read() {
    std::string text;
    char block[8192];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd_, block, sizeof block, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("leer");
      if (n == 0) return text;
      text.append(block, static_cast<size_t>(n));
      at += n;
    }
  }
  // Appending writes at the current end; otherwise the file is truncated and rewritten from zero.
  // fsync runs before returning, while the lock is still held.
  void write(const std::string& text, bool append) {
    off_t at = 0;
    if (append) {
      at = ::lseek(fd_, 0, SEEK_END);
    } else if (::ftruncate(fd_, 0) != 0) {
      fail("escribir");
    }
    // pwrite may write less than asked, so the loop resumes where it stopped; a zero-byte write
    // counts as failure so the loop cannot spin.
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, at + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("escribir");
      done += static_cast<size_t>(n);
    }
    if (::fsync(fd_) != 0) fail("guardar");
  }

 private:
  [[noreturn]] void fail(const char* what) {
    throw core::Error(
        "No se pudo " + std::string(what) + " " + file_.string() + ": " + core::systemErrorText(errno),
        "Comprobantes cancelados sin timbrar");
  }
  fs::path file_;
  int fd_ = -1;
};

// Blank lines, such as the empty piece after the last CRLF, are dropped.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (std::string_view line : core::textLines(text))
    if (!line.empty()) out.emplace_back(line);
  return out;
}

}  // namespace

void registrarPreCfdCancelado(const fs::path& xmlFolder, const std::string& fileName) {
  // Only a bare name passes: no path separators, no drive colon, no line break that would split
  // the record, and not the record's own name.
  const bool plain = !fileName.empty() && fileName != "." && fileName != ".." &&
                     fileName.find_first_of("/\\:\r\n") == std::string::npos && fileName != kPreCfdCancelados;
  if (!plain)
    throw core::Error("El nombre \"" + fileName + "\" no es el de un archivo de la carpeta XML.",
                      "Comprobantes cancelados sin timbrar");
  Registro record(xmlFolder, true);
  record.write(fileName + "\r\n", true);
}

std::vector<std::string> preCfdCancelados(const fs::path& xmlFolder) {
  Registro record(xmlFolder, false);
  return record.open() ? lines(record.read()) : std::vector<std::string>{};
}

void olvidarPreCfdCancelados(const fs::path& xmlFolder, const std::set<std::string>& names) {
  if (names.empty()) return;
  Registro record(xmlFolder, false);
  if (!record.open()) return;
  std::string kept;
  for (const std::string& line : lines(record.read()))
    if (!names.count(line)) kept += line + "\r\n";
  record.write(kept, false);
}

}  // namespace noravik::cfdi_services
