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

// Bytes after the group table's rows: where the groups' entries end, then the prefix.
constexpr int kAfterRows = 2;

int blocksAt(int groups, int prefix) {
  return kLeafTableAt + groups * kLeafRowSize + kAfterRows + prefix;
}

size_t sizeFor(int n, const Widths& w, int prefix, size_t kept) {
  return static_cast<size_t>(blocksAt(groupsOf(n), prefix)) + static_cast<size_t>(n) * w.info + kept;
}

int commonPrefix(const char* a, const char* b, int len) {
  int k = 0;
  while (k < len && a[k] == b[k]) ++k;
  return k;
}

// A group's first entry's bytes from the leaf's prefix on, as its row holds them: zeros past the
// entry's end.
void hintOf(const char* firstEntry, int entryLen, int prefix, char* hint) {
  const int n = std::max(0, std::min(kLeafHint, entryLen - prefix));
  std::memset(hint, 0, kLeafHint);
  std::memcpy(hint, firstEntry + prefix, static_cast<size_t>(n));
}

void putRow(char* page, int row, int first, int start, const char* firstEntry, int entryLen, int prefix) {
  char* r = page + kLeafTableAt + row * kLeafRowSize;
  put<uint16_t>(r, kLeafRowFirstAt, static_cast<uint16_t>(first));
  put<uint16_t>(r, kLeafRowStartAt, static_cast<uint16_t>(start));
  hintOf(firstEntry, entryLen, prefix, r + kLeafRowHintAt);
}

void putInfo(char* at, int width, const Widths& w, uint32_t recno, int same, int kept) {
  const uint64_t v = uint64_t{recno} | (uint64_t(same) << w.recno) | (uint64_t(kept) << (w.recno + w.same));
  for (int b = 0; b < width; ++b) at[b] = static_cast<char>(v >> (8 * b));
}

// The longest entry a leaf holds (a kept byte count fits in 8 bits).
constexpr int kMaxEntry = 255 + 4;

// Keys are short: words beat a call. Copies `n` bytes, 8 at a time while `room` bytes may be read at
// `from` and written at `to` (bytes after the n-th are then overwritten, and must be written after).
inline void copyWords(char* to, const char* from, int n, int room) {
  int k = 0;
  for (; k < n && k + 8 <= room; k += 8) std::memcpy(to + k, from + k, 8);
  for (; k < n; ++k) to[k] = from[k];
}

// Fills `to[from, n)` with `word`'s byte, as copyWords.
inline void fillWords(char* to, int from, int n, uint64_t word, int room) {
  int k = from;
  for (; k < n && k + 8 <= room; k += 8) std::memcpy(to + k, &word, 8);
  for (; k < n; ++k) to[k] = static_cast<char>(word);
}

// The first k in [from, len) where a[k] != b[k], or len.
inline int mismatch(const unsigned char* a, const unsigned char* b, int from, int len) {
  int k = from;
  if constexpr (std::endian::native == std::endian::little) {
    for (; k + 8 <= len; k += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + k, 8);
      std::memcpy(&y, b + k, 8);
      if (x != y) return k + __builtin_ctzll(x ^ y) / 8;
    }
  }
  while (k < len && a[k] == b[k]) ++k;
  return k;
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

int LeafPacker::prefixWith(const char* e) const {
  return n_ == 0 ? keyLen_ : commonPrefix(entry(0), e, keyLen_);
}

size_t LeafPacker::size() const {
  return sizeFor(n_, widthsFor(maxRecno_, maxSame_, maxKept_), n_ == 0 ? 0 : prefixWith(entry(n_ - 1)),
                 keptBytes_);
}

size_t LeafPacker::sizeWith(const char* e) const {
  const Parts p = partsOf(e, n_);
  return sizeFor(
      n_ + 1, widthsFor(std::max(maxRecno_, p.recno), std::max(maxSame_, p.same), std::max(maxKept_, p.kept)),
      prefixWith(e), keptBytes_ + static_cast<size_t>(p.kept));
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
  const int prefix = n_ == 0 ? 0 : prefixWith(entry(n_ - 1));
  put<uint16_t>(page, kLeafGroupsAt, static_cast<uint16_t>(groups));
  page[kLeafPrefixAt] = static_cast<char>(prefix);
  page[kLeafPrefixAt + 1] = 0;
  const int blocks = blocksAt(groups, prefix);
  int at = 0;
  for (int i = 0; i < n_; ++i) {
    const Parts& p = parts_[static_cast<size_t>(i)];
    if (i % kLeafGroup == 0) putRow(page, i / kLeafGroup, i, at, entry(i), entryLen_, prefix);
    putInfo(page + blocks + at, w.info, w, p.recno, p.same, p.kept);
    at += w.info;
    std::memcpy(page + blocks + at, entry(i) + p.same, static_cast<size_t>(p.kept));
    at += p.kept;
  }
  const int rowsEnd = kLeafTableAt + groups * kLeafRowSize;
  put<uint16_t>(page, rowsEnd, static_cast<uint16_t>(at));
  if (n_ > 0) std::memcpy(page + rowsEnd + kAfterRows, entry(0), static_cast<size_t>(prefix));
  std::memset(page + blocks + at, 0, kPageSize - static_cast<size_t>(blocks + at));
}

LeafShape::Group LeafShape::group(const char* page, int g) const {
  if (g < 0 || g >= groupCount) throw Inconsistent{};
  const Group r{first(page, g), first(page, g + 1) - first(page, g), start(page, g), start(page, g + 1)};
  // The first group starts at 0, groups go up and hold twice kLeafGroup entries at most (a change
  // that makes one larger splits it), and every entry takes its info field at least.
  if ((g == 0 && (r.first != 0 || r.start != 0)) || r.size < 1 || r.size > 2 * kLeafGroup ||
      r.first + r.size > count || r.end - r.start < r.size * info || r.end > end)
    throw Inconsistent{};
  return r;
}

int LeafShape::groupOf(const char* page, int i) const {
  // The last group whose first entry is not past `i`.
  int lo = 0, hi = groupCount;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (first(page, mid) <= i)
      lo = mid;
    else
      hi = mid;
  }
  const Group r = group(page, lo);
  if (i < r.first || i >= r.first + r.size) throw Inconsistent{};
  return lo;
}

void LeafShape::read(const char* page, bool checkRows) {
  count = get<uint16_t>(page, kNodeCountAt);
  recnoBits = static_cast<unsigned char>(page[kLeafRecnoBitsAt]);
  sameBits = static_cast<unsigned char>(page[kLeafSameBitsAt]);
  keptBits = static_cast<unsigned char>(page[kLeafKeptBitsAt]);
  if (recnoBits < 1 || recnoBits > 32 || sameBits > 8 || keptBits > 8) throw Inconsistent{};
  info = (recnoBits + sameBits + keptBits + 7) / 8;
  const int groups = get<uint16_t>(page, kLeafGroupsAt);
  groupCount = groups;
  prefix = static_cast<unsigned char>(page[kLeafPrefixAt]);
  prefixAt = kLeafTableAt + groups * kLeafRowSize + kAfterRows;
  blocks = prefixAt + prefix;
  if ((groups == 0) != (count == 0) || groups > count || blocks > static_cast<int>(kPageSize))
    throw Inconsistent{};
  end = get<uint16_t>(page, kLeafTableAt + groups * kLeafRowSize);
  if (blocks + end > static_cast<int>(kPageSize)) throw Inconsistent{};
  if (groups == 0 || !checkRows) return;
  // Groups go up, and every entry takes its info field at least: each row's first entry and start
  // against the row before (the first row's are 0, the count and the end close the table).
  const char* row = page + kLeafTableAt;
  uint32_t v;
  std::memcpy(&v, row, 4);
  unsigned bad = v;  // the first row's first entry and start, both 0
  unsigned f0 = 0, o0 = 0;
  const auto step = [&](unsigned f, unsigned o) {
    bad |= static_cast<unsigned>(f <= f0) |
           static_cast<unsigned>(o < o0 + (f - f0) * static_cast<unsigned>(info));
    f0 = f;
    o0 = o;
  };
  for (int g = 1; g < groups; ++g) {
    row += kLeafRowSize;
    std::memcpy(&v, row, 4);
    if constexpr (std::endian::native == std::endian::little)
      step(v & 0xFFFF, v >> 16);
    else
      step(get<uint16_t>(row, kLeafRowFirstAt), get<uint16_t>(row, kLeafRowStartAt));
  }
  step(static_cast<unsigned>(count), static_cast<unsigned>(end));
  if (bad) throw Inconsistent{};
}

namespace {

// An entry's info field.
struct Info {
  uint32_t recno;
  int same;
  int kept;
};

// Reads a leaf's info fields.
struct Fields {
  Fields(const char* page, const LeafShape& s, int keyLength)
      : info(s.info),
        recnoBits(s.recnoBits),
        keptShift(s.recnoBits + s.sameBits),
        keyLen(keyLength),
        recnoMask((uint64_t{1} << s.recnoBits) - 1),
        sameMask((uint64_t{1} << s.sameBits) - 1),
        keptMask((uint64_t{1} << s.keptBits) - 1),
        pageEnd(page + kPageSize) {}

  // Reads the info field at `src` and moves past it; throws Inconsistent when the entry's kept bytes
  // do not fit the key or run past the group's `end`.
  Info read(const char*& src, const char* end) const {
    uint64_t v = 0;
    if (std::endian::native == std::endian::little && src + 8 <= pageEnd) {
      std::memcpy(&v, src, 8);  // the bytes after the field are masked off
    } else {
      for (int b = std::min<ptrdiff_t>(info, end - src) - 1; b >= 0; --b)
        v = (v << 8) | static_cast<unsigned char>(src[b]);
    }
    const Info f{static_cast<uint32_t>(v & recnoMask), static_cast<int>((v >> recnoBits) & sameMask),
                 static_cast<int>((v >> keptShift) & keptMask)};
    if (end - src - info < f.kept || f.same + f.kept > keyLen) throw Inconsistent{};
    src += info;
    return f;
  }

  int info, recnoBits, keptShift, keyLen;
  uint64_t recnoMask, sameMask, keptMask;
  const char* pageEnd;
};

void putRecno(char* e, uint32_t recno) {
  e[0] = static_cast<char>(recno >> 24);
  e[1] = static_cast<char>(recno >> 16);
  e[2] = static_cast<char>(recno >> 8);
  e[3] = static_cast<char>(recno);
}

// The group's row and the leaf's prefix, which a search reads in place of the group's first entry,
// must agree with it.
inline void checkFirst(const char* page, const LeafShape& s, int g, const char* e, int entryLen) {
  char hint[kLeafHint];
  hintOf(e, entryLen, s.prefix, hint);
  if (std::memcmp(e, page + s.prefixAt, static_cast<size_t>(s.prefix)) != 0 ||
      std::memcmp(hint, page + kLeafTableAt + g * kLeafRowSize + kLeafRowHintAt, kLeafHint) != 0)
    throw Inconsistent{};
}

}  // namespace

int unpackGroup(const char* page, const LeafShape& s, int g, int from, int to, int at, int keyLen, char pad,
                char* out) {
  const int entryLen = keyLen + 4;
  const LeafShape::Group group = s.group(page, g);
  const int size = group.size;
  const char* const start = page + s.blocks + group.start;
  const char* const end = page + s.blocks + group.end;
  if (at < 0 || at > group.end - group.start) throw Inconsistent{};
  const char* src = start + at;
  const Fields fields(page, s, keyLen);
  const uint64_t padWord = 0x0101010101010101ull * static_cast<unsigned char>(pad);
  if (s.prefix > keyLen) throw Inconsistent{};
  for (int i = from; i < to; ++i) {
    // An entry: its info field, then its kept bytes.
    const Info f = fields.read(src, end);
    if (i == 0 && f.same != 0) throw Inconsistent{};
    char* e = out + static_cast<ptrdiff_t>(i) * entryLen;
    copyWords(e, e - entryLen, f.same, entryLen);
    copyWords(e + f.same, src, f.kept, std::min(entryLen - f.same, static_cast<int>(page + kPageSize - src)));
    fillWords(e, f.same + f.kept, keyLen, padWord, entryLen);
    src += f.kept;
    putRecno(e + keyLen, f.recno);
    if (i == 0) checkFirst(page, s, g, e, entryLen);
  }
  if (to == size && src != end) throw Inconsistent{};
  return static_cast<int>(src - start);
}

namespace {

// findInGroup over a group whose info fields are read a word at a time (`kWords`: the page holds 8
// bytes past the group's end) or byte by byte.
template <bool kWords>
int scanGroup(const char* page, const LeafShape& s, const LeafShape::Group& group, int keyLen, char pad,
              const char* key, int len, bool upper, char* out) {
  const int entryLen = keyLen + 4;
  const char* const end = page + s.blocks + group.end;
  const char* src = page + s.blocks + group.start;
  const auto* k = reinterpret_cast<const unsigned char*>(key);
  const auto p = static_cast<unsigned char>(pad);
  const ptrdiff_t info = s.info;
  const int sameShift = s.recnoBits, keptShift = s.recnoBits + s.sameBits;
  const uint64_t sameMask = (uint64_t{1} << s.sameBits) - 1;
  const uint64_t keptMask = (uint64_t{1} << s.keptBits) - 1;
  // Reads the next entry's info field and moves past its kept bytes.
  uint64_t v = 0;
  int same = 0, keptN = 0;
  const unsigned char* kept = nullptr;
  const auto next = [&] {
    if constexpr (kWords) {
      std::memcpy(&v, src, 8);  // the bytes after the field are masked off
    } else {
      v = 0;
      for (ptrdiff_t b = std::min(info, end - src) - 1; b >= 0; --b)
        v = (v << 8) | static_cast<unsigned char>(src[b]);
    }
    same = static_cast<int>((v >> sameShift) & sameMask);
    keptN = static_cast<int>((v >> keptShift) & keptMask);
    if (end - src - info < keptN) throw Inconsistent{};
    kept = reinterpret_cast<const unsigned char*>(src + info);
    src += info + keptN;
  };
  // Entries go up, and the leading bytes of the key that an entry matched are the ones it shares
  // with the entry after, as far as it shares them: an entry that shares more with the entry before
  // than that one matched is not past the key either, and the others are compared from their first
  // own byte on (the bytes before it are the key's). Equal keys share all their bytes and differ in
  // their record numbers, which `same` does not count.
  next();
  if (same != 0) throw Inconsistent{};  // a group's first entry shares nothing
  for (int i = 0;;) {
    if (same + keptN > keyLen) throw Inconsistent{};
    const auto recno = static_cast<uint32_t>(v & ((uint64_t{1} << s.recnoBits) - 1));
    int at = same;
    int have = 0;
    const int keptEnd = std::min(same + keptN, len);
    if (at < keptEnd && kept[0] != k[at]) {
      have = kept[0];  // most entries differ from the key at their first own byte
    } else if (at < len) {
      at = same + mismatch(kept, k + same, 0, keptEnd - same);
      if (at < keptEnd) {
        have = kept[at - same];
      } else {
        const int padEnd = std::min(keyLen, len);
        while (at < padEnd && k[at] == p) ++at;
        have = p;
        if (at == padEnd) {
          for (; at < len; ++at) {
            have = static_cast<unsigned char>(recno >> (8 * (3 - (at - keyLen))));
            if (have != k[at]) break;
          }
        }
      }
    }
    if (at == len ? !upper : have > k[at]) {
      // The entry found: the key's bytes it shares, its own, pad bytes, its record number.
      char* e = out + static_cast<ptrdiff_t>(i) * entryLen;
      copyWords(e, key, same, len);
      const auto* keptAt = reinterpret_cast<const char*>(kept);
      copyWords(e + same, keptAt, keptN, std::min(entryLen - same, static_cast<int>(page + kPageSize - keptAt)));
      fillWords(e, same + keptN, keyLen, 0x0101010101010101ull * p, entryLen);
      putRecno(e + keyLen, recno);
      return i;
    }
    const int matched = at;  // leading key bytes this entry matched
    do {
      if (++i == group.size) {
        if (src != end) throw Inconsistent{};
        return i;
      }
      next();
    } while (same > matched);
  }
}

}  // namespace

int findInGroup(const char* page, const LeafShape& s, const LeafShape::Group& group, int keyLen, char pad,
                const char* key, int len, bool upper, char* out) {
  if (s.prefix > keyLen || len > keyLen + 4) throw Inconsistent{};
  if (std::endian::native == std::endian::little && s.blocks + group.end + 8 <= static_cast<int>(kPageSize))
    return scanGroup<true>(page, s, group, keyLen, pad, key, len, upper, out);
  return scanGroup<false>(page, s, group, keyLen, pad, key, len, upper, out);
}

namespace {

// The first entry of group `g` compared past the prefix and the row's bytes (`from` on), read from
// the group's own bytes.
int compareFirstEntry(const char* page, const LeafShape& s, int g, int keyLen, char pad, const char* key,
                      int len, int from) {
  char e[kMaxEntry];
  if (keyLen + 4 > kMaxEntry) throw Inconsistent{};
  int to = 1;
  unpackGroup(page, s, g, 0, to, 0, keyLen, pad, e);
  return std::memcmp(e + from, key + from, static_cast<size_t>(len - from));
}

// Big-endian: the row's bytes compare as a number.
uint64_t bigEndian(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

}  // namespace

int groupsBefore(const char* page, const LeafShape& s, int keyLen, char pad, const char* key, int len,
                 bool upper) {
  const int groups = s.groups();
  if (groups == 0) return 0;
  if (s.prefix > keyLen || len > keyLen + 4) throw Inconsistent{};
  // Every entry starts with the prefix: a key that differs within it is before or after them all.
  if (const int r = std::memcmp(page + s.prefixAt, key, static_cast<size_t>(std::min(len, s.prefix))))
    return r > 0 ? 0 : groups;
  if (len <= s.prefix) return upper ? groups : 0;
  // The rows' bytes against the key's as numbers, the bytes past the key's end masked off.
  const int hinted = std::min(len, s.prefix + kLeafHint);
  char padded[kLeafHint] = {};
  std::memcpy(padded, key + s.prefix, static_cast<size_t>(hinted - s.prefix));
  const uint64_t want = bigEndian(padded);
  const int unused = kLeafHint - (hinted - s.prefix);  // bytes past the key's end, 0 to kLeafHint - 1
  const uint64_t mask = unused == 0 ? ~uint64_t{0} : ~uint64_t{0} << (8 * unused);
  const char* rows = page + kLeafTableAt + kLeafRowHintAt;
  int lo = 0;
  for (int hi = groups; lo < hi;) {
    const int mid = (lo + hi) / 2;
    const uint64_t have = bigEndian(rows + mid * kLeafRowSize) & mask;
    int r = have < want ? -1 : have > want ? 1 : 0;
    if (r == 0 && len > hinted) r = compareFirstEntry(page, s, mid, keyLen, pad, key, len, hinted);
    if (upper ? r > 0 : r >= 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

bool patchGroup(const char* page, const LeafShape& s, int g, LeafPacker& p, char* out) {
  // The replacement's own groups (one, or several when it grew past twice a group's size).
  const int m = p.count();
  const int chunks = m <= 2 * kLeafGroup ? (m > 0 ? 1 : 0) : groupsOf(m);
  const Widths w{s.recnoBits, s.sameBits, s.keptBits, s.info};
  if (bitsFor(p.maxRecno_) > w.recno || bitsFor(static_cast<uint32_t>(p.maxSame_)) > w.same ||
      bitsFor(static_cast<uint32_t>(p.maxKept_)) > w.kept)
    return false;
  // Entries in order share the leaf's prefix when the first and the last do; those that do not make
  // the leaf packed anew, with a shorter prefix.
  if (m > 0 && (s.prefix > p.keyLen_ || commonPrefix(page + s.prefixAt, p.entry(0), s.prefix) < s.prefix ||
                commonPrefix(page + s.prefixAt, p.entry(m - 1), s.prefix) < s.prefix))
    return false;
  // In one chunk the packer's restarts every kLeafGroup entries are not needed: only the first entry
  // restarts, the others share with the entry before.
  std::vector<LeafPacker::Parts> parts(p.parts_);
  size_t bytes = 0;  // the new group's
  for (int i = 0; i < m; ++i) {
    auto& part = parts[static_cast<size_t>(i)];
    if (chunks == 1 && i % kLeafGroup == 0 && i > 0) {
      const int end = part.kept;  // a restart keeps every byte up to its trailing pad
      part.same = commonPrefix(p.entry(i), p.entry(i - 1), p.keyLen_);
      part.kept = std::max(0, end - part.same);
      if (bitsFor(static_cast<uint32_t>(part.same)) > w.same ||
          bitsFor(static_cast<uint32_t>(part.kept)) > w.kept)
        return false;
    }
    bytes += static_cast<size_t>(w.info + part.kept);
  }
  const int first = s.first(page, g);
  const int oldM = s.first(page, g + 1) - first;
  const int groupStart = s.start(page, g);
  const int oldBytes = s.start(page, g + 1) - groupStart;
  const int count = s.count - oldM + m;
  const int groups = s.groups() - 1 + chunks;
  const int end = s.end - oldBytes + static_cast<int>(bytes);
  const int blocks = blocksAt(groups, s.prefix);
  if (blocks + end > static_cast<int>(kPageSize) || count > 0xFFFF) return false;

  std::memcpy(out, page, kNodeHeader);
  put<uint16_t>(out, kNodeCountAt, static_cast<uint16_t>(count));
  put<uint16_t>(out, kLeafGroupsAt, static_cast<uint16_t>(groups));
  out[kLeafPrefixAt] = static_cast<char>(s.prefix);
  out[kLeafPrefixAt + 1] = 0;
  // Group table: the rows before the group, the new group's, those after.
  std::memcpy(out + kLeafTableAt, page + kLeafTableAt, static_cast<size_t>(g) * kLeafRowSize);
  int row = g;
  for (int c = 0, off = groupStart; c < chunks; ++c) {
    putRow(out, row++, first + c * kLeafGroup, off, p.entry(c * kLeafGroup), p.entryLen_, s.prefix);
    for (int i = c * kLeafGroup; i < std::min(m, (c + 1) * kLeafGroup); ++i)
      off += w.info + parts[static_cast<size_t>(i)].kept;
  }
  const int shift = m - oldM;
  const int moved = static_cast<int>(bytes) - oldBytes;
  for (int k = g + 1; k < s.groups(); ++k, ++row) {
    char* r = out + kLeafTableAt + row * kLeafRowSize;
    put<uint16_t>(r, kLeafRowFirstAt, static_cast<uint16_t>(s.first(page, k) + shift));
    put<uint16_t>(r, kLeafRowStartAt, static_cast<uint16_t>(s.start(page, k) + moved));
    std::memcpy(r + kLeafRowHintAt, page + kLeafTableAt + k * kLeafRowSize + kLeafRowHintAt, kLeafHint);
  }
  const int rowsEnd = kLeafTableAt + groups * kLeafRowSize;
  put<uint16_t>(out, rowsEnd, static_cast<uint16_t>(end));
  std::memcpy(out + rowsEnd + kAfterRows, page + s.prefixAt, static_cast<size_t>(s.prefix));
  // Entries: the groups' before, the new group's, those after.
  std::memcpy(out + blocks, page + s.blocks, static_cast<size_t>(groupStart));
  int at = blocks + groupStart;
  for (int i = 0; i < m; ++i) {
    const auto& part = parts[static_cast<size_t>(i)];
    putInfo(out + at, w.info, w, part.recno, part.same, part.kept);
    at += w.info;
    std::memcpy(out + at, p.entry(i) + part.same, static_cast<size_t>(part.kept));
    at += part.kept;
  }
  std::memcpy(out + at, page + s.blocks + groupStart + oldBytes,
              static_cast<size_t>(s.end - groupStart - oldBytes));
  std::memset(out + blocks + end, 0, kPageSize - static_cast<size_t>(blocks + end));
  return true;
}

}  // namespace noravik::index
