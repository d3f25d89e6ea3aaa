/*
 * Parses a TrueType face read through QRawFont into a TrueTypeFace, which a process-wide cache
 * shares per face, then answers glyph questions and writes subsets. FaceReader copies the tables
 * and clamps glyph offsets to glyf. `characterOf` decodes the cmap once per face, on first use.
 * `subset` renumbers a glyph list by position and emits a six-table font without hinting,
 * rebuilding loca, hmtx and the checksums.
 */
#include "platform/print/truetype_subset.h"

#include <QRawFont>
#include <algorithm>
#include <map>
#include <unordered_map>

namespace noravik::print::detail {

namespace {

// Reads big-endian; a read past either end gives 0, so a missing or short table reads as zeros
// throughout.
std::uint16_t u16(const QByteArray& t, qsizetype at) {
  if (at < 0 || at + 2 > t.size()) return 0;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(t.at(at)) << 8 |
                                    static_cast<unsigned char>(t.at(at + 1)));
}

std::int16_t s16(const QByteArray& t, qsizetype at) {
  return static_cast<std::int16_t>(u16(t, at));
}

std::uint32_t u32(const QByteArray& t, qsizetype at) {
  return static_cast<std::uint32_t>(u16(t, at)) << 16 | u16(t, at + 2);
}

// Keeps only the low 16 bits, so a count above 65535 wraps.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 8 & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xFFFF);
}

// `at + 1` must already lie inside `out`.
void set16(std::string& out, size_t at, std::uint32_t v) {
  out[at] = static_cast<char>(v >> 8 & 0xFF);
  out[at + 1] = static_cast<char>(v & 0xFF);
}

void set32(std::string& out, size_t at, std::uint32_t v) {
  set16(out, at, v >> 16);
  set16(out, at + 2, v & 0xFFFF);
}

// Sums big-endian 32-bit words modulo 2^32, zero-padding the last one: "ABCDE" gives 0x41424344 +
// 0x45000000.
std::uint32_t checksum(std::string_view data) {
  std::uint32_t sum = 0;
  for (size_t i = 0; i < data.size(); i += 4) {
    std::uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k)
      word = word << 8 | (i + k < data.size() ? static_cast<unsigned char>(data[i + k]) : 0u);
    sum += word;
  }
  return sum;
}

// The PostScript name (name 6) of the face, from the Windows or the Macintosh record.
std::string postscriptNameOf(const QByteArray& name) {
  // Records of 12 bytes follow from offset 6, with the name id at 6, the length at 8 and the
  // offset into the string storage at 10; a string reaching past the table is skipped.
  const int count = u16(name, 2);
  const int strings = u16(name, 4);
  for (int i = 0; i < count; ++i) {
    const qsizetype rec = 6 + 12 * i;
    if (u16(name, rec + 6) != 6) continue;
    const int platform = u16(name, rec), length = u16(name, rec + 8), offset = u16(name, rec + 10);
    const qsizetype at = strings + offset;
    if (at + length > name.size()) continue;
    std::string text;
    // Only characters 33 to 126 are kept, and the first record in table order that gives any text
    // wins.
    if (platform == 3 || platform == 0) {
      for (int k = 0; k + 1 < length; k += 2) {
        const std::uint16_t c = u16(name, at + k);
        if (c > 32 && c < 127) text += static_cast<char>(c);
      }
    } else if (platform == 1) {
      for (int k = 0; k < length; ++k) {
        const char c = name[at + k];
        if (c > 32 && c < 127) text += c;
      }
    }
    if (!text.empty()) return text;
  }
  return {};
}

// Characters PDF names may not carry as they are.
std::string plainName(std::string name) {
  // For example, "Noto Sans/Bold" becomes "NotoSansBold".
  std::erase_if(name, [](char c) {
    return c <= 32 || c >= 127 || std::string_view("()<>[]{}/%#").find(c) != std::string_view::npos;
  });
  return name.empty() ? std::string("Font") : name;
}

}  // namespace

// Returns null when head, hhea or maxp is shorter than the fields read from it, or when glyf, loca
// or hmtx is missing.
struct FaceReader {
  static std::shared_ptr<const TrueTypeFace> read(const QRawFont& font) {
    auto face = std::make_shared<TrueTypeFace>();
    face->head_ = font.fontTable("head");
    face->hhea_ = font.fontTable("hhea");
    face->maxp_ = font.fontTable("maxp");
    face->glyf_ = font.fontTable("glyf");
    const QByteArray loca = font.fontTable("loca");
    const QByteArray hmtx = font.fontTable("hmtx");
    if (face->head_.size() < 54 || face->hhea_.size() < 36 || face->maxp_.size() < 6 ||
        face->glyf_.isEmpty() || loca.isEmpty() || hmtx.isEmpty())
      return nullptr;

    // An indexToLocFormat of 1 means 32-bit loca entries; otherwise the entries are 16-bit offsets
    // stored halved, hence the doubling.
    const int glyphs = u16(face->maxp_, 4);
    const bool longOffsets = s16(face->head_, 50) == 1;
    if (loca.size() < (glyphs + 1) * (longOffsets ? 4 : 2)) return nullptr;
    face->loca_.resize(glyphs + 1);
    for (int g = 0; g <= glyphs; ++g) {
      std::uint32_t at = longOffsets ? u32(loca, g * 4) : 2u * u16(loca, g * 2);
      // Offsets are clamped to glyf and then made non-decreasing, so each glyph's range lies
      // inside glyf: offsets 0, 40, 20 become 0, 40, 40, which leaves glyph 1 empty.
      face->loca_[g] = std::min<std::uint32_t>(at, static_cast<std::uint32_t>(face->glyf_.size()));
    }
    for (int g = 1; g <= glyphs; ++g) face->loca_[g] = std::max(face->loca_[g], face->loca_[g - 1]);

    // Glyphs past the last full metric reuse its advance and read their bearings from the array
    // after it: with 3 metrics, glyph 5 has its advance at 8 and its bearing at 16.
    const int metrics = std::max(1, static_cast<int>(u16(face->hhea_, 34)));
    face->advances_.resize(glyphs);
    face->bearings_.resize(glyphs);
    for (int g = 0; g < glyphs; ++g) {
      const int m = std::min(g, metrics - 1);
      face->advances_[g] = u16(hmtx, m * 4);
      face->bearings_[g] = g < metrics ? s16(hmtx, g * 4 + 2) : s16(hmtx, metrics * 4 + (g - metrics) * 2);
    }

    face->unitsPerEm = std::max<int>(16, u16(face->head_, 18));
    face->xMin = s16(face->head_, 36);
    face->yMin = s16(face->head_, 38);
    face->xMax = s16(face->head_, 40);
    face->yMax = s16(face->head_, 42);
    face->ascent = s16(face->hhea_, 4);
    face->descent = s16(face->hhea_, 6);
    // When hhea gives neither value, OS/2 supplies them; without OS/2 both stay 0.
    if (face->ascent == 0 && face->descent == 0) {
      const QByteArray os2 = font.fontTable("OS/2");
      face->ascent = s16(os2, 68);
      face->descent = s16(os2, 70);
    }
    const QByteArray post = font.fontTable("post");
    // The angle is 16.16 fixed-point: 0xFFF40000 gives -12.0.
    face->italicAngle = static_cast<std::int32_t>(u32(post, 4)) / 65536.0;
    face->underlineThickness = s16(post, 10);
    std::string name = postscriptNameOf(font.fontTable("name"));
    if (name.empty()) name = font.familyName().toStdString() + font.styleName().toStdString();
    face->postscriptName = plainName(name);
    face->cmap_ = font.fontTable("cmap");
    return face;
  }
};

// The key joins names, weight, style, head's checksum adjustment and head's size. The map is
// guarded by a mutex and never emptied, so every call with the same key shares one parse. A face
// that fails to read is kept as null, so it is not read again.
std::shared_ptr<const TrueTypeFace> TrueTypeFace::of(const QRawFont& font) {
  // A face is known by its names and the sizes and checksum of its outlines.
  const QByteArray head = font.fontTable("head");
  const std::string key = font.familyName().toStdString() + '\n' + font.styleName().toStdString() + '\n' +
                          std::to_string(font.weight()) + '\n' + std::to_string(int(font.style())) + '\n' +
                          std::to_string(u32(head, 8)) + '\n' + std::to_string(head.size());
  static std::mutex lock;
  static std::unordered_map<std::string, std::shared_ptr<const TrueTypeFace>> faces;
  std::lock_guard guard(lock);
  if (auto it = faces.find(key); it != faces.end()) return it->second;
  auto face = FaceReader::read(font);
  faces.emplace(key, face);
  return face;
}

int TrueTypeFace::advance(std::uint16_t glyph) const {
  return glyph < advances_.size() ? advances_[glyph] : 0;
}

// Lists direct components only, one level deep; simple, empty or unknown glyphs give none. Each
// record after the 10-byte header holds flags and a glyph, then arguments of 4 bytes under flag
// 0x1 or else 2, then 2, 4 or 8 bytes of scale under 0x8, 0x40 or 0x80; flag 0x20 means another
// record follows.
std::vector<std::uint16_t> TrueTypeFace::components(std::uint16_t glyph) const {
  std::vector<std::uint16_t> parts;
  if (glyph + 1 >= static_cast<int>(loca_.size())) return parts;
  const qsizetype start = loca_[glyph], end = loca_[glyph + 1];
  if (end - start < 10 || s16(glyf_, start) >= 0) return parts;
  qsizetype at = start + 10;
  for (;;) {
    if (at + 4 > end) break;
    const std::uint16_t flags = u16(glyf_, at);
    parts.push_back(u16(glyf_, at + 2));
    at += 4 + ((flags & 0x1) ? 4 : 2);
    if (flags & 0x8)
      at += 2;
    else if (flags & 0x40)
      at += 4;
    else if (flags & 0x80)
      at += 8;
    if (!(flags & 0x20)) break;
  }
  return parts;
}

char32_t TrueTypeFace::characterOf(std::uint16_t glyph) const {
  // std::call_once builds the table once per face, even under concurrent calls. Each glyph keeps
  // the first code point seen for it, and codes below 0x20 or mapping to glyph 0 are ignored.
  std::call_once(charactersBuilt_, [this] {
    characters_.assign(advances_.size(), 0);
    auto give = [this](std::uint32_t code, std::uint32_t g) {
      if (code >= 0x20 && code <= 0x10FFFF && g > 0 && g < characters_.size() && characters_[g] == 0)
        characters_[g] = code;
    };
    // The Unicode subtable: of groups (format 12) or of segments (format 4).
    qsizetype best = -1;
    int bestFormat = 0;
    const int tables = u16(cmap_, 2);
    // Among the Unicode subtables the highest format wins, so format 12 beats format 4; between
    // equal formats the first one stays.
    for (int i = 0; i < tables; ++i) {
      const int platform = u16(cmap_, 4 + 8 * i), encoding = u16(cmap_, 6 + 8 * i);
      const qsizetype at = u32(cmap_, 8 + 8 * i);
      const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
      const int format = u16(cmap_, at);
      if (!unicode || (format != 4 && format != 12)) continue;
      if (format > bestFormat) {
        best = at;
        bestFormat = format;
      }
    }
    if (bestFormat == 12) {
      // The group count is capped by the bytes after the 16-byte header, at 12 per group: 100
      // bytes from the subtable's start allow 7.
      const std::uint32_t groups = std::min<std::uint32_t>(
          u32(cmap_, best + 12),
          static_cast<std::uint32_t>(std::max<qsizetype>(0, cmap_.size() - best - 16) / 12));
      for (std::uint32_t k = 0; k < groups; ++k) {
        const qsizetype g = best + 16 + 12 * static_cast<qsizetype>(k);
        const std::uint32_t first = u32(cmap_, g),
                            last = std::min<std::uint32_t>(u32(cmap_, g + 4), 0x10FFFF);
        const std::uint32_t start = u32(cmap_, g + 8);
        // Codes 0x41 to 0x43 with a start of glyph 10 give glyphs 10, 11 and 12.
        for (std::uint32_t c = first; c <= last; ++c) give(c, start + (c - first));
      }
    } else if (bestFormat == 4) {
      // End codes start at 14, followed by a 2-byte pad, then the start codes, the deltas and the
      // range offsets.
      const int segments = u16(cmap_, best + 6) / 2;
      const qsizetype ends = best + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                      ranges = deltas + 2 * segments;
      for (int k = 0; k < segments; ++k) {
        const std::uint32_t last = u16(cmap_, ends + 2 * k), first = u16(cmap_, starts + 2 * k);
        const std::uint16_t delta = u16(cmap_, deltas + 2 * k);
        const std::uint16_t range = u16(cmap_, ranges + 2 * k);
        for (std::uint32_t c = first; c <= last && c < 0xFFFF; ++c) {
          std::uint32_t g = 0;
          if (range == 0) {
            // Code 0x41 with delta 0xFFE3 gives glyph 0x24, modulo 65536.
            g = (c + delta) & 0xFFFF;
          } else {
            // The range offset counts bytes from its own entry into the glyph array; a 0 found
            // there means no glyph and skips the delta.
            const qsizetype at = ranges + 2 * k + range + 2 * static_cast<qsizetype>(c - first);
            g = u16(cmap_, at);
            if (g != 0) g = (g + delta) & 0xFFFF;
          }
          give(c, g);
        }
      }
    }
  });
  return glyph < characters_.size() ? characters_[glyph] : 0;
}

// A glyph's position in `glyphs` becomes its number in the subset. A repeated glyph takes its
// first position, and a component that is not listed becomes glyph 0.
std::string TrueTypeFace::subset(const std::vector<std::uint16_t>& glyphs) const {
  std::unordered_map<std::uint16_t, std::uint16_t> renumbered;
  for (size_t i = 0; i < glyphs.size(); ++i) renumbered.emplace(glyphs[i], static_cast<std::uint16_t>(i));
  const auto count = static_cast<std::uint32_t>(glyphs.size());

  std::string glyf, loca, hmtx;
  for (std::uint16_t old : glyphs) {
    put32(loca, static_cast<std::uint32_t>(glyf.size()));
    put16(hmtx, advance(old));
    put16(hmtx, static_cast<std::uint16_t>(old < bearings_.size() ? bearings_[old] : 0));
    // A glyph beyond the face gets zero metrics and no outline.
    if (old + 1 >= static_cast<int>(loca_.size())) continue;
    const qsizetype start = loca_[old], end = loca_[old + 1];
    const std::string_view data(glyf_.constData() + start, static_cast<size_t>(end - start));
    // Keeps the header and the contour end points, writes an instruction length of 0, then appends
    // what follows the old instructions; with 2 contours the length sits at 14. Data that is too
    // short leaves the glyph empty.
    if (data.size() >= 10 && s16(glyf_, start) >= 0) {
      // A simple glyph, without its hinting instructions.
      const size_t contours = static_cast<size_t>(s16(glyf_, start));
      const size_t length = 10 + 2 * contours;
      if (length + 2 <= data.size()) {
        const size_t instructions = u16(glyf_, start + static_cast<qsizetype>(length));
        glyf.append(data.substr(0, length));
        put16(glyf, 0);
        if (length + 2 + instructions <= data.size()) glyf.append(data.substr(length + 2 + instructions));
      }
    } else if (data.size() >= 10) {
      // A composite: its components take their numbers in the subset; its instructions are left out.
      const size_t at = glyf.size();
      // The copy is rewritten in place: flag 0x100, which says instructions follow, is cleared,
      // each component is renumbered, and the copy is cut after the last record so the
      // instructions are dropped.
      glyf.append(data);
      size_t p = at + 10;
      while (p + 4 <= glyf.size()) {
        const std::uint16_t flags = static_cast<std::uint16_t>(static_cast<unsigned char>(glyf[p]) << 8 |
                                                               static_cast<unsigned char>(glyf[p + 1]));
        const std::uint16_t part = static_cast<std::uint16_t>(static_cast<unsigned char>(glyf[p + 2]) << 8 |
                                                              static_cast<unsigned char>(glyf[p + 3]));
        const auto it = renumbered.find(part);
        set16(glyf, p, flags & ~0x100u);
        set16(glyf, p + 2, it != renumbered.end() ? it->second : 0);
        p += 4 + ((flags & 0x1) ? 4 : 2);
        if (flags & 0x8)
          p += 2;
        else if (flags & 0x40)
          p += 4;
        else if (flags & 0x80)
          p += 8;
        if (!(flags & 0x20)) break;
      }
      glyf.resize(std::min(p, glyf.size()));
    }
    while (glyf.size() % 4) glyf += '\0';
  }
  // Each glyph was padded to 4 bytes, so all offsets stay aligned.
  put32(loca, static_cast<std::uint32_t>(glyf.size()));

  std::string head(head_.constData(), static_cast<size_t>(head_.size()));
  set32(head, 8, 0);   // checkSumAdjustment, set below
  set16(head, 50, 1);  // long offsets
  std::string hhea(hhea_.constData(), static_cast<size_t>(hhea_.size()));
  // Every glyph has a full hmtx record, so numberOfHMetrics equals the glyph count.
  set16(hhea, 34, count);
  std::string maxp(maxp_.constData(), static_cast<size_t>(maxp_.size()));
  set16(maxp, 4, count);

  // Tables in the order of their tags.
  std::map<std::string, std::string> tables{{"glyf", std::move(glyf)}, {"head", std::move(head)},
                                            {"hhea", std::move(hhea)}, {"hmtx", std::move(hmtx)},
                                            {"loca", std::move(loca)}, {"maxp", std::move(maxp)}};

  // searchRange is the largest power of two not above the table count, times 16; entrySelector is
  // its log2 and rangeShift the rest. For 6 tables these are 64, 2 and 32.
  const auto n = static_cast<std::uint32_t>(tables.size());
  std::uint32_t power = 1, log = 0;
  while (power * 2 <= n) {
    power *= 2;
    ++log;
  }
  std::string font;
  put32(font, 0x00010000);
  put16(font, n);
  put16(font, power * 16);
  put16(font, log);
  put16(font, n * 16 - power * 16);
  // Data starts at 12 + 16 * 6 = 108. Each offset steps by its table's length rounded up to 4,
  // matching the padding added below.
  size_t offset = 12 + 16 * n;
  size_t headAt = 0;
  for (const auto& [tag, data] : tables) {
    font += tag;
    put32(font, checksum(data));
    put32(font, static_cast<std::uint32_t>(offset));
    put32(font, static_cast<std::uint32_t>(data.size()));
    if (tag == "head") headAt = offset;
    offset += (data.size() + 3) / 4 * 4;
  }
  for (const auto& [tag, data] : tables) {
    font += data;
    while (font.size() % 4) font += '\0';
  }
  // The adjustment was zeroed, so this sets it to make the whole file sum to 0xB1B0AFBA.
  set32(font, headAt + 8, 0xB1B0AFBAu - checksum(font));
  return font;
}

}  // namespace noravik::print::detail
