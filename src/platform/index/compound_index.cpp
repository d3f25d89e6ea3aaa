#include "platform/index/compound_index.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/core/date.h"
#include "platform/index/entry_sorter.h"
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

// Pages a build keeps in memory: it writes each page once it is filled and touches only the page it
// fills and the one before (and, at the end, the few pages of the upper levels).
constexpr size_t kBuildCachePages = 1024;
// Memory for reading the sorted runs of one tag back while they are merged.
constexpr size_t kMergeMemory = size_t{2} << 20;

// Holds the page cache to a build's size while it lives.
class BuildCache {
 public:
  explicit BuildCache(PageFile& file) : file_(file), was_(file.cacheLimit()) {
    file_.setCacheLimit(std::min(was_, kBuildCachePages));
  }
  ~BuildCache() { file_.setCacheLimit(was_); }
  BuildCache(const BuildCache&) = delete;
  BuildCache& operator=(const BuildCache&) = delete;

 private:
  PageFile& file_;
  size_t was_;
};

// Runs work(0) .. work(n - 1), on threads of their own when `threads` (work(0) on this one), and
// throws here the first failure any of them met.
template <typename F>
void forEachTag(size_t n, bool threads, F&& work) {
  if (!threads || n <= 1) {
    for (size_t i = 0; i < n; ++i) work(i);
    return;
  }
  std::vector<std::exception_ptr> failures(n);
  auto guarded = [&](size_t i) {
    try {
      work(i);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };
  std::vector<std::thread> running;
  for (size_t i = 1; i < n; ++i) running.emplace_back(guarded, i);
  guarded(0);
  for (auto& t : running) t.join();
  for (auto& f : failures)
    if (f) std::rethrow_exception(f);
}

}  // namespace

CompoundIndex::CompoundIndex(const std::filesystem::path& path, std::shared_ptr<const RecordLayout> layout,
                             const std::vector<TagDefinition>& tags, TableSource& table,
                             const IndexOptions& options)
    : file_(path, options.cachePages, options.readOnly),
      layout_(std::move(layout)),
      table_(table),
      options_(options) {
  file_.setLockWait(options.lockWait);
  file_.setDurable(options.durable);
  if (static_cast<int>(tags.size()) > kMaxTags)
    throw core::Error("Demasiadas etiquetas para un índice: " + std::to_string(tags.size()), "Índice",
                      {path.string()});
  for (const auto& t : tags) {
    if (t.name.empty() || t.name.size() > kTagNameSize)
      throw core::Error("Nombre de etiqueta no válido: \"" + t.name + "\"", "Índice", {t.name});
    keys_.push_back(std::make_unique<TagKeys>(t, *layout_));
  }
  for (size_t i = 0; i < keys_.size(); ++i)
    trees_.emplace_back(file_, static_cast<int>(i), keys_[i]->entryLength(), keys_[i]->padByte());
  if (options.readOnly) {
    try {
      if (file_.pagesOnDisk() == 0 || !read([&] { return headerMatches(); }) || file_.pagesInDoubt())
        throw NotCurrent{};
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
  // Pages a power cut may have taken (see PageFile) are no more trusted than a header that does not
  // match.
  if (!read([&] { return headerMatches(); }) || file_.pagesInDoubt()) {
    lockForWrite();
    WriterUnlock unlock{file_};
    // Another station may have rebuilt it meanwhile.
    if ((sequence() & 1) || !headerMatches() || file_.pagesInDoubt()) rebuildMarked();
  }
}

CompoundIndex::~CompoundIndex() {
  try {
    file_.settlePages([this] { return table_.makeDurable(); });
  } catch (...) {
    // The mark stays: the next process to open the file rebuilds it, unless others hold it.
  }
}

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
    if (get<uint16_t>(d, kTagKeyLengthAt) != keys_[i]->keyLength() || d[kTagPadAt] != keys_[i]->padByte())
      return false;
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
    d[kTagPadAt] = keys_[i]->padByte();
    d[kTagFlagsAt] = static_cast<char>((keys_[i]->definition().descending ? 1 : 0) |
                                       (keys_[i]->definition().unique ? 2 : 0));
  }
}

namespace {

// Reads the table in batches (of at most 2 MB) and hands every record to `each`.
template <typename F>
void scanTable(TableSource& table, int recordLength, uint32_t count, F&& each) {
  if (count == 0) return;
  const uint32_t batch = static_cast<uint32_t>(
      std::clamp<size_t>((size_t{2} << 20) / static_cast<size_t>(recordLength), 1, 16384));
  std::vector<char> buf(size_t(std::min(batch, count)) * recordLength);
  for (uint32_t first = 1; first <= count; first += batch) {
    const uint32_t n = std::min(batch, count - first + 1);
    table.readRecords(first, n, buf.data());
    each(first, n, buf.data());
  }
}

}  // namespace

size_t CompoundIndex::runLimit(const std::vector<int>& tags) const {
  // The tags' runs hold the same number of entries, each entry with its sort item.
  size_t perRow = 0;
  for (int t : tags) perRow += static_cast<size_t>(keys_[static_cast<size_t>(t)]->entryLength()) + 24;
  return std::max<size_t>(1024, options_.sortMemory / std::max<size_t>(1, perRow));
}

void CompoundIndex::requireWritable() const {
  if (file_.readOnly())
    throw core::Error(
        "El índice " + file_.path().filename().string() +
            " está dañado o a medio escribir y la tabla se abrió solo para lectura. Ábrala para "
            "escritura o use la opción Reindexar.",
        "Índice", {file_.path().string()});
}

CompoundIndex::Gathered CompoundIndex::gather(const std::vector<int>& tags, bool settle) {
  Gathered g;
  g.runs = std::make_unique<RunFile>(file_.path().filename().string());
  if (settle) table_.settle();
  // Taken before the scan: a row written meanwhile stamps again with its own index update.
  g.stamp = table_.stamp();
  g.count = table_.recordCount();
  const size_t perRun = runLimit(tags);
  for (int t : tags)
    g.sorted.push_back(std::make_unique<EntrySorter>(keys_[static_cast<size_t>(t)]->entryLength(), perRun,
                                                     g.count, *g.runs));
  const int recLen = layout_->recordLength();
  scanTable(table_, recLen, g.count, [&](uint32_t first, uint32_t n, const char* records) {
    // An index without tags (a home for temporary ones) reads nothing; a small batch stays on this
    // thread, where starting threads would cost more than the work.
    forEachTag(tags.size(), n >= 4096, [&](size_t i) {
      const TagKeys& k = *keys_[static_cast<size_t>(tags[i])];
      EntrySorter& out = *g.sorted[i];
      for (uint32_t r = 0; r < n; ++r) {
        const char* image = records + size_t(r) * recLen;
        if (k.includes(image, first + r)) k.entry(image, first + r, out.next());
      }
    });
  });
  // Sorting what each tag holds runs for every tag at once.
  forEachTag(tags.size(), g.count >= 4096, [&](size_t i) { g.sorted[i]->finish(); });
  return g;
}

void CompoundIndex::load(int tag, EntrySorter& sorted) {
  BTree::Loader loader(trees_[static_cast<size_t>(tag)]);
  sorted.drain([&](const char* e) { loader.add(e); }, kMergeMemory);
  loader.finish();
}

std::vector<int> CompoundIndex::all() const {
  std::vector<int> tags(keys_.size());
  for (size_t t = 0; t < tags.size(); ++t) tags[t] = static_cast<int>(t);
  return tags;
}

void CompoundIndex::rebuildLocked() {
  requireWritable();
  Gathered g = gather(all());
  writeAll(g);
}

void CompoundIndex::writeAll(Gathered& g) {
  ++rebuilds_;
  file_.rewritingAll();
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
  put<uint64_t>(h, kTableStampAt, g.stamp);
  // Loading into the file goes one tag at a time, each page written once it is filled.
  const BuildCache cache(file_);
  const uint32_t today = todayStamp();
  for (size_t t = 0; t < keys_.size(); ++t) {
    load(static_cast<int>(t), *g.sorted[t]);
    if (keys_[t]->dependsOnToday())
      put<uint32_t>(file_.header() + kTagsAt + t * kTagEntrySize, kTagBuiltForAt, today);
  }
  put<uint32_t>(file_.header(), kIndexedRecordsAt, g.count);
  // A file that held more pages (a larger table, an earlier format) keeps none of them.
  file_.shrinkTo(get<uint32_t>(file_.header(), kPageCountAt));
}

std::vector<uint32_t> CompoundIndex::tagPages(int tag) {
  const char* d = file_.header() + kTagsAt + tag * kTagEntrySize;
  const uint32_t pageCount = get<uint32_t>(file_.header(), kPageCountAt);
  const int itemLen = kItemEntryAt + keys_[static_cast<size_t>(tag)]->entryLength();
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
        c > (static_cast<int>(kPageSize) - kNodeHeader) / (level > 1 ? itemLen : 1))
      throw Inconsistent{};
    if (level > 1)
      for (int i = 0; i < c; ++i)
        stack.push_back({get<uint32_t>(n + kNodeHeader + i * itemLen, kItemChildAt), level - 1});
  }
  return pages;
}

void CompoundIndex::rebuildTagLocked(int tag) {
  requireWritable();
  // The tag's rows first: a failure there leaves the file as it was.
  Gathered g = gather({tag}, false);
  // Free the tag's pages, then load it again.
  const std::vector<uint32_t> pages = tagPages(tag);
  const BuildCache cache(file_);
  char* h = file_.header();
  for (uint32_t p : pages) {
    char* n = file_.page(p);
    std::memset(n, 0, kPageSize);
    n[kNodeKindAt] = static_cast<char>(kFree);
    put<uint32_t>(n, kNodeNextAt, get<uint32_t>(h, kFreeHeadAt));
    put<uint32_t>(h, kFreeHeadAt, p);
  }
  load(tag, *g.sorted.front());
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
  // Reading and sorting the rows (the long part) changes nothing in the file: a failure there (a full
  // disk for the sorted runs, an unreadable row) leaves it as it was, and other processes go on
  // reading it meanwhile. The pages are marked as being changed only from here on.
  Gathered g = gather(all());
  const uint64_t s = sequence() | 1;
  setSequence(s);
  writeAll(g);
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
