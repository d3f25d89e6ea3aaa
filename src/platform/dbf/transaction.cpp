#include "platform/dbf/transaction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/table.h"

namespace noravik::dbf {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'N', 'V', 'K', 'J', 'R', 'N', 'L', '1'};
constexpr const char* kPrefix = "~tx";
constexpr const char* kSuffix = ".jnl";
std::atomic<unsigned> journalCounter{0};

uint32_t crc32(const char* data, size_t len, uint32_t crc = 0) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < len; ++i) crc = table[(crc ^ static_cast<uint8_t>(data[i])) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

template <typename T>
void put(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <typename T>
bool get(std::string_view& in, T& v) {
  if (in.size() < sizeof v) return false;
  std::memcpy(&v, in.data(), sizeof v);
  in.remove_prefix(sizeof v);
  return true;
}

void syncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// What a journal says, as far as its entries are whole.
struct JournalContent {
  struct File {
    FileKind kind = FileKind::Other;
    std::string path;
    std::optional<uint64_t> firstLength;  // length before the transaction first grew it
    uint64_t highWater = 0;               // the largest length the transaction gave it
  };
  struct Before {
    uint32_t id;
    uint64_t offset;
    std::string bytes;
  };
  std::map<uint32_t, File> files;
  std::vector<Before> befores;
  std::vector<std::pair<uint32_t, uint32_t>> appended;
};

JournalContent parseJournal(std::string_view data) {
  JournalContent c;
  if (data.size() < sizeof kMagic || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0) return c;
  data.remove_prefix(sizeof kMagic);
  while (data.size() >= 9) {
    const char type = data[0];
    uint32_t len;
    std::memcpy(&len, data.data() + 1, 4);
    if (data.size() < size_t{5} + len + 4) break;  // the entry being written when the owner died
    uint32_t crc;
    std::memcpy(&crc, data.data() + 5 + len, 4);
    if (crc32(data.data(), 5 + len) != crc) break;
    std::string_view p = data.substr(5, len);
    data.remove_prefix(5 + size_t{len} + 4);
    uint32_t id = 0;
    if (!get(p, id)) break;
    if (type == 'F') {
      uint8_t kind = 0;
      get(p, kind);
      auto& f = c.files[id];
      f.kind = static_cast<FileKind>(kind);
      f.path = std::string(p);
    } else if (type == 'B') {
      uint64_t offset = 0;
      get(p, offset);
      c.befores.push_back({id, offset, std::string(p)});
    } else if (type == 'X') {
      uint64_t oldLength = 0, newLength = 0;
      get(p, oldLength);
      get(p, newLength);
      auto& f = c.files[id];
      if (!f.firstLength) f.firstLength = oldLength;
      f.highWater = std::max(f.highWater, newLength);
    } else if (type == 'A') {
      uint32_t recno = 0;
      get(p, recno);
      c.appended.emplace_back(id, recno);
    }
  }
  return c;
}

// Writes the before-images back and undoes growth. When others have added to a file after the
// transaction (possible only after its owner died), their work is kept: the header and the growth
// are left, and the records the transaction added are marked deleted.
void undo(const JournalContent& c, const std::function<RawFile&(uint32_t)>& fileFor) {
  for (const auto& [id, f] : c.files) {
    RawFile& file = fileFor(id);
    const uint64_t size = file.size();
    // Where the file's content ends by its own header (records by the count, memos by the free
    // pointer): growth by others shows there even when it landed on leftovers of the file.
    uint64_t end = size, headerLength = 0, recordLength = 0;
    if (f.kind == FileKind::Table) {
      char b[12] = {};
      file.readAt(0, b, sizeof b);
      uint32_t count;
      std::memcpy(&count, b + 4, 4);
      headerLength = static_cast<uint8_t>(b[8]) | (static_cast<uint8_t>(b[9]) << 8);
      recordLength = static_cast<uint8_t>(b[10]) | (static_cast<uint8_t>(b[11]) << 8);
      end = headerLength + uint64_t{count} * recordLength + 1;
    } else if (f.kind == FileKind::Memo) {
      unsigned char b[8] = {};
      file.readAt(0, b, sizeof b);
      const uint64_t next = (uint64_t{b[0]} << 24) | (uint64_t{b[1]} << 16) | (uint64_t{b[2]} << 8) | b[3];
      end = next * ((uint64_t{b[6]} << 8) | b[7]);
    }
    const bool grownByOthers = f.firstLength && end > f.highWater;
    for (auto it = c.befores.rbegin(); it != c.befores.rend(); ++it) {
      if (it->id != id) continue;
      if (grownByOthers) {
        if (f.kind == FileKind::Table && it->offset < headerLength) continue;
        if (f.kind == FileKind::Memo && it->offset < MemoFile::kHeaderSize) continue;
      }
      file.writeAt(it->offset, it->bytes.data(), it->bytes.size());
    }
    if (grownByOthers) {
      if (f.kind == FileKind::Table && recordLength > 0) {
        for (const auto& [aid, recno] : c.appended)
          if (aid == id) file.writeAt(headerLength + (uint64_t{recno} - 1) * recordLength, "*", 1);
      }
    } else if (f.firstLength && size > *f.firstLength) {
      file.truncate(*f.firstLength);
    }
    file.sync();
  }
}

std::string readAll(RawFile& file) {
  std::string data(file.size(), '\0');
  data.resize(file.readAt(0, data.data(), data.size()));
  return data;
}

}  // namespace

Transaction::Transaction(fs::path folder, TransactionOptions options)
    : folder_(std::move(folder)), options_(options) {
  if (folder_.empty()) folder_ = ".";
}

Transaction::~Transaction() {
  if (!active_) return;
  try {
    rollback();
  } catch (...) {
    // The journal stays; whoever opens these tables next rolls it back.
  }
}

void Transaction::enlist(Table& table) {
  if (!active_) throw DbfError("La transacción ya terminó", "Transacción");
  if (std::find(tables_.begin(), tables_.end(), &table) != tables_.end()) return;
  if (table.journal_)
    throw DbfError("La tabla " + table.name() + " ya está en otra transacción", "Transacción");
  table.beginTransaction(this);
  tables_.push_back(&table);
}

void Transaction::openJournal() {
  if (journal_.isOpen()) return;
  const std::string stem =
      std::string(kPrefix) + std::to_string(::getpid()) + "-" + std::to_string(journalCounter.fetch_add(1)) +
      "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
  const fs::path tmp = folder_ / (stem + ".tmp");
  const fs::path final = folder_ / (stem + kSuffix);
  RawFile j = RawFile::open(tmp, O_RDWR | O_CREAT | O_EXCL);
  // Locked before it gets the name recovery looks for, so that it is never seen without its owner.
  if (!j.tryLock(0, 1, true))
    throw DbfError("No se pudo bloquear el diario de la transacción", "Transacción");
  j.writeAt(0, kMagic, sizeof kMagic);
  if (options_.syncEachStep) j.sync();
  renameFile(tmp, final);
  if (options_.syncEachStep) syncFolder(folder_);
  journal_ = std::move(j);
  journalPath_ = final;
  journalEnd_ = sizeof kMagic;
}

void Transaction::writeEntry(char type, const std::string& payload) {
  openJournal();
  std::string e;
  e.reserve(payload.size() + 9);
  e.push_back(type);
  put<uint32_t>(e, static_cast<uint32_t>(payload.size()));
  e += payload;
  put<uint32_t>(e, crc32(e.data(), e.size()));
  journal_.writeAt(journalEnd_, e.data(), e.size());
  journalEnd_ += e.size();
  if (options_.syncEachStep && ::fdatasync(journal_.fd()) != 0)
    throw DbfError("No se pudo guardar el diario de la transacción en disco", "Transacción");
}

Transaction::FileEntry& Transaction::entryFor(RawFile& file, FileKind kind) {
  if (!active_) throw DbfError("La transacción ya terminó", "Transacción");
  const fs::path absolute = fs::absolute(file.path()).lexically_normal();
  const std::string key = absolute.string();
  auto it = files_.find(key);
  if (it != files_.end()) {
    it->second.file = &file;
    return it->second;
  }
  FileEntry entry;
  entry.id = static_cast<uint32_t>(files_.size() + 1);
  entry.file = &file;
  std::string payload;
  put<uint32_t>(payload, entry.id);
  put<uint8_t>(payload, static_cast<uint8_t>(kind));
  payload += absolute.lexically_relative(fs::absolute(folder_).lexically_normal()).string();
  writeEntry('F', payload);
  return files_.emplace(key, std::move(entry)).first->second;
}

void Transaction::beforeWrite(RawFile& file, FileKind kind, uint64_t offset, size_t len) {
  FileEntry& e = entryFor(file, kind);
  if (!e.saved.emplace(offset, len).second) return;  // the oldest image of this range is kept
  std::string payload;
  put<uint32_t>(payload, e.id);
  put<uint64_t>(payload, offset);
  const size_t at = payload.size();
  payload.resize(at + len);
  payload.resize(at + file.readAt(offset, payload.data() + at, len));
  writeEntry('B', payload);
}

void Transaction::beforeExtend(RawFile& file, FileKind kind, uint64_t oldLength, uint64_t newLength) {
  FileEntry& e = entryFor(file, kind);
  std::string payload;
  put<uint32_t>(payload, e.id);
  put<uint64_t>(payload, oldLength);
  put<uint64_t>(payload, newLength);
  writeEntry('X', payload);
}

void Transaction::appendedRecord(RawFile& file, uint32_t recno) {
  FileEntry& e = entryFor(file, FileKind::Table);
  std::string payload;
  put<uint32_t>(payload, e.id);
  put<uint32_t>(payload, recno);
  writeEntry('A', payload);
}

void Transaction::commit() {
  if (!active_) throw DbfError("La transacción ya terminó", "Confirmar transacción");
  try {
    for (Table* t : tables_) t->flushRecord();
    // Only the files the transaction changed go to disk: one that only read costs nothing.
    for (auto& [key, e] : files_) e.file->sync();
  } catch (...) {
    rollback();
    throw;
  }
  // Deleting the journal is the moment the transaction becomes final.
  if (journal_.isOpen()) {
    removeFile(journalPath_);
    syncFolder(folder_);
    journal_.close();
  }
  finish(false);
}

void Transaction::rollback() {
  if (!active_) return;
  if (journal_.isOpen()) {
    JournalContent c = parseJournal(readAll(journal_));
    std::map<uint32_t, RawFile*> byId;
    for (auto& [key, e] : files_) byId[e.id] = e.file;
    undo(c, [&](uint32_t id) -> RawFile& { return *byId.at(id); });
    removeFile(journalPath_);
    syncFolder(folder_);
    journal_.close();
  }
  finish(true);
}

void Transaction::finish(bool rolledBack) {
  active_ = false;
  for (Table* t : tables_) t->endTransaction(rolledBack);
  tables_.clear();
  files_.clear();
}

int recoverJournals(const fs::path& folderIn, const WaitPolicy& wait) {
  const fs::path folder = folderIn.empty() ? fs::path(".") : folderIn;
  int recovered = 0;
  std::error_code ec;
  std::vector<fs::path> journals;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string n = entry.path().filename().string();
    if (n.rfind(kPrefix, 0) != 0 || n.size() <= 4) continue;
    if (n.substr(n.size() - 4) == kSuffix) {
      journals.push_back(entry.path());
    } else if (n.substr(n.size() - 4) == ".tmp") {
      // A journal whose owner died before naming it protected nothing yet. Only old ones are
      // removed: a new one may still be on its way to being locked and named.
      const auto age = fs::file_time_type::clock::now() - fs::last_write_time(entry.path(), ec);
      if (ec || age < std::chrono::minutes(1)) continue;
      int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) continue;
      RawFile j(fd, entry.path());
      if (j.tryLock(0, 1, true)) fs::remove(entry.path(), ec);
    }
  }
  for (const fs::path& path : journals) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;  // finished meanwhile
    RawFile journal(fd, path);
    if (!journal.tryLock(0, 1, true)) continue;  // its owner is alive
    struct stat st {};
    if (::fstat(journal.fd(), &st) != 0 || st.st_nlink == 0) continue;  // committed meanwhile
    JournalContent c = parseJournal(readAll(journal));
    std::map<uint32_t, RawFile> files;
    std::vector<std::pair<RawFile*, uint64_t>> held;
    try {
      for (const auto& [id, f] : c.files) {
        RawFile file = RawFile::open(folder / f.path, O_RDWR);
        // Growth is serialised by the append and memo locks; hold them while the growth is judged
        // and undone.
        const uint64_t lockByte = f.kind == FileKind::Table  ? locks::kHeader
                                  : f.kind == FileKind::Memo ? locks::kMemo
                                                             : 0;
        if (lockByte) {
          WaitResult r = waitFor(wait, [&] { return file.tryLock(lockByte, 1, true); });
          if (r != WaitResult::Acquired)
            throw DbfError("No se pudo deshacer la transacción interrumpida de " + path.filename().string() +
                               ": la tabla " + f.path + " está ocupada",
                           "Recuperar transacción", {path.string()});
        }
        files.emplace(id, std::move(file));
      }
      undo(c, [&](uint32_t id) -> RawFile& { return files.at(id); });
    } catch (const DbfError&) {
      throw;
    } catch (const std::exception& e) {
      throw DbfError(std::string("No se pudo deshacer la transacción interrumpida: ") + e.what(),
                     "Recuperar transacción", {path.string()});
    }
    fs::remove(path, ec);
    syncFolder(folder);
    ++recovered;
  }
  return recovered;
}

}  // namespace noravik::dbf
