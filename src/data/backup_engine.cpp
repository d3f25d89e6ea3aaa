/*
 * Builds, verifies and restores backup sets of company files. runBackup locks the destination,
 * removes stages left by dead runs and fills a hidden ".parcial" stage through Run. Run locks each
 * folder's tables together and hard-links files unchanged since the newest set. The stage then
 * gets its key, a list of SHA-256 digests and sizes, and a sync before a rename publishes it, and
 * the oldest sets beyond keepSets are deleted. restoreBackup checks a set against its list and
 * opens its key before touching the company. It then copies the set beside the company, swaps the
 * two folders in one rename and keeps the replaced folder.
 */
#include "data/backup_engine.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

#include "data/dataset_open.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/core/wildcard.h"
#include "platform/crypto/secret_store.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/structure.h"
#include "platform/dbf/table.h"

namespace noravik::data {

namespace fs = std::filesystem;

namespace {

// Finished sets are named with this prefix followed by stamp(), so sorting by name puts them
// oldest first. A stage has the same name with a leading "." and kPartial at the end.
constexpr const char* kSetPrefix = "Respaldo_";
constexpr const char* kPartial = ".parcial";

// Owns one descriptor and closes it on destruction. release() gives it up so a caller can check
// the result of close itself.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

// "yyyymmdd_hhmmss": the moment as a set's folder and its log name carry it.
std::string stamp(const core::Timestamp& t) {
  // The time loses its colons, so "14:05:09" becomes "140509".
  std::string time = t.timeText();
  std::erase(time, ':');
  return t.date().dtos() + "_" + time;
}

// Upper-cases both the mask and the name, so matching ignores ASCII case.
bool matchesAny(const std::vector<std::string>& masks, const std::string& name) {
  const std::string upper = core::asciiUpper(name);
  return std::any_of(masks.begin(), masks.end(),
                     [&](const std::string& m) { return core::wildcardMatch(core::asciiUpper(m), upper); });
}

// Falls back to the path as given when it cannot be canonicalized, so such paths can still be
// compared.
fs::path sameFile(const fs::path& p) {
  std::error_code ec;
  auto c = fs::weakly_canonical(p, ec);
  return ec ? p : c;
}

// Makes every folder of `rel` under `root`, readable by the owner only.
void makeFolders(const fs::path& root, const fs::path& rel) {
  // Existing folders are accepted, and 0700 applies only to the ones created here. For example,
  // root "/" with rel "a/b" creates "/a" and then "/a/b".
  fs::path at = root;
  for (const auto& part : rel) {
    at /= part;
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)
      throw core::Error("No se pudo crear la carpeta " + at.string() + ": " + core::systemErrorText(errno),
                        "Respaldo");
  }
}

// Copies `from` to the new file `to` with its times; returns the bytes the source had when opened.
uint64_t copyFile(const fs::path& from, const fs::path& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0)
    throw core::Error("No se pudo leer " + from.string() + ": " + core::systemErrorText(errno), "Respaldo");
  struct stat st {};
  if (::fstat(in.get(), &st) != 0)
    throw core::Error("No se pudo leer " + from.string() + ": " + core::systemErrorText(errno), "Respaldo");
  // O_EXCL and O_NOFOLLOW refuse a target that already exists or is a symlink, so a copy never
  // writes through an older file.
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.get() < 0)
    throw core::Error("No se pudo crear " + to.string() + ": " + core::systemErrorText(errno), "Respaldo");
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t done = 0;
  // copy_file_range is tried first. On EXDEV, ENOSYS, EINVAL or EOPNOTSUPP the loop switches for
  // good to read/write through one 1 MiB buffer.
  bool ranged = true;
  std::vector<char> buffer;
  while (done < size) {
    ssize_t n = -1;
    if (ranged) {
      // Copies only the size seen at fstat, so bytes appended afterwards are left out.
      n = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, size - done, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        ranged = false;
        continue;
      }
    } else {
      if (buffer.empty()) buffer.resize(size_t{1} << 20);
      n = ::read(in.get(), buffer.data(), std::min<uint64_t>(buffer.size(), size - done));
      if (n > 0) {
        ssize_t off = 0;
        while (off < n) {
          // A short write is continued from where it stopped, and EINTR is retried. Any other
          // write error turns the whole read into a failure.
          ssize_t w = ::write(out.get(), buffer.data() + off, static_cast<size_t>(n - off));
          if (w < 0) {
            if (errno == EINTR) continue;
            n = -1;
            break;
          }
          off += w;
        }
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      throw core::Error("No se pudo copiar " + from.filename().string() + ": " + core::systemErrorText(errno),
                        "Respaldo");
    }
    // Hitting the end of the source early leaves done below size, which is reported as an
    // incomplete copy.
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  if (done != size)
    throw core::Error("La copia de " + from.filename().string() + " quedó incompleta", "Respaldo");
  // The source's access and modification times go onto the copy, so sameSizeAndTime can recognise
  // it on the next run. The close result is checked, since a late write error can show up there.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out.get(), times) != 0 || ::close(out.release()) != 0)
    throw core::Error("No se pudo grabar " + to.string() + ": " + core::systemErrorText(errno), "Respaldo");
  return size;
}

// Size and modification time must match to the nanosecond. This is the only test that lets an
// earlier copy be linked instead of copied again.
bool sameSizeAndTime(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// What a table was while the backup held it: the copy must show the same.
struct TableImage {
  uint32_t records = 0;
  // The memo file's size read while the table was locked. It stays 0 when the size could not be
  // read.
  uint64_t memoSize = 0;
  bool memo = false;
};

// Reads the fixed header, then reads it again at the length the header declares (never less than
// the fixed size). It parses that and compares the record count with the count taken under the
// lock.
void checkTableCopy(const fs::path& copy, const TableImage& image) {
  std::string head(dbf::kHeaderFixedSize, '\0');
  Fd fd(::open(copy.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 ||
      ::pread(fd.get(), head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()))
    throw core::Error("La copia de " + copy.filename().string() + " no se puede leer", "Respaldo");
  head.resize(std::max<size_t>(dbf::headerLengthOf(head), dbf::kHeaderFixedSize));
  if (::pread(fd.get(), head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()))
    throw core::Error("La copia de " + copy.filename().string() + " no se puede leer", "Respaldo");
  const dbf::Header h = dbf::parseHeader(head, static_cast<uint64_t>(st.st_size), copy.filename().string());
  if (h.recordCount != image.records)
    throw core::Error("La copia de " + copy.filename().string() + " no tiene los registros de la tabla",
                      "Respaldo");
}

// A memo copy must have exactly the size recorded while the table was locked.
void checkMemoCopy(const fs::path& copy, const TableImage& image) {
  std::error_code ec;
  const auto size = fs::file_size(copy, ec);
  if (ec || size != image.memoSize)
    throw core::Error("La copia de " + copy.filename().string() + " no tiene el tamaño del archivo de memos",
                      "Respaldo");
}

// One run into a folder under construction.
class Run {
 public:
  // The options' exclusions, the default key file and the running executable are all
  // canonicalized, so none of them is copied into a set.
  Run(const BackupOptions& options, BackupResult& result, fs::path stage, fs::path previous)
      : options_(options), result_(result), stage_(std::move(stage)), previous_(std::move(previous)) {
    for (const auto& p : options.excluded) excluded_.push_back(sameFile(p));
    excluded_.push_back(sameFile(crypto::SecretStore::defaultKeyFile()));
    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) excluded_.push_back(self);
  }

  // Table sources go through locking and copy checks. Other sources are copied as listed, without
  // checks.
  void group(const BackupGroup& g) {
    for (const auto& source : g.sources) {
      if (source.tables)
        tables(source);
      else
        files(source, listBackupFiles(source), {});
    }
  }

 private:
  void log(const std::string& line) {
    if (options_.log) options_.log(line);
  }

  // Any failure counted here makes runBackup discard the whole stage.
  void fail(const std::string& what) {
    ++result_.failed;
    result_.errors.push_back(what);
  }

  bool isExcluded(const fs::path& p) const {
    const auto c = sameFile(p);
    return std::find(excluded_.begin(), excluded_.end(), c) != excluded_.end();
  }

  // Copies (or links) each file; `check` verifies the copy of a file it knows.
  void files(const BackupSource& source, const std::vector<std::pair<fs::path, fs::path>>& list,
             const std::function<void(const fs::path& from, const fs::path& copy)>& check) {
    // relative_path drops any root from the target, so files always land inside the stage.
    const fs::path target = fs::path(source.target).relative_path();
    for (const auto& [from, rel] : list) {
      if (isExcluded(from)) continue;
      const fs::path relTarget = target / rel;
      const fs::path to = stage_ / relTarget;
      try {
        makeFolders(stage_, relTarget.parent_path());
        if (linkUnchanged(from, relTarget, to)) {
          ++result_.unchanged;
          continue;
        }
        log("Copiando " + from.filename().string() + "... ");
        copyFile(from, to);
        if (check) check(from, to);
        ++result_.copied;
        log("(Ok).\r\n");
      } catch (const core::Error& e) {
        std::error_code ec;
        // A partial copy is removed so it is never listed or linked later.
        fs::remove(to, ec);
        log("(Error).\r\n");
        fail(e.description());
      }
    }
  }

  // Only a regular file at the same place in the previous set qualifies; lstat rejects a symlink.
  // A hard link shares the inode, which lets writeList reuse the earlier digest.
  bool linkUnchanged(const fs::path& from, const fs::path& relTarget, const fs::path& to) {
    if (previous_.empty()) return false;
    const fs::path old = previous_ / relTarget;
    struct stat a {
    }, b{};
    if (::stat(from.c_str(), &a) != 0 || ::lstat(old.c_str(), &b) != 0 || !S_ISREG(b.st_mode)) return false;
    if (!sameSizeAndTime(a, b)) return false;
    if (::link(old.c_str(), to.c_str()) == 0) return true;
    // An existing target is left to the caller's copy, which opens with O_EXCL.
    if (errno == EEXIST) return false;
    copyFile(old, to);  // a destination without links: the earlier copy is copied as it is
    return true;
  }

  // Every table of the folder is locked, in name order, before anything is copied, so that the set
  // holds the tables as they were at one moment: a save that spans several tables is whole or absent.
  void tables(const BackupSource& source) {
    // The map keys are upper-cased stems, so iterating it gives the sorted locking order. For
    // example, "clientes.dbf" and "ALMACEN.DBF" are locked as ALMACEN then CLIENTES.
    auto list = listBackupFiles(source);
    std::map<std::string, fs::path> dbfs;  // by upper-cased name: the fixed locking order
    for (const auto& [path, rel] : list)
      if (core::asciiUpper(path.extension().string()) == ".DBF")
        dbfs[core::asciiUpper(path.stem().string())] = path;
    std::vector<std::unique_ptr<dbf::Table>> held;
    std::map<std::string, TableImage> images;
    try {
      for (const auto& [upper, path] : dbfs) {
        dbf::OpenOptions open(dbf::OpenMode::Shared, options_.lockWait);
        open.openWait = options_.lockWait;
        auto table = dbf::Table::open(path, open);
        table->lockFile();
        // The record count and memo size are taken while the lock is held; the copy checks later
        // compare against them.
        TableImage image;
        image.records = table->recordCount();
        if (auto memo = dbf::memoPathFor(path)) {
          image.memo = true;
          std::error_code ec;
          image.memoSize = fs::file_size(*memo, ec);
        }
        images[upper] = image;
        held.push_back(std::move(table));
      }
    } catch (const core::Error& e) {
      // If any table cannot be opened or locked, no file of the folder is copied. The message
      // names the holders when the holders callback returns any.
      const std::string who = options_.holders ? options_.holders() : std::string();
      std::string text = "No se respaldaron las tablas de " + source.folder.string() + ": " + e.description();
      if (!who.empty()) text += " (en uso por: " + who + ")";
      log(text + "\r\n");
      fail(text);
      return;
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(source.folder, ec)) {
      const std::string n = entry.path().filename().string();
      // A "~tx…jnl" file marks a save still in progress. Copying then could capture it half done,
      // so the folder is failed instead.
      if (n.rfind("~tx", 0) == 0 && entry.path().extension() == ".jnl") {
        const std::string text =
            "No se respaldaron las tablas de " + source.folder.string() + ": hay una grabación pendiente";
        log(text + "\r\n");
        fail(text);
        return;
      }
    }
    // Only files whose stem is a locked table are checked: a .DBF by its record count, and an .FPT
    // by its size when the table has memos.
    files(source, list, [&](const fs::path& from, const fs::path& copy) {
      const std::string ext = core::asciiUpper(from.extension().string());
      auto it = images.find(core::asciiUpper(from.stem().string()));
      if (it == images.end()) return;
      if (ext == ".DBF") checkTableCopy(copy, it->second);
      if (ext == ".FPT" && it->second.memo) checkMemoCopy(copy, it->second);
    });
    // The locks are kept until every file of the folder, indexes included, has been copied.
    for (auto& t : held) t->unlockFile();
  }

  const BackupOptions& options_;
  BackupResult& result_;
  fs::path stage_;
  fs::path previous_;
  std::vector<fs::path> excluded_;
};

// Only one run at a time writes into a destination.
class DestinationLock {
 public:
  // The flock is non-blocking, so a second run fails at once instead of waiting. The lock lasts as
  // long as the descriptor is open.
  explicit DestinationLock(const fs::path& destination) {
    fd_ = ::open((destination / ".respaldo.lck").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
      throw core::Error(
          "No se puede escribir en " + destination.string() + ": " + core::systemErrorText(errno),
          "Respaldo");
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      throw core::Error("Otro respaldo está en curso en " + destination.string(), "Respaldo");
    }
  }
  ~DestinationLock() { ::close(fd_); }
  DestinationLock(const DestinationLock&) = delete;
  DestinationLock& operator=(const DestinationLock&) = delete;

 private:
  int fd_ = -1;
};

// syncfs flushes the whole filesystem that holds the folder. The 1 it returns is added to the
// count of syncs.
int syncTree(const fs::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::syncfs(fd.get()) != 0)
    throw core::Error("No se pudo asegurar el respaldo en disco: " + core::systemErrorText(errno),
                      "Respaldo");
  return 1;
}

void removeTree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Adds "-2", "-3" and so on until neither the name nor its hidden partial stage exists. For
// example, if "Respaldo_X" is taken, "Respaldo_X-2" is tried next.
fs::path freeName(const fs::path& folder, const std::string& base) {
  fs::path p = folder / base;
  for (int n = 2; fs::exists(p) || fs::exists(folder / ("." + p.filename().string() + kPartial)); ++n)
    p = folder / (base + "-" + std::to_string(n));
  return p;
}

// Must be the list's first line; any other first line leaves the list empty, which readList
// reports as damaged.
constexpr const char* kListHeader = "nvk-respaldo-1";

struct ListedFile {
  std::string digest;
  uint64_t size = 0;
};

// The files of a set, "/"-separated paths relative to it, the list itself left out.
std::vector<std::string> filesOfSet(const fs::path& set) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(set, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code sec;
    if (it->is_symlink(sec) || !it->is_regular_file(sec)) continue;
    const std::string rel = fs::relative(it->path(), set, sec).generic_string();
    if (rel != kBackupList) out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The list of a set: path to digest and size; empty with `error` set when it is missing or damaged.
std::map<std::string, ListedFile> readList(const fs::path& set, std::string* error) {
  std::map<std::string, ListedFile> out;
  FILE* f = std::fopen((set / kBackupList).c_str(), "rb");
  if (!f) {
    if (error) *error = "El respaldo no tiene su lista de archivos (" + std::string(kBackupList) + ")";
    return out;
  }
  std::string text;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (first) {
      first = false;
      if (line != kListHeader) break;
      continue;
    }
    const size_t a = line.find(' '), b = a == std::string::npos ? a : line.find(' ', a + 1);
    if (b == std::string::npos) {
      out.clear();
      break;
    }
    ListedFile listed{line.substr(0, a), std::strtoull(line.c_str() + a + 1, nullptr, 10)};
    out[line.substr(b + 1)] = listed;
  }
  if (out.empty() && error) *error = "La lista de archivos del respaldo está dañada";
  return out;
}

// Writes the list of the set being built; a file linked from the previous set keeps its digest.
void writeList(const fs::path& stage, const fs::path& previous) {
  const auto before = previous.empty() ? std::map<std::string, ListedFile>() : readList(previous, nullptr);
  std::string text = std::string(kListHeader) + "\n";
  for (const std::string& rel : filesOfSet(stage)) {
    struct stat st {
    }, old{};
    if (::stat((stage / rel).c_str(), &st) != 0)
      throw core::Error("No se pudo leer " + rel + ": " + core::systemErrorText(errno), "Respaldo");
    std::string digest;
    if (auto it = before.find(rel); it != before.end() && ::stat((previous / rel).c_str(), &old) == 0 &&
                                    old.st_ino == st.st_ino && old.st_dev == st.st_dev)
      digest = it->second.digest;
    else
      digest = crypto::fileDigestHex(crypto::Digest::Sha256, stage / rel);
    text += digest + " " + std::to_string(st.st_size) + " " + rel + "\n";
  }
  Fd out(::open((stage / kBackupList).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.get() < 0 || ::write(out.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw core::Error("No se pudo grabar la lista del respaldo: " + core::systemErrorText(errno), "Respaldo");
}

void writeSmallFile(const fs::path& file, const std::string& bytes) {
  Fd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (out.get() < 0 || ::write(out.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw core::Error("No se pudo grabar " + file.string() + ": " + core::systemErrorText(errno), "Respaldo");
}

}  // namespace

// Each folder's entries are sorted by name, and symlinks are skipped. Subfolders are entered only
// for recursive sources. A folder that does not exist gives an empty list.
std::vector<std::pair<fs::path, fs::path>> listBackupFiles(const BackupSource& source) {
  std::vector<std::pair<fs::path, fs::path>> out;
  std::error_code ec;
  if (!fs::is_directory(source.folder, ec)) return out;
  // Each mask in turn, as the masks are listed; a file two masks match is taken once.
  std::vector<std::pair<fs::path, fs::path>> all;
  auto walk = [&](auto&& self, const fs::path& dir, const fs::path& rel) -> void {
    std::vector<fs::directory_entry> entries;
    for (const auto& e : fs::directory_iterator(dir, ec)) entries.push_back(e);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
      std::error_code sec;
      if (e.is_symlink(sec)) continue;
      if (e.is_regular_file(sec))
        all.emplace_back(e.path(), rel / e.path().filename());
      else if (source.recursive && e.is_directory(sec))
        self(self, e.path(), rel / e.path().filename());
    }
  };
  walk(walk, source.folder, {});
  // The output is grouped by mask. For example, with masks "*.DBF" and "*.FPT", every matching DBF
  // comes before any FPT.
  for (const auto& mask : source.masks)
    for (const auto& f : all)
      if (matchesAny({mask}, f.first.filename().string()) &&
          std::none_of(out.begin(), out.end(), [&](const auto& o) { return o.first == f.first; }))
        out.push_back(f);
  return out;
}

// The names carry the yyyymmdd_hhmmss stamp, so the sorted list runs from oldest to newest.
std::vector<fs::path> backupSets(const fs::path& destination) {
  std::vector<fs::path> sets;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(destination, ec)) {
    const std::string n = e.path().filename().string();
    if (n.rfind(kSetPrefix, 0) == 0 && e.is_directory(ec)) sets.push_back(e.path());
  }
  std::sort(sets.begin(), sets.end());
  return sets;
}

BackupResult runBackup(const std::vector<BackupGroup>& groups, const BackupOptions& options) {
  BackupResult result;
  try {
    if (options.destination.empty()) throw core::Error("No se indicó la carpeta del respaldo", "Respaldo");
    makeFolders(options.destination.root_path(), options.destination.relative_path());
    // The lock is taken before leftover stages are removed, so a stage another live run is
    // building is never deleted.
    DestinationLock lock(options.destination);
    // What a run that died left behind.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(options.destination, ec)) {
      const std::string n = e.path().filename().string();
      if (n.rfind(std::string(".") + kSetPrefix, 0) == 0 && e.path().extension() == kPartial)
        removeTree(e.path());
    }
    const auto sets = backupSets(options.destination);
    // The newest set is the one that unchanged files are linked from.
    const fs::path previous = sets.empty() ? fs::path() : sets.back();
    const fs::path final = freeName(options.destination, kSetPrefix + stamp(options.started));
    const fs::path stage = options.destination / ("." + final.filename().string() + kPartial);
    if (::mkdir(stage.c_str(), 0700) != 0)
      throw core::Error("No se pudo crear la carpeta " + stage.string() + ": " + core::systemErrorText(errno),
                        "Respaldo");
    Run run(options, result, stage, previous);
    for (const auto& g : groups) run.group(g);
    // A run with any failure leaves no set behind: the stage is removed and the existing sets stay
    // as they were.
    if (result.failed > 0) {
      removeTree(stage);
      return result;
    }
    try {
      // The key is written before the list, so it is listed and verified like any other file.
      if (!options.wrappedKey.empty()) writeSmallFile(stage / kBackupKey, options.wrappedKey);
      writeList(stage, previous);
    } catch (const core::Error&) {
      removeTree(stage);
      throw;
    }
    // The contents are synced before the rename, so a published set is already complete on disk.
    // The sync of the destination afterwards makes the rename itself durable.
    if (options.sync) result.syncs += syncTree(stage);
    if (::rename(stage.c_str(), final.c_str()) != 0) {
      const int err = errno;
      removeTree(stage);
      throw core::Error("No se pudo cerrar el respaldo: " + core::systemErrorText(err), "Respaldo");
    }
    if (options.sync) {
      core::syncFolder(options.destination);
      ++result.syncs;
    }
    result.set = final;
    auto all = backupSets(options.destination);
    // At least one set is always kept. For example, with keepSets 3 and 5 sets, the two oldest are
    // removed.
    const size_t keep = static_cast<size_t>(std::max(1, options.keepSets));
    for (size_t i = 0; i + keep < all.size(); ++i) removeTree(all[i]);
  } catch (const core::Error& e) {
    ++result.failed;
    result.errors.push_back(e.description());
    // An error leaves no set recorded in the result, even if it happened after the set was
    // published.
    result.set.clear();
  }
  return result;
}

// Copies the data folder to a sibling named "<folder>.<dtos of workingDate>", staged under a
// hidden ".parcial" name. A trailing slash on dataFolder is ignored. There is no previous set, so
// every file is copied, and the stage is always synced before being renamed into place.
DataCopyResult BACKUPDATAFILES(const fs::path& dataFolder, const core::Date& workingDate,
                               const BackupOptions& options) {
  DataCopyResult out;
  fs::path data = dataFolder;
  if (!data.has_filename()) data = data.parent_path();
  const std::string base = data.filename().string() + "." + workingDate.dtos();
  const fs::path parent = data.parent_path();
  const fs::path final = freeName(parent, base);
  const fs::path stage = parent / ("." + final.filename().string() + kPartial);
  if (::mkdir(stage.c_str(), 0700) != 0) {
    out.error = "No se pudo crear la carpeta " + stage.string() + ": " + core::systemErrorText(errno);
    return out;
  }
  BackupResult result;
  BackupSource source{data, {"*.DBF", "*.FPT", "*.CDX", "*" + ZIDXEXT()}, false, "", true};
  Run run(options, result, stage, {});
  run.group({"Archivos de Datos", {source}});
  try {
    if (result.failed == 0) {
      result.syncs += syncTree(stage);
      if (::rename(stage.c_str(), final.c_str()) != 0)
        throw core::Error("No se pudo cerrar el respaldo: " + core::systemErrorText(errno), "Respaldo");
      core::syncFolder(parent);
      out.folder = final;
      out.files = result.copied;
      return out;
    }
  } catch (const core::Error& e) {
    result.errors.push_back(e.description());
  }
  removeTree(stage);
  out.error = result.errors.empty() ? "No se pudo respaldar" : result.errors.front();
  return out;
}

namespace {

// The path in the company folder of a file of the set: a dated data folder goes back to its name.
fs::path restoredPath(const std::string& rel) {
  fs::path p(rel);
  auto it = p.begin();
  std::string first = it->string();
  if (first.size() == 13 && first.rfind("Datos_", 0) == 0) first = "Datos";
  fs::path out(first);
  for (++it; it != p.end(); ++it) out /= *it;
  return out;
}

bool emptyFolder(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && fs::directory_iterator(folder, ec) == fs::directory_iterator();
}

// A table of the company that someone holds open: its name, else empty.
std::string heldTable(const fs::path& company) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(company, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (core::asciiUpper(it->path().extension().string()) != ".DBF") continue;
    // A file that is no readable table is held by nobody: the restore replaces it.
    try {
      dbf::Table::open(it->path(), dbf::OpenMode::ReadOnly)->close();
    } catch (const core::Error&) {
      continue;
    }
    try {
      dbf::OpenOptions exclusive(dbf::OpenMode::Exclusive, dbf::WaitPolicy::noWait());
      dbf::Table::open(it->path(), exclusive)->close();
    } catch (const core::Error&) {
      return it->path().filename().string();
    }
  }
  return {};
}

// Opens the key a set carries (none: `key` stays empty); the reason when it cannot.
std::string openSetKey(const fs::path& set, const std::string& passphrase,
                       std::optional<crypto::SecretStore>& key) {
  std::error_code ec;
  if (!fs::exists(set / kBackupKey, ec)) return {};
  if (passphrase.empty())
    return "El respaldo lleva la llave de la empresa protegida con la frase de respaldo; escríbala para "
           "restaurar.";
  std::ifstream in(set / kBackupKey, std::ios::binary);
  const std::string wrapped((std::istreambuf_iterator<char>(in)), {});
  try {
    key.emplace(crypto::SecretStore::fromWrapped(wrapped, passphrase));
  } catch (const core::Error& e) {
    return "No se restauró: " + e.description() + ".";
  }
  return {};
}

}  // namespace

// Only tests whether the passphrase opens the set's key. The opened key is discarded.
std::string checkBackupKey(const fs::path& set, const std::string& passphrase) {
  std::optional<crypto::SecretStore> key;
  return openSetKey(set, passphrase, key);
}

// Every file present must be listed, and the counts must agree. Each file must match its listed
// size and SHA-256 digest, and each .DBF must also have a header that parses.
std::string checkBackupSet(const fs::path& set) {
  std::string error;
  const auto listed = readList(set, &error);
  if (listed.empty()) return error;
  const auto present = filesOfSet(set);
  if (present.size() != listed.size())
    return "El respaldo no tiene los archivos que su lista dice (" + std::to_string(present.size()) + " de " +
           std::to_string(listed.size()) + ")";
  for (const std::string& rel : present) {
    auto it = listed.find(rel);
    if (it == listed.end()) return "El archivo " + rel + " no está en la lista del respaldo";
    std::error_code ec;
    const fs::path file = set / rel;
    if (fs::file_size(file, ec) != it->second.size || ec)
      return "El archivo " + rel + " del respaldo no tiene su tamaño";
    try {
      if (crypto::fileDigestHex(crypto::Digest::Sha256, file) != it->second.digest)
        return "El archivo " + rel + " del respaldo está dañado";
      if (core::asciiUpper(file.extension().string()) == ".DBF") {
        std::string head(dbf::kHeaderFixedSize, '\0');
        Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0 ||
            ::pread(fd.get(), head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()))
          return "La tabla " + rel + " del respaldo no se puede leer";
        head.resize(std::max<size_t>(dbf::headerLengthOf(head), dbf::kHeaderFixedSize));
        if (::pread(fd.get(), head.data(), head.size(), 0) != static_cast<ssize_t>(head.size()))
          return "La tabla " + rel + " del respaldo no se puede leer";
        dbf::parseHeader(head, it->second.size, file.filename().string());
      }
    } catch (const core::Error& e) {
      return "El archivo " + rel + " del respaldo está dañado: " + e.description();
    }
  }
  return {};
}

namespace {

// Steps 1 through 7 are reported in order as the restore advances.
void tellStep(const RestoreOptions& o, int n) {
  if (o.step) o.step(n);
}

// Why a set cannot go into the company folder: it is no folder, or it holds files and the replacement
// was not confirmed, others work in it or one of its tables is open; empty when it can.
std::string companyRefusal(const RestoreOptions& o, const fs::path& company, bool exists, bool replacing) {
  std::error_code ec;
  if (exists && !fs::is_directory(company, ec)) return company.string() + " no es una carpeta.";
  if (replacing) {
    if (!o.replaceConfirmed)
      return "la carpeta " + company.string() + " tiene archivos y no se confirmó reemplazarla.";
    // Only sessions beyond the caller's own count as other users.
    if (o.usersOnLine && o.usersOnLine() > o.ownSessions) return "hay otros usuarios en el sistema.";
    if (const std::string held = heldTable(company); !held.empty())
      return "la tabla " + held + " está abierta.";
  }
  return {};
}

// The folder beside the company where the set is rebuilt. A stopped restore may have left its folder
// (the old company, once swapped): never reused.
fs::path restoreStage(const fs::path& parent, const fs::path& company, const std::string& when) {
  std::error_code ec;
  fs::path stage = parent / ("." + company.filename().string() + ".restaurando-" + when);
  for (int n = 2; fs::exists(stage, ec); ++n)
    stage = parent / ("." + company.filename().string() + ".restaurando-" + when + "-" + std::to_string(n));
  return stage;
}

// Copies the set's files into the stage, settles and syncs them, and swaps the stage with the company
// folder (the replaced one kept beside it). Throws core::Error when a step fails.
void stageAndSwap(const RestoreOptions& o, const fs::path& company, const fs::path& stage, bool exists,
                  bool replacing, const std::string& when, RestoreResult& result) {
  const fs::path parent = company.parent_path();
  makeFolders(parent.root_path(), parent.relative_path());
  if (::mkdir(stage.c_str(), 0700) != 0)
    throw core::Error("No se pudo crear la carpeta " + stage.string() + ": " + core::systemErrorText(errno),
                      "Respaldo");
  tellStep(o, 3);
  for (const std::string& rel : filesOfSet(o.set)) {
    if (rel == kBackupKey) continue;
    const fs::path target = restoredPath(rel);
    makeFolders(stage, target.parent_path());
    copyFile(o.set / rel, stage / target);
    ++result.files;
  }
  if (o.settle) o.settle(stage);
  tellStep(o, 4);
  syncTree(stage);
  tellStep(o, 5);
  if (!exists) {
    if (::rename(stage.c_str(), company.c_str()) != 0)
      throw core::Error("No se pudo poner en su lugar la empresa: " + core::systemErrorText(errno),
                        "Respaldo");
  } else {
    // One step: the folder holds the old company or the restored one, never part of each.
    if (::syscall(SYS_renameat2, AT_FDCWD, stage.c_str(), AT_FDCWD, company.c_str(), RENAME_EXCHANGE) != 0)
      throw core::Error("No se pudo poner en su lugar la empresa: " + core::systemErrorText(errno),
                        "Respaldo");
    tellStep(o, 6);
    // An empty previous folder is removed. A non-empty one is renamed to a free ".anterior-" name;
    // if that rename fails it stays at the stage path, which is then recorded as previous.
    if (!replacing) {
      ::rmdir(stage.c_str());
    } else {
      result.previous = freeName(parent, company.filename().string() + ".anterior-" + when);
      if (::rename(stage.c_str(), result.previous.c_str()) != 0) result.previous = stage;
    }
  }
  core::syncFolder(parent);
}

// Installs the key the set carries (when it carries one) and records the restore in the log and in the
// restored folder's "Restauraciones.txt".
void installKeyAndRecord(const RestoreOptions& o, const std::optional<crypto::SecretStore>& key,
                         const fs::path& company, const std::string& when, RestoreResult& result) {
  std::error_code ec;
  std::string keyLine = " sin llave";
  if (key) {
    try {
      const bool hadKey = fs::exists(o.keyFile, ec);
      result.otherKeyBefore = key->saveKeyTo(o.keyFile).has_value() || !hadKey;
      result.keyInstalled = true;
      keyLine = ", llave instalada (huella " + key->fingerprint() + ")";
    } catch (const core::Error& e) {
      result.error = "La empresa se restauró pero su llave no se pudo instalar: " + e.description() + ".";
      keyLine = ", llave no instalada";
    }
  }
  const std::string line =
      when + " Restaurado " + o.set.filename().string() + ": " + std::to_string(result.files) + " archivos" +
      keyLine +
      (result.previous.empty() ? "" : "; la carpeta anterior quedó en " + result.previous.string()) + ".";
  if (o.log) o.log(line);
  FILE* f = std::fopen((company / "Restauraciones.txt").c_str(), "ab");
  if (f) {
    std::fputs((line + "\r\n").c_str(), f);
    std::fclose(f);
  }
}

}  // namespace

// The set is verified and its key opened before the company folder is touched, so a damaged set or
// a wrong passphrase changes nothing there.
RestoreResult restoreBackup(const RestoreOptions& o) {
  RestoreResult result;
  tellStep(o, 1);
  if (std::string why = checkBackupSet(o.set); !why.empty()) {
    result.error = "No se restauró: " + why + ".";
    return result;
  }
  // The key the set carries opens with the backup passphrase, or nothing is restored.
  std::optional<crypto::SecretStore> key;
  if (std::string why = openSetKey(o.set, o.passphrase, key); !why.empty()) {
    result.error = why;
    return result;
  }
  std::error_code ec;
  fs::path company = o.company;
  if (!company.has_filename()) company = company.parent_path();
  const bool exists = fs::exists(company, ec);
  const bool replacing = exists && !emptyFolder(company);
  if (std::string why = companyRefusal(o, company, exists, replacing); !why.empty()) {
    result.error = "No se restauró: " + why;
    return result;
  }
  tellStep(o, 2);
  const std::string when = stamp(o.started);
  const fs::path stage = restoreStage(company.parent_path(), company, when);
  try {
    stageAndSwap(o, company, stage, exists, replacing, when, result);
  } catch (const core::Error& e) {
    // The stage is removed only while it still holds the restored copy. Once result.previous is
    // set, the stage is or was the old company and is kept.
    if (fs::exists(stage, ec) && !fs::equivalent(stage, company, ec) && result.previous.empty())
      removeTree(stage);
    result.error = "No se restauró: " + e.description() + ".";
    return result;
  }
  tellStep(o, 7);
  installKeyAndRecord(o, key, company, when, result);
  return result;
}

}  // namespace noravik::data
