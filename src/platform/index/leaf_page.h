#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/index/format.h"

namespace noravik::index {

// The packed entries of a leaf page (format.h lays them out). An entry is a key of the tag's key
// length followed by its record number, 4 bytes big-endian.

struct LeafShape;
class LeafPacker;
bool patchGroup(const char* page, const LeafShape& shape, int g, LeafPacker& entries, char* out);

// Gathers entries in order and packs them, in groups of `kLeafGroup`.
class LeafPacker {
 public:
  LeafPacker(int entryLength, char pad);

  void clear();
  int count() const { return n_; }
  const char* entry(int i) const { return entries_.data() + static_cast<size_t>(i) * entryLen_; }
  // The page bytes the entries take, node header included.
  size_t size() const;
  // The same with `e` added last.
  size_t sizeWith(const char* e) const;
  void add(const char* e);
  // Writes the entries after the node header (its kind, tag and links stay); size() must fit.
  void write(char* page) const;

 private:
  friend bool patchGroup(const char* page, const LeafShape& shape, int g, LeafPacker& entries, char* out);
  struct Parts {
    int same;
    int kept;
    uint32_t recno;
  };
  Parts partsOf(const char* e, int at) const;
  // Leading key bytes every entry shares (with `e` added last).
  int prefixWith(const char* e) const;

  int entryLen_;
  int keyLen_;
  unsigned char pad_;
  std::vector<char> entries_;
  std::vector<Parts> parts_;
  int n_ = 0;
  uint32_t maxRecno_ = 0;
  int maxSame_ = 0;
  int maxKept_ = 0;
  size_t keptBytes_ = 0;
};

// Where a leaf's fields lie, read from its page and checked against the page's size. The groups'
// table is read in place: `first` and `start` take the page the shape was read from.
struct LeafShape {
  int count = 0;
  int groupCount = 0;
  int recnoBits = 1;
  int sameBits = 0;
  int keptBits = 0;
  int info = 1;      // bytes of an info field
  int prefix = 0;    // leading key bytes every entry shares
  int prefixAt = 0;  // where they lie
  int blocks = 0;    // where the groups' entries start
  int end = 0;       // how many bytes the groups' entries take
  int groups() const { return groupCount; }
  // Group `g`'s first entry (the count for g == groups()).
  int first(const char* page, int g) const {
    return g < groupCount ? format::get<uint16_t>(page, format::kLeafTableAt + g * format::kLeafRowSize)
                          : count;
  }
  // Where group `g`'s entries start, from `blocks` (`end` for g == groups()).
  int start(const char* page, int g) const {
    return g < groupCount ? format::get<uint16_t>(page, format::kLeafTableAt + g * format::kLeafRowSize +
                                                            format::kLeafRowStartAt)
                          : end;
  }
  // Group `g`'s entries (`size` from `first` on) and bytes (from `start` to `end`, from `blocks`),
  // checked against the rows next to its own, the leaf's count and the entries' end; throws
  // Inconsistent when they do not fit.
  struct Group {
    int first, size, start, end;
  };
  Group group(const char* page, int g) const;
  // The group that holds entry `i`; throws Inconsistent when the groups' table says none does.
  int groupOf(const char* page, int i) const;
  // Throws Inconsistent when the fields do not fit the page; with `checkRows`, also when the groups'
  // table does not go up (a search that reads a few groups checks them alone, with `group`).
  void read(const char* page, bool checkRows = true);
};

// Decodes entries `from` to `to` of group `g` of a leaf (counted from the group's first) into `out`,
// where the group's first entry goes (the entry before `from` is there already), reading the group's
// bytes from `at` on (where entry `from` starts, counted from the group's start); answers where the
// next entry starts. Throws Inconsistent when the bytes do not make entries of `keyLength` (at the
// group's end, also when bytes are left over), or the group's first entry does not agree with the
// leaf's prefix and the group's row.
int unpackGroup(const char* page, const LeafShape& shape, int g, int from, int to, int at, int keyLength,
                char pad, char* out);

// The first entry of `group` (of group(page, g)) whose first `len` bytes are past `key` (>=, or > when
// `upper`), as its place in the group (the group's size when there is none): the entries are read in
// place as far as that one, which alone is written into `out` (where the group's first entry goes).
// Every entry is compared as its bytes are, so the entries before the one found are not past the key.
// Throws Inconsistent when the bytes do not make entries of `keyLength`.
int findInGroup(const char* page, const LeafShape& shape, const LeafShape::Group& group, int keyLength,
                char pad, const char* key, int len, bool upper, char* out);

// How many groups have a first entry whose first `len` bytes are not past `key` (< it, or <= it when
// `upper`): a search over the group table, which reads a group's own bytes only on a tie.
int groupsBefore(const char* page, const LeafShape& shape, int keyLength, char pad, const char* key, int len,
                 bool upper);

// Writes into `out` the leaf `page` with group `g` replaced by `entries` (`m` of them, in order; none
// takes the group out). False when they need wider info fields than the leaf has, or more room than
// the page: the leaf is then packed anew, or split.
bool patchGroup(const char* page, const LeafShape& shape, int g, LeafPacker& entries, char* out);

}  // namespace noravik::index
