#include "platform/dbf/memo_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"

namespace noravik::dbf {

namespace {

uint32_t be32(const char* p) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(p[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(p[3]));
}
void putBe32(char* p, uint32_t v) {
  p[0] = static_cast<char>(v >> 24);
  p[1] = static_cast<char>(v >> 16);
  p[2] = static_cast<char>(v >> 8);
  p[3] = static_cast<char>(v);
}

constexpr size_t kPendingLimit = size_t{1} << 20;

}  // namespace

MemoFile MemoFile::create(const std::filesystem::path& path, uint32_t blockSize) {
  if (blockSize < 1 || blockSize > 65535)
    throw DbfError("Tamaño de bloque de memo inválido: " + std::to_string(blockSize), "Crear memo");
  MemoFile m;
  m.file_ = RawFile::open(path, O_RDWR | O_CREAT | O_TRUNC);
  m.blockSize_ = blockSize;
  m.writable_ = true;
  std::string header(kHeaderSize, '\0');
  const uint32_t first = (kHeaderSize + blockSize - 1) / blockSize;
  putBe32(&header[0], first);
  header[6] = static_cast<char>(blockSize >> 8);
  header[7] = static_cast<char>(blockSize & 0xFF);
  // The file always spans whole blocks, header included.
  header.resize(uint64_t{first} * blockSize, '\0');
  m.file_.writeAt(0, header.data(), header.size());
  m.nextFree_ = first;
  return m;
}

MemoFile MemoFile::open(const std::filesystem::path& path, bool writable, bool buffered) {
  MemoFile m;
  m.file_ = RawFile::open(path, writable ? O_RDWR : O_RDONLY);
  m.writable_ = writable;
  m.buffered_ = buffered && writable;
  char head[8];
  if (m.file_.readAt(0, head, sizeof head) != sizeof head)
    throw DbfError("El archivo de memos " + path.string() + " está truncado", "Abrir memo", {path.string()});
  m.blockSize_ = (static_cast<uint8_t>(head[6]) << 8) | static_cast<uint8_t>(head[7]);
  if (m.blockSize_ == 0)
    throw DbfError("El archivo de memos " + path.string() + " tiene un tamaño de bloque inválido (0)",
                   "Abrir memo", {path.string()});
  m.nextFree_ = be32(head);
  return m;
}

uint64_t MemoFile::fileEnd() const {
  uint64_t size = file_.size();
  if (!pending_.empty()) size = std::max<uint64_t>(size, pendingOffset_ + pending_.size());
  return size;
}

std::string MemoFile::read(uint32_t block) const {
  if (block == 0) return {};
  const uint64_t offset = uint64_t{block} * blockSize_;
  const uint64_t end = fileEnd();
  auto damaged = [&](const std::string& why) {
    throw DbfError("El memo del bloque " + std::to_string(block) + " de " + file_.path().filename().string() +
                       " está dañado: " + why,
                   "Leer memo", {file_.path().string(), std::to_string(block)});
  };
  if (offset < kHeaderSize) damaged("apunta a la cabecera del archivo");
  if (offset + 8 > end) damaged("apunta más allá del final del archivo");
  auto readBytes = [&](uint64_t at, char* out, size_t len) {
    if (!pending_.empty() && at >= pendingOffset_) {
      std::memcpy(out, pending_.data() + (at - pendingOffset_), len);
    } else {
      file_.readExact(at, out, len);
    }
  };
  char head[8];
  readBytes(offset, head, 8);
  const uint32_t len = be32(head + 4);
  if (offset + 8 + len > end) damaged("su longitud (" + std::to_string(len) + ") pasa del final del archivo");
  std::string out(len, '\0');
  if (len) readBytes(offset + 8, out.data(), len);
  return out;
}

uint32_t MemoFile::readNextFree() const {
  char head[4];
  file_.readExact(0, head, 4);
  return be32(head);
}

void MemoFile::lockAllocation() {
  if (allocationLocked_) return;
  WaitResult r = waitFor(wait_, [&] { return file_.tryLock(locks::kMemo, 1, true); });
  if (r != WaitResult::Acquired)
    throw LockError(
        r == WaitResult::Cancelled ? LockError::Reason::Cancelled : LockError::Reason::TimedOut,
        "No se pudo bloquear el archivo de memos " + file_.path().filename().string() +
            (r == WaitResult::Cancelled ? ": espera cancelada" : ": otra estación lo tiene ocupado"),
        "Bloquear memo", {file_.path().string()});
  allocationLocked_ = true;
}

void MemoFile::unlockAllocation() {
  if (!allocationLocked_ || journal_) return;
  file_.unlock(locks::kMemo, 1);
  allocationLocked_ = false;
}

uint32_t MemoFile::allocate(std::string_view content) {
  const uint32_t blocks = static_cast<uint32_t>(content.size() / blockSize_);
  if (buffered_ && !journal_) {
    if (pending_.empty()) pendingOffset_ = uint64_t{nextFree_} * blockSize_;
    const uint32_t block = nextFree_;
    pending_.append(content);
    nextFree_ += blocks;
    if (pending_.size() >= kPendingLimit) flush();
    return block;
  }
  if (!buffered_) lockAllocation();
  try {
    uint32_t next = buffered_ ? nextFree_ : readNextFree();
    const uint32_t first = (kHeaderSize + blockSize_ - 1) / blockSize_;
    if (next < first) next = first;
    const uint64_t offset = uint64_t{next} * blockSize_;
    if (journal_) {
      const uint64_t size = file_.size();
      if (offset < size) journal_->beforeWrite(file_, FileKind::Memo, offset, content.size());
      // Noted even when the blocks land on leftovers past the free pointer, so that undoing it
      // always knows where the memos ended.
      journal_->beforeExtend(file_, FileKind::Memo, std::min(size, offset), offset + content.size());
      journal_->beforeWrite(file_, FileKind::Memo, 0, 4);
    }
    file_.writeAt(offset, content.data(), content.size());
    char head[4];
    putBe32(head, next + blocks);
    file_.writeAt(0, head, 4);
    nextFree_ = next + blocks;
    unlockAllocation();
    return next;
  } catch (...) {
    unlockAllocation();
    throw;
  }
}

uint32_t MemoFile::write(uint32_t oldBlock, std::string_view bytes) {
  if (!writable_)
    throw DbfError("El archivo de memos " + file_.path().filename().string() + " es de solo lectura",
                   "Escribir memo");
  if (bytes.empty()) return 0;
  if (bytes.size() > 0xFFFFFFF0u - 8) throw DbfError("El memo es demasiado largo", "Escribir memo");
  const uint64_t total = 8 + bytes.size();
  const uint64_t needed = (total + blockSize_ - 1) / blockSize_;
  std::string content(needed * blockSize_, '\0');
  putBe32(&content[0], 1);  // text memo
  putBe32(&content[4], static_cast<uint32_t>(bytes.size()));
  std::memcpy(&content[8], bytes.data(), bytes.size());

  if (oldBlock != 0) {
    // Rewrite in place when the new text fits the blocks the old one took.
    const uint64_t offset = uint64_t{oldBlock} * blockSize_;
    const uint64_t end = fileEnd();
    if (offset >= kHeaderSize && offset + 8 <= end) {
      char head[8];
      if (!pending_.empty() && offset >= pendingOffset_) {
        std::memcpy(head, pending_.data() + (offset - pendingOffset_), 8);
      } else {
        file_.readExact(offset, head, 8);
      }
      const uint64_t oldBlocks = (8 + uint64_t{be32(head + 4)} + blockSize_ - 1) / blockSize_;
      if (needed <= oldBlocks && offset + total <= end) {
        if (!pending_.empty() && offset >= pendingOffset_) {
          std::memcpy(pending_.data() + (offset - pendingOffset_), content.data(), total);
        } else {
          if (journal_) journal_->beforeWrite(file_, FileKind::Memo, offset, total);
          file_.writeAt(offset, content.data(), total);
        }
        return oldBlock;
      }
    }
  }
  return allocate(content);
}

void MemoFile::flush() {
  if (pending_.empty()) return;
  file_.writeAt(pendingOffset_, pending_.data(), pending_.size());
  pending_.clear();
  char head[4];
  putBe32(head, nextFree_);
  file_.writeAt(0, head, 4);
}

void MemoFile::sync() {
  flush();
  if (writable_) file_.sync();
}

void MemoFile::close() {
  if (!file_.isOpen()) return;
  flush();
  file_.close();
}

void MemoFile::setJournal(WriteJournal* journal) {
  if (journal) flush();
  journal_ = journal;
}

void MemoFile::endTransaction() {
  journal_ = nullptr;
  unlockAllocation();
}

void MemoFile::reset() {
  pending_.clear();
  const uint32_t first = (kHeaderSize + blockSize_ - 1) / blockSize_;
  file_.truncate(uint64_t{first} * blockSize_);
  char head[4];
  putBe32(head, first);
  file_.writeAt(0, head, 4);
  nextFree_ = first;
}

void MemoFile::refresh() {
  pending_.clear();
  nextFree_ = readNextFree();
}

}  // namespace noravik::dbf
