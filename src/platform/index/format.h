#pragma once

#include <cstdint>
#include <cstring>

// Layout of the index file. Page 0 is the header; every other page is a node of one tag's B+tree or
// free. Numbers are stored in the machine's byte order (the file is rebuilt, never trusted, when it
// does not match).
namespace noravik::index::format {

inline constexpr char kMagic[8] = {'N', 'R', 'V', 'K', 'I', 'D', 'X', '1'};
// 2: text keys under the reference engine's collation and Upper().
// 3: leaves hold their entries packed (see below).
// 4: the groups' table also holds how many bytes each group's first entry keeps.
// 5: a group's entries lie together, each entry's info field next to its kept bytes; the groups'
//    table holds the leaf's prefix and a few key bytes of each group's first entry.
// 6: groups of half as many entries (kLeafGroup 16), so a search reads half as many.
// 7: 8 key bytes of each group's first entry in the groups' table, not 4.
// Files of an earlier version are rebuilt.
inline constexpr uint32_t kVersion = 7;

// Header fields (byte offsets in page 0).
inline constexpr int kMagicAt = 0;
inline constexpr int kVersionAt = 8;
inline constexpr int kPageSizeAt = 12;
// Grows by one when a change starts and by one when it ends: odd while pages are being changed. Every
// process compares it with what it saw last and drops what it derived from older pages.
inline constexpr int kSequenceAt = 16;
inline constexpr int kFingerprintAt = 24;  // of the tag definitions and the table's fields
inline constexpr int kPageCountAt = 32;
inline constexpr int kFreeHeadAt = 36;
inline constexpr int kTagsInFileAt = 40;
// Not 0 while pages written since the file was last synced may be missing from the disk: set, and
// synced, before the first such page is written; cleared once they are synced. While it is set, the
// stations that wrote such pages hold a lock on the file (see PageFile), so a process that finds it
// set and that lock free knows a power cut may have taken pages the header counts on.
inline constexpr int kUnsyncedAt = 44;
inline constexpr int kIndexedRecordsAt = 48;  // the table's record count the tags cover
// When the table file last changed, as of the last index update: a table changed by anything that did
// not update the index (a program without it, a transaction rolled back by recovery, a process killed
// between its row and its index update) shows a different time at the next opening.
inline constexpr int kTableStampAt = 56;
inline constexpr int kTagsAt = 64;
inline constexpr int kTagEntrySize = 64;
inline constexpr int kMaxTags = (4096 - kTagsAt) / kTagEntrySize;

// Tag directory entry fields.
inline constexpr int kTagNameAt = 0;  // 16 bytes, NUL padded
inline constexpr int kTagNameSize = 16;
inline constexpr int kTagRootAt = 16;
inline constexpr int kTagHeightAt = 20;
inline constexpr int kTagFirstLeafAt = 24;
inline constexpr int kTagLastLeafAt = 28;
inline constexpr int kTagCountAt = 32;  // entries, 64 bits
inline constexpr int kTagKeyLengthAt = 40;
inline constexpr int kTagKeyTypeAt = 42;
inline constexpr int kTagFlagsAt = 43;
inline constexpr int kTagBuiltForAt = 44;  // yyyymmdd of the day a date-dependent tag holds
inline constexpr int kTagPadAt = 48;       // the byte a key's trailing run is made of (a blank)

// Node pages. Leaves of earlier versions were of other kinds (1 in version 2, entries whole side by
// side; 4 in version 3, 5 in version 4, 6 in version 5, 7 in version 6): a program of an earlier
// version finds no leaf it knows in a file of this one, and rebuilds it rather than read it.
inline constexpr uint8_t kLeaf = 8;
inline constexpr uint8_t kInternal = 2;
inline constexpr uint8_t kFree = 3;
inline constexpr int kNodeKindAt = 0;
inline constexpr int kNodeCountAt = 2;  // 16 bits
inline constexpr int kNodeTagAt = 4;    // 16 bits
inline constexpr int kNodeNextAt = 8;
inline constexpr int kNodePrevAt = 12;
inline constexpr int kNodeHeader = 16;

// A leaf's entries, packed. An entry is a key of the tag's key length and a record number; a leaf
// keeps of each three numbers, packed into an info field of one width for the whole leaf, and the key
// bytes that are neither shared with the entry before nor part of the key's trailing run of the tag's
// pad byte (kTagPadAt):
//   same   the leading key bytes equal to the entry before's (0 for the first entry of a group)
//   kept   the key bytes stored after them; the rest of the key is the pad byte
//   recno  the record number
// Entries go in groups, each of at most 2 * kLeafGroup entries (kLeafGroup when loaded or packed
// anew); a group's first entry shares nothing, so a search reads the groups' table and then one
// group, never the whole leaf, and a change rewrites one group. Every key of the leaf starts with the
// leaf's prefix (P bytes, a prefix they all share, kept once); each group's row holds the 8 bytes of
// its first entry (key, then record number big-endian; zeros past its end) that follow the prefix,
// so a search over the groups compares the key with the prefix once and with the rows, and reads a
// group's own bytes only when the key shares those 8 bytes too. A search checks the rows of the
// groups it reads against the rows next to them; a change checks the whole table. Bytes after the
// 16-byte node header:
//   16                   groups G (16 bits)
//   18                   P (8 bits), then a zero byte
//   20 + 12g             group g's row: its first entry (16 bits), where its entries start (16 bits,
//                        from the entries' start), 8 bytes of its first entry from byte P on
//   20 + 12G             where the entries end (16 bits, from their start)
//   22 + 12G             the prefix (P bytes)
//   22 + 12G + P         the entries, group after group; each one its info field, ceil((R + S + K)
//                        / 8) bytes little-endian (recno in the low R bits, then same in S bits, then
//                        kept in K bits), then its kept bytes; zeros to the page's end
inline constexpr int kLeafRecnoBitsAt = 1;  // R, 1 to 32
inline constexpr int kLeafSameBitsAt = 6;   // S, 0 to 8
inline constexpr int kLeafKeptBitsAt = 7;   // K, 0 to 8
inline constexpr int kLeafGroupsAt = 16;
inline constexpr int kLeafPrefixAt = 18;
inline constexpr int kLeafTableAt = 20;
inline constexpr int kLeafRowSize = 12;
inline constexpr int kLeafRowFirstAt = 0;
inline constexpr int kLeafRowStartAt = 2;
inline constexpr int kLeafRowHintAt = 4;
inline constexpr int kLeafHint = 8;
inline constexpr int kLeafGroup = 16;
// An internal item: child page, entries under it, then its lowest entry (the first item's entry is
// never compared).
inline constexpr int kItemChildAt = 0;
inline constexpr int kItemCountAt = 4;
inline constexpr int kItemEntryAt = 8;

template <typename T>
inline T get(const char* p, int at) {
  T v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}

template <typename T>
inline void put(char* p, int at, T v) {
  std::memcpy(p + at, &v, sizeof v);
}

}  // namespace noravik::index::format
