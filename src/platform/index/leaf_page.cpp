#include "platform/index/leaf_page.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/index/format.h"
#include "platform/index/page_file.h"

namespace noravik::index {

using namespace format;

namespace {

int bitsFor(uint32_t v) {
  return v == 0 ? 0 : 32 - __builtin_clz(v);
}

uint32_t recnoOf(const char* e, int keyLen) {
  const auto* p = reinterpret_cast<const unsigned char*>(e + keyLen);
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

struct Widths {
  int recno, same, kept, info;
};

Widths widthsFor(uint32_t maxRecno, int maxSame, int maxKept) {
  Widths w{std::max(1, bitsFor(maxRecno)), bitsFor(static_cast<uint32_t>(maxSame)),
           bitsFor(static_cast<uint32_t>(maxKept)), 0};
  w.info = (w.recno + w.same + w.kept + 7) / 8;
  return w;
}

int groupsOf(int n) {
  return (n + kLeafGroup - 1) / kLeafGroup;
}

size_t sizeFor(int n, const Widths& w, size_t kept) {
  return kNodeHeader + static_cast<size_t>(n) * w.info + 4 + static_cast<size_t>(groupsOf(n)) * 5 + kept;
}

void putInfo(char* at, int width, const Widths& w, uint32_t recno, int same, int kept) {
  const uint64_t v = uint64_t{recno} | (uint64_t(same) << w.recno) | (uint64_t(kept) << (w.recno + w.same));
  for (int b = 0; b < width; ++b) at[b] = static_cast<char>(v >> (8 * b));
}

// Keys are short: a loop beats a call.
inline void copyShort(char* to, const char* from, int n) {
  int k = 0;
  for (; k + 8 <= n; k += 8) std::memcpy(to + k, from + k, 8);
  for (; k < n; ++k) to[k] = from[k];
}

}  // namespace

LeafPacker::LeafPacker(int entryLength, char pad)
    : entryLen_(entryLength), keyLen_(entryLength - 4), pad_(static_cast<unsigned char>(pad)) {}

void LeafPacker::clear() {
  n_ = 0;
  maxRecno_ = 0;
  maxSame_ = maxKept_ = 0;
  keptBytes_ = 0;
  entries_.clear();
  parts_.clear();
}

LeafPacker::Parts LeafPacker::partsOf(const char* e, int at) const {
  int same = 0;
  if (at % kLeafGroup != 0) {
    const char* before = entry(at - 1);
    while (same < keyLen_ && e[same] == before[same]) ++same;
  }
  int end = keyLen_;
  while (end > 0 && static_cast<unsigned char>(e[end - 1]) == pad_) --end;
  return {same, std::max(0, end - same), recnoOf(e, keyLen_)};
}

size_t LeafPacker::size() const {
  return sizeFor(n_, widthsFor(maxRecno_, maxSame_, maxKept_), keptBytes_);
}

size_t LeafPacker::sizeWith(const char* e) const {
  const Parts p = partsOf(e, n_);
  return sizeFor(
      n_ + 1, widthsFor(std::max(maxRecno_, p.recno), std::max(maxSame_, p.same), std::max(maxKept_, p.kept)),
      keptBytes_ + static_cast<size_t>(p.kept));
}

void LeafPacker::add(const char* e) {
  const Parts p = partsOf(e, n_);
  entries_.insert(entries_.end(), e, e + entryLen_);
  parts_.push_back(p);
  ++n_;
  maxRecno_ = std::max(maxRecno_, p.recno);
  maxSame_ = std::max(maxSame_, p.same);
  maxKept_ = std::max(maxKept_, p.kept);
  keptBytes_ += static_cast<size_t>(p.kept);
}

void LeafPacker::write(char* page) const {
  const Widths w = widthsFor(maxRecno_, maxSame_, maxKept_);
  page[kLeafRecnoBitsAt] = static_cast<char>(w.recno);
  page[kLeafSameBitsAt] = static_cast<char>(w.same);
  page[kLeafKeptBitsAt] = static_cast<char>(w.kept);
  put<uint16_t>(page, kNodeCountAt, static_cast<uint16_t>(n_));
  const int groups = groupsOf(n_);
  const int table = kNodeHeader + n_ * w.info;
  put<uint16_t>(page, table, static_cast<uint16_t>(groups));
  const int keys = table + 4 + groups * 5;
  int at = 0;
  for (int i = 0; i < n_; ++i) {
    const Parts& p = parts_[static_cast<size_t>(i)];
    putInfo(page + kNodeHeader + i * w.info, w.info, w, p.recno, p.same, p.kept);
    if (i % kLeafGroup == 0) {
      put<uint16_t>(page, table + 2 + (i / kLeafGroup) * 4, static_cast<uint16_t>(i));
      put<uint16_t>(page, table + 4 + (i / kLeafGroup) * 4, static_cast<uint16_t>(at));
      page[table + 4 + groups * 4 + i / kLeafGroup] = static_cast<char>(p.kept);
    }
    std::memcpy(page + keys + at, entry(i) + p.same, static_cast<size_t>(p.kept));
    at += p.kept;
  }
  put<uint16_t>(page, table + 2 + groups * 4, static_cast<uint16_t>(at));
  std::memset(page + keys + at, 0, kPageSize - static_cast<size_t>(keys + at));
}

int LeafShape::groupOf(int i) const {
  return static_cast<int>(std::upper_bound(firsts.begin(), firsts.end() - 1, static_cast<uint16_t>(i)) -
                          firsts.begin()) -
         1;
}

void LeafShape::read(const char* page) {
  count = get<uint16_t>(page, kNodeCountAt);
  recnoBits = static_cast<unsigned char>(page[kLeafRecnoBitsAt]);
  sameBits = static_cast<unsigned char>(page[kLeafSameBitsAt]);
  keptBits = static_cast<unsigned char>(page[kLeafKeptBitsAt]);
  if (recnoBits < 1 || recnoBits > 32 || sameBits > 8 || keptBits > 8) throw Inconsistent{};
  info = (recnoBits + sameBits + keptBits + 7) / 8;
  table = kNodeHeader + count * info;
  if (table + 4 > static_cast<int>(kPageSize)) throw Inconsistent{};
  const int groups = get<uint16_t>(page, table);
  firstKept = table + 4 + groups * 4;
  keys = firstKept + groups;
  if ((groups == 0) != (count == 0) || groups > count || keys > static_cast<int>(kPageSize))
    throw Inconsistent{};
  firsts.resize(static_cast<size_t>(groups) + 1);
  offsets.resize(static_cast<size_t>(groups) + 1);
  for (int g = 0; g <= groups; ++g) {
    const uint16_t first = g < groups ? get<uint16_t>(page, table + 2 + g * 4) : static_cast<uint16_t>(count);
    const uint16_t offset = get<uint16_t>(page, g < groups ? table + 4 + g * 4 : table + 2 + g * 4);
    if (g == 0 ? (first != 0 || offset != 0) : (first <= firsts[g - 1] || offset < offsets[g - 1]))
      throw Inconsistent{};
    firsts[static_cast<size_t>(g)] = first;
    offsets[static_cast<size_t>(g)] = offset;
  }
  end = offsets.back();
  if (keys + end > static_cast<int>(kPageSize)) throw Inconsistent{};
}

int unpackGroup(const char* page, const LeafShape& s, int g, int from, int& to, int kept, int keyLen,
                char pad, char* out, UnpackStop* stop) {
  const int entryLen = keyLen + 4;
  const int first = s.firsts[static_cast<size_t>(g)];
  const int size = s.firsts[static_cast<size_t>(g) + 1] - first;
  const char* const start = page + s.keys + s.offsets[static_cast<size_t>(g)];
  const char* const end = page + s.keys + s.offsets[static_cast<size_t>(g) + 1];
  const char* src = start + kept;
  const uint64_t recnoMask = (uint64_t{1} << s.recnoBits) - 1;
  const uint64_t sameMask = (uint64_t{1} << s.sameBits) - 1;
  const uint64_t keptMask = (uint64_t{1} << s.keptBits) - 1;
  // How many leading bytes of the key the entry before matched (-1: not known).
  int matched = -1;
  const auto* key = stop ? reinterpret_cast<const unsigned char*>(stop->key) : nullptr;
  if (stop && from > 0) {
    const auto* a = reinterpret_cast<const unsigned char*>(out + static_cast<ptrdiff_t>(from - 1) * entryLen);
    matched = 0;
    while (matched < stop->len && a[matched] == key[matched]) ++matched;
  }
  for (int i = from; i < to; ++i) {
    uint64_t v = 0;
    const char* field = page + kNodeHeader + (first + i) * s.info;
    if (std::endian::native == std::endian::little && field + 8 <= page + kPageSize) {
      std::memcpy(&v, field, 8);  // the fields after it are masked off
    } else {
      for (int b = s.info - 1; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(field[b]);
    }
    const auto recno = static_cast<uint32_t>(v & recnoMask);
    const int same = static_cast<int>((v >> s.recnoBits) & sameMask);
    const int n = static_cast<int>((v >> (s.recnoBits + s.sameBits)) & keptMask);
    if ((i == 0 && (same != 0 || n != static_cast<unsigned char>(page[s.firstKept + g]))) || same > keyLen ||
        n > keyLen - same || n > end - src)
      throw Inconsistent{};
    char* e = out + static_cast<ptrdiff_t>(i) * entryLen;
    copyShort(e, e - entryLen, same);
    copyShort(e + same, src, n);
    for (int k = same + n; k < keyLen; ++k) e[k] = pad;
    src += n;
    e[keyLen] = static_cast<char>(recno >> 24);
    e[keyLen + 1] = static_cast<char>(recno >> 16);
    e[keyLen + 2] = static_cast<char>(recno >> 8);
    e[keyLen + 3] = static_cast<char>(recno);
    if (stop) {
      // Entries go up: against the bytes the entry before matched of the key (`matched`), one that
      // shares more with it is not past the key either, one that shares less is past it, and only
      // one that shares exactly as much is compared, from there on. Equal keys share all their
      // bytes and differ in their record numbers, which `same` does not count.
      bool past;
      if (matched >= 0 && same > matched) {
        past = false;
      } else if (matched >= 0 && same < matched && same < keyLen) {
        past = true;
      } else {
        const auto* a = reinterpret_cast<const unsigned char*>(e);
        int k = matched >= 0 ? std::min(matched, same) : 0;
        while (k < stop->len && a[k] == key[k]) ++k;
        past = k == stop->len ? !stop->upper : a[k] > key[k];
        matched = k;
      }
      if (past) {
        stop->met = true;
        to = i + 1;
        break;
      }
    }
  }
  if (to == size && src != end) throw Inconsistent{};
  return static_cast<int>(src - start);
}

int compareGroupFirst(const char* page, const LeafShape& s, int g, int keyLen, char pad, const char* key,
                      int len) {
  // The table holds how many key bytes the group's first entry keeps: a search over the groups reads
  // the table and those bytes, and the entry's info field only when it compares record numbers.
  const int n = static_cast<unsigned char>(page[s.firstKept + g]);
  const char* src = page + s.keys + s.offsets[static_cast<size_t>(g)];
  if (n > keyLen || n > s.offsets[static_cast<size_t>(g) + 1] - s.offsets[static_cast<size_t>(g)])
    throw Inconsistent{};
  const auto* k = reinterpret_cast<const unsigned char*>(key);
  if (const int r = std::memcmp(src, key, static_cast<size_t>(std::min(n, len)))) return r;
  const auto p = static_cast<unsigned char>(pad);
  for (int i = n; i < std::min(len, keyLen); ++i)
    if (p != k[i]) return p < k[i] ? -1 : 1;
  if (len <= keyLen) return 0;
  const char* field = page + kNodeHeader + s.firsts[static_cast<size_t>(g)] * s.info;
  uint64_t v = 0;
  for (int b = s.info - 1; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(field[b]);
  const auto recno = static_cast<uint32_t>(v & ((uint64_t{1} << s.recnoBits) - 1));
  const int same = static_cast<int>((v >> s.recnoBits) & ((uint64_t{1} << s.sameBits) - 1));
  const int kept = static_cast<int>((v >> (s.recnoBits + s.sameBits)) & ((uint64_t{1} << s.keptBits) - 1));
  if (same != 0 || kept != n) throw Inconsistent{};
  for (int i = keyLen; i < len; ++i) {
    const auto b = static_cast<unsigned char>(recno >> (8 * (3 - (i - keyLen))));
    if (b != k[i]) return b < k[i] ? -1 : 1;
  }
  return 0;
}

bool patchGroup(const char* page, const LeafShape& s, int g, LeafPacker& p, char* out) {
  // The replacement's own groups (one, or several when it grew past twice a group's size).
  const int m = p.count();
  const int chunks = m <= 2 * kLeafGroup ? (m > 0 ? 1 : 0) : groupsOf(m);
  const Widths w{s.recnoBits, s.sameBits, s.keptBits, s.info};
  if (bitsFor(p.maxRecno_) > w.recno || bitsFor(static_cast<uint32_t>(p.maxSame_)) > w.same ||
      bitsFor(static_cast<uint32_t>(p.maxKept_)) > w.kept)
    return false;
  // In one chunk the packer's restarts every kLeafGroup entries are not needed: only the first entry
  // restarts, the others share with the entry before.
  std::vector<LeafPacker::Parts> parts(p.parts_);
  size_t kept = 0;
  for (int i = 0; i < m; ++i) {
    auto& part = parts[static_cast<size_t>(i)];
    if (chunks == 1 && i % kLeafGroup == 0 && i > 0) {
      const char* e = p.entry(i);
      const char* before = p.entry(i - 1);
      const int end = part.kept;  // a restart keeps every byte up to its trailing pad
      int same = 0;
      while (same < p.keyLen_ && e[same] == before[same]) ++same;
      part.same = same;
      part.kept = std::max(0, end - same);
      if (bitsFor(static_cast<uint32_t>(part.same)) > w.same ||
          bitsFor(static_cast<uint32_t>(part.kept)) > w.kept)
        return false;
    }
    kept += static_cast<size_t>(part.kept);
  }
  const int first = s.firsts[static_cast<size_t>(g)];
  const int oldM = s.firsts[static_cast<size_t>(g) + 1] - first;
  const int oldKept = s.offsets[static_cast<size_t>(g) + 1] - s.offsets[static_cast<size_t>(g)];
  const int count = s.count - oldM + m;
  const int groups = s.groups() - 1 + chunks;
  const int end = s.end - oldKept + static_cast<int>(kept);
  const int table = kNodeHeader + count * w.info;
  const int firstKept = table + 4 + groups * 4;
  const int keys = firstKept + groups;
  if (keys + end > static_cast<int>(kPageSize) || count > 0xFFFF) return false;

  std::memcpy(out, page, kNodeHeader);
  put<uint16_t>(out, kNodeCountAt, static_cast<uint16_t>(count));
  // Info fields: those before the group, the group's, those after.
  std::memcpy(out + kNodeHeader, page + kNodeHeader, static_cast<size_t>(first) * w.info);
  int at = 0;  // into the new group's kept bytes
  const int groupKeys = s.offsets[static_cast<size_t>(g)];
  for (int i = 0; i < m; ++i) {
    const auto& part = parts[static_cast<size_t>(i)];
    putInfo(out + kNodeHeader + (first + i) * w.info, w.info, w, part.recno, part.same, part.kept);
    std::memcpy(out + keys + groupKeys + at, p.entry(i) + part.same, static_cast<size_t>(part.kept));
    at += part.kept;
  }
  std::memcpy(out + kNodeHeader + (first + m) * w.info, page + kNodeHeader + (first + oldM) * w.info,
              static_cast<size_t>(s.count - first - oldM) * w.info);
  // Group table.
  put<uint16_t>(out, table, static_cast<uint16_t>(groups));
  int row = 0;
  const auto putRow = [&](int firstEntry, int offset, int keptByFirst) {
    put<uint16_t>(out, table + 2 + row * 4, static_cast<uint16_t>(firstEntry));
    put<uint16_t>(out, table + 4 + row * 4, static_cast<uint16_t>(offset));
    out[firstKept + row] = static_cast<char>(keptByFirst);
    ++row;
  };
  const auto keptByFirstOf = [&](int k) { return static_cast<unsigned char>(page[s.firstKept + k]); };
  for (int k = 0; k < g; ++k)
    putRow(s.firsts[static_cast<size_t>(k)], s.offsets[static_cast<size_t>(k)], keptByFirstOf(k));
  for (int c = 0, off = groupKeys; c < chunks; ++c) {
    putRow(first + c * kLeafGroup, off, parts[static_cast<size_t>(c) * kLeafGroup].kept);
    for (int i = c * kLeafGroup; i < std::min(m, (c + 1) * kLeafGroup); ++i)
      off += parts[static_cast<size_t>(i)].kept;
  }
  const int shift = m - oldM;
  const int moved = static_cast<int>(kept) - oldKept;
  for (int k = g + 1; k < s.groups(); ++k)
    putRow(s.firsts[static_cast<size_t>(k)] + shift, s.offsets[static_cast<size_t>(k)] + moved,
           keptByFirstOf(k));
  put<uint16_t>(out, table + 2 + row * 4, static_cast<uint16_t>(end));
  // Kept bytes: before the group (the group's own are written above), after it.
  std::memcpy(out + keys, page + s.keys, static_cast<size_t>(groupKeys));
  std::memcpy(out + keys + groupKeys + static_cast<int>(kept), page + s.keys + groupKeys + oldKept,
              static_cast<size_t>(s.end - groupKeys - oldKept));
  std::memset(out + keys + end, 0, kPageSize - static_cast<size_t>(keys + end));
  return true;
}

}  // namespace noravik::index
