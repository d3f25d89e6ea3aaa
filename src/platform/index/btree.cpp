/*
 * Implements a B+ tree of fixed-length entries in a PageFile's pages, one tree per tag, whose
 * header directory slot holds the root, height, first and last leaf, and entry count. Internal
 * items hold a child page, that child's entry count, and its first entry; leaves are packed in
 * groups and chained both ways. Reads go through a small cache of unpacked leaves, which unpacks
 * only the groups a search touches and is dropped per page after writes. Each step checks what it
 * relies on and throws Inconsistent; Loader builds a tree bottom-up.
 */
#include "platform/index/btree.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/index/format.h"

namespace noravik::index {

using namespace format;

namespace {

// Bounds the path array of a descent, and rejects header heights outside 1 to 32.
constexpr int kMaxHeight = 32;
// Leaves kept unpacked at once (a walk uses one, a step across leaves two).
constexpr size_t kUnpackedLeaves = 4;
// A loaded leaf is filled up to here, leaving room for a few entries more.
constexpr size_t kLoadedLeafBytes = kPageSize - kPageSize / 16;

// The first slot in [lo, hi) of entries in order whose first `len` bytes are >= `key`, or > it when
// `upper`; `hi` when there is none.
template <class EntryAt>
int firstPast(int lo, int hi, EntryAt entryAt, const char* key, int len, bool upper) {
  // Example: with entries A B B C at slots 0 to 3 and key B, the lower search returns 1 and the
  // upper search returns 3.
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const int c = std::memcmp(entryAt(mid), key, len);
    if (upper ? c <= 0 : c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

// One level of a descent: the internal page and the item slot taken there, root first.
struct BTree::Step {
  uint32_t page;
  int slot;
};

// leafCap_ bounds a leaf's entry count by its page bytes, since an entry packs to a byte at least;
// innerCap_ is how many items of entry plus item header fit after the node header.
BTree::BTree(PageFile& file, int tagNumber, int entryLength, char pad)
    : file_(file),
      tag_(tagNumber),
      entryLen_(entryLength),
      itemLen_(kItemEntryAt + entryLength),
      leafCap_(static_cast<int>(kPageSize) - kNodeHeader),  // an entry takes a byte at least
      innerCap_((static_cast<int>(kPageSize) - kNodeHeader) / (kItemEntryAt + entryLength)),
      pad_(pad),
      packer_(entryLength, pad),
      unpacked_(kUnpackedLeaves) {}

// Finds the cached copy for page at the file's current page version, or recycles the least
// recently used slot; the returned copy starts with nothing unpacked.
BTree::Unpacked& BTree::findUnpacked(uint32_t page, const char* n) const {
  const uint64_t version = file_.version(page);
  Unpacked* oldest = &unpacked_[0];
  for (Unpacked& u : unpacked_) {
    // A version of 0 marks a slot holding no valid copy, so such a slot is never matched.
    if (u.page == page && u.version == version && version != 0) {
      u.use = ++uses_;
      lastUnpacked_ = static_cast<size_t>(&u - unpacked_.data());
      return u;
    }
    if (u.use < oldest->use) oldest = &u;
  }
  Unpacked& u = *oldest;
  // Cleared before the shape is read, so a read that throws leaves the slot matching no page.
  u.version = 0;
  // A search reads the rows of the groups' table it uses, each group checked against the rows next
  // to it (LeafShape::group); a change checks the whole table first (rewrite).
  u.shape.read(n, false);
  u.page = page;
  u.version = version;
  u.use = ++uses_;
  lastUnpacked_ = static_cast<size_t>(&u - unpacked_.data());
  // One fixed-length slot per entry, for example 200 entries of 12 bytes need 2400; the buffer
  // only grows.
  const size_t bytes = static_cast<size_t>(u.shape.count) * entryLen_;
  if (u.room < bytes) {
    u.entries.reset(new char[bytes]);  // filled a group at a time before use
    u.room = bytes;
  }
  // A new mark makes every entry and group of the leaf before not unpacked; marks go round.
  if (++u.mark == 0) {
    std::fill(u.done.begin(), u.done.end(), 0);
    for (Unpacked::Group& r : u.groups) r.mark = 0;
    u.mark = 1;
  }
  if (u.done.size() < static_cast<size_t>(u.shape.count)) u.done.resize(static_cast<size_t>(u.shape.count));
  if (u.groups.size() < static_cast<size_t>(u.shape.groups()))
    u.groups.resize(static_cast<size_t>(u.shape.groups()));
  // No search length equals -1, so leafSlot's memo never matches a freshly loaded leaf.
  u.lastLen = -1;
  return u;
}

// Unpacks entries [reached, k) of group g, resuming where the last call on this group stopped:
// reached and keptAt carry that progress. A group marked from an earlier load starts over at 0,
// and k no greater than reached does nothing.
void BTree::unpackTo(Unpacked& u, const char* n, int g, int k) const {
  Unpacked::Group& r = u.groups[static_cast<size_t>(g)];
  if (r.mark != u.mark) r = {u.mark, 0, 0};
  const int from = r.reached;
  if (from >= k) return;
  const int first = u.shape.group(n, g).first;
  r.keptAt = static_cast<uint16_t>(unpackGroup(n, u.shape, g, from, k, r.keptAt, entryLen_ - 4, pad_,
                                               u.entries.get() + static_cast<size_t>(first) * entryLen_));
  std::fill(u.done.begin() + first + from, u.done.begin() + first + k, u.mark);
  r.reached = static_cast<uint16_t>(k);
}

// Unpacks the whole group of entry i unless i is already marked done; the pointer refers to the
// cache slot's buffer, which a later load into that slot may overwrite.
const char* BTree::leafEntry(Unpacked& u, const char* n, int i) const {
  if (!u.isDone(i)) {
    const int g = u.shape.groupOf(n, i);
    unpackTo(u, n, g, u.shape.group(n, g).size);
  }
  return u.entries.get() + static_cast<size_t>(i) * entryLen_;
}

// Copies every entry of the leaf, in order, into out as contiguous fixed-length entries.
void BTree::unpackAll(uint32_t page, const char* n, std::vector<char>& out) const {
  Unpacked& u = unpacked(page, n);
  for (int i = 0; i < u.shape.count; ++i) leafEntry(u, n, i);
  out.assign(u.entries.get(), u.entries.get() + static_cast<ptrdiff_t>(u.shape.count) * entryLen_);
}

// Repacks group g alone with m entries; the new page is built in scratch_ and copied over the page
// only when patchGroup succeeds. The cached copies of the page are then dropped.
bool BTree::patch(uint32_t page, Unpacked& u, int g, const char* entries, int m) {
  packer_.clear();
  for (int i = 0; i < m; ++i) packer_.add(entries + static_cast<size_t>(i) * entryLen_);
  scratch_.resize(kPageSize);
  char* n = file_.page(page);
  if (!patchGroup(n, u.shape, g, packer_, scratch_.data())) return false;
  std::memcpy(n, scratch_.data(), kPageSize);
  forget(page);
  return true;
}

// Inserts `inserted` at pos, or erases the entry at pos when it is null, first trying to repack
// only the affected group.
void BTree::rewrite(Step* path, int depth, uint32_t page, int pos, const char* inserted, bool atEnd) {
  const char* n = node(page, kLeaf);
  Unpacked& u = unpacked(page, n);
  const int c = u.shape.count;
  // An empty leaf has no group to patch, and erasing a leaf's only entry leaves none, so both go
  // straight to the whole-leaf repack.
  if (c > 0 && (inserted || c > 1)) {
    // An entry joins the group of the entry before it (the first group at the front of the leaf);
    // an erased one leaves its own.
    // A change goes by the whole groups' table: checked first.
    LeafShape whole;
    whole.read(n);
    // Example: inserting at pos 0 patches group 0 (max keeps the index from reaching -1),
    // inserting at pos 5 patches the group of entry 4, and erasing at pos 5 patches the group of
    // entry 5.
    const int g = u.shape.groupOf(n, inserted ? std::max(0, pos - 1) : pos);
    const int from = u.shape.first(n, g);
    const int to = u.shape.first(n, g + 1);
    unpackTo(u, n, g, to - from);
    std::vector<char> group(u.entries.get() + static_cast<ptrdiff_t>(from) * entryLen_,
                            u.entries.get() + static_cast<ptrdiff_t>(to) * entryLen_);
    const auto at = group.begin() + static_cast<ptrdiff_t>(pos - from) * entryLen_;
    if (inserted)
      group.insert(at, inserted, inserted + entryLen_);
    else
      group.erase(at, at + entryLen_);
    if (patch(page, u, g, group.data(), static_cast<int>(group.size()) / entryLen_)) return;
  }
  // Fallback: the whole leaf is unpacked, edited and repacked; when even that exceeds a page, the
  // edited entries go to split.
  std::vector<char> all;
  unpackAll(page, node(page, kLeaf), all);
  const auto at = all.begin() + static_cast<ptrdiff_t>(pos) * entryLen_;
  if (inserted)
    all.insert(at, inserted, inserted + entryLen_);
  else
    all.erase(at, at + entryLen_);
  const int m = static_cast<int>(all.size()) / entryLen_;
  if (!pack(page, all.data(), m)) split(path, depth, page, all, m, atEnd);
}

// Returns false, leaving the page untouched, when the packed size exceeds kPageSize; with no
// entries it writes an empty leaf.
bool BTree::pack(uint32_t page, const char* entries, int n) {
  packer_.clear();
  for (int i = 0; i < n; ++i) packer_.add(entries + static_cast<size_t>(i) * entryLen_);
  if (packer_.size() > kPageSize) return false;
  packer_.write(file_.page(page));
  forget(page);
  return true;
}

void BTree::forget(uint32_t page) const {
  for (Unpacked& u : unpacked_)
    if (u.page == page) u.version = 0;
}

// The tag's directory slot in the header, kTagEntrySize bytes per tag number starting at kTagsAt.
char* BTree::dir() const {
  return file_.header() + kTagsAt + tag_ * kTagEntrySize;
}

uint64_t BTree::count() const {
  // The root's own count must agree: callers take this as the number of entries without a walk.
  const char* d = dir();
  const uint64_t n = get<uint64_t>(d, kTagCountAt);
  if (total(anyNode(get<uint32_t>(d, kTagRootAt))) != n) throw Inconsistent{};
  return n;
}

// An upper bound on entries the file can hold: page count times the most entries a leaf can have.
uint64_t BTree::capacity() const {
  return uint64_t{get<uint32_t>(file_.header(), kPageCountAt)} * static_cast<uint64_t>(leafCap_);
}

uint64_t BTree::walkLimit() const {
  // The header's count as it stands: one too small fails the walk, which then rebuilds.
  return std::min(get<uint64_t>(dir(), kTagCountAt), capacity());
}

int BTree::count(const char* n) const {
  return get<uint16_t>(n, kNodeCountAt);
}

void BTree::setCount(char* n, int c) const {
  put<uint16_t>(n, kNodeCountAt, static_cast<uint16_t>(c));
}

// Page 0 is never a node, because allocate never hands it out. A page also fails when its kind
// byte, tag or entry count does not fit what the caller expects.
char* BTree::node(uint32_t page, uint8_t kind) const {
  if (page == 0) throw Inconsistent{};
  char* n = file_.page(page);
  if (static_cast<uint8_t>(n[kNodeKindAt]) != kind || get<uint16_t>(n, kNodeTagAt) != tag_ ||
      count(n) > (kind == kLeaf ? leafCap_ : innerCap_))
    throw Inconsistent{};
  return n;
}

char* BTree::anyNode(uint32_t page) const {
  if (page == 0) throw Inconsistent{};
  char* n = file_.page(page);
  return node(page, static_cast<uint8_t>(n[kNodeKindAt]) == kLeaf ? kLeaf : kInternal);
}

// Reads one level only: a leaf's own count, or the counts a node's items record for their
// children, without visiting them.
uint64_t BTree::total(const char* n) const {
  if (static_cast<uint8_t>(n[kNodeKindAt]) == kLeaf) return static_cast<uint64_t>(count(n));
  uint64_t t = 0;
  for (int i = 0; i < count(n); ++i) t += get<uint32_t>(item(n, i), kItemCountAt);
  return t;
}

// Takes the head of the free list after checking it is in range and marked free, or else appends a
// page at the page count. The page is zeroed and stamped with its kind and tag.
uint32_t BTree::allocate(uint8_t kind) {
  char* h = file_.header();
  uint32_t page = get<uint32_t>(h, kFreeHeadAt);
  if (page != 0) {
    if (page >= get<uint32_t>(h, kPageCountAt)) throw Inconsistent{};
    char* f = file_.page(page);
    if (static_cast<uint8_t>(f[kNodeKindAt]) != kFree) throw Inconsistent{};
    put<uint32_t>(h, kFreeHeadAt, get<uint32_t>(f, kNodeNextAt));
  } else {
    page = get<uint32_t>(h, kPageCountAt);
    if (page == 0) throw Inconsistent{};
    put<uint32_t>(h, kPageCountAt, page + 1);
    file_.growTo(page + 1);
  }
  char* n = file_.page(page);
  std::memset(n, 0, kPageSize);
  n[kNodeKindAt] = static_cast<char>(kind);
  put<uint16_t>(n, kNodeTagAt, static_cast<uint16_t>(tag_));
  // A new leaf is packed empty, so its page already holds a valid empty leaf.
  if (kind == kLeaf) pack(page, nullptr, 0);
  forget(page);
  return page;
}

// Zeroes the page, marks it free and pushes it onto the head of the free list kept in the header.
void BTree::release(uint32_t page) {
  char* h = file_.header();
  char* n = file_.page(page);
  std::memset(n, 0, kPageSize);
  n[kNodeKindAt] = static_cast<char>(kFree);
  put<uint32_t>(n, kNodeNextAt, get<uint32_t>(h, kFreeHeadAt));
  put<uint32_t>(h, kFreeHeadAt, page);
  forget(page);
}

// Makes a fresh empty leaf the root, first leaf and last leaf, with height 1 and count 0.
void BTree::reset() {
  const uint32_t root = allocate(kLeaf);
  char* d = dir();
  put<uint32_t>(d, kTagRootAt, root);
  put<uint32_t>(d, kTagHeightAt, 1);
  put<uint32_t>(d, kTagFirstLeafAt, root);
  put<uint32_t>(d, kTagLastLeafAt, root);
  put<uint64_t>(d, kTagCountAt, 0);
}

// Adds the n consecutive entries of entries in the order given, then builds the levels above them.
void BTree::load(const char* entries, size_t n) {
  Loader loader(*this);
  for (size_t i = 0; i < n; ++i) loader.add(entries + i * entryLen_);
  loader.finish();
}

BTree::Loader::Loader(BTree& tree) : t_(tree), leaf_(tree.entryLen_, tree.pad_) {}

// A leaf is closed when e would take it past kLoadedLeafBytes, but never while empty, so each leaf
// gets one entry at least. Each leaf's first entry is kept in firsts_ as its parent item's key.
void BTree::Loader::add(const char* e) {
  if (leaf_.count() > 0 && leaf_.sizeWith(e) > kLoadedLeafBytes) closeLeaf();
  if (leaf_.count() == 0) firsts_.insert(firsts_.end(), e, e + t_.entryLen_);
  leaf_.add(e);
  ++total_;
}

// Links the new page after the previous leaf, writes the packed entries, and records the page and
// its count for finish.
void BTree::Loader::closeLeaf() {
  const uint32_t page = t_.allocate(kLeaf);
  if (lastLeaf_) {
    put<uint32_t>(t_.file_.page(lastLeaf_), kNodeNextAt, page);
    put<uint32_t>(t_.file_.page(page), kNodePrevAt, lastLeaf_);
  }
  leaf_.write(t_.file_.page(page));
  t_.forget(page);
  pages_.push_back(page);
  counts_.push_back(static_cast<uint32_t>(leaf_.count()));
  lastLeaf_ = page;
  leaf_.clear();
}

void BTree::Loader::finish() {
  if (leaf_.count() > 0) closeLeaf();
  if (pages_.empty()) {
    t_.reset();
    return;
  }
  char* d = t_.dir();
  put<uint32_t>(d, kTagFirstLeafAt, pages_.front());
  put<uint32_t>(d, kTagLastLeafAt, pages_.back());
  uint32_t height = 1;
  // At least 2 items per node, so each pass leaves fewer pages and the loop ends.
  const size_t perInner = std::max(2, t_.innerCap_ * 9 / 10);
  const size_t len = static_cast<size_t>(t_.entryLen_);
  std::vector<uint64_t> counts(counts_.begin(), counts_.end());
  // Example: 25 leaves with perInner 10 give nodes of 10, 10 and 5 items, then one root over those
  // three, for height 3. A node's key is its first child's first entry.
  while (pages_.size() > 1) {
    std::vector<uint32_t> upPages;
    std::vector<uint64_t> upCounts;
    std::vector<char> upFirsts;
    for (size_t i = 0; i < pages_.size(); i += perInner) {
      const size_t m = std::min(perInner, pages_.size() - i);
      const uint32_t page = t_.allocate(kInternal);
      char* inner = t_.file_.page(page);
      uint64_t sum = 0;
      for (size_t k = 0; k < m; ++k) {
        char* it = t_.item(inner, static_cast<int>(k));
        put<uint32_t>(it, kItemChildAt, pages_[i + k]);
        put<uint32_t>(it, kItemCountAt, static_cast<uint32_t>(counts[i + k]));
        std::memcpy(it + kItemEntryAt, firsts_.data() + (i + k) * len, len);
        sum += counts[i + k];
      }
      t_.setCount(inner, static_cast<int>(m));
      upPages.push_back(page);
      upCounts.push_back(sum);
      upFirsts.insert(upFirsts.end(), firsts_.begin() + static_cast<ptrdiff_t>(i * len),
                      firsts_.begin() + static_cast<ptrdiff_t>((i + 1) * len));
    }
    pages_.swap(upPages);
    counts.swap(upCounts);
    firsts_.swap(upFirsts);
    ++height;
  }
  d = t_.dir();
  put<uint32_t>(d, kTagRootAt, pages_.front());
  put<uint32_t>(d, kTagHeightAt, height);
  put<uint64_t>(d, kTagCountAt, total_);
}

// Item 0's entry is never compared, so it bounds nothing. With item keys D and M at slots 1 and 2,
// key K routes to 1 and key A to 0; on the lower search, key D routes to 0, where entries sharing
// a shorter prefix may end.
int BTree::routeBound(const char* n, const char* key, int len, bool upper) const {
  return firstPast(
             1, count(n), [&](int i) { return item(n, i) + kItemEntryAt; }, key, len, upper) -
         1;
}

// Returns the first slot whose first len bytes are >= key (> key when upper), or the count when
// there is none.
int BTree::leafSlot(uint32_t page, const char* leaf, const char* key, int len, bool upper) const {
  Unpacked& u = unpacked(page, leaf);
  // The same search again (a key's position after its descent): the slot it found.
  if (u.lastLen == len && u.lastUpper == upper &&
      std::memcmp(u.lastKey.data(), key, static_cast<size_t>(len)) == 0)
    return u.lastSlot;
  const int c = u.shape.count;
  const auto past = [&](const char* e) {
    const int r = std::memcmp(e, key, len);
    return upper ? r > 0 : r >= 0;
  };
  // The group that holds the slot: the last whose first entry is not past the key.
  const int lo = groupsBefore(leaf, u.shape, entryLen_ - 4, pad_, key, len, upper);
  int slot = 0;
  bool before = false, after = false;  // the entry on that side was compared with the key
  if (lo > 0) {
    // Within the group, entries are unpacked only as far as the key.
    const int g = lo - 1;
    const LeafShape::Group group = u.shape.group(leaf, g);
    const int first = group.first, size = group.size;
    // groupsBefore counted this group's first entry as not past the key, so the scan starts at the
    // second entry.
    int j = 1;
    if (u.reached(g) == size) {
      while (j < size && !past(u.entries.get() + static_cast<size_t>(first + j) * entryLen_)) ++j;
    } else {
      // Read in place; only the entry found is written out.
      j = findInGroup(leaf, u.shape, group, entryLen_ - 4, pad_, key, len, upper,
                      u.entries.get() + static_cast<size_t>(first) * entryLen_);
      if (j < size) u.done[static_cast<size_t>(first + j)] = u.mark;
      before = j > 0;
      after = j < size;
    }
    slot = first + j;
  }
  // The entries on both sides must bracket the key; a search over entries out of order often ends
  // where they do not. A group read in place compared those on both sides of a slot inside it; the
  // others are compared here (a group's first entry is unpacked alone).
  if (slot > 0 && !before && past(leafEntry(u, leaf, slot - 1))) throw Inconsistent{};
  if (slot < c && !after) {
    if (!u.isDone(slot)) unpackTo(u, leaf, lo, 1);
    if (!past(u.entries.get() + static_cast<size_t>(slot) * entryLen_)) throw Inconsistent{};
  }
  if (u.lastKey.size() < static_cast<size_t>(len)) u.lastKey.resize(static_cast<size_t>(len));
  std::memcpy(u.lastKey.data(), key, static_cast<size_t>(len));
  u.lastLen = len;
  u.lastUpper = upper;
  u.lastSlot = slot;
  return slot;
}

// Fills path root-first and returns the leaf page.
uint32_t BTree::descend(const char* e, Step* path, int& depth) const {
  const char* d = dir();
  uint32_t page = get<uint32_t>(d, kTagRootAt);
  const uint32_t height = get<uint32_t>(d, kTagHeightAt);
  if (height == 0 || height > kMaxHeight) throw Inconsistent{};
  for (uint32_t level = height; level > 1; --level) {
    const char* n = node(page, kInternal);
    if (count(n) == 0) throw Inconsistent{};
    // Routing on the whole entry with upper takes the last child whose first entry is not past e.
    const int i = routeBound(n, e, entryLen_, true);
    path[depth++] = {page, i};
    page = get<uint32_t>(item(n, i), kItemChildAt);
  }
  return page;
}

bool BTree::insert(const char* e) {
  Step path[kMaxHeight];
  int depth = 0;
  const uint32_t leafPage = descend(e, path, depth);
  char* d = dir();
  const char* leaf = node(leafPage, kLeaf);
  const int c = count(leaf);
  const int pos = leafSlot(leafPage, leaf, e, entryLen_, false);
  // An entry already present is refused, and the tree is left unchanged.
  if (pos < c && std::memcmp(leafEntry(leafPage, leaf, pos), e, entryLen_) == 0) return false;
  checkNeighbours(leaf, pos, e);
  // At the end of the last leaf (appends in key order) a full leaf gives the new entry a leaf of its
  // own, so that loading in order leaves full pages.
  const bool atEnd = pos == c && get<uint32_t>(leaf, kNodeNextAt) == 0;

  // Counts along the path and in the header are raised before the leaf changes; a split then
  // overwrites those of the nodes it divides with each half's total.
  for (int k = 0; k < depth; ++k) {
    char* it = item(file_.page(path[k].page), path[k].slot);
    put<uint32_t>(it, kItemCountAt, get<uint32_t>(it, kItemCountAt) + 1);
  }
  put<uint64_t>(d, kTagCountAt, get<uint64_t>(d, kTagCountAt) + 1);
  rewrite(path, depth, leafPage, pos, e, atEnd);
  return true;
}

void BTree::split(Step* path, int depth, uint32_t leafPage, const std::vector<char>& all, int n, bool atEnd) {
  // Tests, by packing them, whether entries [from, to) fit one page.
  const auto fits = [&](int from, int to) {
    packer_.clear();
    for (int i = from; i < to; ++i) packer_.add(all.data() + static_cast<size_t>(i) * entryLen_);
    return packer_.size() <= kPageSize;
  };
  // Half the entries each (keys packed to different lengths may move the line), or all but the last
  // at the end of the tree.
  int leftN = atEnd ? n - 1 : n / 2;
  while (leftN > 1 && !fits(0, leftN)) --leftN;
  while (leftN < n - 1 && !fits(leftN, n)) ++leftN;
  // Example: n = 9, not at the end, starts with 4 on the left, shrinks while the left does not
  // fit, then grows while the right does not. Throws when no split point fits both halves.
  if (leftN < 1 || leftN >= n || !fits(0, leftN) || !fits(leftN, n)) throw Inconsistent{};
  const int rightN = n - leftN;
  const uint32_t rightPage = allocate(kLeaf);
  if (!pack(leafPage, all.data(), leftN) ||
      !pack(rightPage, all.data() + static_cast<size_t>(leftN) * entryLen_, rightN))
    throw Inconsistent{};
  // Page pointers are taken again after allocate, which can grow the file.
  char* leaf = file_.page(leafPage);
  const uint32_t after = get<uint32_t>(leaf, kNodeNextAt);
  put<uint32_t>(leaf, kNodeNextAt, rightPage);
  char* right = file_.page(rightPage);
  put<uint32_t>(right, kNodeNextAt, after);
  put<uint32_t>(right, kNodePrevAt, leafPage);
  char* d = dir();
  if (after)
    put<uint32_t>(node(after, kLeaf), kNodePrevAt, rightPage);
  else
    put<uint32_t>(d, kTagLastLeafAt, rightPage);

  const uint32_t height = get<uint32_t>(d, kTagHeightAt);
  uint64_t leftTotal = static_cast<uint64_t>(leftN);
  uint64_t newTotal = static_cast<uint64_t>(rightN);
  uint32_t newChild = rightPage;
  std::vector<char> newFirst(all.begin() + ptrdiff_t(leftN) * entryLen_,
                             all.begin() + ptrdiff_t(leftN + 1) * entryLen_);
  // Walks up the path: each parent gets the left half's count and a new item for the right page
  // keyed by that page's first entry.
  for (int k = depth - 1; k >= 0; --k) {
    char* n = node(path[k].page, kInternal);
    const int slot = path[k].slot;
    put<uint32_t>(item(n, slot), kItemCountAt, static_cast<uint32_t>(leftTotal));
    const int ic = count(n);
    if (ic < innerCap_) {
      // Room left: items after slot shift by one to make space at slot + 1.
      std::memmove(item(n, slot + 2), item(n, slot + 1), size_t(ic - slot - 1) * itemLen_);
      char* it = item(n, slot + 1);
      put<uint32_t>(it, kItemChildAt, newChild);
      put<uint32_t>(it, kItemCountAt, static_cast<uint32_t>(newTotal));
      std::memcpy(it + kItemEntryAt, newFirst.data(), entryLen_);
      setCount(n, ic + 1);
      return;
    }
    std::vector<char> items(size_t(ic + 1) * itemLen_);
    std::memcpy(items.data(), item(n, 0), size_t(slot + 1) * itemLen_);
    char* it = items.data() + size_t(slot + 1) * itemLen_;
    put<uint32_t>(it, kItemChildAt, newChild);
    put<uint32_t>(it, kItemCountAt, static_cast<uint32_t>(newTotal));
    std::memcpy(it + kItemEntryAt, newFirst.data(), entryLen_);
    std::memcpy(items.data() + size_t(slot + 2) * itemLen_, item(n, slot + 1),
                size_t(ic - slot - 1) * itemLen_);
    // A full node divides: when the new item lands at the end, the left half keeps all ic old
    // items and the right half gets only the new one; otherwise the halves take (ic + 1) / 2 and
    // the rest.
    const int l = (slot + 1 == ic) ? ic : (ic + 1) / 2;
    const int r = ic + 1 - l;
    const uint32_t rightInner = allocate(kInternal);
    n = file_.page(path[k].page);
    char* rn = file_.page(rightInner);
    std::memcpy(item(n, 0), items.data(), size_t(l) * itemLen_);
    setCount(n, l);
    std::memcpy(item(rn, 0), items.data() + size_t(l) * itemLen_, size_t(r) * itemLen_);
    setCount(rn, r);
    leftTotal = total(n);
    newTotal = total(rn);
    newChild = rightInner;
    // The right node's first key becomes the key of the item inserted one level up.
    std::memcpy(newFirst.data(), item(rn, 0) + kItemEntryAt, entryLen_);
  }
  // The root split: a new root above the two halves.
  const uint32_t oldRoot = get<uint32_t>(dir(), kTagRootAt);
  const uint32_t root = allocate(kInternal);
  char* rn = file_.page(root);
  // The new root's item 0 keeps the key allocate zeroed, which routeBound never reads.
  put<uint32_t>(item(rn, 0), kItemChildAt, oldRoot);
  put<uint32_t>(item(rn, 0), kItemCountAt, static_cast<uint32_t>(leftTotal));
  put<uint32_t>(item(rn, 1), kItemChildAt, newChild);
  put<uint32_t>(item(rn, 1), kItemCountAt, static_cast<uint32_t>(newTotal));
  std::memcpy(item(rn, 1) + kItemEntryAt, newFirst.data(), entryLen_);
  setCount(rn, 2);
  d = dir();
  put<uint32_t>(d, kTagRootAt, root);
  put<uint32_t>(d, kTagHeightAt, height + 1);
}

// Removes the entry equal to e, and returns false when there is none.
bool BTree::erase(const char* e) {
  Step path[kMaxHeight];
  int depth = 0;
  const uint32_t leafPage = descend(e, path, depth);
  char* d = dir();
  const char* leaf = node(leafPage, kLeaf);
  const int c = count(leaf);
  // A lower search on the whole entry lands exactly on e when e is present.
  const int lo = leafSlot(leafPage, leaf, e, entryLen_, false);
  if (lo >= c || std::memcmp(leafEntry(leafPage, leaf, lo), e, entryLen_) != 0) return false;

  for (int k = 0; k < depth; ++k) {
    char* it = item(file_.page(path[k].page), path[k].slot);
    put<uint32_t>(it, kItemCountAt, get<uint32_t>(it, kItemCountAt) - 1);
  }
  put<uint64_t>(d, kTagCountAt, get<uint64_t>(d, kTagCountAt) - 1);
  // A root leaf stays in place even when it empties.
  if (c - 1 > 0 || depth == 0) {
    // The entry after may share less with the one before it now, and rarely takes more room than
    // the erased one gave back: the leaf then splits.
    rewrite(path, depth, leafPage, lo, nullptr, false);
    return true;
  }

  // An empty leaf leaves the chain and its parent.
  leaf = node(leafPage, kLeaf);
  const uint32_t before = get<uint32_t>(leaf, kNodePrevAt);
  const uint32_t after = get<uint32_t>(leaf, kNodeNextAt);
  if (before)
    put<uint32_t>(node(before, kLeaf), kNodeNextAt, after);
  else
    put<uint32_t>(dir(), kTagFirstLeafAt, after);
  if (after)
    put<uint32_t>(node(after, kLeaf), kNodePrevAt, before);
  else
    put<uint32_t>(dir(), kTagLastLeafAt, before);
  release(leafPage);
  // Removes the item that led here from each parent in turn, stopping at the first parent still
  // holding items; nodes are not merged with their neighbours.
  for (int k = depth - 1; k >= 0; --k) {
    char* n = node(path[k].page, kInternal);
    const int ic = count(n);
    std::memmove(item(n, path[k].slot), item(n, path[k].slot + 1), size_t(ic - path[k].slot - 1) * itemLen_);
    setCount(n, ic - 1);
    if (ic - 1 > 0) return true;
    // An emptied root page is reused as the empty leaf, while emptied nodes below it are released.
    if (k == 0) {
      // Nothing left: the root becomes an empty leaf.
      std::memset(n + 1, 0, kPageSize - 1);
      n[kNodeKindAt] = static_cast<char>(kLeaf);
      put<uint16_t>(n, kNodeTagAt, static_cast<uint16_t>(tag_));
      pack(path[0].page, nullptr, 0);
      d = dir();
      put<uint32_t>(d, kTagHeightAt, 1);
      put<uint32_t>(d, kTagFirstLeafAt, path[0].page);
      put<uint32_t>(d, kTagLastLeafAt, path[0].page);
      return true;
    }
    release(path[k].page);
  }
  return true;
}

void BTree::checkNeighbours(const char* leaf, int pos, const char* e) const {
  // At either end of its leaf, a new entry must also fit against the neighbouring leaf: a damaged
  // parent that routes to the wrong leaf would otherwise put entries out of order.
  const int c = count(leaf);
  const uint32_t after = get<uint32_t>(leaf, kNodeNextAt);
  const uint32_t before = get<uint32_t>(leaf, kNodePrevAt);
  if (pos == c && after != 0) {
    const char* n = node(after, kLeaf);
    if (count(n) == 0 || std::memcmp(leafEntry(after, n, 0), e, entryLen_) <= 0) throw Inconsistent{};
  }
  if (pos == 0 && before != 0) {
    const char* n = node(before, kLeaf);
    if (count(n) == 0 || std::memcmp(leafEntry(before, n, count(n) - 1), e, entryLen_) >= 0)
      throw Inconsistent{};
  }
}

// An empty tree gives the default Pos.
BTree::Pos BTree::first() const {
  const uint32_t page = get<uint32_t>(dir(), kTagFirstLeafAt);
  const char* n = node(page, kLeaf);
  return count(n) > 0 ? Pos{page, 0} : Pos{};
}

BTree::Pos BTree::last() const {
  const uint32_t page = get<uint32_t>(dir(), kTagLastLeafAt);
  const char* n = node(page, kLeaf);
  return count(n) > 0 ? Pos{page, count(n) - 1} : Pos{};
}

BTree::Pos BTree::next(Pos p) const {
  const char* n = node(p.leaf, kLeaf);
  Unpacked& u = unpacked(p.leaf, n);
  const int c = u.shape.count;
  // Within a leaf, the next entry must be greater than the current one, and a negative slot is
  // rejected.
  if (p.slot + 1 < c) {
    // Every step must go up: a walk over a damaged leaf can then neither loop nor return garbage.
    if (p.slot < 0 || std::memcmp(leafEntry(u, n, p.slot + 1), leafEntry(u, n, p.slot), entryLen_) <= 0)
      throw Inconsistent{};
    return {p.leaf, p.slot + 1};
  }
  // At the end of a leaf, the step goes to the next leaf, whose first entry must be greater than
  // this leaf's last; a null next leaf ends the walk with the default Pos.
  uint32_t page = get<uint32_t>(n, kNodeNextAt);
  if (page == 0) return {};
  if (c == 0) throw Inconsistent{};
  const char* lastHere = leafEntry(u, n, c - 1);
  const char* after = node(page, kLeaf);
  // Leaves must go up in order; a damaged chain that does not (or runs in a circle) is found here.
  if (count(after) == 0 || std::memcmp(leafEntry(page, after, 0), lastHere, entryLen_) <= 0)
    throw Inconsistent{};
  return {page, 0};
}

// Mirrors next: within a leaf the entry before must be smaller, and across leaves the previous
// leaf's last entry must be below this leaf's first.
BTree::Pos BTree::prev(Pos p) const {
  const char* n = node(p.leaf, kLeaf);
  Unpacked& u = unpacked(p.leaf, n);
  if (p.slot > 0) {
    if (p.slot >= u.shape.count ||
        std::memcmp(leafEntry(u, n, p.slot - 1), leafEntry(u, n, p.slot), entryLen_) >= 0)
      throw Inconsistent{};
    return {p.leaf, p.slot - 1};
  }
  uint32_t page = get<uint32_t>(n, kNodePrevAt);
  if (page == 0) return {};
  if (u.shape.count == 0) throw Inconsistent{};
  const char* firstHere = leafEntry(u, n, 0);
  const char* before = node(page, kLeaf);
  const int c = count(before);
  if (c == 0 || std::memcmp(leafEntry(page, before, c - 1), firstHere, entryLen_) >= 0) throw Inconsistent{};
  return {page, c - 1};
}

const char* BTree::entry(Pos p) const {
  const char* n = node(p.leaf, kLeaf);
  Unpacked& u = unpacked(p.leaf, n);
  if (p.slot < 0 || p.slot >= u.shape.count) throw Inconsistent{};
  return leafEntry(u, n, p.slot);
}

// Compares only the first len bytes, so a shorter key finds entries by prefix; it returns the
// default Pos when no entry qualifies.
BTree::Pos BTree::bound(const char* key, int len, bool upper) const {
  const char* d = dir();
  uint32_t page = get<uint32_t>(d, kTagRootAt);
  const uint32_t height = get<uint32_t>(d, kTagHeightAt);
  if (height == 0 || height > kMaxHeight) throw Inconsistent{};
  for (uint32_t level = height; level > 1; --level) {
    const char* n = node(page, kInternal);
    if (count(n) == 0) throw Inconsistent{};
    // The same prefix length and upper flag are used for routing, so the lower search enters the
    // child where the first matches may begin.
    page = get<uint32_t>(item(n, routeBound(n, key, len, upper)), kItemChildAt);
  }
  const char* leaf = node(page, kLeaf);
  const int lo = leafSlot(page, leaf, key, len, upper);
  if (lo < count(leaf)) return {page, lo};
  const uint32_t after = get<uint32_t>(leaf, kNodeNextAt);
  if (after == 0) return {};
  // Routed to the end of a leaf, the next leaf's first entry must be past the key (it is not when a
  // damaged parent routes to the wrong child).
  const char* next = node(after, kLeaf);
  if (count(next) == 0) throw Inconsistent{};
  const int r = std::memcmp(leafEntry(after, next, 0), key, len);
  if (upper ? r <= 0 : r < 0) throw Inconsistent{};
  return {after, 0};
}

BTree::Pos BTree::lowerBound(const char* key, int len) const {
  return bound(key, len, false);
}
BTree::Pos BTree::upperBound(const char* key, int len) const {
  return bound(key, len, true);
}

// The number of entries smaller than e: counts of the items left of each route, plus e's slot in
// its leaf. Example: root counts 5, 7 and 3, routing to item 1 and slot 2 give 7.
uint64_t BTree::rank(const char* e) const {
  const char* d = dir();
  uint32_t page = get<uint32_t>(d, kTagRootAt);
  const uint32_t height = get<uint32_t>(d, kTagHeightAt);
  if (height == 0 || height > kMaxHeight) throw Inconsistent{};
  uint64_t before = 0;
  uint64_t below = get<uint64_t>(d, kTagCountAt);
  for (uint32_t level = height; level > 1; --level) {
    const char* n = node(page, kInternal);
    if (count(n) == 0) throw Inconsistent{};
    const int i = routeBound(n, e, entryLen_, false);
    for (int k = 0; k < i; ++k) before += get<uint32_t>(item(n, k), kItemCountAt);
    below = get<uint32_t>(item(n, i), kItemCountAt);
    page = get<uint32_t>(item(n, i), kItemChildAt);
  }
  const char* leaf = node(page, kLeaf);
  // The leaf's own count must equal the count its parent recorded.
  if (static_cast<uint64_t>(count(leaf)) != below) throw Inconsistent{};
  return before + static_cast<uint64_t>(leafSlot(page, leaf, e, entryLen_, false));
}

// The n-th entry counting from 0, or the default Pos past the end. Example: counts 5, 7 and 3 with
// n = 9 skip item 0, leaving 4, which is slot 4 of item 1's child.
BTree::Pos BTree::select(uint64_t n) const {
  const char* d = dir();
  if (n >= get<uint64_t>(d, kTagCountAt)) return {};
  uint32_t page = get<uint32_t>(d, kTagRootAt);
  const uint32_t height = get<uint32_t>(d, kTagHeightAt);
  if (height == 0 || height > kMaxHeight) throw Inconsistent{};
  uint64_t under = get<uint64_t>(d, kTagCountAt);
  for (uint32_t level = height; level > 1; --level) {
    const char* node_ = node(page, kInternal);
    const int c = count(node_);
    int i = 0;
    for (; i < c; ++i) {
      const uint64_t below = get<uint32_t>(item(node_, i), kItemCountAt);
      if (n < below) break;
      n -= below;
    }
    if (i == c) throw Inconsistent{};
    under = get<uint32_t>(item(node_, i), kItemCountAt);
    page = get<uint32_t>(item(node_, i), kItemChildAt);
  }
  const char* leaf = node(page, kLeaf);
  if (n >= static_cast<uint64_t>(count(leaf)) || static_cast<uint64_t>(count(leaf)) != under)
    throw Inconsistent{};
  return {page, static_cast<int>(n)};
}

// Visits the whole tree once and checks several things: each page is met once, every leaf sits at
// depth height, and entries rise strictly in tree order. It also checks that recorded counts
// match, the total matches count(), and the leaf chain runs in walk order to the recorded last
// leaf.
void BTree::verify() const {
  const char* d = dir();
  struct Walk {
    const BTree& t;
    std::vector<uint32_t> leaves;
    std::vector<char> lastEntry;
    std::unordered_set<uint32_t> seen;  // a page met twice would make the walk grow without end
    uint64_t visit(uint32_t page, uint32_t level, const char* low) {
      if (level == 0 || !seen.insert(page).second) throw Inconsistent{};
      if (level == 1) {
        const char* n = t.node(page, kLeaf);
        for (int i = 0; i < t.count(n); ++i) {
          const char* e = t.leafEntry(page, n, i);
          if (!lastEntry.empty() && std::memcmp(lastEntry.data(), e, t.entryLen_) >= 0) throw Inconsistent{};
          // An entry below its parent item's key lies in the wrong child.
          if (low && std::memcmp(low, e, t.entryLen_) > 0) throw Inconsistent{};
          lastEntry.assign(e, e + t.entryLen_);
        }
        leaves.push_back(page);
        return static_cast<uint64_t>(t.count(n));
      }
      const char* n = t.node(page, kInternal);
      if (t.count(n) == 0) throw Inconsistent{};
      uint64_t sum = 0;
      for (int i = 0; i < t.count(n); ++i) {
        const char* it = t.item(n, i);
        const std::vector<char> bound(it + kItemEntryAt, it + kItemEntryAt + t.entryLen_);
        // Item 0 has no key of its own, so its child inherits the parent's lower bound, or none at
        // the root.
        const std::vector<char> outer = low ? std::vector<char>(low, low + t.entryLen_) : std::vector<char>();
        const uint64_t below = visit(get<uint32_t>(it, kItemChildAt), level - 1,
                                     i ? bound.data() : (outer.empty() ? nullptr : outer.data()));
        n = t.node(page, kInternal);
        if (below != get<uint32_t>(t.item(n, i), kItemCountAt)) throw Inconsistent{};
        sum += below;
      }
      return sum;
    }
  } walk{*this, {}, {}, {}};
  const uint32_t height = get<uint32_t>(d, kTagHeightAt);
  if (height == 0 || height > kMaxHeight) throw Inconsistent{};
  const uint64_t n = walk.visit(get<uint32_t>(d, kTagRootAt), height, nullptr);
  if (n != count()) throw Inconsistent{};
  // The chain from the first leaf must meet the leaves in the order the walk found them and end
  // right after the last one.
  uint32_t page = get<uint32_t>(dir(), kTagFirstLeafAt);
  for (uint32_t expected : walk.leaves) {
    if (page != expected) throw Inconsistent{};
    page = get<uint32_t>(node(page, kLeaf), kNodeNextAt);
  }
  if (page != 0 || get<uint32_t>(dir(), kTagLastLeafAt) != walk.leaves.back()) throw Inconsistent{};
}

}  // namespace noravik::index
