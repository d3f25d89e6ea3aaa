// A table's exclusive maintenance: emptying it and packing out its deleted rows, with the note a
// pack leaves so that the renames a crash interrupted are made when the table next opens.
#include <algorithm>
#include <fstream>

#include "platform/core/durable_file.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/table.h"
#include "platform/dbf/table_internal.h"

namespace noravik::dbf {

namespace fs = std::filesystem;

namespace {

// Where a pack notes the renames it is about to make.
fs::path packNotePath(const fs::path& table) {
  return table.string() + ".pack";
}

}  // namespace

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

}  // namespace noravik::dbf
