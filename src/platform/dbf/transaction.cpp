#include "platform/dbf/transaction.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <set>

#include "platform/core/check.h"
#include "platform/core/letter_case.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/table.h"

namespace noravik::dbf {

namespace fs = std::filesystem;

namespace {

// A journal starts with its format: version 3 keeps only the bytes a commit changes ('R' entries);
// version 2 kept whole ranges ('B' entries). Both are read, so that a journal left by an earlier
// version is still put back.
constexpr char kMagic[8] = {'N', 'V', 'K', 'J', 'R', 'N', 'L', '3'};
constexpr char kMagicWhole[8] = {'N', 'V', 'K', 'J', 'R', 'N', 'L', '2'};
constexpr const char* kPrefix = "~tx";
constexpr const char* kSuffix = ".jnl";
// The most a commit reads, compares or writes at once.
constexpr uint64_t kCommitPiece = uint64_t{1} << 20;
// Changed bytes this close together are kept as one run: a run costs 8 bytes of its own.
constexpr size_t kRunGap = 8;
// Before-images up to this size are copied from the file's mapping where it has one.
constexpr size_t kMappedBefore = 64 * 1024;
// Bytes of spilled changes held in memory at once while they are written.
constexpr size_t kWriteBatch = size_t{8} << 20;
std::atomic<unsigned> journalCounter{0};

uint32_t crc32(const char* data, size_t len) {
  // Slicing by eight: the CRC-32 of zlib, eight bytes a step.
  static const auto tables = [] {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
  }();
  uint32_t crc = ~0u;
  const auto* p = reinterpret_cast<const uint8_t*>(data);
  for (; len >= 8; len -= 8, p += 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    if constexpr (std::endian::native == std::endian::big) {
      lo = __builtin_bswap32(lo);
      hi = __builtin_bswap32(hi);
    }
    lo ^= crc;
    crc = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^
          tables[4][lo >> 24] ^ tables[3][hi & 0xFF] ^ tables[2][(hi >> 8) & 0xFF] ^
          tables[1][(hi >> 16) & 0xFF] ^ tables[0][hi >> 24];
  }
  for (; len > 0; --len, ++p) crc = tables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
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

// Calls `run(from, to)` for each stretch of [0, n) where `before` and `after` differ, in order;
// stretches fewer than kRunGap equal bytes apart are one.
template <typename Run>
void forEachChangedRun(const char* before, const char* after, size_t n, Run&& run) {
  for (size_t k = 0; k < n;) {
    while (k + 8 <= n && std::memcmp(before + k, after + k, 8) == 0) k += 8;
    while (k < n && before[k] == after[k]) ++k;
    if (k == n) return;
    size_t stop = k + 1, scan = k + 1;
    for (; scan < n && scan - stop < kRunGap; ++scan)
      if (before[scan] != after[scan]) stop = scan + 1;
    run(k, stop);
    k = scan;
  }
}

// Entries are written straight into the journal's text: type, payload length, payload, CRC.
class JournalText {
 public:
  JournalText() : text_(kMagic, sizeof kMagic) {}
  void begin(char type) {
    at_ = text_.size();
    text_.push_back(type);
    text_.append(4, '\0');
  }
  std::string& payload() { return text_; }
  void end() {
    const auto len = static_cast<uint32_t>(text_.size() - at_ - 5);
    std::memcpy(text_.data() + at_ + 1, &len, 4);
    put<uint32_t>(text_, crc32(text_.data() + at_, text_.size() - at_));
    ++entries_;
  }
  uint32_t entries() const { return entries_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  size_t at_ = 0;
  uint32_t entries_ = 0;
};

// What a journal says. It is written whole and synced before any file is touched, so one without
// its closing entry protected nothing yet. The bytes point into the journal's text.
struct JournalContent {
  struct File {
    FileKind kind = FileKind::Other;
    std::string path;
    uint64_t oldLength = 0;
  };
  struct Before {
    uint32_t id;
    uint64_t offset;
    std::string_view bytes;
  };
  std::map<uint32_t, File> files;
  std::vector<Before> befores;
  bool complete = false;
};

JournalContent parseJournal(std::string_view data) {
  JournalContent c;
  if (data.size() < sizeof kMagic || (std::memcmp(data.data(), kMagic, sizeof kMagic) != 0 &&
                                      std::memcmp(data.data(), kMagicWhole, sizeof kMagicWhole) != 0))
    return c;
  data.remove_prefix(sizeof kMagic);
  uint32_t entries = 0;
  while (data.size() >= 9) {
    const char type = data[0];
    uint32_t len;
    std::memcpy(&len, data.data() + 1, 4);
    if (data.size() < size_t{5} + len + 4) break;
    uint32_t crc;
    std::memcpy(&crc, data.data() + 5 + len, 4);
    if (crc32(data.data(), 5 + size_t{len}) != crc) break;
    std::string_view p = data.substr(5, len);
    data.remove_prefix(5 + size_t{len} + 4);
    uint32_t id = 0;
    if (!get(p, id)) break;
    if (type == 'F') {
      uint8_t kind = 0;
      uint64_t oldLength = 0;
      get(p, kind);
      get(p, oldLength);
      auto& f = c.files[id];
      f.kind = static_cast<FileKind>(kind);
      f.oldLength = oldLength;
      f.path = std::string(p);
    } else if (type == 'B') {  // a whole range
      uint64_t offset = 0;
      get(p, offset);
      c.befores.push_back({id, offset, p});
    } else if (type == 'R') {  // runs of changed bytes: a base, then (from the base, length, bytes)...
      uint64_t base = 0;
      if (!get(p, base)) return {};
      while (!p.empty()) {
        uint32_t from = 0, n = 0;
        if (!get(p, from) || !get(p, n) || p.size() < n) return {};
        c.befores.push_back({id, base + from, p.substr(0, n)});
        p.remove_prefix(n);
      }
    } else if (type == 'E') {
      c.complete = id == entries;
      break;
    }
    ++entries;
  }
  if (!c.complete) return {};
  return c;
}

// Puts a file back as the journal had it (its before-images), under one guard.
void undoFile(RawFile& file, uint32_t id, const JournalContent& c, bool sync) {
  std::vector<RawFile::Piece> pieces;
  for (const auto& b : c.befores)
    if (b.id == id) pieces.push_back({b.offset, b.bytes.data(), b.bytes.size()});
  file.writeGuarded(pieces);
  // Growth is not cut: the restored count and free pointer leave what the transaction added past
  // them as leftovers that the next append overwrites, and a cut could take away what a network
  // client of another station still sends there.
  if (sync) file.sync();
}

// Once every file is back: the tables' marks go, so that others lock there again without waiting.
void clearMark(RawFile& file, const JournalContent::File& f, bool sync) {
  if (f.kind != FileKind::Table) return;
  const char zero = 0;
  file.writeAt(locks::kCommitMarkOffset, &zero, 1);
  if (sync) file.sync();
}

std::string readAll(RawFile& file) {
  std::string data(file.size(), '\0');
  data.resize(file.readAt(0, data.data(), data.size()));
  return data;
}

// A name a journal may put back: a plain file name of the journal's own folder, of a kind a
// transaction writes there (a table, or a memo file).
bool nameOfItsFolder(const JournalContent::File& f) {
  const std::string& name = f.path;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return false;
  const std::string ext = core::asciiLower(fs::path(name).extension().string());
  return (f.kind == FileKind::Table && ext == ".dbf") || (f.kind == FileKind::Memo && ext == ".fpt");
}

// The files a journal names, opened to be put back, or why the journal cannot be put back as it
// stands. Everything is checked before any byte is written: a journal planted in a shared folder
// reaches no file outside it, follows no link and grows no file.
struct NamedFiles {
  std::map<uint32_t, RawFile> files;
  std::string fault;
};

NamedFiles openNamedFiles(const fs::path& folder, const JournalContent& c) {
  NamedFiles out;
  auto refuse = [&](std::string why) {
    out.files.clear();
    out.fault = std::move(why);
    return std::move(out);
  };
  if (!c.complete || c.files.empty()) return refuse("está incompleto o dañado");
  for (const auto& [id, f] : c.files)
    if (!nameOfItsFolder(f))
      return refuse("nombra «" + f.path + "», que no es una tabla ni un memo de su carpeta");
  for (const auto& b : c.befores)
    if (!c.files.count(b.id)) return refuse("tiene una entrada que no corresponde a ningún archivo");
  for (const auto& [id, f] : c.files) {
    RawFile file;
    try {
      file = RawFile::open(folder / f.path, O_RDWR | O_NOFOLLOW);
    } catch (const DbfError& e) {
      return refuse("no se pudo abrir «" + f.path + "» (" + e.what() + ")");
    }
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
      return refuse("«" + f.path +
                    "» no es un archivo común de su carpeta (un enlace u otra cosa ocupa su nombre)");
    const uint64_t size = file.size();
    for (const auto& b : c.befores) {
      if (b.id != id) continue;
      const uint64_t length = b.bytes.size();
      if (b.offset > size || length > size - b.offset || b.offset + length > f.oldLength)
        return refuse("guarda bytes de «" + f.path + "» más allá de su fin (posición " +
                      std::to_string(b.offset) + ")");
    }
    out.files.emplace(id, std::move(file));
  }
  return out;
}

// A journal that cannot be put back goes out of the way under another name, kept for whoever looks
// into it; the tables stay as they are. Answers the message that says so.
std::string setAside(const fs::path& journal, const std::string& fault) {
  fs::path aside = journal.string() + ".rechazado";
  std::error_code ec;
  for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n)
    aside = journal.string() + ".rechazado" + std::to_string(n);
  renameFile(journal, aside);
  syncFolder(journal.parent_path().empty() ? fs::path(".") : journal.parent_path());
  return "La transacción interrumpida " + journal.filename().string() + " no se aplicó: " + fault +
         ". Se apartó como " + aside.filename().string() + " y las tablas quedan como estaban.";
}

// Waits for locks that are held only while a commit or a recovery runs: short, so polled often where
// the file system cannot queue the request.
WaitPolicy briefWaits(const WaitPolicy& wait) {
  WaitPolicy w = wait;
  w.retryInterval = std::chrono::milliseconds(2);
  return w;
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
    // Nothing was written outside this process; dropping the overlays cannot leave anything behind.
  }
}

void Transaction::enlist(Table& table) {
  if (!active_) throw DbfError("La transacción ya terminó", "Transacción");
  if (std::find(tables_.begin(), tables_.end(), &table) != tables_.end()) return;
  if (table.journal_)
    throw DbfError("La tabla " + table.name() + " ya está en otra transacción", "Transacción");
  // The journal names its files by their plain names in this folder, and recovery puts back nothing
  // anywhere else.
  auto folderOf = [](const fs::path& file) { return fs::absolute(file).lexically_normal().parent_path(); };
  if (folderOf(table.file_.path()) != folderOf(folder_ / "x"))
    throw DbfError("La tabla " + table.name() + " no está en la carpeta de la transacción", "Transacción",
                   {table.file_.path().string()});
  table.beginTransaction(this);  // writes what the handle held back before the overlays start
  tables_.push_back(&table);
  attach(table.file_, FileKind::Table, &table.file_);
  if (table.memo_.isOpen()) attach(table.memo_.file(), FileKind::Memo, &table.file_);
}

void Transaction::attach(RawFile& file, FileKind kind, RawFile* markFile) {
  for (auto& e : files_)
    if (e.file == &file) return;
  FileEntry e;
  e.file = &file;
  e.kind = kind;
  e.markFile = markFile;
  e.overlay = std::make_unique<FileOverlay>(options_.spillAbove);
  file.setOverlay(e.overlay.get());
  files_.push_back(std::move(e));
}

void Transaction::detachAll() {
  for (auto& e : files_) e.file->setOverlay(nullptr);
}

size_t Transaction::pendingBytes() const {
  size_t n = 0;
  for (const auto& e : files_) n += e.overlay->bytes();
  return n;
}

size_t Transaction::pendingBytesInMemory() const {
  size_t n = 0;
  for (const auto& e : files_) n += e.overlay->bytesInMemory();
  return n;
}

void Transaction::beforeWrite(RawFile& file, FileKind kind, uint64_t, size_t) {
  if (!active_) throw DbfError("La transacción ya terminó", "Transacción");
  if (!file.overlay()) attach(file, kind, nullptr);
}

void Transaction::beforeExtend(RawFile& file, FileKind kind, uint64_t, uint64_t) {
  beforeWrite(file, kind, 0, 0);
}

void Transaction::appendedRecord(RawFile&, uint32_t) {}

void Transaction::commit() {
  if (!active_) throw DbfError("La transacción ya terminó", "Confirmar transacción");
  auto tellObservers = [&](const std::function<void(TableObserver&, Table&)>& tell) {
    for (Table* t : tables_)
      for (TableObserver* o : std::vector<TableObserver*>(t->observers_)) tell(*o, *t);
  };
  auto ended = [&](bool committed) {
    tellObservers([&](TableObserver& o, Table& t) {
      try {
        o.commitEnded(t, committed);
      } catch (...) {
        // An index that could not follow is rebuilt by whoever uses it next.
      }
    });
  };
  try {
    for (Table* t : tables_) t->flushRecord();
    // Indexes take the changes in now (their files then say "being changed" until the end), so
    // that a failure to do so stops the commit before any table file is written.
    tellObservers([](TableObserver& o, Table& t) { o.commitStarting(t); });
  } catch (...) {
    ended(false);
    rollback();
    throw;
  }
  detachAll();
  try {
    writeChanges();
  } catch (...) {
    ended(false);
    finish(true);
    throw;
  }
  ended(true);
  finish(false);
}

// What one commit carries from step to step.
struct Transaction::CommitRun {
  // The steps done so far, in order.
  enum class Step { Collected, Locked, Marked, Journaled, Written };
  Step done = Step::Collected;
  // The files to write, and the tables whose header carries the mark while they are written (in
  // the order of their paths, the order in which every committer takes their commit locks).
  std::vector<FileEntry*> changed;
  std::vector<RawFile*> marks;
  // The tables whose commit lock this commit holds.
  std::vector<RawFile*> committing;
  WaitPolicy wait;
  JournalText journal;
  // What the files' writes cover: a stretch of one file, from its first changed byte to its last, in
  // the order of the files and, within a file, of the offsets.
  struct Stretch {
    size_t file;
    uint64_t offset;
    uint64_t length;
  };
  std::vector<Stretch> stretches;
  RawFile journalFile;
  // Memo files that go to disk with the commit though the transaction did not change them.
  std::vector<RawFile*> unsettledMemos;

  void releaseCommitLocks() {
    for (RawFile* m : committing) {
      try {
        m->unlock(locks::kCommit, 1);
      } catch (const DbfError&) {
      }
    }
  }
  void clearMarks() {
    const char zero = 0;
    for (RawFile* m : marks) {
      try {
        m->writeAt(locks::kCommitMarkOffset, &zero, 1);
      } catch (const DbfError&) {
        // A mark left behind only makes the next locker look for a journal and clear it.
      }
    }
  }
};

namespace {

[[noreturn]] void failCommit(const fs::path& folder, const std::string& why, std::exception_ptr cause) {
  std::string detail;
  try {
    std::rethrow_exception(cause);
  } catch (const std::exception& e) {
    detail = e.what();
  } catch (...) {
  }
  throw DbfError("No se pudo confirmar la transacción: " + why + (detail.empty() ? "" : " (" + detail + ")"),
                 "Confirmar transacción", {folder.string()});
}

// Journals the bytes of [from, to) of a file that the overlay changes, as the file holds them now,
// and returns the stretch that changed ({first, last}; first == last when nothing did). Bytes past
// the file's old end are new: written whole, nothing to keep. `was` and `now` are scratch buffers.
std::pair<uint64_t, uint64_t> journalPiece(JournalText& journal, uint32_t id, RawFile& file,
                                           const FileOverlay& overlay, uint64_t oldLength, uint64_t from,
                                           uint64_t to, std::string& was, std::string& now) {
  const size_t n = static_cast<size_t>(to - from);
  const char* after = overlay.view(from, n);
  if (!after) {
    now.resize(n);
    overlay.patch(from, now.data(), n);
    after = now.data();
  }
  uint64_t first = to > oldLength ? std::max(from, oldLength) : to, last = to > oldLength ? to : from;
  if (from >= oldLength) return {first, last};
  size_t m = static_cast<size_t>(std::min(to, oldLength) - from);
  const char* before = m <= kMappedBefore ? file.mappedRange(from, m) : nullptr;
  if (!before) {
    was.resize(m);
    const size_t got = file.readAt(from, was.data(), m);
    if (got < m) {  // shorter than it said: the rest is new too
      first = from + got;
      last = to;
      m = got;
    }
    before = was.data();
  }
  bool open = false;
  forEachChangedRun(before, after, m, [&](size_t k, size_t stop) {
    if (!open) {
      journal.begin('R');
      put<uint32_t>(journal.payload(), id);
      put<uint64_t>(journal.payload(), from);
      open = true;
    }
    std::string& r = journal.payload();
    put<uint32_t>(r, static_cast<uint32_t>(k));
    put<uint32_t>(r, static_cast<uint32_t>(stop - k));
    r.append(before + k, stop - k);
    first = std::min(first, from + k);
    last = std::max(last, from + stop);
  });
  if (open) journal.end();
  return {first, last};
}

// A journal's name that no other station can foresee, so that nothing can be planted under it.
std::string journalStem() {
  std::string stem = std::string(kPrefix) + std::to_string(::getpid()) + "-" +
                     std::to_string(journalCounter.fetch_add(1)) + "-";
  unsigned char random[8];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
    throw DbfError("No se pudo nombrar el diario de la transacción", "Transacción");
  for (unsigned char r : random) stem += "abcdefghijklmnopqrstuvwxyz0123456789"[r % 36];
  return stem;
}

}  // namespace

void Transaction::writeChanges() {
  CommitRun run;
  if (!collectChanges(run)) return;  // a transaction that only read costs nothing
  takeCommitLocks(run);
  markTables(run);
  journalChanges(run);
  writeJournal(run);
  findUnsettledMemos(run);
  writeFiles(run);
  endCommit(run);
}

bool Transaction::collectChanges(CommitRun& run) {
  for (auto& e : files_) {
    // The overlays are gone: from here on every write reaches the file.
    NORAVIK_CHECK(!e.file->overlay(), "a commit writes its files only once their overlays are detached");
    if (e.overlay->empty()) continue;
    run.changed.push_back(&e);
    if (e.markFile && std::find(run.marks.begin(), run.marks.end(), e.markFile) == run.marks.end())
      run.marks.push_back(e.markFile);
  }
  if (run.changed.empty()) return false;
  for (RawFile* m : run.marks) {
    auto it = std::find_if(files_.begin(), files_.end(), [&](const FileEntry& e) { return e.file == m; });
    if (it != files_.end() && it->overlay->empty()) run.changed.push_back(&*it);
  }
  std::sort(run.marks.begin(), run.marks.end(), [](RawFile* a, RawFile* b) { return a->path() < b->path(); });
  run.wait = briefWaits(tables_.empty() ? WaitPolicy{} : tables_.front()->waitPolicy());
  return true;
}

void Transaction::takeCommitLocks(CommitRun& run) {
  // One committer per table at a time, and a dead one is recognised by them. Every committer takes
  // them in the order of the tables' paths, so that two commits never wait for each other.
  NORAVIK_CHECK(run.done == CommitRun::Step::Collected && run.committing.empty());
  NORAVIK_CHECK(std::is_sorted(run.marks.begin(), run.marks.end(),
                               [](RawFile* a, RawFile* b) { return a->path() < b->path(); }),
                "commit locks are taken in the order of the tables' paths");
  for (RawFile* m : run.marks) {
    if (m->lockWaiting(locks::kCommit, 1, true, run.wait) != WaitResult::Acquired) {
      run.releaseCommitLocks();
      throw LockError(LockError::Reason::TimedOut,
                      "No se pudo confirmar la transacción: otra estación está confirmando cambios en " +
                          m->path().filename().string(),
                      "Confirmar transacción", {m->path().string()});
    }
    run.committing.push_back(m);
  }
  run.done = CommitRun::Step::Locked;
}

void Transaction::markTables(CommitRun& run) {
  // The marks, before the journal can be found: whoever locks anything in these tables from now on
  // waits for this commit, or puts its journal back when this process dies. A mark is set only
  // under its table's commit lock, which tells a live commit from a dead one.
  NORAVIK_CHECK(run.done == CommitRun::Step::Locked && run.committing.size() == run.marks.size(),
                "a table is marked only while its commit lock is held");
  const char one = 1;
  try {
    for (RawFile* m : run.marks) {
      m->writeAt(locks::kCommitMarkOffset, &one, 1);
      m->publish();
    }
  } catch (...) {
    const auto cause = std::current_exception();
    run.clearMarks();
    run.releaseCommitLocks();
    failCommit(folder_, "no se pudo marcar la tabla", cause);
  }
  run.done = CommitRun::Step::Marked;
}

void Transaction::journalChanges(CommitRun& run) {
  // The bytes about to change as they are now, and each file's length. Bytes the transaction
  // rewrote with what they already held are neither journaled nor written.
  NORAVIK_CHECK(run.done == CommitRun::Step::Marked);
  try {
    for (size_t i = 0; i < run.changed.size(); ++i) journalFile(run, i);
    const uint32_t entries = run.journal.entries();
    run.journal.begin('E');
    put<uint32_t>(run.journal.payload(), entries);
    run.journal.end();
  } catch (...) {
    const auto cause = std::current_exception();
    run.clearMarks();
    run.releaseCommitLocks();
    failCommit(folder_, "no se pudo escribir su diario", cause);
  }
}

void Transaction::journalFile(CommitRun& run, size_t index) {
  FileEntry& e = *run.changed[index];
  const auto id = static_cast<uint32_t>(index);
  const uint64_t oldLength = e.file->size();
  const fs::path base = fs::absolute(folder_).lexically_normal();
  run.journal.begin('F');
  std::string& f = run.journal.payload();
  put<uint32_t>(f, id);
  put<uint8_t>(f, static_cast<uint8_t>(e.kind));
  put<uint64_t>(f, oldLength);
  f += fs::absolute(e.file->path()).lexically_normal().lexically_relative(base).string();
  run.journal.end();
  std::string was, now;
  for (const auto& [offset, length] : e.overlay->ranges()) {
    for (uint64_t from = offset; from < offset + length;) {
      const uint64_t to = std::min(offset + length, from + kCommitPiece);
      const auto [first, last] =
          journalPiece(run.journal, id, *e.file, *e.overlay, oldLength, from, to, was, now);
      if (first < last) {
        auto& stretches = run.stretches;
        // The files are written from each one's end back (see writeStretches): that puts rows and
        // memo blocks before the count or free pointer only while a file's stretches come in order.
        NORAVIK_CHECK(stretches.empty() || stretches.back().file < index ||
                          stretches.back().offset + stretches.back().length <= first,
                      "a commit's stretches are in the order of their files and offsets");
        if (!stretches.empty() && stretches.back().file == index &&
            stretches.back().offset + stretches.back().length == first)
          stretches.back().length += last - first;
        else
          stretches.push_back({index, first, last - first});
      }
      from = to;
    }
  }
}

void Transaction::writeJournal(CommitRun& run) {
  NORAVIK_CHECK(run.done == CommitRun::Step::Marked);
  fs::path tmp;
  std::error_code ec;
  bool named = false;
  RawFile& j = run.journalFile;
  try {
    const std::string stem = journalStem();
    tmp = folder_ / (stem + ".tmp");
    const fs::path final = folder_ / (stem + kSuffix);
    // Locked before it gets the name recovery looks for, so that it is never seen without its owner.
    // A recovery that found it before it was locked may have removed it: then it is made again.
    for (int attempt = 0;; ++attempt) {
      j = RawFile::open(tmp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
      struct stat st {};
      if (j.tryLock(0, 1, true) && ::fstat(j.fd(), &st) == 0 && st.st_nlink > 0) {
        j.writeAt(0, run.journal.text().data(), run.journal.text().size());
        if (options_.sync) j.sync();
        if (fileBackend().rename(tmp.c_str(), final.c_str()) == 0) break;
        if (errno != ENOENT || attempt == 3) {
          renameFile(tmp, final);  // once more, so that a failure is reported naming the file
          break;
        }
      }
      j.close();
      if (attempt == 3) throw DbfError("No se pudo bloquear el diario de la transacción", "Transacción");
      fs::remove(tmp, ec);
    }
    tmp.clear();
    journalPath_ = final;
    named = true;
    if (options_.sync) syncFolder(folder_);
  } catch (...) {
    const auto cause = std::current_exception();
    if (!tmp.empty()) fs::remove(tmp, ec);
    if (named) fs::remove(journalPath_, ec);
    j.close();
    run.clearMarks();
    run.releaseCommitLocks();
    failCommit(folder_, "no se pudo escribir su diario", cause);
  }
  run.done = CommitRun::Step::Journaled;
}

void Transaction::findUnsettledMemos(CommitRun& run) {
  // Rows appended outside any transaction may point at memos that wait for a later sync (see
  // MemoFile): when the table has such rows, its memo file goes to disk with this commit, so that no
  // row the commit makes durable follows a row that could lose its memo at a power cut.
  if (!options_.sync) return;
  for (Table* t : tables_) {
    if (!t->memo_.isOpen()) continue;
    const uint32_t from = t->memo_.unsettledFrom();
    FileOverlay* overlay = t->file_.overlay();
    t->file_.setOverlay(nullptr);  // the rows other handles counted, not this transaction's
    char count[4];
    try {
      t->file_.readFresh(4, count, 4);
    } catch (...) {
      t->file_.setOverlay(overlay);
      throw;
    }
    t->file_.setOverlay(overlay);
    uint32_t rows = 0;
    std::memcpy(&rows, count, 4);  // little-endian on every platform this runs on
    if (from != 0 && from <= rows) run.unsettledMemos.push_back(&t->memo_.file());
  }
}

void Transaction::writeFiles(CommitRun& run) {
  // Nothing is written before the journal that puts it back is on disk under its final name.
  NORAVIK_CHECK(run.done == CommitRun::Step::Journaled && !journalPath_.empty(),
                "a commit writes its files only once its journal is in place");
  try {
    std::vector<bool> written(run.changed.size(), false);
    writeStretches(run, written);
    // Every change is out of this computer before the journal goes.
    for (size_t i = 0; i < run.changed.size(); ++i)
      if (written[i]) options_.sync ? run.changed[i]->file->sync() : run.changed[i]->file->publish();
    for (RawFile* memo : run.unsettledMemos) {
      bool synced = false;
      for (size_t i = 0; i < run.changed.size(); ++i)
        synced = synced || (written[i] && run.changed[i]->file == memo);
      if (!synced) memo->sync();
    }
    // Removing the journal is the moment the transaction becomes final.
    removeFile(journalPath_);
  } catch (...) {
    const auto cause = std::current_exception();
    undoFiles(run);
    run.journalFile.close();
    run.releaseCommitLocks();
    failCommit(folder_, "los cambios no llegaron al disco y se deshicieron", cause);
  }
  run.done = CommitRun::Step::Written;
}

void Transaction::writeStretches(CommitRun& run, std::vector<bool>& written) {
  // Each file from its end back: rows and memo blocks are in place before the count or the free
  // pointer that makes them part of the file. One guard covers a file's writes; changes that went
  // to the spill file come back a batch at a time.
  std::vector<RawFile::Piece> pieces;
  std::deque<std::string> buffers;  // stays where it is as it grows: pieces point into it
  size_t buffered = 0;
  size_t current = SIZE_MAX;
  auto flush = [&] {
    if (current != SIZE_MAX) run.changed[current]->file->writeGuarded(pieces);
    pieces.clear();
    buffers.clear();
    buffered = 0;
  };
  for (auto it = run.stretches.rbegin(); it != run.stretches.rend(); ++it) {
    if (it->file != current || buffered >= kWriteBatch) flush();
    current = it->file;
    written[current] = true;
    const FileOverlay& overlay = *run.changed[current]->overlay;
    for (uint64_t stop = it->offset + it->length; stop > it->offset;) {
      const uint64_t from = std::max(it->offset, stop > kCommitPiece ? stop - kCommitPiece : 0);
      const size_t n = static_cast<size_t>(stop - from);
      const char* data = overlay.view(from, n);
      if (!data) {
        buffers.emplace_back(n, '\0');
        overlay.patch(from, buffers.back().data(), n);
        data = buffers.back().data();
        buffered += n;
      }
      pieces.push_back({from, data, n});
      stop = from;
    }
  }
  flush();
}

void Transaction::undoFiles(CommitRun& run) {
  // Puts back what was written; when even that fails the journal stays, and whoever locks these
  // tables next (the commit locks go with this process's files) puts it back.
  try {
    const JournalContent c = parseJournal(run.journal.text());
    for (size_t i = 0; i < run.changed.size(); ++i)
      undoFile(*run.changed[i]->file, static_cast<uint32_t>(i), c, options_.sync);
    // The journal goes before the marks (see recoverJournals).
    removeFile(journalPath_);
    if (options_.sync) syncFolder(folder_);
    for (size_t i = 0; i < run.changed.size(); ++i)
      clearMark(*run.changed[i]->file, c.files.at(static_cast<uint32_t>(i)), options_.sync);
  } catch (...) {
  }
}

void Transaction::endCommit(CommitRun& run) {
  // The journal is gone: the marks go, and then the commit locks, which a dead commit is told by.
  NORAVIK_CHECK(run.done == CommitRun::Step::Written);
  std::exception_ptr late;
  try {
    if (options_.sync) syncFolder(folder_);
  } catch (...) {
    late = std::current_exception();
  }
  run.clearMarks();
  run.journalFile.close();
  run.releaseCommitLocks();
  if (late) failCommit(folder_, "se guardó, pero no se pudo confirmar en disco la carpeta", late);
}

void Transaction::rollback() {
  if (!active_) return;
  detachAll();
  finish(true);
}

void Transaction::finish(bool rolledBack) {
  active_ = false;
  detachAll();
  for (Table* t : tables_) t->endTransaction(rolledBack);
  tables_.clear();
  files_.clear();
}

bool hasJournals(const fs::path& folderIn) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folderIn.empty() ? fs::path(".") : folderIn, ec)) {
    const std::string n = entry.path().filename().string();
    if (n.rfind(kPrefix, 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == kSuffix) return true;
  }
  return false;
}

int recoverJournals(const fs::path& folderIn, const WaitPolicy& wait, bool waitForOwners,
                    std::vector<std::string>* setAsideNotes) {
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
      // A journal whose owner died before naming it protected nothing yet. One whose owner has not
      // locked it yet goes as well: the owner then finds it gone before naming it, and retries.
      const int fd = fileBackend().open(entry.path().c_str(), O_RDWR | O_CLOEXEC, 0);
      if (fd < 0) continue;
      RawFile j(fd, entry.path());
      if (j.tryLock(0, 1, true)) fs::remove(entry.path(), ec);
    }
  }
  const WaitPolicy brief = briefWaits(wait);
  for (const fs::path& path : journals) {
    const int fd = fileBackend().open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) continue;  // finished meanwhile
    RawFile journal(fd, path);
    // A journal whose owner is alive, committing or putting back a dead commit, is passed by when
    // asked: the tables it covers stay marked until the owner is done, and whoever reads or locks them
    // meanwhile waits for it then.
    if (!waitForOwners && !journal.tryLock(0, 1, true)) continue;
    // A journal exists only while its owner commits (or someone recovers it): wait for that to end.
    // Asked again and again rather than queued: the owner removes the journal before it lets go of
    // it, and a network client may hold a file's removal back while a request of its own waits in
    // the queue for a lock on that file, until the request gives up.
    const WaitResult r = waitFor(brief, [&] { return journal.tryLock(0, 1, true); });
    if (r != WaitResult::Acquired)
      throw LockError(r == WaitResult::Cancelled ? LockError::Reason::Cancelled : LockError::Reason::TimedOut,
                      "No se pudo revisar la transacción " + path.filename().string() +
                          ": otra estación la está confirmando",
                      "Recuperar transacción", {path.string()});
    // Finished meanwhile: its owner removed it while this station waited. A network client may not
    // answer for a file removed on the server any more (the look at its size fails), so a journal
    // whose name is gone is finished too, and only one still there is damage to report.
    auto gone = [&] {
      struct stat st {};
      if (::fstat(journal.fd(), &st) == 0 && st.st_nlink == 0) return true;
      struct stat byName {};
      return ::stat(path.c_str(), &byName) != 0 && (errno == ENOENT || errno == ESTALE);
    };
    if (gone()) continue;
    std::string text;
    try {
      text = readAll(journal);
    } catch (const DbfError&) {
      if (gone()) continue;
      throw;
    }
    const JournalContent c = parseJournal(text);
    NamedFiles named = openNamedFiles(folder, c);
    if (!named.fault.empty()) {
      std::string said;
      try {
        said = setAside(path, named.fault);
      } catch (const DbfError& e) {
        throw DbfError("No se pudo apartar la transacción interrumpida " + path.filename().string() +
                           ", que " + named.fault + ": " + e.what(),
                       "Recuperar transacción", {path.string()});
      }
      warn(said);
      if (setAsideNotes) setAsideNotes->push_back(said);
      continue;
    }
    try {
      // The tables were marked before the journal got its name, so since then nobody has locked
      // anything in them without putting the journal back first: it can be applied whole.
      std::map<uint32_t, RawFile>& files = named.files;
      for (auto& [id, file] : files) undoFile(file, id, c, true);
      // The journal is gone for good before any mark goes: once a table is unmarked others append
      // and update there without looking for journals, and a journal that outlived its marks (its
      // recoverer dying in between) would be applied again over their rows by the next opening.
      // Dying after the removal leaves marks without a journal, which the next locker just clears.
      removeFile(path);
      syncFolder(folder);
      for (auto& [id, file] : files) clearMark(file, c.files.at(id), true);
    } catch (const DbfError& e) {
      throw DbfError(std::string("No se pudo deshacer la transacción interrumpida ") +
                         path.filename().string() + ": " + e.what(),
                     "Recuperar transacción", {path.string()});
    }
    if (c.complete) ++recovered;
  }
  return recovered;
}

void settleInterruptedCommit(RawFile& table, const WaitPolicy& wait) {
  char scratch[16];
  if (table.peekPrefix(16, scratch)[locks::kCommitMarkOffset] == 0) return;
  const WaitResult r = table.lockWaiting(locks::kCommit, 1, true, briefWaits(wait));
  if (r != WaitResult::Acquired)
    throw LockError(r == WaitResult::Cancelled ? LockError::Reason::Cancelled : LockError::Reason::TimedOut,
                    "No se pudo bloquear " + table.path().filename().string() +
                        ": otra estación está confirmando una transacción",
                    "Bloquear", {table.path().string()});
  try {
    // Still marked with its commit lock free: the committer died. Its journal goes back first.
    if (table.peekPrefix(16, scratch)[locks::kCommitMarkOffset] != 0) {
      recoverJournals(table.path().parent_path(), wait);
      // Taken again: a network client revalidates what it cached of the file, which the recovery
      // changed through handles of its own.
      table.tryLock(locks::kCommit, 1, true);
      FileOverlay* overlay = table.overlay();
      table.setOverlay(nullptr);
      const char zero = 0;
      try {
        table.writeAt(locks::kCommitMarkOffset, &zero, 1);
      } catch (...) {
        table.setOverlay(overlay);
        throw;
      }
      table.setOverlay(overlay);
    }
  } catch (...) {
    table.unlock(locks::kCommit, 1);
    throw;
  }
  table.unlock(locks::kCommit, 1);
}

}  // namespace noravik::dbf
