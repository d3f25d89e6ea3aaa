#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/index/leaf_page.h"
#include "platform/index/page_file.h"

namespace noravik::index {

// One tag's B+tree in the index file. Entries are fixed-size byte strings (the encoded key followed by
// the record number, big-endian) ordered by plain byte comparison, so equal keys keep record order.
// Leaves hold them packed (shared leading bytes and trailing pad bytes left out, see format.h); the
// tree hands out entries whole, from a few leaves it keeps unpacked, a group of entries at a time.
// Internal items carry the number of entries below them: the position of an entry and the entry at a
// position are found in one descent. Writers hold the file's writer lock; every page read is checked
// and a page that does not fit throws Inconsistent.
class BTree {
 public:
  struct Pos {
    uint32_t leaf = 0;  // 0: no entry
    int slot = 0;
    bool valid() const { return leaf != 0; }
  };

  // `pad` is the byte a key's trailing run is made of (keys padded with blanks leave it out).
  BTree(PageFile& file, int tagNumber, int entryLength, char pad = ' ');

  int entryLength() const { return entryLen_; }
  uint64_t count() const;
  // The most entries the file's pages could hold.
  uint64_t capacity() const;
  // The most steps a walk over the tree can take: a longer one runs over damaged pages.
  uint64_t walkLimit() const;

  // Empties the tree (its pages must already be free: used when the whole file is rebuilt).
  void reset();
  // Loads sorted, distinct entries into an empty tree.
  void load(const char* entries, size_t n);

  // Loads sorted, distinct entries one by one into an empty tree (memory: one leaf, and a few bytes
  // per leaf).
  class Loader {
   public:
    explicit Loader(BTree& tree);
    void add(const char* entry);
    void finish();

   private:
    void closeLeaf();
    BTree& t_;
    LeafPacker leaf_;
    uint32_t lastLeaf_ = 0;
    uint64_t total_ = 0;
    std::vector<uint32_t> pages_;
    std::vector<uint32_t> counts_;
    std::vector<char> firsts_;  // each leaf's first entry
  };
  // False when the entry is already there / not there.
  bool insert(const char* entry);
  bool erase(const char* entry);

  Pos first() const;
  Pos last() const;
  Pos next(Pos p) const;
  Pos prev(Pos p) const;
  const char* entry(Pos p) const;
  // The first entry whose first `len` bytes are >= (lowerBound) or > (upperBound) `key`.
  Pos lowerBound(const char* key, int len) const;
  Pos upperBound(const char* key, int len) const;
  // Entries before `entry` (its position when it is there).
  uint64_t rank(const char* entry) const;
  // The entry at 0-based position n, or an invalid position.
  Pos select(uint64_t n) const;

  // Checks the whole tree (order, counts, leaf chain); throws Inconsistent.
  void verify() const;

 private:
  struct Step;
  char* dir() const;
  char* node(uint32_t page, uint8_t kind) const;
  char* anyNode(uint32_t page) const;
  int count(const char* n) const;
  // A leaf as unpacked so far: a group's entries are unpacked when first asked for. What is marked
  // with another leaf's `mark` was unpacked from another leaf: taking a leaf in clears nothing.
  struct Unpacked {
    uint32_t page = 0;
    uint64_t version = 0;  // of the page it was unpacked from; 0: unused
    uint64_t use = 0;
    LeafShape shape;
    std::unique_ptr<char[]> entries;
    size_t room = 0;  // bytes at `entries`
    uint16_t mark = 0;
    std::vector<uint16_t> done;  // per entry: `mark` when unpacked (a search unpacks one out of turn)
    struct Group {
      uint16_t mark = 0;
      uint16_t reached = 0;  // entries unpacked
      uint16_t keptAt = 0;   // where the next entry to unpack starts
    };
    std::vector<Group> groups;
    bool isDone(int i) const { return done[static_cast<size_t>(i)] == mark; }
    int reached(int g) const {
      const Group& r = groups[static_cast<size_t>(g)];
      return r.mark == mark ? r.reached : 0;
    }
    // The last search's key and the slot it found (`lastLen` -1: none yet).
    std::vector<char> lastKey;
    int lastLen = -1;
    bool lastUpper = false;
    int lastSlot = 0;
  };
  // Unpacks the first `k` entries of group `g`.
  void unpackTo(Unpacked& u, const char* n, int g, int k) const;
  // The leaf `page` (whose bytes are `n`) unpacked; throws Inconsistent when its layout is damaged.
  Unpacked& unpacked(uint32_t page, const char* n) const {
    Unpacked& last = unpacked_[lastUnpacked_];  // most uses are of the leaf used last
    if (last.page == page && last.version != 0 && last.version == file_.version(page)) {
      last.use = ++uses_;
      return last;
    }
    return findUnpacked(page, n);
  }
  Unpacked& findUnpacked(uint32_t page, const char* n) const;
  const char* leafEntry(Unpacked& u, const char* n, int i) const;
  const char* leafEntry(uint32_t page, const char* n, int i) const {
    return leafEntry(unpacked(page, n), n, i);
  }
  // All entries of a leaf, side by side.
  void unpackAll(uint32_t page, const char* n, std::vector<char>& out) const;
  // Packs `n` entries into leaf `page`; false when they do not fit (nothing is written then).
  bool pack(uint32_t page, const char* entries, int n);
  // Replaces group `g` of leaf `page` by the `m` entries at `entries` in place; false when they do
  // not fit as the leaf is packed (nothing is written then).
  bool patch(uint32_t page, Unpacked& u, int g, const char* entries, int m);
  // Puts the leaf's entries, with `e` inserted at `pos` or the entry at `pos` erased, back into the
  // leaf: the group concerned alone when it fits, else the whole leaf, split when it does not fit.
  void rewrite(Step* path, int depth, uint32_t page, int pos, const char* inserted, bool atEnd);
  // Drops what was unpacked from a page this tree changed.
  void forget(uint32_t page) const;
  // Writes the entries of a leaf that no longer fit into the leaf and a new one to its right, and
  // makes room for the new leaf in the leaf's ancestors (`path`).
  void split(Step* path, int depth, uint32_t leafPage, const std::vector<char>& all, int n, bool atEnd);
  char* item(char* n, int i) const { return n + 16 + i * itemLen_; }
  const char* item(const char* n, int i) const { return n + 16 + i * itemLen_; }
  uint64_t total(const char* n) const;
  uint32_t allocate(uint8_t kind);
  void release(uint32_t page);
  // Child slot of an internal node for a prefix bound; with the full entry length and `upper`, the
  // child that holds a full entry.
  int routeBound(const char* n, const char* key, int len, bool upper) const;
  Pos bound(const char* key, int len, bool upper) const;
  // Slot of the first leaf entry whose first `len` bytes are >= (or > when `upper`) `key`.
  int leafSlot(uint32_t page, const char* leaf, const char* key, int len, bool upper) const;
  // Walks from the root to the leaf for a full entry, recording the child taken at each level.
  uint32_t descend(const char* e, Step* path, int& depth) const;
  void setCount(char* n, int c) const;
  // Throws Inconsistent when `e`, going to slot `pos` of `leaf`, does not fit against the next or
  // previous leaf.
  void checkNeighbours(const char* leaf, int pos, const char* e) const;

  PageFile& file_;
  int tag_;
  int entryLen_;
  int itemLen_;
  int leafCap_;
  int innerCap_;
  char pad_;
  LeafPacker packer_;
  std::vector<char> scratch_;  // a page being patched
  mutable std::vector<Unpacked> unpacked_;
  mutable size_t lastUnpacked_ = 0;  // the slot used last
  mutable uint64_t uses_ = 0;
};

}  // namespace noravik::index
