#pragma once

#include <cstdint>
#include <cstring>

// Layout of the index file. Page 0 is the header; every other page is a node of one tag's B+tree or
// free. Numbers are stored in the machine's byte order (the file is rebuilt, never trusted, when it
// does not match).
namespace noravik::index::format {

inline constexpr char kMagic[8] = {'N', 'R', 'V', 'K', 'I', 'D', 'X', '1'};
// 2: text keys under the reference engine's collation and Upper(); files of version 1 are rebuilt.
inline constexpr uint32_t kVersion = 2;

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

// Node pages.
inline constexpr uint8_t kLeaf = 1;
inline constexpr uint8_t kInternal = 2;
inline constexpr uint8_t kFree = 3;
inline constexpr int kNodeKindAt = 0;
inline constexpr int kNodeCountAt = 2;  // 16 bits
inline constexpr int kNodeTagAt = 4;    // 16 bits
inline constexpr int kNodeNextAt = 8;
inline constexpr int kNodePrevAt = 12;
inline constexpr int kNodeHeader = 16;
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
