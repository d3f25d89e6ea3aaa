#include "platform/dbf/table.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <fstream>
#include <limits>

#include "platform/core/check.h"
#include "platform/core/cp1252.h"
#include "platform/core/date.h"
#include "platform/core/durable_file.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/transaction.h"

namespace noravik::dbf {

namespace fs = std::filesystem;
using core::Decimal;
using core::Value;

namespace {

constexpr size_t kCacheBytes = 256 * 1024;
// The first read-ahead block of a shared walk, and of one after a jump.
constexpr size_t kFirstAheadBytes = 16 * 1024;
constexpr size_t kPendingBytes = 1024 * 1024;

uint32_t le32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // the engine runs on little-endian machines only
}

void put32(char* p, uint32_t v) {
  std::memcpy(p, &v, 4);
}

// Whether the bytes lie on two pages of the file (the unit a disk may keep or lose after a power cut).
bool crossesPage(uint64_t offset, size_t len) {
  constexpr uint64_t kPage = 4096;
  return len > 0 && offset / kPage != (offset + len - 1) / kPage;
}

bool isBlank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\0'; });
}

}  // namespace

std::optional<fs::path> memoPathFor(const fs::path& tablePath) {
  fs::path candidate = tablePath;
  candidate.replace_extension(".fpt");
  std::error_code ec;
  if (fs::exists(candidate, ec)) return candidate;
  candidate.replace_extension(".FPT");
  if (fs::exists(candidate, ec)) return candidate;
  const std::string wanted = core::asciiUpper(tablePath.stem().string() + ".fpt");
  fs::path folder = tablePath.parent_path().empty() ? fs::path(".") : tablePath.parent_path();
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (core::asciiUpper(entry.path().filename().string()) == wanted) return entry.path();
  }
  return std::nullopt;
}

std::unique_ptr<Table> Table::create(const fs::path& path, const std::vector<FieldSpec>& fields,
                                     const OpenOptions& options, const CreateOptions& create) {
  std::error_code ec;
  if (!create.replace && fs::exists(path, ec))
    throw DbfError("La tabla " + path.filename().string() + " ya existe", "Crear tabla", {path.string()});
  Header h = buildHeader(fields);
  core::Date today = core::Date::today();
  std::string bytes = encodeHeader(h, today.year(), today.month(), today.day());
  bytes.push_back(kEofMark);

  // Written under a name nobody can foresee and renamed, so that a failure never leaves half a table
  // and nothing planted in a shared folder is written through.
  auto buildBeside = [](const fs::path& target, const std::function<void(RawFile)>& fill) {
    RawFile fresh = RawFile::createBeside(target, ".tmp");
    const fs::path tmp = fresh.path();
    try {
      fill(std::move(fresh));
      renameFile(tmp, target);
    } catch (...) {
      std::error_code ignored;
      fs::remove(tmp, ignored);
      throw;
    }
  };
  if (h.hasMemo()) {
    fs::path memoPath = path;
    memoPath.replace_extension(".fpt");
    buildBeside(memoPath, [&](RawFile file) {
      MemoFile m = MemoFile::create(std::move(file), create.memoBlockSize);
      if (create.durable) m.sync();
      m.close();
    });
  }
  buildBeside(path, [&](RawFile file) {
    file.writeAt(0, bytes.data(), bytes.size());
    if (create.durable) file.sync();
    file.close();
  });
  // The new names must survive a power cut as well as the bytes.
  if (create.durable) syncFolder(path.has_parent_path() ? path.parent_path() : fs::path("."));
  return open(path, options);
}

namespace {

// Where a pack notes the renames it is about to make.
fs::path packNotePath(const fs::path& table) {
  return table.string() + ".pack";
}

// Makes the renames a pack noted and did not make. Names in the note are plain names of the table's
// folder; anything else makes the note be ignored.
void finishInterruptedPack(const fs::path& table) {
  const fs::path note = packNotePath(table);
  std::error_code ec;
  if (!fs::exists(note, ec)) return;
  const fs::path folder = table.has_parent_path() ? table.parent_path() : fs::path(".");
  std::vector<std::string> names;
  {
    std::ifstream in(note, std::ios::binary);
    for (std::string line; std::getline(in, line);) names.push_back(line);
  }
  const bool plain = names.size() % 2 == 0 && !names.empty() &&
                     std::all_of(names.begin(), names.end(), [](const std::string& n) {
                       return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos &&
                              n.find('\0') == std::string::npos;
                     });
  if (plain) {
    for (size_t i = 0; i < names.size(); i += 2)
      if (fs::exists(folder / names[i], ec)) renameFile(folder / names[i], folder / names[i + 1]);
    syncFolder(folder);
  }
  removeFile(note);
  syncFolder(folder);
}

}  // namespace

std::unique_ptr<Table> Table::open(const fs::path& path, const OpenOptions& options) {
  std::unique_ptr<Table> t(new Table());
  t->openFiles(path, options);
  return t;
}

Table::~Table() {
  try {
    // A record being appended when an exception takes the handle away is given up rather than
    // written half-filled: the append fails whole.
    if (std::uncaught_exceptions() > 0) {
      if (appending_) abandonAppend();
      if (dirty_ || newRecord_) editFailed_ = true;
    }
    close();
  } catch (...) {
    // A destructor cannot report; callers that care call close() or commit() themselves.
  }
}

std::string Table::name() const {
  return file_.path().stem().string();
}

void Table::openFiles(const fs::path& path, const OpenOptions& options) {
  mode_ = options.mode;
  wait_ = options.lockWait;
  // A transaction that died half-way in this folder is undone before anyone reads its tables, and
  // a pack interrupted between its renames is completed. Commits under way are not waited for here:
  // their tables carry the commit mark, which makes every read and lock of them wait for the commit.
  if (mode_ != OpenMode::ReadOnly) {
    recoverJournals(path.parent_path(), wait_, false);
    finishInterruptedPack(path);
  }
  const bool writable = mode_ != OpenMode::ReadOnly;
  // A link planted where the table belongs is never followed.
  file_ = RawFile::open(path, (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW);
  file_.setDurable(options.durable);
  const bool exclusive = mode_ == OpenMode::Exclusive;
  WaitResult r = file_.lockWaiting(locks::kUse, 1, exclusive, options.openWait);
  if (r != WaitResult::Acquired) {
    const std::string table = path.filename().string();
    throw DbfError(
        exclusive
            ? "No se pudo abrir la tabla " + table + " en forma exclusiva: otra estación la tiene abierta"
            : "No se pudo abrir la tabla " + table + ": otra estación la usa en forma exclusiva",
        "Abrir tabla", {path.string()});
  }
  // A count past the end of the file may be another station's append that raised the count after
  // this station learnt the file's size (a network client keeps sizes and pages apart): whatever the
  // header says is judged again under the append lock, which waits for the appender and makes this
  // station see the file as it is, before anything is repaired or reported.
  const bool shared = mode_ != OpenMode::Exclusive;
  auto judge = [&](bool locked) {
    const size_t notes = notes_.size();
    try {
      // A read-only open cannot repair a torn append: it reads the rows that are whole.
      std::optional<uint32_t> whole = writable ? repairCount(locked) : tornAppendRows();
      loadHeader(whole);
    } catch (...) {
      notes_.resize(notes);
      throw;
    }
  };
  bool judged = false;
  if (!shared || !countPastEnd()) {
    try {
      judge(false);
      judged = true;
    } catch (const DbfError&) {
      if (!shared) throw;
    }
  }
  if (!judged) {
    const bool locked = file_.lockWaiting(locks::kHeader, 1, writable, wait_) == WaitResult::Acquired;
    try {
      judge(locked);
    } catch (...) {
      if (locked) file_.unlock(locks::kHeader, 1);
      throw;
    }
    if (locked) file_.unlock(locks::kHeader, 1);
  }
  if (header_.hasMemo()) {
    auto memoPath = memoPathFor(path);
    if (!memoPath)
      throw DbfError("No se encontró el archivo de memos de la tabla " + path.filename().string(),
                     "Abrir tabla", {path.string()});
    memo_ = MemoFile::open(*memoPath, writable, exclusive);
    memo_.setDurable(options.durable);
    memo_.setWaitPolicy(wait_);
    // Freed blocks are reused only once the rows that freed them are on disk.
    memo_.setRowsDurable([this] {
      flushPending();
      file_.sync();
    });
  }
  fieldByName_.clear();
  blank_.assign(header_.recordLength, ' ');
  for (size_t i = 0; i < header_.fields.size(); ++i) {
    const Field& f = header_.fields[i];
    fieldByName_[f.name] = static_cast<int>(i);
    const bool binary = f.type == FieldType::Integer || f.type == FieldType::Currency ||
                        f.type == FieldType::Timestamp || (f.type == FieldType::Memo && f.length == 4);
    if (binary) std::fill_n(blank_.begin() + f.offset, f.length, '\0');
  }
  rec_ = blank_;
  unloaded_ = false;
  count_ = header_.recordCount;
  recno_ = 0;
  dropRowsWithLostMemos();
  if (count_ > 0) goTo(1);
}

static uint32_t memoPointer(const Field& f, const char* p, const std::string& table);

uint32_t Table::firstRowWithLostMemo(uint32_t from, uint32_t count, uint64_t& reach) {
  std::vector<const Field*> memos;
  for (const Field& f : header_.fields)
    if (f.type == FieldType::Memo) memos.push_back(&f);
  // Read a block of rows at a time, each block under its guard.
  const size_t len = header_.recordLength;
  const uint32_t perBlock = static_cast<uint32_t>(std::max<size_t>(1, (size_t{64} << 10) / len));
  std::vector<char> block;
  uint32_t blockFirst = 0, blockRows = 0;
  for (uint32_t r = from; r <= count; ++r) {
    if (r >= blockFirst + blockRows) {
      blockFirst = r;
      blockRows = std::min(perBlock, count - r + 1);
      block.resize(size_t{blockRows} * len);
      // Judged under the append lock when a row is short: no second look of its own here.
      readStable(header_.recordOffset(r), block.data(), block.size(), mode_ != OpenMode::Exclusive, false);
    }
    const char* row = block.data() + size_t{r - blockFirst} * len;
    // A row the cut took while a later one reached the disk reads as zeros.
    if (row[0] != ' ' && row[0] != '*') return r;
    for (const Field* f : memos) {
      uint32_t pointer = 0;
      try {
        pointer = memoPointer(*f, row + f->offset, name());
      } catch (const DbfError&) {
        continue;  // damage, reported when the memo is read
      }
      if (pointer == 0) continue;
      const auto end = memo_.endIfWhole(pointer);
      if (!end) return r;
      reach = std::max(reach, *end);
    }
  }
  return 0;
}

void Table::dropRowsWithLostMemos() {
  if (!memo_.isOpen()) return;
  const uint32_t from = memo_.unsettledFrom();
  // Rows whose writer is alive are not a power cut's: that writer settles them.
  if (from == 0 || from > count_ || memo_.unsettledHasWriter()) return;
  uint64_t reach = 0;
  // A first look without a lock. Rows this station cannot read whole yet (another station's appends
  // that a network client has not seen) are judged under the append lock, which makes its view of
  // the file current, like any row that looks lost.
  uint32_t lost = 0;
  try {
    lost = firstRowWithLostMemo(from, count_, reach);
  } catch (const DbfError&) {
    lost = from;
  }
  if (mode_ == OpenMode::ReadOnly) {
    if (lost && file_.lockWaiting(locks::kHeader, 1, false, wait_) == WaitResult::Acquired) {
      try {
        reach = 0;
        lost = firstRowWithLostMemo(from, readCountFromFile(), reach);
      } catch (...) {
        file_.unlock(locks::kHeader, 1);
        throw;
      }
      file_.unlock(locks::kHeader, 1);
    }
    if (lost) {
      char b[4];
      file_.readFresh(4, b, 4);
      rowsBeforeLostMemo_.emplace(le32(b), lost - 1);
      count_ = lost - 1;
    }
    return;
  }
  if (!lost) {
    // A row kept may point at blocks whose free-pointer update the cut took.
    memo_.claimUpTo(reach);
    settleJudgedRows();
    return;
  }
  // Judged again under the append lock: nobody appends meanwhile.
  const bool shared = mode_ == OpenMode::Shared;
  if (shared && file_.lockWaiting(locks::kHeader, 1, true, wait_) != WaitResult::Acquired) return;
  try {
    const uint32_t count = readCountFromFile();
    reach = 0;
    // And under the memo lock: the memos other stations wrote since this handle opened are seen.
    if (shared) memo_.holdAllocation();
    try {
      lost = firstRowWithLostMemo(from, count, reach);
    } catch (...) {
      if (shared) memo_.releaseAllocation();
      throw;
    }
    if (shared) memo_.releaseAllocation();
    if (lost && !aloneForRepair()) {
      // Others have the table open: one of them may be the appender whose memos this station does
      // not see yet. Nothing is cut; this handle shows the rows before the first doubtful one.
      rowsBeforeLostMemo_.emplace(count, lost - 1);
      count_ = lost - 1;
      lost = 0;
    } else if (lost) {
      cutRowsWithLostMemos(lost, count);
    }
    memo_.claimUpTo(reach);
  } catch (...) {
    if (shared) file_.unlock(locks::kHeader, 1);
    throw;
  }
  if (shared) file_.unlock(locks::kHeader, 1);
}

void Table::settleJudgedRows() {
  // Rows an appender left unsettled when it died were judged whole: settled once, so that every
  // later opening costs what it usually does. Never waited for: while someone appends, the next
  // opening settles them.
  const bool shared = mode_ == OpenMode::Shared;
  if (shared && !file_.tryLock(locks::kHeader, 1, true)) return;
  try {
    memo_.settleJudged(count_, [this] { file_.sync(); });
  } catch (...) {
    if (shared) file_.unlock(locks::kHeader, 1);
    throw;
  }
  if (shared) file_.unlock(locks::kHeader, 1);
}

void Table::cutRowsWithLostMemos(uint32_t lost, uint32_t count) {
  // Called with the table to this handle alone (see aloneForRepair): nobody extends it meanwhile.
  const uint64_t end = header_.recordOffset(lost);
  const char eof = kEofMark;
  file_.writeAt(end, &eof, 1);
  file_.truncate(end + 1);
  char b[4];
  put32(b, lost - 1);
  file_.writeAt(4, b, 4);
  file_.sync();
  count_ = lost - 1;
  notes_.push_back("La tabla " + name() + " tenía " + std::to_string(count - lost + 1) +
                   " registros agregados cuyo memo no llegó al disco antes de un corte de energía: "
                   "se descartaron");
}

std::optional<uint32_t> Table::tornAppendRows() const {
  // A count on disk ahead of the rows is a torn append only when everything else in the header is
  // sound and the file ends inside the last row the count takes in: the append raised the count and
  // the power went before its row was whole. Anything else (a damaged header length, a count several
  // rows past the end) is damage this cannot undo, and nothing is cut for it.
  char fixed[kHeaderFixedSize];
  if (file_.readAt(0, fixed, sizeof fixed) != sizeof fixed) return std::nullopt;
  const uint32_t count = le32(fixed + 4);
  const uint64_t headerLength = static_cast<uint8_t>(fixed[8]) | (static_cast<uint8_t>(fixed[9]) << 8);
  const uint64_t recordLength = static_cast<uint8_t>(fixed[10]) | (static_cast<uint8_t>(fixed[11]) << 8);
  const uint64_t size = file_.size();
  if (count == 0 || recordLength == 0 || headerLength < kHeaderFixedSize || size < headerLength)
    return std::nullopt;
  if (headerLength + uint64_t{count} * recordLength <= size) return std::nullopt;
  // Rows appended since the memo file's unsettled record waited for no sync: a cut may have taken
  // several of them with the count on disk.
  const uint32_t whole = static_cast<uint32_t>((size - headerLength) / recordLength);
  if (whole < count - 1) {
    const auto memoPath = memoPathFor(file_.path());
    if (!memoPath || whole + 1 < MemoFile::unsettledFromFile(*memoPath)) return std::nullopt;
    if (MemoFile::unsettledFromFile(*memoPath) == 0) return std::nullopt;
  }
  std::string bytes(headerLength, '\0');
  if (file_.readAt(0, bytes.data(), bytes.size()) != bytes.size()) return std::nullopt;
  Header h;
  try {
    h = parseHeader(bytes, std::numeric_limits<uint64_t>::max(), name());
  } catch (const DbfError&) {
    return std::nullopt;
  }
  // The header ends right after its descriptors' terminator, after the one padding byte that dBase
  // III writes there, or after the 263-byte back link that Visual FoxPro keeps there.
  const uint64_t terminator = kHeaderFixedSize + h.fields.size() * kFieldDescriptorSize;
  if (terminator >= bytes.size() || bytes[terminator] != 0x0D) return std::nullopt;
  const uint64_t after = headerLength - (terminator + 1);
  if (after != 0 && after != 1 && after != kBackLinkSize) return std::nullopt;
  return std::min(whole, count - 1);
}

bool Table::countPastEnd() const {
  char fixed[kHeaderFixedSize];
  if (file_.readAt(0, fixed, sizeof fixed) != sizeof fixed) return false;
  const uint64_t headerLength = static_cast<uint8_t>(fixed[8]) | (static_cast<uint8_t>(fixed[9]) << 8);
  const uint64_t recordLength = static_cast<uint8_t>(fixed[10]) | (static_cast<uint8_t>(fixed[11]) << 8);
  return headerLength + uint64_t{le32(fixed + 4)} * recordLength > file_.size();
}

bool Table::aloneForRepair() {
  // This handle's shared use becomes exclusive only while no other handle has the table open; it
  // goes back to shared at once (the caller holds the append lock meanwhile).
  if (mode_ != OpenMode::Shared) return true;
  if (!file_.tryLock(locks::kUse, 1, true)) return false;
  file_.tryLock(locks::kUse, 1, false);
  return true;
}

std::optional<uint32_t> Table::repairCount(bool locked) {
  // A torn append would leave a table nobody can open: its row that is not whole is dropped. Damage
  // that is not provably a torn append is left as it is, and the open reports it.
  if (!tornAppendRows()) return std::nullopt;
  const bool shared = mode_ == OpenMode::Shared && !locked;
  if (shared && file_.lockWaiting(locks::kHeader, 1, true, wait_) != WaitResult::Acquired)
    return std::nullopt;  // whoever holds the append lock may be completing the row; the open then reports it
  std::optional<uint32_t> unrepaired;
  try {
    char fixed[12];
    const auto whole = tornAppendRows();
    // Cutting the file is for a station that has the table to itself: while others have it open, one
    // of them may be extending it, and what looks torn may be this station's stale view of its size.
    // This handle then reads the rows that are whole, as a read-only one does.
    if (whole && !aloneForRepair()) {
      unrepaired = whole;
    } else if (whole && file_.readAt(0, fixed, sizeof fixed) == sizeof fixed) {
      const uint32_t count = le32(fixed + 4);
      const uint64_t headerLength = static_cast<uint8_t>(fixed[8]) | (static_cast<uint8_t>(fixed[9]) << 8);
      const uint64_t recordLength = static_cast<uint8_t>(fixed[10]) | (static_cast<uint8_t>(fixed[11]) << 8);
      const uint64_t end = headerLength + uint64_t{*whole} * recordLength;
      file_.truncate(end);
      const char eof = kEofMark;
      file_.writeAt(end, &eof, 1);
      char b[4];
      put32(b, *whole);
      file_.writeAt(4, b, 4);
      file_.sync();
      notes_.push_back("La tabla " + name() + " indicaba " + std::to_string(count) +
                       " registros y el archivo contiene " + std::to_string(*whole) +
                       " completos: se descartaron los registros incompletos");
    }
  } catch (...) {
    if (shared) file_.unlock(locks::kHeader, 1);
    throw;
  }
  if (shared) file_.unlock(locks::kHeader, 1);
  return unrepaired;
}

void Table::loadHeader(std::optional<uint32_t> wholeRows) {
  char fixed[kHeaderFixedSize];
  const size_t got = file_.readAt(0, fixed, sizeof fixed);
  const std::string fileName = file_.path().filename().string();
  if (got < sizeof fixed) parseHeader(std::string_view(fixed, got), file_.size(), fileName);  // throws
  const uint16_t len = headerLengthOf(std::string_view(fixed, sizeof fixed));
  // One byte past the header, the first row's deletion flag, shows a header length that is short.
  std::string bytes(std::max<size_t>(size_t{len} + 1, kHeaderFixedSize), '\0');
  const size_t read = file_.readAt(0, bytes.data(), bytes.size());
  bytes.resize(read);
  if (wholeRows && bytes.size() >= kHeaderFixedSize) {
    put32(bytes.data() + 4, *wholeRows);
    readOnlyRows_ = *wholeRows;
    notes_.push_back("La tabla " + name() + " indica más registros de los que contiene: se leen los " +
                     std::to_string(*wholeRows) + " completos");
  }
  // The size is taken after the header: another workstation appends the record before it raises the
  // count, so a size read earlier could be short of a count read later.
  header_ = parseHeader(bytes, file_.size(), fileName);
}

int Table::fieldIndex(std::string_view name) const {
  char upper[16];
  size_t n = 0;
  // Names are ASCII and at most 10 characters; trailing blanks do not count.
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.size() > 11) return -1;
  for (char c : name) upper[n++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  auto it = fieldByName_.find(std::string(upper, n));
  return it == fieldByName_.end() ? -1 : it->second;
}

int Table::requireField(std::string_view name) const {
  int i = fieldIndex(name);
  if (i < 0)
    throw DbfError("No existe el campo " + std::string(name) + " en la tabla " + this->name(), "Campo",
                   {std::string(name)});
  return i;
}

void Table::requireWritable(const char* operation) const {
  if (!isOpen()) throw DbfError("La tabla está cerrada", operation);
  if (mode_ == OpenMode::ReadOnly)
    throw DbfError("La tabla " + name() + " está abierta de solo lectura", operation, {name()});
}

void Table::requireExclusive(const char* operation) const {
  requireWritable(operation);
  if (mode_ != OpenMode::Exclusive)
    throw DbfError(std::string(operation) + " requiere la tabla " + name() + " en uso exclusivo", operation,
                   {name()});
  if (journal_)
    throw DbfError(std::string(operation) + " no se permite dentro de una transacción", operation);
}

void Table::requireWriteLock(uint32_t recno) const {
  if (mode_ != OpenMode::Shared || fileLocked_ || locked_.count(recno)) return;
  throw DbfError("El registro " + std::to_string(recno) + " de " + name() +
                     " no está bloqueado: se debe bloquear antes de modificarlo",
                 "Escribir registro", {name(), std::to_string(recno)});
}

uint32_t Table::readCountFromFile() const {
  char b[4];
  file_.readFresh(4, b, 4);
  // A record this handle is appending counts before its row reaches the file; meanwhile the handle
  // holds the append lock, so nobody else moves the count.
  uint32_t count = std::max(le32(b), appending_);
  if (rowsBeforeLostMemo_ && count == rowsBeforeLostMemo_->first) return rowsBeforeLostMemo_->second;
  // A read-only handle over a torn append reads its whole rows only, until the rows are there.
  if (readOnlyRows_ && count > *readOnlyRows_) {
    const uint64_t size = file_.size();
    const uint64_t whole =
        size > header_.headerLength ? (size - header_.headerLength) / header_.recordLength : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(count, whole));
  }
  return count;
}

uint32_t Table::countUnderHeaderLock() {
  // The header lock revalidates what the header page's mapping shows (as it does for the commit
  // mark), so the count needs no read; a transaction's own count is in its overlay, which only a read
  // sees, and a backend without the mapping reads.
  if (file_.overlay()) return readCountFromFile();
  char scratch[8];
  return le32(file_.peekPrefix(sizeof scratch, scratch) + 4);
}

uint32_t Table::recordCount() {
  if (mode_ != OpenMode::Exclusive && isOpen()) {
    count_ = readCountFromFile();
    // A count read without the append lock may be a dead commit's (see fetchRecord).
    if (!headerLocked_ && !fileLocked_ && commitMarked()) {
      settleForReader();
      count_ = readCountFromFile();
    }
  }
  return count_;
}

void Table::setReadAhead(bool on) {
  readAhead_ = on;
  cacheCount_ = 0;
}

void Table::fetchRecord(uint32_t recno, char* out) {
  const bool read = fetchOnce(recno, out);
  // Read without a lock, the row may be part of a commit that died half-way (its mark is set before
  // anything of it is written, so a row of it is never seen without the mark): the commit is put
  // back, or waited for while it is alive, and the row read again. A row of the read-ahead block
  // was looked at when the block was read.
  const bool unlocked = mode_ != OpenMode::Exclusive && !fileLocked_ && !locked_.count(recno);
  if (!read || !unlocked || !commitMarked()) return;
  settleForReader();
  count_ = readCountFromFile();
  if (recno <= count_) {
    fetchOnce(recno, out);
  } else {
    std::memcpy(out, blank_.data(), blank_.size());  // the record was the dead commit's
  }
}

bool Table::commitMarked() {
  // Asked only just after a lock (a record's, the commit lock, the guard of a row or of the count
  // read), which on a network share made the client look at the file again: without a mapping
  // there, the header read is as current as what the lock decided.
  char scratch[16];
  return file_.peekPrefix(sizeof scratch, scratch)[locks::kCommitMarkOffset] != 0;
}

void Table::settleForReader() {
  cacheCount_ = 0;
  for (RecentRow& r : recent_) r.recno = 0;
  if (mode_ != OpenMode::ReadOnly) {
    settle();
    return;
  }
  // A read-only handle cannot put a dead commit back: it waits for a station that can. A mark
  // without a journal is what a recovery that died after removing the journal leaves: the rows are
  // already as they were.
  const WaitResult r = waitFor(wait_, [&] {
    if (!file_.tryLock(locks::kCommit, 1, false)) return false;
    const bool settled = !commitMarked() || !hasJournals(file_.path().parent_path());
    file_.unlock(locks::kCommit, 1);
    return settled;
  });
  if (r != WaitResult::Acquired)
    throw DbfError("La tabla " + name() +
                       " tiene una transacción interrumpida: se repara cuando una estación la abre con "
                       "permiso de escritura",
                   "Leer registro", {name()});
}

bool Table::fetchOnce(uint32_t recno, char* out) {
  const uint16_t len = header_.recordLength;
  if (!pending_.empty() && recno >= pendingFirst_) {
    std::memcpy(out, pending_.data() + size_t{recno - pendingFirst_} * len, len);
    return false;
  }
  const bool unlocked = mode_ != OpenMode::Exclusive && !fileLocked_ && !locked_.count(recno);
  const bool cached = mode_ == OpenMode::Exclusive || (readAhead_ && unlocked);
  if (!cached) {
    if (unlocked ? fetchFresh(recno, out) : fetchUnderLock(recno, out)) return true;
    readStable(header_.recordOffset(recno), out, len, unlocked);
    return true;
  }
  const bool miss = recno < cacheFirst_ || recno >= cacheFirst_ + cacheCount_;
  if (miss) {
    const uint32_t onDisk = pending_.empty() ? count_ : pendingFirst_ - 1;
    // A shared walk reads ahead in blocks that grow while it goes on in record order (a scan, or
    // rows a tag keeps together, such as a document's lines); after a jump it starts small again.
    const bool inOrder = cacheCount_ > 0 && recno == cacheFirst_ + cacheCount_;
    aheadBytes_ = mode_ == OpenMode::Exclusive ? kCacheBytes
                  : inOrder                    ? std::min(aheadBytes_ * 4, kCacheBytes)
                                               : kFirstAheadBytes;
    const size_t per = std::max<size_t>(1, aheadBytes_ / len);
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(per, uint64_t{onDisk} - recno + 1));
    cache_.resize(size_t{n} * len);
    readStable(header_.recordOffset(recno), cache_.data(), cache_.size(), mode_ != OpenMode::Exclusive);
    cacheFirst_ = recno;
    cacheCount_ = n;
  }
  std::memcpy(out, cache_.data() + size_t{recno - cacheFirst_} * len, len);
  return miss;
}

bool Table::fetchUnderLock(uint32_t recno, char* out) {
  // The lock just taken revalidates the file's mapping (as it does for the header's count), so the
  // record is copied from there without a read; a transaction's own bytes are only in its overlay.
  if (mode_ != OpenMode::Shared || file_.overlay()) return false;
  const char* now = file_.mappedRange(header_.recordOffset(recno), header_.recordLength);
  if (!now) return false;
  std::memcpy(out, now, header_.recordLength);
  return true;
}

bool Table::fetchFresh(uint32_t recno, char* out) {
  // Where the file has a view that follows other processes' writes, rows are read under their guard
  // a block at a time, and a row of the block is handed out only while the view still shows exactly
  // those bytes: the copy is whole (it was read under the guard) and current. A row that changed is
  // read again. Without such a view every row is read under its guard.
  if (readAhead_ || file_.overlay() || recno > count_) return false;
  const uint16_t len = header_.recordLength;
  const uint64_t at = header_.recordOffset(recno);
  const char* now = file_.mappedRange(at, len);
  if (!now) return false;
  if (recno >= cacheFirst_ && recno < cacheFirst_ + cacheCount_) {
    const char* kept = cache_.data() + size_t{recno - cacheFirst_} * len;
    if (std::memcmp(kept, now, len) == 0) {
      std::memcpy(out, kept, len);
      return true;
    }
  }
  // Rows read after a jump are kept a while too: a look-up that leaves the caller where it was reads
  // the caller's row again.
  for (RecentRow& r : recent_) {
    if (r.recno == recno && std::memcmp(r.bytes.data(), now, len) == 0) {
      std::memcpy(out, r.bytes.data(), len);
      // The row found goes where the next rows read replace it last.
      std::swap(r, recent_[(nextRecent_ + recent_.size() - 1) % recent_.size()]);
      return true;
    }
  }
  // A walk in record order reads blocks that grow fourfold; a jump or a changed row reads one row.
  const bool inOrder = cacheCount_ > 0 && recno == cacheFirst_ + cacheCount_;
  aheadBytes_ = inOrder ? std::min(aheadBytes_ * 4, kCacheBytes) : len;
  const size_t per = std::max<size_t>(1, aheadBytes_ / len);
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(per, uint64_t{count_} - recno + 1));
  cache_.resize(size_t{n} * len);
  cacheCount_ = 0;
  readStable(at, cache_.data(), cache_.size(), true);
  cacheFirst_ = recno;
  cacheCount_ = n;
  std::memcpy(out, cache_.data(), len);
  if (n == 1) {
    RecentRow& r = recent_[nextRecent_++ % recent_.size()];
    r.recno = recno;
    r.bytes.assign(cache_.data(), cache_.data() + len);
  }
  return true;
}

void Table::readStable(uint64_t offset, char* out, size_t len, bool unlocked, bool askAgain) {
  // Without a lock another station may be writing these bytes while they are read: they are read
  // under their guard, which every writer of a row holds while it writes, so that no half-written
  // record is ever returned.
  auto read = [&] { unlocked ? file_.readGuarded(offset, out, len) : file_.readExact(offset, out, len); };
  try {
    read();
    return;
  } catch (const ShortReadError&) {
    // Rows the count includes lie past the end of the file as this station last saw it: another
    // station's append, whose count came through before its row (a network client keeps the file's
    // size apart from its pages). As the opening does, the append lock, taken shared, waits for the
    // appender and makes this station look at the file again; only a row still short is reported.
    // (A handle that holds the append lock, or a lock of the row, sees the file as it is already.)
    if (!unlocked || !askAgain || mode_ == OpenMode::Exclusive || headerLocked_ || fileLocked_) throw;
  }
  if (file_.lockWaiting(locks::kHeader, 1, false, wait_) != WaitResult::Acquired) {
    read();
    return;
  }
  try {
    file_.size();
    read();
  } catch (...) {
    file_.unlock(locks::kHeader, 1);
    throw;
  }
  file_.unlock(locks::kHeader, 1);
}

bool Table::storeRecord(uint32_t recno, const char* image, bool releaseLock) {
  const uint16_t len = header_.recordLength;
  bool released = false;
  if (!pending_.empty() && recno >= pendingFirst_) {
    std::memcpy(pending_.data() + size_t{recno - pendingFirst_} * len, image, len);
  } else {
    // Memo blocks the record points to reach the disk before the record does.
    if (memo_.isOpen()) memo_.makeDurable();
    const uint64_t at = header_.recordOffset(recno);
    if (mode_ != OpenMode::Shared) {
      file_.writeAt(at, image, len);
    } else if (releaseLock) {
      file_.writeGuardedAndRelease(at, image, len, locks::recordByte(recno));
      released = true;
    } else {
      file_.writeGuarded(at, image, len);
    }
  }
  if (recno >= cacheFirst_ && recno < cacheFirst_ + cacheCount_)
    std::memcpy(cache_.data() + size_t{recno - cacheFirst_} * len, image, len);
  return released;
}

void Table::loadCurrent() {
  unloaded_ = false;
  fetchRecord(recno_, rec_.data());
  dirty_ = false;
  newRecord_ = false;
  if (recno_ > count_) standAtEnd();  // a row of a dead commit, put back meanwhile
}

void Table::ensureLoaded() const {
  if (unloaded_) const_cast<Table*>(this)->loadCurrent();
}

void Table::standAtEnd() {
  recno_ = 0;
  rec_ = blank_;
  unloaded_ = false;
  dirty_ = false;
  newRecord_ = false;
  editFailed_ = false;
}

void Table::goTo(uint32_t recno) {
  flushRecord();
  if (recno > count_ && mode_ != OpenMode::Exclusive) count_ = readCountFromFile();
  if (recno == 0 || recno > count_) {
    standAtEnd();
    return;
  }
  recno_ = recno;
  // In shared use a record that is not locked is read when first looked at: one that is locked
  // next is read then, under its lock, and only once.
  if (mode_ == OpenMode::Shared && !fileLocked_ && !locked_.count(recno) && !readAhead_) {
    unloaded_ = true;
    dirty_ = false;
    newRecord_ = false;
    return;
  }
  loadCurrent();
}

void Table::readRecord(uint32_t recno, char* out) {
  if (recno > count_ && mode_ != OpenMode::Exclusive) count_ = readCountFromFile();
  if (recno == 0 || recno > count_)
    throw DbfError("El registro " + std::to_string(recno) + " no existe en " + name(), "Leer registro",
                   {name(), std::to_string(recno)});
  if (recno == recno_ && (dirty_ || newRecord_)) {
    std::memcpy(out, rec_.data(), rec_.size());
    return;
  }
  fetchRecord(recno, out);
}

bool Table::readDeletedFlags(uint32_t first, uint32_t n, char* out) {
  if (n == 0) return true;
  if (first == 0 || file_.overlay() || !pending_.empty()) return false;
  if (uint64_t{first} + n - 1 > count_) return false;
  const bool unlocked = mode_ != OpenMode::Exclusive && !fileLocked_;
  // A dead commit's rows are put back by a read of a row (fetchRecord), not here.
  if (unlocked && commitMarked()) return false;
  const uint16_t len = header_.recordLength;
  const uint64_t at = header_.recordOffset(first);
  const size_t bytes = size_t{n} * len;
  // Without the file lock the rows' guard is held while their flags are looked at, as for a read of
  // the rows (it also makes a network client look at the file again); a busy guard leaves the read to
  // the caller, whose read of the rows waits for it.
  if (unlocked && !file_.tryLock(locks::kGuard + at, bytes, false)) return false;
  const char* view = file_.mappedRange(at, bytes);
  if (view)
    for (uint32_t i = 0; i < n; ++i) out[i] = view[size_t{i} * len];
  if (unlocked) file_.unlock(locks::kGuard + at, bytes);
  if (!view) return false;
  if (recno_ >= first && recno_ - first < n && (dirty_ || newRecord_)) out[recno_ - first] = rec_[0];
  return true;
}

void Table::writeRecord(uint32_t recno, std::string_view image) {
  requireWritable("Escribir registro");
  if (image.size() != header_.recordLength)
    throw DbfError("La imagen de registro no mide lo que el registro de " + name(), "Escribir registro");
  if (recno > count_ && mode_ != OpenMode::Exclusive) count_ = readCountFromFile();
  if (recno == 0 || recno > count_)
    throw DbfError("El registro " + std::to_string(recno) + " no existe en " + name(), "Escribir registro",
                   {name(), std::to_string(recno)});
  requireWriteLock(recno);
  if (recno == recno_) flushRecord();
  std::vector<char> before(header_.recordLength);
  fetchRecord(recno, before.data());
  guardedWrite([&] { storeRecord(recno, image.data(), false); });
  if (memo_.isOpen()) memo_.claimRecord(header_.fields, recno, image.data(), before.data());
  ++changes_;
  notifyWrite(recno, before.data(), image.data(), false);
  if (recno == recno_) loadCurrent();
}

void Table::writeTellingObservers(const std::function<void()>& write) {
  const std::vector<TableObserver*> observers(observers_);
  try {
    for (TableObserver* o : observers) o->aboutToWrite(*this);
    write();
  } catch (...) {
    for (TableObserver* o : observers) o->writeAbandoned(*this);
    throw;
  }
}

void Table::notifyWrite(uint32_t recno, const char* before, const char* after, bool appended) {
  if (observers_.empty()) return;
  const std::string_view a(after, header_.recordLength);
  for (TableObserver* o : std::vector<TableObserver*>(observers_)) {
    if (appended) {
      o->recordAppended(*this, recno, a);
    } else {
      o->recordUpdated(*this, recno, std::string_view(before, header_.recordLength), a);
    }
  }
}

bool Table::flushCurrent(bool releaseLock) {
  if (editFailed_) {
    // The edit failed half-way: nothing of it is written, whoever ends it.
    dropChanges(false);
    return false;
  }
  if (recno_ == 0 || (!dirty_ && !newRecord_)) return false;
  if (dirty_ && !newRecord_ && !appending_ && mode_ == OpenMode::Shared && !journal_ &&
      crossesPage(header_.recordOffset(recno_), header_.recordLength)) {
    // A row across two pages of the file: a power cut could keep one page of its write and not the
    // other, a row half old and half new. It is written as a transaction's rows are, through a
    // journal of the bytes it replaces, and comes back after a cut as it was or as it was saved.
    try {
      writeThroughJournal();
    } catch (...) {
      dropChanges(true);
      throw;
    }
    return false;
  }
  bool released = false;
  try {
    if (appending_) {
      finishAppend(rec_.data());
    } else if (dirty_) {
      guardedWrite([&] { released = storeRecord(recno_, rec_.data(), releaseLock); });
      if (released) locked_.erase(recno_);
    }
  } catch (...) {
    // A write that failed may have left part of the row in the file: the row as it was goes back.
    dropChanges(true);
    throw;
  }
  // The record no longer points at the memos it replaced: their blocks may be reused (in a
  // transaction, once it commits).
  if (memo_.isOpen()) memo_.changeWritten();
  const bool appended = newRecord_;
  dirty_ = false;
  newRecord_ = false;
  ++changes_;
  notifyWrite(recno_, before_.data(), rec_.data(), appended);
  return released;
}

void Table::writeThroughJournal() {
  // Its memos reach the disk before the row, as for any row: the commit syncs only what it wrote.
  if (memo_.isOpen()) memo_.makeDurable();
  Transaction tx(file_.path().parent_path());
  dirty_ = false;  // enlisting writes what is pending: not this row, which goes through the journal
  try {
    tx.enlist(*this);
  } catch (...) {
    dirty_ = true;
    throw;
  }
  dirty_ = true;
  storeRecord(recno_, rec_.data(), false);
  if (memo_.isOpen()) memo_.changeWritten();
  dirty_ = false;
  ++changes_;
  notifyWrite(recno_, before_.data(), rec_.data(), false);
  tx.commit();
}

void Table::discardChanges() {
  dropChanges(false);
}

void Table::dropChanges(bool rewriteRow) {
  editFailed_ = false;
  if (memo_.isOpen()) memo_.changeDropped();
  if (recno_ == 0) return;
  if (appending_ == recno_) {
    abandonAppend();  // nothing of it is in the table (a failed finishAppend has done this already)
    return;
  }
  const uint16_t len = header_.recordLength;
  if (newRecord_) {
    if (!pending_.empty() && recno_ == count_ && recno_ >= pendingFirst_) {
      // An exclusive append still in memory goes without a trace.
      pending_.resize(pending_.size() - len);
      count_ = recno_ - 1;
      standAtEnd();
      return;
    }
    // Already in the table as appended; the observers hear of it with the next flush.
    rec_ = blank_;
    dirty_ = false;
    return;
  }
  if (!dirty_) return;
  if (rewriteRow) {
    try {
      storeRecord(recno_, before_.data(), false);
    } catch (const DbfError&) {
      // The first failure is the one reported; the row is read again when next looked at.
    }
  }
  rec_ = before_;
  dirty_ = false;
}

// ---- field values ----

std::string_view Table::rawField(int index) const {
  ensureLoaded();
  const Field& f = header_.fields.at(static_cast<size_t>(index));
  return {rec_.data() + f.offset, static_cast<size_t>(f.length)};
}

static Decimal parseNumeric(std::string_view s, int decimals) {
  size_t i = 0, n = s.size();
  while (i < n && (s[i] == ' ' || s[i] == '\0')) ++i;
  if (i == n) return Decimal::fromParts(0, decimals);
  bool negative = false;
  if (s[i] == '-' || s[i] == '+') {
    negative = s[i] == '-';
    ++i;
  }
  __int128 coeff = 0;
  int scale = 0;
  bool point = false, digits = false;
  for (; i < n; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      coeff = coeff * 10 + (c - '0');
      digits = true;
      if (point) ++scale;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  size_t j = i;
  while (j < n && (s[j] == ' ' || s[j] == '\0')) ++j;
  if (j != n || !digits) return Decimal::parsePrefix(s);  // damaged or asterisks: read as Val() would
  return Decimal::fromParts(negative ? -coeff : coeff, scale);
}

Decimal Table::decimalAt(int index) const {
  ensureLoaded();
  const Field& f = header_.fields.at(static_cast<size_t>(index));
  const char* p = rec_.data() + f.offset;
  switch (f.type) {
    case FieldType::Integer: {
      if (isBlank(std::string_view(p, 4))) return Decimal();
      int32_t v;
      std::memcpy(&v, p, 4);
      return Decimal(static_cast<long long>(v));
    }
    case FieldType::Currency: {
      if (isBlank(std::string_view(p, 8))) return Decimal::fromParts(0, 4);
      int64_t v;
      std::memcpy(&v, p, 8);
      return Decimal::fromParts(v, 4);
    }
    default:
      return parseNumeric(std::string_view(p, static_cast<size_t>(f.length)), f.decimals);
  }
}

static uint32_t memoPointer(const Field& f, const char* p, const std::string& table) {
  if (f.length == 4) return le32(p);
  uint32_t v = 0;
  bool any = false;
  for (int i = 0; i < f.length; ++i) {
    const char c = p[i];
    if (c == ' ' || c == '\0') {
      if (any) {
        // Digits then a blank: only blanks may follow.
        for (int j = i; j < f.length; ++j)
          if (p[j] != ' ' && p[j] != '\0') goto damaged;
        break;
      }
      continue;
    }
    if (c < '0' || c > '9') goto damaged;
    if (v > 429496729u) goto damaged;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    any = true;
  }
  return v;
damaged:
  throw DbfError("El puntero de memo del campo " + f.name + " en " + table + " está dañado", "Leer memo",
                 {table, f.name});
}

Value Table::value(int index) const {
  ensureLoaded();
  const Field& f = header_.fields.at(static_cast<size_t>(index));
  const char* p = rec_.data() + f.offset;
  const std::string_view raw(p, static_cast<size_t>(f.length));
  switch (f.type) {
    case FieldType::Character:
      return Value(core::cp1252ToUtf8(raw));
    case FieldType::Numeric:
    case FieldType::Float:
    case FieldType::Integer:
    case FieldType::Currency:
      return Value(decimalAt(index));
    case FieldType::Date: {
      auto d = core::Date::fromDtos(raw);
      return Value(d ? *d : core::Date());
    }
    case FieldType::Logical:
      return Value(raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
    case FieldType::Memo: {
      const uint32_t block = memoPointer(f, p, name());
      if (block == 0) return Value(std::string());
      if (!memo_.isOpen()) throw DbfError("La tabla " + name() + " no tiene archivo de memos", "Leer memo");
      const MemoOwner owner{recno_, static_cast<uint16_t>(index)};
      return Value(core::cp1252ToUtf8(memo_.read(block, &owner)));
    }
    case FieldType::Timestamp: {
      const uint32_t day = le32(p);
      const uint32_t ms = le32(p + 4);
      // Blank, zero or out-of-range day numbers read as the empty timestamp.
      if (day == 0 || day > 5373484 || ms >= 86400000u || isBlank(raw)) return Value(core::Timestamp());
      return Value(
          core::Timestamp(core::Date::fromJulianDay(static_cast<long>(day)), std::chrono::milliseconds(ms)));
    }
  }
  return Value();
}

std::string Table::fieldError(int index) const {
  return header_.fields.at(static_cast<size_t>(index)).name;
}

void Table::setValue(int index, const Value& v) {
  try {
    storeValue(index, v);
  } catch (...) {
    // The caller's edit of this record has failed: what it set before is not written either. (A
    // record the handle may not write has no edit under way.)
    if (recno_ != 0 && (mode_ != OpenMode::Shared || fileLocked_ || locked_.count(recno_)))
      editFailed_ = true;
    throw;
  }
}

namespace {

[[noreturn]] void refuseType(const Field& f, const std::string& table, const Value& v, const char* expected) {
  throw DbfError("Tipo de dato incorrecto para el campo " + f.name + " de " + table + ": se esperaba " +
                     expected + " y se recibió " + core::typeName(v.type()),
                 "Escribir campo", {table, f.name});
}

std::string characterBytes(const Field& f, const std::string& table, const Value& v) {
  const size_t len = static_cast<size_t>(f.length);
  if (!v.isText() && !v.isNil()) refuseType(f, table, v, "texto");
  std::string bytes = v.isNil() ? std::string() : core::utf8ToCp1252(v.asText(), "el campo " + f.name);
  if (bytes.size() > len) {
    if (!isBlank(std::string_view(bytes).substr(len)))
      throw DbfError("El texto no cabe en el campo " + f.name + " de " + table + " (" + std::to_string(len) +
                         " caracteres; se recibieron " + std::to_string(bytes.size()) + ")",
                     "Escribir campo", {table, f.name});
    bytes.resize(len);
  }
  bytes.resize(len, ' ');
  return bytes;
}

std::string numericBytes(const Field& f, const std::string& table, const Value& v) {
  if (v.isNil()) return std::string(static_cast<size_t>(f.length), ' ');
  if (!v.isNumber()) refuseType(f, table, v, "número");
  return v.asNumber().toField(f.length, f.decimals, f.name);
}

std::string dateBytes(const Field& f, const std::string& table, const Value& v) {
  if (v.isNil()) return std::string(8, ' ');
  if (v.isTimestamp()) return v.asTimestamp().date().dtos();
  if (!v.isDate()) refuseType(f, table, v, "fecha");
  return v.asDate().dtos();
}

std::string logicalBytes(const Field& f, const std::string& table, const Value& v) {
  if (!v.isLogical() && !v.isNil()) refuseType(f, table, v, "lógico");
  return (v.isLogical() && v.asLogical()) ? "T" : "F";
}

// A memo field's bytes for the block its text went to: four binary bytes, or digits right-aligned.
std::string memoPointerBytes(const Field& f, uint32_t block) {
  const size_t len = static_cast<size_t>(f.length);
  std::string bytes;
  if (f.length == 4) {
    bytes.assign(4, '\0');
    put32(bytes.data(), block);
  } else if (block == 0) {
    bytes.assign(len, ' ');
  } else {
    std::string digits = std::to_string(block);
    bytes.assign(len - digits.size(), ' ');
    bytes += digits;
  }
  return bytes;
}

std::string integerBytes(const Field& f, const std::string& table, const Value& v) {
  if (!v.isNumber()) refuseType(f, table, v, "número");
  const Decimal& d = v.asNumber();
  if (d.round(0) != d || d < Decimal(-2147483647LL - 1) || d > Decimal(2147483647LL))
    throw core::NumericError("El valor " + d.toString() + " no cabe en el campo " + f.name + " (entero)",
                             "Escribir campo", {f.name, d.toString()});
  const auto n = static_cast<int32_t>(d.toInt64());
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &n, 4);
  return bytes;
}

std::string currencyBytes(const Field& f, const std::string& table, const Value& v) {
  if (!v.isNumber()) refuseType(f, table, v, "número");
  const Decimal d = v.asNumber().round(4);
  const __int128 c = d.coefficient();
  if (c > INT64_MAX || c < INT64_MIN)
    throw core::NumericError("El valor " + d.toString() + " no cabe en el campo " + f.name, "Escribir campo",
                             {f.name, d.toString()});
  const auto n = static_cast<int64_t>(c);
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &n, 8);
  return bytes;
}

std::string timestampBytes(const Field& f, const std::string& table, const Value& v) {
  std::string bytes(8, '\0');
  if (v.isNil()) return bytes;
  core::Timestamp ts;
  if (v.isDate()) {
    ts = core::Timestamp(v.asDate(), std::chrono::milliseconds(0));
  } else if (v.isTimestamp()) {
    ts = v.asTimestamp();
  } else {
    refuseType(f, table, v, "fecha y hora");
  }
  if (ts.isEmpty()) return bytes;
  put32(bytes.data(), static_cast<uint32_t>(ts.date().julianDay()));
  put32(bytes.data() + 4, static_cast<uint32_t>(ts.timeOfDay().count()));
  return bytes;
}

}  // namespace

std::string Table::memoBytes(int index, const Value& v) {
  const Field& f = header_.fields.at(static_cast<size_t>(index));
  if (!v.isText() && !v.isNil()) refuseType(f, name(), v, "texto");
  if (!memo_.isOpen()) throw DbfError("La tabla " + name() + " no tiene archivo de memos", "Escribir memo");
  const std::string content =
      v.isNil() ? std::string() : core::utf8ToCp1252(v.asText(), "el campo " + f.name);
  lockMemo();
  uint32_t old = 0;
  try {
    old = memoPointer(f, rec_.data() + f.offset, name());
  } catch (const DbfError&) {
    old = 0;  // a damaged pointer is replaced, never followed
  }
  uint32_t block = 0;
  try {
    block = memo_.write(old, content, {recno_, static_cast<uint16_t>(index)},
                        appending_ != 0 && appending_ == recno_);
  } catch (...) {
    unlockMemo();
    throw;
  }
  unlockMemo();
  return memoPointerBytes(f, block);
}

void Table::storeValue(int index, const Value& v) {
  requireWritable("Escribir campo");
  const Field& f = header_.fields.at(static_cast<size_t>(index));
  if (recno_ == 0)
    throw DbfError("No hay registro actual en " + name() + " para escribir el campo " + f.name,
                   "Escribir campo", {name(), f.name});
  requireWriteLock(recno_);
  ensureLoaded();
  char* p = rec_.data() + f.offset;
  const size_t len = static_cast<size_t>(f.length);
  // The new bytes are built first so that a refused value leaves the record as it was.
  std::string bytes;
  switch (f.type) {
    case FieldType::Character:
      bytes = characterBytes(f, name(), v);
      break;
    case FieldType::Numeric:
    case FieldType::Float:
      bytes = numericBytes(f, name(), v);
      break;
    case FieldType::Date:
      bytes = dateBytes(f, name(), v);
      break;
    case FieldType::Logical:
      bytes = logicalBytes(f, name(), v);
      break;
    case FieldType::Memo:
      bytes = memoBytes(index, v);
      break;
    case FieldType::Integer:
      bytes = integerBytes(f, name(), v);
      break;
    case FieldType::Currency:
      bytes = currencyBytes(f, name(), v);
      break;
    case FieldType::Timestamp:
      bytes = timestampBytes(f, name(), v);
      break;
  }
  if (!dirty_ && !newRecord_) before_ = rec_;
  std::memcpy(p, bytes.data(), len);
  dirty_ = true;
}

// ---- append, delete ----

void Table::writeHeaderCount(uint32_t count) {
  NORAVIK_CHECK(mode_ == OpenMode::Exclusive || headerLocked_, "the record count moves only under the append lock");
  char b[7];
  core::Date today = core::Date::today();
  b[0] = static_cast<char>((today.year() - 1900) & 0xFF);
  b[1] = static_cast<char>(today.month());
  b[2] = static_cast<char>(today.day());
  put32(b + 3, count);
  file_.writeAt(1, b, 7);
}

uint32_t Table::appendImage(const char* image) {
  const uint16_t len = header_.recordLength;
  if (mode_ == OpenMode::Exclusive && !journal_) {
    const uint32_t recno = count_ + 1;
    if (pending_.empty()) pendingFirst_ = recno;
    pending_.append(image, len);
    count_ = recno;
    if (pending_.size() >= kPendingBytes) flushPending();
    return recno;
  }
  lockHeader();
  try {
    const uint32_t count = mode_ == OpenMode::Exclusive ? count_ : countUnderHeaderLock();
    if (count == UINT32_MAX) throw DbfError("La tabla " + name() + " está llena", "Agregar registro");
    const uint32_t recno = count + 1;
    writeNewRow(recno, image);
    count_ = recno;
    if (mode_ == OpenMode::Shared) locked_.insert(recno);
    unlockHeader();
    return recno;
  } catch (...) {
    unlockHeader();
    throw;
  }
}

void Table::writeNewRow(uint32_t recno, const char* image) {
  // Called with the append lock. The row goes past the count, where nobody reads, and then the count
  // makes it part of the table; when either write fails the table is left as it was, without a row.
  // In shared use the row's lock is taken between the two writes: taking a lock sends what this
  // handle wrote to the file's server first (as releasing one does), so that on a network client the
  // row is there before the count, which it could otherwise send in either order.
  NORAVIK_CHECK(mode_ == OpenMode::Exclusive || headerLocked_, "a row is added only under the append lock");
  const uint64_t offset = header_.recordOffset(recno);
  rowBuffer_.assign(image, header_.recordLength);
  rowBuffer_.push_back(kEofMark);
  bool rowLocked = false;
  try {
    file_.writeExtending(offset, rowBuffer_.data(), rowBuffer_.size());
    if (mode_ == OpenMode::Shared && !fileLocked_) {
      const WaitResult r = file_.lockWaiting(locks::recordByte(recno), 1, true, wait_);
      if (r != WaitResult::Acquired) lockFailed(r, "el registro " + std::to_string(recno) + " de " + name());
      rowLocked = true;
    } else if (mode_ == OpenMode::Shared && !journal_) {
      file_.publish();
    }
    writeHeaderCount(recno);
  } catch (...) {
    if (!journal_) {
      try {
        const char eof = kEofMark;
        file_.writeAt(offset, &eof, 1);
        file_.truncate(offset + 1);
      } catch (const DbfError&) {
        // What is past the count is not part of the table; the next append writes over it.
      }
    }
    if (rowLocked) {
      try {
        file_.unlock(locks::recordByte(recno), 1);
      } catch (const DbfError&) {
        // The lock goes with the handle.
      }
    }
    throw;
  }
}

uint32_t Table::beginAppend() {
  // Shared use outside a transaction: the append lock is taken here and held until the row is
  // written whole with the count (finishAppend, when the record is flushed). Nobody reads past the
  // count, so no blank row goes out first and the row needs no guard; other appends and a file lock
  // wait meanwhile, and the record is this handle's as if locked.
  lockHeader();
  uint32_t count = 0;
  try {
    count = countUnderHeaderLock();
    if (count == UINT32_MAX) throw DbfError("La tabla " + name() + " está llena", "Agregar registro");
  } catch (...) {
    unlockHeader();
    throw;
  }
  appending_ = count + 1;
  count_ = appending_;
  locked_.insert(appending_);
  return appending_;
}

void Table::finishAppend(const char* image) {
  try {
    guardedWrite([&] {
      // Memo blocks the record points to reach the disk before the record does.
      if (memo_.isOpen()) memo_.makeDurable();
      writeNewRow(appending_, image);
    });
  } catch (...) {
    abandonAppend();
    throw;
  }
  appending_ = 0;
  unlockHeader();
}

void Table::abandonAppend() {
  // The row never reached the table: the record is gone, and so are its lock and the append lock.
  const uint32_t recno = appending_;
  appending_ = 0;
  locked_.erase(recno);
  count_ = recno - 1;
  if (recno_ == recno) standAtEnd();
  try {
    unlockHeader();
  } catch (const DbfError&) {
    // The lock goes with the handle.
  }
}

void Table::flushPending() {
  if (pending_.empty()) return;
  if (memo_.isOpen()) memo_.makeDurable();
  pending_.push_back(kEofMark);
  file_.writeAt(header_.recordOffset(pendingFirst_), pending_.data(), pending_.size());
  pending_.clear();
  writeHeaderCount(count_);
}

uint32_t Table::append() {
  requireWritable("Agregar registro");
  flushRecord();
  const uint32_t recno = mode_ == OpenMode::Shared && !journal_ ? beginAppend() : appendImage(blank_.data());
  recno_ = recno;
  rec_ = blank_;
  unloaded_ = false;
  dirty_ = false;
  newRecord_ = true;
  return recno;
}

uint32_t Table::appendRecord(std::string_view image) {
  requireWritable("Agregar registro");
  if (image.size() != header_.recordLength)
    throw DbfError("La imagen de registro no mide lo que el registro de " + name(), "Agregar registro");
  if (appending_) flushRecord();  // the record being appended takes the next number first
  uint32_t recno = 0;
  if (mode_ == OpenMode::Shared && !journal_) {
    // The append lock is taken before the observers are told (an index takes its writer lock
    // then), in the same order as for append(), so that two appenders never wait for each other.
    recno = beginAppend();
    finishAppend(image.data());
  } else {
    guardedWrite([&] { recno = appendImage(image.data()); });
  }
  if (memo_.isOpen()) memo_.claimRecord(header_.fields, recno, image.data(), nullptr);
  ++changes_;
  notifyWrite(recno, nullptr, image.data(), true);
  return recno;
}

void Table::deleteRecord() {
  requireWritable("Borrar registro");
  if (recno_ == 0) return;
  requireWriteLock(recno_);
  ensureLoaded();
  if (rec_[0] == '*') return;
  if (!dirty_ && !newRecord_) before_ = rec_;
  rec_[0] = '*';
  dirty_ = true;
  flushRecord();
}

void Table::recall() {
  requireWritable("Recuperar registro");
  if (recno_ == 0) return;
  requireWriteLock(recno_);
  ensureLoaded();
  if (rec_[0] != '*') return;
  if (!dirty_ && !newRecord_) before_ = rec_;
  rec_[0] = ' ';
  dirty_ = true;
  flushRecord();
}

// ---- maintenance ----

void Table::zap() {
  requireExclusive("Vaciar la tabla");
  flushRecord();
  pending_.clear();
  file_.truncate(header_.headerLength);
  const char eof = kEofMark;
  file_.writeAt(header_.headerLength, &eof, 1);
  count_ = 0;
  writeHeaderCount(0);
  if (memo_.isOpen()) memo_.reset();
  cacheCount_ = 0;
  recno_ = 0;
  rec_ = blank_;
  unloaded_ = false;
  ++changes_;
  for (TableObserver* o : std::vector<TableObserver*>(observers_)) o->tableReset(*this);
}

void Table::pack() {
  requireExclusive("Compactar la tabla");
  flushRecord();
  flushPending();
  if (memo_.isOpen()) memo_.flush();
  // The packed table is written beside the old one and renamed over it, so that an interruption
  // leaves one of the two whole. The memos of the kept records are copied into a fresh memo file,
  // renamed in right after the table (an interruption between the two renames is not covered).
  const fs::path target = file_.path();
  RawFile out = RawFile::createBeside(target, ".pack");
  const fs::path tmp = out.path();
  if (!out.tryLock(locks::kUse, 1, true))
    throw DbfError("No se pudo preparar la compactación", "Compactar la tabla");
  std::string head(header_.headerLength, '\0');
  file_.readExact(0, head.data(), head.size());
  out.writeAt(0, head.data(), head.size());
  const uint16_t len = header_.recordLength;
  std::string chunk;
  uint32_t kept = 0;
  uint64_t writeAt = header_.headerLength;
  std::vector<char> rec(len);
  std::optional<MemoCompaction> memos;
  if (memo_.isOpen()) memos.emplace(memo_, header_.fields);
  for (uint32_t r = 1; r <= count_; ++r) {
    fetchRecord(r, rec.data());
    if (rec[0] == '*') continue;
    if (memos) memos->copyRecord(rec.data(), kept + 1);
    chunk.append(rec.data(), len);
    ++kept;
    if (chunk.size() >= kPendingBytes) {
      out.writeAt(writeAt, chunk.data(), chunk.size());
      writeAt += chunk.size();
      chunk.clear();
    }
  }
  chunk.push_back(kEofMark);
  out.writeAt(writeAt, chunk.data(), chunk.size());
  std::swap(file_, out);
  count_ = kept;
  writeHeaderCount(kept);
  file_.sync();
  // Both new files are whole on disk; a note of the renames to make goes before the first, so that
  // whoever opens the table after an interruption between them makes the rest (old pair or new).
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string renames = tmp.filename().string() + "\n" + target.filename().string() + "\n";
  if (memos) {
    memos->seal();
    renames += memos->temporaryPath().filename().string() + "\n" + memo_.path().filename().string() + "\n";
  }
  const fs::path note = packNotePath(target);
  core::replaceFileDurably(note, renames);
  renameFile(tmp, target);
  if (memos) memos->finish();
  syncFolder(folder);
  removeFile(note);
  syncFolder(folder);
  file_ = RawFile(::dup(file_.fd()), target);  // keep the name for messages
  out.close();
  cacheCount_ = 0;
  recno_ = 0;
  rec_ = blank_;
  unloaded_ = false;
  ++changes_;
  for (TableObserver* o : std::vector<TableObserver*>(observers_)) o->tableReset(*this);
  if (count_) goTo(1);
}

void Table::commit() {
  if (!isOpen() || mode_ == OpenMode::ReadOnly) return;
  flushRecord();
  flushPending();
  if (memo_.isOpen()) {
    memo_.settle([this] { return readCountFromFile(); }, [this] { file_.sync(); });
    memo_.makeDurable();
  }
  file_.sync();
  if (memo_.isOpen()) {
    // The rows are on disk: the blocks they no longer point to may be listed as free.
    if (!journal_) memo_.rowsSynced();
    memo_.sync();
  }
}

bool Table::syncWritten() {
  if (!isOpen()) return false;
  if (mode_ == OpenMode::ReadOnly || journal_) return true;  // nothing of its own; a commit syncs its files
  if (memo_.isOpen()) memo_.makeDurable();
  if (pending_.empty()) file_.sync();
  return pending_.empty();
}

void Table::close() {
  if (!isOpen()) return;
  // A table leaving a transaction half-way takes the transaction with it.
  if (transaction_) transaction_->rollback();
  if (mode_ != OpenMode::ReadOnly) {
    flushRecord();
    flushPending();
    if (memo_.isOpen()) memo_.flush();
    if (memo_.isOpen()) {
      // New rows' memos written without a sync go to disk now; when that fails the rows are judged
      // after a power cut.
      try {
        memo_.settle([this] { return readCountFromFile(); }, [this] { file_.sync(); });
      } catch (const DbfError&) {
      }
    }
    if (memo_.isOpen() && memo_.awaitsRows()) {
      // Blocks freed by rows written since the last sync are listed only once those rows are on
      // disk; when the sync fails they are lost until the next pack.
      try {
        file_.sync();
        memo_.rowsSynced();
      } catch (const DbfError&) {
      }
    }
  }
  memo_.close();
  file_.close();
  locked_.clear();
  fileLocked_ = false;
  headerLocked_ = false;
  memoLocked_ = false;
}

void Table::addObserver(TableObserver* observer) {
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
    observers_.push_back(observer);
}

void Table::removeObserver(TableObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// ---- transactions ----

void Table::beginTransaction(Transaction* transaction) {
  requireWritable("Iniciar transacción");
  flushRecord();
  flushPending();
  if (memo_.isOpen()) memo_.setJournal(transaction);
  journal_ = transaction;
  transaction_ = transaction;
}

// The numbers in order. A transaction's records are mostly one stretch (its appends), so they are
// put in order by marking them over their span when it is not much wider than their count.
static std::vector<uint32_t> inOrder(std::vector<uint32_t> numbers) {
  if (numbers.size() < 2) return numbers;
  const auto [lo, hi] = std::minmax_element(numbers.begin(), numbers.end());
  const uint32_t first = *lo;
  const uint64_t span = uint64_t{*hi} - first + 1;
  if (span > 4 * uint64_t{numbers.size()} + 64) {
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }
  std::vector<char> present(static_cast<size_t>(span), 0);
  for (uint32_t n : numbers) present[n - first] = 1;
  numbers.clear();
  for (size_t i = 0; i < present.size(); ++i)
    if (present[i]) numbers.push_back(static_cast<uint32_t>(first + i));
  return numbers;
}

void Table::endTransaction(bool rolledBack) {
  journal_ = nullptr;
  transaction_ = nullptr;
  if (memo_.isOpen()) memo_.endTransaction();
  if (memo_.isOpen() && !rolledBack) memo_.releaseDeferred();
  if (rolledBack) {
    dirty_ = false;
    newRecord_ = false;
    editFailed_ = false;
    cacheCount_ = 0;
    pending_.clear();
    count_ = readCountFromFile();
    if (memo_.isOpen()) memo_.refresh();
  }
  // The record locks the transaction kept go back a run at a time: one call for every stretch of
  // them with no lock the handle keeps in between.
  const std::vector<uint32_t> released =
      inOrder(std::vector<uint32_t>(deferredUnlocks_.begin(), deferredUnlocks_.end()));
  if (!released.empty() && mode_ == OpenMode::Shared && !fileLocked_) {
    std::vector<uint32_t> kept;
    for (uint32_t r : locked_)
      if (!deferredUnlocks_.count(r)) kept.push_back(r);
    kept = inOrder(std::move(kept));
    for (size_t i = 0; i < released.size();) {
      const auto next = std::upper_bound(kept.begin(), kept.end(), released[i]);
      size_t last = i;
      while (last + 1 < released.size() && (next == kept.end() || released[last + 1] < *next)) ++last;
      file_.unlock(locks::recordByte(released[i]), uint64_t{released[last]} - released[i] + 1);
      i = last + 1;
    }
  }
  for (uint32_t r : released) locked_.erase(r);
  deferredUnlocks_.clear();
  if (deferredFileUnlock_) {
    deferredFileUnlock_ = false;
    unlockFile();
  }
  if (headerLocked_) unlockHeader();
  unlockMemo();
  if (rolledBack) {
    if (recno_ > count_) {
      recno_ = 0;
      rec_ = blank_;
      unloaded_ = false;
    } else if (recno_) {
      loadCurrent();
    }
    ++changes_;
    for (TableObserver* o : std::vector<TableObserver*>(observers_)) o->rolledBack(*this);
  }
}

}  // namespace noravik::dbf
