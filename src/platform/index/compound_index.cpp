#include "platform/index/compound_index.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/core/date.h"
#include "platform/index/format.h"

namespace noravik::index {

using namespace format;

namespace {

uint64_t fnv(uint64_t h, std::string_view s) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  h ^= 0xFF;  // ends each piece, so that "ab","c" and "a","bc" differ
  return h * 1099511628211ull;
}

// Gives back the writers' lock taken by lockForWrite() when the scope ends, exceptions included.
struct WriterUnlock {
  PageFile& file;
  ~WriterUnlock() { file.unlockWriter(); }
};

// Entries of one tag gathered from the table, then sorted.
struct Gathered {
  std::vector<char> bytes;
  size_t count = 0;
};

void sortEntries(Gathered& g, int len) {
  // The first 16 bytes as two numbers decide almost every comparison without touching the entries.
  struct Item {
    uint64_t high;
    uint64_t low;
    uint32_t index;
  };
  std::vector<Item> items(g.count);
  for (size_t i = 0; i < g.count; ++i) {
    const unsigned char* e = reinterpret_cast<const unsigned char*>(g.bytes.data() + i * len);
    uint64_t high = 0, low = 0;
    for (int k = 0; k < 8; ++k) high = (high << 8) | (k < len ? e[k] : 0);
    for (int k = 8; k < 16; ++k) low = (low << 8) | (k < len ? e[k] : 0);
    items[i] = {high, low, static_cast<uint32_t>(i)};
  }
  const char* base = g.bytes.data();
  const bool whole = len <= 16;
  auto less = [&](const Item& a, const Item& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    if (whole) return false;
    return std::memcmp(base + size_t(a.index) * len + 16, base + size_t(b.index) * len + 16, len - 16) < 0;
  };
  if (items.size() > 200000) {
    // Large tags sort in two halves at once, then merge.
    const auto middle = items.begin() + static_cast<ptrdiff_t>(items.size() / 2);
    std::thread half([&] { std::sort(items.begin(), middle, less); });
    std::sort(middle, items.end(), less);
    half.join();
    std::inplace_merge(items.begin(), middle, items.end(), less);
  } else {
    std::sort(items.begin(), items.end(), less);
  }
  std::vector<char> sorted(g.count * len);
  for (size_t i = 0; i < g.count; ++i)
    std::memcpy(sorted.data() + i * len, base + size_t(items[i].index) * len, len);
  g.bytes.swap(sorted);
}

// The entries of one tag, sorted within a memory budget: a run that outgrows it is sorted and goes to
// a temporary file, and the runs are merged at the end.
class SortedRuns {
 public:
  SortedRuns(int len, size_t maxEntries, size_t expected) : len_(static_cast<size_t>(len)), max_(maxEntries) {
    buf_.bytes.reserve(std::min(max_, expected) * len_);
  }
  ~SortedRuns() {
    for (auto& r : runs_) std::fclose(r.file);
  }
  SortedRuns(const SortedRuns&) = delete;
  SortedRuns& operator=(const SortedRuns&) = delete;
  SortedRuns(SortedRuns&& o) noexcept
      : len_(o.len_),
        max_(o.max_),
        buf_(std::move(o.buf_)),
        runs_(std::move(o.runs_)),
        prepared_(o.prepared_) {
    o.runs_.clear();
  }

  // Room for the next entry.
  char* next() {
    if (buf_.count == max_) spill();
    buf_.bytes.resize((buf_.count + 1) * len_);
    return buf_.bytes.data() + buf_.count++ * len_;
  }

  // Sorts what is held in memory (the long part of a build; tags may do it at the same time).
  void prepare() {
    if (prepared_) return;
    prepared_ = true;
    if (runs_.empty())
      sortEntries(buf_, static_cast<int>(len_));
    else if (buf_.count)
      spill();
  }

  // Hands every entry to `out` in order.
  template <typename F>
  void drain(F&& out) {
    prepare();
    if (runs_.empty()) {
      for (size_t i = 0; i < buf_.count; ++i) out(buf_.bytes.data() + i * len_);
      return;
    }
    std::vector<char>().swap(buf_.bytes);
    struct Reader {
      std::FILE* file;
      uint64_t left;
      std::vector<char> buf;
      size_t pos = 0, have = 0;
    };
    std::vector<Reader> readers;
    const size_t chunk = std::max<size_t>(1, (size_t{1} << 16) / len_) * len_;
    for (auto& r : runs_) readers.push_back({r.file, r.count, std::vector<char>(chunk)});
    auto current = [&](size_t i) { return readers[i].buf.data() + readers[i].pos; };
    auto advance = [&](size_t i) {  // true while the reader has an entry
      Reader& r = readers[i];
      if (r.have) {
        r.pos += len_;
        --r.left;
      }
      if (r.left == 0) return false;
      if (r.pos >= r.have) {
        const size_t want = std::min<uint64_t>(r.left * len_, r.buf.size());
        if (std::fread(r.buf.data(), 1, want, r.file) != want)
          throw core::Error("No se pudo leer un archivo temporal del índice", "Índice");
        r.have = want;
        r.pos = 0;
      }
      return true;
    };
    auto greater = [&](size_t a, size_t b) { return std::memcmp(current(a), current(b), len_) > 0; };
    std::vector<size_t> heap;
    for (size_t i = 0; i < readers.size(); ++i) {
      readers[i].have = 0;
      if (advance(i)) heap.push_back(i);
    }
    std::make_heap(heap.begin(), heap.end(), greater);
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), greater);
      const size_t i = heap.back();
      out(current(i));
      if (advance(i))
        std::push_heap(heap.begin(), heap.end(), greater);
      else
        heap.pop_back();
    }
  }

 private:
  struct Run {
    std::FILE* file;
    uint64_t count;
  };
  void spill() {
    sortEntries(buf_, static_cast<int>(len_));
    std::FILE* f = std::tmpfile();
    if (!f) throw core::Error("No se pudo crear un archivo temporal para ordenar el índice", "Índice");
    runs_.push_back({f, buf_.count});
    if (std::fwrite(buf_.bytes.data(), 1, buf_.count * len_, f) != buf_.count * len_ || std::fflush(f) != 0)
      throw core::Error("No se pudo escribir un archivo temporal del índice (¿disco lleno?)", "Índice");
    std::rewind(f);
    buf_.count = 0;
    buf_.bytes.clear();
  }

  size_t len_;
  size_t max_;
  Gathered buf_;
  std::vector<Run> runs_;
  bool prepared_ = false;
};

}  // namespace

CompoundIndex::CompoundIndex(const std::filesystem::path& path, std::shared_ptr<const RecordLayout> layout,
                             const std::vector<TagDefinition>& tags, TableSource& table,
                             const IndexOptions& options)
    : file_(path, options.cachePages, options.readOnly),
      layout_(std::move(layout)),
      table_(table),
      options_(options) {
  file_.setLockWait(options.lockWait);
  if (static_cast<int>(tags.size()) > kMaxTags)
    throw core::Error("Demasiadas etiquetas para un índice: " + std::to_string(tags.size()), "Índice",
                      {path.string()});
  for (const auto& t : tags) {
    if (t.name.empty() || t.name.size() > kTagNameSize)
      throw core::Error("Nombre de etiqueta no válido: \"" + t.name + "\"", "Índice", {t.name});
    keys_.push_back(std::make_unique<TagKeys>(t, *layout_));
  }
  for (size_t i = 0; i < keys_.size(); ++i)
    trees_.emplace_back(file_, static_cast<int>(i), keys_[i]->entryLength());
  if (options.readOnly) {
    try {
      if (file_.pagesOnDisk() == 0 || !read([&] { return headerMatches(); })) throw NotCurrent{};
      for (size_t t = 0; t < keys_.size(); ++t)
        if (keys_[t]->dependsOnToday() &&
            get<uint32_t>(file_.header() + kTagsAt + t * kTagEntrySize, kTagBuiltForAt) != todayStamp())
          throw NotCurrent{};
    } catch (const Inconsistent&) {
      throw NotCurrent{};
    } catch (const core::Error&) {
      throw NotCurrent{};  // a writer died half-way: only a rebuild mends it
    }
    return;
  }
  table_.settle();  // the table's count as the file has it now
  file_.header();
  if (!read([&] { return headerMatches(); })) {
    lockForWrite();
    WriterUnlock unlock{file_};
    // Another station may have rebuilt it meanwhile.
    if ((sequence() & 1) || !headerMatches()) rebuildMarked();
  }
}

CompoundIndex::~CompoundIndex() = default;

int CompoundIndex::tagNumber(std::string_view name) const {
  const std::string wanted = core::asciiUpper(name);
  for (size_t i = 0; i < keys_.size(); ++i)
    if (core::asciiUpper(keys_[i]->definition().name) == wanted) return static_cast<int>(i);
  return -1;
}

uint64_t CompoundIndex::sequence() const {
  return get<uint64_t>(const_cast<PageFile&>(file_).header(), kSequenceAt);
}

uint64_t CompoundIndex::currentSequence() {
  return read([&] { return sequence(); });
}

void CompoundIndex::setSequence(uint64_t v) {
  put<uint64_t>(file_.header(), kSequenceAt, v);
  // "Being changed" is in the file, for every station to see, before any page changes there and
  // before the table's row that the change is for: a network client that dies holding it back would
  // leave a row the index lacks under an index that looks current.
  if (v & 1) {
    file_.writeHeader();
    file_.publish();
  }
}

uint32_t CompoundIndex::todayStamp() {
  const core::Date d = core::Date::today();
  return static_cast<uint32_t>(d.year() * 10000 + d.month() * 100 + d.day());
}

uint64_t CompoundIndex::fingerprint() const {
  uint64_t h = 1469598103934665603ull;
  h = fnv(h, std::to_string(kVersion));
  h = fnv(h, std::to_string(layout_->recordLength()));
  for (const auto& f : layout_->fields())
    h = fnv(h, core::asciiUpper(f.name) + "/" + f.type + "/" + std::to_string(f.offset) + "/" +
                   std::to_string(f.length) + "/" + std::to_string(f.decimals));
  for (const auto& k : keys_) {
    const auto& d = k->definition();
    h = fnv(h, core::asciiUpper(d.name) + "\x01" + d.key + "\x01" + d.condition + "\x01" +
                   (d.descending ? "D" : "A") + (d.unique ? "U" : "-"));
  }
  return h;
}

bool CompoundIndex::headerMatches(bool checkCount) {
  const char* h = file_.header();
  if (std::memcmp(h + kMagicAt, kMagic, sizeof kMagic) != 0) return false;
  if (get<uint32_t>(h, kVersionAt) != kVersion || get<uint32_t>(h, kPageSizeAt) != kPageSize) return false;
  if (get<uint64_t>(h, kFingerprintAt) != fingerprint_) return false;
  if (get<uint32_t>(h, kTagsInFileAt) != keys_.size()) return false;
  // Writers check no more than this: a page beyond the file is found when it is read.
  if (!checkCount) return true;
  const uint32_t pages = get<uint32_t>(h, kPageCountAt);
  if (pages < 1 || pages > file_.pagesOnDisk()) return false;
  for (size_t i = 0; i < keys_.size(); ++i) {
    const char* d = h + kTagsAt + i * kTagEntrySize;
    if (get<uint16_t>(d, kTagKeyLengthAt) != keys_[i]->keyLength()) return false;
    for (int at : {kTagRootAt, kTagFirstLeafAt, kTagLastLeafAt}) {
      const uint32_t page = get<uint32_t>(d, at);
      if (page == 0 || page >= pages) return false;
    }
    const uint32_t height = get<uint32_t>(d, kTagHeightAt);
    if (height == 0 || height > 32) return false;
  }
  const uint64_t stamp = table_.stamp();
  if (stamp != 0 && get<uint64_t>(h, kTableStampAt) != stamp) return false;
  return get<uint32_t>(h, kIndexedRecordsAt) == table_.recordCount();
}

void CompoundIndex::lockForWrite() {
  if (!file_.lockWriter(options_.lockWait))
    throw core::Error("El índice " + file_.path().filename().string() +
                          " está ocupado por otra estación desde hace demasiado tiempo. Intente más tarde.",
                      "Índice", {file_.path().string()});
}

void CompoundIndex::lockForRead() {
  if (!file_.lockReader(options_.lockWait))
    throw core::Error("El índice " + file_.path().filename().string() +
                          " está ocupado por otra estación desde hace demasiado tiempo. Intente más tarde.",
                      "Índice", {file_.path().string()});
}

void CompoundIndex::waitForWriter() {
  lockForWrite();
  WriterUnlock unlock{file_};
  const uint64_t s = sequence();
  if (s & 1) {
    // The lock was free and the sequence still odd: a writer died half-way.
    rebuildLocked();
    setSequence(s + 1);
  }
}

void CompoundIndex::writeTagDirectory() {
  char* h = file_.header();
  for (size_t i = 0; i < keys_.size(); ++i) {
    char* d = h + kTagsAt + i * kTagEntrySize;
    std::memset(d, 0, kTagEntrySize);
    const std::string& name = keys_[i]->definition().name;
    std::memcpy(d + kTagNameAt, name.data(), std::min<size_t>(name.size(), kTagNameSize));
    put<uint16_t>(d, kTagKeyLengthAt, static_cast<uint16_t>(keys_[i]->keyLength()));
    d[kTagKeyTypeAt] = keys_[i]->keyType();
    d[kTagFlagsAt] = static_cast<char>((keys_[i]->definition().descending ? 1 : 0) |
                                       (keys_[i]->definition().unique ? 2 : 0));
  }
}

namespace {

// Reads the table in batches and hands every record to `each`.
template <typename F>
void scanTable(TableSource& table, int recordLength, uint32_t count, F&& each) {
  constexpr uint32_t kBatch = 16384;
  if (count == 0) return;
  std::vector<char> buf(size_t(std::min(kBatch, count)) * recordLength);
  for (uint32_t first = 1; first <= count; first += kBatch) {
    const uint32_t n = std::min(kBatch, count - first + 1);
    table.readRecords(first, n, buf.data());
    each(first, n, buf.data());
  }
}

}  // namespace

size_t CompoundIndex::runLimit(size_t tag) const {
  // Sorting holds an entry, its sort item and its sorted copy.
  const size_t perEntry = 2 * static_cast<size_t>(keys_[tag]->entryLength()) + 24;
  return std::max<size_t>(1024, options_.sortMemory / std::max<size_t>(1, keys_.size()) / perEntry);
}

void CompoundIndex::requireWritable() const {
  if (file_.readOnly())
    throw core::Error(
        "El índice " + file_.path().filename().string() +
            " está dañado o a medio escribir y la tabla se abrió solo para lectura. Ábrala para "
            "escritura o use la opción Reindexar.",
        "Índice", {file_.path().string()});
}

void CompoundIndex::rebuildLocked() {
  requireWritable();
  ++rebuilds_;
  file_.rewritingAll();
  table_.settle();
  char* h = file_.header();
  std::memcpy(h + kMagicAt, kMagic, sizeof kMagic);
  put<uint32_t>(h, kVersionAt, kVersion);
  put<uint32_t>(h, kPageSizeAt, kPageSize);
  put<uint64_t>(h, kFingerprintAt, fingerprint_);
  put<uint32_t>(h, kTagsInFileAt, static_cast<uint32_t>(keys_.size()));
  put<uint32_t>(h, kPageCountAt, 1);
  put<uint32_t>(h, kFreeHeadAt, 0);
  put<uint32_t>(h, kIndexedRecordsAt, 0);
  writeTagDirectory();

  // Taken before the scan: a row written meanwhile stamps again with its own index update.
  put<uint64_t>(h, kTableStampAt, table_.stamp());
  const uint32_t count = table_.recordCount();
  const int recLen = layout_->recordLength();
  std::vector<SortedRuns> gathered;
  for (size_t t = 0; t < keys_.size(); ++t)
    gathered.emplace_back(keys_[t]->entryLength(), runLimit(t), count);
  scanTable(table_, recLen, count, [&](uint32_t first, uint32_t n, const char* records) {
    auto work = [&](size_t t) {
      const TagKeys& k = *keys_[t];
      SortedRuns& g = gathered[t];
      for (uint32_t i = 0; i < n; ++i) {
        const char* image = records + size_t(i) * recLen;
        if (k.includes(image, first + i)) k.entry(image, first + i, g.next());
      }
    };
    if (keys_.size() <= 1 || n < 4096) {  // an index without tags (a home for temporary ones) too
      for (size_t t = 0; t < keys_.size(); ++t) work(t);
    } else {
      std::vector<std::thread> threads;
      for (size_t t = 1; t < keys_.size(); ++t) threads.emplace_back(work, t);
      work(0);
      for (auto& th : threads) th.join();
    }
  });
  // Sorting (the long part) runs for every tag at once; loading into the file goes one tag at a time.
  // A small table is sorted on this thread: starting threads would cost more than the sort.
  if (count < 4096) {
    for (auto& g : gathered) g.prepare();
  } else {
    std::vector<std::thread> threads;
    for (size_t t = 1; t < keys_.size(); ++t) threads.emplace_back([&, t] { gathered[t].prepare(); });
    if (!gathered.empty()) gathered[0].prepare();
    for (auto& th : threads) th.join();
  }
  const uint32_t today = todayStamp();
  for (size_t t = 0; t < keys_.size(); ++t) {
    BTree::Loader loader(trees_[t]);
    gathered[t].drain([&](const char* e) { loader.add(e); });
    loader.finish();
    if (keys_[t]->dependsOnToday())
      put<uint32_t>(file_.header() + kTagsAt + t * kTagEntrySize, kTagBuiltForAt, today);
  }
  put<uint32_t>(file_.header(), kIndexedRecordsAt, count);
}

std::vector<uint32_t> CompoundIndex::tagPages(int tag) {
  const char* d = file_.header() + kTagsAt + tag * kTagEntrySize;
  const uint32_t pageCount = get<uint32_t>(file_.header(), kPageCountAt);
  const int entryLen = keys_[static_cast<size_t>(tag)]->entryLength();
  const int itemLen = kItemEntryAt + entryLen;
  std::vector<std::pair<uint32_t, uint32_t>> stack = {
      {get<uint32_t>(d, kTagRootAt), get<uint32_t>(d, kTagHeightAt)}};
  std::vector<uint32_t> pages;
  std::vector<bool> seen(pageCount);
  // Freeing a page of another tag (or one page twice) would spread the damage: each page is checked.
  while (!stack.empty()) {
    auto [page, level] = stack.back();
    stack.pop_back();
    if (page == 0 || page >= pageCount || seen[page] || level == 0 || level > 32) throw Inconsistent{};
    seen[page] = true;
    pages.push_back(page);
    const char* n = file_.page(page);
    const int c = get<uint16_t>(n, kNodeCountAt);
    const uint8_t kind = level > 1 ? kInternal : kLeaf;
    if (static_cast<uint8_t>(n[kNodeKindAt]) != kind || get<uint16_t>(n, kNodeTagAt) != tag ||
        c > (static_cast<int>(kPageSize) - kNodeHeader) / (level > 1 ? itemLen : entryLen))
      throw Inconsistent{};
    if (level > 1)
      for (int i = 0; i < c; ++i)
        stack.push_back({get<uint32_t>(n + kNodeHeader + i * itemLen, kItemChildAt), level - 1});
  }
  return pages;
}

void CompoundIndex::rebuildTagLocked(int tag) {
  requireWritable();
  // Free the tag's pages, then load it again.
  const std::vector<uint32_t> pages = tagPages(tag);
  char* h = file_.header();
  for (uint32_t p : pages) {
    char* n = file_.page(p);
    std::memset(n, 0, kPageSize);
    n[kNodeKindAt] = static_cast<char>(kFree);
    put<uint32_t>(n, kNodeNextAt, get<uint32_t>(h, kFreeHeadAt));
    put<uint32_t>(h, kFreeHeadAt, p);
  }
  const TagKeys& k = *keys_[static_cast<size_t>(tag)];
  const uint32_t count = table_.recordCount();
  SortedRuns g(k.entryLength(), runLimit(static_cast<size_t>(tag)), count);
  const int recLen = layout_->recordLength();
  scanTable(table_, recLen, count, [&](uint32_t first, uint32_t n, const char* records) {
    for (uint32_t i = 0; i < n; ++i) {
      const char* image = records + size_t(i) * recLen;
      if (k.includes(image, first + i)) k.entry(image, first + i, g.next());
    }
  });
  BTree::Loader loader(trees_[static_cast<size_t>(tag)]);
  g.drain([&](const char* e) { loader.add(e); });
  loader.finish();
  put<uint32_t>(file_.header() + kTagsAt + tag * kTagEntrySize, kTagBuiltForAt, todayStamp());
}

void CompoundIndex::rebuildDamaged(int rebuiltAlready) {
  // A reader that still finds damage after rebuilding cannot be helped by more rebuilds.
  if (rebuiltAlready >= 2)
    throw core::Error("El índice " + file_.path().filename().string() +
                          " sigue dañado después de reconstruirlo. Use la opción Reindexar.",
                      "Índice", {file_.path().string()});
  rebuild();
}

void CompoundIndex::rebuild() {
  lockForWrite();
  WriterUnlock unlock{file_};
  rebuildMarked();
}

void CompoundIndex::rebuildMarked() {
  requireWritable();
  const uint64_t s = sequence() | 1;
  setSequence(s);
  rebuildLocked();
  setSequence(s + 1);
}

void CompoundIndex::ensureCurrent(int tag) {
  if (!keys_.at(static_cast<size_t>(tag))->dependsOnToday()) return;
  const uint32_t today = todayStamp();
  auto builtFor = [&] {
    return get<uint32_t>(file_.header() + kTagsAt + tag * kTagEntrySize, kTagBuiltForAt);
  };
  if (read([&] { return builtFor(); }) == today) return;
  requireWritable();
  lockForWrite();
  WriterUnlock unlock{file_};
  const uint64_t s = sequence() | 1;
  setSequence(s);
  try {
    if (builtFor() != today) rebuildTagLocked(tag);
  } catch (const Inconsistent&) {
    rebuildLocked();
  }
  setSequence(s + 1);
}

void CompoundIndex::recordChanged(uint32_t recno, const char* before, const char* after) {
  requireWritable();
  // Keys first: an expression that fails leaves the index untouched.
  struct Change {
    int tag;
    const char* erase;   // into `bytes`, or null
    const char* insert;  // into `bytes`, or null
  };
  Change changes[kMaxTags];
  int changed = 0;
  size_t total = 0;
  for (const auto& k : keys_) total += 2 * static_cast<size_t>(k->entryLength());
  char stackBytes[2048];
  std::vector<char> heapBytes(total > sizeof stackBytes ? total : 0);
  char* bytes = total > sizeof stackBytes ? heapBytes.data() : stackBytes;
  // An appended record may already be in the index as the blank record it started as.
  const char* old = before ? before : layout_->blank().data();
  for (size_t t = 0; t < keys_.size(); ++t) {
    const TagKeys& k = *keys_[t];
    const size_t len = static_cast<size_t>(k.entryLength());
    char* was = bytes;
    char* now = bytes + len;
    bytes += 2 * len;
    Change c{static_cast<int>(t), nullptr, nullptr};
    if (k.includes(old, recno)) {
      k.entry(old, recno, was);
      c.erase = was;
    }
    if (k.includes(after, recno)) {
      k.entry(after, recno, now);
      c.insert = now;
    }
    const bool same = c.erase && c.insert && std::memcmp(c.erase, c.insert, len) == 0;
    if (same) c.erase = nullptr;
    if (before && (same || (!c.erase && !c.insert))) continue;
    changes[changed++] = c;
  }
  const bool own = !updating_;
  if (own) beginUpdate();
  const uint64_t start = updateStart_;
  try {
    const uint32_t indexed = get<uint32_t>(file_.header(), kIndexedRecordsAt);
    if ((start & 1) || !headerMatches(false)) {
      rebuildLocked();
    } else if (recno > indexed) {
      // The tags cover the records up to `indexed`, each as it was last written; this one and any
      // before it that an appender killed before filling them left behind go in now, as they are.
      std::vector<char> image(static_cast<size_t>(layout_->recordLength()));
      for (uint32_t r = indexed + 1; r < recno; ++r) {
        table_.readRecords(r, 1, image.data());
        addRecord(r, image.data());
      }
      addRecord(recno, after);
      put<uint32_t>(file_.header(), kIndexedRecordsAt, recno);
    } else {
      const uint32_t today = todayStamp();
      for (int i = 0; i < changed; ++i) {
        const Change& c = changes[i];
        char* d = file_.header() + kTagsAt + c.tag * kTagEntrySize;
        if (keys_[static_cast<size_t>(c.tag)]->dependsOnToday() &&
            get<uint32_t>(d, kTagBuiltForAt) != today) {
          rebuildTagLocked(c.tag);  // reads the record as written
          continue;
        }
        BTree& tree = trees_[static_cast<size_t>(c.tag)];
        if (c.erase) tree.erase(c.erase);
        if (c.insert) tree.insert(c.insert);
      }
    }
    // The table's stamp is taken once, when the update ends.
  } catch (const Inconsistent&) {
    rebuildLocked();
  } catch (...) {
    if (own) endUpdate(true);
    throw;
  }
  if (own) endUpdate();
}

void CompoundIndex::addRecord(uint32_t recno, const char* image) {
  const uint32_t today = todayStamp();
  std::vector<char> entry;
  for (size_t t = 0; t < keys_.size(); ++t) {
    const TagKeys& k = *keys_[t];
    if (k.dependsOnToday() &&
        get<uint32_t>(file_.header() + kTagsAt + t * kTagEntrySize, kTagBuiltForAt) != today) {
      rebuildTagLocked(static_cast<int>(t));  // reads the records as written
      continue;
    }
    if (!k.includes(image, recno)) continue;
    entry.resize(static_cast<size_t>(k.entryLength()));
    k.entry(image, recno, entry.data());
    trees_[t].insert(entry.data());
  }
}

void CompoundIndex::beginUpdate() {
  if (updating_) return;
  lockForWrite();
  updateStart_ = sequence();
  setSequence(updateStart_ | 1);
  updating_ = true;
}

void CompoundIndex::endUpdate(bool rebuild) {
  if (!updating_) return;
  WriterUnlock unlock{file_};
  updating_ = false;
  if (rebuild) {
    try {
      rebuildLocked();
    } catch (...) {
      // Left odd: the next process to look rebuilds it.
      return;
    }
  }
  put<uint64_t>(file_.header(), kTableStampAt, table_.stamp());
  setSequence((updateStart_ | 1) + 1);
}

void CompoundIndex::restamp() {
  if (file_.readOnly()) return;
  lockForWrite();
  WriterUnlock unlock{file_};
  const uint64_t s = sequence();
  if (s & 1) return;
  // Only the header changes: it is written once, as the lock is given back.
  put<uint64_t>(file_.header(), kTableStampAt, table_.stamp());
  setSequence(s + 2);
}

void CompoundIndex::verify() {
  read([&] {
    for (const auto& t : trees_) t.verify();
    return 0;
  });
}

}  // namespace noravik::index
