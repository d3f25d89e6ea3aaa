#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/index/page_file.h"

namespace noravik::index {

// One tag's B+tree in the index file. Entries are fixed-size byte strings (the encoded key followed by
// the record number, big-endian) ordered by plain byte comparison, so equal keys keep record order.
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

  BTree(PageFile& file, int tagNumber, int entryLength);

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

  // Loads sorted, distinct entries one by one into an empty tree (memory: a few bytes per leaf).
  class Loader {
   public:
    explicit Loader(BTree& tree);
    void add(const char* entry);
    void finish();

   private:
    BTree& t_;
    size_t perLeaf_;
    uint32_t leaf_ = 0;
    size_t inLeaf_ = 0;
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
  char* dir() const;
  char* node(uint32_t page, uint8_t kind) const;
  char* anyNode(uint32_t page) const;
  int count(const char* n) const;
  char* leafEntry(char* n, int i) const { return n + 16 + i * entryLen_; }
  const char* leafEntry(const char* n, int i) const { return n + 16 + i * entryLen_; }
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
  int leafSlot(const char* leaf, const char* key, int len, bool upper) const;
  // Walks from the root to the leaf for a full entry, recording the child taken at each level.
  struct Step;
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
};

}  // namespace noravik::index
