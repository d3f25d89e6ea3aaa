// Making, opening and closing a table: its files made beside their names and renamed, its header
// read and checked when it opens, and everything pending written and synced when it commits or closes.
#include <fcntl.h>

#include <algorithm>
#include <exception>

#include "platform/core/cp1252.h"
#include "platform/core/date.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/table.h"
#include "platform/dbf/table_internal.h"
#include "platform/dbf/transaction.h"

namespace noravik::dbf {

namespace fs = std::filesystem;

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

}  // namespace noravik::dbf
