#include "platform/dbf/memo_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <mutex>

#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"

namespace noravik::dbf {

namespace {

// A memo's first byte held for reading while its length and blocks are read (network path only).
struct ReadHold {
  ReadHold(const RawFile& f, uint64_t offset) : file(f), at(offset) { file.holdForRead(at, 1); }
  ~ReadHold() {
    try {
      file.releaseForRead(at, 1);
    } catch (const DbfError&) {
      // The hold goes with the handle at the latest.
    }
  }
  ReadHold(const ReadHold&) = delete;
  ReadHold& operator=(const ReadHold&) = delete;
  const RawFile& file;
  uint64_t at;
};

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

// The free list in the header: mark, copy of the next-free pointer, run count, checksum, runs.
constexpr char kFreeMark[4] = {'N', 'V', 'K', 'F'};
constexpr size_t kListAt = 8;
constexpr size_t kRunsAt = 24;
// The header's last 16 bytes: the first record whose new memo may not be on disk yet (see
// MemoFile::unsettledFrom): mark, record, check, four zero bytes.
constexpr char kUnsettledMark[4] = {'N', 'V', 'K', 'P'};
constexpr size_t kUnsettledAt = MemoFile::kHeaderSize - 16;
constexpr size_t kMaxRuns = (kUnsettledAt - kRunsAt) / 8;
// A new row's memo put where the file ends goes out with no sync while the rows judged after a
// power cut (from the unsettled record on) stay within this span of records.
constexpr uint32_t kUnsettledSpan = 16384;

// The owner mark after a memo's text: record (4 bytes), field (1 byte; tables have at most 255
// fields) and a 24-bit check tied to the block, so that other bytes pass for a mark only by a rare
// accident.
constexpr size_t kOwnerMark = 8;
// The owner mark of a block known to be the memo of several records.
constexpr MemoOwner kSharedOwner{0xFFFFFFFFu, 0xFF};

uint32_t fnv1a(const char* p, size_t len, uint32_t h = 2166136261u) {
  for (size_t i = 0; i < len; ++i) h = (h ^ static_cast<uint8_t>(p[i])) * 16777619u;
  return h;
}

uint32_t ownerCheck(uint32_t block, const char* recnoAndField) {
  char b[9];
  putBe32(b, block);
  std::memcpy(b + 4, recnoAndField, 5);
  return fnv1a(b, sizeof b) & 0xFFFFFF;
}

void putOwner(char* p, uint32_t block, const MemoOwner& owner) {
  putBe32(p, owner.recno);
  p[4] = static_cast<char>(owner.field);
  const uint32_t check = ownerCheck(block, p);
  p[5] = static_cast<char>(check >> 16);
  p[6] = static_cast<char>(check >> 8);
  p[7] = static_cast<char>(check);
}

uint32_t unsettledCheck(const char* record) {
  return fnv1a(record, 8, 0x5bd1e995u);
}

// The unsettled record at `p` (16 bytes): the record it names, 0 for none or when it does not check out.
uint32_t unsettledIn(const char* p) {
  if (std::memcmp(p, kUnsettledMark, sizeof kUnsettledMark) != 0) return 0;
  return unsettledCheck(p) == be32(p + 8) ? be32(p + 4) : 0;
}

bool allZero(const char* p, size_t len) {
  return std::all_of(p, p + len, [](char c) { return c == 0; });
}

// The owner an owner mark names, when it is one of ours for that block.
std::optional<MemoOwner> ownerOf(const char* p, uint32_t block) {
  const uint32_t check = (static_cast<uint32_t>(static_cast<uint8_t>(p[5])) << 16) |
                         (static_cast<uint32_t>(static_cast<uint8_t>(p[6])) << 8) |
                         static_cast<uint32_t>(static_cast<uint8_t>(p[7]));
  MemoOwner o{be32(p), static_cast<uint8_t>(p[4])};
  if (o.recno == 0 || check != ownerCheck(block, p)) return std::nullopt;
  return o;
}

// A memo field's block number: 4 bytes little-endian, or digits with blanks around; nullopt when
// the bytes are neither.
std::optional<uint32_t> pointerIn(const char* p, int length) {
  if (length == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  std::string_view s(p, static_cast<size_t>(length));
  auto blank = [](char c) { return c == ' ' || c == '\0'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

std::function<void(const std::string&)>& warningSink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

}  // namespace

void setWarningSink(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(sinkMutex());
  warningSink() = std::move(sink);
}

void warn(const std::string& text) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard lock(sinkMutex());
    sink = warningSink();
  }
  if (sink) {
    sink(text);
  } else {
    std::cerr << text << '\n';
  }
}

MemoFile MemoFile::create(RawFile file, uint32_t blockSize) {
  if (blockSize < 1 || blockSize > 65535)
    throw DbfError("Tamaño de bloque de memo inválido: " + std::to_string(blockSize), "Crear memo");
  MemoFile m;
  m.file_ = std::move(file);
  m.blockSize_ = blockSize;
  m.writable_ = true;
  std::string header(kHeaderSize, '\0');
  const uint32_t first = m.firstBlock();
  putBe32(&header[0], first);
  header[6] = static_cast<char>(blockSize >> 8);
  header[7] = static_cast<char>(blockSize & 0xFF);
  std::memcpy(m.sizeBytes_, &header[4], 4);
  // The file always spans whole blocks, header included.
  header.resize(uint64_t{first} * blockSize, '\0');
  m.file_.writeAt(0, header.data(), header.size());
  m.cached_.nextFree = first;
  return m;
}

MemoFile MemoFile::open(const std::filesystem::path& path, bool writable, bool buffered) {
  MemoFile m;
  m.file_ = RawFile::open(path, (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW);
  m.writable_ = writable;
  m.buffered_ = buffered && writable;
  char head[8];
  if (m.file_.readAt(0, head, sizeof head) != sizeof head)
    throw DbfError("El archivo de memos " + path.string() + " está truncado", "Abrir memo", {path.string()});
  m.blockSize_ = (static_cast<uint8_t>(head[6]) << 8) | static_cast<uint8_t>(head[7]);
  if (m.blockSize_ == 0)
    throw DbfError("El archivo de memos " + path.string() + " tiene un tamaño de bloque inválido (0)",
                   "Abrir memo", {path.string()});
  std::memcpy(m.sizeBytes_, head + 4, 4);
  if (m.buffered_) m.cached_ = m.readHeader();
  return m;
}

uint32_t MemoFile::firstBlock() const {
  return (kHeaderSize + blockSize_ - 1) / blockSize_;
}

MemoFile::HeaderState MemoFile::readHeader() const {
  char h[kHeaderSize] = {};
  file_.readAt(0, h, sizeof h);
  HeaderState s;
  // A pointer into the header (zero in some files) would put new memos over it.
  s.nextFree = std::max<uint64_t>(be32(h), firstBlock());
  const char* area = h + kListAt;
  const size_t listLen = kUnsettledAt - kListAt;
  const bool listOurs = allZero(area, listLen) || std::memcmp(area, kFreeMark, sizeof kFreeMark) == 0;
  const char* tail = h + kUnsettledAt;
  if (!listOurs || (!allZero(tail, 16) && !unsettledIn(tail) && allZero(area, listLen))) {
    s.ownsArea = false;  // another engine's bytes: nothing of ours is kept there
    return s;
  }
  s.unsettled = unsettledIn(tail);
  if (allZero(area, listLen)) return s;
  // Our list: taken only when every part of it checks out, else dropped (and rewritten empty).
  const uint32_t copy = be32(h + 12);
  const size_t count = static_cast<uint8_t>(h[16]) << 8 | static_cast<uint8_t>(h[17]);
  if (copy != be32(h) || count > kMaxRuns) return s;
  char sum[8];
  std::memcpy(sum, h + 12, 8);
  if (fnv1a(h + kRunsAt, count * 8, fnv1a(sum, 8)) != be32(h + 20)) return s;
  std::vector<Run> runs;
  uint64_t floor = firstBlock();
  for (size_t i = 0; i < count; ++i) {
    const Run r{be32(h + kRunsAt + 8 * i), be32(h + kRunsAt + 8 * i + 4)};
    // Ordered, apart, past the header, below the free pointer, not empty.
    if (r.blocks == 0 || r.start < floor || uint64_t{r.start} + r.blocks > s.nextFree) return s;
    floor = uint64_t{r.start} + r.blocks + 1;
    runs.push_back(r);
  }
  s.runs = std::move(runs);
  return s;
}

void MemoFile::writeHeader(const HeaderState& state) {
  char h[kHeaderSize] = {};
  putBe32(h, static_cast<uint32_t>(state.nextFree));
  std::memcpy(h + 4, sizeBytes_, 4);
  size_t len = 4;
  if (state.ownsArea) {
    len = kHeaderSize;
    if (state.unsettled) {
      char* tail = h + kUnsettledAt;
      std::memcpy(tail, kUnsettledMark, sizeof kUnsettledMark);
      putBe32(tail + 4, state.unsettled);
      putBe32(tail + 8, unsettledCheck(tail));
    }
    if (!state.runs.empty()) {
      std::memcpy(h + kListAt, kFreeMark, sizeof kFreeMark);
      putBe32(h + 12, static_cast<uint32_t>(state.nextFree));
      h[16] = static_cast<char>(state.runs.size() >> 8);
      h[17] = static_cast<char>(state.runs.size());
      for (size_t i = 0; i < state.runs.size(); ++i) {
        putBe32(h + kRunsAt + 8 * i, state.runs[i].start);
        putBe32(h + kRunsAt + 8 * i + 4, state.runs[i].blocks);
      }
      char sum[8];
      std::memcpy(sum, h + 12, 8);
      putBe32(h + 20, fnv1a(h + kRunsAt, state.runs.size() * 8, fnv1a(sum, 8)));
    }
  }
  if (journal_) journal_->beforeWrite(file_, FileKind::Memo, 0, len);
  file_.writeAt(0, h, len);
}

std::vector<std::pair<uint32_t, uint32_t>> MemoFile::freeRuns() const {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const Run& r : (buffered_ ? cached_ : readHeader()).runs) out.emplace_back(r.start, r.blocks);
  return out;
}

// Whether every byte of [at, at + len) is in the file or in the buffered blocks (a hole between the
// two is not).
bool MemoFile::within(uint64_t at, uint64_t len, uint64_t fileSize) const {
  const uint64_t end = at + len;
  if (end <= fileSize) return true;
  if (pending_.empty()) return false;
  return std::max(at, fileSize) >= pendingOffset_ && end <= pendingOffset_ + pending_.size();
}

// The buffered blocks stand for the file's bytes in their range; the rest comes from the file.
void MemoFile::readRange(uint64_t at, char* out, size_t len) const {
  const uint64_t end = at + len;
  const uint64_t pendStart = pendingOffset_, pendEnd = pendingOffset_ + pending_.size();
  if (pending_.empty() || end <= pendStart || at >= pendEnd) {
    file_.readExact(at, out, len);
    return;
  }
  if (at < pendStart) file_.readExact(at, out, pendStart - at);
  const uint64_t from = std::max(at, pendStart), to = std::min(end, pendEnd);
  std::memcpy(out + (from - at), pending_.data() + (from - pendStart), to - from);
  if (end > pendEnd) file_.readExact(pendEnd, out + (pendEnd - at), end - pendEnd);
}

void MemoFile::writeRange(uint64_t at, const char* data, size_t len) {
  const uint64_t end = at + len;
  const uint64_t pendStart = pendingOffset_, pendEnd = pendingOffset_ + pending_.size();
  if (pending_.empty() || end <= pendStart || at >= pendEnd) {
    if (journal_) journal_->beforeWrite(file_, FileKind::Memo, at, len);
    file_.writeAt(at, data, len);
    return;
  }
  if (at < pendStart) file_.writeAt(at, data, pendStart - at);
  const uint64_t from = std::max(at, pendStart), to = std::min(end, pendEnd);
  std::memcpy(pending_.data() + (from - pendStart), data + (from - at), to - from);
  if (end > pendEnd) file_.writeAt(pendEnd, data + (pendEnd - at), end - pendEnd);
}

std::string MemoFile::read(uint32_t block, const MemoOwner* owner) const {
  if (block == 0) return {};
  const uint64_t offset = uint64_t{block} * blockSize_;
  auto damaged = [&](const std::string& why) {
    throw DbfError("El memo del bloque " + std::to_string(block) + " de " + file_.path().filename().string() +
                       " está dañado: " + why,
                   "Leer memo", {file_.path().string(), std::to_string(block)});
  };
  if (offset < kHeaderSize) damaged("apunta a la cabecera del archivo");
  // On a network share the file's size and blocks are read under a lock of the memo file (a lock of
  // the table's record does not make the client look at this file again).
  ReadHold hold(file_, offset);
  const size_t extra = owner ? kOwnerMark : 0;
  // A short memo comes whole in one read of the blocks ahead, with its length and owner mark: the
  // bytes read are in the file, so neither its size nor a second read is needed. On this computer
  // they are copied from the file's mapping (a memo's blocks are never rewritten while a record
  // points at them), else read.
  if (pending_.empty()) {
    char ahead[kReadAhead];
    const char* bytes = file_.overlay() ? nullptr : mapped(offset, sizeof ahead);
    const size_t got = bytes ? sizeof ahead : file_.readAt(offset, ahead, sizeof ahead);
    if (!bytes) bytes = ahead;
    if (got >= 8) {
      const uint32_t len = be32(bytes + 4);
      if (size_t{len} + extra <= got - 8)
        return ownedMemo(std::string(bytes + 8, len + extra), len, block, owner);
    }
  }
  const uint64_t size = file_.size();
  if (!within(offset, 8, size)) damaged("apunta más allá del final del archivo");
  char head[8];
  readRange(offset, head, 8);
  const uint32_t len = be32(head + 4);
  if (!within(offset + 8, len, size))
    damaged("su longitud (" + std::to_string(len) + ") pasa del final del archivo");
  // The owner mark comes in the same read when it is asked for.
  const bool marked = owner && within(offset + 8, len + kOwnerMark, size);
  std::string out(len + (marked ? kOwnerMark : 0), '\0');
  if (!out.empty()) readRange(offset + 8, out.data(), out.size());
  return ownedMemo(std::move(out), len, block, marked ? owner : nullptr);
}

// The mapping only mirrors the file's bytes: looking through it leaves the memo file as it was.
const char* MemoFile::mapped(uint64_t offset, size_t len) const {
  return const_cast<RawFile&>(file_).mappedRange(offset, len);
}

// `text` holds a memo of `len` bytes and, with `owner`, its owner mark after them: the memo, with a
// mark that names another record reported as shared.
std::string MemoFile::ownedMemo(std::string text, uint32_t len, uint32_t block,
                                const MemoOwner* owner) const {
  if (owner) {
    const auto named = ownerOf(text.data() + len, block);
    if (named && named->recno != owner->recno) reportShared(block, named->recno, owner->recno);
    text.resize(len);
  }
  return text;
}

// Two records point at one block: it is kept for both and never freed by this handle.
void MemoFile::reportShared(uint32_t block, uint32_t owner, uint32_t other) const {
  if (!shared_.insert(block).second) return;
  warn("El bloque " + std::to_string(block) + " de " + file_.path().filename().string() +
       (owner == kSharedOwner.recno
            ? " es el memo de varios registros, entre ellos el " + std::to_string(other)
            : " es el memo de los registros " + std::to_string(owner) + " y " + std::to_string(other)) +
       ": se conserva para todos y no se reutilizará");
}

void MemoFile::lockAllocation() {
  if (allocationLocked_) return;
  WaitResult r = file_.lockWaiting(locks::kMemo, 1, true, wait_);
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

void MemoFile::requireRoom(uint64_t start, uint64_t blocks) const {
  if (start + blocks > kBlockLimit)
    throw DbfError("El archivo de memos " + file_.path().filename().string() +
                       " llegó al límite de bloques del formato: el memo no cabe. Compacte la tabla.",
                   "Escribir memo", {file_.path().string()});
}

// Takes blocks for `content` (whole blocks) from the smallest free run that holds them, else at the
// free pointer, and writes it there with the owner mark (tied to the block) at `markAt`.
std::optional<uint32_t> MemoFile::takeFromRuns(HeaderState& s, uint64_t blocks) {
  auto best = s.runs.end();
  for (auto it = s.runs.begin(); it != s.runs.end(); ++it)
    if (it->blocks >= blocks && (best == s.runs.end() || it->blocks < best->blocks)) best = it;
  if (best == s.runs.end()) return std::nullopt;
  const uint32_t start = best->start;
  best->start += static_cast<uint32_t>(blocks);
  best->blocks -= static_cast<uint32_t>(blocks);
  if (best->blocks == 0) s.runs.erase(best);
  return start;
}

uint32_t MemoFile::allocateBuffered(std::string& content, size_t markAt, const MemoOwner& owner, uint64_t blocks) {
  if (auto reused = takeFromRuns(cached_, blocks)) {
    putOwner(&content[markAt], *reused, owner);
    writeRange(uint64_t{*reused} * blockSize_, content.data(), content.size());
    headerDirty_ = true;
    unsynced_ = true;
    return *reused;
  }
  const uint64_t start = cached_.nextFree;
  requireRoom(start, blocks);
  if (!pending_.empty() && pendingOffset_ + pending_.size() != start * blockSize_) flush();
  if (pending_.empty()) pendingOffset_ = start * blockSize_;
  putOwner(&content[markAt], static_cast<uint32_t>(start), owner);
  pending_.append(content);
  cached_.nextFree = start + blocks;
  headerDirty_ = true;
  unsynced_ = true;
  if (pending_.size() >= kPendingLimit) flush();
  return static_cast<uint32_t>(start);
}

void MemoFile::writeUnsettledHeader(HeaderState& s, uint32_t recno) {
  // The row need not wait for a sync: from the unsettled record on, rows are judged after a power
  // cut. The mark is on disk before the first row that relies on it; a span grown too long is
  // shortened once everything before this memo is on disk.
  holdUnsettled();
  if (s.unsettled == 0 || recno < s.unsettled) {
    s.unsettled = recno;  // a file that never had the record, or rows dropped since
    writeHeader(s);
    file_.sync();
  } else if (recno - s.unsettled >= kUnsettledSpan && rowsDurable_) {
    writeHeader(s);
    file_.sync();
    rowsDurable_();
    s.unsettled = recno;
    writeHeader(s);
  } else {
    writeHeader(s);
  }
  settleOnClose_ = true;
}

uint32_t MemoFile::allocate(std::string& content, size_t markAt, const MemoOwner& owner, bool newRow) {
  const uint64_t blocks = content.size() / blockSize_;
  releaseAwaiting();
  if (buffered_ && !journal_) return allocateBuffered(content, markAt, owner, blocks);
  if (!buffered_) lockAllocation();
  std::optional<Run> taken;
  try {
    HeaderState s = buffered_ ? cached_ : readHeader();
    mergeReleasable(s);
    // A new row's memo (shared use, outside a transaction) goes where the file ends, so that a power
    // cut that takes it leaves evidence (a pointer past the end or to zeros) instead of old text.
    const bool settleLater = newRow && !buffered_ && !journal_ && s.ownsArea;
    bool quiet = false;
    uint64_t start;
    std::optional<uint32_t> reused;
    if (!settleLater) reused = takeFromRuns(s, blocks);
    if (reused) {
      start = *reused;
      taken = Run{*reused, static_cast<uint32_t>(blocks)};
      putOwner(&content[markAt], static_cast<uint32_t>(start), owner);
      writeRange(start * blockSize_, content.data(), content.size());
    } else {
      start = s.nextFree;
      requireRoom(start, blocks);
      taken = Run{static_cast<uint32_t>(start), static_cast<uint32_t>(blocks)};
      const uint64_t offset = start * blockSize_;
      const uint64_t size = journal_ || settleLater ? file_.size() : 0;
      if (journal_) {
        if (offset < size) journal_->beforeWrite(file_, FileKind::Memo, offset, content.size());
        // Noted even when the blocks land on leftovers past the free pointer, so that undoing it
        // always knows where the memos ended.
        journal_->beforeExtend(file_, FileKind::Memo, std::min(size, offset), offset + content.size());
      }
      putOwner(&content[markAt], static_cast<uint32_t>(start), owner);
      quiet = settleLater && offset >= size;
      file_.writeExtending(offset, content.data(), content.size());
      s.nextFree = start + blocks;
    }
    if (quiet) {
      writeUnsettledHeader(s, owner.recno);
    } else {
      writeHeader(s);
      if (buffered_) cached_ = s;
      if (!journal_) unsynced_ = true;
    }
    unlockAllocation();
    return static_cast<uint32_t>(start);
  } catch (...) {
    // A header write that failed may still have moved the free pointer past the blocks, or taken
    // them off the list: nobody points at them, so they are offered again (a run the header still
    // lists, or past its free pointer, is not taken twice).
    if (taken && !journal_) releasable_.push_back(*taken);
    unlockAllocation();
    throw;
  }
}

uint32_t MemoFile::write(uint32_t oldBlock, std::string_view bytes, MemoOwner owner, bool newRow) {
  if (!writable_)
    throw DbfError("El archivo de memos " + file_.path().filename().string() + " es de solo lectura",
                   "Escribir memo");
  uint32_t block = 0;
  if (!bytes.empty()) {
    if (bytes.size() > 0xFFFFFFF0u - 8 - kOwnerMark)
      throw DbfError("El memo es demasiado largo", "Escribir memo");
    const uint64_t total = 8 + bytes.size() + kOwnerMark;
    const uint64_t needed = (total + blockSize_ - 1) / blockSize_;
    std::string content(needed * blockSize_, '\0');
    putBe32(&content[0], 1);  // text memo
    putBe32(&content[4], static_cast<uint32_t>(bytes.size()));
    std::memcpy(&content[8], bytes.data(), bytes.size());
    block = allocate(content, 8 + bytes.size(), owner, newRow);
    changeAllocated_.push_back({block, static_cast<uint32_t>(needed)});
  }
  deferFree(oldBlock, owner);
  return block;
}

// Reads the owner mark of the memo at `block` into `mark` and returns the memo's length; nullopt
// when the memo is not whole in the file. A short memo comes whole, mark included, in one read.
std::optional<uint64_t> MemoFile::readMark(uint32_t block, char* mark) const {
  const uint64_t offset = uint64_t{block} * blockSize_;
  ReadHold hold(file_, offset);
  char first[256];
  size_t got;
  if (pending_.empty()) {
    got = file_.readAt(offset, first, sizeof first);
  } else {
    got = within(offset, 8, file_.size()) ? 8 : 0;
    if (got) readRange(offset, first, 8);
  }
  if (got < 8) return std::nullopt;
  const uint64_t len = be32(first + 4);
  if (8 + len + kOwnerMark <= got) {
    std::memcpy(mark, first + 8 + len, kOwnerMark);
  } else if (pending_.empty()) {
    if (file_.readAt(offset + 8 + len, mark, kOwnerMark) != kOwnerMark) return std::nullopt;
  } else {
    if (!within(offset + 8 + len, kOwnerMark, file_.size())) return std::nullopt;
    readRange(offset + 8 + len, mark, kOwnerMark);
  }
  return len;
}

void MemoFile::deferFree(uint32_t block, MemoOwner owner) {
  if (block == 0 || !writable_ || block < firstBlock() || shared_.count(block)) return;
  // Only a whole memo that names this owner is freed; anything else is left as it is.
  char mark[kOwnerMark];
  const auto len = readMark(block, mark);
  if (!len) return;
  const auto named = ownerOf(mark, block);
  if (!named) return;
  if (named->recno != owner.recno || named->field != owner.field) {
    if (named->recno != owner.recno) reportShared(block, named->recno, owner.recno);
    return;
  }
  const uint64_t blocks = (8 + *len + kOwnerMark + blockSize_ - 1) / blockSize_;
  changeFreed_.push_back({block, static_cast<uint32_t>(blocks)});
}

void MemoFile::claimRecord(const std::vector<Field>& fields, uint32_t recno, const char* image,
                           const char* before) {
  if (!writable_) return;
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    if (f.type != FieldType::Memo) continue;
    const char* p = image + f.offset;
    if (before && std::memcmp(p, before + f.offset, static_cast<size_t>(f.length)) == 0) continue;
    const auto block = pointerIn(p, f.length);
    if (!block || *block < firstBlock()) continue;
    char mark[kOwnerMark];
    const auto len = readMark(*block, mark);
    const auto named = len ? ownerOf(mark, *block) : std::nullopt;
    if (!named || (named->recno == recno && named->field == i) || named->recno == kSharedOwner.recno)
      continue;
    putOwner(mark, *block, kSharedOwner);
    writeRange(uint64_t{*block} * blockSize_ + 8 + *len, mark, kOwnerMark);
    reportShared(*block, named->recno, recno);
  }
}

// Adds a run to the list, joined with its neighbours; refuses one that is not wholly allocated
// space outside every other run. A full list drops its smallest runs.
bool MemoFile::addFree(HeaderState& s, const Run& run) const {
  if (!s.ownsArea || run.blocks == 0 || run.start < firstBlock() ||
      uint64_t{run.start} + run.blocks > s.nextFree)
    return false;
  auto at = std::lower_bound(s.runs.begin(), s.runs.end(), run.start,
                             [](const Run& r, uint32_t start) { return r.start < start; });
  if (at != s.runs.end() && uint64_t{run.start} + run.blocks > at->start) return false;
  if (at != s.runs.begin() && uint64_t{std::prev(at)->start} + std::prev(at)->blocks > run.start)
    return false;
  at = s.runs.insert(at, run);
  if (std::next(at) != s.runs.end() && at->start + at->blocks == std::next(at)->start) {
    at->blocks += std::next(at)->blocks;
    s.runs.erase(std::next(at));
  }
  if (at != s.runs.begin() && std::prev(at)->start + std::prev(at)->blocks == at->start) {
    std::prev(at)->blocks += at->blocks;
    s.runs.erase(at);
  }
  while (s.runs.size() > kMaxRuns)
    s.runs.erase(std::min_element(s.runs.begin(), s.runs.end(),
                                  [](const Run& a, const Run& b) { return a.blocks < b.blocks; }));
  return true;
}

void MemoFile::changeWritten() {
  changeAllocated_.clear();
  // In a transaction the commit puts the record on disk; otherwise it is there once the table is
  // synced (see setRowsDurable).
  auto& freed = journal_ ? deferred_ : awaiting_;
  freed.insert(freed.end(), changeFreed_.begin(), changeFreed_.end());
  changeFreed_.clear();
}

void MemoFile::changeDropped() {
  changeFreed_.clear();
  // No record points at these blocks; one whose failed write was put back is on disk with the table.
  auto& freed = journal_ ? deferred_ : awaiting_;
  freed.insert(freed.end(), changeAllocated_.begin(), changeAllocated_.end());
  changeAllocated_.clear();
}

void MemoFile::rowsSynced() {
  releasable_.insert(releasable_.end(), awaiting_.begin(), awaiting_.end());
  awaiting_.clear();
  if (buffered_ && !journal_ && !releasable_.empty()) headerDirty_ |= mergeReleasable(cached_);
}

// Before an allocation may take blocks freed by records written since the table was last synced,
// the table is synced; when that fails they wait for a later allocation.
void MemoFile::releaseAwaiting() {
  if (awaiting_.empty() || !rowsDurable_) return;
  try {
    rowsDurable_();
  } catch (const DbfError&) {
    return;
  }
  rowsSynced();
}

void MemoFile::releaseDeferred() {
  releasable_.insert(releasable_.end(), deferred_.begin(), deferred_.end());
  deferred_.clear();
  if (buffered_ && !journal_ && !releasable_.empty()) headerDirty_ |= mergeReleasable(cached_);
}

// Puts the released runs in the header now, if the allocation lock is free: freeing never waits and
// never fails the write it follows. Runs not listed go with the next allocation; a failed header
// write loses them until a pack.
void MemoFile::publishReleased() {
  if (releasable_.empty() || !writable_ || journal_) return;
  try {
    if (!allocationLocked_ && !buffered_) {
      if (!file_.tryLock(locks::kMemo, 1, true)) return;
      allocationLocked_ = true;
    }
    HeaderState s = buffered_ ? cached_ : readHeader();
    if (mergeReleasable(s)) writeHeader(s);
    if (buffered_) cached_ = s;
    unlockAllocation();
  } catch (const DbfError&) {
    releasable_.clear();
    try {
      unlockAllocation();
    } catch (const DbfError&) {
      // The lock goes with the handle at the latest.
    }
  }
}

bool MemoFile::mergeReleasable(HeaderState& state) {
  bool changed = false;
  for (const Run& r : releasable_) changed |= addFree(state, r);
  releasable_.clear();
  return changed;
}

void MemoFile::flush() {
  if (!pending_.empty()) {
    file_.writeAt(pendingOffset_, pending_.data(), pending_.size());
    pending_.clear();
  }
  if (headerDirty_) {
    writeHeader(cached_);
    headerDirty_ = false;
  }
}

void MemoFile::makeDurable() {
  flush();
  if (!unsynced_ || journal_) return;
  file_.sync();
  unsynced_ = false;
}

void MemoFile::settle(const std::function<uint32_t()>& countNow, const std::function<void()>& rowsDurable) {
  if (!writable_ || journal_ || !settleOnClose_) return;
  flush();
  if (!buffered_) lockAllocation();
  try {
    HeaderState s = readHeader();
    // Every row counted now had its memo written before this lock was taken: the sync puts them all
    // on disk, and only rows appended from here on are judged after a power cut.
    const uint32_t count = countNow();
    file_.sync();
    rowsDurable();
    unsynced_ = false;
    settleOnClose_ = false;
    if (s.ownsArea && count < UINT32_MAX && s.unsettled != count + 1) {
      s.unsettled = count + 1;
      writeHeader(s);  // on disk with the next sync; until then more rows than needed are judged
    }
  } catch (...) {
    unlockAllocation();
    throw;
  }
  unlockAllocation();
  releaseUnsettled();
}

void MemoFile::settleJudged(uint32_t judged, const std::function<void()>& rowsDurable) {
  if (!writable_ || journal_ || buffered_ || judged == UINT32_MAX) return;
  lockAllocation();
  try {
    HeaderState s = readHeader();
    // A live writer's rows are its own to settle; a record already past them needs nothing.
    if (s.ownsArea && s.unsettled != 0 && s.unsettled <= judged && !unsettledHasWriter()) {
      // The rows were whole in the file, not necessarily on the disk: memos first, then the rows,
      // then the record that stops them being judged.
      flush();
      file_.sync();
      rowsDurable();
      s.unsettled = judged + 1;
      writeHeader(s);
    }
  } catch (...) {
    unlockAllocation();
    throw;
  }
  unlockAllocation();
}

void MemoFile::holdUnsettled() {
  // Taken before the header can name rows of this handle's; shared, so it never waits.
  if (!settleOnClose_ && !file_.tryLock(locks::kUnsettled, 1, false))
    throw DbfError("No se pudo bloquear el archivo de memos " + file_.path().filename().string(),
                   "Bloquear", {file_.path().string()});
}

void MemoFile::releaseUnsettled() {
  try {
    file_.unlock(locks::kUnsettled, 1);
  } catch (const DbfError&) {
    // The lock goes with the handle at the latest; until then openings judge nothing of this file.
  }
}

uint32_t MemoFile::unsettledFrom() const {
  ReadHold hold(file_, 0);
  const HeaderState s = readHeader();
  return s.ownsArea ? s.unsettled : 0;
}

bool MemoFile::unsettledHasWriter() const {
  return file_.isLockedElsewhere(locks::kUnsettled, 1);
}

uint32_t MemoFile::unsettledFromFile(const std::filesystem::path& path) {
  try {
    return MemoFile::open(path, false, false).unsettledFrom();
  } catch (const DbfError&) {
    return 0;
  }
}

std::optional<uint64_t> MemoFile::endIfWhole(uint32_t block) const {
  if (block < firstBlock()) return uint64_t{0};  // damage that reading the memo reports, not a cut
  const uint64_t offset = uint64_t{block} * blockSize_;
  ReadHold hold(file_, offset);
  const uint64_t size = file_.size();
  char head[8];
  if (offset + 8 > size || file_.readAt(offset, head, 8) != 8 || allZero(head, 8)) return std::nullopt;
  const uint64_t end = offset + 8 + be32(head + 4);
  if (end > size) return std::nullopt;
  return (end + kOwnerMark + blockSize_ - 1) / blockSize_;
}

void MemoFile::claimUpTo(uint64_t endBlock) {
  if (!writable_ || buffered_) return;
  {
    ReadHold hold(file_, 0);
    if (readHeader().nextFree >= endBlock) return;  // as always but after a power cut
  }
  lockAllocation();
  try {
    HeaderState s = readHeader();
    if (s.nextFree < endBlock) {
      s.nextFree = endBlock;
      writeHeader(s);
    }
  } catch (...) {
    unlockAllocation();
    throw;
  }
  unlockAllocation();
}

void MemoFile::sync() {
  publishReleased();
  flush();
  if (writable_) file_.sync();
  unsynced_ = false;
}

void MemoFile::close() {
  if (!file_.isOpen()) return;
  // A record change that was never written keeps the memos it replaced.
  changeFreed_.clear();
  changeAllocated_.clear();
  deferred_.clear();
  awaiting_.clear();
  publishReleased();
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
  changeFreed_.clear();
  changeAllocated_.clear();
  deferred_.clear();
  awaiting_.clear();
  releasable_.clear();
  shared_.clear();
  const uint32_t first = firstBlock();
  file_.truncate(uint64_t{first} * blockSize_);
  HeaderState s = readHeader();
  s.nextFree = first;
  s.runs.clear();
  s.unsettled = 0;
  settleOnClose_ = false;
  releaseUnsettled();
  writeHeader(s);
  cached_ = s;
  headerDirty_ = false;
}

void MemoFile::refresh() {
  pending_.clear();
  changeFreed_.clear();
  changeAllocated_.clear();
  deferred_.clear();
  awaiting_.clear();
  headerDirty_ = false;
  if (buffered_) cached_ = readHeader();
}

}  // namespace noravik::dbf

namespace noravik::dbf {

MemoCompaction::MemoCompaction(MemoFile& memo, const std::vector<Field>& fields)
    : memo_(memo), target_(memo.path()) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].type == FieldType::Memo) memoFields_.emplace_back(static_cast<uint16_t>(i), &fields[i]);
  memo_.flush();
  RawFile fresh = RawFile::createBeside(target_, ".pack");
  temp_ = fresh.path();
  out_ = MemoFile::create(std::move(fresh), memo_.blockSize());
  out_.buffered_ = true;
}

MemoCompaction::~MemoCompaction() {
  if (finished_) return;
  out_.pending_.clear();
  out_.headerDirty_ = false;
  if (!sealed_) out_.file_.close();
  std::error_code ec;
  std::filesystem::remove(temp_, ec);
}

void MemoCompaction::copyRecord(char* image, uint32_t recno) {
  for (const auto& [index, f] : memoFields_) {
    char* p = image + f->offset;
    std::string text;
    try {
      const auto block = pointerIn(p, f->length);
      if (!block) throw DbfError("el puntero no es un número de bloque", "Compactar memos");
      text = memo_.read(*block);
    } catch (const DbfError& e) {
      warn("El memo del campo " + f->name + " del registro " + std::to_string(recno) + " (" +
           memo_.path().filename().string() + ") está dañado y queda vacío: " + e.description());
    }
    const uint32_t block = text.empty() ? 0 : out_.write(0, text, {recno, index});
    out_.changeAllocated_.clear();  // a new file, written whole: nothing to give back
    if (f->length == 4) {
      std::memcpy(p, &block, 4);
      continue;
    }
    const std::string digits = block ? std::to_string(block) : std::string();
    if (digits.size() > static_cast<size_t>(f->length))
      throw DbfError("El campo " + f->name + " no puede guardar el bloque de memo " + digits,
                     "Compactar memos");
    std::memset(p, ' ', static_cast<size_t>(f->length));
    std::memcpy(p + f->length - static_cast<int>(digits.size()), digits.data(), digits.size());
  }
}

void MemoCompaction::seal() {
  if (sealed_) return;
  out_.flush();
  out_.file_.sync();
  out_.file_.close();
  sealed_ = true;
}

void MemoCompaction::finish() {
  seal();
  renameFile(temp_, target_);
  finished_ = true;
  syncFolder(target_.parent_path().empty() ? std::filesystem::path(".") : target_.parent_path());
  MemoFile reopened = MemoFile::open(target_, memo_.writable_, memo_.buffered_);
  reopened.setWaitPolicy(memo_.wait_);
  reopened.setRowsDurable(memo_.rowsDurable_);
  memo_.file_.close();
  memo_ = std::move(reopened);
}

}  // namespace noravik::dbf
