#include "platform/index/btree.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/index/format.h"

namespace noravik::index {

using namespace format;

namespace {

constexpr int kMaxHeight = 32;

// The first slot in [lo, hi) of entries in order whose first `len` bytes are >= `key`, or > it when
// `upper`; `hi` when there is none.
template <class EntryAt>
int firstPast(int lo, int hi, EntryAt entryAt, const char* key, int len, bool upper) {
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

struct BTree::Step {
  uint32_t page;
  int slot;
};

BTree::BTree(PageFile& file, int tagNumber, int entryLength)
    : file_(file),
      tag_(tagNumber),
      entryLen_(entryLength),
      itemLen_(kItemEntryAt + entryLength),
      leafCap_((static_cast<int>(kPageSize) - kNodeHeader) / entryLength),
      innerCap_((static_cast<int>(kPageSize) - kNodeHeader) / (kItemEntryAt + entryLength)) {}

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

uint64_t BTree::total(const char* n) const {
  if (static_cast<uint8_t>(n[kNodeKindAt]) == kLeaf) return static_cast<uint64_t>(count(n));
  uint64_t t = 0;
  for (int i = 0; i < count(n); ++i) t += get<uint32_t>(item(n, i), kItemCountAt);
  return t;
}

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
  return page;
}

void BTree::release(uint32_t page) {
  char* h = file_.header();
  char* n = file_.page(page);
  std::memset(n, 0, kPageSize);
  n[kNodeKindAt] = static_cast<char>(kFree);
  put<uint32_t>(n, kNodeNextAt, get<uint32_t>(h, kFreeHeadAt));
  put<uint32_t>(h, kFreeHeadAt, page);
}

void BTree::reset() {
  const uint32_t root = allocate(kLeaf);
  char* d = dir();
  put<uint32_t>(d, kTagRootAt, root);
  put<uint32_t>(d, kTagHeightAt, 1);
  put<uint32_t>(d, kTagFirstLeafAt, root);
  put<uint32_t>(d, kTagLastLeafAt, root);
  put<uint64_t>(d, kTagCountAt, 0);
}

void BTree::load(const char* entries, size_t n) {
  Loader loader(*this);
  for (size_t i = 0; i < n; ++i) loader.add(entries + i * entryLen_);
  loader.finish();
}

BTree::Loader::Loader(BTree& tree) : t_(tree), perLeaf_(std::max(1, tree.leafCap_ * 9 / 10)) {}

void BTree::Loader::add(const char* e) {
  if (leaf_ == 0 || inLeaf_ == perLeaf_) {
    const uint32_t page = t_.allocate(kLeaf);
    if (leaf_) {
      put<uint32_t>(t_.file_.page(leaf_), kNodeNextAt, page);
      put<uint32_t>(t_.file_.page(page), kNodePrevAt, leaf_);
    }
    leaf_ = page;
    inLeaf_ = 0;
    pages_.push_back(page);
    counts_.push_back(0);
    firsts_.insert(firsts_.end(), e, e + t_.entryLen_);
  }
  char* n = t_.file_.page(leaf_);
  std::memcpy(t_.leafEntry(n, static_cast<int>(inLeaf_)), e, t_.entryLen_);
  ++inLeaf_;
  t_.setCount(n, static_cast<int>(inLeaf_));
  ++counts_.back();
  ++total_;
}

void BTree::Loader::finish() {
  if (pages_.empty()) {
    t_.reset();
    return;
  }
  char* d = t_.dir();
  put<uint32_t>(d, kTagFirstLeafAt, pages_.front());
  put<uint32_t>(d, kTagLastLeafAt, pages_.back());
  uint32_t height = 1;
  const size_t perInner = std::max(2, t_.innerCap_ * 9 / 10);
  const size_t len = static_cast<size_t>(t_.entryLen_);
  std::vector<uint64_t> counts(counts_.begin(), counts_.end());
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

int BTree::routeBound(const char* n, const char* key, int len, bool upper) const {
  return firstPast(
             1, count(n), [&](int i) { return item(n, i) + kItemEntryAt; }, key, len, upper) -
         1;
}

int BTree::leafSlot(const char* leaf, const char* key, int len, bool upper) const {
  const int c = count(leaf);
  const int slot = firstPast(
      0, c, [&](int i) { return leafEntry(leaf, i); }, key, len, upper);
  // The entries on both sides must bracket the key; a search over entries out of order often ends
  // where they do not.
  const auto past = [&](int i) {
    const int r = std::memcmp(leafEntry(leaf, i), key, len);
    return upper ? r > 0 : r >= 0;
  };
  if ((slot > 0 && past(slot - 1)) || (slot < c && !past(slot))) throw Inconsistent{};
  return slot;
}

uint32_t BTree::descend(const char* e, Step* path, int& depth) const {
  const char* d = dir();
  uint32_t page = get<uint32_t>(d, kTagRootAt);
  const uint32_t height = get<uint32_t>(d, kTagHeightAt);
  if (height == 0 || height > kMaxHeight) throw Inconsistent{};
  for (uint32_t level = height; level > 1; --level) {
    const char* n = node(page, kInternal);
    if (count(n) == 0) throw Inconsistent{};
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
  const uint32_t height = get<uint32_t>(d, kTagHeightAt);
  char* leaf = node(leafPage, kLeaf);
  const int c = count(leaf);
  const int pos = leafSlot(leaf, e, entryLen_, false);
  if (pos < c && std::memcmp(leafEntry(leaf, pos), e, entryLen_) == 0) return false;
  checkNeighbours(leaf, pos, e);

  for (int k = 0; k < depth; ++k) {
    char* it = item(file_.page(path[k].page), path[k].slot);
    put<uint32_t>(it, kItemCountAt, get<uint32_t>(it, kItemCountAt) + 1);
  }
  put<uint64_t>(d, kTagCountAt, get<uint64_t>(d, kTagCountAt) + 1);

  if (c < leafCap_) {
    std::memmove(leafEntry(leaf, pos + 1), leafEntry(leaf, pos), size_t(c - pos) * entryLen_);
    std::memcpy(leafEntry(leaf, pos), e, entryLen_);
    setCount(leaf, c + 1);
    return true;
  }

  // Split the leaf. At the end of the last leaf (appends in key order) the new entry starts a leaf of
  // its own, so that loading in order leaves full pages.
  std::vector<char> all(size_t(c + 1) * entryLen_);
  std::memcpy(all.data(), leafEntry(leaf, 0), size_t(pos) * entryLen_);
  std::memcpy(all.data() + size_t(pos) * entryLen_, e, entryLen_);
  std::memcpy(all.data() + size_t(pos + 1) * entryLen_, leafEntry(leaf, pos), size_t(c - pos) * entryLen_);
  const bool atEnd = pos == c && get<uint32_t>(leaf, kNodeNextAt) == 0;
  const int leftN = atEnd ? c : (c + 1) / 2;
  const int rightN = c + 1 - leftN;
  const uint32_t rightPage = allocate(kLeaf);
  leaf = file_.page(leafPage);
  char* right = file_.page(rightPage);
  std::memcpy(leafEntry(leaf, 0), all.data(), size_t(leftN) * entryLen_);
  setCount(leaf, leftN);
  std::memcpy(leafEntry(right, 0), all.data() + size_t(leftN) * entryLen_, size_t(rightN) * entryLen_);
  setCount(right, rightN);
  const uint32_t after = get<uint32_t>(leaf, kNodeNextAt);
  put<uint32_t>(right, kNodeNextAt, after);
  put<uint32_t>(right, kNodePrevAt, leafPage);
  put<uint32_t>(leaf, kNodeNextAt, rightPage);
  d = dir();
  if (after)
    put<uint32_t>(node(after, kLeaf), kNodePrevAt, rightPage);
  else
    put<uint32_t>(d, kTagLastLeafAt, rightPage);

  uint64_t leftTotal = static_cast<uint64_t>(leftN);
  uint64_t newTotal = static_cast<uint64_t>(rightN);
  uint32_t newChild = rightPage;
  std::vector<char> newFirst(all.begin() + ptrdiff_t(leftN) * entryLen_,
                             all.begin() + ptrdiff_t(leftN + 1) * entryLen_);
  for (int k = depth - 1; k >= 0; --k) {
    char* n = node(path[k].page, kInternal);
    const int slot = path[k].slot;
    put<uint32_t>(item(n, slot), kItemCountAt, static_cast<uint32_t>(leftTotal));
    const int ic = count(n);
    if (ic < innerCap_) {
      std::memmove(item(n, slot + 2), item(n, slot + 1), size_t(ic - slot - 1) * itemLen_);
      char* it = item(n, slot + 1);
      put<uint32_t>(it, kItemChildAt, newChild);
      put<uint32_t>(it, kItemCountAt, static_cast<uint32_t>(newTotal));
      std::memcpy(it + kItemEntryAt, newFirst.data(), entryLen_);
      setCount(n, ic + 1);
      return true;
    }
    std::vector<char> items(size_t(ic + 1) * itemLen_);
    std::memcpy(items.data(), item(n, 0), size_t(slot + 1) * itemLen_);
    char* it = items.data() + size_t(slot + 1) * itemLen_;
    put<uint32_t>(it, kItemChildAt, newChild);
    put<uint32_t>(it, kItemCountAt, static_cast<uint32_t>(newTotal));
    std::memcpy(it + kItemEntryAt, newFirst.data(), entryLen_);
    std::memcpy(items.data() + size_t(slot + 2) * itemLen_, item(n, slot + 1),
                size_t(ic - slot - 1) * itemLen_);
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
    std::memcpy(newFirst.data(), item(rn, 0) + kItemEntryAt, entryLen_);
  }
  // The root split: a new root above the two halves.
  const uint32_t oldRoot = get<uint32_t>(dir(), kTagRootAt);
  const uint32_t root = allocate(kInternal);
  char* rn = file_.page(root);
  put<uint32_t>(item(rn, 0), kItemChildAt, oldRoot);
  put<uint32_t>(item(rn, 0), kItemCountAt, static_cast<uint32_t>(leftTotal));
  put<uint32_t>(item(rn, 1), kItemChildAt, newChild);
  put<uint32_t>(item(rn, 1), kItemCountAt, static_cast<uint32_t>(newTotal));
  std::memcpy(item(rn, 1) + kItemEntryAt, newFirst.data(), entryLen_);
  setCount(rn, 2);
  d = dir();
  put<uint32_t>(d, kTagRootAt, root);
  put<uint32_t>(d, kTagHeightAt, height + 1);
  return true;
}

bool BTree::erase(const char* e) {
  Step path[kMaxHeight];
  int depth = 0;
  const uint32_t leafPage = descend(e, path, depth);
  char* d = dir();
  char* leaf = node(leafPage, kLeaf);
  const int c = count(leaf);
  const int lo = leafSlot(leaf, e, entryLen_, false);
  if (lo >= c || std::memcmp(leafEntry(leaf, lo), e, entryLen_) != 0) return false;

  for (int k = 0; k < depth; ++k) {
    char* it = item(file_.page(path[k].page), path[k].slot);
    put<uint32_t>(it, kItemCountAt, get<uint32_t>(it, kItemCountAt) - 1);
  }
  put<uint64_t>(d, kTagCountAt, get<uint64_t>(d, kTagCountAt) - 1);
  std::memmove(leafEntry(leaf, lo), leafEntry(leaf, lo + 1), size_t(c - lo - 1) * entryLen_);
  setCount(leaf, c - 1);
  if (c - 1 > 0 || depth == 0) return true;

  // An empty leaf leaves the chain and its parent.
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
  for (int k = depth - 1; k >= 0; --k) {
    char* n = node(path[k].page, kInternal);
    const int ic = count(n);
    std::memmove(item(n, path[k].slot), item(n, path[k].slot + 1), size_t(ic - path[k].slot - 1) * itemLen_);
    setCount(n, ic - 1);
    if (ic - 1 > 0) return true;
    if (k == 0) {
      // Nothing left: the root becomes an empty leaf.
      std::memset(n + 1, 0, kPageSize - 1);
      n[kNodeKindAt] = static_cast<char>(kLeaf);
      put<uint16_t>(n, kNodeTagAt, static_cast<uint16_t>(tag_));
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
  if (pos == c && get<uint32_t>(leaf, kNodeNextAt) != 0) {
    const char* n = node(get<uint32_t>(leaf, kNodeNextAt), kLeaf);
    if (count(n) == 0 || std::memcmp(leafEntry(n, 0), e, entryLen_) <= 0) throw Inconsistent{};
  }
  if (pos == 0 && get<uint32_t>(leaf, kNodePrevAt) != 0) {
    const char* n = node(get<uint32_t>(leaf, kNodePrevAt), kLeaf);
    if (count(n) == 0 || std::memcmp(leafEntry(n, count(n) - 1), e, entryLen_) >= 0) throw Inconsistent{};
  }
}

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
  const int c = count(n);
  if (p.slot + 1 < c) {
    // Every step must go up: a walk over a damaged leaf can then neither loop nor return garbage.
    if (p.slot < 0 || std::memcmp(leafEntry(n, p.slot + 1), leafEntry(n, p.slot), entryLen_) <= 0)
      throw Inconsistent{};
    return {p.leaf, p.slot + 1};
  }
  uint32_t page = get<uint32_t>(n, kNodeNextAt);
  if (page == 0) return {};
  const char* after = node(page, kLeaf);
  // Leaves must go up in order; a damaged chain that does not (or runs in a circle) is found here.
  if (count(after) == 0 || c == 0 || std::memcmp(leafEntry(after, 0), leafEntry(n, c - 1), entryLen_) <= 0)
    throw Inconsistent{};
  return {page, 0};
}

BTree::Pos BTree::prev(Pos p) const {
  const char* n = node(p.leaf, kLeaf);
  if (p.slot > 0) {
    if (p.slot >= count(n) || std::memcmp(leafEntry(n, p.slot - 1), leafEntry(n, p.slot), entryLen_) >= 0)
      throw Inconsistent{};
    return {p.leaf, p.slot - 1};
  }
  uint32_t page = get<uint32_t>(n, kNodePrevAt);
  if (page == 0) return {};
  const char* before = node(page, kLeaf);
  const int c = count(before);
  if (c == 0 || count(n) == 0 || std::memcmp(leafEntry(before, c - 1), leafEntry(n, 0), entryLen_) >= 0)
    throw Inconsistent{};
  return {page, c - 1};
}

const char* BTree::entry(Pos p) const {
  const char* n = node(p.leaf, kLeaf);
  if (p.slot < 0 || p.slot >= count(n)) throw Inconsistent{};
  return leafEntry(n, p.slot);
}

BTree::Pos BTree::bound(const char* key, int len, bool upper) const {
  const char* d = dir();
  uint32_t page = get<uint32_t>(d, kTagRootAt);
  const uint32_t height = get<uint32_t>(d, kTagHeightAt);
  if (height == 0 || height > kMaxHeight) throw Inconsistent{};
  for (uint32_t level = height; level > 1; --level) {
    const char* n = node(page, kInternal);
    if (count(n) == 0) throw Inconsistent{};
    page = get<uint32_t>(item(n, routeBound(n, key, len, upper)), kItemChildAt);
  }
  const char* leaf = node(page, kLeaf);
  const int lo = leafSlot(leaf, key, len, upper);
  if (lo < count(leaf)) return {page, lo};
  const uint32_t after = get<uint32_t>(leaf, kNodeNextAt);
  if (after == 0) return {};
  // Routed to the end of a leaf, the next leaf's first entry must be past the key (it is not when a
  // damaged parent routes to the wrong child).
  const char* next = node(after, kLeaf);
  if (count(next) == 0) throw Inconsistent{};
  const int r = std::memcmp(leafEntry(next, 0), key, len);
  if (upper ? r <= 0 : r < 0) throw Inconsistent{};
  return {after, 0};
}

BTree::Pos BTree::lowerBound(const char* key, int len) const {
  return bound(key, len, false);
}
BTree::Pos BTree::upperBound(const char* key, int len) const {
  return bound(key, len, true);
}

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
  if (static_cast<uint64_t>(count(leaf)) != below) throw Inconsistent{};
  return before + static_cast<uint64_t>(leafSlot(leaf, e, entryLen_, false));
}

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
          const char* e = t.leafEntry(n, i);
          if (!lastEntry.empty() && std::memcmp(lastEntry.data(), e, t.entryLen_) >= 0) throw Inconsistent{};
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
  uint32_t page = get<uint32_t>(dir(), kTagFirstLeafAt);
  for (uint32_t expected : walk.leaves) {
    if (page != expected) throw Inconsistent{};
    page = get<uint32_t>(node(page, kLeaf), kNodeNextAt);
  }
  if (page != 0 || get<uint32_t>(dir(), kTagLastLeafAt) != walk.leaves.back()) throw Inconsistent{};
}

}  // namespace noravik::index
